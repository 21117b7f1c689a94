#pragma once
// The sound cards the kit drives, as the setup screens offer them and as the emulation plays
// them on the host's audio output.
//
// What each card stands for (every value below is what the emulation answers with):
//   Gravis UltraSound      GF1 wavetable chip: 32 hardware voices mixed by the card itself with
//                          linear interpolation and volume ramps; 16-bit stereo, 44.1 kHz.
//   Pro Audio Spectrum     software mixing, DMA playback; rate from the 1.193 MHz 8254 timer
//                          (divisor rounded), so asked rates land on 1193180 / n Hz.
//   Windows Sound System   software mixing into a Crystal/Analog CODEC that runs at the rates of
//                          its crystal table only; the nearest one is taken.
//   Sound Blaster          software mixing; DSP v1-v3 rates come from a time constant
//                          (1 MHz / n, per output sample, stereo counting both sides), DSP v4
//                          takes the rate as it is.
//   No Sound               no hardware: the player runs, nothing is heard.

#include <array>
#include <cstdint>
#include <span>

namespace sound::cards {

enum class DeviceId : std::uint8_t { Gus, Pas, Wss, Sb, NoSound };
inline constexpr int deviceCount = 5;

enum class OutputMode : std::uint8_t { Mono8, Stereo8, Mono16, Stereo16 };
inline constexpr int outputModeCount = 4;
struct OutputModeInfo {
    const char* name;
    int bits;
    int channels;
};
extern const std::array<OutputModeInfo, outputModeCount> outputModes;

// How a card turns channels into sound.
enum class Mixing : std::uint8_t {
    Wavetable,  // linear interpolation and volume ramps, as the GF1 voices did
    Software,   // nearest sample, volumes applied at once, as the mixing routines of the day did
    Silent,     // nothing is mixed at all
};

enum class RateRule : std::uint8_t { Exact, Timer8254, CodecTable, DspTimeConstant, Fixed44100 };

struct Device {
    const char* name;
    Mixing mixing;
    std::span<const std::uint16_t> ports;  // the I/O port choices, in the order they are offered
    std::uint16_t detectedPort;
    std::uint8_t detectedIrq;
    std::uint8_t detectedDma;
    bool asksHardware;  // port, IRQ and DMA questions
    bool asksRate;      // the card mixes in software at a rate the user chooses
    int handleLimit;    // instruments the device can hold at once
};
extern const std::array<Device, deviceCount> devices;

struct CardType {
    const char* name;
    DeviceId device;
    std::uint8_t modeMask;  // bit n: OutputMode n is supported
    RateRule rateRule;
    int minRateHz;
    int maxMonoRateHz;
    int maxStereoRateHz;
};
inline constexpr int cardTypeCount = 11;
extern const std::array<CardType, cardTypeCount> cardTypes;

inline constexpr std::array<int, 10> irqChoices{2, 3, 4, 5, 7, 9, 10, 11, 12, 15};
inline constexpr std::array<int, 6> dmaChoices{0, 1, 3, 5, 6, 7};
inline constexpr std::array<int, 7> rateChoicesHz{8000, 11025, 16000, 22050, 32000, 38000, 44100};

const Device& deviceOf(const CardType& card);
bool supports(const CardType& card, OutputMode mode);
// The mode a card plays in when nobody chose one: its widest.
OutputMode bestMode(const CardType& card);
// The first card type of a device, which detection reports.
int firstCardOf(DeviceId device);
// The rate the card really plays at when asked for rateHz in mode.
int actualRateHz(const CardType& card, OutputMode mode, int rateHz);

}  // namespace sound::cards
