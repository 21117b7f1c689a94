#pragma once
// The show in the terminal it was started from: real time, the picture drawn in character
// cells, sound through the host's audio output as in the window, keys from the terminal.

#include "frontend/core/options.h"
#include "machine/program.h"

namespace frontend {

// Runs the show and returns its exit code; 128 plus the signal's number after Ctrl+C (130),
// SIGTERM or a hang-up, and 3 when there is no terminal to draw in.
int runTty(const Options& options, const machine::Program& program);

}  // namespace frontend
