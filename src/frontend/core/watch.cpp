#include "frontend/core/watch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/clock.h"

namespace frontend {

namespace {

// A scene left within this long goes back to the scene before, as a player's "previous" does.
constexpr std::int64_t kSceneRestartFrames = static_cast<std::int64_t>(2 * machine::retraceHz);
// A move forward stops this short of the show's end: a moment to see, not the closing screen.
constexpr std::int64_t kEndMarginFrames = static_cast<std::int64_t>(machine::retraceHz);

std::int64_t framesOf(int seconds) {
    return std::llround(seconds * machine::retraceHz);
}

bool movesBack(Control control) {
    return control == Control::Back5 || control == Control::Back30 ||
           control == Control::PreviousScene || control == Control::Restart;
}

}  // namespace

void Watch::sceneMet(std::string_view name, std::int64_t frame) {
    if (showStart_ < 0) showStart_ = frame;
    if (met_.empty() || frame > met_.back().first) met_.emplace_back(frame, std::string(name));
}

void Watch::timelineFound(Timeline timeline) {
    timeline_ = std::move(timeline);
    if (showStart_ < 0 && !timeline_->scenes.empty()) showStart_ = timeline_->scenes.front().first;
}

void Watch::reached(std::int64_t frame) {
    reached_ = frame;
    if (target_ && frame >= *target_) target_.reset();
}

void Watch::ended(bool over, bool closingScreen) {
    over_ = over;
    closingScreen_ = over && closingScreen;
}

const std::vector<std::pair<std::int64_t, std::string>>& Watch::scenes() const {
    return timeline_ ? timeline_->scenes : met_;
}

std::int64_t Watch::within(std::int64_t frame) const {
    std::int64_t kept = std::max(frame, showStart_);
    if (timeline_)
        kept = std::min(kept, std::max(showStart_, timeline_->endFrame - kEndMarginFrames));
    return kept;
}

std::optional<std::int64_t> Watch::startAt(std::int64_t frame) const {
    if (timeline_ && frame >= timeline_->endFrame) return std::nullopt;
    return frame;
}

// The start of the next scene, or of this one (the one before when this one has only just begun);
// in the last scene the next is the show's end, where every move forward stops.
std::int64_t Watch::sceneTarget(bool next) const {
    const std::int64_t now = here();
    if (next) {
        for (const auto& [start, name] : scenes())
            if (start > now) return start;
        return timeline_ ? timeline_->endFrame : now;
    }
    std::int64_t target = showStart_;
    for (const auto& [start, name] : scenes()) {
        if (start > now - kSceneRestartFrames) break;
        target = start;
    }
    return target;
}

WatchMove Watch::seekTo(std::int64_t frame) {
    if (!controlsApply()) return {};
    const std::int64_t target = within(frame);
    if (target == here() && !over_) return {};
    target_ = target;
    over_ = closingScreen_ = false;
    return {WatchMove::Kind::seek, target};
}

WatchMove Watch::control(Control control) {
    if (!controlsApply()) return {};
    // After the show its closing screen stays up; a move back plays on from there. A show ended
    // for good (a quit) takes no control.
    if (over_ && !(closingScreen_ && movesBack(control))) return {};
    switch (control) {
        case Control::PauseOrPlay:
            paused_ = !paused_;
            return {paused_ ? WatchMove::Kind::pause : WatchMove::Kind::play, here()};
        case Control::StepFrame:
            paused_ = true;
            target_ = here() + 1;
            return {WatchMove::Kind::step, *target_};
        case Control::Back5:
        case Control::Forward5:
        case Control::Back30:
        case Control::Forward30: {
            // On the closing screen the moves count from the show's end, not from how long the
            // screen has waited.
            std::int64_t from = here();
            if (over_ && timeline_) from = std::min(from, timeline_->endFrame);
            return seekTo(from + framesOf(seekSeconds(control)));
        }
        case Control::PreviousScene:
        case Control::NextScene:
            return seekTo(sceneTarget(control == Control::NextScene));
        case Control::Restart:
            return seekTo(showStart_);
        case Control::None:
        case Control::Snapshot:
        case Control::StatusLine:
        case Control::Look:
            break;
    }
    return {};
}

std::string Watch::sceneAt(std::int64_t frame) const {
    std::string scene = "start";
    for (const auto& [start, name] : scenes()) {
        if (start > frame) break;
        scene = name;
    }
    return scene;
}

std::string Watch::status(std::int64_t shownFrame) const {
    std::int64_t frame = shownFrame;
    if (timeline_) frame = std::min(frame, timeline_->endFrame);
    const RunState state = over_ ? RunState::over : paused_ ? RunState::paused : RunState::playing;
    return statusText(sceneAt(frame), frame, state);
}

std::string Watch::snapshotName(std::int64_t frame) const {
    char number[32];
    std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(frame));
    return "ntcarn-" + std::string(number) + "-" + sceneAt(frame);
}

}  // namespace frontend
