// The ROM 8 x 8 text and the big font's three styles: placement, centring, clipping and waits.
#include "gfx/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "machine/machine.h"
#include "machine/pc_fonts.h"

namespace {

constexpr std::uint8_t ink = 0x5A;
// Neither 0 nor ink, so a pixel painted black, a pixel painted in ink and an untouched one can be
// told apart.
constexpr std::uint8_t background = 9;

class Text : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gfx::initGraphics()); }
    machine::Machine m;
    machine::Bind bind{m};
};

// The columns of one row that differ from `untouched`, as [first, last]; {-1, -1} when none.
std::pair<int, int> changedColumns(const std::uint8_t* screen, int y, std::uint8_t untouched) {
    // Reports the outer limits alone: an unchanged pixel between the first and last changed
    // columns does not show in the result.
    int first = -1, last = -1;
    for (int x = 0; x < gfx::screenWidth; ++x)
        if (screen[y * gfx::screenWidth + x] != untouched) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// ---- 8 x 8 text --------------------------------------------------------------------------

TEST_F(Text, Char8PaintsClearBitsBlackUnlessTransparent) {
    for (const bool transparent : {false, true}) {
        gfx::clearScreen(background);
        gfx::drawChar8(16, 24, 'A', ink, transparent);
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) {
                // The ROM font holds eight bytes a character, one per row, with the leftmost pixel
                // in the top bit. The rows of 'A' (65) are bytes 520 to 527, and 0x80 >> column
                // picks the pixel.
                const bool set = machine::romFont8x8['A' * 8 + row] & (0x80 >> column);
                const std::uint8_t clear = transparent ? background : 0;
                EXPECT_EQ(gfx::getScreenPixel(16 + column, 24 + row), set ? ink : clear)
                    << "transparent " << transparent << " at " << column << ", " << row;
            }
        // Row 32 is the first one below the cell, which covers rows 24 to 31.
        EXPECT_EQ(changedColumns(m.vga.data(), 32, background), std::make_pair(-1, -1));
    }
}

TEST_F(Text, Text8CentresEightPixelsACharacter) {
    gfx::clearScreen(background);
    // Nine characters take 72 pixels, so x = (320 - 72) / 2 = 124 and the last column is 195. The
    // text is drawn opaque: clear bits turn black, which differs from the background, so each row
    // changes over the full width whatever the letters look like.
    gfx::drawText8(gfx::centred, 50, ink, "ABCDEFGHI", false);  // 9 characters: x = 124
    for (int row = 50; row < 58; ++row)
        EXPECT_EQ(changedColumns(m.vga.data(), row, background), std::make_pair(124, 195));
    EXPECT_EQ(gfx::getPixel(130, 52), 0) << "the ROM text goes to the display only";
}

TEST_F(Text, TypeText8WaitsAfterEveryCharacter) {
    // A given delay: exactly that long after each of the three characters.
    machine::ClockUnits start = m.clock().now();
    gfx::typeText8(0, 0, ink, "ABC", true, 100);
    EXPECT_EQ(m.clock().now() - start, 3 * 100 * machine::unitsPerMs);

    // Delay 0: 200 + (rand() mod 500) ms each, drawn from the machine's generator.
    machine::Rng expected;
    expected.seed(1234);
    machine::seedRandom(1234);
    start = m.clock().now();
    std::int64_t expectedMs = 0;
    for (int i = 0; i < 5; ++i) expectedMs += 200 + expected.next() % 500;
    gfx::typeText8(0, 0, ink, "HELLO", true, 0);
    EXPECT_EQ(m.clock().now() - start, expectedMs * machine::unitsPerMs);
    // Bounds on the prediction itself: one character waits 200 to 699 ms, so five wait 1000 to
    // 3495 ms.
    EXPECT_GE(expectedMs, 5 * 200);
    EXPECT_LE(expectedMs, 5 * 699);
}

// ---- big text ------------------------------------------------------------------------------

// A fixture font of solid 14 x 15 cells, every pixel of glyph g holding 100 + g, except one hole
// (a 0 byte) at row 0, column 1, so the opaque style's zero copy shows.
struct SolidFont {
    // One byte a pixel, 14 * 15 = 210 bytes a glyph, so glyph g starts at g * 210. The highest
    // value, 100 + 39 = 139, still fits a byte.
    std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(40 * 14 * 15);
        for (int g = 0; g < 40; ++g) {
            std::fill_n(b.begin() + g * 14 * 15, 14 * 15, static_cast<std::uint8_t>(100 + g));
            b[g * 14 * 15 + 1] = 0;
        }
        return b;
    }();
    // Must follow bytes, since it takes the address of that vector's storage. A copy of a
    // SolidFont would still point into the first one's vector, so the tests build one in place and
    // pass its font on.
    gfx::BigFont font{14, 15, bytes.data(), 40};
};

using DrawText = std::function<void(int x, int y, std::string_view, const gfx::BigFont&)>;
struct Style {
    std::string name;
    DrawText draw;
};

