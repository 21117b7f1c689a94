#pragma once
// Runs the program (the whole show, or one scene) on a machine, as the show's thread does in
// every front end, and turns its way of ending into an exit code.

#include "frontend/options.h"
#include "machine/machine.h"

namespace frontend {

struct RunResult {
    int exitCode = 0;
    bool userQuit = false;  // the window was closed or Esc pressed
};

RunResult runProgram(machine::Machine& machine, const Options& options);

}  // namespace frontend
