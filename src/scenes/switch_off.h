#pragma once
// The television switch-off that closes both the intro and the ending: two white rows close in
// from the top and bottom edges, blacking the picture behind them, meet across the middle, and
// the one row left shrinks from both ends to nothing. It is drawn straight onto the display, so
// every step shows as soon as it is drawn and no flip is needed.

#include <cstdint>

namespace scenes {

// Rows 0 and 199 turn white and step one row inwards every millisecond, each leaving black behind
// it, until they stand on rows 99 and 100; then row 100 goes black, leaving row 99 white.
void closeLinesToCentre(std::uint8_t white);
// Row 99 loses one pixel at each end every 2 ms; pixels 159 and 160 go last, leaving the whole
// display black.
void shrinkCentreLine();

}  // namespace scenes