// Wraps the three styles that clip pixel by pixel in one signature, so a test can loop over them.
// The opaque style, drawBigText with a last argument of 0, copies whole rows and is tested apart.
// The static list is built on the first call, and the returned reference stays valid.
const std::vector<Style>& perPixelStyles() {
    static const std::vector<Style> styles = {
        {"own colours", [](int x, int y, std::string_view t,
                           const gfx::BigFont& f) { gfx::drawBigText(x, y, t, f, 1); }},
        {"one colour", [](int x, int y, std::string_view t,
                          const gfx::BigFont& f) { gfx::drawBigTextColor(x, y, t, f, ink); }},
        {"textured", [](int x, int y, std::string_view t,
                        const gfx::BigFont& f) { gfx::drawBigTextTextured(x, y, t, f); }},
    };
    return styles;
}

TEST_F(Text, BigTextCentresOnWidthPerCharacterAndAdvancesWidthPlusOne) {
    SolidFont solid;
    m.vga.fill(1);  // the textured style's source picture
    gfx::clearVirtual(0);
    // Centring counts 14 pixels a character, but drawing advances 15. The eight glyphs therefore
    // start at 104, 119 and so on up to 104 + 7 * 15 = 209, and the last ends at 222, seven pixels
    // more than the centring allowed for.
    gfx::drawBigTextColor(gfx::centred, 10, "PRESENTS", solid.font, ink);  // x = (320 - 112) / 2
    EXPECT_EQ(changedColumns(gfx::virtualScreen(), 12, 0), std::make_pair(104, 222));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gfx::getPixel(104 + 15 * i, 12), ink) << "glyph " << i << " starts there";
        if (i < 7) {
            EXPECT_EQ(gfx::getPixel(104 + 15 * i + 14, 12), 0) << "one-pixel gap";
        }
    }
}

TEST_F(Text, BigTextOwnColoursTakeTheGlyphBytes) {
    SolidFont solid;
    gfx::clearVirtual(background);
    // Glyphs are numbered from 'A', so 'h' is 104 - 65 = 39, the last of the 40. It starts at x =
    // 15, one advance after the first.
    gfx::drawBigText(0, 0, "Bh", solid.font, 1);  // glyphs 1 and 39
    EXPECT_EQ(gfx::getPixel(0, 0), 101);
    EXPECT_EQ(gfx::getPixel(1, 0), background) << "a 0 byte is empty in the transparent style";
    EXPECT_EQ(gfx::getPixel(15, 5), 139);
}

TEST_F(Text, SpacesAdvanceWithoutPaintingInEveryStyle) {
    SolidFont solid;
    // A copy, so adding the opaque style does not change the static list the other tests share.
    std::vector<Style> styles = perPixelStyles();
    styles.push_back({"opaque", [](int x, int y, std::string_view t, const gfx::BigFont& f) {
                          gfx::drawBigText(x, y, t, f, 0);
                      }});
    for (const auto& style : styles) {
        gfx::clearVirtual(background);
        style.draw(20, 30, "A A", solid.font);
        // Checks for a change instead of one colour, because the styles paint different ones. The
        // textured style copies black from the freshly set display, which still differs from the
        // background. With "A A" at x = 20, the space covers 35 to 48 and the second letter starts
        // at 50.
        EXPECT_NE(gfx::getPixel(20, 35), background) << style.name;
        EXPECT_EQ(gfx::getPixel(35 + 7, 35), background) << style.name << ": the space";
        EXPECT_NE(gfx::getPixel(50, 35), background) << style.name;
    }
}

TEST_F(Text, PerPixelStylesClipEachPixelAtBothEdges) {
    SolidFont solid;
    struct Case {
        int x;
        std::pair<int, int> columns;
    };
    // The glyph is 14 columns wide. At x = -13 it covers -13 to 0 and leaves one column visible;
    // at -14 it ends at -1 and leaves none.
    const std::vector<Case> cases = {
        {-13, {0, 0}},      // only the rightmost column shows
        {-14, {-1, -1}},    // not drawn at all
        {319, {319, 319}},  // only the leftmost column
        {320, {-1, -1}},    // not drawn
        {-200, {-1, -1}},   // far off the left
    };
    for (const auto& style : perPixelStyles())
        for (const auto& c : cases) {
            gfx::clearVirtual(0);
            // The textured style paints what it reads from the display, so the display must differ
            // from the 0 that changedColumns treats as untouched.
            m.vga.fill(1);
            style.draw(c.x, 100, "B", solid.font);
            EXPECT_EQ(changedColumns(gfx::virtualScreen(), 105, 0), c.columns)
                << style.name << " at x = " << c.x;
        }
}

TEST_F(Text, OpaqueStyleCopiesWholeRowsCutAtTheRightEdge) {
    SolidFont solid;
    struct Case {
        int x;
        std::pair<int, int> columns;
    };
    // At 306 the glyph ends exactly on column 319. At 310 its last four columns are cut, and they
    // must not run on into the next row.
    for (const Case& c : std::vector<Case>{{306, {306, 319}}, {310, {310, 319}}, {0, {0, 13}}}) {
        gfx::clearVirtual(background);
        gfx::drawBigText(c.x, 100, "C", solid.font, 0);
        EXPECT_EQ(changedColumns(gfx::virtualScreen(), 105, background), c.columns) << c.x;
        // Row 100 is the glyph's row 0, where the fixture has its hole at column 1. The opaque
        // style copies that 0 over the background.
        EXPECT_EQ(gfx::getPixel(c.x + 1, 100), 0) << "zero bytes paint colour 0";
        EXPECT_EQ(changedColumns(gfx::virtualScreen(), 115, background), std::make_pair(-1, -1))
            << "nothing below the glyph nor wrapped onto the next row";
    }
}

