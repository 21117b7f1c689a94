// The toolkit's primitives, the retrace wait and the mosaic, on a fresh machine in virtual time.
#include "gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

using machine::ClockUnits;

constexpr std::uint8_t ink = 0x5A;
// The block's bytes past the 64000 picture bytes form the tail. The mark differs from both 0 and
// ink, so a stray clear or a stray stroke there shows up as a wrong byte.
constexpr std::uint8_t tailMark = 0xAB;

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;  // width 0: nothing
    // The row is not limited to the picture. Offset 64000 gives x = 0, y = 200, so the tail counts
    // as rows 200 to 204 and a rectangle may reach into it. The last row is partial, since the
    // block's last offset, 65534, is x = 254, y = 204.
    bool holds(int offset) const {
        const int x = offset % gfx::screenWidth, y = offset / gfx::screenWidth;
        return x >= left && x < left + width && y >= top && y < top + height;
    }
};

// Every byte of the 65535-byte block: ink inside the rectangle, the original contents elsewhere.
void expectOnlyRectInked(const Rect& rect, const std::string& what) {
    const std::uint8_t* block = gfx::virtualScreen();
    int wrong = 0;
    for (int offset = 0; offset < gfx::virtualScreenBytes; ++offset) {
        const std::uint8_t untouched = offset < gfx::screenBytes ? 0 : tailMark;
        const std::uint8_t expected = rect.holds(offset) ? ink : untouched;
        // The short circuit raises the count on mismatches alone, and reporting stops after three.
        // A primitive that paints the wrong area would otherwise give thousands of failures.
        if (block[offset] != expected && wrong++ < 3)
            ADD_FAILURE() << what << ": byte " << offset << " is " << int(block[offset]);
    }
}

// Uses std::fill on the raw block instead of clearVirtual, because clearVirtual is itself one of
// the primitives under test.
void blankPictureAndMarkTail() {
    std::fill(gfx::virtualScreen(), gfx::virtualScreen() + gfx::screenBytes, 0);
    std::fill(gfx::virtualScreen() + gfx::screenBytes,
              gfx::virtualScreen() + gfx::virtualScreenBytes, tailMark);
}

class Graphics : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws without
        // graphics set up.
        ASSERT_TRUE(gfx::initGraphics());
        blankPictureAndMarkTail();
    }
    machine::Machine m;
    // Must stay declared after m. Members are built in declaration order and destroyed in reverse,
    // so the binding is made on a finished machine and ends before the machine does.
    machine::Bind bind{m};
};

struct PrimitiveCase {
    std::string what;
    std::function<void()> draw;
    // Left as {} for a case that must draw nothing: with width 0, holds() is false for every
    // offset, and the whole block must keep its contents.
    Rect inked;
};

TEST_F(Graphics, PrimitivesColourExactlyTheirPixels) {
    // The rectangles spell out which ends are inclusive. hLine from 10 to 5 covers columns 5 to
    // 10, so the width is 6. fillBox from (100, 20) to (220, 38) leaves out column 220 but paints
    // row 38, giving 120 columns and 19 rows.
    const std::vector<PrimitiveCase> cases = {
        {"hLine ends in either order", [] { gfx::hLine(10, 5, 3, ink); }, {5, 3, 6, 1}},
        {"hLine of one pixel", [] { gfx::hLine(7, 7, 3, ink); }, {7, 3, 1, 1}},
        {"vLine takes the rows first", [] { gfx::vLine(40, 30, 9, ink); }, {9, 30, 1, 11}},
        {"fillBox right edge exclusive, bottom inclusive",
         [] { gfx::fillBox(100, 20, 220, 38, ink); },
         {100, 20, 120, 19}},
        {"fillBox corners in either order",
         [] { gfx::fillBox(220, 38, 100, 20, ink); },
         {100, 20, 120, 19}},
        {"fillBox down to row 200, in the tail",
         [] { gfx::fillBox(200, 180, 320, 200, ink); },
         {200, 180, 120, 21}},
        {"fillBox with x1 = x2 colours nothing", [] { gfx::fillBox(5, 10, 5, 30, ink); }, {}},
        {"fillSquare of size 0 colours nothing", [] { gfx::fillSquare(50, 50, ink, 0); }, {}},
        {"fillSquare of size 1 is a pixel",
         [] { gfx::fillSquare(50, 50, ink, 1); },
         {50, 50, 1, 1}},
        {"fillSquare", [] { gfx::fillSquare(50, 60, ink, 4); }, {50, 60, 4, 4}},
        {"putPixel", [] { gfx::putPixel(319, 199, ink); }, {319, 199, 1, 1}},
        {"clearVirtual keeps the tail", [] { gfx::clearVirtual(ink); }, {0, 0, 320, 200}},
    };
    for (const auto& c : cases) {
        // Each case starts from a blank block, or ink left by the one before would count as wrong
        // bytes.
        blankPictureAndMarkTail();
        c.draw();
        expectOnlyRectInked(c.inked, c.what);
    }
}

