#include "scenes/part2/part2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/build_report.h"
#include "gfx/text.h"
#include "machine/machine.h"
#include "scenes/key_palette.h"

namespace scenes {
namespace part2 {

namespace {

// Angle pairs in degrees, one row per picture's set: entry k turns by cos(a) and sin(b).
struct AnglePair {
    double a;
    double b;
};
using AngleSet = std::array<AnglePair, rotationCount>;
constexpr std::array<AngleSet, angleSetCount> angleSets{{
    //  k = 0         k = 1         k = 2         k = 3         k = 4
    {{{3, 3.05}, {4, 4.55}, {3, 3.05}, {1, 1.55}, {3, 3.05}}},  // set 1
    {{{3, 3.1}, {4.9, 5}, {3, 3.1}, {1, 1.2}, {3, 3.25}}},      // set 2
    {{{3, 3.05}, {4, 4.05}, {3, 3.05}, {1, 1.05}, {3, 3.05}}},  // set 3
    {{{3, 3.25}, {4, 4.35}, {3, 3.15}, {1, 1.45}, {3, 3.25}}},  // set 4
    {{{3, 3.01}, {4, 4}, {3, 3.01}, {1, 1}, {2, 2}}},           // set 5
}};

// The show turns degrees into radians with 3.14 for pi; the pictures are grown with it.
constexpr double roughPi = 3.14;

constexpr std::array<PaletteKey, 15> paletteBKeys{{
    // black, then a rainbow sweep
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {21, 63, 0, 0},
    {41, 0, 63, 0},
    {61, 0, 0, 63},
    {81, 63, 0, 63},
    {101, 63, 63, 0},
    {112, 63, 47, 0},
    {120, 63, 35, 0},
    {149, 42, 63, 0},
    {159, 62, 63, 0},
    {160, 63, 63, 0},
    {193, 63, 0, 1},
    {225, 63, 0, 33},
    {255, 0, 0, 0},
}};

// Two entries of palette B's last slope sit one step below the straight line; the pictures
// were made with them as they are.
constexpr std::array<PaletteKey, 2> paletteBOffLine{{
    {235, 41, 0, 21},
    {245, 21, 0, 10},
}};

constexpr gfx::Palette makePaletteB() {
    gfx::Palette palette = paletteFromKeys(paletteBKeys);
    for (const PaletteKey& entry : paletteBOffLine) {
        palette[entry.index * 3] = entry.r;
        palette[entry.index * 3 + 1] = entry.g;
        palette[entry.index * 3 + 2] = entry.b;
    }
    return palette;
}

constexpr int blockSize = 10;
constexpr int stepsPerDraw = 100;
constexpr int fadeCount = 63;  // enough to bring a component of 63 to black
// The show stamps as fast as the machine can; here the stamps are paced like a PC of the day,
// so the pictures grow in front of the viewer (288,000 steps, about 41 seconds).
constexpr std::uint32_t stepsPerRetrace = 100;
constexpr float wideScale = 2.6f;
constexpr double centreX = 160.0;
constexpr double centreY = 100.0;

float rounded(double v) {
    return static_cast<float>(v);
}

// Products and sums in double, the result stored as a float: the pictures depend on exactly
// this rounding.
OrbitPoint turned(OrbitPoint point, float c, float s) {
    const double x = point.x;
    const double y = point.y;
    return {rounded(double{c} * x - double{s} * y), rounded(double{s} * x + double{c} * y)};
}

// Truncated toward zero and cut to a signed 16-bit coordinate: far points wrap back onto the
// screen now and then, which the pictures show as stray blocks. Within the 32-bit range the
// conversion truncates and keeps the low 16 bits as they are; beyond it fmod, which is exact,
// finds them however far the point is. A value without an integer (never reached by the
// pictures) goes off-screen.
int coordinate(double v) {
    constexpr double int32Bound = 2147483648.0;
    if (v > -int32Bound && v < int32Bound)
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(v)));
    if (!std::isfinite(v)) return std::numeric_limits<std::int16_t>::min();
    const auto low = static_cast<std::int32_t>(std::fmod(std::trunc(v), 65536.0));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low));
}

std::uint8_t drawRotation() {
    return static_cast<std::uint8_t>(machine::nextRandom() % 4 + 1);
}

void paceStep(OrbitScene& scene) {
    if (++scene.steps % stepsPerRetrace == 0) gfx::waitRetrace();
}

void stampStep(Orbit& orbit, const OrbitScene& scene, float scale) {
    const StampAt at = orbitStep(orbit, scene.rotations, scale);
    stampBlock(at.x, at.y);
}

