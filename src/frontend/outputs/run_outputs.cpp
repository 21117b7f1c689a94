#include "frontend/outputs/run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "frontend/core/start_at.h"
#include "frontend/files/stop_signals.h"
#include "frontend/modules/faces.h"
#include "frontend/outputs/capture.h"
#include "frontend/outputs/progress_line.h"
#include "frontend/outputs/trace_file.h"
#include "frontend/outputs/wav_audio_out.h"

namespace frontend {

namespace {

// How long the run will be: the same program run once more first, recording nothing. A run is
// exactly reproducible in virtual time, so this is the length, not a guess; the whole show takes
// about a second of host time this way, under 1% of recording it.
machine::ClockUnits runLength(const Options& options, const machine::Program& program,
                              const std::function<int()>& signalCaught) {
    return rehearse(options, program, true, [&](machine::Machine& m) {
        m.onFrames = [&](std::int64_t, std::int64_t, const machine::Machine&) {
            if (signalCaught()) m.requestQuit();
        };
    });
}

// "a, b and c"
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

}  // namespace

struct RunOutputs::Impl {
    const Options& options;
    std::function<int()> signalCaught;
    std::optional<Capture> capture;
    std::optional<TraceFile> trace;
    // The show's thread writes its events while a live front end writes lines of its own.
    std::mutex traceLines;
    std::unique_ptr<VideoRecorder> recorder;  // from the recorder module, for --record
    std::optional<ProgressLine> progress;
    WavAudioOut audio;
    std::optional<std::string> failure;  // the first output that failed, and why
    // What the run attached writes from. Its own thread reads them, so they change only while
    // no run is going: before the first run, and when the next one is attached.
    std::int64_t startFrame = 0;
    std::int64_t traceFrom = 0;
    // A seek left one run and the next is not attached yet: the run left writes nothing more.
    // Set under traceLines, so that no line of the run left follows the seek's.
    std::atomic<bool> between{false};
    // Where the run attached after a seek writes from. The run left may still be going when the
    // seek comes, so it is kept here until then.
    std::optional<std::int64_t> seekTarget;

    Impl(const Options& o, std::function<int()> caught)
        : options(o), signalCaught(std::move(caught)), audio(o.wavPath.value_or("")) {}

    void fail(const std::string& error) {
        if (!failure) failure = error;
    }

    bool failed() const {
        return failure || audio.failed() || (trace && trace->failed()) ||
               (recorder && recorder->error());
    }

    void writeFrames(std::int64_t first, std::int64_t last, const machine::Machine& state) {
        if (between) return;
        first = std::max(first, startFrame);
        if (capture && !failure && first <= last) {
            std::string error;
            if (!capture->writeFrames(first, last, state, &error)) fail(error);
        }
        if (recorder) {
            recorder->addFrames(first, last, state.snapshot());
            if (progress) progress->update(recorder->framesWritten());
        }
    }

