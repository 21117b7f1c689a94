#pragma once
// What the program leaves on the user's terminal. A DOS screen kept the last thing a program
// wrote (the show's closing panel) after it ended; a window is gone when it closes, so when
// standard output is a terminal the same cells are also written there, in colour, and stay in
// the scrollback.

#include <string>

#include "machine/machine.h"
#include "machine/program.h"

namespace frontend {

// The cells as terminal text: ANSI colour escapes for the attributes, the PC block characters as
// their Unicode forms, each row ending with a colour reset and a newline. Rows are cut to
// `columns` when that is fewer than theirs: a terminal would wrap them into each other. Without
// colour, the same characters and no escapes at all.
std::string cellsForTerminal(const machine::TerminalCells& cells, int columns = 0,
                             bool colour = true);

// Whether text echoed to a terminal may be coloured: not when NO_COLOR is set to anything but
// the empty string (no-color.org). Pictures drawn in the terminal keep their colours, which are
// their content.
bool colourWanted(const char* noColour);

// Writes what the program left to standard output when it ended well (exit code 0), left
// something, standard output is a terminal and the machine's output was not redirected
// elsewhere; cut to the terminal's width, plain under NO_COLOR.
void echoOnTerminal(const machine::Machine& m, const machine::ProgramResult& result);

}  // namespace frontend
