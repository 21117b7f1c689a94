#include "frontend/tty/capabilities.h"

#include <term.h>

// term.h defines its capabilities as macros of short names; these would clash with ordinary
// words below.
#undef columns
#undef lines

namespace frontend::tty {

TermDescription describeTerminal(const std::string& term) {
    TermDescription description;
    if (term.empty()) return description;
    int status = 0;
    // Not a terminal to draw on: only the description is wanted, so no descriptor is given and
    // nothing is written.
    if (setupterm(term.c_str(), -1, &status) != 0 || status != 1) return description;  // 0: OK
    description.known = true;
    description.colours = tigetnum(const_cast<char*>("colors"));
    const char* address = tigetstr(const_cast<char*>("cup"));
    description.movesCursor = address != nullptr && address != reinterpret_cast<char*>(-1);
    description.directColour = tigetflag(const_cast<char*>("RGB")) > 0 ||
                               tigetflag(const_cast<char*>("Tc")) > 0 ||
                               description.colours >= (1 << 24);
    del_curterm(cur_term);
    return description;
}

Capabilities capabilitiesOf(std::string_view term, std::string_view colorTerm,
                            const TermDescription& description) {
    Capabilities capabilities;
    // "dumb" is the name every system gives a terminal that only prints lines, whether or not
    // its database has the entry.
    capabilities.movesCursor = term != "dumb" && (!description.known || description.movesCursor);
    if (!capabilities.movesCursor) {
        capabilities.colours = TerminalColours::None;
        return capabilities;
    }
    const bool saysTrueColour = colorTerm == "truecolor" || colorTerm == "24bit";
    if (saysTrueColour || description.directColour || term.ends_with("-direct")) {
        capabilities.colours = TerminalColours::TrueColour;
    } else if (!description.known || description.colours < 0) {
        capabilities.colours =
            term.ends_with("-256color") ? TerminalColours::Palette256 : TerminalColours::Sixteen;
    } else if (description.colours >= 256) {
        capabilities.colours = TerminalColours::Palette256;
    } else if (description.colours >= 16) {
        capabilities.colours = TerminalColours::Sixteen;
    } else if (description.colours >= 8) {
        capabilities.colours = TerminalColours::Eight;
    } else {
        capabilities.colours = TerminalColours::None;
    }
    return capabilities;
}

std::string refusalOf(std::string_view term, const Capabilities& capabilities) {
    if (capabilities.movesCursor) return {};
    return "--tty needs a terminal that can place its cursor, and TERM=" + std::string(term) +
           " cannot";
}

}  // namespace frontend::tty
