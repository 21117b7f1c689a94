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

// The wave at every other index, as runs that can be read straight on: run[parity][j] is the
// wave at (2j + parity) mod 256, long enough that any of the 128 starts reaches a whole row's
// 160 blocks without wrapping.
constexpr int blocksPerRow = gfx::screenWidth / 2;
using HalfWaveRun = std::array<std::uint8_t, 128 + blocksPerRow>;
struct HalfWaves {
    std::array<HalfWaveRun, 2> run;
};
HalfWaves halfWavesOf(const WaveTable& wave) {
    HalfWaves half{};
    for (int parity = 0; parity < 2; ++parity)
        for (int j = 0; j < static_cast<int>(half.run[parity].size()); ++j)
            half.run[parity][j] = wave[(2 * j + parity) & 0xFF];
    return half;
}
// The wave at (start + 2k) mod 256 for k = 0 to 159.
const std::uint8_t* everyOtherFrom(const HalfWaves& half, int start) {
    return half.run[start & 1].data() + ((start & 0xFF) >> 1);
}

// plasmaColour for every block of a row at once: the blocks start at even x, so two of the three
// wave terms are runs of the half waves and the third is the row's own. Half a sum of three is
// the sum of their halves and half the sum of their low bits; that never passes 298 and is
// wanted modulo 256, so it is taken in bytes, sixteen blocks to a vector. Each block's colour is
// written twice, its two pixels, and the row is copied below.
void paintPlasmaRows(std::uint8_t* plane, const HalfWaves& half, const WaveTable& wave,
                     std::uint8_t phase, int firstRow, int endRow) {
    const std::uint8_t* const byPhase = everyOtherFrom(half, phase);
    for (int y = firstRow; y < endRow; y += 2) {
        const std::uint8_t* const byDiagonal = everyOtherFrom(half, y);
        const std::uint8_t byRow = wave[(phase + y) & 0xFF];
        std::uint8_t* const row = plane + y * gfx::screenWidth;
        for (int k = 0; k < blocksPerRow; ++k) {
            const std::uint8_t a = byPhase[k], b = byDiagonal[k];
            const auto lowBits = static_cast<std::uint8_t>((a & 1) + (b & 1) + (byRow & 1));
            // Sums of 512 and more wrap round to low colours; 0 is drawn as 1.
            const auto colour =
                static_cast<std::uint8_t>((a >> 1) + (b >> 1) + (byRow >> 1) + (lowBits >> 1));
            row[2 * k] = row[2 * k + 1] = std::max<std::uint8_t>(colour, 1);
        }
        std::memcpy(row + gfx::screenWidth, row, gfx::screenWidth);
    }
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

}  // namespace part3

void runPartThree() {
    using namespace part3;
    const WaveTable wave = makeWaveTable();
    const HalfWaves half = halfWavesOf(wave);
    const gfx::BigFont font = gfx::makeBigFont();
    gfx::Palette palette = plasmaPaletteStart;
    blackOutDac();

    std::uint8_t phase = 0;
    int scrollX = scrollStart;
    int revealed = 0;
    bool done = false;
    while (!done) {
        const bool scrolling = revealed == paletteEntries;
        paintPlasmaRows(gfx::virtualScreen(), half, wave, phase, 0, bandRows);
        // Glyphs take their colours from the display, which still shows the previous frame.
        if (scrolling) gfx::drawBigTextTextured(scrollX, textTop, greetText, font);
        std::memcpy(gfx::vgaScreen(), gfx::virtualScreen(), bandBytes);
        paintPlasmaRows(gfx::vgaScreen(), half, wave, phase, bandRows, gfx::screenHeight);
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
        paintPlasmaRows(gfx::vgaScreen(), half, wave, phase, 0, gfx::screenHeight);
        gfx::waitRetrace();
        cyclePlasmaPalette(palette);
        ++phase;
        fadePlasmaPalette(palette);
    }
}

void printPart3BuildLine() {
    gfx::printBuildLine("PART3\\PART3", __DATE__, __TIME__);
}

}  // namespace scenes
