#include "scenes/intro/intro.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/build_report.h"
#include "gfx/graphics.h"
#include "gfx/text.h"
#include "machine/machine.h"
#include "scenes/switch_off.h"

namespace scenes {

namespace {

// The green screen of the old home computer, set in this order; index 0 keeps the black the
// video mode left in it and is the colour of the switched-off screen.
struct PaletteKey {
    std::uint8_t index, r, g, b;
};
constexpr std::uint8_t textGreen = 1;
constexpr std::uint8_t collapseWhite = 2;
constexpr std::uint8_t backgroundGreen = 4;
constexpr std::array<PaletteKey, 4> bootPalette{{
    {backgroundGreen, 0, 25, 0},
    {textGreen, 0, 55, 0},
    {collapseWhite, 63, 63, 63},
    {3, 0, 0, 0},  // black, set although the screen never uses it
}};

// Text rows stand 10 pixels apart: the 8-pixel characters and two blank pixel rows.
constexpr int titleRow = 0;
constexpr int noticeRow = 20;
constexpr int setupCommandRow = 40;
constexpr int loaderBannerRow = 60;
constexpr int loaderDoneRow = 110;
constexpr int showCommandRow = 140;
constexpr int showBannerRow = 160;
constexpr int rowPitch = 10;

constexpr int promptColumn = 0;
constexpr int commandColumn = 16;  // one blank cell between the prompt and the command
constexpr int loaderColumn = 0;
constexpr int showBannerColumn = 0;

// Transparent drawing lets the green background show between the strokes.
constexpr bool overBackground = true;
// typeText8's pace 0 waits a random 200 to 699 ms after each character, like a person typing.
constexpr std::uint16_t typingPace = 0;
constexpr std::uint16_t showBannerPaceMs = 100;

constexpr std::uint32_t afterPowerOnMs = 1200;
constexpr std::uint32_t beforeSetupCommandMs = 800;
constexpr std::uint32_t loadingRomCodeMs = 1800;
constexpr std::uint32_t afterLoaderMs = 800;
constexpr std::uint32_t beforeShowCommandMs = 950;
constexpr std::uint32_t beforeSwitchOffMs = 500;

constexpr std::string_view machineName = "Apple ][e";
constexpr std::string_view makerNotice = "Apple Computer, 1985.";
constexpr std::string_view setupCommand = "RUN SETUP.BAS";
constexpr std::string_view showCommand = "RUN NTCARN.BAS";
constexpr std::string_view showBanner = "-Nightcarnival- 1996 by MOONWAKE";
// The centred notice starts at column 76 and the banner fills 32 cells.
static_assert(makerNotice.size() == 21);
static_assert(showBanner.size() == 32);

// The loader's banner and its end, one text row each, rowPitch apart.
constexpr std::array<std::string_view, 5> loaderBanner{
    "-MWK Intro Loader-",  // row 60
    " v1.1 - Apple ][e",   // row 70
    "------------------",  // row 80
    " Load ROM Code... ",  // row 90
    "------------------",  // row 100
};
constexpr std::array<std::string_view, 2> loaderDone{
    "       Done       ",  // row 110
    "------------------",  // row 120
};

void setBootPalette() {
    for (const PaletteKey& key : bootPalette) gfx::setColor(key.index, key.r, key.g, key.b);
}

void showLine(int x, int y, std::string_view text) {
    gfx::drawText8(x, y, textGreen, text, overBackground);
}

void showLines(int x, int firstRow, std::span<const std::string_view> lines) {
    int y = firstRow;
    for (std::string_view line : lines) {
        showLine(x, y, line);
        y += rowPitch;
    }
}

void showPowerOnScreen() {
    showLine(gfx::centred, titleRow, machineName);
    showLine(gfx::centred, noticeRow, makerNotice);
}

void showPrompt(int y) {
    showLine(promptColumn, y, "]");
}

void typeCommand(int y, std::string_view command) {
    gfx::typeText8(commandColumn, y, textGreen, command, overBackground, typingPace);
}

void typeShowBanner() {
    gfx::typeText8(showBannerColumn, showBannerRow, textGreen, showBanner, overBackground,
                   showBannerPaceMs);
}

}  // namespace

void runIntro() {
    machine::seedRandom(machine::dosTime());
    setBootPalette();
    gfx::clearScreen(backgroundGreen);
    showPowerOnScreen();
    gfx::delayMs(afterPowerOnMs);
    showPrompt(setupCommandRow);
    gfx::delayMs(beforeSetupCommandMs);
    typeCommand(setupCommandRow, setupCommand);
    showLines(loaderColumn, loaderBannerRow, loaderBanner);
    gfx::delayMs(loadingRomCodeMs);
    showLines(loaderColumn, loaderDoneRow, loaderDone);
    gfx::delayMs(afterLoaderMs);
    showPrompt(showCommandRow);
    gfx::delayMs(beforeShowCommandMs);
    typeCommand(showCommandRow, showCommand);
    typeShowBanner();
    gfx::delayMs(beforeSwitchOffMs);
    closeLinesToCentre(collapseWhite);
    shrinkCentreLine();
}

void printIntroBuildLine() {
    gfx::printBuildLine("INTRO\\INTRO", __DATE__, __TIME__);
}

}  // namespace scenes
