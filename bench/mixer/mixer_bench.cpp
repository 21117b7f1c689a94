// Prints how many seconds of output each of the cards' mixing modes renders per second of CPU
// time on one core, with 32 channels playing looped samples at 44.1 kHz and the volumes and
// pannings changing at every player tick (50 a second), as a busy module would.

#include <time.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "../support/version_option.h"
#include "sound/device.h"
#include "sound/devices/cards.h"
#include "sound/devices/emulated_card.h"

namespace {

constexpr int channels = 32;
constexpr int outputRateHz = 44100;
constexpr int ticksPerSecond = 50;
constexpr int framesPerTick = outputRateHz / ticksPerSecond;
constexpr int framesPerPull = 441;  // what a 10 ms host buffer asks for
constexpr int secondsRendered = 60;
constexpr int sampleBytes = 8000;

struct Mode {
    const char* name;
    int cardType;
    sound::cards::OutputMode output;
    std::optional<sound::Interpolation> interpolation;  // none: the card's own
};

// The wavetable card and the 16-bit software mixing card; the latter takes every output mode.
// The listening reading on the wavetable card, too.
constexpr Mode modes[] = {
    {"wavetable, interpolated with ramps, 16-bit stereo", 0, sound::cards::OutputMode::Stereo16,
     std::nullopt},
    {"wavetable, cubic with ramps, 16-bit stereo", 0, sound::cards::OutputMode::Stereo16,
     sound::Interpolation::Cubic},
    {"software mixing, 16-bit stereo", 9, sound::cards::OutputMode::Stereo16, std::nullopt},
    {"software mixing, 8-bit stereo", 9, sound::cards::OutputMode::Stereo8, std::nullopt},
    {"software mixing, 16-bit mono", 9, sound::cards::OutputMode::Mono16, std::nullopt},
    {"software mixing, 8-bit mono", 9, sound::cards::OutputMode::Mono8, std::nullopt},
};

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<std::uint8_t> noiseSample() {
    std::vector<std::uint8_t> sample(sampleBytes);
    std::uint32_t state = 1;
    for (std::uint8_t& byte : sample) {
        state = state * 22695477u + 1u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return sample;
}

void startChannels(sound::EmulatedCard& card, std::uint16_t handle) {
    card.openChannels(channels);
    for (int c = 0; c < channels; ++c) {
        card.setInstrument(c, handle);
        card.playSound(c, 8000u + 1000u * static_cast<std::uint32_t>(c));
    }
}

// What a player's tick would do to every channel: new volume and panning.
void tick(sound::EmulatedCard& card, int tickNumber) {
    for (int c = 0; c < channels; ++c) {
        card.setVolume(c, (tickNumber + c) % 65);
        card.setPanning(c, ((tickNumber + c * 4) % 129) - 64);
    }
}

double secondsPerCpuSecond(const Mode& mode, const std::vector<std::uint8_t>& sample) {
    sound::EmulatedCard card(mode.cardType, mode.output, outputRateHz, {}, mode.interpolation);
    std::uint16_t handle = 0;
    card.addInstrument(sample.data(), sound::sampleType8BitUnsigned, sampleBytes, 0, sampleBytes,
                       64, 1, 0, &handle);
    startChannels(card, handle);
    std::vector<std::uint8_t> out(framesPerPull *
                                  static_cast<std::size_t>(card.format().bytesPerFrame()));
    const double start = cpuSeconds();
    int framesToTick = 0, ticks = 0;
    for (long frames = 0; frames < long{secondsRendered} * outputRateHz; frames += framesPerPull) {
        if (framesToTick <= 0) {
            tick(card, ticks++);
            framesToTick += framesPerTick;
        }
        card.render(out.data(), framesPerPull);
        framesToTick -= framesPerPull;
    }
    return secondsRendered / (cpuSeconds() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answeredVersion(argc, argv, "ntcarn-bench-mixer")) return 0;
    const std::vector<std::uint8_t> sample = noiseSample();
    std::printf("%d channels at %d Hz, %d s rendered per mode\n", channels, outputRateHz,
                secondsRendered);
    for (const Mode& mode : modes)
        std::printf("%-52s %8.1f s of output per CPU second\n", mode.name,
                    secondsPerCpuSecond(mode, sample));
    return 0;
}
