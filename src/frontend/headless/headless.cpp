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
#include "frontend/outputs/capture.h"
#include "frontend/outputs/trace_file.h"
#include "frontend/outputs/wav_audio_out.h"
#include "frontend/record/progress_line.h"
#include "frontend/record/recorder.h"

namespace frontend {

namespace {

int fail(const std::string& message, int exitCode = 2) {
    std::cerr << "ntcarn: " << message << "\n";
    return exitCode;
}

int outputFailed(const std::string& message) {
    return fail(message, kOutputFailedExitCode);
}

machine::MachineConfig headlessConfig(const Options& options, std::uint32_t seed) {
    machine::MachineConfig config;
    config.virtualTime = true;
    config.seed = seed;
    config.scriptedKeys = options.keys;
    return config;
}

// How long the run will be: the same program run once more first, recording nothing. A run is
// exactly reproducible in virtual time, so this is the length, not a guess; the whole show takes
// about a second of host time this way, under 1% of recording it.
machine::ClockUnits runLength(const Options& options, const machine::Program& program,
                              std::uint32_t seed) {
    machine::Machine m(headlessConfig(options, seed));
    WavAudioOut audio("");
    m.audio = &audio;
    m.onStdout = [](std::string_view) {};
    m.onStderr = [](std::string_view) {};
    m.onFrames = [&m](std::int64_t, std::int64_t, const machine::Machine&) {
        if (StopSignals::caught()) m.requestQuit();
    };
    program(m);
    return m.clock().now();
}

// What an interrupted run leaves, in one line: where it stopped and which files hold it.
std::string interruptedLine(const Options& options, machine::ClockUnits stoppedAt) {
    std::vector<std::string> kept;
    if (options.record) kept.push_back(options.record->path);
    if (options.wavPath) kept.push_back(*options.wavPath);
    if (options.tracePath) kept.push_back(*options.tracePath);
    if (options.captureDir) kept.push_back("the frames in " + *options.captureDir);
    const double seconds = static_cast<double>(stoppedAt) / machine::unitsPerSecond;
    std::string line = "interrupted at " + clockText(seconds);
    if (kept.empty()) return line;
    std::string names;
    for (std::size_t i = 0; i < kept.size(); ++i)
        names += (i == 0 ? "" : i + 1 == kept.size() ? " and " : ", ") + kept[i];
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", seconds);
    return line + "; " + names + (kept.size() == 1 ? " holds" : " hold") + " the first " + length;
}

}  // namespace

int runHeadless(const Options& options, const machine::Program& program) {
    const StopSignals stopSignals;
    const std::uint32_t seed =
        options.seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
    machine::Machine m(headlessConfig(options, seed));

    std::optional<Capture> capture;
    if (options.captureDir) {
        std::string error;
        capture.emplace();
        if (!capture->open(*options.captureDir, options.frames, &error)) return outputFailed(error);
    }
    std::optional<TraceFile> trace;
    if (options.tracePath) {
        std::string error;
        trace.emplace();
        if (!trace->open(*options.tracePath, &error)) return outputFailed(error);
    }
    std::optional<Recorder> recorder;
    // The trace's events: the trace file's lines, the recording's chapters (one a scene).
    m.onTrace = [&trace, &recorder](const machine::TraceEvent& e) {
        // An interrupted run ends its trace with the interruption, not with the show's exit.
        if (trace && (e.event != "exit" || !StopSignals::caught())) trace->write(e);
        if (recorder && e.event == "scene") recorder->markScene(e.frame, e.name);
    };
    WavAudioOut audio(options.wavPath.value_or(""));
    m.audio = &audio;
    std::optional<ProgressLine> progress;
    if (options.record) {
        std::string error;
        recorder.emplace();
        if (!recorder->open(*options.record, &error)) return outputFailed(error);
        audio.onSamples = [&](const machine::AudioFormat& format, const std::uint8_t* bytes,
                              std::int64_t frames) { recorder->addSound(format, bytes, frames); };
        if (isatty(STDERR_FILENO))
            progress.emplace(
                "recording " + options.record->path,
                Recorder::frameCount(*options.record, runLength(options, program, seed)));
    }

    // With a list of frames and nothing else to record, the run ends after its last frame.
    const std::optional<std::int64_t> lastWanted =
        options.wavPath || options.record ? std::nullopt : options.frames.last();
    std::optional<std::string> captureError;
    m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        if (capture && !captureError) {
            std::string error;
            if (!capture->writeFrames(first, last, state, &error)) {
                captureError = error;
                m.requestQuit();
            }
        }
        if (recorder) {
            recorder->addFrames(first, last, state.snapshot());
            if (recorder->error()) m.requestQuit();
            if (progress) progress->update(recorder->framesWritten());
        }
        // An output that can no longer be finished ends the run: the rest would be lost anyway.
        if (audio.failed() || (trace && trace->failed())) m.requestQuit();
        if (lastWanted && last >= *lastWanted) m.requestQuit();
        if (StopSignals::caught()) m.requestQuit();
    };

    const machine::ProgramResult result = program(m);
    const bool interrupted = StopSignals::caught() != 0;
    // The closing panel goes to the same terminal: the progress line makes way for it.
    if (progress) progress->finish();
    if (!interrupted) echoOnTerminal(m, result);
    if (interrupted && trace)
        trace->write({m.framesPublished(), m.clock().now(), "interrupted",
                      StopSignals::caughtName(), StopSignals::exitCode()});
    if (capture && !m.quitRequested() && !captureError) {
        std::string error;
        if (!capture->writeEnd(m, &error)) captureError = error;
    }
    // The frames written, whole or up to a failure, reach the disk together.
    if (std::string error; capture && !capture->sync(&error) && !captureError) captureError = error;
    // Every output is finished (or removed) before the first failure is reported.
    std::optional<std::string> failure = captureError;
    if (const auto error = audio.finish(); error && !failure) failure = error;
    if (std::string error; trace && !trace->finish(&error) && !failure) failure = error;
    std::string recordError;
    const bool recorded = !recorder || recorder->finish(m.clock().now(), m.snapshot(), &recordError,
                                                        interrupted ? 0 : kRecordEndHold);
    if (failure) return outputFailed(*failure);
    if (!recorded) return outputFailed(recordError);
    if (interrupted) {
        std::cerr << "ntcarn: " << interruptedLine(options, m.clock().now()) << "\n";
        return StopSignals::exitCode();
    }
    return result.exitCode;
}

}  // namespace frontend
