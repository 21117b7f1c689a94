#pragma once
// The machine's sense of time. The show's code never reads a host clock: it waits for retraces,
// sleeps milliseconds and polls the BIOS tick counter, and each of those goes through a Clock.
// Three clocks stand behind the one interface: virtual time (headless runs jump, so a run is
// reproducible and fast), paced virtual time (the same time, kept to the host's pace, so a run
// watched live is the headless run frame for frame), and real time (the monotonic clock itself).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace machine {

// Time is counted in whole units of 1/50,350,000 s, half a VGA pixel clock, so that a
// millisecond, a tick-counter poll and a retrace period are all whole numbers of units.
using ClockUnits = std::int64_t;

inline constexpr ClockUnits unitsPerSecond = 50'350'000;
inline constexpr ClockUnits unitsPerMs = unitsPerSecond / 1000;
inline constexpr ClockUnits unitsPerTickPoll = unitsPerMs / 10;
// Mode 13h: 25.175 MHz pixel clock, 800 clocks a line, 449 lines a frame.
inline constexpr ClockUnits unitsPerRetrace = 2 * 800 * 449;
inline constexpr double retraceHz = 25'175'000.0 / (800 * 449);
static_assert(unitsPerMs == 50'350 && unitsPerTickPoll == 5'035 && unitsPerRetrace == 718'400);

// Start of retrace k, counted from the start of the run.
constexpr ClockUnits retraceStart(std::int64_t k) {
    return k * unitsPerRetrace;
}
// Index of the last retrace that started at or before t.
constexpr std::int64_t retraceIndexAt(ClockUnits t) {
    return t / unitsPerRetrace;
}

class Clock {
  public:
    virtual ~Clock() = default;
    // Time since the run started.
    virtual ClockUnits now() const = 0;
    // Returns when now() >= t: virtual time jumps there, real time sleeps until then.
    virtual void waitUntil(ClockUnits t) = 0;
    // The cost of one read of the BIOS tick counter: 0.1 ms in virtual time, so that a busy
    // poll always ends; nothing extra in real time, where the poll itself takes time.
    virtual void chargeTickPoll() = 0;
    virtual bool isVirtual() const = 0;
    // True when the clock's time depends on nothing but the run: time() and the tick counter then
    // count from the run's seed, and every run with the same seed and keys is the same.
    virtual bool isReproducible() const { return isVirtual(); }
    // True when the host delivers its events (keys, a quit) only while this clock waits, as a
    // browser page does, where the show and the page take turns on one thread: a wait for a key
    // must then go through the clock instead of blocking.
    virtual bool hostRunsOnlyDuringWaits() const { return false; }
};

class VirtualClock final : public Clock {
  public:
    ClockUnits now() const override { return now_; }
    void waitUntil(ClockUnits t) override {
        if (t > now_) now_ = t;
    }
    void chargeTickPoll() override { now_ += unitsPerTickPoll; }
    bool isVirtual() const override { return true; }

  private:
    ClockUnits now_ = 0;
};

// Virtual time that waits for the host to reach it: retraces, millisecond waits and tick polls
// advance it exactly as virtual time does, and a wait returns no earlier than the same moment
// of the host's monotonic clock. A host that falls behind (a stalled thread) makes the run late,
// never different: no retrace is skipped, and the run catches up by not sleeping.
class PacedClock final : public Clock {
  public:
    PacedClock() : start_(std::chrono::steady_clock::now()) {}
    ClockUnits now() const override { return now_.load(std::memory_order_acquire); }
    void waitUntil(ClockUnits t) override;
    void chargeTickPoll() override;
    bool isVirtual() const override { return false; }
    bool isReproducible() const override { return true; }

    // Runs as fast as virtual time up to t, and keeps pace from there: a run that starts at a
    // later moment reaches it at once and plays on from it. Called before the run starts.
    void runAheadUntil(ClockUnits t) {
        std::lock_guard lock(mutex_);
        aheadUntil_ = t;
        caughtUp_ = t == 0;
    }

    // From any thread. A paused clock holds the run at its next wait past the present moment (a
    // run ahead still reaches its moment first); resuming plays on from where it was held, so a
    // pause takes nothing away and adds nothing to the run.
    void pause();
    void resume();
    // While paused: lets the run on to retrace `frame`, as fast as it can go, and holds it there.
    void stepTo(std::int64_t frame);
    bool paused() const;
    // Stops keeping pace for good, paused or not: a run being ended reaches its end at once.
    void release();

  private:
    void keepPace(ClockUnits t);
    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a pause ended, a step was given, or a wait may be due
    std::chrono::steady_clock::time_point start_;
    std::atomic<ClockUnits> now_{0};
    ClockUnits aheadUntil_ = 0;
    bool caughtUp_ = true;
    bool paused_ = false;
    bool released_ = false;
    ClockUnits heldAfter_ = 0;  // while paused: the run goes on up to this moment
    ClockUnits stepTo_ = 0;     // while paused: waits go on until one reaches this moment
};

class RealClock final : public Clock {
  public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    ClockUnits now() const override;
    void waitUntil(ClockUnits t) override;
    void chargeTickPoll() override {}
    bool isVirtual() const override { return false; }

  private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace machine
