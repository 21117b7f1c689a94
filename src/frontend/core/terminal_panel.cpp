#include "frontend/core/terminal_panel.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace frontend {

namespace {

// The PC's colour order (blue = 1, red = 4) and the terminal's (red = 1, blue = 4) differ.
constexpr std::array<int, 8> ansiColourOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgrFor(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F, background = attribute >> 4;
    // Bit 3 picks the bright range: attribute 0x1E has foreground 14, giving 90 + 3 = 93, and
    // background 1, giving 40 + 4 = 44.
    const int foregroundCode = (foreground & 8 ? 90 : 30) + ansiColourOfPc[foreground & 7];
    const int backgroundCode = (background & 8 ? 100 : 40) + ansiColourOfPc[background & 7];
    return "\x1b[" + std::to_string(foregroundCode) + ";" + std::to_string(backgroundCode) + "m";
}

// The panel uses the two block characters and printable ASCII; anything else shows as a blank.
std::string glyphFor(std::uint8_t code) {
    if (code == 178) return "▓";
    if (code == 219) return "█";
    return std::string(1, code >= 32 && code < 127 ? static_cast<char>(code) : ' ');
}

}  // namespace

bool colourWanted(const char* noColour) {
    return noColour == nullptr || noColour[0] == '\0';
}

std::string cellsForTerminal(const machine::TerminalCells& cells, int columns, bool colour) {
    const int shown = columns > 0 ? std::min(columns, cells.columns) : cells.columns;
    std::string out;
    for (int row = 0; row < cells.rows; ++row) {
        int lastAttribute = -1;
        for (int column = 0; column < shown; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row * cells.columns + column) * 2;
            const std::uint8_t attribute = cells.cells.at(cell + 1);
            if (colour && attribute != lastAttribute) out += sgrFor(attribute);
            lastAttribute = attribute;
            out += glyphFor(cells.cells[cell]);
        }
        out += colour ? "\x1b[0m\n" : "\n";
    }
    return out;
}

void echoOnTerminal(const machine::Machine& m, const machine::ProgramResult& result) {
    const bool leftSomething = result.exitCode == 0 && result.leftOnTerminal.rows > 0;
    if (!leftSomething || m.onStdout || !isatty(STDOUT_FILENO)) return;
    winsize size{};
    const int columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    const std::string text =
        cellsForTerminal(result.leftOnTerminal, columns, colourWanted(std::getenv("NO_COLOR")));
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        std::fprintf(stderr, "ntcarn: cannot write the closing screen to the terminal: %s\n",
                     std::strerror(errno));
}

}  // namespace frontend
