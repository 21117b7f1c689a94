// What the terminal shows at each colour level, read back through a small terminal of the
// tests' own: the capabilities chosen from TERM, COLORTERM and terminfo, the half-block picture
// at every level, and the sixel image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/core/picture.h"
#include "frontend/tty/capabilities.h"
#include "frontend/tty/cell_encoder.h"
#include "frontend/tty/cell_picture.h"
#include "frontend/tty/colour_levels.h"
#include "frontend/tty/sixel_picture.h"
#include "terminal_screen.h"

namespace {

using frontend::TerminalColours;
using frontend::tty::Capabilities;
using frontend::tty::capabilitiesOf;
using frontend::tty::CellEncoder;
using frontend::tty::CellGrid;
using frontend::tty::CellPainter;
using frontend::tty::describeTerminal;
using frontend::tty::Layout;
using frontend::tty::layoutFor;
using frontend::tty::TermDescription;
using ntcarn_test::Codes;
using ntcarn_test::Colour;
using ntcarn_test::TerminalScreen;

TEST(TerminalCapabilities, ColoursFromColortermTermAndTerminfo) {
    const TermDescription unknown{};
    struct Case {
        const char* term;
        const char* colorTerm;
        TermDescription description;
        TerminalColours colours;
        bool movesCursor;
    } cases[] = {
        {"xterm-256color",
         "truecolor",
         {true, 256, true, false},
         TerminalColours::TrueColour,
         true},
        {"xterm-256color", "24bit", {true, 256, true, false}, TerminalColours::TrueColour, true},
        {"xterm-256color", "", {true, 256, true, false}, TerminalColours::Palette256, true},
        {"xterm-direct", "", {true, 1 << 24, true, true}, TerminalColours::TrueColour, true},
        {"tmux-256color", "", {true, 256, true, true}, TerminalColours::TrueColour, true},  // Tc
        {"rxvt-unicode", "", {true, 88, true, false}, TerminalColours::Sixteen, true},
        {"linux", "", {true, 8, true, false}, TerminalColours::Eight, true},
        {"vt100", "", {true, -1, true, false}, TerminalColours::Sixteen, true},
        {"vt52", "", {true, -1, true, false}, TerminalColours::Sixteen, true},
        {"hardcopy", "", {true, -1, false, false}, TerminalColours::None, false},
        {"dumb", "", {true, -1, false, false}, TerminalColours::None, false},
        {"dumb", "truecolor", unknown, TerminalColours::None, false},  // even without terminfo
        // Types the database does not know: the name may say more, else 16 ANSI colours.
        {"foo-256color", "", unknown, TerminalColours::Palette256, true},
        {"foo", "", unknown, TerminalColours::Sixteen, true},
        {"", "", unknown, TerminalColours::Sixteen, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " COLORTERM=" + c.colorTerm);
        const Capabilities capabilities = capabilitiesOf(c.term, c.colorTerm, c.description);
        EXPECT_EQ(capabilities.colours, c.colours);
        EXPECT_EQ(capabilities.movesCursor, c.movesCursor);
        EXPECT_EQ(frontend::tty::refusalOf(c.term, capabilities).empty(), c.movesCursor);
    }
}

TEST(TerminalCapabilities, TerminfoIsRead) {
    const TermDescription xterm = describeTerminal("xterm-256color");
    if (!xterm.known) GTEST_SKIP() << "no terminfo entry for xterm-256color";
    EXPECT_EQ(xterm.colours, 256);
    EXPECT_TRUE(xterm.movesCursor);
    const TermDescription dumb = describeTerminal("dumb");
    if (dumb.known) {
        EXPECT_FALSE(dumb.movesCursor);
    }
    EXPECT_FALSE(describeTerminal("no-such-terminal-type").known);
}

// A mode 13h frame of smooth ramps through saturated and dark colours, as the show's fades and
// plasmas have them: palette index by column, a hue ramp through the palette, and a dark band.
machine::Frame rampFrame() {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Graphics320;
    for (int i = 0; i < 256; ++i) {
        const int up = i / 4, down = 63 - i / 4;
        frame.dac[static_cast<std::size_t>(i)] = {
            static_cast<std::uint8_t>(up), static_cast<std::uint8_t>(i < 128 ? up * 2 : down * 2),
            static_cast<std::uint8_t>(down)};
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            frame.vga[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<std::uint8_t>(y < 150 ? x * 255 / 319 : (x * 255 / 319) / 4);
    return frame;
}

double luminance(Colour c) {
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// Each level's bytes, read back, give the true-colour picture (the capture averaged into
// half-block pixels) to within a bound per 4 x 4 pixel tile, the size of the dither pattern:
// ordered dithering is right on average over its tile, not pixel by pixel.
TEST(TerminalPicture, EveryColourLevelReadsBackCloseToTheCapture) {
    const frontend::tty::TerminalSize size{80, 25};
    const Layout layout = layoutFor(size, false);
    CellPainter exact;
    const CellGrid reference = exact.paint(rampFrame(), 0, layout);
    struct Case {
        TerminalColours level;
        Codes codes;
        double bound;  // the largest error of a tile's mean in any channel (luminance for none)
    } cases[] = {
        {TerminalColours::TrueColour, Codes::TrueColour, 0.0},
        {TerminalColours::Palette256, Codes::Palette256, 14.0},
        {TerminalColours::Sixteen, Codes::Sixteen, 56.0},
        // Eight colours reach only 170 in red, green and blue: the ramp's brightest are out of
        // reach.
        {TerminalColours::Eight, Codes::Eight, 88.0},
        {TerminalColours::None, Codes::None, 48.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        CellPainter painter;
        painter.setColours(c.level);
        CellEncoder encoder(c.level);
        TerminalScreen screen(size.columns, size.rows, c.codes);
        ASSERT_TRUE(screen.feed(encoder.encodeAndAccept(painter.paint(rampFrame(), 0, layout))))
            << screen.problem();
        double worst = 0;
        for (int tileY = 0; tileY + 4 <= layout.rows * 2; tileY += 4)
            for (int tileX = 0; tileX + 4 <= layout.columns; tileX += 4) {
                double shown[3] = {}, wanted[3] = {};
                for (int y = tileY; y < tileY + 4; ++y)
                    for (int x = tileX; x < tileX + 4; ++x) {
                        const Colour s = screen.half(layout.left + x, layout.top + y / 2, y % 2);
                        const auto& cell = reference.at(layout.left + x, layout.top + y / 2);
                        const frontend::tty::Rgb w =
                            y % 2 == 0 && cell.glyph != U' ' ? cell.foreground : cell.background;
                        const Colour want{w.r, w.g, w.b};
                        if (c.level == TerminalColours::None) {
                            shown[0] += luminance(s) / 16;
                            wanted[0] += luminance(want) / 16;
                        } else {
                            shown[0] += s.r / 16.0, shown[1] += s.g / 16.0, shown[2] += s.b / 16.0;
                            wanted[0] += want.r / 16.0, wanted[1] += want.g / 16.0,
                                wanted[2] += want.b / 16.0;
                        }
                    }
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(shown[k] - wanted[k]));
            }
        EXPECT_LE(worst, c.bound);
    }
}

// Greys and near greys (the titles' rules, the credits' picture) stay grey at 16 and 8 colours:
// a pattern of the level's greys, whose average over the pattern's tile is the grey asked for
// (up to light grey, the lightest of 8 colours), never specks of colours that average grey.
TEST(TerminalPicture, GreysStayGreyAtSixteenAndEightColours) {
    const struct {
        TerminalColours level;
        int lightest;
    } cases[] = {{TerminalColours::Sixteen, 255}, {TerminalColours::Eight, 170}};
    for (const auto& c : cases) {
        for (int v = 0; v < 256; v += 3) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.level)) + " grey " + std::to_string(v));
            const frontend::tty::Rgb nearGrey{static_cast<std::uint8_t>(v),
                                              static_cast<std::uint8_t>(std::max(v - 4, 0)),
                                              static_cast<std::uint8_t>(std::min(v + 3, 255))};
            for (const frontend::tty::Rgb grey :
                 {frontend::tty::Rgb{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)},
                  nearGrey}) {
                double sum = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const frontend::tty::Rgb shown =
                            frontend::tty::ditherPixel(grey, x, y, c.level);
                        ASSERT_TRUE(shown.r == shown.g && shown.g == shown.b)
                            << int(shown.r) << " " << int(shown.g) << " " << int(shown.b);
                        sum += shown.r / 16.0;
                    }
                EXPECT_NEAR(sum, std::min(v, c.lightest), 12.0);
                const frontend::tty::Rgb text = frontend::tty::nearestColour(grey, c.level);
                EXPECT_TRUE(text.r == text.g && text.g == text.b);
            }
        }
    }
}

