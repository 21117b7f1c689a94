// The opening titles, run once and watched frame by frame: the fly-by's schedule, the fades, the
// logo on its darkening ground, the mosaic and the scene's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "scene_run.h"
#include "scenes/part1/part1.h"
#include "scenes/part1/point_engine.h"
#include "scenes/part1/title_art.h"

namespace {

using namespace part1_test;
using scenes::part1::titleLogo;
using scenes::part1::titleLogoHeight;
using scenes::part1::titleLogoWidth;

// A picture composed in fly-by pass n is flipped at retrace n + 1 and first seen in frame n + 2.
constexpr int firstFlyByFrame = 2;
constexpr int flyByPasses = 260;

struct TitleFrame {
    int wordLeft = -1;  // leftmost column holding a glyph colour (1 to 15) in the word's rows
    int upperRule = 0;  // pixels of the rule colour 16 in row 25
    int lowerRule = 0;  // ... in row 175
    machine::Rgb6 ground, phraseColour, ruleColour;  // DAC entries 0, 15 and 16
    bool wordColoursBlack = false;                   // DAC entries 1 to 15 all black
    bool phraseShown = false;  // colour 15 in the phrases' rows while it is a grey
    bool logoShown = false;    // the logo's rows as drawn at (12, 66)
};

TitleFrame observe(const machine::Machine& m) {
    TitleFrame f;
    for (int y = 180; y <= 194; ++y)
        for (int x = 0; x < machine::screenWidth; ++x) {
            const std::uint8_t p = pixel(m, x, y);
            if (p >= 1 && p <= 15 && (f.wordLeft < 0 || x < f.wordLeft)) f.wordLeft = x;
        }
    for (int x = 0; x < machine::screenWidth; ++x) {
        f.upperRule += pixel(m, x, 25) == 16;
        f.lowerRule += pixel(m, x, 175) == 16;
    }
    f.ground = m.dac[0];
    f.phraseColour = m.dac[15];
    f.ruleColour = m.dac[16];
    f.wordColoursBlack = std::all_of(m.dac.begin() + 1, m.dac.begin() + 16,
                                     [](machine::Rgb6 c) { return c == machine::Rgb6{}; });
    const machine::Rgb6 c = m.dac[15];
    for (int y = 95; y < 110 && c.r == c.g && c.g == c.b && !f.phraseShown; ++y)
        for (int x = 0; x < machine::screenWidth; ++x) f.phraseShown |= pixel(m, x, y) == 15;
    f.logoShown = true;
    for (int r = 0; r < titleLogoHeight && f.logoShown; ++r)
        f.logoShown = std::equal(titleLogo.begin() + r * titleLogoWidth,
                                 titleLogo.begin() + (r + 1) * titleLogoWidth,
                                 m.vga.begin() + (66 + r) * machine::screenWidth + 12);
    return f;
}

class OpeningTitles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        length = runScene(
            scenes::runOpeningTitles,
            [](std::int64_t k, const machine::Machine& m) {
                frames.resize(k + 1);
                frames[k] = observe(m);
            },
            [](const machine::Machine& m) {
                pointCount = scenes::part1::pointEngine().pointCount;
                endDac = m.dac;
                endVga = m.vga;
            });
    }

    static const TitleFrame& pass(int n) { return frames[firstFlyByFrame + n]; }

    static inline std::vector<TitleFrame> frames;
    static inline std::int64_t length = 0;
    static inline int pointCount = 0;
    static inline machine::Dac endDac{};
    static inline std::array<std::uint8_t, machine::screenBytes> endVga{};
};

TEST_F(OpeningTitles, WordSlidesInAndRests) {
    for (int n = 0; n < flyByPasses; ++n) {
        // Hidden for passes 0 to 50, then one pixel a pass from x 319, at rest at 200 from 170.
        const int expected = n <= 50 ? -1 : std::max(370 - n, 200);
        EXPECT_EQ(pass(n).wordLeft, expected) << "pass " << n;
    }
}

TEST_F(OpeningTitles, RulesGrowToFullWidth) {
    for (int n = 0; n < flyByPasses; ++n) {
        const int expected = std::min(2 * n + 4, 320);
        EXPECT_EQ(pass(n).upperRule, expected) << "pass " << n;
        EXPECT_EQ(pass(n).lowerRule, expected) << "pass " << n;
    }
}

TEST_F(OpeningTitles, WordFadesInSixtyThreeRetracesWhileTheRulesStayGrey) {
    const machine::Rgb6 rampGrey{48, 48, 48};
    const int lastFadeFrame = firstFlyByFrame + flyByPasses - 1 + 62;
    for (int k = firstFlyByFrame; k <= lastFadeFrame; ++k)
        EXPECT_EQ(frames[k].ruleColour, rampGrey) << k;
    for (int k = firstFlyByFrame + flyByPasses - 1; k <= lastFadeFrame; ++k)
        EXPECT_EQ(frames[k].upperRule, 320) << k;
    EXPECT_FALSE(frames[lastFadeFrame - 3].wordColoursBlack);
    EXPECT_TRUE(frames[lastFadeFrame].wordColoursBlack);
    EXPECT_EQ(frames[lastFadeFrame].wordLeft, 200);
    EXPECT_EQ(frames[lastFadeFrame + 1].upperRule, 0);
}

TEST_F(OpeningTitles, PhrasesAndGroundFadeToLevelOneNotBlack) {
    std::vector<int> phraseLevels, groundLevels;
    for (const TitleFrame& f : frames) {
        if (f.phraseShown) phraseLevels.push_back(f.phraseColour.r);
        if (f.logoShown) groundLevels.push_back(f.ground.r);
    }
    // Two phrases, each 63 retraces from white to 1.
    ASSERT_EQ(phraseLevels.size(), 126u);
    for (int i = 0; i < 63; ++i) {
        EXPECT_EQ(phraseLevels[i], 63 - i);
        EXPECT_EQ(phraseLevels[63 + i], 63 - i);
    }
    // The logo on white, darkening to 1 and held there for the four seconds.
    ASSERT_GT(groundLevels.size(), 63u + 280u);
    EXPECT_EQ(groundLevels.front(), 63);
    EXPECT_EQ(groundLevels[62], 1);
    EXPECT_EQ(*std::min_element(groundLevels.begin(), groundLevels.end()), 1);
}

TEST_F(OpeningTitles, EndsInTheMosaicWithTheLogoPalette) {
    EXPECT_EQ(pointCount, 279);
    EXPECT_EQ(endDac[0], (machine::Rgb6{1, 1, 1}));
    const gfx::Palette& logo = scenes::part1::logoPalette;
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(endDac[i], (machine::Rgb6{logo[i * 3], logo[i * 3 + 1], logo[i * 3 + 2]})) << i;
    // 64-pixel blocks, each of the colour the picture had at its top-left corner: the logo
    // covers none of those corners.
    EXPECT_TRUE(std::all_of(endVga.begin(), endVga.end(), [](std::uint8_t p) { return p == 0; }));
}

TEST_F(OpeningTitles, LastsItsScriptedFrames) {
    // 260 + 63 + 63 + 63 + 63 retraces, 100 ms between the phrases, 4 s of logo and the six
    // stages of the mosaic, each two ticks or more.
    EXPECT_EQ(length, 842);
}

}  // namespace
