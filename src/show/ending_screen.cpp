#include "show/ending_screen.h"

#include <algorithm>
#include <string_view>

#include "machine/machine.h"

namespace show {

namespace {

constexpr std::uint8_t blueOnBlack = 0x01;
constexpr std::uint8_t yellowOnBlue = 0x1E;
constexpr std::uint8_t fullBlock = 219;
constexpr std::uint8_t darkShade = 178;

// The panel as it shows: a sign of two blue plates in a blue frame. █ is a full block and ▓ a dark
// shade, both blue on black, and · a black blank; every other character, spaces included, is
// text in yellow on blue, so the text lines sit on the blue plates.
// clang-format off
constexpr std::array<std::string_view, endScreenRows> panelPicture = {
    "████████████████████████████████████████████████████████████████████████████████",
    "█▓▓▓▓▓▓▓································································▓▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓·█                  N I G H T C A R N I V A L                   █·▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓▓································································▓▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓·█                    thank you for watching                    █·▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓·█                    a MOONWAKE production                     █·▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓·█                           - 1996 -                           █·▓▓▓▓▓▓█",
    "█▓▓▓▓▓▓▓································································▓▓▓▓▓▓▓█",
    "████████████████████████████████████████████████████████████████████████████████",
};
// clang-format on

constexpr std::string_view fullBlockUtf8 = "█";
constexpr std::string_view darkShadeUtf8 = "▓";
constexpr std::string_view blankUtf8 = "·";

using PanelCells = std::array<std::uint8_t, endScreenBytes>;

// Turns the pictures into cells. A row that is not exactly 80 cells wide stops the build: the
// throw cannot happen in a constant expression.
constexpr PanelCells cellsOf(const std::array<std::string_view, endScreenRows>& picture) {
    PanelCells cells{};
    for (int row = 0; row < endScreenRows; ++row) {
        std::string_view rest = picture[row];
        int column = 0;
        while (!rest.empty()) {
            std::uint8_t code = static_cast<std::uint8_t>(rest.front());
            std::uint8_t attribute = yellowOnBlue;
            std::size_t length = 1;
            if (rest.starts_with(fullBlockUtf8)) {
                code = fullBlock;
                attribute = blueOnBlack;
                length = fullBlockUtf8.size();
            } else if (rest.starts_with(blankUtf8)) {
                code = ' ';
                attribute = blueOnBlack;
                length = blankUtf8.size();
            } else if (rest.starts_with(darkShadeUtf8)) {
                code = darkShade;
                attribute = blueOnBlack;
                length = darkShadeUtf8.size();
            }
            if (column == endScreenColumns) throw "panel row wider than the screen";
            const int cell = (row * endScreenColumns + column) * 2;
            cells[cell] = code;
            cells[cell + 1] = attribute;
            rest.remove_prefix(length);
            ++column;
        }
        if (column != endScreenColumns) throw "panel row narrower than the screen";
    }
    return cells;
}

constexpr PanelCells panelCells = cellsOf(panelPicture);

}  // namespace

const std::array<std::uint8_t, endScreenBytes> endScreen = panelCells;

void copyEndScreenToText() {
    std::copy(endScreen.begin(), endScreen.end(), machine::current().text.begin());
}

}  // namespace show
