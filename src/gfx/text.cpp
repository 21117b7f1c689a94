#include "gfx/text.h"

#include <algorithm>
#include <cstring>

#include "gfx/big_font_glyphs.h"
#include "gfx/graphics.h"
#include "machine/pc_fonts.h"

namespace gfx {

BigFont makeBigFont() {
    return BigFont{bigGlyphWidth, bigGlyphHeight, bigFontGlyphs.data(), bigGlyphCount};
}

void drawChar8(int x, int y, char character, std::uint8_t colour, bool transparent) {
    // The ROM table holds codes 0 to 127; the character is a signed byte, so anything above
    // lies outside it and draws as a blank cell.
    const int code = static_cast<signed char>(character);
    for (int row = 0; row < 8; ++row) {
        const std::uint8_t bits = code >= 0 ? machine::romFont8x8[code * 8 + row] : 0;
        for (int column = 0; column < 8; ++column) {
            const bool set = bits & (0x80 >> column);
            if (set)
                putScreenPixel(x + column, y + row, colour);
            else if (!transparent)
                putScreenPixel(x + column, y + row, 0);
        }
    }
}

namespace {

int centredText8(int x, std::string_view text) {
    return x == centred ? (screenWidth - 8 * static_cast<int>(text.size())) / 2 : x;
}

}  // namespace

void drawText8(int x, int y, std::uint8_t colour, std::string_view text, bool transparent) {
    x = centredText8(x, text);
    for (std::size_t i = 0; i < text.size(); ++i)
        drawChar8(x + 8 * static_cast<int>(i), y, text[i], colour, transparent);
}

void typeText8(int x, int y, std::uint8_t colour, std::string_view text, bool transparent,
               std::uint16_t delay) {
    x = centredText8(x, text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        drawChar8(x + 8 * static_cast<int>(i), y, text[i], colour, transparent);
        gfx::delayMs(delay != 0 ? delay : 200 + machine::nextRandom() % 500);
    }
}

namespace {

const std::uint8_t* glyphData(int glyph, const BigFont& font) {
    if (glyph < 0 || glyph >= font.glyphCount) return nullptr;
    return font.glyphs + glyph * font.width * font.height;
}

// The opaque style has no clipping at the left, the top or the bottom, so a text scrolling in
// from the left hands it rows that begin before the picture. Such a row still lands where the
// plain copy puts it, but nothing is written outside virtualScreen's block.
void copyIntoBlock(int offset, const std::uint8_t* row, int length) {
    const int first = std::max(offset, 0);
    const int end = std::min(offset + length, virtualScreenBytes);
    if (first < end) std::memcpy(virtualScreen() + first, row + (first - offset), end - first);
}

// The rows and columns of a glyph at (x, y) that lie on the screen, ends exclusive.
struct GlyphCut {
    int firstRow, endRow, firstColumn, endColumn;
};
GlyphCut cutToScreen(int x, int y, const BigFont& font) {
    return {std::max(0, -y), std::min<int>(font.height, screenHeight - y), std::max(0, -x),
            std::min<int>(font.width, screenWidth - x)};
}

// Calls plot(x, y, value) for every non-empty glyph pixel that lies on the screen. The glyph is
// cut to the screen once, not pixel by pixel.
template <typename Plot>
void forGlyphPixels(int x, int y, int glyph, const BigFont& font, Plot plot) {
    const std::uint8_t* data = glyphData(glyph, font);
    if (!data) return;
    const GlyphCut cut = cutToScreen(x, y, font);
    for (int row = cut.firstRow; row < cut.endRow; ++row)
        for (int column = cut.firstColumn; column < cut.endColumn; ++column) {
            const std::uint8_t value = data[row * font.width + column];
            if (value != 0) plot(x + column, y + row, value);
        }
}

}  // namespace

// The plots below take the screens once a glyph: the pixel verbs look the run's screen up anew
// for every pixel.

void drawGlyph(int x, int y, int glyph, const BigFont& font, std::uint8_t mode) {
    if (mode != 0) {
        std::uint8_t* const screen = virtualScreen();
        forGlyphPixels(x, y, glyph, font, [screen](int px, int py, std::uint8_t v) {
            screen[py * screenWidth + px] = v;
        });
        return;
    }
    const std::uint8_t* data = glyphData(glyph, font);
    if (!data) return;
    const int length = x + font.width >= screenWidth ? screenWidth - x : font.width;
    for (int row = 0; row < font.height; ++row)
        copyIntoBlock((y + row) * screenWidth + x, data + row * font.width, length);
}

void drawGlyphColor(int x, int y, int glyph, const BigFont& font, std::uint8_t colour) {
    std::uint8_t* const screen = virtualScreen();
    forGlyphPixels(x, y, glyph, font, [screen, colour](int px, int py, std::uint8_t) {
        screen[py * screenWidth + px] = colour;
    });
}

// Rows past the picture read as 0, what display memory holds beyond the picture after the mode
// is set: a glyph drawn too low shows black there instead of reading past the display.
//
// Row by row, the glyph cut to the screen once: the columns that read 16 to the right, then
// those in the screen's last 16, which read straight down.
void drawGlyphTextured(int x, int y, int glyph, const BigFont& font) {
    const std::uint8_t* data = glyphData(glyph, font);
    if (!data) return;
    const GlyphCut cut = cutToScreen(x, y, font);
    const int shiftedEnd = std::clamp(screenWidth - 16 - x, cut.firstColumn, cut.endColumn);
    std::uint8_t* const screen = virtualScreen();
    const std::uint8_t* const display = vgaScreen();
    for (int row = cut.firstRow; row < cut.endRow; ++row) {
        const std::uint8_t* const shape = data + row * font.width;
        std::uint8_t* const out = screen + (y + row) * screenWidth + x;
        const int sourceY = y + row + 16;
        if (sourceY >= screenHeight) {
            for (int c = cut.firstColumn; c < cut.endColumn; ++c)
                if (shape[c] != 0) out[c] = 0;
            continue;
        }
        const std::uint8_t* const below = display + sourceY * screenWidth + x;
        // Nearly every letter of a scroll lies whole where the rows read 16 to the right: rows
        // of the built-in font's fixed width, which the compiler unrolls.
        if (cut.firstColumn == 0 && shiftedEnd == bigGlyphWidth && font.width == bigGlyphWidth) {
            for (int c = 0; c < bigGlyphWidth; ++c) out[c] = shape[c] != 0 ? below[c + 16] : out[c];
            continue;
        }
        for (int c = cut.firstColumn; c < shiftedEnd; ++c)
            out[c] = shape[c] != 0 ? below[c + 16] : out[c];
        for (int c = shiftedEnd; c < cut.endColumn; ++c) out[c] = shape[c] != 0 ? below[c] : out[c];
    }
}

namespace {

// The centring counts width pixels a character although each advances width + 1, and is done
// on an unsigned 16-bit value halved by a shift: a text wider than the screen lands far to the
// right (32767 for 322 pixels) and draws nothing.
std::int16_t bigTextStart(int x, std::string_view text, const BigFont& font) {
    if (x != centred) return static_cast<std::int16_t>(x);
    const auto span =
        static_cast<std::uint16_t>(screenWidth - static_cast<int>(text.size()) * font.width);
    return static_cast<std::int16_t>(span >> 1);
}

template <typename DrawGlyph>
void forBigText(int x, std::string_view text, const BigFont& font, DrawGlyph draw) {
    std::int16_t at = bigTextStart(x, text, font);
    for (char c : text) {
        if (c != ' ' && at < screenWidth && at > -font.width)
            draw(at, static_cast<signed char>(c) - 'A');
        at = static_cast<std::int16_t>(at + font.width + 1);
    }
}

}  // namespace

void drawBigText(int x, int y, std::string_view text, const BigFont& font, std::uint8_t mode) {
    forBigText(x, text, font, [&](int at, int glyph) { drawGlyph(at, y, glyph, font, mode); });
}

void drawBigTextColor(int x, int y, std::string_view text, const BigFont& font,
                      std::uint8_t colour) {
    forBigText(x, text, font,
               [&](int at, int glyph) { drawGlyphColor(at, y, glyph, font, colour); });
}

void drawBigTextTextured(int x, int y, std::string_view text, const BigFont& font) {
    forBigText(x, text, font, [&](int at, int glyph) { drawGlyphTextured(at, y, glyph, font); });
}

}  // namespace gfx
