#pragma once
// The pictures of the opening titles: the group's mark as a dot matrix, which the point engine
// lifts into a cloud, and the title logo with its own palette.

#include <array>
#include <cstdint>

#include "gfx/graphics.h"

namespace scenes::part1 {

inline constexpr int markColumns = 23;
inline constexpr int markRows = 7;
inline constexpr int markDotCount = 93;

struct MarkDot {
    std::uint8_t x = 0;  // 0 to 22
    std::uint8_t y = 0;  // 0 to 6
};
// The dots of "MWK", row by row from the top, each row from the left.
extern const std::array<MarkDot, markDotCount> markDots;

inline constexpr int titleLogoWidth = 289;
inline constexpr int titleLogoHeight = 45;
// One logoPalette index a pixel, row after row; index 0 is the ground the logo stands on.
extern const std::array<std::uint8_t, titleLogoWidth * titleLogoHeight> titleLogo;
// 0 black, 1 to 227 the reds and pinks of the letters, 228 to 254 a grey ramp from (55, 55, 55)
// down in steps of 2 for the shadow, 255 white.
extern const gfx::Palette logoPalette;

}  // namespace scenes::part1
