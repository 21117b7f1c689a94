#pragma once
// --start-at: where a run starts to be watched. Every run is reproducible from its seed and keys,
// so a later moment is reached by running the show up to it as fast as virtual time allows; the
// frames from there on are those of a run watched from the start.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/options.h"
#include "machine/program.h"

namespace frontend {

// The run once more in virtual time, silent and seen by no one, for what it meets on its way (a
// scene's start, its length): wire sets the machine's hooks, which may ask it to stop. The sound
// output finds a card or not as the front end's own does, so the setup takes the same path.
// Returns the clock's time at the end; exitCode, when given, gets the program's.
machine::ClockUnits rehearse(const Options& options, const machine::Program& program,
                             bool soundOutputThere,
                             const std::function<void(machine::Machine&)>& wire,
                             int* exitCode = nullptr);
// The same with a watched run's setup answers given back at their moments, on a virtual clock of
// the caller's (a page's, which lets the browser in now and then).
machine::ClockUnits rehearse(const Options& options, const machine::Program& program,
                             bool soundOutputThere,
                             const std::function<void(machine::Machine&)>& wire,
                             std::deque<machine::TimedKey> answers,
                             std::unique_ptr<machine::Clock> clock, int* exitCode = nullptr);

// Where a watched show's scenes start, in order, and the frame it ends at.
struct Timeline {
    std::vector<std::pair<std::int64_t, std::string>> scenes;
    std::int64_t endFrame = 0;
};

// The timeline of a run with these setup answers, from its rehearsal on the caller's clock. wire
// sets the rehearsal's other hooks (its trace is the timeline's), which may ask it to stop: the
// timeline then holds what was met up to there.
Timeline rehearseTimeline(const Options& options, const machine::Program& program,
                          bool soundOutputThere, std::deque<machine::TimedKey> answers,
                          std::unique_ptr<machine::Clock> clock,
                          const std::function<void(machine::Machine&)>& wire = {});

// The frame the run starts to be watched at: 0 without --start-at, the frame given, or the frame
// the named scene starts at in this run (found by running it once in virtual time, with a sound
// output that a card is found on or not, as the front end's own). Empty when the run ends before
// that scene starts.
std::optional<std::int64_t> startFrame(const Options& options, const machine::Program& program,
                                       bool soundOutputThere);

// The same, with the reason on standard error when the run never gets there (a scene it never
// reaches, a moment past its end: exit code 2) and the code to end with in exitCode: a run that
// fails on its way (a damaged music.dat) says its own error, with its own code, not that the
// moment was never reached.
std::optional<std::int64_t> startFrameOrComplain(const Options& options,
                                                 const machine::Program& program,
                                                 bool soundOutputThere, int* exitCode);

// What refuses a moment past the show's end, without the option's name: the frame and time the
// show ends at. The same sentence in every face.
std::string pastTheEnd(std::int64_t endFrame);

}  // namespace frontend
