#pragma once

#include <array>
#include <cstdint>

namespace show {

// The closing panel: 9 rows of 80 text cells (code, attribute), 1440 bytes, in the layout of
// text memory.
inline constexpr int endScreenRows = 9;
inline constexpr int endScreenColumns = 80;
inline constexpr int endScreenBytes = endScreenRows * endScreenColumns * 2;
static_assert(endScreenBytes == 1440);
extern const std::array<std::uint8_t, endScreenBytes> endScreen;

// Copies the panel to the start of text memory, rows 1 to 9.
void copyEndScreenToText();

}  // namespace show