// Without colours, a dark picture of dark colours (part three's plasma: blue, red, magenta and
// green at the VGA's two-thirds) keeps its regions apart: each lights its own share of dots, the
// brighter the more, and black lights none. Lit by brightness alone, all but the green lit
// almost nothing.
TEST(TerminalPicture, WithoutColoursADarkPictureKeepsItsRegionsApart) {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Graphics320;
    const machine::Rgb6 bands[] = {{0, 0, 0}, {0, 0, 42}, {42, 0, 0}, {42, 0, 42}, {0, 42, 0}};
    for (std::size_t i = 0; i < std::size(bands); ++i) frame.dac[i] = bands[i];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            frame.vga[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(x / 64);
    const frontend::tty::TerminalSize size{80, 25};
    const Layout layout = layoutFor(size, false);
    CellPainter painter;
    painter.setColours(TerminalColours::None);
    CellEncoder encoder(TerminalColours::None);
    TerminalScreen screen(size.columns, size.rows, Codes::None);
    ASSERT_TRUE(screen.feed(encoder.encodeAndAccept(painter.paint(frame, 0, layout))))
        << screen.problem();
    // The share of lit half-cell pixels in the middle of each band.
    std::vector<double> lit;
    const int bandColumns = layout.columns / 5;
    for (int band = 0; band < 5; ++band) {
        int on = 0, all = 0;
        for (int y = 0; y < layout.rows * 2; ++y)
            for (int x = band * bandColumns + 2; x < (band + 1) * bandColumns - 2; ++x) {
                on += luminance(screen.half(layout.left + x, layout.top + y / 2, y % 2)) > 128;
                ++all;
            }
        lit.push_back(static_cast<double>(on) / all);
    }
    EXPECT_EQ(lit[0], 0.0) << "black lights nothing";
    for (std::size_t i = 1; i < lit.size(); ++i)
        EXPECT_GT(lit[i], lit[i - 1] + 0.05)
            << "band " << i << ": " << lit[i] << " after " << lit[i - 1];
}

TEST(TerminalPicture, ColourStepsWithinTheToleranceAreNotSent) {
    const frontend::tty::Cell red{U'\u2580', {200, 0, 0}, {0, 0, 0}, false};
    CellGrid grid{2, 1, {red, red}};
    CellEncoder encoder;
    encoder.encodeAndAccept(grid);
    grid.cells[0].foreground.r = 203;  // three steps: not seen
    grid.cells[1].foreground.r = 206;  // six: seen
    TerminalScreen screen(2, 1, Codes::TrueColour);
    const std::string bytes = encoder.encodeAndAccept(grid, 4);
    ASSERT_TRUE(screen.feed(bytes)) << screen.problem();
    EXPECT_EQ(bytes, "\x1b[1;2H\x1b[38;2;206;0;0m\u2580");
}

// The sixel image, read back by the tests' own decoder, is the capture enlarged by the shared
// picture rule, in the frame's own palette colours.
TEST(TerminalSixel, ImageReadsBackAsTheCaptureEnlargedByThePictureRule) {
    if (!frontend::tty::sixelAvailable()) GTEST_SKIP() << "built without libsixel";
    // 10 x 20 pixel cells: 800 x 480 pixels above the free bottom row.
    const frontend::tty::TerminalSize size{80, 25, 800, 500};
    const frontend::tty::SixelPlacement placement = frontend::tty::sixelPlacementFor(size);
    const frontend::Area area = frontend::monitorArea(800, 480);
    EXPECT_EQ(placement.column * 10 + placement.picture.left, area.left);
    EXPECT_EQ(placement.row * 20 + placement.picture.top, area.top);
    EXPECT_EQ(placement.picture.width, area.width);
    EXPECT_EQ(placement.picture.height, area.height);

    const machine::Frame frame = rampFrame();
    frontend::tty::SixelPainter painter;
    const std::string bytes = painter.paint(frame, 0, size);
    TerminalScreen screen(80, 25, Codes::TrueColour);
    ASSERT_TRUE(screen.feed(bytes)) << screen.problem();
    ASSERT_EQ(screen.images().size(), 1u);
    EXPECT_EQ(screen.images()[0].column, placement.column);
    EXPECT_EQ(screen.images()[0].row, placement.row);
    const ntcarn_test::DecodedSixel image = ntcarn_test::decodeSixel(screen.images()[0].data);
    ASSERT_EQ(image.width, placement.width);
    ASSERT_EQ(image.height, placement.height);

    // The same picture by the rule, in RGB.
    const frontend::IndexedImage capture = frontend::drawFrame(frame, 0);
    const std::vector<std::uint8_t> colours = frontend::rgbColours(capture);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(area.width * area.height * 3));
    frontend::PictureScaler(area.width, area.height, 3)
        .scale(capture, colours.data(), expected.data(), area.width * 3);
    // The register colours go through whole percents (up to 1.3 steps off); pixels that the
    // smooth step mixed at a column's edge take the nearest palette colour, and the ramp's
    // neighbouring colours are at most 9 steps apart.
    int worst = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const Colour got = image.at(placement.picture.left + x, placement.picture.top + y);
            const std::uint8_t* want =
                &expected[static_cast<std::size_t>((y * area.width + x) * 3)];
            worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]),
                              std::abs(got.b - want[2])});
        }
    EXPECT_LE(worst, 6);
}

}  // namespace
