// ntcarn-music-compare REFERENCE.wav CANDIDATE.wav: prints the tempo ratio, the tuning in cents
// the envelope and spectrum agreement and the loudness difference of two renders of one module.
// --same-clock compares the envelopes frame for frame, for renders whose ticks fall alike.

#include <cstdio>
#include <iostream>

#include "compare.h"
#include "frontend/cli/command_line.h"
#include "ntcarn_version.h"

int main(int argc, char** argv) {
    frontend::CommandLine app("ntcarn-music-compare", "[OPTION]... REFERENCE CANDIDATE",
                              "Compares two renders of one module.");
    app.addVersion(ntcarn::versionText("ntcarn-music-compare"));
    app.addArgument("REFERENCE", "reference render (WAV)");
    app.addArgument("CANDIDATE", "render to compare (WAV)");
    app.addOption("--same-clock", "",
                  "compare the loudness envelopes frame for frame instead of stretched to the "
                  "same length");
    if (const auto problem = app.parse(argc, argv)) {
        if (problem->empty()) return 0;
        std::cerr << "ntcarn-music-compare: " << *problem << "\n";
        return 2;
    }
    const std::string& reference = app.arguments()[0];
    const std::string& candidate = app.arguments()[1];
    const bool sameClock = app.given("--same-clock");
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
