#pragma once
// A run in real time with the host's sound, set up alike for every front end that shows the show
// as it plays (the window, the terminal): the machine, its audio output, and the slot each new
// retrace's frame is published to for the front end's own thread.

#include <functional>

#include "frontend/core/options.h"
#include "frontend/live/frame_slot.h"
#include "frontend/live/sdl_audio_out.h"
#include "machine/machine.h"

namespace frontend {

struct LiveRun {
    // onFreshFrame: called on the show's thread when a frame that shows something new is waiting.
    explicit LiveRun(const Options& options, std::function<void()> onFreshFrame = {})
        : machine(machineConfig(options)), frames(std::move(onFreshFrame)) {
        machine.audio = &audio;
        machine.onFrames = [this](std::int64_t, std::int64_t last, const machine::Machine& state) {
            frames.publish(state, last);
        };
    }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // The program's last screen (the closing screen, or a fatal error's line) is drawn after the
    // last retrace it waited for: handed over too, so the front end keeps it up.
    void publishLastScreen() { frames.publish(machine, machine.framesPublished()); }

    SdlAudioOut audio;  // before the machine: the machine's run may still use it as it ends
    machine::Machine machine;
    FrameSlot frames;
};

}  // namespace frontend
