#include "frontend/core/start_at.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/files/exit_codes.h"

namespace frontend {

namespace {

// A sound output pulled in step with the clock, which a card is found on only when the front
// end's real output has one: the setup screens then take the same path as in the run watched.
class SilentOutput final : public ClockSteppedAudioOut {
  public:
    explicit SilentOutput(bool there) : there_(there) {}
    bool available() override { return there_; }

  private:
    bool there_;
};

}  // namespace

machine::ClockUnits rehearse(const Options& options, const machine::Program& program,
                             bool soundOutputThere,
                             const std::function<void(machine::Machine&)>& wire, int* exitCode) {
    return rehearse(options, program, soundOutputThere, wire, {},
                    std::make_unique<machine::VirtualClock>(), exitCode);
}

machine::ClockUnits rehearse(const Options& options, const machine::Program& program,
                             bool soundOutputThere,
                             const std::function<void(machine::Machine&)>& wire,
                             std::deque<machine::TimedKey> answers,
                             std::unique_ptr<machine::Clock> clock, int* exitCode) {
    machine::MachineConfig config = machineConfig(options);
    config.virtualTime = true;
    config.paced = false;
    config.replayedKeys = std::move(answers);
    machine::Machine m(config, std::move(clock));
    SilentOutput audio(soundOutputThere);
    m.audio = &audio;
    m.onStdout = [](std::string_view) {};
    m.onStderr = [](std::string_view) {};
    wire(m);
    const int code = program(m).exitCode;
    if (exitCode) *exitCode = code;
    return m.clock().now();
}

Timeline rehearseTimeline(const Options& options, const machine::Program& program,
                          bool soundOutputThere, std::deque<machine::TimedKey> answers,
                          std::unique_ptr<machine::Clock> clock,
                          const std::function<void(machine::Machine&)>& wire) {
    Timeline timeline;
    const machine::ClockUnits end = rehearse(
        options, program, soundOutputThere,
        [&](machine::Machine& m) {
            m.onTrace = [&timeline](const machine::TraceEvent& e) {
                if (e.event == "scene") timeline.scenes.emplace_back(e.frame, e.name);
            };
            // Runs after the trace hook is set: a wire that assigns onTrace itself would leave the
            // scenes empty. The test is needed because calling an empty std::function throws.
            if (wire) wire(m);
        },
        std::move(answers), std::move(clock));
    timeline.endFrame = machine::retraceIndexAt(end);
    return timeline;
}

namespace {

// The scene's start, and how a rehearsal that never got there ended: its code and what it said.
struct SceneSearch {
    std::optional<std::int64_t> found;
    int exitCode = 0;
    std::string errors;
    std::int64_t endFrame = 0;  // where the run ended, when it ended before the moment
};

SceneSearch searchScene(const Options& options, const machine::Program& program,
                        bool soundOutputThere) {
    SceneSearch search;
    const StartAt& at = *options.startAt;
    const machine::ClockUnits end = rehearse(
        options, program, soundOutputThere,
        [&](machine::Machine& m) {
            m.onTrace = [&](const machine::TraceEvent& e) {
                if (search.found || at.scene.empty() || e.event != "scene" || e.name != at.scene)
                    return;
                search.found = e.frame;
                m.requestQuit();
            };
            // A moment by its frame: the run only has to get there.
            m.onFrames = [&](std::int64_t, std::int64_t last, const machine::Machine&) {
                if (search.found || !at.scene.empty() || last < at.frame) return;
                search.found = at.frame;
                m.requestQuit();
            };
            m.onStderr = [&](std::string_view text) { search.errors += text; };
        },
        &search.exitCode);
    if (!search.found) search.endFrame = machine::retraceIndexAt(end);
    return search;
}

}  // namespace

std::string pastTheEnd(std::int64_t endFrame) {
    const std::int64_t tenths = machine::retraceStart(endFrame) / (machine::unitsPerSecond / 10);
    char text[96];
    std::snprintf(text, sizeof text,
                  "the show ends at frame %lld (%lld:%02lld.%lld), before the moment asked for",
                  static_cast<long long>(endFrame), static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

std::optional<std::int64_t> startFrame(const Options& options, const machine::Program& program,
                                       bool soundOutputThere) {
    if (!options.startAt) return 0;
    if (options.startAt->scene.empty()) return options.startAt->frame;
    return searchScene(options, program, soundOutputThere).found;
}

std::optional<std::int64_t> startFrameOrComplain(const Options& options,
                                                 const machine::Program& program,
                                                 bool soundOutputThere, int* exitCode) {
    if (!options.startAt) return 0;
    const SceneSearch search = searchScene(options, program, soundOutputThere);
    if (search.found) return search.found;
    if (search.exitCode != kShowExitCode) {
        // The run's own error, as a run without --start-at says it.
        std::fwrite(search.errors.data(), 1, search.errors.size(), stderr);
        *exitCode = search.exitCode;
        return std::nullopt;
    }
    if (options.startAt->scene.empty())
        std::fprintf(stderr, "ntcarn: --start-at: %s\n", pastTheEnd(search.endFrame).c_str());
    else
        std::fprintf(stderr, "ntcarn: --start-at: this run never reaches the scene %s\n",
                     options.startAt->scene.c_str());
    *exitCode = kBadOptionExitCode;
    return std::nullopt;
}

}  // namespace frontend