    // What an interrupted run leaves, in one line: where it stopped and which files hold it.
    std::string interruptedLine(machine::ClockUnits stoppedAt) const {
        std::vector<std::string> kept;
        if (options.record) kept.push_back(options.record->path);
        if (options.wavPath) kept.push_back(*options.wavPath);
        if (options.tracePath) kept.push_back(*options.tracePath);
        if (options.captureDir) kept.push_back("the frames in " + *options.captureDir);
        const double seconds = static_cast<double>(stoppedAt) / machine::unitsPerSecond;
        std::string line = "interrupted at " + clockText(seconds);
        if (kept.empty()) return line;
        char length[32];
        std::snprintf(length, sizeof length, "%.1f s", seconds);
        return line + "; " + listed(kept) + (kept.size() == 1 ? " holds" : " hold") +
               " the first " + length;
    }
};

RunOutputs::RunOutputs(const Options& options, std::function<int()> signalCaught)
    : impl_(std::make_unique<Impl>(options, std::move(signalCaught))) {}

RunOutputs::~RunOutputs() = default;

std::optional<std::string> RunOutputs::open(const machine::Program& program) {
    Impl& o = *impl_;
    std::string error;
    if (o.options.captureDir) {
        o.capture.emplace();
        if (!o.capture->open(*o.options.captureDir, o.options.frames, &error)) return error;
    }
    if (o.options.tracePath) {
        o.trace.emplace();
        if (!o.trace->open(*o.options.tracePath, &error)) return error;
    }
    if (o.options.record) {
        o.recorder = newVideoRecorder(&error);
        if (!o.recorder) return "cannot record " + o.options.record->path + ": " + error;
        if (!o.recorder->open(*o.options.record, &error)) return error;
        o.audio.onSamples = [&o](const machine::AudioFormat& format, const std::uint8_t* bytes,
                                 std::int64_t frames) {
            o.recorder->addSound(format, bytes, frames);
        };
        if (isatty(STDERR_FILENO))
            o.progress.emplace("recording " + o.options.record->path,
                               recordedFrameCount(*o.options.record,
                                                  runLength(o.options, program, o.signalCaught)));
    }
    return std::nullopt;
}

void RunOutputs::attach(machine::Machine& m) {
    Impl& o = *impl_;
    if (o.seekTarget) o.startFrame = o.traceFrom = *std::exchange(o.seekTarget, std::nullopt);
    o.between = false;
    auto previousTrace = std::move(m.onTrace);
    m.onTrace = [&o, previousTrace](const machine::TraceEvent& e) {
        if (previousTrace) previousTrace(e);
        // An interrupted run ends its trace with the interruption, not with the show's exit.
        if (o.trace && (e.event != "exit" || !o.signalCaught())) {
            const std::lock_guard lock(o.traceLines);
            if (!o.between && e.frame >= o.traceFrom) o.trace->write(e);
        }
        if (o.recorder && e.event == "scene") o.recorder->markScene(e.frame, e.name);
    };
    if (!o.capture && !o.recorder && !o.trace && !o.options.wavPath) return;
    // With a list of frames and nothing else to record, the run ends after its last frame.
    const std::optional<std::int64_t> lastWanted =
        o.options.wavPath || o.options.record ? std::nullopt : o.options.frames.last();
    auto previousFrames = std::move(m.onFrames);
    m.onFrames = [&o, &m, previousFrames, lastWanted](std::int64_t first, std::int64_t last,
                                                      const machine::Machine& state) {
        if (previousFrames) previousFrames(first, last, state);
        o.writeFrames(first, last, state);
        if (o.failed() || (lastWanted && last >= *lastWanted)) m.requestQuit();
    };
}

void RunOutputs::startAt(std::int64_t frame) {
    impl_->startFrame = frame;
}

void RunOutputs::seek(std::int64_t from, std::int64_t to) {
    Impl& o = *impl_;
    o.seekTarget = to;
    const std::lock_guard lock(o.traceLines);
    o.between = true;
    if (o.trace) o.trace->write({from, machine::retraceStart(from), "seek", std::to_string(to)});
}

machine::AudioOut& RunOutputs::virtualTimeAudio() {
    return impl_->audio;
}

void RunOutputs::trace(const machine::TraceEvent& event) {
    const std::lock_guard lock(impl_->traceLines);
    if (impl_->trace) impl_->trace->write(event);
}

int RunOutputs::finish(machine::Machine& m, int exitCode) {
    Impl& o = *impl_;
    const int signal = o.signalCaught();
    const machine::ClockUnits now = m.clock().now();
    // The progress line makes way for what the front end writes on the terminal next.
    if (o.progress) o.progress->finish();
    if (signal && o.trace)
        o.trace->write({machine::retraceIndexAt(now), now, "interrupted", signalName(signal),
                        signalExitCode(signal)});
    std::string error;
    if (o.capture && !m.quitRequested() && !o.failure && !o.capture->writeEnd(m, &error))
        o.fail(error);
    // The frames written, whole or up to a failure, reach the disk together.
    if (o.capture && !o.capture->sync(&error)) o.fail(error);
    // Every output is finished (or removed) before the first failure is reported.
    if (const auto audioError = o.audio.finish()) o.fail(*audioError);
    if (o.trace && !o.trace->finish(&error)) o.fail(error);
    if (o.recorder && !o.recorder->finish(now, m.snapshot(), &error, signal ? 0 : kRecordEndHold))
        o.fail(error);
    if (o.failure) {
        std::fprintf(stderr, "ntcarn: %s\n", o.failure->c_str());
        return kOutputFailedExitCode;
    }
    if (signal) {
        std::fprintf(stderr, "ntcarn: %s\n", o.interruptedLine(now).c_str());
        return signalExitCode(signal);
    }
    return exitCode;
}

}  // namespace frontend
