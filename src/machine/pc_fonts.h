#pragma once
#include <array>
#include <cstdint>
namespace machine {
// The standard PC 8 x 8 patterns for codes 0-127 (the ROM table text routines draw from):
// 8 bytes a character, top row first, bit 7 the leftmost pixel.
extern const std::array<std::uint8_t, 128 * 8> romFont8x8;
// The 8 x 16 code page 437 patterns of the colour text modes, 256 characters, 16 bytes each.
extern const std::array<std::uint8_t, 256 * 16> textFont8x16;
}  // namespace machine
