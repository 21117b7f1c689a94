// The intro and the ending run headless on the virtual clock. Every wait of a scene moves the
// clock, so a watch on the clock sees each wait's length and the display as it stood while the
// scene waited: that is what the viewer saw at that moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/ending/end_logo.h"
#include "scenes/ending/ending.h"
#include "scenes/intro/intro.h"

namespace {

using Display = std::array<std::uint8_t, machine::screenBytes>;

constexpr int width = machine::screenWidth;
constexpr int height = machine::screenHeight;
constexpr int centreRow = 99;

constexpr std::uint8_t textGreen = 1;
constexpr std::uint8_t introWhite = 2;
constexpr std::uint8_t backgroundGreen = 4;

struct Wait {
    machine::ClockUnits length = 0;
    Display display{};
};

// Sees every move of the virtual clock through the machine's audio seam, which the machine calls
// after each one.
class ClockWatch final : public machine::AudioOut {
  public:
    explicit ClockWatch(const machine::Machine& m) : machine_(m) {}
    bool available() override { return false; }
    bool open(const machine::AudioFormat&) override { return false; }
    void setSource(machine::AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
    void clockAdvanced(machine::ClockUnits now) override {
        waits.push_back({now - last_, machine_.vga});
        last_ = now;
    }

    std::vector<Wait> waits;

  private:
    const machine::Machine& machine_;
    machine::ClockUnits last_ = 0;
};

// A scene run alone as the show starts it: mode 13h, a zeroed virtualScreen, frame 0 published.
struct HeadlessRun {
    explicit HeadlessRun(std::uint32_t seed = 1)
        : m(machine::MachineConfig{.virtualTime = true, .seed = seed}) {
        gfx::initGraphics();
        m.clockMoved();
        m.audio = &watch;
    }

