// The closing panel: its cell format and its four lines of text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "show/ending_screen.h"

namespace {

// Reads one row of the panel back as text, keeping only the cells whose attribute is 0x1E and
// trimming spaces at both ends. A row with no such cell, or with nothing but spaces in them, gives
// an empty string, and the test drops that row from its list of lines.
std::string textOfRow(int row) {
    std::string text;
    for (int column = 0; column < show::endScreenColumns; ++column) {
        const int cell = (row * show::endScreenColumns + column) * 2;
        if (show::endScreen[cell + 1] == 0x1E) text += static_cast<char>(show::endScreen[cell]);
    }
    const auto first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    // The npos check has to come first: substr throws when its start lies past the end of the
    // string.
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

TEST(ClosingPanel, BlueBlocksFrameFourYellowLinesLedByTheSpacedName) {
    std::set<int> blueCodes;
    for (std::size_t cell = 0; cell < show::endScreen.size(); cell += 2) {
        const std::uint8_t code = show::endScreen[cell], attribute = show::endScreen[cell + 1];
        ASSERT_TRUE(attribute == 0x01 || attribute == 0x1E) << "cell " << cell / 2;
        if (attribute == 0x01) blueCodes.insert(code);
    }
    // Set equality works both ways: each of the three codes must occur somewhere in blue, and no
    // fourth may.
    EXPECT_EQ(blueCodes, (std::set<int>{' ', 178, 219}));
    for (int column = 0; column < show::endScreenColumns; ++column) {
        EXPECT_EQ(show::endScreen[column * 2], 219) << "top edge";
        EXPECT_EQ(show::endScreen[((show::endScreenRows - 1) * 80 + column) * 2], 219);
    }
    std::vector<std::string> lines;
    for (int row = 0; row < show::endScreenRows; ++row)
        if (!textOfRow(row).empty()) lines.push_back(textOfRow(row));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "N I G H T C A R N I V A L");
}

}  // namespace
