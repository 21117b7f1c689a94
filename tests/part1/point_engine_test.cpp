// The part-one point engine: its tables, rotation, projection, drawing and spins, on a fresh
// machine and a fresh engine for every test.
#include "scenes/part1/point_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/part1/title_art.h"

namespace {

using namespace scenes::part1;
using Pixel = std::pair<int, int>;

class PointEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::initGraphics();
        resetPointEngine();
        buildTrigTables();
    }

    void setPoints(const std::vector<Point3>& ps) {
        PointEngine& e = pointEngine();
        e.pointCount = static_cast<std::int16_t>(ps.size());
        for (std::size_t i = 0; i < ps.size(); ++i) {
            e.points[i] = ps[i];
            e.drawOrder[i] = static_cast<std::int16_t>(i);
        }
    }

    std::set<Pixel> pixelsNot(std::uint8_t background) {
        std::set<Pixel> set;
        for (int y = 0; y < gfx::screenHeight; ++y)
            for (int x = 0; x < gfx::screenWidth; ++x)
                if (gfx::getPixel(x, y) != background) set.insert({x, y});
        return set;
    }

    machine::Machine m;
    machine::Bind bind{m};
};

TEST_F(PointEngineTest, TrigTablesHoldElevenAnglesOfThreePointOneFour) {
    const PointEngine& e = pointEngine();
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(e.sinTable[n], 0.0f) << n;
        EXPECT_EQ(e.cosTable[n], 1.0f) << n;
    }
    // Each index's angle is its tens digit in units of 3.14 / 180, rounded once to float.
    for (int n : {10, 19, 50, 55, 99, 100}) {
        const double angle = (n / 10) * (3.14 / 180.0);
        EXPECT_EQ(e.sinTable[n], static_cast<float>(std::sin(angle))) << n;
        EXPECT_EQ(e.cosTable[n], static_cast<float>(std::cos(angle))) << n;
    }
    // 3.14, not pi: the difference shows in float.
    EXPECT_NE(e.sinTable[100], static_cast<float>(std::sin(10 * std::numbers::pi / 180.0)));
}

TEST_F(PointEngineTest, RotationByOppositeSpeedsReturnsEveryPoint) {
    buildMarkPoints();
    const auto before = pointEngine().points;
    const int cases[][3] = {{20, 0, 0}, {0, 35, 0}, {0, 0, 100}, {-47, 0, 0}};
    for (const auto& c : cases) {
        rotatePoints(c[0], c[1], c[2]);
        rotatePoints(-c[0], -c[1], -c[2]);
        for (int k = 0; k < pointEngine().pointCount; ++k) {
            const Point3& p = pointEngine().points[k];
            EXPECT_NEAR(p.x, before[k].x, 1e-5) << c[0] << "," << c[1] << "," << c[2];
            EXPECT_NEAR(p.y, before[k].y, 1e-5);
            EXPECT_NEAR(p.z, before[k].z, 1e-5);
        }
    }
}

TEST_F(PointEngineTest, SlowSpeedsLeaveThePointsExactlyAlone) {
    buildMarkPoints();
    const auto before = pointEngine().points;
    rotatePoints(0, 0, 0);
    rotatePoints(9, -9, 5);
    EXPECT_EQ(std::memcmp(&before, &pointEngine().points, sizeof before), 0);
}

