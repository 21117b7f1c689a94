#pragma once
// Watching the show like a film, decided once for every face (the window, the terminal, the
// page): what each control leads to, what the status line says and what a snapshot is called.
// No threads and no face here: a face tells the watch what its run meets and reaches, asks it
// what a control means, and carries that out on its run.
//
// Every control counts from the frame last asked for, not from the frame a run catching up to it
// has got to: quick presses of a key that seeks add up, as they would if every seek landed at
// once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/core/controls.h"
#include "frontend/core/start_at.h"

namespace frontend {

// What a control asks the run watched to do.
struct WatchMove {
    enum class Kind {
        nothing,  // the control does nothing here and now
        pause,
        play,
        step,  // paused, the run goes on to `frame` and stands there
        seek,  // a run watched from `frame` on replaces the one watched (paused if it was)
    };
    Kind kind = Kind::nothing;
    std::int64_t frame = 0;

    bool operator==(const WatchMove&) const = default;
};

class Watch {
  public:
    // -- what the run watched tells -----------------------------------------------------------
    // A scene started at this frame (the first run, or a run catching up: every run meets the
    // same scenes at the same frames). The first one ends the setup: the controls apply.
    void sceneMet(std::string_view name, std::int64_t frame);
    // Where all the scenes start and where the show ends, once a rehearsal has found them.
    void timelineFound(Timeline timeline);
    // The frame the run watched has reached. A target asked for is "here" until a run reaches it.
    void reached(std::int64_t frame);
    // The show ended by itself and its closing screen waits for a key (closingScreen), or it was
    // ended for good (a quit, a fatal error): false for both when a move back plays on again.
    void ended(bool over, bool closingScreen);

    // -- what a face asks ----------------------------------------------------------------------
    bool controlsApply() const { return showStart_ >= 0; }
    bool paused() const { return paused_; }
    bool over() const { return over_; }
    const std::optional<Timeline>& timeline() const { return timeline_; }
    std::int64_t showStart() const { return showStart_; }

    // What the control leads to; the watch takes it as done (a seek's frame is the new target).
    WatchMove control(Control control);
    // A move to any frame (the page's timeline), kept within the show as every seek is.
    WatchMove seekTo(std::int64_t frame);
    // Where a run of the show starts to be watched when asked for this frame: within the show,
    // or nothing when the show ends before it.
    std::optional<std::int64_t> startAt(std::int64_t frame) const;

    // The frame the controls count from: the target last asked for until a run reaches it, then
    // the frame reached.
    std::int64_t here() const { return target_.value_or(reached_); }
    // The scene a frame belongs to, by its --scene name ("start" before the first).
    std::string sceneAt(std::int64_t frame) const;
    // The status line for the frame on screen: its scene, its time (never past the show's end),
    // and playing, paused or over.
    std::string status(std::int64_t shownFrame) const;
    // The file name (without its extension) a snapshot of this frame is saved as: the frame first,
    // so that the pictures of a show sort in its order.
    std::string snapshotName(std::int64_t frame) const;

  private:
    std::int64_t within(std::int64_t frame) const;
    std::int64_t sceneTarget(bool next) const;
    const std::vector<std::pair<std::int64_t, std::string>>& scenes() const;

    std::vector<std::pair<std::int64_t, std::string>> met_;  // until the timeline is known
    std::optional<Timeline> timeline_;
    std::int64_t showStart_ = -1;
    std::int64_t reached_ = 0;
    std::optional<std::int64_t> target_;
    bool paused_ = false;
    bool over_ = false;
    bool closingScreen_ = false;
};

}  // namespace frontend
