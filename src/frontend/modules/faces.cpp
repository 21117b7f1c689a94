#include "frontend/modules/faces.h"

#include <cstdio>

#include "frontend/files/exit_codes.h"
#include "frontend/modules/entries.h"
#include "frontend/modules/module_loader.h"

namespace frontend {

namespace {

int runFaceModule(const char* entry, const char* face, const Options& options,
                  const machine::Program& program) {
    std::string error;
    auto* run = reinterpret_cast<RunFaceEntry*>(moduleSymbol(kLiveModule, entry, &error));
    if (!run) {
        std::fprintf(stderr, "ntcarn: the %s cannot be shown: %s; --headless runs without it\n",
                     face, error.c_str());
        return kNoScreenExitCode;
    }
    return run(options, program);
}

}  // namespace

int runWindowModule(const Options& options, const machine::Program& program) {
    return runFaceModule(kRunWindowEntry, "window", options, program);
}

int runTtyModule(const Options& options, const machine::Program& program) {
    return runFaceModule(kRunTtyEntry, "terminal picture", options, program);
}

std::unique_ptr<VideoRecorder> newVideoRecorder(std::string* error) {
    auto* make =
        reinterpret_cast<NewRecorderEntry*>(moduleSymbol(kRecordModule, kNewRecorderEntry, error));
    if (!make) return nullptr;
    return std::unique_ptr<VideoRecorder>(make());
}

}  // namespace frontend
