/*
 * Describes the emulated sound hardware in constant tables and answers questions about them. A
 * card type row names its device, its output modes as a bit mask, its rate limits and a rate rule;
 * the functions look rows up and turn a wished mixing rate into the one that card would give. Enum
 * values serve directly as table indexes and bit numbers, so rows and enumerators must keep the
 * same order.
 */
#include "sound/devices/cards.h"

#include <algorithm>
#include <cstdlib>

namespace sound::cards {

namespace {

// The devices table holds spans into these lists, not copies, so they must outlive it. The
// detected port need not come first: 0x220 is second here.
constexpr std::uint16_t gusAndSbPorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr std::uint16_t pasPorts[] = {0x388, 0x384, 0x38C, 0x288};
constexpr std::uint16_t wssPorts[] = {0x530, 0x604, 0xE80, 0xF40};

// The sample rates a Crystal/Analog CODEC derives from its two crystals.
constexpr int codecRatesHz[] = {5512,  6615,  8000,  9600,  11025, 16000, 18900,
                                22050, 27429, 32000, 33075, 37800, 44100, 48000};

constexpr int pitTimerHz = 1'193'180;
constexpr int dspTimeConstantHz = 1'000'000;

// The bit position is the OutputMode value: Stereo8 is 1, so its mask is 2.
constexpr std::uint8_t mono8 = 1 << int(OutputMode::Mono8);
constexpr std::uint8_t stereo8 = 1 << int(OutputMode::Stereo8);
constexpr std::uint8_t mono16 = 1 << int(OutputMode::Mono16);
constexpr std::uint8_t stereo16 = 1 << int(OutputMode::Stereo16);
constexpr std::uint8_t allModes = mono8 | stereo8 | mono16 | stereo16;

}  // namespace

const std::array<OutputModeInfo, outputModeCount> outputModes{{
    {"8-bit mono", 8, 1},
    {"8-bit stereo", 8, 2},
    {"16-bit mono", 16, 1},
    {"16-bit stereo", 16, 2},
}};

// name, mixing, ports, detected port / IRQ / DMA, asks hardware, asks rate, handle limit
const std::array<Device, deviceCount> devices{{
    {"Gravis UltraSound", Mixing::Wavetable, gusAndSbPorts, 0x240, 11, 1, true, false, 255},
    {"Pro Audio Spectrum", Mixing::Software, pasPorts, 0x388, 10, 3, true, true, 256},
    {"Windows Sound System", Mixing::Software, wssPorts, 0x530, 7, 1, true, true, 256},
    {"Sound Blaster", Mixing::Software, gusAndSbPorts, 0x220, 7, 1, true, true, 256},
    {"No Sound", Mixing::Silent, {}, 0, 0, 0, false, false, 256},
}};

// name, device, output modes, rate rule, lowest rate, highest mono rate, highest stereo rate
const std::array<CardType, cardTypeCount> cardTypes{{
    {"Gravis UltraSound (GF1 hardware mixing)", DeviceId::Gus, stereo16, RateRule::Fixed44100,
     44100, 44100, 44100},
    {"Pro Audio Spectrum", DeviceId::Pas, mono8 | stereo8, RateRule::Timer8254, 4000, 44100, 44100},
    {"Pro Audio Spectrum plus", DeviceId::Pas, mono8 | stereo8, RateRule::Timer8254, 4000, 44100,
     44100},
    {"Pro Audio Spectrum 16", DeviceId::Pas, allModes, RateRule::Timer8254, 4000, 44100, 44100},
    {"Windows Sound System (Crystal/Analog CODEC)", DeviceId::Wss, allModes, RateRule::CodecTable,
     5512, 48000, 48000},
    {"Sound Blaster 1.0 or clone (DSP v1.xx)", DeviceId::Sb, mono8, RateRule::DspTimeConstant, 4000,
     22222, 22222},
    {"Sound Blaster 1.5 (DSP v2.00)", DeviceId::Sb, mono8, RateRule::DspTimeConstant, 4000, 22222,
     22222},
    {"Sound Blaster 2.0 (DSP v2.01)", DeviceId::Sb, mono8, RateRule::DspTimeConstant, 4000, 44100,
     44100},
    {"Sound Blaster Pro (DSP v3.xx)", DeviceId::Sb, mono8 | stereo8, RateRule::DspTimeConstant,
     4000, 44100, 22050},
    {"Sound Blaster 16 (DSP v4.00+)", DeviceId::Sb, allModes, RateRule::Exact, 5000, 44100, 44100},
    {"No Sound", DeviceId::NoSound, mono8, RateRule::Exact, 4000, 44100, 44100},
}};
// Row order matters as well as size: firstCardOf picks a device's first row and falls back on the
// last one, which has to stay No Sound.
static_assert(cardTypes.size() == cardTypeCount && devices.size() == deviceCount);

const Device& deviceOf(const CardType& card) {
    return devices[static_cast<std::size_t>(card.device)];
}

bool supports(const CardType& card, OutputMode mode) {
    return (card.modeMask >> static_cast<int>(mode)) & 1;
}

OutputMode bestMode(const CardType& card) {
    // Tries the widest mode first: mask 3, 8-bit mono and stereo, misses at 3 and 2 and returns
    // Stereo8 at 1.
    for (int m = outputModeCount - 1; m > 0; --m)
        if (supports(card, OutputMode(m))) return OutputMode(m);
    return OutputMode::Mono8;
}

int firstCardOf(DeviceId device) {
    for (int i = 0; i < cardTypeCount; ++i)
        if (cardTypes[static_cast<std::size_t>(i)].device == device) return i;
    return cardTypeCount - 1;
}

int actualRateHz(const CardType& card, OutputMode mode, int rateHz) {
    const int channels = outputModes[static_cast<std::size_t>(mode)].channels;
    const int maxRateHz = channels == 2 ? card.maxStereoRateHz : card.maxMonoRateHz;
    // The lower limit also keeps the divisors below from being zero. The rules work after the
    // clamp, so their rounding can end slightly above the row's maximum.
    const int wantedHz = std::clamp(rateHz, card.minRateHz, maxRateHz);
    switch (card.rateRule) {
        case RateRule::Exact:
            return wantedHz;
        case RateRule::Fixed44100:
            return 44100;
        case RateRule::Timer8254:
            // Adding half the wanted rate rounds the divisor to the nearest: 22050 gives 1204205 /
            // 22050 = 54, and 1193180 / 54 is 22095 Hz.
            return pitTimerHz / ((pitTimerHz + wantedHz / 2) / wantedHz);
        case RateRule::CodecTable:
            // 38000 becomes 37800. On a tie the first entry wins, which is the lower rate.
            return *std::min_element(
                std::begin(codecRatesHz), std::end(codecRatesHz),
                [&](int a, int b) { return std::abs(a - wantedHz) < std::abs(b - wantedHz); });
        case RateRule::DspTimeConstant: {
            // The divisor is cut, not rounded, so the result never falls below the wanted rate:
            // stereo at 22050 gives 1000000 / 44100 = 22, then 1000000 / 44 = 22727 Hz.
            const int divisor = dspTimeConstantHz / (wantedHz * channels);
            return dspTimeConstantHz / (divisor * channels);
        }
    }
    return wantedHz;
}

}  // namespace sound::cards
