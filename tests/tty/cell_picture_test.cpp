// The terminal picture: frames to cells, cells to escape bytes, and the layout on the terminal.

#include "frontend/tty/cell_picture.h"

#include <gtest/gtest.h>

#include "frontend/tty/cell_encoder.h"

namespace {

using frontend::tty::Cell;
using frontend::tty::CellEncoder;
using frontend::tty::CellGrid;
using frontend::tty::CellPainter;
using frontend::tty::Layout;
using frontend::tty::layoutFor;
using frontend::tty::Rgb;
using frontend::tty::TerminalSize;
using frontend::tty::upperHalfBlock;

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

machine::Frame graphicsFrame() {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Graphics320;
    frame.dac[1] = {63, 0, 0};
    frame.dac[2] = {0, 0, 63};
    frame.dac[15] = {63, 63, 63};
    return frame;
}

// Red above the middle line, blue below.
machine::Frame redOverBlue() {
    machine::Frame frame = graphicsFrame();
    std::fill(frame.vga.begin(), frame.vga.begin() + machine::screenBytes / 2, 1);
    std::fill(frame.vga.begin() + machine::screenBytes / 2, frame.vga.end(), 2);
    return frame;
}

TEST(TerminalLayout, LargestFourByThreePictureOrTextWhenItFits) {
    struct Case {
        TerminalSize terminal;
        bool textMode;
        Layout expected;
    } cases[] = {
        // The shared picture rule on half-block pixels, square in cells twice as tall as wide:
        // the largest 4:3 area, even-sized and at an even place where it leaves bars.
        {{80, 25}, false, {{80, 25}, false, 6, 0, 66, 25}},
        {{160, 50}, false, {{160, 50}, false, 14, 0, 132, 50}},
        // Cells of 12 x 16 pixels, as the terminal reports them: half-block pixels 1.5 times as
        // wide as tall, so fewer columns make the same width.
        {{80, 25, 960, 400}, false, {{80, 25, 960, 400}, false, 18, 0, 44, 25}},
        {{80, 50}, false, {{80, 50}, false, 0, 10, 80, 30}},  // narrow: fits the width
        {{8, 3}, false, {{8, 3}, false, 0, 0, 8, 3}},
        {{2, 1}, false, {{2, 1}, false, 1, 0, 0, 0}},  // too small for anything
        // Text screens as text from 80 x 25 cells on, centred; as a picture below that.
        {{80, 25}, true, {{80, 25}, true, 0, 0, 80, 25}},
        {{100, 30}, true, {{100, 30}, true, 10, 2, 80, 25}},
        {{79, 40}, true, {{79, 40}, false, 0, 5, 79, 29}},
        {{120, 24}, true, {{120, 24}, false, 28, 0, 64, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.terminal.columns) + "x" + std::to_string(c.terminal.rows));
        EXPECT_EQ(layoutFor(c.terminal, c.textMode), c.expected);
    }
}

TEST(TerminalPicture, SmallKnownFrameGivesItsCellsAndBytes) {
    CellPainter painter;
    const Layout layout = layoutFor({8, 3}, false);
    const CellGrid grid = painter.paint(redOverBlue(), 0, layout);
    ASSERT_EQ(grid.columns, 8);
    ASSERT_EQ(grid.rows, 3);
    // Six pixel rows: three red, three blue; the middle cell row has one of each.
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(grid.at(column, 0), (Cell{U' ', kRed, kRed, false}));
        EXPECT_EQ(grid.at(column, 1), (Cell{upperHalfBlock, kRed, kBlue, false}));
        EXPECT_EQ(grid.at(column, 2), (Cell{U' ', kBlue, kBlue, false}));
    }
    CellEncoder encoder;
    EXPECT_EQ(encoder.encodeAndAccept(grid),
              "\x1b[1H\x1b[48;2;255;0;0;24m        "
              // Upside down (blue below), the pen's red background serves again.
              "\x1b[2H\x1b[38;2;0;0;255m▄▄▄▄▄▄▄▄"
              // Full blocks in the pen's blue cost no colour change.
              "\x1b[3H████████");
    // The same frame again sends nothing at all, not even an empty synchronized update.
    encoder.setSynchronizedOutput(true);
    EXPECT_EQ(encoder.encodeAndAccept(painter.paint(redOverBlue(), 1, layout)), "");
}

