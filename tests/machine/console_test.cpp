// The DOS console: standard output mirrored into text memory at the cursor.

#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"

namespace {

// Members are built in this order, so the run is already bound when the constructor body calls
// setVideoMode, and it is unbound before the machine goes.
struct Console : ::testing::Test {
    machine::Machine m;
    machine::Bind bind{m};
    std::string out;
    Console() {
        m.onStdout = [this](std::string_view bytes) { out += bytes; };
        machine::setVideoMode(machine::VideoMode::Text80);
    }
    // Characters sit at even offsets, attributes at odd ones. On a blank row find_last_not_of
    // gives npos, and npos + 1 wraps to 0, so the result is empty.
    std::string row(int r) {
        std::string s;
        for (int c = 0; c < machine::textColumns; ++c)
            s += static_cast<char>(m.text[(r * 80 + c) * 2]);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

TEST_F(Console, WritesAtTheCursorAndPassesEveryByteToStandardOutput) {
    m.text[1] = 0x1E;
    // The newline also returns to column 0, so C lands at the start of row 1; the carriage return
    // then lets D overwrite it.
    machine::consoleWrite("AB\nC\rD");
    EXPECT_EQ(out, "AB\nC\rD");
    EXPECT_EQ(row(0), "AB");
    EXPECT_EQ(row(1), "D");
    EXPECT_EQ(m.text[1], 0x1E);  // the attribute stays
    EXPECT_EQ(m.cursor.column, 1);
    EXPECT_EQ(m.cursor.row, 1);
}

TEST_F(Console, WrapsLongLinesAndScrollsAtTheBottom) {
    for (int i = 0; i < 25; ++i) machine::consoleWrite("line " + std::to_string(i) + "\n");
    EXPECT_EQ(row(0), "line 1");
    EXPECT_EQ(row(23), "line 24");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(m.cursor.row, 24);
    // Starting on row 24, 80 characters fill it, the wrap scrolls them up to row 23, and five
    // remain.
    machine::consoleWrite(std::string(85, 'x'));
    EXPECT_EQ(row(23), std::string(80, 'x'));
    EXPECT_EQ(row(24), "xxxxx");
}

TEST_F(Console, GraphicsModeOnlyReachesStandardOutput) {
    machine::setVideoMode(machine::VideoMode::Graphics320);
    machine::consoleWrite("hidden");
    EXPECT_EQ(out, "hidden");
    EXPECT_EQ(m.text[0], ' ');
}

TEST(VideoModes, ModeSwitchClearsMemoryAndLoadsTheDefaultPalette) {
    machine::Machine m;
    machine::Bind bind(m);
    machine::setVideoMode(machine::VideoMode::Graphics320);
    m.vga[123] = 9;
    // 70 keeps only its low six bits: 70 - 64 = 6.
    machine::setDacEntry(1, 70, 1, 2);  // components are 6 bits
    EXPECT_EQ(m.dac[1], (machine::Rgb6{6, 1, 2}));
    // Setting the mode already in force must still clear and reload.
    machine::setVideoMode(machine::VideoMode::Graphics320);
    EXPECT_EQ(m.vga[123], 0);
    const machine::Dac& dac = machine::defaultPalette13h();
    EXPECT_EQ(m.dac, dac);
    // Known entries of the BIOS palette: text colours, the grey ramp, the first hue runs, black.
    EXPECT_EQ(dac[6], (machine::Rgb6{42, 21, 0}));
    EXPECT_EQ(dac[31], (machine::Rgb6{63, 63, 63}));
    EXPECT_EQ(dac[32], (machine::Rgb6{0, 0, 63}));
    EXPECT_EQ(dac[40], (machine::Rgb6{63, 0, 0}));
    EXPECT_EQ(dac[104], (machine::Rgb6{0, 0, 28}));
    EXPECT_EQ(dac[247], (machine::Rgb6{11, 12, 16}));
    EXPECT_EQ(dac[248], (machine::Rgb6{0, 0, 0}));
}

}  // namespace
