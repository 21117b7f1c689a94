// The text melt: the complaint and its pauses, then 223 passes that sink every character code
// one step a retrace, attributes untouched.
#include "show/melt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace {

constexpr int testRows = 20;  // rows 0-19 hold the codes; the complaint prints on row 20

// Cell i of rows 0-19 holds code i mod 256 and an attribute of its own.
std::uint8_t codeOfCell(int cell) {
    return static_cast<std::uint8_t>(cell % 256);
}
std::uint8_t attributeOfCell(int cell) {
    return static_cast<std::uint8_t>(cell * 37 + 11);
}

// Where each code ends after the 223 passes.
std::uint8_t meltedCode(std::uint8_t code) {
    if (code < 31) return code;  // control codes never move
    if (code == 255) return 32;  // 223 steps down from 255
    return 0;                    // 31 at once, 32 to 254 in pass code - 31
}

struct MeltRun {
    machine::Machine m;
    machine::Bind bind{m};
    std::vector<std::pair<machine::ClockUnits, std::string>> printed;
    std::vector<std::array<std::uint8_t, machine::textPageBytes>> frames;
    std::vector<bool> cursorVisible;

    MeltRun() {
        for (int cell = 0; cell < testRows * machine::textColumns; ++cell) {
            m.text[cell * 2] = codeOfCell(cell);
            m.text[cell * 2 + 1] = attributeOfCell(cell);
        }
        machine::setCursorPosition(0, testRows);
        m.onStdout = [this](std::string_view bytes) {
            printed.emplace_back(m.clock().now(), std::string(bytes));
        };
        m.onFrames = [this](std::int64_t first, std::int64_t last, const machine::Machine& s) {
            for (std::int64_t k = first; k <= last; ++k) {
                frames.push_back(s.text);
                cursorVisible.push_back(s.cursor.visible);
            }
        };
        m.clockMoved();
        show::runTextMelt();
    }
};

TEST(TextMelt, PrintsTheComplaintWithItsPauses) {
    MeltRun run;
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "This program must be run under Microsoft Windows."},
        {2000, "."},
        {2500, "."},
        {3000, "."},
        {3500, "NOT!\n"},
    };
    ASSERT_EQ(run.printed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.printed[i].first, expected[i].first * machine::unitsPerMs) << i;
        EXPECT_EQ(run.printed[i].second, expected[i].second);
    }
    EXPECT_TRUE(run.m.cursor.visible) << "the normal cursor is back at the end";
}

TEST(TextMelt, EveryCodeEndsWhereItsPassesTakeItAndAttributesStay) {
    MeltRun run;
    for (int cell = 0; cell < testRows * machine::textColumns; ++cell) {
        ASSERT_EQ(run.m.text[cell * 2], meltedCode(codeOfCell(cell))) << "code " << cell % 256;
        ASSERT_EQ(run.m.text[cell * 2 + 1], attributeOfCell(cell)) << "cell " << cell;
    }
    // The complaint's own row melts too; its attributes stay the console's grey.
    for (int column = 0; column < machine::textColumns; ++column)
        EXPECT_EQ(run.m.text[(testRows * machine::textColumns + column) * 2 + 1], 0x07);
}

TEST(TextMelt, OnePassARetraceWithTheCursorHidden) {
    MeltRun run;
    // Frames are one retrace apart: find the frame where a cell first reads 0.
    auto firstZeroFrame = [&](int code) {
        for (std::size_t k = 0; k < run.frames.size(); ++k)
            if (run.frames[k][code * 2] == 0) return static_cast<int>(k);
        return -1;
    };
    const int spaceGone = firstZeroFrame(32);  // pass 1
    ASSERT_GT(spaceGone, 0);
    EXPECT_EQ(firstZeroFrame(31), spaceGone);
    EXPECT_EQ(firstZeroFrame(200), spaceGone + 168);  // pass 169
    EXPECT_EQ(firstZeroFrame(254), spaceGone + 222);  // pass 223, the last
    EXPECT_FALSE(run.cursorVisible[spaceGone + 100]);
}

}  // namespace
