#pragma once
// The front ends that live in modules, and the recorder, as the rest of the program calls them.

#include <memory>
#include <string>

#include "frontend/core/options.h"
#include "frontend/core/video_recorder.h"
#include "machine/program.h"

namespace frontend {

// The window and the terminal, from ntcarn-live.so. When the module cannot be opened, says why
// in one line and returns the exit code for a run that has no screen to show it on.
int runWindowModule(const Options& options, const machine::Program& program);
int runTtyModule(const Options& options, const machine::Program& program);

// A new recorder from ntcarn-record.so; nothing, with *error saying why, when the module cannot
// be opened.
std::unique_ptr<VideoRecorder> newVideoRecorder(std::string* error);

}  // namespace frontend
