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

}  // namespace machine
