// ntcarn-record.so: the video recorder, which brings the video libraries with it; the program
// opens this module only for --record.

#include "frontend/modules/entries.h"
#include "frontend/record/recorder.h"

extern "C" __attribute__((visibility("default"))) frontend::VideoRecorder* ntcarn_new_recorder() {
    return new frontend::Recorder;
}

static_assert(std::is_same_v<decltype(ntcarn_new_recorder), frontend::NewRecorderEntry>);
