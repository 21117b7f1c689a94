#include "machine/clock.h"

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

void PacedClock::keepPace(ClockUnits t) {
    if (!caughtUp_) {
        if (t < aheadUntil_) return;
        // The moment run ahead to is now; the host's pace counts from it.
        caughtUp_ = true;
        start_ =
            std::chrono::steady_clock::now() -
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(aheadUntil_));
    }
    std::this_thread::sleep_until(
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Units(t)));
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
