#include "scenes/part1/point_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/part1/title_art.h"

namespace scenes::part1 {

namespace {

// 3.14, not pi: the tables are built with the value the show was written with.
constexpr double angleUnit = 3.14 / 180.0;
constexpr long double depthColourOffset = 50.0;
constexpr int spokeCentreX = 160;
constexpr int spokeCentreY = 100;

// The coprocessor's store to a 16-bit integer with truncation: a value outside the range (or not
// a number) becomes the "integer indefinite" -32768, which lies off the screen like the true
// value would. Converting such a value with a plain cast would be undefined.
//
// The truncation is the nearest double's, which the SSE unit truncates, moved back by one where
// rounding to the double carried it past a whole number: the x87's own truncating store needs
// its rounding mode switched there and back through memory around it, and on some processors,
// depending on where the code lands, those round trips stalled the whole projection (a quarter
// of the show's time in one build, under 1 % in the next).
std::int16_t truncToInt16(long double v) {
    if (!(v > -32769.0L && v < 32768.0L)) return INT16_MIN;
    int n = static_cast<int>(static_cast<double>(v));
    if (v >= 0 ? n > v : n < v) n += v >= 0 ? -1 : 1;
    return static_cast<std::int16_t>(n);
}

// A product of two floats is exact in a double: only the sums of the turns round, and they alone
// are taken in extended precision. Where extended precision is a software type (in the page's
// WebAssembly), that takes most of the turns' work off it.
double exactProduct(float a, float b) {
    return static_cast<double>(a) * b;
}

// The sine and cosine of a speed's angle, the sine carrying the speed's sign.
struct Turn {
    float sn = 0, cs = 1;
};
Turn turnOf(const PointEngine& engine, int speed) {
    const int index = std::abs(speed);
    return {static_cast<float>(signOf(speed)) * engine.sinTable[index], engine.cosTable[index]};
}

// One plane's step: both new coordinates from the pair as it stood before, stored back as floats.
void turnPair(float& u, float& v, const Turn& t) {
    const long double newU =
        static_cast<long double>(exactProduct(u, t.cs)) - exactProduct(v, t.sn);
    const long double newV =
        static_cast<long double>(exactProduct(u, t.sn)) + exactProduct(v, t.cs);
    u = static_cast<float>(newU);
    v = static_cast<float>(newV);
}

bool onScreen(ScreenPoint s) {
    return s.x >= 0 && s.x < gfx::screenWidth && s.y >= 0 && s.y < gfx::screenHeight;
}

void stepSpin(Spin& spin) {
    if (spin.speed >= spin.limit) spin.rising = false;
    if (spin.speed <= -spin.limit) spin.rising = true;
    spin.speed += spin.rising ? 1 : -1;
}

// -1 when point i is farther than point j, 1 when nearer, 0 when level.
int depthOrder(const PointEngine& engine, int i, int j) {
    const float zi = engine.points[i].z;
    const float zj = engine.points[j].z;
    if (zi > zj) return -1;
    if (zi < zj) return 1;
    return 0;
}

}  // namespace

// Each run has an engine of its own, which starts as the program starts.
PointEngine& pointEngine() {
    return machine::current().runLocal<PointEngine>();
}

void resetPointEngine() {
    pointEngine() = PointEngine{};
}

int signOf(int v) {
    return (v > 0) - (v < 0);
}

void drawLine(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int diagonalX = signOf(dx);
    const int diagonalY = signOf(dy);
    const bool mostlyAcross = std::abs(dx) > std::abs(dy);
    const int longCount = mostlyAcross ? std::abs(dx) : std::abs(dy);
    const int shortCount = mostlyAcross ? std::abs(dy) : std::abs(dx);
    const int straightX = mostlyAcross ? diagonalX : 0;
    const int straightY = mostlyAcross ? 0 : diagonalY;
    int err = longCount / 2;
    int x = x1;
    int y = y1;
    for (int i = 0; i <= longCount; ++i) {
        gfx::putPixel(x, y, colour);
        err += shortCount;
        if (err >= longCount) {
            err -= longCount;
            x += diagonalX;
            y += diagonalY;
        } else {
            x += straightX;
            y += straightY;
        }
    }
}

void buildTrigTables() {
    PointEngine& engine = pointEngine();
    for (int n = 1; n < trigTableSize; ++n) {
        const double angle = (n / 10) * angleUnit;
        engine.sinTable[n] = static_cast<float>(std::sin(angle));
        engine.cosTable[n] = static_cast<float>(std::cos(angle));
    }
}

void rotatePoints(int speedXY, int speedYZ, int speedXZ) {
    PointEngine& engine = pointEngine();
    const Turn xy = turnOf(engine, speedXY);
    const Turn yz = turnOf(engine, speedYZ);
    const Turn xz = turnOf(engine, speedXZ);
    for (int k = 0; k < engine.pointCount; ++k) {
        Point3& p = engine.points[k];
        if (speedXY != 0) turnPair(p.x, p.y, xy);
        if (speedYZ != 0) turnPair(p.y, p.z, yz);
        if (speedXZ != 0) turnPair(p.x, p.z, xz);
    }
}

int compareDepth(int i, int j) {
    return depthOrder(pointEngine(), i, j);
}

// By insertion: the order comes from the frame before, which a frame's small turn barely
// disturbs, so each point moves a place or two. Points of equal depth may end in another order
// than a comparison sort leaves them in, which shows nowhere: they have one colour, so where two
// land on one pixel either paints it the same.
void sortDrawOrder(int n) {
    PointEngine& engine = pointEngine();
    std::int16_t* const order = engine.drawOrder.data();
    for (int i = 1; i < n; ++i) {
        const std::int16_t point = order[i];
        int j = i;
        for (; j > 0 && depthOrder(engine, point, order[j - 1]) < 0; --j) order[j] = order[j - 1];
        order[j] = point;
    }
}

ScreenPoint projectPoint(const Point3& p) {
    const Projection& view = pointEngine().projection;
    const long double depth = static_cast<long double>(view.viewDistance) + p.z;
    const long double sx = view.projScale * static_cast<long double>(p.x) / depth + view.centreX;
    const long double sy = view.projScale * static_cast<long double>(p.y) / depth + view.centreY;
    return {truncToInt16(sx), truncToInt16(sy)};
}

void drawPoints() {
    PointEngine& engine = pointEngine();
    for (int i = 0; i < engine.pointCount; ++i) {
        const Point3& p = engine.points[engine.drawOrder[i]];
        const ScreenPoint s = projectPoint(p);
        if (onScreen(s)) {
            const std::int16_t depthColour = truncToInt16(p.z + depthColourOffset);
            gfx::putPixel(s.x, s.y, static_cast<std::uint8_t>(depthColour));
        }
        engine.screenPos[i] = {static_cast<float>(s.x), static_cast<float>(s.y)};
    }
}

void erasePoints() {
    PointEngine& engine = pointEngine();
    for (int i = 0; i < engine.pointCount; ++i) {
        const ScreenPos& s = engine.screenPos[i];
        if (s.x > -1 && s.x < gfx::screenWidth && s.y > -1 && s.y < gfx::screenHeight)
            gfx::putPixel(static_cast<int>(s.x), static_cast<int>(s.y), 0);
    }
}

void drawSpokes(std::uint8_t colour) {
    PointEngine& engine = pointEngine();
    for (int i = 0; i < engine.pointCount; ++i) {
        const ScreenPoint s = projectPoint(engine.points[engine.drawOrder[i]]);
        if (onScreen(s)) drawLine(spokeCentreX, spokeCentreY, s.x, s.y, colour);
        engine.screenPos[i] = {static_cast<float>(s.x), static_cast<float>(s.y)};
    }
}

void updateSpins(Spins& spins) {
    stepSpin(spins.xy);
    stepSpin(spins.yz);
    stepSpin(spins.xz);
}

void buildMarkPoints() {
    PointEngine& engine = pointEngine();
    for (int z = 0; z < 3; ++z) {
        for (const MarkDot& dot : markDots) {
            // A second cloud does not fit: stop at the end of the store rather than write past it.
            if (engine.pointCount == pointCapacity) return;
            engine.points[engine.pointCount++] = {static_cast<float>(dot.x - 11),
                                                  static_cast<float>(dot.y - 3),
                                                  static_cast<float>(z)};
        }
    }
}

void drawTitleLogo(int x, int y) {
    for (int r = 0; r < titleLogoHeight; ++r) {
        if (y + r < 0 || y + r >= gfx::screenHeight) continue;
        std::copy_n(titleLogo.begin() + r * titleLogoWidth, titleLogoWidth,
                    gfx::virtualScreen() + (y + r) * gfx::screenWidth + x);
    }
}

}  // namespace scenes::part1
