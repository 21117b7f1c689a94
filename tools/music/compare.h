#pragma once
// How closely two renders of one module agree: their tempo, their tuning, the shape of their
// loudness over time and their average spectrum. Both are mixed to mono first, so panning
// conventions do not count.

#include <string>
#include <vector>

namespace music {

struct MonoAudio {
    int rateHz = 0;
    std::vector<float> samples;
};

MonoAudio readWavMono(const std::string& path);

struct Agreement {
    double tempoRatio = 0;   // candidate length / reference length; 1 when the songs keep time
    double tuningCents = 0;  // how much higher the candidate sounds
    double envelope = 0;     // correlation of the loudness envelopes (dB, 50 ms frames), -1 to 1
    double spectrum = 0;     // correlation of the semitone band levels (dB), -1 to 1
    double loudnessDb = 0;   // the candidate's RMS level over the reference's
};

// How the loudness envelopes line up: the candidate stretched so that both lengths agree (for
// renders that keep time by different rules), or frame for frame over the shorter length (for
// renders that tick alike, where a different end of the pass must not smear the whole song).
enum class TimeAlignment { stretchToLength, sameClock };

Agreement compareRenders(const MonoAudio& reference, const MonoAudio& candidate,
                         TimeAlignment alignment = TimeAlignment::stretchToLength);

}  // namespace music
