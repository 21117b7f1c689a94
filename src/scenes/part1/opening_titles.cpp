// The opening titles: the MWK dot cloud tumbles across the screen while "PRESENTS" slides in and
// two rules grow; the word fades, two phrases flash up in white and fade, and the title logo
// stands on a white ground that darkens to black before it breaks up in the mosaic.

#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/graphics.h"
#include "gfx/text.h"
#include "machine/machine.h"
#include "scenes/part1/part1.h"
#include "scenes/part1/point_engine.h"
#include "scenes/part1/title_art.h"

namespace scenes {

namespace {

using namespace part1;

using Rgb = std::array<std::uint8_t, 3>;
constexpr int titlePaletteEntries = 17;
using TitlePalette = std::array<Rgb, titlePaletteEntries>;

// The big font's rows use index 15 - r, so the text shades from dark blue at its top row to
// bright cyan at its bottom row. Entry 16 is copied and faded with the others but never loaded:
// the rules drawn in 16 keep the grey of the ramp.
constexpr TitlePalette titlePalette = {{
    {0, 0, 0},    // 0
    {3, 59, 61},  // 1  bottom row of a glyph
    {3, 55, 58},  // 2
    {3, 51, 56},  // 3
    {3, 47, 53},  // 4
    {3, 43, 51},  // 5
    {3, 39, 49},  // 6
    {3, 35, 46},  // 7
    {3, 31, 44},  // 8
    {3, 27, 41},  // 9
    {3, 23, 39},  // 10
    {3, 19, 37},  // 11
    {3, 15, 34},  // 12
    {3, 11, 32},  // 13
    {3, 7, 29},   // 14
    {3, 3, 27},   // 15 top row of a glyph
    {27, 0, 0},   // 16
}};
constexpr int titleColoursLoaded = 16;

constexpr int greyRampEntries = 64;  // 1 to 64, white down to black
constexpr int firstBlackEntry = 65;
constexpr int lastBlackEntry = 127;

constexpr int flyByStartX = -100;
constexpr int flyByEndX = 420;
constexpr int flyByStepX = 2;
constexpr int wordRestX = 200;
constexpr int wordY = 180;
constexpr int upperRuleY = 25;
constexpr int lowerRuleY = 175;
constexpr int ruleEndLimit = 318;
constexpr std::uint8_t ruleColour = 16;  // grey (48, 48, 48) of the ramp
constexpr std::uint8_t phraseColour = 15;
constexpr int phraseY = 95;
constexpr int logoX = 12;
constexpr int logoY = 66;
constexpr int fadeSteps = 63;
constexpr std::uint32_t phraseFadeStepMs = 6;
constexpr std::uint32_t pauseBetweenPhrasesMs = 100;
constexpr std::uint32_t logoHoldMs = 4000;

struct FlyBy {
    int wordX = 320;
    int upperRuleEnd = 1;      // grows from the left edge
    int lowerRuleStart = 318;  // grows from the right edge
    Spins spins;
};

void loadTitleColours(const TitlePalette& palette) {
    for (int i = 0; i < titleColoursLoaded; ++i)
        gfx::setColor(static_cast<std::uint8_t>(i), palette[i][0], palette[i][1], palette[i][2]);
}

// The dots take their depth colour trunc(z + 50) from the ramp: nearer dots are brighter.
void loadFlyByPalette(const TitlePalette& palette) {
    for (int k = 1; k <= greyRampEntries; ++k) {
        const auto level = static_cast<std::uint8_t>(greyRampEntries - k);
        gfx::setColor(static_cast<std::uint8_t>(k), level, level, level);
    }
    for (int k = firstBlackEntry; k <= lastBlackEntry; ++k)
        gfx::setColor(static_cast<std::uint8_t>(k), 0, 0, 0);
    loadTitleColours(palette);
}

void setUpMarkCloud() {
    buildMarkPoints();
    PointEngine& engine = pointEngine();
    for (int i = 0; i < engine.pointCount; ++i) engine.drawOrder[i] = static_cast<std::int16_t>(i);
    buildTrigTables();
}

void drawFlyByFrame(FlyBy& state, const gfx::BigFont& font) {
    const Spins& spins = state.spins;
    if (spins.anyTurn()) rotatePoints(spins.xy.speed, spins.yz.speed, spins.xz.speed);
    erasePoints();
    sortDrawOrder(pointEngine().pointCount);
    drawPoints();
    // The word's box down to row 200 inclusive: that last row lands in the block's unshown tail.
    gfx::fillBox(wordRestX, wordY, gfx::screenWidth, gfx::screenHeight, 0);
    if (pointEngine().projection.centreX > 0 && state.wordX > wordRestX) --state.wordX;
    gfx::drawBigText(state.wordX, wordY, "PRESENTS", font, 1);
    if (state.upperRuleEnd <= ruleEndLimit) {
        state.upperRuleEnd += 2;
        state.lowerRuleStart -= 2;
    }
    gfx::hLine(0, state.upperRuleEnd, upperRuleY, ruleColour);
    gfx::hLine(state.lowerRuleStart, gfx::screenWidth - 1, lowerRuleY, ruleColour);
}

void flyBy(const gfx::BigFont& font) {
    FlyBy state;
    std::int16_t& centreX = pointEngine().projection.centreX;
    for (centreX = flyByStartX; centreX < flyByEndX; centreX += flyByStepX) {
        drawFlyByFrame(state, font);
        gfx::waitRetrace();
        gfx::flipScreen();
        updateSpins(state.spins);
    }
}

// Counts every component of all 17 entries down by one a retrace, in place, until all are 0.
void fadeWord(TitlePalette& palette) {
    for (int step = 0; step < fadeSteps; ++step) {
        for (Rgb& entry : palette) {
            for (std::uint8_t& c : entry) {
                if (c > 0) --c;
            }
        }
        loadTitleColours(palette);
        gfx::waitRetrace();
    }
}

// Fades from white down to level 1, not to black: the text stays just visible.
void fadeToLevelOne(std::uint8_t index, std::uint32_t extraWaitMs) {
    for (int v = 63; v >= 1; --v) {
        const auto level = static_cast<std::uint8_t>(v);
        gfx::setColor(index, level, level, level);
        gfx::waitRetrace();
        if (extraWaitMs != 0) gfx::delayMs(extraWaitMs);
    }
}

void flashPhrase(std::string_view phrase, const gfx::BigFont& font) {
    gfx::setColor(phraseColour, 63, 63, 63);
    gfx::drawBigTextColor(gfx::centred, phraseY, phrase, font, phraseColour);
    gfx::flipScreen();
    fadeToLevelOne(phraseColour, phraseFadeStepMs);
}

// Index 0 is both the screen's background and the logo's own, so the logo stands on a white
// ground that then darkens.
void showLogoOnDarkeningGround() {
    gfx::clearVirtual(0);
    gfx::loadPalette(logoPalette);
    drawTitleLogo(logoX, logoY);
    gfx::setColor(0, 63, 63, 63);
    gfx::flipScreen();
    fadeToLevelOne(0, 0);
}

}  // namespace

void runOpeningTitles() {
    // The word's fade counts a working copy down in place, so the table itself stays as built
    // and a second run (a test, a scene run alone after the show) starts from the same colours.
    TitlePalette palette = titlePalette;
    const TitlePalette saved = palette;
    const gfx::BigFont font = gfx::makeBigFont();

    setUpMarkCloud();
    loadFlyByPalette(palette);
    machine::seedRandom(machine::dosTime());
    gfx::clearVirtual(0);
    gfx::flipScreen();

    flyBy(font);

    fadeWord(palette);
    gfx::clearVirtual(0);
    gfx::flipScreen();
    loadTitleColours(saved);
    flashPhrase("OUR MAIDEN VOYAGE", font);
    gfx::clearVirtual(0);
    gfx::flipScreen();
    gfx::delayMs(pauseBetweenPhrasesMs);
    flashPhrase("CALLED", font);

    showLogoOnDarkeningGround();
    gfx::delayMs(logoHoldMs);
    gfx::mosaicOut();
}

}  // namespace scenes
