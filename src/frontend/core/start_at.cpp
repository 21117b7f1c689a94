/*
 * Learns frame numbers by running the program to its end, or to an early stop, on a private
 * machine. Both the timeline and the start-frame search go through the longer rehearse, and differ
 * only in the hooks they wire in. Those hooks write to the caller's locals by reference, which
 * works because rehearse returns only after the program has.
 */
#include "frontend/core/start_at.h"

#include <cstdio>

#include "frontend/core/clock_stepped_audio_out.h"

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
                             const std::function<void(machine::Machine&)>& wire) {
    return rehearse(options, program, soundOutputThere, wire, {},
                    std::make_unique<machine::VirtualClock>());
}

machine::ClockUnits rehearse(const Options& options, const machine::Program& program,
                             bool soundOutputThere,
                             const std::function<void(machine::Machine&)>& wire,
                             std::deque<machine::TimedKey> answers,
                             std::unique_ptr<machine::Clock> clock) {
    machine::MachineConfig config = machineConfig(options);
    // Set after the options are turned into a config, so these values win over whatever the
    // options chose.
    config.virtualTime = true;
    config.paced = false;
    config.replayedKeys = std::move(answers);
    machine::Machine m(config, std::move(clock));
    SilentOutput audio(soundOutputThere);
    m.audio = &audio;
    m.onStdout = [](std::string_view) {};
    m.onStderr = [](std::string_view) {};
    // Wired after the defaults above, so a caller can replace them, and before the program starts,
    // so its hooks are there from the first event.
    wire(m);
    program(m);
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

std::optional<std::int64_t> startFrame(const Options& options, const machine::Program& program,
                                       bool soundOutputThere) {
    if (!options.startAt) return 0;
    if (options.startAt->scene.empty()) return options.startAt->frame;
    std::optional<std::int64_t> found;
    rehearse(options, program, soundOutputThere, [&](machine::Machine& m) {
        m.onTrace = [&](const machine::TraceEvent& e) {
            // The first match stands: if the scene starts at frames 700 and 2100, the result is
            // 700, even if events still arrive after the quit request.
            if (found || e.event != "scene" || e.name != options.startAt->scene) return;
            found = e.frame;
            m.requestQuit();
        };
    });
    return found;
}

std::optional<std::int64_t> startFrameOrComplain(const Options& options,
                                                 const machine::Program& program,
                                                 bool soundOutputThere) {
    const auto frame = startFrame(options, program, soundOutputThere);
    // Only the search for a named scene can come back empty, so startAt is set here.
    if (!frame)
        std::fprintf(stderr, "ntcarn: --start-at: this run never reaches the scene %s\n",
                     options.startAt->scene.c_str());
    return frame;
}

}  // namespace frontend
