/*
 * Generates phases, noise, decays and filtered values sample by sample, then shapes whole signals
 * and converts them to bytes. Tones and filter cutoffs both read one sine table, built on first
 * use and indexed by the top bits of a phase. Noise, decay and filter objects carry state between
 * calls, so each call advances them by one step. The conversion to bytes scales by the signal's
 * own maximum and so needs the whole signal at once.
 */
#include "synth.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace songgen {
namespace {

constexpr int sineBits = 14;
constexpr int sineSize = 1 << sineBits;

// sin(x) for x in Q30 radians within [0, pi/2], by its Taylor series in Horner form; the first
// omitted term is below 4e-6, far under the 8-bit samples' resolution.
std::int64_t taylorSineQ30(std::int64_t x) {
    constexpr std::int64_t one = std::int64_t{1} << 30;
    const std::int64_t x2 = (x * x) >> 30;
    std::int64_t sum = one;
    for (int k : {9 * 8, 7 * 6, 5 * 4, 3 * 2}) sum = one - ((x2 * sum) >> 30) / k;
    return (x * sum) >> 30;
}

std::array<std::int32_t, sineSize> makeSineTable() {
    constexpr std::int64_t piQ30 = 3373259426;  // pi * 2^30
    std::array<std::int32_t, sineSize> table{};
    // One quarter wave fills all four by symmetry; the modulo wraps index sineSize to 0 when i is
    // 0.
    for (int i = 0; i <= sineSize / 4; ++i) {
        const std::int64_t value = (taylorSineQ30(piQ30 * 2 * i / sineSize) + (1 << 14)) >> 15;
        // The crest rounds to 32768, so it is capped at 32767.
        const auto q15 = static_cast<std::int32_t>(std::min<std::int64_t>(value, unity - 1));
        table[i] = q15;
        table[(sineSize / 2 - i) % sineSize] = q15;
        table[(sineSize / 2 + i) % sineSize] = -q15;
        table[(sineSize - i) % sineSize] = -q15;
    }
    return table;
}

}  // namespace

std::int32_t sine(std::uint32_t phase) {
    static const std::array<std::int32_t, sineSize> table = makeSineTable();
    return table[phase >> (32 - sineBits)];
}

std::uint32_t phaseStep(std::int64_t milliHz, int rateHz) {
    // For example, 1000000 milliHz at 8000 Hz is an eighth of a turn, 2^29.
    return static_cast<std::uint32_t>((milliHz << 32) / (std::int64_t{rateHz} * 1000));
}

std::uint32_t cyclePhase(std::int64_t harmonic, std::int64_t cycles, std::int64_t n,
                         std::int64_t period) {
    // Dropping whole turns before the shift keeps it small and makes n = period give phase 0
    // again.
    const std::int64_t turnsTimesPeriod = (harmonic * cycles * n) % period;
    return static_cast<std::uint32_t>((turnsTimesPeriod << 32) / period);
}

std::int32_t Noise::next() {
    // The seed must not be 0, since these shifts and xors would leave it at 0 forever.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::int32_t>(state_ >> 16) - unity;
}

std::int32_t Decay::next() {
    const auto level = static_cast<std::int32_t>(levelQ30_ >> 15);
    // Once levelQ30_ is below tau_ the quotient is 0 and the level stops falling.
    levelQ30_ -= levelQ30_ / tau_;
    return level;
}

void StateVariableFilter::run(std::int32_t in) {
    // Order matters: low_ uses the previous band_, while high_ uses the new low_ and band_ the new
    // high_.
    low_ += mulQ15(f_, band_);
    high_ = in - low_ - mulQ15(q_, band_);
    band_ += mulQ15(f_, high_);
}

std::int32_t cutoffStep(int cutoffHz, int rateHz) {
    // sin(pi fc / fs) from the sine table: a phase of fc / (2 fs) turns.
    const auto phase = static_cast<std::uint32_t>((std::int64_t{cutoffHz} << 31) / rateHz);
    return 2 * sine(phase);
}

std::int32_t softClip(std::int32_t x) {
    const std::int64_t c = std::clamp(x, -unity, unity);
    // The cube is Q45; 30 of the shift return it to Q15 and 2 divide by 4, so 32768 gives 24576.
    return static_cast<std::int32_t>(c - ((c * c * c) >> 32));
}

void fadeTail(Signal& signal, int samples) {
    const int size = static_cast<int>(signal.size());
    samples = std::min(samples, size);
    for (int i = 0; i < samples; ++i) {
        auto& value = signal[size - samples + i];
        // With 4 samples the factors are 3/4, 2/4, 1/4 and 0.
        value = static_cast<std::int32_t>(std::int64_t{value} * (samples - 1 - i) / samples);
    }
}

std::vector<std::uint8_t> toPcm8(const Signal& signal, int peak) {
    // Starting at 1 avoids dividing by zero on silence, which becomes all 128.
    std::int64_t largest = 1;
    for (std::int32_t value : signal) largest = std::max<std::int64_t>(largest, std::abs(value));
    std::vector<std::uint8_t> pcm;
    pcm.reserve(signal.size());
    for (std::int32_t value : signal) {
        const std::int64_t scaled = std::int64_t{value} * peak * 2;
        // Adding half the divisor with the sign of the value rounds halves away from zero: 50.5
        // gives 51, -50.5 gives -51.
        const std::int64_t rounded = (scaled + (scaled >= 0 ? largest : -largest)) / (2 * largest);
        pcm.push_back(static_cast<std::uint8_t>(128 + rounded));
    }
    return pcm;
}

}  // namespace songgen
