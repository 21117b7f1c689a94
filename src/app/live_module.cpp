// ntcarn-live.so: the window and the terminal front ends, which bring the host's window, sound
// and terminal libraries with them; the program opens this module only for a run shown live.

#include "frontend/modules/entries.h"
#include "frontend/tty/tty.h"
#include "frontend/window/window.h"

extern "C" __attribute__((visibility("default"))) int ntcarn_run_window(
    const frontend::Options& options, const machine::Program& program) {
    return frontend::runWindow(options, program);
}

extern "C" __attribute__((visibility("default"))) int ntcarn_run_tty(
    const frontend::Options& options, const machine::Program& program) {
    return frontend::runTty(options, program);
}

// The names above are the ones the program looks for.
static_assert(std::is_same_v<decltype(ntcarn_run_window), frontend::RunFaceEntry>);
static_assert(std::is_same_v<decltype(ntcarn_run_tty), frontend::RunFaceEntry>);
