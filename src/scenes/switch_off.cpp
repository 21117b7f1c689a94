/*
 * Draws the switch-off in two blocking stages, timed by delays rather than retraces.
 * closeLinesToCentre has to run first, since shrinkCentreLine only blacks out pixels of the row it
 * leaves white.
 */
#include "scenes/switch_off.h"

#include "gfx/graphics.h"

namespace scenes {

namespace {

constexpr std::uint8_t black = 0;
constexpr int lastColumn = gfx::screenWidth - 1;
constexpr int lastRow = gfx::screenHeight - 1;
constexpr int centreRow = gfx::screenHeight / 2 - 1;
constexpr std::uint32_t closeStepMs = 1;
constexpr std::uint32_t shrinkStepMs = 2;

void fillDisplayRow(int y, std::uint8_t colour) {
    gfx::hLineScreen(0, lastColumn, y, colour);
}

}  // namespace

void closeLinesToCentre(std::uint8_t white) {
    for (int i = 0; i < gfx::screenHeight / 2; ++i) {
        fillDisplayRow(i, white);
        fillDisplayRow(lastRow - i, white);
        // The first step has no rows behind it: i - 1 would be -1 and the lower one 200.
        if (i > 0) {
            fillDisplayRow(i - 1, black);
            fillDisplayRow(lastRow - i + 1, black);
        }
        gfx::delayMs(closeStepMs);
    }
    fillDisplayRow(centreRow + 1, black);
}

void shrinkCentreLine() {
    for (int i = 0; i < gfx::screenWidth / 2; ++i) {
        // The last step, i = 159, clears columns 159 and 160.
        gfx::putScreenPixel(i, centreRow, black);
        gfx::putScreenPixel(lastColumn - i, centreRow, black);
        gfx::delayMs(shrinkStepMs);
    }
}

}  // namespace scenes
