#pragma once
// The options render and play share: which card plays the image, at what rate and in what
// output mode, and for how long. Both programs read them the same way, so a command line that
// renders a song also plays it.

#include <CLI/CLI.hpp>

#include "music/session.h"

namespace music {

struct PlaybackOptions {
    CardChoice card;
    double seconds = 0;  // 0: one pass of the song
};

// --card, --rate, --mode and --seconds on the command, checked as they are read.
void addPlaybackOptions(CLI::App* command, PlaybackOptions& options);

// A check that a value is a whole number from min to max in decimal digits alone.
CLI::Validator wholeNumberFrom(std::int64_t min, std::int64_t max);

}  // namespace music
