// The opening titles' pictures: the mark's dots and the cloud built from them, the title logo,
// its palette, and the copy of the logo onto the screen.
#include "scenes/part1/title_art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/part1/point_engine.h"

namespace {

using namespace scenes::part1;

TEST(MarkDots, NinetyThreeDistinctDotsInThreeLetters) {
    std::set<std::pair<int, int>> dots;
    std::set<int> columns;
    for (const MarkDot& d : markDots) {
        EXPECT_LT(d.x, markColumns);
        EXPECT_LT(d.y, markRows);
        dots.insert({d.x, d.y});
        columns.insert(d.x);
    }
    EXPECT_EQ(dots.size(), 93u);
    // Three letters of seven columns with a free column between them.
    EXPECT_EQ(columns.size(), 21u);
    EXPECT_FALSE(columns.count(7));
    EXPECT_FALSE(columns.count(15));
}

TEST(MarkDots, CloudIsThreeLayersAroundTheOrigin) {
    machine::Machine m;
    machine::Bind bind(m);
    resetPointEngine();
    buildMarkPoints();
    const PointEngine& e = pointEngine();
    ASSERT_EQ(e.pointCount, 279);
    for (int k = 0; k < e.pointCount; ++k) {
        const Point3& p = e.points[k];
        EXPECT_EQ(p.x, markDots[k % 93].x - 11);
        EXPECT_EQ(p.y, markDots[k % 93].y - 3);
        EXPECT_EQ(p.z, k / 93);
    }
    // A second cloud stops at the end of the store instead of running past it.
    buildMarkPoints();
    EXPECT_EQ(e.pointCount, pointCapacity);
}

TEST(LogoPalette, BlackRedsGreyRampWhite) {
    auto entry = [](int i) {
        return machine::Rgb6{logoPalette[i * 3], logoPalette[i * 3 + 1], logoPalette[i * 3 + 2]};
    };
    EXPECT_EQ(entry(0), (machine::Rgb6{0, 0, 0}));
    std::set<std::tuple<int, int, int>> reds;
    for (int i = 1; i <= 227; ++i) {
        const machine::Rgb6 c = entry(i);
        EXPECT_GT(c.r, c.g) << i;  // red leads: reds and pinks, no greys or purples
        EXPECT_GE(c.r, c.b) << i;
        reds.insert({c.r, c.g, c.b});
    }
    EXPECT_EQ(reds.size(), 227u);
    for (int k = 0; k < 27; ++k) {
        const auto level = static_cast<std::uint8_t>(55 - 2 * k);
        EXPECT_EQ(entry(228 + k), (machine::Rgb6{level, level, level})) << 228 + k;
    }
    EXPECT_EQ(entry(255), (machine::Rgb6{63, 63, 63}));
    for (std::uint8_t c : logoPalette) EXPECT_LE(c, 63);
}

TEST(TitleLogo, StandsOnItsGroundForALittleOverHalfThePixels) {
    const auto ground = std::count(titleLogo.begin(), titleLogo.end(), 0);
    EXPECT_GT(ground, static_cast<long>(titleLogo.size()) / 2);
    EXPECT_LT(ground, static_cast<long>(titleLogo.size()) * 2 / 3);
    // Letters in the reds and a shadow from the ramp both show.
    EXPECT_TRUE(std::any_of(titleLogo.begin(), titleLogo.end(),
                            [](std::uint8_t p) { return p >= 1 && p <= 227; }));
    EXPECT_TRUE(std::any_of(titleLogo.begin(), titleLogo.end(),
                            [](std::uint8_t p) { return p >= 228 && p <= 254; }));
}

TEST(TitleLogo, CopiesRowsWholeAndLeavesOutRowsOffTheScreen) {
    machine::Machine m;
    machine::Bind bind(m);
    gfx::initGraphics();
    for (int top : {-10, 170}) {
        gfx::clearVirtual(77);
        drawTitleLogo(12, top);
        for (int y = 0; y < gfx::screenHeight; ++y) {
            const int r = y - top;
            const bool inLogo = r >= 0 && r < titleLogoHeight;
            EXPECT_EQ(gfx::getPixel(11, y), 77);
            EXPECT_EQ(gfx::getPixel(12, y), inLogo ? titleLogo[r * titleLogoWidth] : 77)
                << "top " << top << " row " << y;
            EXPECT_EQ(gfx::getPixel(300, y), inLogo ? titleLogo[r * titleLogoWidth + 288] : 77);
            EXPECT_EQ(gfx::getPixel(301, y), 77);
        }
        // Nothing lands past the picture, not even in the block's unshown tail.
        EXPECT_EQ(gfx::virtualScreen()[gfx::screenBytes + 12], 0);
    }
}

}  // namespace
