#pragma once
// The closing panel on the user's terminal. A DOS screen kept the show's closing panel after the
// program ended; a window is gone when it closes, so when standard output is a terminal the same
// panel is also written there, in colour, and stays in the scrollback.

#include <string>

#include "machine/machine.h"

namespace frontend {

// The panel's cells as terminal text: ANSI colour escapes for the attributes, the PC block
// characters as their Unicode forms, each row ending with a colour reset and a newline.
std::string closingPanelForTerminal();

// Whether the run ended on the closing screen: exit code 0 and the panel in text memory.
bool closingPanelShown(const machine::Machine& m, int exitCode);

// Writes the panel to standard output when the run ended on the closing screen (exit code 0,
// the panel in text memory), standard output is a terminal and the machine's output was not
// redirected elsewhere.
void echoClosingPanel(const machine::Machine& m, int exitCode);

}  // namespace frontend
