// Part two: the stamp, the palettes, the rotation draws, the fading run and the whole scene,
// checked against a deliberately plain re-implementation of the orbit recipe written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>

#include "gfx/big_font_glyphs.h"
#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/part2/part2.h"

namespace {

using Display = std::array<std::uint8_t, machine::screenBytes>;
using scenes::part2::orbitPaletteA;
using scenes::part2::orbitPaletteB;

constexpr int width = machine::screenWidth;
constexpr int height = machine::screenHeight;

// A fresh PC in virtual time, its frames published from 0.
struct Pc {
    explicit Pc(std::uint32_t seed = 1)
        : m(machine::MachineConfig{.virtualTime = true, .seed = seed}), bind(m) {
        gfx::initGraphics();
        m.clockMoved();
    }
    // Declared before bind, so the machine is constructed first and destroyed last, and the
    // binding never outlives it.
    machine::Machine m;
    machine::Bind bind;
};

// The generator as the port defines it, kept apart from the machine's.
struct PlainRand {
    std::uint32_t state;
    // The multiplication wraps modulo 2^32, and the result is bits 16 to 30 of the new state, so 0
    // to 32767. From state 1 the next state is 22695478 and the value is 346.
    int next() {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

// The result is 0 only when the whole DAC is black, which is how the tests below recognise a
// finished fade.
int maxComponent(const machine::Dac& dac) {
    int most = 0;
    for (const machine::Rgb6& e : dac) most = std::max({most, int{e.r}, int{e.g}, int{e.b}});
    return most;
}

// ---- palettes ---------------------------------------------------------------------------------

struct PaletteCase {
    const gfx::Palette* palette;
    int entry;
    int r, g, b;
};

TEST(OrbitPalettes, KeyEntriesAndTheLinesBetweenThem) {
    const PaletteCase cases[] = {
        {&orbitPaletteA, 0, 0, 0, 0},
        {&orbitPaletteA, 15, 29, 0, 0},  // the word's colour: 63 * 15 / 32 rounded down
        {&orbitPaletteA, 16, 31, 0, 0},  // 31.5 and 0.5 both round down
        {&orbitPaletteA, 32, 63, 0, 1},
        {&orbitPaletteA, 48, 31, 0, 1},
        {&orbitPaletteA, 97, 0, 0, 61},  // 63 * 31 / 32 = 61.03
        {&orbitPaletteA, 176, 0, 31, 0},
        {&orbitPaletteA, 224, 63, 0, 63},
        {&orbitPaletteA, 254, 2, 0, 2},  // 63 / 31 = 2.03
        {&orbitPaletteA, 255, 0, 0, 0},
        {&orbitPaletteB, 1, 0, 0, 0},
        {&orbitPaletteB, 2, 3, 0, 0},  // 63 / 20 = 3.15
        {&orbitPaletteB, 21, 63, 0, 0},
        {&orbitPaletteB, 116, 63, 41, 0},  // between keys 112 and 120: 47 - 12 * 4 / 8
        {&orbitPaletteB, 159, 62, 63, 0},
        {&orbitPaletteB, 160, 63, 63, 0},
        {&orbitPaletteB, 176, 63, 32, 0},  // 63 - 63 * 16 / 33 = 32.45
        {&orbitPaletteB, 230, 52, 0, 27},  // on the line: 52.5 and 27.5 round down
        {&orbitPaletteB, 235, 41, 0, 21},  // off the line, which gives (42, 0, 22)
        {&orbitPaletteB, 245, 21, 0, 10},  // off the line, which gives (21, 0, 11)
        {&orbitPaletteB, 255, 0, 0, 0},
    };
    // The palette's address picks the name in the failure messages, so the cases must point at the
    // two palettes themselves and not at copies.
    for (const PaletteCase& c : cases) {
        const gfx::Palette& p = *c.palette;
        const char* name = c.palette == &orbitPaletteA ? "A" : "B";
        EXPECT_EQ(p[c.entry * 3], c.r) << name << " entry " << c.entry;
        EXPECT_EQ(p[c.entry * 3 + 1], c.g) << name << " entry " << c.entry;
        EXPECT_EQ(p[c.entry * 3 + 2], c.b) << name << " entry " << c.entry;
    }
}

// ---- the stamp --------------------------------------------------------------------------------

struct StampCase {
    int x, y;
    int pixels;  // how many pixels the stamp reaches
};

// Each expected count is the part of the 10 by 10 square left after clipping: at (-5, -3) columns
// 0 to 4 and rows 0 to 6 remain, 5 * 7 = 35. The corners near the 16-bit limits must leave the
// display untouched.
TEST(StampBlock, ChangesOnlyItsOnScreenPixels) {
    const StampCase cases[] = {
        {100, 100, 100}, {-5, -3, 35},   {315, 195, 25},    {-9, 190, 10},
        {310, 0, 100},   {-10, 50, 0},   {320, 0, 0},       {0, 200, 0},
        {0, -10, 0},     {-32768, 0, 0}, {32767, 32767, 0},
    };
    for (const StampCase& c : cases) {
        Pc pc;
        scenes::part2::stampBlock(c.x, c.y);
        int changed = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= c.x && x < c.x + 10 && y >= c.y && y < c.y + 10;
                // Pixels outside are checked too, so a stamp that runs over the right edge into
                // the next row fails here.
                EXPECT_EQ(pc.m.vga[y * width + x], inside ? 1 : 0)
                    << "stamp at " << c.x << ", " << c.y << ": pixel " << x << ", " << y;
                changed += inside;
            }
        // The hand-worked count checks the test's own inside condition, which the pixel comparison
        // alone would take on trust.
        EXPECT_EQ(changed, c.pixels) << "stamp at " << c.x << ", " << c.y;
    }
}

TEST(StampBlock, TheCountWrapsAt256) {
    Pc pc;
    for (int i = 0; i < 255; ++i) scenes::part2::stampBlock(0, 0);
    // Pixel (9, 9) is the far corner of a stamp at (0, 0). One more stamp must take it from 255 to
    // 0 without carrying into a neighbour, hence the check of the whole display.
    EXPECT_EQ(pc.m.vga[9 * width + 9], 255);
    scenes::part2::stampBlock(0, 0);
    EXPECT_TRUE(std::all_of(pc.m.vga.begin(), pc.m.vga.end(), [](auto v) { return v == 0; }));
}

// ---- the rotation draws -----------------------------------------------------------------------

// The first seed whose next two values are a and b modulo 4.
std::uint32_t seedDrawing(int first, int second) {
    // Seeds are tried upwards on a throwaway generator, so the returned seed has not yet been
    // advanced. Both wanted values must be 0 to 3: no other remainder can match, and the loop has
    // no other exit. Seed 0, for instance, draws 0 and then 346, which is 0 and 2 modulo 4.
    for (std::uint32_t seed = 0;; ++seed) {
        PlainRand r{seed};
        if (r.next() % 4 == first && r.next() % 4 == second) return seed;
    }
}

struct DrawCase {
    int firstDraw, secondDraw;  // values mod 4: Q's draw comes first, then P's
    // Expected indices after the draw, each the drawn value plus 1. A draw alone gives 1 to 4; 0
    // is reached only when Q steps on from 4.
    int jP, jQ;
};

TEST(OrbitStep, DrawsEveryHundredthStepAndKeepsThePointsApart) {
    const DrawCase cases[] = {
        {3, 3, 4, 0},  // both 4: Q moves on to 4 + 1, which wraps to 0
        {0, 0, 1, 2}, {2, 2, 3, 4}, {1, 3, 4, 2}, {3, 0, 1, 4},
    };
    const scenes::part2::Rotations rotations = scenes::part2::angleSet(1);
    for (const DrawCase& c : cases) {
        Pc pc;
        // Seeding comes after the machine is built, replacing the seed it started with, and before
        // the first step, so the hundredth step gets exactly the two chosen values.
        machine::seedRandom(seedDrawing(c.firstDraw, c.secondDraw));
        scenes::part2::Orbit orbit;
        // Ninety-nine steps must leave the starting pair 1 and 2 alone; the next call is the one
        // that draws.
        for (int step = 1; step < 100; ++step) scenes::part2::orbitStep(orbit, rotations, 1.0f);
        EXPECT_EQ(orbit.jP, 1);
        EXPECT_EQ(orbit.jQ, 2);
        scenes::part2::orbitStep(orbit, rotations, 1.0f);
        EXPECT_EQ(orbit.jP, c.jP) << "draws " << c.firstDraw << ", " << c.secondDraw;
        EXPECT_EQ(orbit.jQ, c.jQ) << "draws " << c.firstDraw << ", " << c.secondDraw;
        EXPECT_EQ(orbit.stepsSinceDraw, 0);
    }
}

// ---- the fading run ---------------------------------------------------------------------------

TEST(OrbitRunFading, SixtyThreeFadesThenTheLastStampsUnderBlack) {
    Pc pc;
    std::map<std::int64_t, int> brightest;
    Display beforeLast{}, last{};
    // One call may cover several frames that share the same state, so the brightness is recorded
    // for each. The handler is set after the constructor has moved the clock, so the checks below
    // begin at frame 1.
    pc.m.onFrames = [&](std::int64_t first, std::int64_t lastFrame, const machine::Machine& s) {
        for (std::int64_t k = first; k <= lastFrame; ++k) brightest[k] = maxComponent(s.dac);
        if (lastFrame == 449) beforeLast = s.vga;
        if (lastFrame == 450) last = s.vga;
    };
    scenes::part2::OrbitScene scene;
    scene.rotations = scenes::part2::angleSet(5);
    // The DAC has to hold the unfaded palette before the run: frames 1 to 7 end before stamp 714
    // and are still expected at full brightness, 63.
    gfx::loadPalette(scene.fadingPaletteA);
    scenes::part2::orbitRunFading(scene, 45000, 2.6f);

    // 100 stamps a frame, a fade every 45000 / 63 = 714 stamps: the 63rd comes after stamp
    // 44982, within the last frame.
    EXPECT_EQ(pc.m.framesPublished(), 450);
    // The integer division counts the fades completed by the end of frame k. Frame 8 has 800
    // stamps and one fade, so 62; frame 449 has 44900 and 62 fades, so 1; frame 450 reaches 63
    // fades and black.
    for (std::int64_t k = 1; k <= 450; ++k)
        EXPECT_EQ(brightest[k], 63 - 100 * k / 714) << "frame " << k;
    EXPECT_TRUE(std::all_of(scene.fadingPaletteA.begin(), scene.fadingPaletteA.end(),
                            [](auto c) { return c == 0; }));
    EXPECT_NE(beforeLast, last);
}

// ---- the whole scene, against a plain re-implementation ---------------------------------------

struct PlainAngles {
    // Degrees, with a used for the cosines and b for the sines. Where b exceeds a, a step also
    // stretches the orbit by sqrt(cos² a + sin² b): 4 and 4.55 give about 1.0007 a step. Where
    // they are equal the radius holds, apart from rounding.
    double a[5], b[5];
};
constexpr PlainAngles plainSets[5] = {
    {{3, 4, 3, 1, 3}, {3.05, 4.55, 3.05, 1.55, 3.05}},
    {{3, 4.9, 3, 1, 3}, {3.1, 5, 3.1, 1.2, 3.25}},
    {{3, 4, 3, 1, 3}, {3.05, 4.05, 3.05, 1.05, 3.05}},
    {{3, 4, 3, 1, 3}, {3.25, 4.35, 3.15, 1.45, 3.25}},
    {{3, 4, 3, 1, 2}, {3.01, 4, 3.01, 1, 2}},
};

// Truncation to a whole number, then its low 16 bits as a signed value.
int plainLow16(double v) {
    const double whole = std::trunc(v);
    // Below this bound the value fits a signed 64-bit integer; a larger one would make the
    // conversion undefined, so fmod first takes off multiples of 65536, which leaves the low 16
    // bits unchanged. A value of 40000 comes out as -25536.
    if (std::fabs(whole) < 9.0e18)
        return static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<std::int64_t>(whole) & 0xFFFF));
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::int64_t>(std::fmod(whole, 65536.0)) & 0xFFFF));
}

