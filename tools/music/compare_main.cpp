// ntcarn-music-compare REFERENCE.wav CANDIDATE.wav: prints the tempo ratio, the tuning in cents
// the envelope and spectrum agreement and the loudness difference of two renders of one module.
// --same-clock compares the envelopes frame for frame, for renders whose ticks fall alike.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "compare.h"

int main(int argc, char** argv) {
    CLI::App app{"Compares two renders of one module"};
    std::string reference, candidate;
    app.add_option("REFERENCE", reference, "reference render (WAV)")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("CANDIDATE", candidate, "render to compare (WAV)")
        ->required()
        ->check(CLI::ExistingFile);
    bool sameClock = false;
    app.add_flag("--same-clock", sameClock,
                 "compare the loudness envelopes frame for frame instead of stretched to the "
                 "same length");
    CLI11_PARSE(app, argc, argv);
    try {
        const music::Agreement a = music::compareRenders(
            music::readWavMono(reference), music::readWavMono(candidate),
            sameClock ? music::TimeAlignment::sameClock : music::TimeAlignment::stretchToLength);
        std::printf(
            "tempo %.4f  tuning %+.1f cents  envelope %.3f  spectrum %.4f  loudness %+.1f dB\n",
            a.tempoRatio, a.tuningCents, a.envelope, a.spectrum, a.loudnessDb);
    } catch (const std::exception& e) {
        std::cerr << "ntcarn-music-compare: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
