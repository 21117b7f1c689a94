#include "frontend/live/live_session.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "machine/clock.h"

namespace frontend {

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
    if (devicePaused_) run->clock.pause();
    audio_.skipUntil(machine::retraceStart(startFrame));

    Run& r = *run;
    r.machine.onFrames = [this, &r](std::int64_t, std::int64_t last, const machine::Machine& m) {
        if (last >= r.startFrame) frames_.publish(m, last);
    };
    r.machine.onTrace = [this, &r](const machine::TraceEvent& e) {
        if (e.event != "scene") return;
        bool first = false;
        {
            const std::lock_guard lock(mutex_);
            first = !watch_.controlsApply();
            watch_.sceneMet(e.name, e.frame);
        }
        if (first) showBegan(r.machine);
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
        {
            const std::lock_guard lock(mutex_);
            watch_.ended(true, !r.machine.quitRequested());
        }
        over_ = true;
        if (hooks_.showOver) hooks_.showOver();
    });
}

// The setup is over: its answers are what every later run replays, and a silent run with them
// finds where the scenes start and where the show ends.
void LiveSession::showBegan(const machine::Machine& m) {
    std::deque<machine::TimedKey> answers(m.keysTaken().begin(), m.keysTaken().end());
    {
        const std::lock_guard lock(mutex_);
        answers_ = answers;
    }
    timelineThread_ = std::thread([this, answers = std::move(answers)]() mutable {
        Timeline found = rehearseTimeline(options_, program_, soundThere_, std::move(answers),
                                          std::make_unique<machine::VirtualClock>());
        {
            const std::lock_guard lock(mutex_);
            watch_.timelineFound(std::move(found));
        }
        timelineKnown_.notify_all();
    });
}

std::optional<LiveSession::Timeline> LiveSession::timeline() {
    const std::lock_guard lock(mutex_);
    return watch_.timeline();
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

bool LiveSession::controlsApply() const {
    const std::lock_guard lock(mutex_);
    return watch_.controlsApply();
}

bool LiveSession::setupAsks() {
    return !controlsApply() && machine().dialogueActive();
}

bool LiveSession::paused() const {
    const std::lock_guard lock(mutex_);
    return watch_.paused();
}

std::string LiveSession::scene() {
    const std::int64_t shown = frames_.latest().second;
    const std::lock_guard lock(mutex_);
    return watch_.sceneAt(shown);
}

std::int64_t LiveSession::frame() {
    return machine::retraceIndexAt(current_->machine.clock().now());
}

std::string LiveSession::status() {
    const std::int64_t shown = frames_.latest().second;
    const std::lock_guard lock(mutex_);
    return watch_.status(shown);
}

std::string LiveSession::snapshotName(std::int64_t frame) {
    const std::lock_guard lock(mutex_);
    return watch_.snapshotName(frame);
}

namespace {

// The controls that move about the show: they are clamped at its end and find its scenes by the
// timeline.
bool movesAbout(Control control) {
    switch (control) {
        case Control::Back5:
        case Control::Forward5:
        case Control::Back30:
        case Control::Forward30:
        case Control::PreviousScene:
        case Control::NextScene:
        case Control::Restart:
            return true;
        default:
            return false;
    }
}

}  // namespace

void LiveSession::awaitTimeline(std::unique_lock<std::mutex>& lock) {
    // A move made in the first moment after the setup waits for the silent run that finds the
    // scenes and the end (a fraction of a second; longer on a slow machine or build): counted
    // without them, moves forward would pass the end and the next scene would not be known.
    timelineKnown_.wait(lock, [this] { return !watch_.controlsApply() || watch_.timeline(); });
}

bool LiveSession::control(Control control) {
    WatchMove move;
    {
        std::unique_lock lock(mutex_);
        if (movesAbout(control)) awaitTimeline(lock);
        watch_.reached(frame());
        move = watch_.control(control);
    }
    return carryOut(move);
}

void LiveSession::seekTo(std::int64_t frame) {
    WatchMove move;
    {
        std::unique_lock lock(mutex_);
        awaitTimeline(lock);
        watch_.reached(this->frame());
        move = watch_.seekTo(frame);
    }
    carryOut(move);
}

bool LiveSession::carryOut(const WatchMove& move) {
    switch (move.kind) {
        case WatchMove::Kind::nothing:
            return false;
        case WatchMove::Kind::pause:
        case WatchMove::Kind::play:
            setPaused(move.kind == WatchMove::Kind::pause);
            return true;
        case WatchMove::Kind::step:
            setPaused(true);
            current_->clock.stepTo(move.frame);
            return true;
        case WatchMove::Kind::seek:
            seekRun(move.frame);
            return true;
    }
    return false;
}

void LiveSession::setPaused(bool paused) {
    if (paused == devicePaused_) return;
    devicePaused_ = paused;
    // The picture stops with the clock and the sound with the device; resumed, both go on from
    // where they stood.
    audio_.pause(paused);
    if (paused)
        current_->clock.pause();
    else
        current_->clock.resume();
}

void LiveSession::seekRun(std::int64_t frame) {
    if (hooks_.seeking) hooks_.seeking(this->frame(), frame);
    endRun();
    startRun(frame);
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
