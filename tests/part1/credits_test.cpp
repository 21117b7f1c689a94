// The credits, run once and watched frame by frame: the glowing frame and its blur schedule, the
// text schedule, the brightness bound and the scene's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "scene_run.h"
#include "scenes/part1/part1.h"
#include "scenes/part1/point_engine.h"

namespace {

using namespace part1_test;

// Pass f's picture is flipped at retrace f + 1 and first seen in frame f + 2; its texts are drawn
// after that flip and first seen in frame f + 3.
constexpr int firstPassFrame = 2;
constexpr int creditPasses = 600;

struct CreditFrame {
    int brightest = 0;
    int frameLine = 0;                                            // the frame's top edge, (160, 39)
    std::array<std::uint8_t, 15 * 320> upperText{}, lowerText{};  // rows 20-34 and 164-178
};

CreditFrame observe(const machine::Machine& m) {
    CreditFrame f;
    f.brightest = *std::max_element(m.vga.begin(), m.vga.end());
    f.frameLine = pixel(m, 160, 39);
    std::copy_n(m.vga.begin() + 20 * 320, f.upperText.size(), f.upperText.begin());
    std::copy_n(m.vga.begin() + 164 * 320, f.lowerText.size(), f.lowerText.begin());
    return f;
}

class Credits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        length = runScene(
            scenes::runCredits,
            [](std::int64_t k, const machine::Machine& m) {
                frames.resize(k + 1);
                frames[k] = observe(m);
                if (k >= firstPassFrame + 537 && k <= firstPassFrame + 540) pictures[k] = m.vga;
            },
            [](const machine::Machine& m) {
                pointCount = scenes::part1::pointEngine().pointCount;
                last = observe(m);
                for (std::uint8_t i = 0; i < 64; ++i)
                    greyRamp &= m.dac[i] == machine::Rgb6{i, i, i};
            });
    }

  public:
    static inline std::vector<CreditFrame> frames;
    static inline std::map<std::int64_t, std::array<std::uint8_t, machine::screenBytes>> pictures;
    static inline CreditFrame last;
    static inline std::int64_t length = 0;
    static inline int pointCount = 0;
    static inline bool greyRamp = true;
};

TEST_F(Credits, FrameStaysWhiteUntilTheWideBlurTakesIt) {
    // Passes 0 to 536 blur only inside the frame; pass 537 is the first of the 63 wide ones.
    for (int f = 0; f < 537; ++f) EXPECT_EQ(frames[firstPassFrame + f].frameLine, 63) << f;
    EXPECT_LT(frames[firstPassFrame + 537].frameLine, 63);
    for (int f = 538; f < creditPasses - 1; ++f)
        EXPECT_LE(frames[firstPassFrame + f].frameLine, frames[firstPassFrame + f - 1].frameLine);
    EXPECT_EQ(last.frameLine, 0);
}

TEST_F(Credits, TextsAppearTheFrameAfterTheirPass) {
    std::vector<int> upperChanges, lowerChanges;
    for (int k = firstPassFrame + 1; k < firstPassFrame + 537; ++k) {
        if (frames[k].upperText != frames[k - 1].upperText) upperChanges.push_back(k);
        if (frames[k].lowerText != frames[k - 1].lowerText) lowerChanges.push_back(k);
    }
    EXPECT_EQ(upperChanges, (std::vector<int>{103, 203, 303, 403}));  // GFX, CODE, MUSIC, title
    EXPECT_EQ(lowerChanges, (std::vector<int>{118, 403}));            // KORVAN, 1996 MOONWAKE
    // The wide blur takes the texts down too.
    EXPECT_NE(frames[firstPassFrame + 537].lowerText, frames[firstPassFrame + 536].lowerText);
}

// Rebuilds pass `pass` from the picture of the pass before, with the spokes in `colour`, and
// tells whether it comes out as the scene showed it. The star is replayed with the engine; the
// wide blur is done here from its definition: in place, each pixel the average of its four
// neighbours less one.
bool passMatches(int pass, std::uint8_t colour) {
    using namespace scenes::part1;
    machine::Machine m;
    machine::Bind bind(m);
    gfx::initGraphics();
    resetPointEngine();
    PointEngine& e = pointEngine();
    const Point3 star[] = {{0, 0, 0},     {0, 0, 0},      {10, -10, 10},  {-10, -10, 10},
                           {10, 10, -10}, {-10, 10, -10}, {10, -10, -10}, {-10, -10, -10},
                           {10, 10, 10},  {-10, 10, 10}};
    e.pointCount = 10;
    for (int i = 0; i < 10; ++i) {
        e.points[i] = star[i];
        e.drawOrder[i] = static_cast<std::int16_t>(i);
    }
    e.projection.projScale = 256;
    buildTrigTables();
    Spins spins;
    for (int f = 0; f < pass; ++f) {
        if (spins.anyTurn()) rotatePoints(spins.xy.speed, spins.yz.speed, spins.xz.speed);
        updateSpins(spins);
    }
    if (spins.anyTurn()) rotatePoints(spins.xy.speed, spins.yz.speed, spins.xz.speed);
    const auto& before = Credits::pictures.at(firstPassFrame + pass - 1);
    std::copy(before.begin(), before.end(), gfx::virtualScreen());
    drawSpokes(colour);
    for (int y = 20; y <= 179; ++y)
        for (int x = 67; x <= 279; ++x) {
            const int v = (gfx::getPixel(x + 1, y) + gfx::getPixel(x, y + 1) +
                           gfx::getPixel(x - 1, y) + gfx::getPixel(x, y - 1)) >>
                          2;
            gfx::putPixel(x, y, static_cast<std::uint8_t>(v > 0 ? v - 1 : 0));
        }
    const auto& shown = Credits::pictures.at(firstPassFrame + pass);
    return std::equal(shown.begin(), shown.end(), gfx::virtualScreen());
}

TEST_F(Credits, SpokesDarkenFromPassFiveHundredThirtyNine) {
    EXPECT_TRUE(passMatches(538, 63));
    EXPECT_TRUE(passMatches(539, 62));
    EXPECT_FALSE(passMatches(539, 63));
    EXPECT_TRUE(passMatches(540, 61));
}

TEST_F(Credits, NoPixelIsBrighterThanTheRamp) {
    for (const CreditFrame& f : frames) EXPECT_LE(f.brightest, 63);
    EXPECT_TRUE(greyRamp);
}

TEST_F(Credits, LastsSixHundredRetraces) {
    EXPECT_EQ(length, 600);
    EXPECT_EQ(pointCount, 10);
    EXPECT_LE(last.brightest, 1);  // the last spokes are drawn in 2 and blurred down
}

}  // namespace