// Adds count stamps to whatever d already holds and draws from the caller's generator, so
// successive pictures share one random sequence. Points, indices and step counter start afresh in
// every run.
void plainRun(Display& d, PlainRand& rand, const PlainAngles& set, int count, float scale) {
    float cs[5], sn[5];
    for (int k = 0; k < 5; ++k) {
        // The angle uses 3.14 rather than pi, and each table entry is rounded to float once; a
        // closer pi would shift the orbit and break the exact comparison.
        cs[k] = static_cast<float>(std::cos(set.a[k] * 3.14 / 180.0));
        sn[k] = static_cast<float>(std::sin(set.b[k] * 3.14 / 180.0));
    }
    float px = 35, py = 0, qx = 45, qy = 0;
    int jp = 1, jq = 2, counter = 0;
    for (int i = 0; i < count; ++i) {
        // All four new coordinates are computed from the old ones before any is stored. The
        // products are formed in double and rounded to float once per coordinate, and these
        // roundings accumulate over tens of thousands of steps.
        const float npx = static_cast<float>(double(cs[jp]) * px - double(sn[jp]) * py);
        const float npy = static_cast<float>(double(sn[jp]) * px + double(cs[jp]) * py);
        const float nqx = static_cast<float>(double(cs[jq]) * qx - double(sn[jq]) * qy);
        const float nqy = static_cast<float>(double(sn[jq]) * qx + double(cs[jq]) * qy);
        counter++;
        if (counter == 100) {
            counter = 0;
            // Q draws before P, and swapping them would exchange the values. The positions for
            // this step are already computed, so new indices first act on the next step.
            jq = rand.next() % 4 + 1;
            jp = rand.next() % 4 + 1;
        }
        // Equal indices can arise only from a draw, since the run starts with 1 and 2. Q alone
        // moves on, and from 4 it wraps to 0.
        if (jp == jq) {
            jq++;
            if (jq > 4) jq = 0;
        }
        px = npx, py = npy, qx = nqx, qy = nqy;
        // The stamp takes its column from Q and its row from P. With the first set at scale 1, the
        // first step gives about 204.9 and 102.8, so the corner is (204, 102).
        const int sx = plainLow16(double(qx) * double(scale) + 160);
        const int sy = plainLow16(double(py) * double(scale) + 100);
        for (int y = sy; y < sy + 10; y++)
            for (int x = sx; x < sx + 10; x++)
                if (x >= 0 && x < 320 && y >= 0 && y < 200) d[y * 320 + x]++;
    }
}

