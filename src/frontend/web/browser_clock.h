#pragma once
// The machine's clocks in a browser page. The show and the page share one thread there: the
// page draws, plays sound and reads keys only while the show waits, so every wait hands the
// thread back to the browser (the build suspends and resumes the show's stack around it).
//
//   BrowserClock       real time on the page's monotonic clock; waits sleep in the browser
//   PacedVirtualClock  virtual time, as headless, but it lets the page run now and then so a
//                      reproducible run stays responsive and shows its frames on the way

#include <cstdint>

#include "machine/clock.h"

namespace frontend::web {

class BrowserClock final : public machine::Clock {
  public:
    BrowserClock();
    machine::ClockUnits now() const override;
    void waitUntil(machine::ClockUnits t) override;
    // A busy poll of the tick counter gets no wait of its own: let the page in now and then.
    void chargeTickPoll() override;
    bool isVirtual() const override { return false; }
    bool hostRunsOnlyDuringWaits() const override { return true; }

  private:
    double startMs_;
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
