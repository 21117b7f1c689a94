// Part three: the wave table, the plasma colour and the whole scroller run once, its frames
// checked against a plain plasma and a plain textured text worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "gfx/big_font_glyphs.h"
#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/part2/part2.h"
#include "scenes/part3/part3.h"

namespace {

using Display = std::array<std::uint8_t, machine::screenBytes>;
using scenes::part3::WaveTable;

constexpr int width = machine::screenWidth;

TEST(WaveTable, StatedEntries) {
    const WaveTable wave = scenes::part3::makeWaveTable();
    const std::pair<int, int> entries[] = {{0, 192},  {1, 193},   {2, 194}, {3, 196},
                                           {64, 128}, {128, 192}, {192, 0}};
    for (auto [i, value] : entries) EXPECT_EQ(wave[i], value) << "entry " << i;
    EXPECT_EQ(*std::max_element(wave.begin(), wave.end()), 199);
}

struct ColourCase {
    int phase, x, y;
    int a, b, c;  // the wave at (phase + x), (phase + y) and (x + y), each mod 256
    int colour;
};

TEST(PlasmaColour, HalfTheSumWrappedAndNeverZero) {
    const ColourCase cases[] = {
        {0, 2, 4, 10, 20, 30, 30},
        {0, 2, 4, 100, 100, 111, 155},      // 311 / 2 rounds down
        {0, 2, 4, 199, 199, 113, 255},      // 511
        {0, 2, 4, 199, 199, 114, 1},        // 512 wraps to 0, drawn as 1
        {0, 2, 4, 199, 199, 115, 1},        // 513 likewise
        {0, 2, 4, 199, 199, 116, 1},        // 514 gives 257, which wraps to 1
        {0, 2, 4, 199, 199, 118, 2},        // 516
        {0, 2, 4, 0, 1, 0, 1},              // 0 is drawn as 1
        {200, 100, 60, 199, 199, 199, 42},  // 597; the indices 300 and 260 wrap to 44 and 4
    };
    for (const ColourCase& c : cases) {
        WaveTable wave{};
        wave[(c.phase + c.x) % 256] = static_cast<std::uint8_t>(c.a);
        wave[(c.phase + c.y) % 256] = static_cast<std::uint8_t>(c.b);
        wave[(c.x + c.y) % 256] = static_cast<std::uint8_t>(c.c);
        EXPECT_EQ(scenes::part3::plasmaColour(wave, static_cast<std::uint8_t>(c.phase), c.x, c.y),
                  c.colour)
            << "sum " << c.a + c.b + c.c;
    }
}

TEST(PlasmaPalette, StartsAsTheOrbitPaletteA) {
    EXPECT_EQ(scenes::part3::plasmaPaletteStart, scenes::part2::orbitPaletteA);
}

// ---- the scene, run once ----------------------------------------------------------------------

// Frames kept from the run: the first, the fade-in, the first text frames, one mid-scroll, the
// last text frames, the fade-out.
constexpr std::int64_t keptFrames[] = {1,   2,    100,  256,  257,  258,  259,  511,
                                       512, 1000, 1001, 1695, 1696, 1697, 1759, 1760};
constexpr int firstTextFrame = 257;
constexpr int lastTextFrame = 1696;

class PartThree : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        machine::Machine m(machine::MachineConfig{.virtualTime = true, .seed = 1});
        machine::Bind bind(m);
        gfx::initGraphics();
        m.clockMoved();
        m.onFrames = [](std::int64_t first, std::int64_t last, const machine::Machine& s) {
            for (std::int64_t k = first; k <= last; ++k)
                if (std::find(std::begin(keptFrames), std::end(keptFrames), k) !=
                    std::end(keptFrames))
                    frames[k] = s.snapshot();
        };
        scenes::runPartThree();
        framesRun = m.framesPublished();
    }
    static void TearDownTestSuite() { frames.clear(); }

    static inline std::map<std::int64_t, machine::Frame> frames;
    static inline std::int64_t framesRun = 0;
};

int plainColour(int t, int x, int y) {
    auto wave = [](int i) {
        const double pi = 3.141592653589793;
        return static_cast<int>(
            ((128 * std::sin(2 * i * pi / 256) + 128) + (128 * std::cos(4 * i * pi / 256) + 128)) /
            2);
    };
    const int colour = (wave((t + x) % 256) + wave((t + y) % 256) + wave((x + y) % 256)) / 2 % 256;
    return colour == 0 ? 1 : colour;
}

