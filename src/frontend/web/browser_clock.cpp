#include "frontend/web/browser_clock.h"

#include <emscripten.h>

#include <cmath>

namespace frontend::web {

namespace {

// The longest the show may keep the thread without a wait before the page gets a turn: long
// enough to finish a frame's drawing, short enough for the sound to keep flowing.
constexpr double kLongestTurnMs = 8.0;
// While running ahead nothing is drawn or heard: the page needs a turn only to read a key or a
// click (another seek, say), and each turn costs a timer's delay.
constexpr double kLongestTurnAheadMs = 50.0;
// A busy poll of the tick counter may run this far ahead of the page's clock before it sleeps:
// the counter itself moves every 55 ms, and a sleep costs at least a millisecond.
constexpr double kPollSlackMs = 4.0;
// How often a held clock looks whether it may go on.
constexpr unsigned kHeldNapMs = 16;

}  // namespace

BrowserClock::BrowserClock() : originMs_(emscripten_get_now()), lastYieldMs_(originMs_) {}

double BrowserClock::msAt(machine::ClockUnits t) const {
    return originMs_ + static_cast<double>(t) / machine::unitsPerMs;
}

void BrowserClock::waitUntil(machine::ClockUnits t) {
    if (t > now_) advanceTo(t, true);
}

void BrowserClock::chargeTickPoll() {
    advanceTo(now_ + machine::unitsPerTickPoll, false);
}

void BrowserClock::waitWhileHeld(machine::ClockUnits t) {
    if (!holdBelow_ || t < *holdBelow_) return;
    while (holdBelow_ && t >= *holdBelow_) emscripten_sleep(kHeldNapMs);
    // Time stood still: the pace counts on from here, without rushing to make up the pause.
    lastYieldMs_ = emscripten_get_now();
    originMs_ = lastYieldMs_ - static_cast<double>(now_) / machine::unitsPerMs;
}

void BrowserClock::advanceTo(machine::ClockUnits t, bool exact) {
    // A hold can come while the run sleeps toward t (the page runs only then): it is looked at
    // again after every sleep, so that no frame past it is ever reached.
    for (bool reached = false; !reached;) {
        waitWhileHeld(t);
        if (now_ < aheadUntil_) {
            if (t < aheadUntil_) {
                now_ = t;
                letPageRun();
                return;
            }
            // The moment run ahead to is now; the pace counts from it.
            originMs_ =
                emscripten_get_now() - static_cast<double>(aheadUntil_) / machine::unitsPerMs;
        }
        reached = sleepUntil(t, exact ? 0.0 : kPollSlackMs);
    }
    now_ = t;
    letPageRun();
}

// One turn a wait: the browser's timers fire at the whole millisecond asked for or a little
// later, so a sleep rounded up wakes at t or just after it. Finishing a wait to the microsecond
// with zero-length turns cost the page three turns a retrace, and the frames are shown at the
// display's pace anyway. False when a hold came meanwhile.
bool BrowserClock::sleepUntil(machine::ClockUnits t, double slackMs) {
    for (double left = msAt(t) - emscripten_get_now(); left > slackMs;
         left = msAt(t) - emscripten_get_now()) {
        emscripten_sleep(static_cast<unsigned>(std::ceil(left)));
        lastYieldMs_ = emscripten_get_now();
        if (holdBelow_ && t >= *holdBelow_) return false;
    }
    return true;
}

void BrowserClock::letPageRun() {
    const double longest = now_ < aheadUntil_ ? kLongestTurnAheadMs : kLongestTurnMs;
    if (emscripten_get_now() - lastYieldMs_ < longest) return;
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
