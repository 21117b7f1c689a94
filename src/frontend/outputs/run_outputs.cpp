#include "frontend/outputs/run_outputs.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "frontend/core/start_at.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/modules/faces.h"
#include "frontend/outputs/capture.h"
#include "frontend/outputs/progress_line.h"
#include "frontend/outputs/trace_file.h"
#include "frontend/outputs/wav_audio_out.h"

namespace frontend {

namespace {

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
        : options(o), signalCaught(std::move(caught)), audio(o.wavPath.value_or("")) {
        audio.deviceThere = !o.noAudioDevice;
    }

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

    // Which outputs were finished whole; an interrupted run names only those.
    struct Finished {
        bool record = true, wav = true, trace = true, capture = true;
    };

    // What an interrupted run leaves, in one line: where it stopped and which files hold it.
    std::string interruptedLine(machine::ClockUnits stoppedAt, const Finished& finished) const {
        std::vector<std::string> kept;
        if (options.record && finished.record) kept.push_back(options.record->path);
        if (options.wavPath && finished.wav) kept.push_back(*options.wavPath);
        if (options.tracePath && finished.trace) kept.push_back(*options.tracePath);
        if (options.captureDir && finished.capture)
            kept.push_back("the frames in " + *options.captureDir);
        const double seconds = static_cast<double>(stoppedAt) / machine::unitsPerSecond;
        std::string line = "interrupted at " + clockText(seconds);
        if (kept.empty()) return line;
        return line + "; " + listed(kept) + (kept.size() == 1 ? " holds" : " hold") +
               " the first " + lengthText(seconds);
    }
};

bool writesToStandardOutput(const Options& options) {
    for (const std::optional<std::string>& path :
         {options.wavPath, options.tracePath,
          options.record ? std::optional(options.record->path) : std::nullopt})
        if (path && namesStandardOutput(*path)) return true;
    return false;
}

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
        // A stream's index comes before its pictures: the scenes it names as chapters are learnt
        // from a silent run of the same program first, as the progress line learns the run's
        // length. A run is exactly reproducible in virtual time, so these are the run's own, not
        // a guess; the whole show takes about a second of host time this way.
        const bool streamed = writtenDirectly(o.options.record->path);
        std::optional<VideoRecorder::KnownRun> known;
        if (streamed || isatty(STDERR_FILENO)) {
            known.emplace();
            known->end = rehearse(o.options, program, true, [&](machine::Machine& m) {
                m.onFrames = [&](std::int64_t, std::int64_t, const machine::Machine&) {
                    if (o.signalCaught()) m.requestQuit();
                };
                m.onTrace = [&](const machine::TraceEvent& e) {
                    if (e.event == "scene") known->scenes.emplace_back(e.frame, e.name);
                };
            });
            if (o.signalCaught()) return "stopped before " + o.options.record->path + " was begun";
        }
        o.recorder = newVideoRecorder(&error);
        if (!o.recorder) return "cannot record " + o.options.record->path + ": " + error;
        if (!o.recorder->open(*o.options.record, &error, streamed ? known : std::nullopt))
            return error;
        o.audio.onSamples = [&o](const machine::AudioFormat& format, const std::uint8_t* bytes,
                                 std::int64_t frames) {
            o.recorder->addSound(format, bytes, frames);
        };
        if (isatty(STDERR_FILENO))
            o.progress.emplace("recording " + o.options.record->path,
                               recordedFrameCount(*o.options.record, known->end));
    }
    return std::nullopt;
}

int RunOutputs::refuse(const std::string& error) const {
    std::fprintf(stderr, "ntcarn: %s\n", error.c_str());
    const int signal = impl_->signalCaught() ? impl_->signalCaught() : StopSignals::caught();
    return signal ? signalExitCode(signal) : kOutputFailedExitCode;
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
    Impl::Finished finished;
    finished.capture = !o.failure;
    if (o.capture && !m.quitRequested() && !o.failure && !o.capture->writeEnd(m, &error))
        o.fail(error);
    // The frames written, whole or up to a failure, reach the disk together.
    if (o.capture && !o.capture->sync(&error)) {
        o.fail(error);
        finished.capture = false;
    }
    // Every output is finished (or removed) before the first failure is reported. An interrupted
    // run's sound runs to the moment it stopped, as the message says, even when the music had not
    // started yet: a whole run's holds the silence before the music too.
    if (signal) o.audio.fillTo(now);
    if (const auto audioError = o.audio.finish()) {
        o.fail(*audioError);
        finished.wav = false;
    }
    if (o.trace && !o.trace->finish(&error)) {
        o.fail(error);
        finished.trace = false;
    }
    if (o.recorder && !o.recorder->finish(now, m.snapshot(), &error, signal ? 0 : kRecordEndHold)) {
        o.fail(error);
        finished.record = false;
    }
    if (signal) {
        // A file the stop could not finish (a reader that stopped reading) is said first; the
        // run still ends as the signal ended it.
        if (o.failure) std::fprintf(stderr, "ntcarn: %s\n", o.failure->c_str());
        std::fprintf(stderr, "ntcarn: %s\n", o.interruptedLine(now, finished).c_str());
        return signalExitCode(signal);
    }
    if (o.failure) {
        std::fprintf(stderr, "ntcarn: %s\n", o.failure->c_str());
        return kOutputFailedExitCode;
    }
    return exitCode;
}

}  // namespace frontend
