// The virtual clock's rules, which every capture and every scene's timing rests on.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace {

using machine::ClockUnits;
using machine::unitsPerMs;
using machine::unitsPerRetrace;

struct VirtualPc : ::testing::Test {
    machine::Machine m{machine::MachineConfig{.virtualTime = true, .seed = 0}};
    machine::Bind bind{m};
    ClockUnits now() { return m.clock().now(); }
};

TEST_F(VirtualPc, RetraceWaitStartsAtTheNextRetraceEvenWhenCalledAtOne) {
    machine::waitRetraceStart();
    EXPECT_EQ(now(), unitsPerRetrace);
    machine::waitRetraceStart();  // entered exactly at a retrace start
    EXPECT_EQ(now(), 2 * unitsPerRetrace);
    m.clock().waitUntil(2 * unitsPerRetrace + 1);
    machine::waitRetraceStart();
    EXPECT_EQ(now(), 3 * unitsPerRetrace);
}

TEST_F(VirtualPc, MillisecondWaitsAreExactAcrossRetraceBoundaries) {
    // 14.27 ms is one retrace period: 14 steps of 1 ms stay inside the first frame, the 15th
    // crosses into the second; 2 ms steps cross every seventh or eighth step.
    std::vector<std::int64_t> frameAfterEachWait;
    for (int i = 0; i < 15; ++i) {
        machine::delayMs(1);
        frameAfterEachWait.push_back(machine::retraceIndexAt(now()));
    }
    EXPECT_EQ(now(), 15 * unitsPerMs);
    EXPECT_EQ(frameAfterEachWait[13], 0);
    EXPECT_EQ(frameAfterEachWait[14], 1);
    for (int i = 0; i < 8; ++i) machine::delayMs(2);
    EXPECT_EQ(now(), 31 * unitsPerMs);
    EXPECT_EQ(machine::retraceIndexAt(now()), 2);
}

TEST_F(VirtualPc, FrameKHoldsExactlyWhatWasWrittenBeforeRetraceK) {
    std::map<std::int64_t, std::uint8_t> shown;  // frame -> first display byte
    m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        for (std::int64_t k = first; k <= last; ++k) shown[k] = state.vga[0];
    };
    m.clockMoved();  // frame 0: the state before anything ran
    m.vga[0] = 1;
    machine::waitRetraceStart();  // frame 1 shows 1
    m.vga[0] = 2;
    machine::delayMs(30);  // passes retraces 2 and 3: both show 2
    m.vga[0] = 3;
    machine::waitRetraceStart();  // frame 4 shows 3
    EXPECT_EQ(shown,
              (std::map<std::int64_t, std::uint8_t>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}}));
}

TEST_F(VirtualPc, EachTickPollCostsATenthOfAMillisecond) {
    const std::int32_t first = machine::readTickCounter();
    EXPECT_EQ(now(), unitsPerMs / 10);
    // A busy wait for the next tick ends after about 1 / 18.2 s of polls.
    int polls = 1;
    while (machine::readTickCounter() == first) ++polls;
    EXPECT_NEAR(polls, 549, 2);
}

TEST(TickCounter, StartsAtTheSeedsTimeOfDayAndWrapsAtMidnight) {
    machine::Machine m(machine::MachineConfig{.virtualTime = true, .seed = 86399});
    machine::Bind bind(m);
    EXPECT_EQ(machine::readTickCounter(), 1'573'024);
    machine::delayMs(900);  // 86399.85 s of the day is the counter's midnight
    EXPECT_LT(machine::readTickCounter(), 2);
}

TEST(TickCounter, TimeOfDayIgnoresWholeDaysInTheSeed) {
    machine::Machine today(machine::MachineConfig{.virtualTime = true, .seed = 3600});
    machine::Machine tomorrow(machine::MachineConfig{.virtualTime = true, .seed = 3600 + 86400});
    std::int32_t a = 0, b = 0;
    {
        machine::Bind bind(today);
        a = machine::readTickCounter();
    }
    {
        machine::Bind bind(tomorrow);
        b = machine::readTickCounter();
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, 65543);  // floor(3600.0001 * 1193182 / 65536)
}

TEST_F(VirtualPc, TimeIsTheSeedPlusWholeVirtualSeconds) {
    machine::Machine seeded(machine::MachineConfig{.virtualTime = true, .seed = 1000});
    machine::Bind bindSeeded(seeded);
    EXPECT_EQ(machine::dosTime(), 1000u);
    machine::delayMs(1999);
    EXPECT_EQ(machine::dosTime(), 1001u);
}

TEST(Generator, FollowsTheFifteenBitRecipe) {
    machine::Rng rng;  // unseeded: as after srand(1)
    EXPECT_EQ((std::vector<int>{rng.next(), rng.next(), rng.next(), rng.next(), rng.next()}),
              (std::vector<int>{346, 130, 10982, 1090, 11656}));
    rng.seed(12345);
    EXPECT_EQ((std::vector<int>{rng.next(), rng.next(), rng.next()}),
              (std::vector<int>{15301, 24996, 10921}));
}

TEST(ScriptedKeys, EachKeyTakesATenthOfASecondAndEnterFollowsTheScript) {
    machine::Machine m(
        machine::MachineConfig{.virtualTime = true, .scriptedKeys = {machine::Key::Down}});
    machine::Bind bind(m);
    EXPECT_EQ(machine::readKey(), machine::Key::Down);
    EXPECT_EQ(machine::readKey(), machine::Key::Enter);
    EXPECT_EQ(m.clock().now(), 200 * unitsPerMs);
}

