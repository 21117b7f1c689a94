#pragma once

#include <array>
#include <cstdint>

namespace show {

// The closing panel: 9 rows of 80 text cells (code, attribute), 1440 bytes.
inline constexpr int endScreenRows = 9;
extern const std::array<std::uint8_t, endScreenRows * 80 * 2> endScreen;

// Copies the panel to the start of text memory, rows 1 to 9.
void copyEndScreenToText();

}  // namespace show
