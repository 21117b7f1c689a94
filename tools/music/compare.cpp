/*
 * Two WAV files are read into mono sample arrays and boiled down to a handful of numbers. Each
 * recording yields a series of frame levels and one averaged power spectrum; the spectrum is
 * grouped into logarithmic bands twice, coarsely for overall shape and finely for tuning. Levels
 * go through toDb before pearson scores them, so a plain gain change becomes a constant offset
 * that hardly moves the correlations. The helpers share no state, and the two recordings may have
 * different sample rates because frames are set in seconds and bands in Hz.
 */
#include "compare.h"

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace music {
namespace {

constexpr double envelopeFrameSeconds = 0.05;
constexpr double silenceDb = -80;
// A block this long gives bins about 2.7 Hz wide at 44100 Hz.
constexpr int fftSize = 16384;
// Tuning is read from the spectrum between these frequencies, in 5-cent bins.
constexpr double tuningLowHz = 300, tuningHighHz = 4800;
constexpr double tuningBinCents = 5;
constexpr int tuningSearchBins = 30;  // +-150 cents

// Compares only the length both series share. Fewer than two values, or a series that never
// varies, has no defined correlation and returns 0.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0;
    const double ma = std::accumulate(a.begin(), a.begin() + n, 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.begin() + n, 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The small addend keeps log10 away from zero. Digital silence would come out at -120 dB and is
// raised to -80, so differences between nearly silent passages do not sway the correlations.
double toDb(double power) {
    return std::max(silenceDb, 10 * std::log10(power + 1e-12));
}

// RMS level in dB of consecutive frames; the candidate's frames are stretched by the tempo
// ratio so that frame i of both covers the same place in the song.
std::vector<double> envelope(const MonoAudio& audio, double stretch) {
    // Kept fractional so that rounding does not build up over a song: at 44100 Hz a stretch of
    // 1.02 gives frames of 2249.1 samples.
    const double frame = envelopeFrameSeconds * audio.rateHz * stretch;
    std::vector<double> out;
    for (double start = 0; start + frame <= audio.samples.size(); start += frame) {
        double sum = 0;
        // Both ends are truncated alike, so one frame's last is the next one's first and no sample
        // is skipped or counted twice.
        const auto first = static_cast<std::size_t>(start),
                   last = static_cast<std::size_t>(start + frame);
        for (std::size_t i = first; i < last; ++i)
            sum += double(audio.samples[i]) * audio.samples[i];
        out.push_back(toDb(sum / std::max<std::size_t>(1, last - first)));
    }
    return out;
}

double meanPower(const MonoAudio& audio) {
    double sum = 0;
    for (float v : audio.samples) sum += double(v) * v;
    return audio.samples.empty() ? 0 : sum / audio.samples.size();
}

// Average power spectrum over Hann-windowed blocks.
std::vector<double> averageSpectrum(const MonoAudio& audio) {
    std::vector<double> in(fftSize), power(fftSize / 2 + 1, 0.0);
    fftw_complex* out = fftw_alloc_complex(fftSize / 2 + 1);
    // The plan is tied to these two buffers, so every block is copied into the same `in`, which
    // must not be resized while the plan lives.
    fftw_plan plan = fftw_plan_dft_r2c_1d(fftSize, in.data(), out, FFTW_ESTIMATE);
    int blocks = 0;
    // Blocks overlap by half because the window fades out their ends. A tail too short for a full
    // block is left out.
    for (std::size_t start = 0; start + fftSize <= audio.samples.size();
         start += fftSize / 2, ++blocks) {
        for (int i = 0; i < fftSize; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (fftSize - 1));
            in[i] = audio.samples[start + i] * window;
        }
        fftw_execute(plan);
        for (int k = 0; k <= fftSize / 2; ++k)
            power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    // A recording shorter than one block leaves the spectrum at zero instead of dividing by zero.
    for (double& p : power) p /= std::max(blocks, 1);
    return power;
}

// Power summed into bands whose edges step by `ratio` from lowHz to highHz, in dB.
std::vector<double> bands(const std::vector<double>& power, int rateHz, double lowHz, double highHz,
                          double ratio) {
    const double binHz = double(rateHz) / fftSize;
    std::vector<double> out;
    // The edges depend on the frequencies and ratio alone, so spectra of different sample rates
    // give equally many bands, and index i means the same pitch in both.
    for (double edge = lowHz; edge * ratio <= highHz; edge *= ratio) {
        // Each band takes at least its nearest bin, so narrow low bands are not empty.
        const auto first = static_cast<std::size_t>(std::lround(edge / binHz));
        const auto last =
            std::max(first + 1, static_cast<std::size_t>(std::lround(edge * ratio / binHz)));
        double sum = 0;
        // Bands beyond half the sample rate find no bins and come out at the silence floor.
        for (std::size_t k = first; k < last && k < power.size(); ++k) sum += power[k];
        out.push_back(toDb(sum / (last - first)));
    }
    return out;
}

// The shift (in cents) of the candidate's fine log-frequency spectrum that best matches the
// reference's, refined between bins by a parabola through the best three.
double tuningShift(const std::vector<double>& reference, const std::vector<double>& candidate,
                   int rateHz, int candidateRateHz) {
    const double ratio = std::pow(2.0, tuningBinCents / 1200);
    const std::vector<double> a = bands(reference, rateHz, tuningLowHz, tuningHighHz, ratio);
    const std::vector<double> b =
        bands(candidate, candidateRateHz, tuningLowHz, tuningHighHz, ratio);
    std::vector<double> score;
    for (int shift = -tuningSearchBins; shift <= tuningSearchBins; ++shift) {
        std::vector<double> x, y;
        // Leaving out 30 bands at each end keeps i + shift inside b and scores every shift on the
        // same reference bands. A positive shift matches higher candidate bands, hence a sharper
        // candidate.
        for (int i = tuningSearchBins; i + tuningSearchBins < static_cast<int>(a.size()); ++i) {
            x.push_back(a[i]);
            y.push_back(b[i + shift]);
        }
        score.push_back(pearson(x, y));
    }
    const auto best =
        static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    double offset = 0;
    // The parabola needs a neighbour on both sides; a best score at either end stays at exactly
    // -150 or +150 cents.
    if (best > 0 && best + 1 < static_cast<int>(score.size())) {
        const double l = score[best - 1], c = score[best], r = score[best + 1];
        const double denominator = l - 2 * c + r;
        // Scores 0.90, 0.98, 0.94 give 0.5 * -0.04 / -0.12 = 0.17 bins; with the best at shift 2,
        // the result is about 10.8 cents.
        if (denominator != 0) offset = 0.5 * (l - r) / denominator;
    }
    return (best - tuningSearchBins + offset) * tuningBinCents;
}

}  // namespace

MonoAudio readWavMono(const std::string& path) {
    // libsndfile expects the format field to be zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    MonoAudio audio;
    audio.rateHz = info.samplerate;
    audio.samples.resize(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[i * info.channels + c];
        // Averaging rather than summing keeps the mix within the range of the channels, whatever
        // their number.
        audio.samples[i] = sum / info.channels;
    }
    return audio;
}

Agreement compareRenders(const MonoAudio& reference, const MonoAudio& candidate,
                         TimeAlignment alignment) {
    Agreement a;
    const double referenceSeconds = double(reference.samples.size()) / reference.rateHz;
    const double candidateSeconds = double(candidate.samples.size()) / candidate.rateHz;
    a.tempoRatio = referenceSeconds > 0 ? candidateSeconds / referenceSeconds : 0;
    const double stretch = alignment == TimeAlignment::sameClock ? 1.0 : a.tempoRatio;
    a.envelope = pearson(envelope(reference, 1.0), envelope(candidate, stretch));
    // Computed once per recording and used for both the band comparison and the tuning search.
    const std::vector<double> referencePower = averageSpectrum(reference);
    const std::vector<double> candidatePower = averageSpectrum(candidate);
    const double semitone = std::pow(2.0, 1.0 / 12);
    a.spectrum = pearson(bands(referencePower, reference.rateHz, 50, 12500, semitone),
                         bands(candidatePower, candidate.rateHz, 50, 12500, semitone));
    a.tuningCents = tuningShift(referencePower, candidatePower, reference.rateHz, candidate.rateHz);
    // Both levels stop at -80 dB, so a silent candidate against a reference at -20 dB reads -60.
    a.loudnessDb = toDb(meanPower(candidate)) - toDb(meanPower(reference));
    return a;
}

}  // namespace music
