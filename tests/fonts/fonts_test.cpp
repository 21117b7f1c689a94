// The PC character pattern tables and the show's big font: pure data, checked against known facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "gfx/big_font_glyphs.h"
#include "machine/pc_fonts.h"

namespace {

std::vector<std::uint8_t> rom8(int code) {
    auto begin = machine::romFont8x8.begin() + code * 8;
    return {begin, begin + 8};
}

std::vector<std::uint8_t> text16(int code) {
    auto begin = machine::textFont8x16.begin() + code * 16;
    return {begin, begin + 16};
}

int setBits(const std::vector<std::uint8_t>& pattern) {
    int n = 0;
    for (std::uint8_t b : pattern) n += __builtin_popcount(b);
    return n;
}

bool blank(const std::vector<std::uint8_t>& pattern) {
    return setBits(pattern) == 0;
}

TEST(PcFonts, RomFontBlanksAndLetters) {
    EXPECT_TRUE(blank(rom8(0)));
    EXPECT_TRUE(blank(rom8(' ')));
    for (int c = '!'; c <= '~'; ++c) EXPECT_FALSE(blank(rom8(c))) << "code " << c;
    for (int c = 1; c <= 31; ++c) EXPECT_FALSE(blank(rom8(c))) << "code " << c;  // ☺ ... ▼
    EXPECT_FALSE(blank(rom8(127)));                                              // ⌂
    EXPECT_NE(rom8('l'), rom8('I'));
    EXPECT_NE(rom8('0'), rom8('O'));
    EXPECT_NE(rom8('1'), rom8('l'));
    // An 8-pixel-high font: the capitals reach the top rows, not a 16-row font cut off.
    EXPECT_NE(rom8('A')[0] | rom8('A')[1], 0);
    EXPECT_EQ(rom8('A')[7], 0);     // the baseline gap under the capitals
    EXPECT_EQ(rom8('_')[7], 0xFF);  // the underscore is the bottom row
    EXPECT_EQ(rom8(1)[0], 0x7E);    // ☺'s outline
}

TEST(PcFonts, PrintablesAllDistinct) {
    std::set<std::vector<std::uint8_t>> r8, t16;
    for (int c = 32; c < 127; ++c) {
        r8.insert(rom8(c));
        t16.insert(text16(c));
    }
    EXPECT_EQ(r8.size(), 95u);
    EXPECT_EQ(t16.size(), 95u);
}

TEST(PcFonts, TextFontBlocksAndShades) {
    EXPECT_TRUE(blank(text16(0)));
    EXPECT_TRUE(blank(text16(' ')));
    EXPECT_TRUE(blank(text16(255)));
    EXPECT_FALSE(blank(text16('A')));
    EXPECT_NE(text16('l'), text16('I'));
    for (std::uint8_t b : text16(219)) EXPECT_EQ(b, 0xFF);  // █
    // ░ ▒ ▓: shades of increasing density, all lighter than the full block.
    EXPECT_LT(setBits(text16(176)), setBits(text16(177)));
    EXPECT_LT(setBits(text16(177)), setBits(text16(178)));
    EXPECT_LT(setBits(text16(178)), 128);
    // ▄ ▌ ▐ ▀: the halves of the full block (the VGA's upper half is a row short of 8).
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(text16(220)[r], r < 8 ? 0x00 : 0xFF);
        EXPECT_EQ(text16(223)[r], r < 7 ? 0xFF : 0x00);
        EXPECT_EQ(text16(221)[r], 0xF0);
        EXPECT_EQ(text16(222)[r], 0x0F);
        EXPECT_EQ(text16(221)[r] | text16(222)[r], 0xFF);
    }
    // ─ and │ of the single box lines cross in ┼; ═ is two lines, not one.
    auto h = text16(196), v = text16(179), cross = text16(197);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(cross[r], h[r] | v[r]);
    EXPECT_NE(text16(205), h);
    EXPECT_NE(text16(186), v);
    // Every code but 0, 32 and 255 draws something, and the graphic symbols are all distinct.
    std::set<std::vector<std::uint8_t>> seen;
    for (int c = 1; c < 255; ++c) {
        if (c == ' ') continue;
        EXPECT_FALSE(blank(text16(c))) << "code " << c;
        seen.insert(text16(c));
    }
    EXPECT_EQ(seen.size(), 253u);
}

const std::uint8_t* glyph(int g) {
    return gfx::bigFontGlyphs.data() + g * gfx::bigGlyphWidth * gfx::bigGlyphHeight;
}

TEST(BigFont, RowColoursAndNonEmpty) {
    for (int g = 0; g < gfx::bigGlyphCount; ++g) {
        int pixels = 0;
        for (int r = 0; r < gfx::bigGlyphHeight; ++r) {
            for (int c = 0; c < gfx::bigGlyphWidth; ++c) {
                std::uint8_t p = glyph(g)[r * gfx::bigGlyphWidth + c];
                if (p != 0) {
                    EXPECT_EQ(p, 15 - r) << "glyph " << g << " row " << r << " column " << c;
                    ++pixels;
                }
            }
        }
        EXPECT_GT(pixels, 0) << "glyph " << g;
    }
}

TEST(BigFont, GlyphsAllDifferent) {
    constexpr int size = gfx::bigGlyphWidth * gfx::bigGlyphHeight;
    for (int a = 0; a < gfx::bigGlyphCount; ++a)
        for (int b = a + 1; b < gfx::bigGlyphCount; ++b)
            EXPECT_FALSE(std::equal(glyph(a), glyph(a) + size, glyph(b))) << a << " and " << b;
}

TEST(BigFont, LettersFillTheCellAndSignsSitRight) {
    auto rowSet = [](int g, int r) {
        return std::any_of(glyph(g) + r * 14, glyph(g) + (r + 1) * 14,
                           [](std::uint8_t p) { return p != 0; });
    };
    for (int g = 0; g < 36; ++g) {  // letters and digits: top row to bottom row
        EXPECT_TRUE(rowSet(g, 0)) << "glyph " << g;
        EXPECT_TRUE(rowSet(g, 14)) << "glyph " << g;
    }
    EXPECT_TRUE(rowSet(36, 14));  // full stop on the baseline
    EXPECT_FALSE(rowSet(36, 0));
    EXPECT_TRUE(rowSet(37, 14));  // the exclamation mark's dot too
    EXPECT_TRUE(rowSet(37, 0));
    EXPECT_TRUE(rowSet(38, 7));  // hyphen through the middle row
    EXPECT_FALSE(rowSet(38, 0));
    EXPECT_FALSE(rowSet(38, 14));
    EXPECT_TRUE(rowSet(39, 7));  // plus sign centred
    EXPECT_FALSE(rowSet(39, 0));
    EXPECT_FALSE(rowSet(39, 14));
}

}  // namespace