void writeWordOverPicture() {
    std::memcpy(gfx::virtualScreen(), gfx::vgaScreen(), gfx::screenBytes);
    gfx::drawBigTextColor(gfx::centred, 95, "MOONWAKE", gfx::makeBigFont(), 15);
    gfx::flipScreen();
}

}  // namespace

constinit const gfx::Palette orbitPaletteA = paletteFromKeys(colourHumpKeys);
constinit const gfx::Palette orbitPaletteB = makePaletteB();

Rotations angleSet(int set) {
    Rotations rotations;
    const AngleSet& angles = angleSets[set - 1];
    for (int k = 0; k < rotationCount; ++k) {
        rotations.cos[k] = rounded(std::cos(angles[k].a * roughPi / 180.0));
        rotations.sin[k] = rounded(std::sin(angles[k].b * roughPi / 180.0));
    }
    return rotations;
}

StampAt orbitStep(Orbit& orbit, const Rotations& rotations, float scale) {
    const OrbitPoint p = turned(orbit.p, rotations.cos[orbit.jP], rotations.sin[orbit.jP]);
    const OrbitPoint q = turned(orbit.q, rotations.cos[orbit.jQ], rotations.sin[orbit.jQ]);
    if (++orbit.stepsSinceDraw == stepsPerDraw) {
        orbit.stepsSinceDraw = 0;
        orbit.jQ = drawRotation();
        orbit.jP = drawRotation();
    }
    // The two points never share a rotation; P keeps off entry 0, which Q reaches only from 4.
    if (orbit.jP == orbit.jQ) orbit.jQ = (orbit.jQ + 1) % rotationCount;
    orbit.p = p;
    orbit.q = q;
    return {coordinate(double{q.x} * scale + centreX), coordinate(double{p.y} * scale + centreY)};
}

void stampBlock(int x, int y) {
    std::uint8_t* screen = gfx::vgaScreen();
    // Nearly every stamp lies whole on the screen: rows of a fixed width, which the compiler
    // turns into a few wide adds instead of ten single ones.
    if (x >= 0 && x <= gfx::screenWidth - blockSize && y >= 0 &&
        y <= gfx::screenHeight - blockSize) {
        for (int row = y; row < y + blockSize; ++row) {
            std::uint8_t* const line = screen + row * gfx::screenWidth + x;
            for (int column = 0; column < blockSize; ++column) ++line[column];
        }
        return;
    }
    const int left = std::max(x, 0);
    const int right = std::min(x + blockSize, gfx::screenWidth);
    const int top = std::max(y, 0);
    const int bottom = std::min(y + blockSize, gfx::screenHeight);
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column) ++screen[row * gfx::screenWidth + column];
}

void orbitRun(OrbitScene& scene, std::uint32_t count, float scale) {
    Orbit orbit;
    for (std::uint32_t step = 0; step < count; ++step) {
        stampStep(orbit, scene, scale);
        paceStep(scene);
    }
}

void orbitRunFading(OrbitScene& scene, std::uint32_t count, float scale) {
    const std::uint32_t stepsPerFade = count / fadeCount;
    std::uint32_t sinceFade = 0;
    Orbit orbit;
    for (std::uint32_t step = 0; step < count; ++step) {
        stampStep(orbit, scene, scale);
        if (++sinceFade == stepsPerFade) {
            sinceFade = 0;
            fadeOrbitPalette(scene.fadingPaletteA);
        }
        paceStep(scene);
    }
}

void fadeOrbitPalette(gfx::Palette& palette) {
    for (std::uint8_t& component : palette)
        if (component > 0) --component;
    gfx::loadPalette(palette);
}

}  // namespace part2

void runPartTwo() {
    using namespace part2;
    machine::seedRandom(machine::dosTime());
    OrbitScene scene;
    gfx::loadPalette(scene.fadingPaletteA);

    gfx::clearScreen(0);
    scene.rotations = angleSet(1);
    orbitRun(scene, 45000, 1.0f);

    gfx::clearScreen(0);
    scene.rotations = angleSet(2);
    gfx::loadPalette(orbitPaletteB);
    orbitRun(scene, 40000, 1.0f);

    gfx::clearScreen(0);
    scene.rotations = angleSet(3);
    orbitRun(scene, 75000, 1.0f);

    gfx::clearScreen(0);
    gfx::loadPalette(scene.fadingPaletteA);
    scene.rotations = angleSet(4);
    orbitRun(scene, 38000, 1.0f);

    gfx::clearScreen(0);
    scene.rotations = angleSet(5);
    orbitRun(scene, 45000, wideScale);

    writeWordOverPicture();
    orbitRunFading(scene, 45000, wideScale);
}

void printPart2BuildLine() {
    gfx::printBuildLine("PART2\\PART2", __DATE__, __TIME__);
}

}  // namespace scenes
