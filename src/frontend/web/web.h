#pragma once
// The show in a browser page. The page (page/ntcarn-page.js) starts the program with the options
// its address asks for, once the user has clicked or pressed a key; the program runs on the
// page's thread and hands it back at every wait. The page asks for frames on each animation
// frame, feeds keys, and pulls sound through the exported functions below.

#include "frontend/core/options.h"
#include "machine/program.h"

namespace frontend::web {

// Runs the program, holds the closing screen until a key, and returns the exit code.
int runWeb(const Options& options, const machine::Program& program);

// Tells the page that the program has ended with code.
void reportExit(int code);

}  // namespace frontend::web
