#pragma once
// The options render and play share: which card plays the image, at what rate and in what
// output mode, and for how long. Both programs read them the same way, so a command line that
// renders a song also plays it.

#include <optional>
#include <string>

#include "frontend/cli/command_line.h"
#include "music/session.h"

namespace music {

struct PlaybackOptions {
    CardChoice card;
    double seconds = 0;  // 0: one pass of the song
};

// --card, --rate, --mode, --interpolation and --seconds on the command line.
void addPlaybackOptions(frontend::CommandLine& app);

// Reads them from a parsed command line; what is wrong with the first bad one otherwise.
std::optional<std::string> readPlaybackOptions(const frontend::CommandLine& app,
                                               PlaybackOptions& options);

}  // namespace music
