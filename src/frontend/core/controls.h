#pragma once
// What a person watching a live run can do with it once the setup screens are over, and the keys
// for it: the same in the window, the terminal and the page. During the setup the keys are the
// setup's own; after it the show reads no key but Esc, so these keys are free.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frontend {

enum class Control {
    None,  // a key that is no control
    PauseOrPlay,
    StepFrame,
    Back5,
    Forward5,
    Back30,
    Forward30,
    PreviousScene,
    NextScene,
    Restart,
    Snapshot,
    StatusLine,
    Look,
};

struct ControlKeys {
    Control control;
    std::string_view keys;  // as a person reads them
    std::string_view does;
};

inline constexpr std::array<ControlKeys, 12> kControlKeys{{
    {Control::PauseOrPlay, "Space", "pause or play"},
    {Control::StepFrame, ".", "one frame on (pauses)"},
    {Control::Back5, "Left", "back 5 s"},
    {Control::Forward5, "Right", "forward 5 s"},
    {Control::Back30, "Down", "back 30 s"},
    {Control::Forward30, "Up", "forward 30 s"},
    {Control::PreviousScene, "PgUp or p", "this scene's start (in its first 2 s: the one before)"},
    {Control::NextScene, "PgDn or n", "the next scene"},
    {Control::Restart, "Home or r", "the show again from its first scene"},
    {Control::Snapshot, "s", "the picture on screen into the pictures folder"},
    {Control::StatusLine, "i", "the status line on or off"},
    {Control::Look, "v", "the look: the exact pixels or the VGA monitor's lines"},
}};

// The control of a character key, for the front ends that read characters.
std::optional<Control> controlOfChar(char c);

// Seconds a seek moves, signed; 0 for a control that is not a seek by time.
int seekSeconds(Control control);

// What the run being watched is doing, as the status line says it: "over" once the show has
// ended and its closing screen waits for a key.
enum class RunState { playing, paused, over };

// The status line: the scene, the show's time at this frame (m:ss.t) and what the run is doing.
std::string statusText(std::string_view scene, std::int64_t frame, RunState state);

}  // namespace frontend
