#pragma once
// What the terminal can show: how many colours, and whether it can place the cursor at all.
// Three sources, each trusted for what it knows best: COLORTERM, which terminal emulators set
// when they take 24-bit colour (terminfo rarely says so); the terminfo entry for TERM, which
// knows the colour count and the cursor addressing of every terminal type; and the terminal's
// own answers at run time (synchronized output, sixel graphics), which the key decoder reads.

#include <string>
#include <string_view>

#include "frontend/core/options.h"

namespace frontend::tty {

// What the terminfo database says about one terminal type.
struct TermDescription {
    bool known = false;         // the database has the type
    int colours = -1;           // its colour count; -1 when it names none
    bool movesCursor = false;   // it has cursor addressing
    bool directColour = false;  // it takes 24-bit colour (the "RGB" or "Tc" flag, or 2^24 colours)
};

// Looks TERM up in the terminfo database.
TermDescription describeTerminal(const std::string& term);

struct Capabilities {
    TerminalColours colours = TerminalColours::Sixteen;
    bool movesCursor = true;
};

// The capabilities from TERM, COLORTERM and TERM's description. A type the database does not
// know (or an unset TERM) is taken for an ANSI terminal of 16 colours, what every terminal of the
// last decades does; its name may still say more ("-256color").
Capabilities capabilitiesOf(std::string_view term, std::string_view colorTerm,
                            const TermDescription& description);

// The line that refuses a terminal the picture cannot be drawn on; empty when it can.
std::string refusalOf(std::string_view term, const Capabilities& capabilities);

}  // namespace frontend::tty