TEST_F(Graphics, ScreenOperationsWorkOnTheDisplayAndFlipLeavesTheTail) {
    gfx::clearVirtual(7);
    gfx::flipScreen();
    EXPECT_TRUE(std::all_of(m.vga.begin(), m.vga.end(), [](std::uint8_t b) { return b == 7; }));
    EXPECT_EQ(gfx::virtualScreen()[gfx::screenBytes], tailMark);
    gfx::clearScreen(3);
    // The ends are given right to left on the last row. The checks take both end pixels, 8 and 12,
    // and their outer neighbours, 7 and 13, so a line one pixel too long or too short fails.
    gfx::hLineScreen(12, 8, 199, ink);
    EXPECT_EQ(gfx::getScreenPixel(7, 199), 3);
    EXPECT_EQ(gfx::getScreenPixel(8, 199), ink);
    EXPECT_EQ(gfx::getScreenPixel(12, 199), ink);
    EXPECT_EQ(gfx::getScreenPixel(13, 199), 3);
    EXPECT_EQ(gfx::getPixel(8, 199), 7);  // virtualScreen untouched
}

TEST_F(Graphics, WaitRetraceInsideARetraceWaitsForTheNextOne) {
    // The first wait brings the clock onto an exact retrace boundary. The second then starts on
    // that boundary and must take a full period; returning at once would let a loop run several
    // passes in one retrace.
    gfx::waitRetrace();
    const ClockUnits atStart = m.clock().now();
    EXPECT_EQ(atStart % machine::unitsPerRetrace, 0);
    gfx::waitRetrace();
    EXPECT_EQ(m.clock().now() - atStart, machine::unitsPerRetrace);
}

TEST_F(Graphics, SetColorWritesOneDacEntry) {
    gfx::setColor(200, 1, 2, 63);
    // The outer parentheses keep the commas inside the braces from being read as extra macro
    // arguments.
    EXPECT_EQ(m.dac[200], (machine::Rgb6{1, 2, 63}));
}

// ---- the mosaic ----------------------------------------------------------------------------

std::uint8_t pictureAt(int x, int y) {
    // Neighbouring pixels always differ: a step right changes the sum by 7 and a step down by 13,
    // while the remainder term shifts it by at most 4. A block coloured from the wrong pixel next
    // to its corner is therefore noticed.
    return static_cast<std::uint8_t>(x * 7 + y * 13 + (x * y) % 5);
}

// What the display shows after the stage with blocks of `size`: each block in the colour the
// picture had at the block's top-left pixel.
std::vector<std::uint8_t> blocked(int size) {
    std::vector<std::uint8_t> screen(gfx::screenBytes);
    // Integer division rounds down to the block's corner. With size 64, pixel (319, 199) takes its
    // colour from (256, 192).
    for (int y = 0; y < gfx::screenHeight; ++y)
        for (int x = 0; x < gfx::screenWidth; ++x)
            screen[y * gfx::screenWidth + x] = pictureAt(x / size * size, y / size * size);
    return screen;
}

// Allows for one return to 0 at midnight, no more. If before is ticksPerDay - 5 and after is 7,
// the result is 12.
std::int32_t ticksBetween(std::int32_t before, std::int32_t after) {
    return after >= before ? after - before : after + machine::ticksPerDay - before;
}

