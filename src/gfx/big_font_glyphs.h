#pragma once
#include <array>
#include <cstdint>
namespace gfx {
inline constexpr int bigGlyphWidth = 14;
inline constexpr int bigGlyphHeight = 15;
inline constexpr int bigGlyphCount = 40;
// Glyph g starts at byte g * 14 * 15; rows top to bottom; 0 empty, else the row colour 15 - r.
extern const std::array<std::uint8_t, bigGlyphCount * bigGlyphWidth * bigGlyphHeight> bigFontGlyphs;
}  // namespace gfx