// Glyphs are 14 by 15 cells set 15 columns apart, so the eight letters span columns 104 to 222 and
// rows 95 to 109. Set cells overwrite the count with 15; clear cells leave the picture showing
// through. Only capitals index the font correctly.
void plainWord(Display& d) {
    const std::string_view word = "MOONWAKE";
    for (std::size_t i = 0; i < word.size(); ++i) {
        const int glyph = word[i] - 'A';
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 14; ++c)
                if (gfx::bigFontGlyphs[glyph * 14 * 15 + r * 14 + c] != 0)
                    d[(95 + r) * 320 + 104 + 15 * static_cast<int>(i) + c] = 15;
    }
}

TEST(PartTwo, EveryPictureAsTheRecipeGrowsIt) {
    constexpr std::uint32_t seed = 1;
    Pc pc(seed);
    // The frame at which each picture is complete: 100 stamps a frame.
    const std::int64_t finished[6] = {450, 850, 1600, 1980, 2430, 2880};
    std::map<std::int64_t, machine::Frame> frames;
    pc.m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& s) {
        // Frame 451 is kept besides the finished pictures, to show that the palette has changed
        // one frame after the first picture is complete.
        for (std::int64_t k = first; k <= last; ++k)
            if (std::find(std::begin(finished), std::end(finished), k) != std::end(finished) ||
                k == 451)
                frames[k] = s.snapshot();
    };
    scenes::runPartTwo();
    EXPECT_EQ(pc.m.framesPublished(), 2880);

    // The same seed as the machine's: the two generators must stay in step through all six
    // pictures, so one draw too many in the scene would upset the later ones.
    PlainRand rand{seed};
    Display expected{};
    // Stamps per picture; their running total divided by 100 gives the frames above, as in (45000
    // + 40000) / 100 = 850.
    const int counts[6] = {45000, 40000, 75000, 38000, 45000, 45000};
    for (int picture = 0; picture < 6; ++picture) {
        const float scale = picture < 4 ? 1.0f : 2.6f;
        // The sixth picture is not cleared: it grows over the fifth with the word laid on top.
        if (picture < 5) expected.fill(0);
        if (picture == 5) {
            plainWord(expected);
            // Read after the scene has ended, so this also requires the off-screen copy to stay
            // free of the sixth picture's stamps.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), gfx::virtualScreen()))
                << "the fifth picture with the word, kept off-screen";
        }
        // The last two pictures share the fifth angle set, hence the cap at index 4.
        plainRun(expected, rand, plainSets[std::min(picture, 4)], counts[picture], scale);
        EXPECT_EQ(frames[finished[picture]].vga, expected) << "picture " << picture + 1;
    }

    auto dacIs = [](const machine::Dac& dac, const gfx::Palette& p) {
        for (int i = 0; i < 256; ++i)
            if (dac[i] != machine::Rgb6{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}) return false;
        return true;
    };
    EXPECT_TRUE(dacIs(frames[450].dac, orbitPaletteA));
    EXPECT_TRUE(dacIs(frames[451].dac, orbitPaletteB));
    EXPECT_TRUE(dacIs(frames[1980].dac, orbitPaletteA));
    // Taken from the live machine after the scene returns, so the scene must leave the DAC black.
    EXPECT_EQ(maxComponent(pc.m.dac), 0);
}

}  // namespace
