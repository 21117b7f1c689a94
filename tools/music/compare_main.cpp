// ntcarn-music-compare REFERENCE.wav CANDIDATE.wav: prints the tempo ratio, the tuning in cents
// the envelope and spectrum agreement and the loudness difference of two renders of one module.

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
    CLI11_PARSE(app, argc, argv);
    try {
        const music::Agreement a =
            music::compareRenders(music::readWavMono(reference), music::readWavMono(candidate));
        std::printf(
            "tempo %.4f  tuning %+.1f cents  envelope %.3f  spectrum %.4f  loudness %+.1f dB\n",
            a.tempoRatio, a.tuningCents, a.envelope, a.spectrum, a.loudnessDb);
    } catch (const std::exception& e) {
        std::cerr << "ntcarn-music-compare: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
