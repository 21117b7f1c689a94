#include "frontend/headless/headless.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "frontend/core/terminal_panel.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/outputs/run_outputs.h"

namespace frontend {

namespace {

machine::MachineConfig headlessConfig(const Options& options, std::uint32_t seed) {
    machine::MachineConfig config;
    config.virtualTime = true;
    config.seed = seed;
    config.scriptedKeys = options.keys;
    return config;
}

}  // namespace

int runHeadless(const Options& options, const machine::Program& program) {
    const StopSignals stopSignals;
    const std::uint32_t seed =
        options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
    machine::Machine m(headlessConfig(options, seed));
    RunOutputs outputs(options, StopSignals::caught);
    if (const auto error = outputs.open(program, seed)) {
        std::fprintf(stderr, "ntcarn: %s\n", error->c_str());
        return kOutputFailedExitCode;
    }
    m.audio = &outputs.virtualTimeAudio();
    // With a list of frames and nothing else to record, the run ends after its last frame.
    const std::optional<std::int64_t> lastWanted =
        options.wavPath || options.record ? std::nullopt : options.frames.last();
    m.onFrames = [&](std::int64_t, std::int64_t last, const machine::Machine&) {
        if ((lastWanted && last >= *lastWanted) || StopSignals::caught()) m.requestQuit();
    };
    outputs.attach(m);

    const machine::ProgramResult result = program(m);
    // The closing panel goes to the terminal after the outputs' progress line has gone.
    const int exitCode = outputs.finish(m, result.exitCode);
    if (!StopSignals::caught()) echoOnTerminal(m, result);
    return exitCode;
}

}  // namespace frontend
