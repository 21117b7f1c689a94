// The watch decides what every control leads to, for every face: the control scripts that the
// faces are run through land here, by the watch alone, on the frame, status line and snapshot
// name the table gives, whether each move had landed before the next key or not.

#include "frontend/core/watch.h"

#include <gtest/gtest.h>

#include "../support/watch_scripts.h"

namespace {

using frontend::Control;
using frontend::Watch;
using frontend::WatchMove;
using watch_scripts::Script;

// The watch as a face leaves it at the script's starting point.
Watch watchFrom(const Script& script, const frontend::Timeline& timeline) {
    Watch watch;
    if (script.from == Script::From::setup) {
        watch.reached(100);
        return watch;
    }
    watch.sceneMet(timeline.scenes.front().second, timeline.scenes.front().first);
    watch.timelineFound(timeline);
    watch.reached(timeline.scenes.front().first + 10);
    if (script.from == Script::From::over) {
        watch.reached(timeline.endFrame + 120);  // the closing screen has waited a while
        watch.ended(true, true);
        return watch;
    }
    if (script.from == Script::From::paused) watch.control(Control::PauseOrPlay);
    const WatchMove there = watch.seekTo(script.fromFrame);
    watch.reached(there.frame);
    return watch;
}

TEST(Watch, EveryControlScriptLandsWhereTheTableSaysHoweverFarEachMoveHadGot) {
    const watch_scripts::Table table = watch_scripts::readTable();
    ASSERT_FALSE(table.scripts.empty());
    for (const Script& script : table.scripts) {
        // Each key either lands before the next (a quick catch-up) or comes while the run
        // still catches up to the move before, the run at the frame it started from.
        for (const bool landsAtOnce : {true, false}) {
            SCOPED_TRACE(script.what + (landsAtOnce ? " (each move lands)" : " (moves pile up)"));
            Watch watch = watchFrom(script, table.timeline);
            const std::int64_t before = watch.here();
            const bool overBefore = watch.over();
            for (const watch_scripts::Press& press : script.presses) {
                const WatchMove move = watch.control(press.control);
                if (landsAtOnce && move.kind != WatchMove::Kind::nothing) watch.reached(move.frame);
            }
            watch.reached(watch.here());
            if (script.frame) {
                EXPECT_EQ(watch.here(), *script.frame);
                EXPECT_FALSE(watch.over());
            } else {
                EXPECT_EQ(watch.here(), before) << "nothing moves";
                EXPECT_EQ(watch.over(), overBefore);
            }
            if (script.status) {
                EXPECT_EQ(watch.status(watch.here()), *script.status);
            }
            if (script.snapshot) {
                EXPECT_EQ(watch.snapshotName(watch.here()), *script.snapshot);
            }
        }
    }
}

TEST(Watch, BeforeTheTimelineIsKnownScenesAreNamedByTheFramesTheyStartAt) {
    Watch watch;
    EXPECT_EQ(watch.control(Control::Forward5), WatchMove{}) << "the setup's keys are its own";
    EXPECT_EQ(watch.sceneAt(300), "start");
    watch.sceneMet("intro", 566);
    watch.sceneMet("titles", 2121);
    // A run catching up meets the scenes again: they are not met twice.
    watch.sceneMet("intro", 566);
    watch.reached(2121);
    EXPECT_EQ(watch.status(2121), "titles  0:30.2  playing") << "a scene's own first frame";
    EXPECT_EQ(watch.status(2120), "intro  0:30.2  playing");
    EXPECT_EQ(watch.snapshotName(2121), "ntcarn-002121-titles");
    // No later scene known and no end: the next scene is nowhere yet; back is the intro.
    EXPECT_EQ(watch.control(Control::NextScene), WatchMove{});
    EXPECT_EQ(watch.control(Control::PreviousScene), (WatchMove{WatchMove::Kind::seek, 566}));
    // Moves forward go anywhere until the end is known, never before the first scene.
    EXPECT_EQ(watch.control(Control::Back30), WatchMove{}) << "already at the first scene";
    EXPECT_EQ(watch.control(Control::Forward30), (WatchMove{WatchMove::Kind::seek, 566 + 2103}));
}

TEST(Watch, TheStatusNeverGivesATimePastTheEndAndAQuitTakesNoMore) {
    const watch_scripts::Table table = watch_scripts::readTable();
    Watch watch;
    watch.sceneMet("intro", 566);
    watch.timelineFound(table.timeline);
    watch.reached(9100);
    watch.ended(true, false);  // ended for good: Esc, not the closing screen
    EXPECT_EQ(watch.status(9100), "ending  2:06.4  over");
    for (Control control : {Control::Back5, Control::Restart, Control::PauseOrPlay})
        EXPECT_EQ(watch.control(control), WatchMove{});
    EXPECT_EQ(watch.startAt(8862), 8862);
    EXPECT_EQ(watch.startAt(8863), std::nullopt) << "the show is over by then";
}

}  // namespace
