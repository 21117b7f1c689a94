#pragma once
// The small 3D point engine of part one, shared by the opening titles and the credits: a store of
// points in 32-bit floats, sine and cosine tables for eleven small angles, an incremental rotation
// in the three coordinate planes, a perspective projection, a depth sort of the drawing order,
// and three ways of putting the points on the screen (depth-coloured dots, their erasure, spokes
// from the screen centre). Everything draws into virtualScreen.
//
// The arithmetic is the show's: every stored value is a 32-bit float computed in extended
// precision, and screen positions are truncated toward zero. A pixel off by one here shows up
// as a different picture, so the order of the operations below is part of the look.

#include <array>
#include <cstdint>

namespace scenes::part1 {

inline constexpr int pointCapacity = 552;
inline constexpr int trigTableSize = 101;  // indices 1 to 100; 0 is never used

struct Point3 {
    float x = 0, y = 0, z = 0;
};

// Where a draw position landed on the screen the last time it was drawn; integers held as floats.
struct ScreenPos {
    float x = 0, y = 0;
};

struct Projection {
    std::int16_t centreX = 160;
    std::int16_t centreY = 100;
    std::int16_t viewDistance = 80;
    std::int16_t projScale = 512;
};

// The module-wide state of the engine. A default-constructed engine is the state at program
// start: an empty store, zero draw order and screen positions, the initial projection.
struct PointEngine {
    std::array<Point3, pointCapacity> points{};
    std::int16_t pointCount = 0;
    std::array<std::int16_t, pointCapacity> drawOrder{};  // indices into points, far first
    std::array<ScreenPos, pointCapacity> screenPos{};     // by draw position, not by point
    std::array<float, trigTableSize> sinTable{};
    std::array<float, trigTableSize> cosTable{};
    Projection projection;
};

// The engine of the run bound to this thread, which both scenes work on; each run starts with
// a fresh one. resetPointEngine returns it to the program-start state within a run (for tests).
PointEngine& pointEngine();
void resetPointEngine();

// One rotation speed: a triangle wave between -limit and limit, stepped once a frame.
struct Spin {
    std::int16_t speed = 0;
    std::int16_t limit = 0;
    bool rising = true;
};

// The three plane speeds a scene feeds to rotatePoints, starting at 0 and rising.
struct Spins {
    Spin xy{0, 35};
    Spin yz{0, 45};
    Spin xz{0, 50};

    bool anyTurn() const { return xy.speed + yz.speed + xz.speed != 0; }
};

int signOf(int v);

// Bresenham between two points, both ends included; no clipping, the caller keeps both ends on
// the screen.
void drawLine(int x1, int y1, int x2, int y2, std::uint8_t colour);

// Sine and cosine of 0 to 10 angle units (3.14 / 180 radian each) for the speeds 1 to 100: a
// speed's angle is its tens digit, so speeds below 10 do not turn at all.
void buildTrigTables();

// Turns points 0 to pointCount - 1 in place, by the speeds' table angles, in the planes XY, YZ
// and XZ in that order. Speeds are -100 to 100; the rotation accumulates frame after frame.
void rotatePoints(int speedXY, int speedYZ, int speedXZ);

// -1 when point i is farther (larger z) than point j, 1 when nearer, 0 when level.
int compareDepth(int i, int j);
// Sorts the first n draw positions far to near, so near points are painted last.
void sortDrawOrder(int n);

struct ScreenPoint {
    std::int16_t x = 0, y = 0;
};
ScreenPoint projectPoint(const Point3& p);

// A dot per point in draw order, coloured by depth (trunc(z + 50)), skipped when off the screen;
// every position, on the screen or not, is remembered for erasePoints.
void drawPoints();
// Clears the dots remembered by the last drawPoints (or drawSpokes).
void erasePoints();
// A line from the screen centre (160, 100) to each point that projects onto the screen.
void drawSpokes(std::uint8_t colour);

// One frame's step of the three speeds.
void updateSpins(Spins& spins);

// Appends the dot-matrix mark three layers deep: (x - 11, y - 3, z) for z = 0, 1, 2.
void buildMarkPoints();
// Copies the title logo's rows, background included, with its top-left corner at (x, y); rows
// outside 0 to 199 are left out.
void drawTitleLogo(int x, int y);

}  // namespace scenes::part1
