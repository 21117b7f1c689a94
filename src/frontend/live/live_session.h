#pragma once
// A person watching the show live, in the window or the terminal: the run at the host's pace with
// its sound, and what they can do with it once the setup is over: pause, step, seek, go from
// scene to scene, start again.
//
// Every run is reproducible from its seed and its setup answers (kept with the moment each was
// taken), so any moment is reached exactly by running the show again up to it as fast as virtual
// time goes: a seek ends the run being watched and starts one that catches up to the moment asked
// for and plays on from there, the card's samples made and dropped on the way so the music is
// where it would be. What is seen and heard from there on is what a run watched from the start
// shows, frame for frame and sample for sample.
//
// The controls are called on one thread, the front end's; the runs go on threads of their own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/core/controls.h"
#include "frontend/core/options.h"
#include "frontend/core/start_at.h"
#include "frontend/core/watch.h"
#include "frontend/live/frame_slot.h"
#include "frontend/live/sdl_audio_out.h"
#include "machine/machine.h"
#include "machine/program.h"

namespace frontend {

class LiveSession {
  public:
    struct Hooks {
        // On a run's thread: a frame that shows something new waits in frames().
        std::function<void()> freshFrame;
        // On a run's thread: the show ended by itself (or by a quit), not by a seek.
        std::function<void()> showOver;
        // Before a seek ends the run being watched: the frame left and the frame sought.
        std::function<void(std::int64_t from, std::int64_t to)> seeking;
        // Each run before it starts: whatever else the front end attaches to it (the outputs).
        std::function<void(machine::Machine&)> attach;
    };

    LiveSession(const Options& options, machine::Program program, Hooks hooks);
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    SdlAudioOut& audio() { return audio_; }
    FrameSlot& frames() { return frames_; }

    // Starts the first run, watched from this frame on (0, or --start-at's).
    void start(std::int64_t startFrame);

    // The run being watched; another one after a control that seeks.
    machine::Machine& machine();

    // True once the show is past its setup screens: from then on the controls apply.
    bool controlsApply() const;
    // Whether the setup screens ask the person watching: a run catching up to a moment goes
    // through them too, unseen, and the keys are the controls meanwhile.
    bool setupAsks();
    // Does what the control says, as the watch decides it (after the show: the moves back);
    // false when it does nothing here (the snapshot and the status line are the front end's own).
    bool control(Control control);
    bool paused() const;

    // The scene on screen, by its --scene name ("start" before the first).
    std::string scene();
    // The frame the run being watched has reached.
    std::int64_t frame();
    // The status line for the frame on screen.
    std::string status();
    // What a snapshot of this frame is called (without its extension).
    std::string snapshotName(std::int64_t frame);

    // True once the show is over by itself or by a quit; its result then.
    bool over() const { return over_.load(); }
    const machine::ProgramResult& result() const;

    // Ends the run being watched (Esc, a closed window, a stop signal): paused or not, it goes
    // through the program's own shutdown. Then waits for it.
    void requestQuit();
    void join();

    // The scenes' starting frames and the frame the show ends at, as the first of its runs met
    // them; empty until known (a silent run finds them in the background once the setup is over).
    using Timeline = frontend::Timeline;
    std::optional<Timeline> timeline();

    // The setup's answers, with the moments they were taken, that every later run replays.
    std::deque<machine::TimedKey> answers() const;

    // Moves the run to this frame, kept within the show, paused if it was.
    void seekTo(std::int64_t frame);

  private:
    struct Run;
    std::unique_ptr<Run> makeRun(std::int64_t startFrame);
    void startRun(std::int64_t startFrame);
    void endRun();
    void showBegan(const machine::Machine& m);
    bool carryOut(const WatchMove& move);
    void seekRun(std::int64_t frame);
    // Waits, holding `lock` on mutex_ again at the end, until the timeline is known.
    void awaitTimeline(std::unique_lock<std::mutex>& lock);
    void setPaused(bool paused);

    const Options options_;
    const machine::Program program_;
    const Hooks hooks_;
    SdlAudioOut audio_;  // before the runs: a run may still use it as it ends
    FrameSlot frames_;
    std::unique_ptr<Run> current_;
    bool devicePaused_ = false;
    std::atomic<bool> over_{false};
    bool soundThere_ = false;  // the first run's answer, for every later one

    mutable std::mutex mutex_;  // guards what follows: written on the runs' threads too
    std::condition_variable timelineKnown_;  // told once the silent run has found the timeline
    Watch watch_;
    std::deque<machine::TimedKey> answers_;
    std::thread timelineThread_;
};

}  // namespace frontend
