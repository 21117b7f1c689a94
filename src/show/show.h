#pragma once
// Show control: the program's one straight run from the command line to the closing screen.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/program.h"

namespace show {

// The show as DOS started it. args are the DOS command line's arguments (without the program
// name and without this port's own "--" options). Returns exit code 0 after the show or the
// build report, with the closing panel to leave on the user's terminal when the show ended on
// its closing screen; the fatal paths end through machine::programExit instead.
// music, when not empty, is the module image to play instead of reading music.dat (--music).
machine::ProgramResult runShow(const std::vector<std::string>& args,
                               std::span<const std::uint8_t> music = {});

// Whether the arguments hold the /ver switch (in any letter case), which prints the build report.
bool hasVersionSwitch(const std::vector<std::string>& args);

// The names --scene accepts, in show order.
const std::vector<std::string_view>& sceneNames();
// Runs one scene alone from the state the show gives it at program start, with the music
// playing when music.dat is in the current directory (or music is given).
void runSceneAlone(std::string_view name, std::span<const std::uint8_t> music = {});

// Ends the program: text mode 2, "Fatal Error [code]: message" on standard output, exit code 2.
[[noreturn]] void fatalError(const std::string& message, int code);

}  // namespace show
