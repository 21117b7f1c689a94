#pragma once
// Part two, the orbit paintings: two points turn about the screen centre, each by one of five
// slightly uneven rotations picked at random, and after every step a 10 x 10 block is stamped
// where they stand. A stamp adds one to every pixel it covers, so a pixel's index counts the
// passes over it and the palette turns the counts into bands of colour.

#include <array>
#include <cstdint>

#include "gfx/graphics.h"

namespace scenes {

void runPartTwo();
// This module's line of the /ver build report.
void printPart2BuildLine();

namespace part2 {

inline constexpr int rotationCount = 5;
inline constexpr int angleSetCount = 5;

// Entry k turns by cos(a_k) and sin(b_k); where b_k > a_k the turn also pushes the point outward.
struct Rotations {
    std::array<float, rotationCount> cos{};
    std::array<float, rotationCount> sin{};
};
// set is 1 to 5, as the pictures use them.
Rotations angleSet(int set);

struct OrbitPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// One run's state; every run starts from these values.
struct Orbit {
    OrbitPoint p{35.0f, 0.0f};
    OrbitPoint q{45.0f, 0.0f};
    std::uint8_t jP = 1;              // rotation P turns by, 1 to 4
    std::uint8_t jQ = 2;              // rotation Q turns by, 0 to 4
    std::uint8_t stepsSinceDraw = 0;  // 0 to 99: new rotations are drawn every 100 steps
};

struct StampAt {
    int x = 0;  // both within the signed 16-bit range
    int y = 0;
};

// One step: turns both points, draws new rotations every 100th step (with the generator) and
// returns where this step's stamp goes: across from Q, down from P.
StampAt orbitStep(Orbit& orbit, const Rotations& rotations, float scale);

// Adds one to every on-screen pixel of the 10 x 10 block at (x, y) on the display.
void stampBlock(int x, int y);

// Palette A is the scene's starting palette and palette B the rainbow of pictures 2 and 3.
extern const gfx::Palette orbitPaletteA;
extern const gfx::Palette orbitPaletteB;

// What the scene carries from run to run.
struct OrbitScene {
    Rotations rotations = angleSet(1);
    gfx::Palette fadingPaletteA = orbitPaletteA;  // darkened by the last run
    std::uint32_t steps = 0;                      // across all runs, for the pacing
};

// count steps from a fresh orbit, one stamp each, on the picture on the display.
void orbitRun(OrbitScene& scene, std::uint32_t count, float scale);
// As orbitRun, fading palette A 63 times along the way.
void orbitRunFading(OrbitScene& scene, std::uint32_t count, float scale);
// Lowers every non-zero component by one and loads the whole palette.
void fadeOrbitPalette(gfx::Palette& palette);

}  // namespace part2
}  // namespace scenes
