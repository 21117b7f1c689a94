#include "frontend/web/browser_clock.h"

#include <emscripten.h>

#include <cmath>

namespace frontend::web {

namespace {

// The longest the show may keep the thread without a wait before the page gets a turn: long
// enough to finish a frame's drawing, short enough for the sound to keep flowing.
constexpr double kLongestTurnMs = 8.0;

}  // namespace

BrowserClock::BrowserClock() : startMs_(emscripten_get_now()), lastYieldMs_(startMs_) {}

machine::ClockUnits BrowserClock::now() const {
    const double elapsedMs = emscripten_get_now() - startMs_;
    return static_cast<machine::ClockUnits>(elapsedMs * machine::unitsPerMs);
}

void BrowserClock::waitUntil(machine::ClockUnits t) {
    // The browser's timers fire whole milliseconds late at best: sleep to just short of t and
    // finish with zero-length turns, which come back at once.
    for (machine::ClockUnits left = t - now(); left > 0; left = t - now()) {
        const double ms = std::floor(static_cast<double>(left) / machine::unitsPerMs);
        emscripten_sleep(ms >= 2 ? static_cast<unsigned>(ms - 1) : 0);
    }
    lastYieldMs_ = emscripten_get_now();
}

void BrowserClock::chargeTickPoll() {
    if (emscripten_get_now() - lastYieldMs_ < kLongestTurnMs) return;
    emscripten_sleep(0);
    lastYieldMs_ = emscripten_get_now();
}

PacedVirtualClock::PacedVirtualClock() : lastYieldMs_(emscripten_get_now()) {}

void PacedVirtualClock::waitUntil(machine::ClockUnits t) {
    if (t > now_) now_ = t;
    letPageRun();
}

void PacedVirtualClock::chargeTickPoll() {
    now_ += machine::unitsPerTickPoll;
    letPageRun();
}

void PacedVirtualClock::letPageRun() {
    // A few times a second is enough for the page to draw and stay responsive; more would slow
    // the run down by the browser's timer granularity.
    constexpr double kTurnEveryMs = 50.0;
    if (emscripten_get_now() - lastYieldMs_ < kTurnEveryMs) return;
    emscripten_sleep(0);
    lastYieldMs_ = emscripten_get_now();
}

}  // namespace frontend::web