TEST_F(Text, OpaqueRowsBeforeTheBlockAreNotWritten) {
    // A text coming in from the left at the top: the first row would begin before the block.
    SolidFont solid;
    gfx::clearVirtual(background);
    // Columns -5 to 8 are covered, so nine remain visible. Pixel 8 is the last painted and pixel 9
    // the first that must stay as it was.
    gfx::drawBigText(-5, 0, "A", solid.font, 0);
    EXPECT_EQ(gfx::getPixel(0, 0), 100);
    EXPECT_EQ(gfx::getPixel(8, 0), 100);
    EXPECT_EQ(gfx::getPixel(9, 0), background);
}

TEST_F(Text, TexturedStyleTakesThePictureSixteenDownAndRight) {
    SolidFont solid;
    for (int y = 0; y < gfx::screenHeight; ++y)
        for (int x = 0; x < gfx::screenWidth; ++x)
            m.vga[y * gfx::screenWidth + x] = static_cast<std::uint8_t>(x + y);
    gfx::clearVirtual(0);
    gfx::drawBigTextTextured(290, 40, "A", solid.font);  // columns 290 to 303
    gfx::drawBigTextTextured(304, 40, "A", solid.font);  // columns 304 to 317
    // Row 41 reads row 57. Column 303 reads column 319, the last one, giving 376 - 256 = 120.
    // Column 304 would need column 320, so from there on the column is read unshifted: 304 + 57 -
    // 256 = 105. Row 41 also avoids the hole in the glyph's first row.
    EXPECT_EQ(gfx::getPixel(303, 41), static_cast<std::uint8_t>(319 + 57));
    EXPECT_EQ(gfx::getPixel(304, 41), static_cast<std::uint8_t>(304 + 57));
    EXPECT_EQ(gfx::getPixel(290, 41), static_cast<std::uint8_t>(306 + 57));
}

TEST_F(Text, TexturedStyleBelowThePictureReadsBlack) {
    SolidFont solid;
    m.vga.fill(44);
    gfx::clearVirtual(background);
    gfx::drawBigTextTextured(0, 185, "A", solid.font);  // rows 185-199 read rows 201-215
    // The background is not 0, so a 0 here proves that the pixel was painted black and not
    // skipped.
    EXPECT_EQ(gfx::getPixel(0, 185), 0);
    EXPECT_EQ(gfx::getPixel(0, 184), background);
}

TEST_F(Text, CentredTextWiderThanTheScreenDrawsNothing) {
    SolidFont solid;
    const std::string fits(22, 'A');     // 308 pixels by the centring rule: x = 6
    // 320 - 322 = -2, which as an unsigned 16-bit word is 65534; half of that is 32767, far beyond
    // the right edge.
    const std::string tooWide(23, 'A');  // 322 pixels: x = 32767
    for (const auto& style : perPixelStyles()) {
        m.vga.fill(1);
        gfx::clearVirtual(0);
        style.draw(gfx::centred, 50, tooWide, solid.font);
        EXPECT_EQ(changedColumns(gfx::virtualScreen(), 55, 0), std::make_pair(-1, -1))
            << style.name;
        style.draw(gfx::centred, 50, fits, solid.font);
        // Only the first column is compared. With an advance of 15 the last of the 22 glyphs would
        // start at 6 + 21 * 15 = 321, so the end of even this text is clipped.
        EXPECT_EQ(changedColumns(gfx::virtualScreen(), 55, 0).first, 6) << style.name;
    }
    gfx::clearVirtual(background);
    gfx::drawBigText(gfx::centred, 50, tooWide, solid.font, 0);
    EXPECT_EQ(changedColumns(gfx::virtualScreen(), 55, background), std::make_pair(-1, -1));
}

TEST(BigFont, RecordDescribesTheBuiltInGlyphs) {
    const gfx::BigFont font = gfx::makeBigFont();
    EXPECT_EQ(font.width, 14);
    EXPECT_EQ(font.height, 15);
    EXPECT_EQ(font.glyphCount, 40);
    // Every set pixel in row r carries the row colour 15 - r.
    for (int g = 0; g < 40; ++g)
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 14; ++c) {
                // Glyphs lie one after another, row by row, one byte a pixel.
                const std::uint8_t p = font.glyphs[(g * 15 + r) * 14 + c];
                // Row colours run from 15 at the top to 1 at the bottom and never reach 0, so a
                // set pixel cannot be mistaken for an empty one.
                ASSERT_TRUE(p == 0 || p == 15 - r) << "glyph " << g << " row " << r;
            }
}

}  // namespace