// A host whose events arrive only while the show waits (a browser page): the page's key comes
// during the second retrace wait. Waiting for the key must go through the clock, retrace by
// retrace, and never block where no key could arrive.
class HostTurnClock final : public machine::Clock {
  public:
    explicit HostTurnClock(machine::Machine** machine) : machine_(machine) {}
    ClockUnits now() const override { return now_; }
    void waitUntil(ClockUnits t) override {
        waits.push_back(t);
        now_ = std::max(now_, t);
        if (waits.size() == 2) (*machine_)->pressKey(machine::Key::Up);
    }
    void chargeTickPoll() override {}
    bool isVirtual() const override { return false; }
    bool hostRunsOnlyDuringWaits() const override { return true; }
    std::vector<ClockUnits> waits;

  private:
    machine::Machine** machine_;
    ClockUnits now_ = unitsPerMs;
};

TEST(LiveKeys, AHostThatRunsOnlyDuringWaitsGetsItsTurnAtEveryRetrace) {
    machine::Machine* self = nullptr;
    auto clock = std::make_unique<HostTurnClock>(&self);
    HostTurnClock& turns = *clock;
    machine::Machine m(machine::MachineConfig{.virtualTime = false}, std::move(clock));
    self = &m;
    machine::Bind bind(m);
    EXPECT_FALSE(m.virtualTime());
    EXPECT_EQ(machine::readKey(), machine::Key::Up);
    EXPECT_EQ(turns.waits, (std::vector<ClockUnits>{unitsPerRetrace, 2 * unitsPerRetrace}));

    // A replay of this run in virtual time takes the answer at the look that took it live, and
    // hands it on to a replay of the replay.
    const std::vector<machine::TimedKey> taken{{2 * unitsPerRetrace, machine::Key::Up}};
    EXPECT_EQ(m.keysTaken(), taken);
    machine::Machine replay(
        machine::MachineConfig{.virtualTime = true, .replayedKeys = {taken.begin(), taken.end()}});
    machine::Bind replayBound(replay);
    replay.clock().waitUntil(unitsPerMs);
    EXPECT_EQ(machine::readKey(), machine::Key::Up);
    EXPECT_EQ(replay.clock().now(), 2 * unitsPerRetrace);
    EXPECT_EQ(replay.keysTaken(), taken);
    EXPECT_EQ(machine::readKey(), machine::Key::Enter) << "past the answers, as any replay";
}

// An output whose host asked for sound that was not there, as many times as the test says.
class DryOutput final : public machine::AudioOut {
  public:
    std::int64_t dry = 0;
    bool available() override { return false; }
    bool open(const machine::AudioFormat&) override { return false; }
    void setSource(machine::AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
    std::int64_t underruns() const override { return dry; }
};

TEST(Trace, UnderrunsAreTracedWhenTheClockNextMovesAndBeforeAnyEvent) {
    machine::Machine m;
    DryOutput audio;
    m.audio = &audio;
    std::vector<std::pair<std::string, std::int64_t>> events;
    m.onTrace = [&](const machine::TraceEvent& e) { events.emplace_back(e.event, e.count); };
    machine::Bind bind(m);
    machine::delayMs(10);
    audio.dry = 2;
    machine::delayMs(10);
    machine::delayMs(10);  // nothing new
    audio.dry = 3;
    m.trace("exit");
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"underrun", 2}, {"underrun", 3}, {"exit", 0}}));
}

// In a window the trace runs on the real clock: each event's time is the real time since the
// run started and its frame the retrace that time falls in.
TEST(Trace, OnTheRealClockEventsCarryRealTimeAndItsFrame) {
    machine::Machine m(machine::MachineConfig{.virtualTime = false});
    std::vector<machine::TraceEvent> events;
    m.onTrace = [&](const machine::TraceEvent& e) { events.push_back(e); };
    machine::Bind bind(m);
    m.trace("first");
    machine::delayMs(30);
    machine::waitRetraceStart();
    m.trace("second");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_GE(events[1].time - events[0].time, 30 * unitsPerMs);
    for (const auto& e : events) EXPECT_EQ(e.frame, machine::retraceIndexAt(e.time));
    EXPECT_GE(events[1].frame, 3) << "30 ms is past two retraces, and one more was waited for";
}

}  // namespace

namespace {

// Waits (up to a generous bound) until the clock's time satisfies a condition.
template <class Condition>
bool eventually(const machine::PacedClock& clock, Condition condition) {
    for (int i = 0; i < 5000 && !condition(clock.now()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition(clock.now());
}

}  // namespace

TEST(PacedClock, APauseHoldsTheRunAStepLetsOneRetraceByAndResumingPlaysOn) {
    machine::PacedClock clock;
    clock.runAheadUntil(machine::retraceStart(100));
    clock.pause();  // a run started paused still reaches its moment
    std::atomic<bool> stop{false};
    std::thread show([&] {
        for (std::int64_t k = 1; !stop; ++k) clock.waitUntil(machine::retraceStart(k));
    });
    ASSERT_TRUE(eventually(clock, [](ClockUnits t) { return t == machine::retraceStart(100); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // three retraces' worth
    EXPECT_EQ(clock.now(), machine::retraceStart(100)) << "held while paused";

    clock.stepTo(101);
    EXPECT_TRUE(eventually(clock, [](ClockUnits t) { return t == machine::retraceStart(101); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(clock.now(), machine::retraceStart(101)) << "one retrace a step";

    clock.resume();
    EXPECT_TRUE(eventually(clock, [](ClockUnits t) { return t >= machine::retraceStart(104); }));
    stop = true;
    clock.pause();
    clock.resume();
    show.join();
}