    machine::Machine m;
    machine::Bind bind{m};
    ClockWatch watch{m};
};

machine::ClockUnits ms(int n) {
    return n * machine::unitsPerMs;
}

std::uint8_t at(const Display& d, int x, int y) {
    return d[y * width + x];
}

// The columns of the leftmost and rightmost text pixels in the 8 pixel rows from y.
std::pair<int, int> inkSpan(const Display& d, int y) {
    int left = width, right = -1;
    for (int row = y; row < y + 8; ++row)
        for (int x = 0; x < width; ++x)
            if (at(d, x, row) == textGreen) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

std::vector<Wait> waitsOfLength(const std::vector<Wait>& waits, machine::ClockUnits length) {
    std::vector<Wait> found;
    std::copy_if(waits.begin(), waits.end(), std::back_inserter(found),
                 [&](const Wait& w) { return w.length == length; });
    return found;
}

// The intro's waits, in script order.
constexpr int powerOnWait = 0;
constexpr int firstSetupCharacterWait = 2;
constexpr int setupCommandLength = 13;  // "RUN SETUP.BAS"
constexpr int firstShowCharacterWait = 18;
constexpr int showCommandLength = 14;  // "RUN NTCARN.BAS"
constexpr int firstBannerCharacterWait = 32;
constexpr int bannerLength = 32;
constexpr int lastBootScreenWait = 64;  // the 500 ms before the switch-off

// ---- the boot screen ------------------------------------------------------------------------

TEST(Intro, BootScreenRowsStandInTheirPlaces) {
    HeadlessRun run;
    scenes::runIntro();

    EXPECT_EQ(run.m.dac[backgroundGreen], (machine::Rgb6{0, 25, 0}));
    EXPECT_EQ(run.m.dac[textGreen], (machine::Rgb6{0, 55, 0}));
    EXPECT_EQ(run.m.dac[introWhite], (machine::Rgb6{63, 63, 63}));
    EXPECT_EQ(run.m.dac[3], (machine::Rgb6{0, 0, 0}));
    EXPECT_EQ(run.m.dac[0], (machine::Rgb6{0, 0, 0}));  // the switched-off screen

    struct TextRow {
        int y;
        int firstInkCellX;  // left edge of the cell holding the row's leftmost ink
        int lastInkCellX;   // and of the cell holding its rightmost
        bool atPowerOn;
    };
    const TextRow rows[] = {
        {0, 124, 188, true},   // "Apple ][e", 9 characters centred
        {20, 76, 236, true},   // the maker's notice, 21 characters centred
        {40, 0, 112, false},   // "]", a blank cell, "RUN SETUP.BAS"
        {60, 0, 136, false},   // "-MWK Intro Loader-"
        {70, 8, 128, false},   // " v1.1 - Apple ][e"
        {80, 0, 136, false},   // 18 dashes
        {90, 8, 128, false},   // " Load ROM Code... "
        {100, 0, 136, false},  // 18 dashes
        {110, 56, 80, false},  // "       Done       "
        {120, 0, 136, false},  // 18 dashes
        {140, 0, 120, false},  // "]", a blank cell, "RUN NTCARN.BAS"
        {160, 0, 248, false},  // the show's banner, 32 characters
    };
    const Display& powerOn = run.watch.waits[powerOnWait].display;
    const Display& booted = run.watch.waits[lastBootScreenWait].display;
    std::vector<bool> textRow(height, false);
    for (const TextRow& row : rows) {
        const auto [left, right] = inkSpan(booted, row.y);
        EXPECT_GE(left, row.firstInkCellX) << "row " << row.y;
        EXPECT_LT(left, row.firstInkCellX + 8) << "row " << row.y;
        EXPECT_GE(right, row.lastInkCellX) << "row " << row.y;
        EXPECT_LT(right, row.lastInkCellX + 8) << "row " << row.y;
        EXPECT_EQ(inkSpan(powerOn, row.y) == inkSpan(booted, row.y), row.atPowerOn)
            << "row " << row.y;
        std::fill(textRow.begin() + row.y, textRow.begin() + row.y + 8, true);
    }
    // Text is drawn over the green, and nothing else is.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t p = at(booted, x, y);
            ASSERT_TRUE(p == backgroundGreen || (textRow[y] && p == textGreen)) << x << ", " << y;
        }
}

// ---- the pace of the script -------------------------------------------------------------------

TEST(Intro, WaitsFollowTheScript) {
    enum class Pace { Fixed, Typing };
    struct Stretch {
        int count;
        Pace pace;
        int lengthMs;  // for fixed waits
    };
    const Stretch script[] = {
        {1, Pace::Fixed, 1200},  // the power-on screen
        {1, Pace::Fixed, 800},   // the prompt
        {setupCommandLength, Pace::Typing, 0},
        {1, Pace::Fixed, 1800},  // loading the ROM code
        {1, Pace::Fixed, 800},   // "Done"
        {1, Pace::Fixed, 950},   // the prompt
        {showCommandLength, Pace::Typing, 0},
        {bannerLength, Pace::Fixed, 100},
        {1, Pace::Fixed, 500},
        {100, Pace::Fixed, 1},  // the closing rows
        {160, Pace::Fixed, 2},  // the shrinking row
    };
    for (std::uint32_t seed : {1u, 7u}) {
        HeadlessRun run(seed);
        scenes::runIntro();
        const std::vector<Wait>& waits = run.watch.waits;
        std::vector<machine::ClockUnits> typing;
        std::size_t i = 0;
        for (const Stretch& stretch : script)
            for (int n = 0; n < stretch.count; ++n, ++i) {
                ASSERT_LT(i, waits.size()) << "seed " << seed;
                if (stretch.pace == Pace::Fixed) {
                    EXPECT_EQ(waits[i].length, ms(stretch.lengthMs)) << "wait " << i;
                } else {
                    EXPECT_GE(waits[i].length, ms(200)) << "wait " << i;
                    EXPECT_LE(waits[i].length, ms(699)) << "wait " << i;
                    typing.push_back(waits[i].length);
                }
            }
        EXPECT_EQ(waits.size(), i) << "seed " << seed;
        // A person typing: the waits are drawn afresh for every character.
        std::sort(typing.begin(), typing.end());
        EXPECT_GT(std::unique(typing.begin(), typing.end()) - typing.begin(), 10) << seed;
    }
}

TEST(Intro, EachTypedCharacterShowsBeforeItsWait) {
    HeadlessRun run;
    scenes::runIntro();
    const std::vector<Wait>& waits = run.watch.waits;
    const Display& finished = waits[lastBootScreenWait].display;

    struct TypedRow {
        int y;
        int firstCellX;
        int firstWait;
        int length;
    };
    const TypedRow rows[] = {
        {40, 16, firstSetupCharacterWait, setupCommandLength},
        {140, 16, firstShowCharacterWait, showCommandLength},
        {160, 0, firstBannerCharacterWait, bannerLength},
    };
    // While the scene waits after character k, the row shows exactly its first k + 1 cells.
    for (const TypedRow& row : rows)
        for (int k = 0; k < row.length; ++k) {
            const Display& typed = waits[row.firstWait + k].display;
            const int typedEnd = row.firstCellX + 8 * (k + 1);
            for (int y = row.y; y < row.y + 8; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(at(typed, x, y), x < typedEnd ? at(finished, x, y) : backgroundGreen)
                        << "row " << row.y << ", character " << k << ", pixel " << x << ", " << y;
        }
}

// ---- the switch-off of both scenes ---------------------------------------------------------

struct SwitchOffCase {
    const char* scene;
    std::function<void()> run;
    std::uint8_t white;
};

void PrintTo(const SwitchOffCase& c, std::ostream* os) {
    *os << c.scene;
}

class SwitchOff : public testing::TestWithParam<SwitchOffCase> {};

TEST_P(SwitchOff, LinesCloseInThenTheCentreRowShrinksToNothing) {
    HeadlessRun run;
    // Something for the ending's logo to be shown over, as the credits leave it.
    std::fill_n(gfx::virtualScreen(), machine::screenBytes, std::uint8_t{7});
    GetParam().run();
    const std::vector<Wait>& waits = run.watch.waits;
    const std::uint8_t white = GetParam().white;

    const std::vector<Wait> closing = waitsOfLength(waits, ms(1));
    ASSERT_EQ(closing.size(), 100u);
    const auto firstClosing =
        std::find_if(waits.begin(), waits.end(), [](const Wait& w) { return w.length == ms(1); });
    const Display& picture = std::prev(firstClosing)->display;
    for (int i = 0; i < 100; ++i)
        for (int y = 0; y < height; ++y) {
            const bool passed = y < i || y > height - 1 - i;
            const bool line = y == i || y == height - 1 - i;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t expected = passed ? 0 : line ? white : at(picture, x, y);
                ASSERT_EQ(at(closing[i].display, x, y), expected)
                    << "closing step " << i << ", pixel " << x << ", " << y;
            }
        }

    // After the lines meet, one white row is left; it loses a pixel at each end every step and
    // pixels 159 and 160 go last.
    const std::vector<Wait> shrinking = waitsOfLength(waits, ms(2));
    ASSERT_EQ(shrinking.size(), 160u);
    for (int k = 0; k < 160; ++k)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool lit = y == centreRow && x > k && x < width - 1 - k;
                ASSERT_EQ(at(shrinking[k].display, x, y), lit ? white : 0)
                    << "shrinking step " << k << ", pixel " << x << ", " << y;
            }
    EXPECT_TRUE(std::all_of(run.m.vga.begin(), run.m.vga.end(), [](auto p) { return p == 0; }));
    EXPECT_EQ(waits.back().length, ms(2));  // nothing runs after the last step's wait
}

INSTANTIATE_TEST_SUITE_P(
    IntroAndEnding, SwitchOff,
    testing::Values(SwitchOffCase{"intro", scenes::runIntro, introWhite},
                    SwitchOffCase{"ending", scenes::runEnding, scenes::closingWhite}),
    [](const testing::TestParamInfo<SwitchOffCase>& info) { return info.param.scene; });

// ---- the closing logo -------------------------------------------------------------------------

TEST(Ending, LogoIsHeldNineSecondsOverWhatTheCreditsLeft) {
    HeadlessRun run;
    std::uint8_t* leftover = gfx::virtualScreen();
    for (int i = 0; i < machine::screenBytes; ++i) leftover[i] = static_cast<std::uint8_t>(i % 251);
    scenes::runEnding();
    const Wait& hold = run.watch.waits.front();

    EXPECT_EQ(hold.length, ms(9000));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(run.m.dac[i],
                  (machine::Rgb6{scenes::endPalette[i * 3], scenes::endPalette[i * 3 + 1],
                                 scenes::endPalette[i * 3 + 2]}))
            << "entry " << i;
    EXPECT_EQ(run.m.dac[scenes::closingWhite], (machine::Rgb6{63, 63, 63}));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inLogo = x >= 119 && x < 119 + 82 && y >= 30 && y < 30 + 140;
            const std::uint8_t expected =
                inLogo ? scenes::endLogo[(y - 30) * 82 + (x - 119)] : (y * width + x) % 251;
            ASSERT_EQ(at(hold.display, x, y), expected) << x << ", " << y;
        }
}

