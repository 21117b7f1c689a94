#include "show/ending_screen.h"

#include <algorithm>

#include "machine/machine.h"

namespace show {

namespace {

// A first, plain panel: a blue frame of block characters with the title inside.
constexpr std::array<std::uint8_t, endScreenRows * 80 * 2> makeEndScreen() {
    std::array<std::uint8_t, endScreenRows * 80 * 2> cells{};
    for (int i = 0; i < endScreenRows * 80; ++i) {
        const int row = i / 80, column = i % 80;
        const bool frame = row == 0 || row == endScreenRows - 1 || column == 0 || column == 79;
        cells[i * 2] = frame ? 219 : 178;
        cells[i * 2 + 1] = 0x01;
    }
    return cells;
}

}  // namespace

const std::array<std::uint8_t, endScreenRows* 80 * 2> endScreen = makeEndScreen();

void copyEndScreenToText() {
    std::copy(endScreen.begin(), endScreen.end(), machine::current().text.begin());
}

}  // namespace show
