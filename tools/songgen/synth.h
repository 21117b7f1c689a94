// Fixed-point building blocks for the song's instruments. Everything is integer arithmetic so that
// the samples, and therefore music.dat, come out byte for byte the same on every machine and
// compiler. Signals are int32 in Q15 (32768 = full scale); a turn of phase is 2^32.
#pragma once

#include <cstdint>
#include <vector>

namespace songgen {

using Signal = std::vector<std::int32_t>;

constexpr std::int32_t unity = 1 << 15;

// Q15 sine of a phase where 2^32 is a full turn.
std::int32_t sine(std::uint32_t phase);

// Phase advance per sample of a tone of milliHz thousandths of a hertz at rateHz.
std::uint32_t phaseStep(std::int64_t milliHz, int rateHz);

// Phase of harmonic `harmonic` of a tone that makes `cycles` turns in `period` samples, at
// sample n. Exact, so a loop of `period` samples joins without a seam.
std::uint32_t cyclePhase(std::int64_t harmonic, std::int64_t cycles, std::int64_t n,
                         std::int64_t period);

// Uniform white noise in Q15 from a seeded xorshift generator.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    std::int32_t next();

  private:
    std::uint32_t state_;
};

// Exponential fall towards 0 with a time constant of tauSamples; starts at unity.
class Decay {
  public:
    explicit Decay(std::int32_t tauSamples) : tau_(tauSamples) {}
    std::int32_t next();

  private:
    std::int64_t levelQ30_ = std::int64_t{1} << 30;
    std::int32_t tau_;
};

// Chamberlin state-variable filter; cutoffStep = 2 sin(pi fc / fs) in Q15, damping in Q15
// (65536 is no resonance at all, small values ring).
class StateVariableFilter {
  public:
    StateVariableFilter(std::int32_t cutoffStep, std::int32_t damping)
        : f_(cutoffStep), q_(damping) {}
    void setCutoff(std::int32_t cutoffStep) { f_ = cutoffStep; }
    void run(std::int32_t in);
    std::int32_t low() const { return low_; }
    std::int32_t band() const { return band_; }
    std::int32_t high() const { return high_; }

  private:
    std::int32_t f_, q_;
    std::int32_t low_ = 0, band_ = 0, high_ = 0;
};

// cutoffStep for StateVariableFilter: 2 sin(pi * cutoffHz / rateHz).
std::int32_t cutoffStep(int cutoffHz, int rateHz);

// The state-variable filter run at twice the sample rate, each input fed twice. The filter
// settles only while f^2 + 2 f q < 4 (f = cutoffStep, q = damping, both over unity); from about
// a fifth of the rate up, the damping of a cymbal or snare breaks that and the filter grows
// without bound. At twice the rate the same cutoff takes about half the step.
class DoubleRateFilter {
  public:
    DoubleRateFilter(int cutoffHz, int rateHz, std::int32_t damping)
        : filter_(cutoffStep(cutoffHz, 2 * rateHz), damping) {}
    void run(std::int32_t in) {
        filter_.run(in);
        filter_.run(in);
    }
    std::int32_t band() const { return filter_.band(); }
    std::int32_t high() const { return filter_.high(); }

  private:
    StateVariableFilter filter_;
};

// a * b in Q15.
inline std::int32_t mulQ15(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} * b) >> 15);
}

// Gentle saturation that keeps small signals linear and rounds off peaks: x - x^3 / 4 on
// full scale, which bends the loudest peaks by a quarter.
std::int32_t softClip(std::int32_t x);

// Linear fade to silence over the last `samples` samples, so one-shot samples end without a click.
void fadeTail(Signal& signal, int samples);

// Scales the signal so its largest magnitude is peak (of 127) and turns it into 8-bit unsigned
// PCM around 128, rounding to nearest.
std::vector<std::uint8_t> toPcm8(const Signal& signal, int peak);

}  // namespace songgen