TEST(Ending, LogoRowsOffTheScreenAreSkipped) {
    struct Placement {
        int x, y;
        int firstRow, lastRow;  // rows of the screen the logo lands on
    };
    const Placement placements[] = {
        {0, -100, 0, 39},      // only its last 40 rows
        {238, 150, 150, 199},  // its first 50 rows, in the bottom-right corner
        {100, 200, 0, -1},     // nothing, not even in virtualScreen's unshown tail
    };
    for (const Placement& p : placements) {
        HeadlessRun run;
        scenes::drawEndLogo(p.x, p.y);
        const std::uint8_t* screen = gfx::virtualScreen();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inLogo = y >= p.firstRow && y <= p.lastRow && x >= p.x && x < p.x + 82;
                const std::uint8_t expected =
                    inLogo ? scenes::endLogo[(y - p.y) * 82 + x - p.x] : 0;
                ASSERT_EQ(screen[y * width + x], expected) << p.x << ", " << p.y;
            }
        EXPECT_TRUE(std::all_of(screen + machine::screenBytes, screen + gfx::virtualScreenBytes,
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// ---- lengths ----------------------------------------------------------------------------------

TEST(IntroAndEnding, LengthUnderAFixedSeed) {
    struct Length {
        const char* scene;
        std::function<void()> run;
        std::uint32_t seed;
        int lengthMs;
        std::int64_t lastFrame;
    };
    // The ending is 9000 + 100 x 1 + 160 x 2 ms whatever the seed. The intro waits 9670 ms by
    // its script, plus what the generator, seeded with the start time, makes of the 27 typed
    // characters (worked out apart from the show, from the generator's formula).
    const Length lengths[] = {
        {"intro", scenes::runIntro, 1, 21'692, 1520},
        {"intro", scenes::runIntro, 7, 21'099, 1478},
        {"ending", scenes::runEnding, 1, 9'420, 660},
    };
    for (const Length& l : lengths) {
        HeadlessRun run(l.seed);
        l.run();
        EXPECT_EQ(run.m.clock().now(), ms(l.lengthMs)) << l.scene << ", seed " << l.seed;
        EXPECT_EQ(run.m.framesPublished(), l.lastFrame) << l.scene << ", seed " << l.seed;
    }
}

}  // namespace
