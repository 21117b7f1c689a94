#include "frontend/live/live_session.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "machine/clock.h"

namespace frontend {

namespace {

// A scene left within this long goes back to the scene before, as a player's "previous" does.
constexpr std::int64_t kSceneRestartFrames = static_cast<std::int64_t>(2 * machine::retraceHz);
// A seek forward stops this short of the show's end: a moment to see, not the closing screen.
constexpr std::int64_t kEndMarginFrames = static_cast<std::int64_t>(machine::retraceHz);

std::int64_t framesOf(int seconds) {
    return std::llround(seconds * machine::retraceHz);
}

}  // namespace

struct LiveSession::Run {
    Run(const machine::MachineConfig& config, std::unique_ptr<machine::PacedClock> pacedClock)
        : clock(*pacedClock), machine(config, std::move(pacedClock)) {}
    machine::PacedClock& clock;  // the machine's own
    machine::Machine machine;
    std::int64_t startFrame = 0;
    std::atomic<bool> superseded{false};  // ended by a seek: its ending is nobody's business
    machine::ProgramResult result;
    std::thread thread;
};

LiveSession::LiveSession(const Options& options, machine::Program program, Hooks hooks)
    : options_(options),
      program_(std::move(program)),
      hooks_(std::move(hooks)),
      frames_(hooks_.freshFrame) {}

LiveSession::~LiveSession() {
    if (current_) {
        requestQuit();
        join();
    }
    if (timelineThread_.joinable()) timelineThread_.join();
}

std::unique_ptr<LiveSession::Run> LiveSession::makeRun(std::int64_t startFrame) {
    machine::MachineConfig config = machineConfig(options_);
    {
        const std::lock_guard lock(mutex_);
        config.replayedKeys = answers_;
    }
    auto run = std::make_unique<Run>(config, std::make_unique<machine::PacedClock>());
    run->startFrame = startFrame;
    run->machine.audio = &audio_;
    // What the show prints on its console went to the terminal with the first run; a replay of
    // it to a later moment prints nothing again.
    if (current_) {
        run->machine.onStdout = [](std::string_view) {};
        run->machine.onStderr = [](std::string_view) {};
    }
    run->clock.runAheadUntil(machine::retraceStart(startFrame));
    if (paused_) run->clock.pause();
    audio_.skipUntil(machine::retraceStart(startFrame));

    Run& r = *run;
    r.machine.onFrames = [this, &r](std::int64_t, std::int64_t last, const machine::Machine& m) {
        if (last >= r.startFrame) frames_.publish(m, last);
    };
    r.machine.onTrace = [this, &r](const machine::TraceEvent& e) {
        if (e.event != "scene") return;
        {
            const std::lock_guard lock(mutex_);
            scene_ = e.name;
        }
        if (showStart_.load() < 0) showBegan(r.machine, e.frame);
    };
    return run;
}

void LiveSession::start(std::int64_t startFrame) {
    soundThere_ = audio_.available();
    startRun(startFrame);
}

void LiveSession::startRun(std::int64_t startFrame) {
    current_ = makeRun(startFrame);
    over_ = false;
    Run& r = *current_;
    if (hooks_.attach) hooks_.attach(r.machine);
    r.thread = std::thread([this, &r] {
        // The show keeps to the retrace: a thread that wakes late makes the show late, so ask
        // (without insisting) to be woken before the host's ordinary work.
        SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
        r.result = program_(r.machine);
        if (r.superseded) return;
        // The program's last screen (the closing screen, or a fatal error's line) is drawn after
        // the last retrace it waited for: handed over too, so the front end keeps it up.
        frames_.publish(r.machine, std::max(r.machine.framesPublished(), r.startFrame));
        over_ = true;
        if (hooks_.showOver) hooks_.showOver();
    });
}

// The setup is over: its answers are what every later run replays, and a silent run with them
// finds where the scenes start and where the show ends.
void LiveSession::showBegan(const machine::Machine& m, std::int64_t frame) {
    std::deque<machine::TimedKey> answers(m.keysTaken().begin(), m.keysTaken().end());
    {
        const std::lock_guard lock(mutex_);
        answers_ = answers;
    }
    showStart_ = frame;
    timelineThread_ = std::thread([this, answers = std::move(answers)]() mutable {
        Timeline found = rehearseTimeline(options_, program_, soundThere_, std::move(answers),
                                          std::make_unique<machine::VirtualClock>());
        const std::lock_guard lock(mutex_);
        timeline_ = std::move(found);
    });
}

std::optional<LiveSession::Timeline> LiveSession::timeline() {
    const std::lock_guard lock(mutex_);
    return timeline_;
}

machine::Machine& LiveSession::machine() {
    return current_->machine;
}

const machine::ProgramResult& LiveSession::result() const {
    return current_->result;
}

std::deque<machine::TimedKey> LiveSession::answers() const {
    const std::lock_guard lock(mutex_);
    return answers_;
}

std::string LiveSession::scene() const {
    const std::lock_guard lock(mutex_);
    return scene_;
}

std::int64_t LiveSession::frame() {
    return machine::retraceIndexAt(current_->machine.clock().now());
}

std::string LiveSession::status() {
    const RunState state = over_ ? RunState::over : paused_ ? RunState::paused : RunState::playing;
    return statusText(scene(), frames_.latest().second, state);
}

namespace {

bool movesBack(Control control) {
    return control == Control::Back5 || control == Control::Back30 ||
           control == Control::PreviousScene || control == Control::Restart;
}

}  // namespace

bool LiveSession::control(Control control) {
    if (!controlsApply()) return false;
    // After the show its closing screen stays up; a move back plays on from there, unless the
    // person asked to quit.
    if (over_ && (current_->machine.quitRequested() || !movesBack(control))) return false;
    switch (control) {
        case Control::PauseOrPlay:
            setPaused(!paused_);
            return true;
        case Control::StepFrame:
            setPaused(true);
            current_->clock.stepTo(frame() + 1);
            return true;
        case Control::Back5:
        case Control::Forward5:
        case Control::Back30:
        case Control::Forward30:
            seekTo(frame() + framesOf(seekSeconds(control)));
            return true;
        case Control::PreviousScene:
        case Control::NextScene:
            seekTo(sceneTarget(control == Control::NextScene));
            return true;
        case Control::Restart:
            seekTo(showStart_);
            return true;
        case Control::None:
        case Control::Snapshot:
        case Control::StatusLine:
            break;
    }
    return false;
}

void LiveSession::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    // The picture stops with the clock and the sound with the device; resumed, both go on from
    // where they stood.
    audio_.pause(paused);
    if (paused)
        current_->clock.pause();
    else
        current_->clock.resume();
}

