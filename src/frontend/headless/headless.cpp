#include "frontend/headless/headless.h"

#include <cstdio>
#include <string_view>

#include "frontend/core/start_at.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/files/exit_codes.h"
#include "frontend/files/stop_signals.h"
#include "frontend/outputs/run_outputs.h"

namespace frontend {

int runHeadless(const Options& options, const machine::Program& program) {
    const StopSignals stopSignals;
    // Where the run starts is settled before any output is created for it.
    int startFailure = kBadOptionExitCode;
    const auto start =
        startFrameOrComplain(options, program, !options.noAudioDevice, &startFailure);
    if (!start) return startFailure;
    // A list of frames the run never reaches would capture nothing: found out by running it as
    // far as the first frame listed, silently, before any output is made.
    if (options.captureDir && options.frames.first()) {
        const std::int64_t wanted = *options.frames.first();
        std::int64_t reached = -1;
        rehearse(options, program, true, [&](machine::Machine& rehearsal) {
            rehearsal.onFrames = [&](std::int64_t, std::int64_t last, const machine::Machine&) {
                reached = last;
                if (last >= wanted || StopSignals::caught()) rehearsal.requestQuit();
            };
        });
        if (StopSignals::caught()) return StopSignals::exitCode();
        if (reached < wanted) {
            std::fprintf(stderr,
                         "ntcarn: --frames: this run ends at frame %lld, before frame %lld, the "
                         "first listed; nothing would be captured\n",
                         static_cast<long long>(reached), static_cast<long long>(wanted));
            return kBadOptionExitCode;
        }
    }
    machine::Machine m(machineConfig(options));
    RunOutputs outputs(options, StopSignals::caught);
    if (const auto error = outputs.open(program)) return outputs.refuse(*error);
    outputs.startAt(*start);
    // Standard output carries one thing: a file written there (a video into a pipe) would be
    // spoilt by the show's own text, which then goes to standard error instead.
    if (writesToStandardOutput(options))
        m.onStdout = [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        };
    m.audio = &outputs.virtualTimeAudio();
    m.onFrames = [&m](std::int64_t, std::int64_t, const machine::Machine&) {
        if (StopSignals::caught()) m.requestQuit();
    };
    outputs.attach(m);

    const machine::ProgramResult result = program(m);
    // The closing panel goes to the terminal after the outputs' progress line has gone.
    const int exitCode = outputs.finish(m, result.exitCode);
    if (!StopSignals::caught()) echoOnTerminal(m, result);
    return exitCode;
}

}  // namespace frontend
