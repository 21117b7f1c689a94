// The credits: a wire star (spokes from the screen centre to the corners of a spinning cube)
// glows inside a white frame, smeared every frame by an in-place blur, while the credits appear
// above and below the frame. In the last frames the blur widens over the whole panel and takes
// everything down towards black.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "gfx/graphics.h"
#include "gfx/text.h"
#include "scenes/part1/part1.h"
#include "scenes/part1/point_engine.h"

namespace scenes {

namespace {

using namespace part1;

// Points 0 and 1 sit at the origin, so their spokes are single pixels at the centre; 2 to 9 are
// the corners of a cube of edge 20.
constexpr std::array<Point3, 10> starPoints = {{
    {0, 0, 0},
    {0, 0, 0},
    {10, -10, 10},
    {-10, -10, 10},
    {10, 10, -10},
    {-10, 10, -10},
    {10, -10, -10},
    {-10, -10, -10},
    {10, 10, 10},
    {-10, 10, 10},
}};
// At this scale the corners stay within 57 pixels of the centre: inside the frame.
constexpr Projection creditsProjection{
    .centreX = 160, .centreY = 100, .viewDistance = 80, .projScale = 256};
// Only the first eight draw positions are sorted; with one colour for every spoke the order
// shows nowhere.
constexpr int sortedDrawPositions = 8;

constexpr int creditFrames = 600;
constexpr int firstFadeFrame = 537;
constexpr std::uint8_t white = 63;
constexpr int greyEntries = 64;  // 0 to 63: a pixel's value is its brightness
constexpr int firstBlackEntry = 64;
constexpr int lastBlackEntry = 126;

// Both ends inclusive.
struct Area {
    int left, top, right, bottom;
};
// The inside of the frame: its blur reads the frame lines but never writes them, so the frame
// stays white and feeds light inwards.
constexpr Area framedPanel{100, 40, 219, 159};
// Frame and texts: the closing blur takes them down with the star.
constexpr Area wholePanel{67, 20, 279, 179};

enum class ClearFirst { none, upperBox, bothBoxes };

struct Credit {
    int frame;  // drawn after this frame's flip, so first shown with the next one
    ClearFirst clear;
    int y;
    std::string_view text;
};
// clang-format off
constexpr std::array<Credit, 6> creditSchedule = {{
    {100, ClearFirst::upperBox,  20,  "GFX"},
    {115, ClearFirst::none,      164, "KORVAN"},
    {200, ClearFirst::upperBox,  20,  "CODE"},
    {300, ClearFirst::upperBox,  20,  "MUSIC"},
    {400, ClearFirst::bothBoxes, 20,  "NIGHTCARNIVAL"},
    {400, ClearFirst::none,      164, "\\dda MOONWAKE"},  // the font's codes for 1996
}};
// clang-format on

void setUpStar() {
    PointEngine& engine = pointEngine();
    engine.projection = creditsProjection;
    engine.pointCount = starPoints.size();
    std::copy(starPoints.begin(), starPoints.end(), engine.points.begin());
    std::memset(gfx::virtualScreen(), 0, gfx::virtualScreenBytes);
    gfx::clearScreen(0);
    for (int i = 0; i < engine.pointCount; ++i) engine.drawOrder[i] = static_cast<std::int16_t>(i);
    buildTrigTables();
}

void loadGreyPalette() {
    for (int i = 0; i < greyEntries; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        gfx::setColor(level, level, level, level);
    }
    for (int i = firstBlackEntry; i <= lastBlackEntry; ++i)
        gfx::setColor(static_cast<std::uint8_t>(i), 0, 0, 0);
}

void drawFrame() {
    drawLine(100, 39, 220, 39, white);
    drawLine(100, 160, 220, 160, white);
    drawLine(99, 39, 99, 160, white);
    drawLine(220, 40, 220, 160, white);
}

// In place, top to bottom and left to right: the left and upper neighbours are already this
// pass's values, the right and lower ones not yet, which drags the glow down and to the right.
//
// Only the left neighbour chains one pixel to the next: the other three are known before the row
// is begun (the row above is done, the row below and the right neighbours are untouched), so
// their sums are taken for the whole row first, in a loop the compiler vectorises, and what is
// left is the chain along the row.
using KnownSums = std::array<std::uint16_t, gfx::screenWidth>;

// Each pixel is (its known sum k + the pixel p left of it) / 4, less the decay and at least 0:
// max(k - 4 decay + p, 0) >> 2, with the arithmetic shift rounding down. Four links of that
// chain fold into one, as floors of quotients nest ((a1 + ((a0 + p) >> 2)) >> 2 is
// (4 a1 + a0 + p) >> 4) and the shift and the maximum commute: pixel i of four is
// max((s_i + p) >> 2 (i + 1), c_i), where the weighted sums s_i of the known parts and the floors
// c_i (the chain's values from a black pixel 0) do not wait for p. So the chain moves four pixels
// a step with one add, one shift and one maximum, and the rest is work beside it.
template <int decay>
void chainRow(std::uint8_t* row, const KnownSums& known, int left, int right) {
    auto link = [](int a, int p) { return std::max(a + p, 0) >> 2; };
    int previous = row[left - 1];
    int x = left;
    for (; x + 3 <= right; x += 4) {
        const int a0 = known[x] - 4 * decay, a1 = known[x + 1] - 4 * decay;
        const int a2 = known[x + 2] - 4 * decay, a3 = known[x + 3] - 4 * decay;
        const int s1 = a0 + 4 * a1, s2 = s1 + 16 * a2, s3 = s2 + 64 * a3;
        const int c1 = link(a1, 0), c2 = link(a2, c1), c3 = link(a3, c2);
        row[x] = static_cast<std::uint8_t>(std::max((a0 + previous) >> 2, 0));
        row[x + 1] = static_cast<std::uint8_t>(std::max((s1 + previous) >> 4, c1));
        row[x + 2] = static_cast<std::uint8_t>(std::max((s2 + previous) >> 6, c2));
        previous = std::max((s3 + previous) >> 8, c3);
        row[x + 3] = static_cast<std::uint8_t>(previous);
    }
    for (; x <= right; ++x) {
        previous = link(known[x] - 4 * decay, previous);
        row[x] = static_cast<std::uint8_t>(previous);
    }
}

// Without decay nothing falls below 0: the floors drop out, and with them the work beside the
// chain that made them.
template <>
void chainRow<0>(std::uint8_t* row, const KnownSums& known, int left, int right) {
    int previous = row[left - 1];
    int x = left;
    for (; x + 3 <= right; x += 4) {
        const int s0 = known[x];
        const int s1 = s0 + 4 * known[x + 1];
        const int s2 = s1 + 16 * known[x + 2];
        const int s3 = s2 + 64 * known[x + 3];
        row[x] = static_cast<std::uint8_t>((s0 + previous) >> 2);
        row[x + 1] = static_cast<std::uint8_t>((s1 + previous) >> 4);
        row[x + 2] = static_cast<std::uint8_t>((s2 + previous) >> 6);
        previous = (s3 + previous) >> 8;
        row[x + 3] = static_cast<std::uint8_t>(previous);
    }
    for (; x <= right; ++x) {
        previous = (known[x] + previous) >> 2;
        row[x] = static_cast<std::uint8_t>(previous);
    }
}

template <int decay>
void blurRow(std::uint8_t* row, int left, int right) {
    constexpr int width = gfx::screenWidth;
    KnownSums known;
    for (int x = left; x <= right; ++x)
        known[x] = static_cast<std::uint16_t>(row[x + 1] + row[x + width] + row[x - width]);
    chainRow<decay>(row, known, left, right);
}

template <int decay>
void blurArea(const Area& area) {
    std::uint8_t* const screen = gfx::virtualScreen();
    for (int y = area.top; y <= area.bottom; ++y)
        blurRow<decay>(screen + y * gfx::screenWidth, area.left, area.right);
}

// Spreads brightness without losing any.
void blurInner() {
    blurArea<0>(framedPanel);
}
// Spreads and darkens by one level a pass.
void blurFade() {
    blurArea<1>(wholePanel);
}

void clearCreditBoxes(ClearFirst clear) {
    if (clear == ClearFirst::none) return;
    gfx::fillBox(100, 20, 220, 38, 0);
    if (clear == ClearFirst::bothBoxes) gfx::fillBox(100, 164, 220, 180, 0);
}

// Opaque glyphs: each whole 14 x 15 cell is written, so a text wipes the glow under it.
void drawCreditsDue(int frame, const gfx::BigFont& font) {
    for (const Credit& credit : creditSchedule) {
        if (credit.frame != frame) continue;
        clearCreditBoxes(credit.clear);
        gfx::drawBigText(gfx::centred, credit.y, credit.text, font, 0);
    }
}

}  // namespace

void runCredits() {
    const gfx::BigFont font = gfx::makeBigFont();
    Spins spins;
    std::uint8_t spokeColour = white;

    setUpStar();
    loadGreyPalette();
    drawFrame();

    for (int frame = 0; frame < creditFrames; ++frame) {
        if (spins.anyTurn()) rotatePoints(spins.xy.speed, spins.yz.speed, spins.xz.speed);
        sortDrawOrder(sortedDrawPositions);
        drawSpokes(spokeColour);
        if (frame < firstFadeFrame) {
            blurInner();
        } else {
            blurFade();
        }
        if (frame > firstFadeFrame) --spokeColour;
        gfx::waitRetrace();
        gfx::flipScreen();
        drawCreditsDue(frame, font);
        updateSpins(spins);
    }
}

}  // namespace scenes
