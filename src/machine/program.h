#pragma once
// What a front end runs: the program, as one callable that takes the machine the front end built
// and wired up (window or files, audio, keys) and runs on it to the end. A front end knows the
// machine and this description, nothing of the show behind it.

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/machine.h"

namespace machine {

// Rows of text cells (code, attribute) in the layout of text memory, which the program leaves
// for the user's terminal after it ends, as a DOS screen kept the last thing a program wrote.
struct TerminalCells {
    int rows = 0;
    int columns = textColumns;
    std::vector<std::uint8_t> cells;  // rows x columns x 2 bytes
};

struct ProgramResult {
    int exitCode = 0;
    TerminalCells leftOnTerminal;  // no rows when the program leaves nothing to echo
};

// Called on the thread that runs the program (the front end's choice), with the machine not yet
// bound: the program binds it for its run. Whether the user quit is the machine's quitRequested().
using Program = std::function<ProgramResult(Machine&)>;

}  // namespace machine
