#pragma once
// Runs the program (the whole show, or one scene) on a machine, as the show's thread does in
// every front end, and turns its way of ending into an exit code.

#include "frontend/options.h"
#include "machine/machine.h"

namespace frontend {

// Publishes frame 0 (the state before the program has run), runs it, and returns its exit code.
// Whether the user quit is the machine's quitRequested().
int runProgram(machine::Machine& machine, const Options& options);

}  // namespace frontend
