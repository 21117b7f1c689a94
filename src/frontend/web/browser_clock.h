#pragma once
// The machine's clocks in a browser page. The show and the page share one thread there: the
// page draws, plays sound and reads keys only while the show waits, so every wait hands the
// thread back to the browser (the build suspends and resumes the show's stack around it).
//
//   BrowserClock       virtual time kept to the page's monotonic clock, as the window's paced
//                      clock: a run watched in the page meets the frames of the headless run with
//                      the same seed and answers. It can run ahead to a later moment, and hold
//                      still (a pause, a step of one frame).
//   PacedVirtualClock  virtual time, as headless, but it lets the page run now and then so a
//                      reproducible run stays responsive and shows its frames on the way

#include <cstdint>
#include <optional>

#include "machine/clock.h"

namespace frontend::web {

class BrowserClock final : public machine::Clock {
  public:
    BrowserClock();
    machine::ClockUnits now() const override { return now_; }
    void waitUntil(machine::ClockUnits t) override;
    // A busy poll of the tick counter keeps pace a few milliseconds at a time, and lets the page
    // in now and then.
    void chargeTickPoll() override;
    bool isVirtual() const override { return false; }
    bool isReproducible() const override { return true; }
    bool hostRunsOnlyDuringWaits() const override { return true; }

    // Runs as fast as virtual time up to t (the page still gets its turns), and keeps pace from
    // there. Called before the run starts.
    void runAheadUntil(machine::ClockUnits t) { aheadUntil_ = t; }
    bool caughtUp() const { return now_ >= aheadUntil_; }
    // Time stays below t until the hold moves or goes (nullopt): a wait that would reach it
    // waits in the page. Pacing counts again from the moment the hold lets the run go on.
    void holdBelow(std::optional<machine::ClockUnits> t) { holdBelow_ = t; }

  private:
    void advanceTo(machine::ClockUnits t, bool exact);
    void waitWhileHeld(machine::ClockUnits t);
    bool sleepUntil(machine::ClockUnits t, double slackMs);
    void letPageRun();
    double msAt(machine::ClockUnits t) const;

    machine::ClockUnits now_ = 0;
    machine::ClockUnits aheadUntil_ = 0;
    std::optional<machine::ClockUnits> holdBelow_;
    double originMs_;  // the page's clock at the run's time 0, as the pace counts it
    double lastYieldMs_;
};

class PacedVirtualClock final : public machine::Clock {
  public:
    PacedVirtualClock();
    machine::ClockUnits now() const override { return now_; }
    void waitUntil(machine::ClockUnits t) override;
    void chargeTickPoll() override;
    bool isVirtual() const override { return true; }
    bool hostRunsOnlyDuringWaits() const override { return true; }

  private:
    void letPageRun();

    machine::ClockUnits now_ = 0;
    double lastYieldMs_;
};

}  // namespace frontend::web
