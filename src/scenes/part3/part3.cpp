/*
 * Animates a plasma by recomputing every block from one wave table and a phase that advances each
 * frame, while palette changes made after each retrace supply the reveal, the cycling and the
 * fade. The phase and the working palette pass from the main loop into the fade loop, so the
 * motion runs on without a jump. The top band is composed in the virtual screen so that text and
 * ground reach the display together; the rows below are painted in place.
 */
#include "scenes/part3/part3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/big_font_glyphs.h"
#include "gfx/build_report.h"
#include "gfx/text.h"
#include "scenes/key_palette.h"

namespace scenes {
namespace part3 {

namespace {

constexpr double pi = 3.141592653589793;
constexpr int paletteEntries = 256;
// The band the text moves in is composed off-screen; everything below is painted straight onto
// the display, where nothing overlaps it.
constexpr int bandRows = 30;
constexpr int bandBytes = bandRows * gfx::screenWidth;
constexpr int textTop = 5;
constexpr int scrollStart = gfx::screenWidth;
constexpr int scrollStep = 2;
// The end counts the glyph width, not the 15-pixel advance, so the line has long gone when the
// scroll stops.
constexpr int scrollEnd = 100 - static_cast<int>(greetText.size()) * gfx::bigGlyphWidth;
static_assert(scrollEnd == -2560);
constexpr int fadeOutFrames = 64;

// Writes up to offset + 321, so the block must start at least one row and one column before the
// plane's end.
void plotBlock2(std::uint8_t* plane, int offset, std::uint8_t colour) {
    plane[offset] = colour;
    plane[offset + 1] = colour;
    plane[offset + gfx::screenWidth] = colour;
    plane[offset + gfx::screenWidth + 1] = colour;
}

// Both row bounds must be even, because each pass writes rows y and y + 1; with endRow 200 the
// last pass fills 198 and 199.
template <void (*plot)(int, std::uint8_t)>
void paintPlasma(const WaveTable& wave, std::uint8_t phase, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; y += 2)
        for (int x = 0; x < gfx::screenWidth; x += 2)
            plot(y * gfx::screenWidth + x, plasmaColour(wave, phase, x, y));
}

void blackOutDac() {
    for (int i = 0; i < paletteEntries; ++i) gfx::setColor(static_cast<std::uint8_t>(i), 0, 0, 0);
}

void revealEntry(const gfx::Palette& palette, int i) {
    gfx::setColor(static_cast<std::uint8_t>(i), palette[i * 3], palette[i * 3 + 1],
                  palette[i * 3 + 2]);
}

// Entries 1 to 255 move up one place, 255 coming round to 1; entry 0 stays black.
void cyclePlasmaPalette(gfx::Palette& palette) {
    std::rotate(palette.begin() + 3, palette.end() - 3, palette.end());
    gfx::loadPalette(palette);
}

void fadePlasmaPalette(gfx::Palette& palette) {
    for (std::uint8_t& component : palette)
        if (component > 0) --component;
    gfx::loadPalette(palette);
}

}  // namespace

constinit const gfx::Palette plasmaPaletteStart = paletteFromKeys(colourHumpKeys);

// One sine cycle plus two cosine cycles fill the 256 entries, so the wave joins up where an index
// wraps. Entry 0 is (128 + 256) / 2 = 192.
WaveTable makeWaveTable() {
    WaveTable wave{};
    for (int i = 0; i < 256; ++i)
        wave[i] = static_cast<std::uint8_t>(std::trunc(
            ((128 * std::sin(2 * i * pi / 256) + 128) + (128 * std::cos(4 * i * pi / 256) + 128)) /
            2));
    return wave;
}

// At phase 0 the block at (0, 0) sums 192 three times to 576, halves it to 288 and keeps the low
// byte, 32.
std::uint8_t plasmaColour(const WaveTable& wave, std::uint8_t phase, int x, int y) {
    const int sum = wave[(phase + x) & 0xFF] + wave[(phase + y) & 0xFF] + wave[(x + y) & 0xFF];
    // Sums of 512 and more wrap round to low colours.
    const auto colour = static_cast<std::uint8_t>(sum / 2);
    return colour == 0 ? 1 : colour;
}

void plotBlock2Virtual(int offset, std::uint8_t colour) {
    plotBlock2(gfx::virtualScreen(), offset, colour);
}
void plotBlock2Screen(int offset, std::uint8_t colour) {
    plotBlock2(gfx::vgaScreen(), offset, colour);
}

}  // namespace part3

void runPartThree() {
    using namespace part3;
    const WaveTable wave = makeWaveTable();
    const gfx::BigFont font = gfx::makeBigFont();
    gfx::Palette palette = plasmaPaletteStart;
    blackOutDac();

    std::uint8_t phase = 0;
    int scrollX = scrollStart;
    int revealed = 0;
    bool done = false;
    while (!done) {
        // Fixed for the whole frame, so the frame that reveals entry 255 neither scrolls nor
        // cycles; both start on the next one.
        const bool scrolling = revealed == paletteEntries;
        paintPlasma<plotBlock2Virtual>(wave, phase, 0, bandRows);
        // Glyphs take their colours from the display, which still shows the previous frame.
        if (scrolling) gfx::drawBigTextTextured(scrollX, textTop, greetText, font);
        // Must follow the text drawing, which would otherwise sample the new band instead of the
        // old one.
        std::memcpy(gfx::vgaScreen(), gfx::virtualScreen(), bandBytes);
        paintPlasma<plotBlock2Screen>(wave, phase, bandRows, gfx::screenHeight);
        if (scrolling) {
            scrollX -= scrollStep;
            done = scrollX <= scrollEnd;
        }
        gfx::waitRetrace();
        if (scrolling)
            cyclePlasmaPalette(palette);
        else
            revealEntry(palette, revealed++);
        ++phase;
    }

    for (int frame = 0; frame < fadeOutFrames; ++frame) {
        paintPlasma<plotBlock2Screen>(wave, phase, 0, gfx::screenHeight);
        gfx::waitRetrace();
        cyclePlasmaPalette(palette);
        ++phase;
        // Cycling has already loaded the palette, so this loads it again one step darker; 64
        // passes take even a full 6-bit component of 63 to zero.
        fadePlasmaPalette(palette);
    }
}

void printPart3BuildLine() {
    gfx::printBuildLine("PART3\\PART3", __DATE__, __TIME__);
}

}  // namespace scenes
