#pragma once

#include "frontend/options.h"

namespace frontend {

// The show in a window with sound, in real time: the show runs on its own thread while this one
// presents the machine's frames and passes on the keyboard.
int runWindow(const Options& options);

// /ver only prints a report to standard output: no window is opened for it.
bool isBuildReportOnly(const Options& options);

}  // namespace frontend
