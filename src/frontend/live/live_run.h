#pragma once
// A run in real time with the host's sound, set up alike for every front end that shows the show
// as it plays (the window, the terminal): the machine, its audio output, and the slot each new
// retrace's frame is published to for the front end's own thread.

#include <functional>
#include <memory>

#include "frontend/core/options.h"
#include "frontend/live/frame_slot.h"
#include "frontend/live/sdl_audio_out.h"
#include "machine/machine.h"

namespace frontend {

struct LiveRun {
    // onFreshFrame: called on the show's thread when a frame that shows something new is waiting.
    explicit LiveRun(const Options& options, std::function<void()> onFreshFrame = {})
        : machine(machineConfig(options), pacedClock()), frames(std::move(onFreshFrame)) {
        machine.audio = &audio;
        machine.onFrames = [this](std::int64_t, std::int64_t last, const machine::Machine& state) {
            if (last >= startFrame_) frames.publish(state, last);
        };
    }

    // Shows the run from this frame on, reaching it as fast as virtual time and playing on from
    // it at the host's pace, the music where it would be. Called before the run starts.
    void startAt(std::int64_t frame) {
        startFrame_ = frame;
        clock_->runAheadUntil(machine::retraceStart(frame));
        audio.skipUntil(machine::retraceStart(frame));
    }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // The program's last screen (the closing screen, or a fatal error's line) is drawn after the
    // last retrace it waited for: handed over too, so the front end keeps it up.
    void publishLastScreen() { frames.publish(machine, machine.framesPublished()); }

  private:
    std::unique_ptr<machine::Clock> pacedClock() {
        auto clock = std::make_unique<machine::PacedClock>();
        clock_ = clock.get();
        return clock;
    }
    machine::PacedClock* clock_ = nullptr;  // before the machine, which owns it
    std::int64_t startFrame_ = 0;

  public:
    SdlAudioOut audio;  // before the machine: the machine's run may still use it as it ends
    machine::Machine machine;
    FrameSlot frames;
};

}  // namespace frontend
