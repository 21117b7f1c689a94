#include <string_view>

#include "scenes/part1/title_art.h"

namespace scenes::part1 {

namespace {

// The group's mark in a 23 x 7 dot matrix, heavy strokes two dots wide so that the cloud still
// reads as letters while it tumbles.
// clang-format off
constexpr std::array<std::string_view, markRows> markPicture = {
    "##...##.##...##.##...##",
    "###.###.##...##.##..##.",
    "#######.##...##.##.##..",
    "##...##.##...##.###....",
    "##...##.#######.##.##..",
    "##...##.###.###.##..##.",
    "##...##.##...##.##...##",
};
// clang-format on

constexpr int countDots() {
    int count = 0;
    for (std::string_view row : markPicture) {
        for (char c : row) count += c == '#';
    }
    return count;
}

constexpr bool rowsAreFullWidth() {
    for (std::string_view row : markPicture) {
        if (row.size() != markColumns) return false;
    }
    return true;
}

static_assert(rowsAreFullWidth());
static_assert(countDots() == markDotCount);

constexpr std::array<MarkDot, markDotCount> dotsOfPicture() {
    std::array<MarkDot, markDotCount> dots{};
    int next = 0;
    for (int y = 0; y < markRows; ++y) {
        for (int x = 0; x < markColumns; ++x) {
            if (markPicture[y][x] == '#')
                dots[next++] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
        }
    }
    return dots;
}

}  // namespace

const std::array<MarkDot, markDotCount> markDots = dotsOfPicture();

}  // namespace scenes::part1
