#include "instruments.h"

#include <algorithm>
#include <array>
#include <utility>

#include "synth.h"

namespace songgen {
namespace {

constexpr int drumRateHz = 22050;
constexpr int cymbalRateHz = 32000;
constexpr std::int64_t middleCMilliHz = 261626;

int samplesOfMs(int ms, int rateHz) {
    return ms * rateHz / 1000;
}

// c2Rate of a sample recorded at rateHz whose pitch is toneMilliHz, so that C-4 is middle C.
std::uint32_t c2RateFor(int rateHz, std::int64_t toneMilliHz) {
    return static_cast<std::uint32_t>(std::int64_t{rateHz} * middleCMilliHz / toneMilliHz);
}

sound::ImageInstrument oneShot(const Signal& signal, int peak, std::uint8_t volume,
                               std::uint32_t c2Rate) {
    sound::ImageInstrument instrument;
    instrument.sample = toPcm8(signal, peak);
    instrument.volume = volume;
    instrument.c2Rate = c2Rate;
    return instrument;
}

sound::ImageInstrument looped(const Signal& signal, int loopStart, int peak, std::uint8_t volume,
                              std::uint32_t c2Rate) {
    sound::ImageInstrument instrument = oneShot(signal, peak, volume, c2Rate);
    instrument.looping = true;
    instrument.loopStart = static_cast<std::uint16_t>(loopStart);
    instrument.loopEnd = static_cast<std::uint16_t>(signal.size());
    return instrument;
}

// A sine whose pitch falls from 150 Hz to 45 Hz in the first tens of milliseconds, with a short
// filtered click on top so it cuts through the bass.
sound::ImageInstrument makeKick() {
    const int length = samplesOfMs(380, drumRateHz);
    Signal out(length);
    Decay pitch(samplesOfMs(32, drumRateHz)), body(samplesOfMs(140, drumRateHz));
    Decay click(samplesOfMs(3, drumRateHz));
    Noise noise(0x6B1C);
    StateVariableFilter clickTone(cutoffStep(2500, drumRateHz), unity);
    std::uint32_t phase = 0;
    for (int n = 0; n < length; ++n) {
        const std::int64_t milliHz = 45000 + std::int64_t{105000} * pitch.next() / unity;
        phase += phaseStep(milliHz, drumRateHz);
        clickTone.run(noise.next());
        const std::int32_t tone = mulQ15(sine(phase), body.next());
        out[n] = softClip(tone + mulQ15(clickTone.low(), click.next()) / 2);
    }
    fadeTail(out, samplesOfMs(20, drumRateHz));
    return oneShot(out, 120, 18, drumRateHz);
}

// Two damped tones for the drum shell and band-passed noise for the wires; the wires ring a
// little longer.
sound::ImageInstrument makeSnare() {
    const int length = samplesOfMs(300, drumRateHz);
    Signal out(length);
    Decay shell(samplesOfMs(45, drumRateHz)), wires(samplesOfMs(85, drumRateHz));
    Noise noise(0x5A4E);
    DoubleRateFilter wireTone(4200, drumRateHz, 40000);
    const std::uint32_t lowStep = phaseStep(185000, drumRateHz);
    const std::uint32_t highStep = phaseStep(330000, drumRateHz);
    for (int n = 0; n < length; ++n) {
        wireTone.run(noise.next());
        const std::int32_t tone = (sine(lowStep * n) * 2 + sine(highStep * n)) / 3;
        out[n] = mulQ15(tone, shell.next()) * 3 / 5 + mulQ15(wireTone.band(), wires.next());
    }
    fadeTail(out, samplesOfMs(25, drumRateHz));
    return oneShot(out, 127, 21, drumRateHz);
}

// Four quick noise bursts, the claps of a few hands slightly apart, then a short room tail.
sound::ImageInstrument makeClap() {
    const int length = samplesOfMs(260, drumRateHz);
    Signal out(length);
    Noise noise(0xC1A9);
    StateVariableFilter body(cutoffStep(1300, drumRateHz), 22000);
    constexpr std::array<int, 4> burstStartsMs = {0, 11, 21, 33};
    for (int n = 0; n < length; ++n) {
        body.run(noise.next());
        std::int64_t envelope = 0;
        for (int startMs : burstStartsMs) {
            const int age = n - samplesOfMs(startMs, drumRateHz);
            if (age >= 0)
                envelope = std::max<std::int64_t>(envelope, unity * 200 / (200 + age * 6));
        }
        const int tailAge = n - samplesOfMs(33, drumRateHz);
        if (tailAge > 0) envelope = envelope * 3 / 4 + unity / 4 * 2000 / (2000 + tailAge * 4);
        out[n] = static_cast<std::int32_t>(body.band() * envelope / unity);
    }
    fadeTail(out, samplesOfMs(40, drumRateHz));
    return oneShot(out, 122, 20, drumRateHz);
}

// Metal: six detuned square waves at inharmonic ratios mixed with noise, high-passed.
Signal metal(int length, int tauMs, std::uint32_t seed) {
    constexpr std::array<std::int64_t, 6> partialMilliHz = {317000, 462000, 559000,
                                                            791000, 817000, 1210000};
    Signal out(length);
    Noise noise(seed);
    Decay level(samplesOfMs(tauMs, cymbalRateHz));
    DoubleRateFilter highPass(7000, cymbalRateHz, 50000);
    for (int n = 0; n < length; ++n) {
        std::int32_t squares = 0;
        for (std::int64_t milliHz : partialMilliHz) {
            const std::uint32_t phase =
                static_cast<std::uint32_t>(phaseStep(milliHz * 8, cymbalRateHz) * n);
            squares += (phase < 0x80000000u ? unity : -unity) / 8;
        }
        highPass.run(squares / 2 + noise.next() / 2);
        out[n] = mulQ15(highPass.high(), level.next());
    }
    return out;
}

sound::ImageInstrument makeHat(int lengthMs, int tauMs, std::uint8_t volume, std::uint32_t seed) {
    Signal out = metal(samplesOfMs(lengthMs, cymbalRateHz), tauMs, seed);
    fadeTail(out, samplesOfMs(std::min(lengthMs / 3, 60), cymbalRateHz));
    return oneShot(out, 116, volume, cymbalRateHz);
}

// A long wash of noise and metal that swells for a few milliseconds and then fades slowly.
sound::ImageInstrument makeCrash() {
    const int rateHz = drumRateHz;
    const int length = samplesOfMs(1500, rateHz);
    Signal out(length);
    Noise noise(0xC4A5);
    Decay level(samplesOfMs(420, rateHz));
    DoubleRateFilter shimmer(5000, rateHz, 60000);
    for (int n = 0; n < length; ++n) {
        shimmer.run(noise.next());
        const std::int32_t attack = std::min(unity, n * unity / samplesOfMs(4, rateHz) + 1);
        out[n] = mulQ15(mulQ15(shimmer.high() + shimmer.band() / 2, level.next()), attack);
    }
    fadeTail(out, samplesOfMs(300, rateHz));
    return oneShot(out, 122, 14, rateHz);
}

// Noise through a resonant band-pass whose centre climbs while the level swells: the rush before
// a new section.
sound::ImageInstrument makeRiser() {
    const int rateHz = 16000;
    const int length = samplesOfMs(3600, rateHz);
    Signal out(length);
    Noise noise(0x415E);
    StateVariableFilter sweep(cutoffStep(300, rateHz), 9000);
    for (int n = 0; n < length; ++n) {
        const int cutoffHz = 300 + static_cast<int>(std::int64_t{4200} * n / length * n / length);
        sweep.setCutoff(cutoffStep(cutoffHz, rateHz));
        sweep.run(noise.next() / 4);
        const std::int64_t swell = std::int64_t{unity} * n / length * n / length;
        out[n] = static_cast<std::int32_t>(sweep.band() * swell / unity);
    }
    fadeTail(out, samplesOfMs(30, rateHz));
    return oneShot(out, 100, 18, rateHz);
}

// Additive voices built from whole cycles: the attack lasts attackCycles cycles of cycleLength
// samples, with its spectrum moving from `attack` to `steady`; then loopCycles cycles of the
// steady spectrum form the loop. Harmonic h has amplitude spectrum[h - 1] in Q15.
template <std::size_t harmonics>
struct CycleVoice {
    std::array<std::int32_t, harmonics> attack, steady;
};

template <std::size_t harmonics>
Signal cycleTone(const CycleVoice<harmonics>& voice, int cycleLength, int attackCycles,
                 int loopCycles) {
    const int attackLength = cycleLength * attackCycles;
    const int length = attackLength + cycleLength * loopCycles;
    Signal out(length);
    for (int n = 0; n < length; ++n) {
        // Square-law glide from the attack spectrum to the steady one, exactly steady at the loop.
        const std::int64_t left = std::max(attackLength - n, 0);
        const std::int64_t glide =
            left * left * unity / (std::int64_t{attackLength} * attackLength);
        std::int64_t sum = 0;
        for (std::size_t h = 1; h <= harmonics; ++h) {
            const std::int64_t amplitude =
                voice.steady[h - 1] + (voice.attack[h - 1] - voice.steady[h - 1]) * glide / unity;
            sum += amplitude * sine(cyclePhase(h, 1, n, cycleLength)) / unity;
        }
        out[n] = static_cast<std::int32_t>(sum);
    }
    return out;
}

// A plucked bass: a bright saw-and-square attack that settles into a round, steady tone. One
// cycle is 128 samples, so it reaches 63 harmonics at middle C and far more at bass pitches.
sound::ImageInstrument makeBass() {
    constexpr int cycleLength = 128;
    CycleVoice<24> voice{};
    for (int h = 1; h <= 24; ++h) {
        const std::int32_t saw = unity / h;
        voice.attack[h - 1] = h % 2 == 1 ? saw : saw / 2;
        voice.steady[h - 1] = saw * 8 / (8 + h * h);
    }
    voice.steady[0] += unity / 2;  // a sub-like weight in the held tone
    const Signal out = cycleTone(voice, cycleLength, 40, 16);
    return looped(out, cycleLength * 40, 118, 10, cycleLength * middleCMilliHz / 1000);
}

// A lead with the hollow, slightly reedy voice of a fairground organ pipe: odd harmonics lead,
// a breath of brightness in the attack, and a second pipe a few cents sharp for a slow beat.
sound::ImageInstrument makeLead() {
    constexpr int cycleLength = 64;
    constexpr int loopCycles = 100;
    constexpr std::array<std::int32_t, 10> pipe = {32768, 9000, 14000, 4500, 8000,
                                                   2000,  4200, 1200,  2200, 800};
    constexpr int attackCycles = 24;
    const int loopLength = cycleLength * loopCycles;
    const int length = cycleLength * attackCycles + loopLength;
    Signal out(length);
    Noise breath(0xB4EA);
    StateVariableFilter breathTone(cutoffStep(3000, 16744), 30000);
    for (int n = 0; n < length; ++n) {
        std::int64_t sum = 0;
        for (std::size_t h = 1; h <= pipe.size(); ++h) {
            // Main pipe: loopCycles turns per loop; sharp pipe: one turn more.
            sum +=
                std::int64_t{pipe[h - 1]} * sine(cyclePhase(h, loopCycles, n, loopLength)) / unity;
            sum += std::int64_t{pipe[h - 1]} / 3 *
                   sine(cyclePhase(h, loopCycles + 1, n, loopLength)) / unity;
        }
        breathTone.run(breath.next());
        const int attackLeft = std::max(cycleLength * attackCycles - n, 0);
        sum += std::int64_t{breathTone.band()} * attackLeft / (cycleLength * attackCycles) / 2;
        out[n] = static_cast<std::int32_t>(sum);
    }
    return looped(out, cycleLength * attackCycles, 116, 20, cycleLength * middleCMilliHz / 1000);
}

// A string-like pad: three detuned, softly rolled-off saws that make 199, 200 and 201 cycles in
// the loop, so the chorus beats slowly and the loop still joins exactly. Fades in over its
// first cycles so chords bloom rather than strike.
sound::ImageInstrument makePad() {
    constexpr int cycleLength = 64;
    constexpr int loopCycles = 200;
    constexpr int attackLength = cycleLength * 60;
    constexpr int harmonics = 24;
    const int loopLength = cycleLength * loopCycles;
    const int length = attackLength + loopLength;
    Signal out(length);
    for (int n = 0; n < length; ++n) {
        std::int64_t sum = 0;
        for (int detune : {-1, 0, 1}) {
            for (int h = 1; h <= harmonics; ++h) {
                const std::int64_t amplitude = std::int64_t{unity} * 36 / (h * (36 + h * h));
                sum += amplitude * sine(cyclePhase(h, loopCycles + detune, n, loopLength)) / unity;
            }
        }
        const std::int64_t rise = std::min(n, attackLength);
        out[n] = static_cast<std::int32_t>(sum * (rise * rise) /
                                           (std::int64_t{attackLength} * attackLength));
    }
    return looped(out, attackLength, 112, 8, cycleLength * middleCMilliHz / 1000);
}

// A music-box tine: a clean fundamental that rings, a quieter octave, and two inharmonic
// partials that give the first moment its metallic tick and fade fast.
sound::ImageInstrument makeMusicBox() {
    constexpr int rateHz = drumRateHz;
    constexpr std::int64_t toneMilliHz = 2 * middleCMilliHz;  // recorded an octave up, C5
    struct Partial {
        std::int64_t ratioPerMille;
        std::int32_t amplitude;
        int tauMs;
    };
    constexpr std::array<Partial, 4> partials = {{
        {1000, 32768, 520},
        {2000, 9000, 260},
        {4160, 7000, 70},
        {6050, 4000, 30},
    }};
    const int length = samplesOfMs(1200, rateHz);
    Signal out(length, 0);
    for (const Partial& partial : partials) {
        const std::uint32_t step = phaseStep(toneMilliHz * partial.ratioPerMille / 1000, rateHz);
        Decay level(samplesOfMs(partial.tauMs, rateHz));
        for (int n = 0; n < length; ++n) {
            out[n] += mulQ15(mulQ15(sine(step * n), partial.amplitude), level.next());
        }
    }
    fadeTail(out, samplesOfMs(150, rateHz));
    return oneShot(out, 118, 16, c2RateFor(rateHz, toneMilliHz));
}

}  // namespace

std::vector<sound::ImageInstrument> makeInstruments() {
    std::vector<sound::ImageInstrument> instruments = {
        makeKick(),
        makeSnare(),
        makeClap(),
        makeHat(90, 22, 12, 0x4A71),
        makeHat(520, 150, 10, 0x0BE4),
        makeCrash(),
        makeRiser(),
        makeBass(),
        makePad(),
        makeLead(),
        makeMusicBox(),
    };
    return instruments;
}

}  // namespace songgen