struct MosaicRun {
    std::vector<std::vector<std::uint8_t>> stagesShown;  // each new display picture, in order
    std::int32_t ticksBefore = 0, ticksAfter = 0;
};

MosaicRun runMosaic(machine::Machine& m, ClockUnits delayBeforeMs) {
    // EXPECT rather than ASSERT, because fatal assertions need a function returning void and this
    // one returns the run.
    EXPECT_TRUE(gfx::initGraphics());
    std::uint8_t* block = gfx::virtualScreen();
    for (int y = 0; y < gfx::screenHeight; ++y)
        for (int x = 0; x < gfx::screenWidth; ++x)
            block[y * gfx::screenWidth + x] = pictureAt(x, y);
    std::fill(block + gfx::screenBytes, block + gfx::virtualScreenBytes, tailMark);
    MosaicRun run;
    // A frame equal to the last one kept is dropped, so a stage that stays up for many retraces
    // counts once and the vector lists changes of picture, not frames.
    m.onFrames = [&](std::int64_t, std::int64_t, const machine::Machine& state) {
        std::vector<std::uint8_t> shown(state.vga.begin(), state.vga.end());
        if (run.stagesShown.empty() || run.stagesShown.back() != shown)
            run.stagesShown.push_back(shown);
    };
    gfx::delayMs(static_cast<std::uint32_t>(delayBeforeMs));
    // Read after the delay, so the difference covers mosaicOut alone.
    run.ticksBefore = gfx::biosTicks();
    gfx::mosaicOut();
    run.ticksAfter = gfx::biosTicks();
    gfx::waitRetrace();  // publishes the last stage
    return run;
}

TEST(Mosaic, ShowsSixStagesOfBlocksInTheOriginalTopLeftColours) {
    machine::Machine m;
    machine::Bind bind(m);
    const MosaicRun run = runMosaic(m, 0);
    // The display starts black (the mode was just set), then shows each stage once.
    ASSERT_EQ(run.stagesShown.size(), 7u);
    for (int stage = 0; stage < 6; ++stage) {
        // Gives 2, 4, 8, 16, 32 and 64. Index 0 of stagesShown is the black picture, hence stage +
        // 1 below.
        const int size = 2 << stage;
        EXPECT_EQ(run.stagesShown[stage + 1], blocked(size)) << "blocks of " << size;
    }
    EXPECT_EQ(gfx::getPixel(63, 63), pictureAt(0, 0));
    EXPECT_EQ(gfx::getPixel(319, 199), pictureAt(256, 192));
    // Six stages with a wait of two ticks each make at least 12.
    EXPECT_GE(ticksBetween(run.ticksBefore, run.ticksAfter), 12);
    const std::uint8_t* tail = gfx::virtualScreen() + gfx::screenBytes;
    EXPECT_TRUE(std::all_of(tail, tail + (gfx::virtualScreenBytes - gfx::screenBytes),
                            [](std::uint8_t b) { return b == tailMark; }))
        << "the last block row is cut at row 199";
}

TEST(Mosaic, CountsItsTwoTickWaitsAcrossMidnight) {
    // The tick counter starts at 23:59:59 and returns to 0 one second in, while the mosaic waits.
    machine::Machine m(machine::MachineConfig{.seed = 86399});
    machine::Bind bind(m);
    // The 700 ms delay leaves about 300 ms before midnight. Twelve ticks of roughly 55 ms last
    // about 660 ms, so the counter falls back to 0 in the middle of the mosaic.
    const MosaicRun run = runMosaic(m, 700);
    ASSERT_GT(run.ticksBefore, run.ticksAfter) << "the run must cross midnight";
    EXPECT_GE(ticksBetween(run.ticksBefore, run.ticksAfter), 12);
    // The upper bound catches a wait that overruns when the counter drops to 0.
    EXPECT_LT(ticksBetween(run.ticksBefore, run.ticksAfter), 20);
    EXPECT_EQ(run.stagesShown.back(), blocked(64));
}

}  // namespace