TEST(TerminalPicture, OnlyChangedCellsAndColoursAreSent) {
    const CellGrid black{4, 2, std::vector<Cell>(8, Cell{U' ', kBlack, kBlack, false})};
    const Cell a{U'A', kRed, kBlue, false}, b{U'B', kRed, kBlue, false};
    struct Case {
        const char* what;
        std::vector<std::pair<int, Cell>> changes;  // cell index (row by row), new cell
        std::string expected;
    } cases[] = {
        {"one cell in new colours", {{6, a}}, "\x1b[2;3H\x1b[38;2;255;0;0;48;2;0;0;255mA"},
        {"its neighbour in the same colours follows without a move or colours",
         {{6, a}, {7, b}},
         "\x1b[2;3H\x1b[38;2;255;0;0;48;2;0;0;255mAB"},
        {"an unchanged cell between two changes is stepped over",
         {{4, a}, {6, b}},
         "\x1b[2H\x1b[38;2;255;0;0;48;2;0;0;255mA\x1b[CB"},
        {"a short gap of blanks in the pen's background is written over: shorter than a step",
         {{4, {U'A', kRed, kBlack, false}}, {6, {U'B', kRed, kBlack, false}}},
         "\x1b[2H\x1b[38;2;255;0;0mA B"},
        {"a blank needs no foreground",
         {{0, {U' ', kRed, kRed, false}}},
         "\x1b[1H\x1b[48;2;255;0;0m "},
        {"the cursor's underline takes the foreground",
         {{1, {U' ', kRed, kRed, true}}},
         "\x1b[1;2H\x1b[38;2;255;0;0;48;2;255;0;0;4m "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CellEncoder encoder;
        encoder.encodeAndAccept(black);
        CellGrid next = black;
        for (const auto& [index, cell] : c.changes) next.cells[index] = cell;
        EXPECT_EQ(encoder.encodeAndAccept(next), c.expected);
    }
}

TEST(TerminalPicture, SynchronizedOutputWrapsEachFrame) {
    CellEncoder encoder;
    encoder.setSynchronizedOutput(true);
    const CellGrid grid{1, 1, {Cell{U'x', kRed, kBlack, false}}};
    EXPECT_EQ(encoder.encodeAndAccept(grid),
              "\x1b[?2026h\x1b[1H\x1b[38;2;255;0;0;48;2;0;0;0;24mx\x1b[?2026l");
}

TEST(TerminalPicture, ResizeRedrawsEveryCellAtTheNewLayout) {
    CellPainter painter;
    CellEncoder encoder;
    const machine::Frame frame = redOverBlue();
    encoder.encodeAndAccept(painter.paint(frame, 0, layoutFor({8, 3}, false)));
    const Layout wider = layoutFor({12, 3}, false);
    EXPECT_EQ(wider.left, 2);
    const CellGrid grid = painter.paint(frame, 0, wider);
    ASSERT_EQ(grid.columns, 12);
    EXPECT_EQ(grid.at(0, 1), (Cell{U' ', kBlack, kBlack, false}));  // the new black border
    EXPECT_EQ(grid.at(2, 1), (Cell{upperHalfBlock, kRed, kBlue, false}));
    const std::string bytes = encoder.encodeAndAccept(grid);
    // Every one of the 36 cells is written: 12 blanks in each of the first and last rows,
    // 8 half blocks and 4 blanks in the middle.
    std::size_t blocks = 0, at = 0;
    while ((at = bytes.find("▀", at)) != std::string::npos) ++blocks, at += 3;
    EXPECT_EQ(blocks, 8u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ' '), 28);
    // After forget() (a return from Ctrl+Z) the same grid is drawn whole again.
    encoder.forget();
    EXPECT_EQ(encoder.encodeAndAccept(grid), bytes);
}

TEST(TerminalPicture, ThinLinesAndSingleDotsStayVisibleWhenShrunk) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> whitePixels;
    } cases[] = {
        {"a single dot", {{161, 101}}},
        {"a one-pixel vertical line", {}},
        {"a one-pixel horizontal line", {}},
    };
    for (int y = 0; y < machine::screenHeight; ++y) cases[1].whitePixels.push_back({200, y});
    for (int x = 0; x < machine::screenWidth; ++x) cases[2].whitePixels.push_back({x, 50});
    const Layout layout = layoutFor({80, 25}, false);  // 67 x 50 pixels from 320 x 200
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine::Frame frame = graphicsFrame();
        for (const auto& [x, y] : c.whitePixels) frame.vga[y * machine::screenWidth + x] = 15;
        CellPainter painter;
        const CellGrid grid = painter.paint(frame, 0, layout);
        int brightest = 0;
        for (const Cell& cell : grid.cells)
            for (const Rgb& c : {cell.foreground, cell.background})
                brightest = std::max(brightest, int(c.r));
        // Averaged as light, one white pixel in about 19 keeps a clearly visible grey.
        EXPECT_GE(brightest, 48);
    }
}

TEST(TerminalPicture, TextScreenIsDrawnAsCharactersInItsColours) {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Text80;
    frame.dac = {};
    frame.dac[1] = {0, 0, 42};     // blue
    frame.dac[14] = {63, 63, 21};  // yellow
    frame.text.fill(0);
    const auto put = [&](int column, int row, std::uint8_t code, std::uint8_t attribute) {
        frame.text[(row * machine::textColumns + column) * 2] = code;
        frame.text[(row * machine::textColumns + column) * 2 + 1] = attribute;
    };
    put(0, 0, 1, 0x1E);     // a smiling face, yellow on blue
    put(1, 0, 0xDB, 0x1E);  // a full block
    put(2, 0, 'A', 0x9E);   // blinking
    frame.cursor = {5, 2, true, 14, 15};
    const Layout layout = layoutFor({82, 27}, true);
    CellPainter painter;
    const Rgb blue{0, 0, 170}, yellow{255, 255, 85};
    const CellGrid on = painter.paint(frame, 0, layout);
    EXPECT_EQ(on.at(1, 1), (Cell{U'☺', yellow, blue, false}));
    EXPECT_EQ(on.at(2, 1), (Cell{U'█', yellow, blue, false}));
    EXPECT_EQ(on.at(3, 1), (Cell{U'A', yellow, blue, false}));
    EXPECT_TRUE(on.at(6, 3).underline);
    EXPECT_EQ(on.at(0, 0), (Cell{U' ', kBlack, kBlack, false}));  // the border
    // In the off phase of the blink the text and the cursor are gone.
    const CellGrid off =
        painter.paint(frame, frontend::textBlinkFrames + frontend::cursorBlinkFrames, layout);
    EXPECT_EQ(off.at(3, 1), (Cell{U' ', blue, blue, false}));
    EXPECT_FALSE(off.at(6, 3).underline);
    // On a smaller terminal the text screen becomes a picture.
    EXPECT_FALSE(layoutFor({79, 25}, true).asText);
    const CellGrid picture = painter.paint(frame, 0, layoutFor({79, 25}, true));
    EXPECT_NE(picture.at(7, 0).background, kBlack);  // the blue cells, shrunk
}

}  // namespace
