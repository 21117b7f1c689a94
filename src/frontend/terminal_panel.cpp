/*
 * Rebuilds the show's closing screen as coloured terminal text, and prints it only after checking
 * that the run really ended on that screen. The screen is an array of character and attribute byte
 * pairs, which are turned into glyphs and colour escapes row by row.
 */
#include "frontend/terminal_panel.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "show/ending_screen.h"

namespace frontend {

namespace {

// The PC's colour order (blue = 1, red = 4) and the terminal's (red = 1, blue = 4) differ.
constexpr std::array<int, 8> ansiColourOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgrFor(std::uint8_t attribute) {
    const int foreground = attribute & 0x0F, background = attribute >> 4;
    // Bit 3 of each half picks the bright range: attribute 0x1E has foreground 14, giving 90 + 3 =
    // 93, and background 1, giving 40 + 4 = 44.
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

std::string closingPanelForTerminal() {
    std::string out;
    for (int row = 0; row < show::endScreenRows; ++row) {
        // No attribute byte equals -1, so each row sets its colours afresh after the reset that
        // ended the row before.
        int lastAttribute = -1;
        for (int column = 0; column < show::endScreenColumns; ++column) {
            const int cell = (row * show::endScreenColumns + column) * 2;
            const std::uint8_t attribute = show::endScreen[cell + 1];
            if (attribute != lastAttribute) out += sgrFor(attribute);
            lastAttribute = attribute;
            out += glyphFor(show::endScreen[cell]);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

// The comparison runs over the length of endScreen, so m.text must hold at least that many bytes.
bool closingPanelShown(const machine::Machine& m, int exitCode) {
    return exitCode == 0 &&
           std::equal(show::endScreen.begin(), show::endScreen.end(), m.text.begin());
}

void echoClosingPanel(const machine::Machine& m, int exitCode) {
    if (!closingPanelShown(m, exitCode) || m.onStdout || !isatty(STDOUT_FILENO)) return;
    const std::string panel = closingPanelForTerminal();
    std::fwrite(panel.data(), 1, panel.size(), stdout);
    std::fflush(stdout);
}

}  // namespace frontend
