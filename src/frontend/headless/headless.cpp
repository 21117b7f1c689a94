#include "frontend/headless/headless.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "frontend/capture.h"
#include "frontend/headless/wav_audio_out.h"
#include "frontend/terminal_panel.h"
#include "frontend/trace_file.h"

namespace frontend {

namespace {

int fail(const std::string& message) {
    std::cerr << "ntcarn: " << message << "\n";
    return 2;
}

}  // namespace

int runHeadless(const Options& options, const machine::Program& program) {
    machine::MachineConfig config;
    config.virtualTime = true;
    config.seed = options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
    config.scriptedKeys = options.keys;
    machine::Machine m(config);

    std::optional<Capture> capture;
    if (options.captureDir) {
        std::string error;
        capture.emplace();
        if (!capture->open(*options.captureDir, options.frames, &error)) return fail(error);
    }
    std::optional<TraceFile> trace;
    if (options.tracePath) {
        trace.emplace();
        if (!trace->open(*options.tracePath)) return fail("cannot write " + *options.tracePath);
        m.onTrace = [&trace](const machine::TraceEvent& e) { trace->write(e); };
    }
    WavAudioOut audio(options.wavPath.value_or(""));
    m.audio = &audio;

    // With a list of frames and nothing else to record, the run ends after its last frame.
    const std::optional<std::int64_t> lastWanted =
        options.wavPath ? std::nullopt : options.frames.last();
    std::optional<std::string> captureError;
    m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        if (capture && !captureError) {
            std::string error;
            if (!capture->writeFrames(first, last, state, &error)) {
                captureError = error;
                m.requestQuit();
            }
        }
        if (lastWanted && last >= *lastWanted) m.requestQuit();
    };

    const machine::ProgramResult result = program(m);
    echoOnTerminal(m, result);
    if (capture && !m.quitRequested() && !captureError) {
        std::string error;
        if (!capture->writeEnd(m, &error)) captureError = error;
    }
    if (captureError) return fail(*captureError);
    if (const auto error = audio.finish()) return fail(*error);
    return result.exitCode;
}

}  // namespace frontend
