#pragma once
// The entry points of the program's modules: their file names, the names they export and their
// types, shared by the modules (src/app/*_module.cpp) and the program that opens them.

#include "frontend/core/options.h"
#include "frontend/core/video_recorder.h"
#include "machine/program.h"

namespace frontend {

// ntcarn-live.so: the window and the terminal, with the host's window, sound and terminal
// libraries.
inline constexpr const char* kLiveModule = "ntcarn-live.so";
using RunFaceEntry = int(const Options& options, const machine::Program& program);
inline constexpr const char* kRunWindowEntry = "ntcarn_run_window";
inline constexpr const char* kRunTtyEntry = "ntcarn_run_tty";

// ntcarn-record.so: the video recorder, with the video libraries. The recorder it makes is the
// caller's to delete.
inline constexpr const char* kRecordModule = "ntcarn-record.so";
using NewRecorderEntry = VideoRecorder*();
inline constexpr const char* kNewRecorderEntry = "ntcarn_new_recorder";

}  // namespace frontend
