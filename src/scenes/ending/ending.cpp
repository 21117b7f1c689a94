/*
 * Composes the closing logo in virtualScreen, flips it to the display, holds it, then runs the two
 * switch-off steps. The palette is loaded before the flip, so the logo first appears in its own
 * colours.
 */
#include "scenes/ending/ending.h"

#include <cstdint>
#include <cstring>

#include "gfx/build_report.h"
#include "gfx/graphics.h"
#include "scenes/ending/end_logo.h"
#include "scenes/switch_off.h"

namespace scenes {

namespace {

// The logo sits in the middle of the screen: columns 119 to 200, rows 30 to 169.
constexpr int logoLeft = (gfx::screenWidth - endLogoWidth) / 2;
constexpr int logoTop = (gfx::screenHeight - endLogoHeight) / 2;
constexpr std::uint32_t logoHoldMs = 9000;

}  // namespace

void drawEndLogo(int x, int y) {
    for (int row = 0; row < endLogoHeight; ++row) {
        const int screenRow = y + row;
        // With y = -5, logo rows 0 to 4 are skipped and row 5 lands on screen row 0.
        if (screenRow < 0 || screenRow >= gfx::screenHeight) continue;
        // Columns are not clipped: x = 239 would wrap the logo's last column onto the next row.
        std::memcpy(gfx::virtualScreen() + screenRow * gfx::screenWidth + x,
                    endLogo.data() + row * endLogoWidth, endLogoWidth);
    }
}

void runEnding() {
    gfx::loadPalette(endPalette);
    drawEndLogo(logoLeft, logoTop);
    gfx::flipScreen();
    gfx::delayMs(logoHoldMs);
    closeLinesToCentre(closingWhite);
    shrinkCentreLine();
}

void printEndingBuildLine() {
    gfx::printBuildLine("ENDING\\ENDING", __DATE__, __TIME__);
}

}  // namespace scenes