// The start of the next scene, or of this one (the one before when this one has only just begun).
std::int64_t LiveSession::sceneTarget(bool next) {
    const std::int64_t now = frame();
    const std::optional<Timeline> known = timeline();
    if (!known) return now;  // not known yet: stay
    std::int64_t target = next ? now : showStart_.load();
    if (next) {
        for (const auto& [start, name] : known->scenes)
            if (start > now) return start;
        return now;
    }
    for (const auto& [start, name] : known->scenes) {
        if (start > now - kSceneRestartFrames) break;
        target = start;
    }
    return target;
}

void LiveSession::seekTo(std::int64_t frame) {
    std::int64_t target = std::max(frame, showStart_.load());
    if (const auto known = timeline())
        target = std::min(target, std::max(showStart_.load(), known->endFrame - kEndMarginFrames));
    if (hooks_.seeking) hooks_.seeking(this->frame(), target);
    endRun();
    startRun(target);
}

void LiveSession::endRun() {
    Run& r = *current_;
    r.superseded = true;
    r.machine.requestQuit();
    r.clock.release();
    if (r.thread.joinable()) r.thread.join();
    // The card of the run that ended goes with it; the next run opens its own.
    audio_.close();
}

void LiveSession::requestQuit() {
    current_->machine.requestQuit();
    current_->clock.release();
}

void LiveSession::join() {
    if (current_->thread.joinable()) current_->thread.join();
}

}  // namespace frontend
