#pragma once
// Text on the graphics screen: the BIOS ROM's 8 x 8 characters straight onto the display, and the
// show's big bitmap font into virtualScreen in three styles (its own colours, one colour, or
// colours lifted from the picture on the display).

#include <cstdint>
#include <string_view>

namespace gfx {

struct BigFont {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    const std::uint8_t* glyphs = nullptr;  // glyph g at byte g * width * height, rows from the top
    std::uint8_t glyphCount = 0;           // codes selecting glyphs past this draw nothing
};

// A record over the built-in 14 x 15 font, as every scene that writes big text fills its own.
BigFont makeBigFont();

// Centring argument of the text operations.
inline constexpr int centred = -1;

// One ROM character with its top-left pixel at (x, y) on the display; clear bits paint colour 0
// unless transparent.
void drawChar8(int x, int y, char character, std::uint8_t colour, bool transparent);
// x = centred puts the text in the middle of the screen.
void drawText8(int x, int y, std::uint8_t colour, std::string_view text, bool transparent);
// As drawText8, waiting after every character (the last included): delayMs if not 0, otherwise a
// random 200 to 699 ms.
void typeText8(int x, int y, std::uint8_t colour, std::string_view text, bool transparent,
               std::uint16_t delayMs);

// mode 0 copies whole glyph rows (zeros paint colour 0), cut at the right edge; any other mode
// draws only the glyph's pixels, each clipped to the screen.
void drawGlyph(int x, int y, int glyph, const BigFont& font, std::uint8_t mode);
void drawGlyphColor(int x, int y, int glyph, const BigFont& font, std::uint8_t colour);
// Each glyph pixel takes the display's colour 16 right and 16 down (in the last 16 columns,
// straight down), so the glyph shows the picture cut out in its shape.
void drawGlyphTextured(int x, int y, int glyph, const BigFont& font);

// Texts: characters from "A" select glyph 0 onwards; a space advances without drawing; each
// character advances width + 1 pixels.
void drawBigText(int x, int y, std::string_view text, const BigFont& font, std::uint8_t mode);
void drawBigTextColor(int x, int y, std::string_view text, const BigFont& font,
                      std::uint8_t colour);
void drawBigTextTextured(int x, int y, std::string_view text, const BigFont& font);

}  // namespace gfx
