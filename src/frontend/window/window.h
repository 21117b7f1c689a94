#pragma once

#include "frontend/core/options.h"
#include "machine/program.h"

namespace frontend {

// The show in a window with sound, in real time: the show runs on its own thread while this one
// presents the machine's frames and passes on the keyboard.
int runWindow(const Options& options, const machine::Program& program);

}  // namespace frontend
