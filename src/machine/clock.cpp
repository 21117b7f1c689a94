#include "machine/clock.h"

#include <algorithm>
#include <thread>

namespace machine {

using Units = std::chrono::duration<ClockUnits, std::ratio<1, unitsPerSecond>>;

ClockUnits RealClock::now() const {
    return std::chrono::duration_cast<Units>(std::chrono::steady_clock::now() - start_).count();
}

void RealClock::waitUntil(ClockUnits t) {
    std::this_thread::sleep_until(
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(t)));
}

namespace {

std::chrono::steady_clock::duration hostDuration(ClockUnits t) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(t));
}

}  // namespace

void PacedClock::keepPace(ClockUnits t) {
    std::unique_lock lock(mutex_);
    if (released_) return;
    if (!caughtUp_) {
        if (t < aheadUntil_) return;
        // The moment run ahead to is now; the host's pace counts from it.
        caughtUp_ = true;
        start_ = std::chrono::steady_clock::now() - hostDuration(aheadUntil_);
        // Paused, the wait that reaches the moment is let through: its frame is the one shown.
        if (paused_) heldAfter_ = t;
    }
    while (!released_) {
        if (paused_) {
            if (t <= heldAfter_) return;
            // A step lets waits by until one reaches its retrace (a wait may pass it: a long one
            // is cut into slices that do not keep to retraces).
            if (heldAfter_ < stepTo_) {
                heldAfter_ = t;
                return;
            }
            changed_.wait(lock);
            continue;
        }
        const auto due = start_ + hostDuration(t);
        if (std::chrono::steady_clock::now() >= due) return;
        changed_.wait_until(lock, due);  // a pause may come during the wait
    }
}

void PacedClock::pause() {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    paused_ = true;
    // The run is held at its next wait past the present: the frame on screen stays on screen.
    heldAfter_ = caughtUp_ ? now() : aheadUntil_;
    changed_.notify_all();
}

void PacedClock::resume() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) return;
        paused_ = false;
        // The host's pace counts again from the moment the run was held at.
        if (caughtUp_) start_ = std::chrono::steady_clock::now() - hostDuration(now());
    }
    changed_.notify_all();
}

void PacedClock::stepTo(std::int64_t frame) {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) return;
        stepTo_ = std::max(stepTo_, retraceStart(frame));
    }
    changed_.notify_all();
}

void PacedClock::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool PacedClock::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void PacedClock::waitUntil(ClockUnits t) {
    if (t <= now()) return;
    keepPace(t);
    now_.store(t, std::memory_order_release);
}

void PacedClock::chargeTickPoll() {
    const ClockUnits t = now() + unitsPerTickPoll;
    // A busy poll keeps to the host's pace a millisecond at a time, not a syscall a poll.
    if (t % unitsPerMs < unitsPerTickPoll) keepPace(t);
    now_.store(t, std::memory_order_release);
}

}  // namespace machine