// The plasma of phase t over the whole screen.
Display plainPlasma(int t) {
    Display d{};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < width; ++x) d[y * width + x] = plainColour(t % 256, x & ~1, y & ~1);
    return d;
}

// Frame k of the scroll: the plasma, and over it the line at its place in that frame, each
// letter pixel showing what the previous frame had 16 down and 16 right (straight down in the
// last 16 columns).
Display plainScrollFrame(int k, const Display& previous) {
    Display d = plainPlasma(k - 1);
    const int scrollX = 320 - 2 * (k - firstTextFrame);
    for (std::size_t i = 0; i < scenes::part3::greetText.size(); ++i) {
        const char ch = scenes::part3::greetText[i];
        if (ch == ' ') continue;
        const int glyph = ch - 'A';
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 14; ++c) {
                const int px = scrollX + 15 * static_cast<int>(i) + c;
                const int py = 5 + r;
                if (px < 0 || px >= width || gfx::bigFontGlyphs[glyph * 210 + r * 14 + c] == 0)
                    continue;
                d[py * width + px] = previous[(py + 16) * width + (px < 304 ? px + 16 : px)];
            }
    }
    return d;
}

gfx::Palette dacBytes(const machine::Dac& dac) {
    gfx::Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[i * 3] = dac[i].r;
        p[i * 3 + 1] = dac[i].g;
        p[i * 3 + 2] = dac[i].b;
    }
    return p;
}

TEST_F(PartThree, LastsSeventeenHundredAndSixtyFrames) {
    EXPECT_EQ(framesRun, scenes::part3::sceneFrames);
}

TEST_F(PartThree, FirstFrameIsTheWholePlasmaUnderBlack) {
    EXPECT_EQ(frames[1].vga, plainPlasma(0));
    EXPECT_EQ(dacBytes(frames[1].dac), gfx::Palette{});
}

TEST_F(PartThree, FadeInRevealsOneEntryAFrame) {
    const gfx::Palette& start = scenes::part3::plasmaPaletteStart;
    for (int k : {2, 100, 256, 257}) {
        const gfx::Palette dac = dacBytes(frames[k].dac);
        const int revealed = (k - 1) * 3;  // entries 0 to k - 2
        EXPECT_TRUE(std::equal(start.begin(), start.begin() + revealed, dac.begin()))
            << "frame " << k;
        EXPECT_TRUE(std::all_of(dac.begin() + revealed, dac.end(), [](auto c) { return c == 0; }))
            << "frame " << k;
    }
}

TEST_F(PartThree, CyclingMovesEntriesUpAndComesBackAfter255Frames) {
    const gfx::Palette& start = scenes::part3::plasmaPaletteStart;
    const gfx::Palette once = dacBytes(frames[258].dac);
    EXPECT_EQ(once[0] + once[1] + once[2], 0);
    for (int i = 1; i < 256; ++i) {
        const int from = i == 1 ? 255 : i - 1;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(once[i * 3 + c], start[from * 3 + c]) << i;
    }
    EXPECT_NE(dacBytes(frames[511].dac), start);
    EXPECT_EQ(dacBytes(frames[512].dac), start);
}

TEST_F(PartThree, TextFramesShowTheLineCutFromThePreviousFrame) {
    // 320: nothing drawn yet; 318: two columns of the A; then one frame mid-scroll; the last
    // text frame draws at -2558, where only trailing spaces are left on the screen.
    EXPECT_EQ(frames[firstTextFrame].vga, plainPlasma(firstTextFrame - 1));
    EXPECT_EQ(frames[lastTextFrame].vga, plainPlasma(lastTextFrame - 1));
    for (int k : {258, 259, 1001, 1696})
        EXPECT_EQ(frames[k].vga, plainScrollFrame(k, frames[k - 1].vga)) << "frame " << k;
    EXPECT_NE(frames[258].vga, plainPlasma(257));
    EXPECT_NE(frames[1001].vga, plainPlasma(1000));
}

TEST_F(PartThree, FadeOutPaintsThePlasmaAndEndsUnderBlack) {
    EXPECT_EQ(frames[1697].vga, plainPlasma(1696));
    EXPECT_EQ(frames[1760].vga, plainPlasma(1759));
    const gfx::Palette beforeLast = dacBytes(frames[1759].dac);
    EXPECT_EQ(*std::max_element(beforeLast.begin(), beforeLast.end()), 1);  // 62 fades
    EXPECT_EQ(dacBytes(frames[1760].dac), gfx::Palette{});
}

}  // namespace