TEST_F(PointEngineTest, PlanesTurnInOrderXyThenYzThenXz) {
    setPoints({{3, -2, 5}});
    rotatePoints(20, 34, -51);
    // The same three turns in double precision, in that order; another order or another sign
    // lands far away.
    const double a = 2 * 3.14 / 180, b = 3 * 3.14 / 180, c = -5 * 3.14 / 180;
    double x = 3, y = -2, z = 5;
    std::tie(x, y) =
        std::pair{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
    std::tie(y, z) =
        std::pair{y * std::cos(b) - z * std::sin(b), y * std::sin(b) + z * std::cos(b)};
    std::tie(x, z) =
        std::pair{x * std::cos(c) - z * std::sin(c), x * std::sin(c) + z * std::cos(c)};
    const Point3& p = pointEngine().points[0];
    EXPECT_NEAR(p.x, x, 1e-5);
    EXPECT_NEAR(p.y, y, 1e-5);
    EXPECT_NEAR(p.z, z, 1e-5);
}

TEST_F(PointEngineTest, DrawLineExamples) {
    struct Case {
        int x1, y1, x2, y2;
        std::set<Pixel> pixels;
    };
    const Case cases[] = {
        {5, 5, 5, 5, {{5, 5}}},                                  // ends coincide: one pixel
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},          // the diagonal
        {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},  // steps down once, midway
        {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}, {0, 0}}},  // the same, drawn backwards
        {10, 10, 11, 14, {{10, 10}, {10, 11}, {11, 12}, {11, 13}, {11, 14}}},  // steep
        {160, 100, 157, 100, {{157, 100}, {158, 100}, {159, 100}, {160, 100}}},
    };
    for (const Case& c : cases) {
        gfx::clearVirtual(0);
        drawLine(c.x1, c.y1, c.x2, c.y2, 9);
        EXPECT_EQ(pixelsNot(0), c.pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST_F(PointEngineTest, ProjectionTruncatesTowardZero) {
    pointEngine().projection.centreX = 0;
    // 512 * (-7/64) / 80 = -0.7 exactly as the point is stored: it lands in column 0.
    setPoints({{-7.0f / 64, 0, 0}, {-0.2f, 1.0f, 0}});
    EXPECT_EQ(projectPoint(pointEngine().points[0]).x, 0);
    EXPECT_EQ(projectPoint(pointEngine().points[1]).x, -1);   // -1.28: off the screen
    EXPECT_EQ(projectPoint(pointEngine().points[1]).y, 106);  // 100 + 6.4
    drawPoints();
    EXPECT_EQ(pixelsNot(0), (std::set<Pixel>{{0, 100}}));
}

TEST_F(PointEngineTest, DotsTakeTheirDepthAsColour) {
    // -2^-56 takes 50 a hair below it, nearer to 50 than a double can tell: still 49.
    const std::pair<float, int> cases[] = {{0, 50},     {-10, 40}, {2.9f, 52},
                                           {-0.5f, 49}, {12, 62},  {-0x1p-56f, 49}};
    for (const auto& [z, colour] : cases) {
        setPoints({{0, 0, z}});
        drawPoints();
        EXPECT_EQ(gfx::getPixel(160, 100), colour) << "z " << z;
    }
}

TEST_F(PointEngineTest, NearDotsArePaintedOverFarOnes) {
    // Three dots on the line of sight through the centre, all projecting to (160, 100).
    setPoints({{0, 0, 1}, {0, 0, -5}, {0, 0, 7}});
    sortDrawOrder(3);
    EXPECT_EQ(pointEngine().drawOrder[0], 2);
    EXPECT_EQ(pointEngine().drawOrder[2], 1);
    drawPoints();
    EXPECT_EQ(gfx::getPixel(160, 100), 45);
    EXPECT_EQ(compareDepth(0, 0), 0);
}

TEST_F(PointEngineTest, OffScreenPointsAreNeitherDrawnNorErased) {
    // Right of the screen, above it, and in the eye (a zero depth must not crash the projection).
    setPoints({{40, 0, 0}, {0, -20, 0}, {5, 5, -80}, {1, 1, 0}});
    gfx::clearVirtual(3);
    drawPoints();
    EXPECT_EQ(pixelsNot(3), (std::set<Pixel>{{166, 106}}));
    const PointEngine& e = pointEngine();
    EXPECT_EQ(e.screenPos[0].x, 416.0f);
    EXPECT_EQ(e.screenPos[1].y, -28.0f);
    erasePoints();
    EXPECT_EQ(gfx::getPixel(166, 106), 0);
    EXPECT_EQ(pixelsNot(3), (std::set<Pixel>{{166, 106}}));
}

TEST_F(PointEngineTest, FirstEraseAfterProgramStartClearsPixelZeroOnly) {
    buildMarkPoints();
    gfx::clearVirtual(7);
    erasePoints();
    EXPECT_EQ(pixelsNot(7), (std::set<Pixel>{{0, 0}}));
}

TEST_F(PointEngineTest, SpokesRunFromTheScreenCentre) {
    // Both points project to the projection's centre (100, 100), but the spokes start at the
    // screen's: one line from (160, 100) to (100, 100), drawn twice.
    pointEngine().projection.centreX = 100;
    setPoints({{0, 0, 0}, {0, 0, 0}});
    drawSpokes(63);
    std::set<Pixel> line;
    for (int x = 100; x <= 160; ++x) line.insert({x, 100});
    EXPECT_EQ(pixelsNot(0), line);
    EXPECT_EQ(pointEngine().screenPos[1].x, 100.0f);
}

TEST_F(PointEngineTest, SpinsAreTriangleWaves) {
    Spins spins;
    std::vector<int> xy, yz, xz;
    for (int frame = 0; frame < 480; ++frame) {
        updateSpins(spins);
        xy.push_back(spins.xy.speed);
        yz.push_back(spins.yz.speed);
        xz.push_back(spins.xz.speed);
    }
    // Up to the limit, down to its negative, back to 0: periods 140, 180 and 200 frames.
    const std::pair<const std::vector<int>*, int> waves[] = {{&xy, 35}, {&yz, 45}, {&xz, 50}};
    for (const auto& [wave, limit] : waves) {
        EXPECT_EQ((*wave)[limit - 1], limit);
        EXPECT_EQ((*wave)[3 * limit - 1], -limit);
        EXPECT_EQ((*wave)[4 * limit - 1], 0);
        EXPECT_EQ((*wave)[4 * limit], 1);
    }
    // Frames 290 and 480 (after 290 and 480 steps) are the ones whose speeds cancel.
    for (int frame : {290, 480}) EXPECT_EQ(xy[frame - 1] + yz[frame - 1] + xz[frame - 1], 0);
}

}  // namespace
