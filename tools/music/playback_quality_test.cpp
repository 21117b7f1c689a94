// A pure tone played through the kit: the level the song's own figures set, and how closely
// each way of reading samples between their bytes gives back a sine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "machine/pulled_audio_out.h"
#include "music/session.h"
#include "sound/devices/cards.h"
#include "sound/image_builder.h"

namespace {

constexpr int bytesPerCycle = 8;  // few, so that the differences between the methods stand out
constexpr int toneHz = 440;
constexpr int rateHz = 44100;

// An S3M-type song of one centred channel holding a looped sine of eight bytes a cycle at C-4,
// which plays the sample at very nearly its c2Rate: 440 Hz.
std::vector<std::uint8_t> sineSong(std::uint8_t masterMultiplier) {
    sound::ImageContents contents;
    contents.mpID = 0;
    contents.numChannels = 1;
    contents.masterMultiplier = masterMultiplier;
    contents.orders = {0};
    sound::ImageInstrument sine;
    for (int i = 0; i < 64 * bytesPerCycle; ++i)
        sine.sample.push_back(static_cast<std::uint8_t>(
            128 + std::lround(127 * std::sin(2 * std::numbers::pi * i / bytesPerCycle))));
    sine.looping = true;
    sine.loopEnd = static_cast<std::uint16_t>(sine.sample.size());
    sine.c2Rate = toneHz * bytesPerCycle;
    contents.instruments = {sine};
    std::vector<std::array<sound::S3mCell, 32>> rows(sound::rowsPerPattern);
    rows[0][0] = {0x40, 1, 64, 0, 0};
    contents.patterns = {sound::packS3mPattern(rows, 1)};
    return sound::buildModuleImage(contents);
}

// A second of the song on the wavetable card, the two sides averaged, from 0.1 s on.
std::vector<double> play(const std::vector<std::uint8_t>& image,
                         std::optional<sound::Interpolation> interpolation) {
    machine::PulledAudioOut out;
    music::CardChoice card{sound::cards::firstCardOf(sound::cards::DeviceId::Gus)};
    card.interpolation = interpolation;
    music::KitSession session(out, card, image, nullptr);
    std::vector<std::int16_t> frames(2 * rateHz);
    session.card().render(reinterpret_cast<std::uint8_t*>(frames.data()), rateHz);
    std::vector<double> mono;
    for (std::size_t f = rateHz / 10; f < rateHz; ++f)
        mono.push_back((frames[2 * f] + frames[2 * f + 1]) / 2.0);
    return mono;
}

double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// The amplitude of the strongest component within a bin of hz, in x under a Blackman-Harris
// window (side lobes below -92 dB, so that the tone's own leakage counts as no distortion).
double amplitudeNear(const std::vector<double>& windowed, double hz) {
    const double bin = static_cast<double>(rateHz) / static_cast<double>(windowed.size());
    double best = 0;
    for (double offset : {-0.5, 0.0, 0.5}) {
        const std::complex<double> turn =
            std::polar(1.0, 2 * std::numbers::pi * (hz + offset * bin) / rateHz);
        std::complex<double> phasor = 1, sum = 0;
        for (double v : windowed) {
            sum += v * phasor;
            phasor *= turn;
        }
        best = std::max(best, std::abs(sum));
    }
    return best;
}

// Harmonic distortion in dB: every harmonic below the Nyquist frequency against the tone.
// Reading a sample of eight bytes a cycle leaves images at 7, 9, 15, 17 ... times the tone.
double harmonicDistortionDb(std::vector<double> x) {
    const double last = static_cast<double>(x.size() - 1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double phase = 2 * std::numbers::pi * static_cast<double>(i) / last;
        x[i] *= 0.35875 - 0.48829 * std::cos(phase) + 0.14128 * std::cos(2 * phase) -
                0.01168 * std::cos(3 * phase);
    }
    double harmonics = 0;
    for (int k = 2; k * toneHz < rateHz / 2; ++k)
        harmonics += std::pow(amplitudeNear(x, k * toneHz), 2);
    return 10 * std::log10(harmonics) - 20 * std::log10(amplitudeNear(x, toneHz));
}

TEST(SongLevel, ImagesWithoutTheirOwnFigurePlayAtTheUsualOne) {
    const double usual = rms(play(sineSong(48), std::nullopt));
    EXPECT_EQ(play(sineSong(0), std::nullopt), play(sineSong(48), std::nullopt));
    EXPECT_NEAR(rms(play(sineSong(24), std::nullopt)) / usual, 0.5, 0.01);
    // Louder songs get half their figure's rise in dB: 96 is 3 dB up, not 6.
    EXPECT_NEAR(20 * std::log10(rms(play(sineSong(96), std::nullopt)) / usual), 3.0, 0.1);
}

TEST(Interpolation, CubicGivesBackASineFarMoreCleanlyThanAStraightLine) {
    const std::vector<std::uint8_t> song = sineSong(0);
    const double nearest = harmonicDistortionDb(play(song, sound::Interpolation::Nearest));
    const double linear = harmonicDistortionDb(play(song, sound::Interpolation::Linear));
    const double cubic = harmonicDistortionDb(play(song, sound::Interpolation::Cubic));
    std::printf(
        "harmonic distortion of a sine of 8 bytes a cycle: nearest %.1f dB, linear %.1f dB, "
        "cubic %.1f dB\n",
        nearest, linear, cubic);
    EXPECT_LT(linear, nearest - 10);
    EXPECT_LT(cubic, linear - 10);
    // The wavetable card's own way is the straight line.
    EXPECT_EQ(play(song, std::nullopt), play(song, sound::Interpolation::Linear));
}

}  // namespace
