#pragma once
// The show's graphics toolkit: the two 320 x 200 screens, the palette, the retrace, pixel, line
// and box primitives, the BIOS tick clock and the mosaic transition. The operations are bare on
// purpose: no clipping unless stated, no error reports; callers keep what they draw inside the
// picture (or, for virtualScreen, inside its 65535-byte block).

#include <array>
#include <cstdint>
#include <memory>

#include "machine/machine.h"

namespace gfx {

inline constexpr int screenWidth = machine::screenWidth;
inline constexpr int screenHeight = machine::screenHeight;
inline constexpr int screenBytes = machine::screenBytes;
// The off-screen block is one byte short of a 64 KiB segment. Rows 200 to 204 (up to column
// 254) lie in its unshown tail, where the opening titles let a box spill harmlessly.
inline constexpr int virtualScreenBytes = 65535;

using Palette = std::array<std::uint8_t, 768>;  // 256 x (r, g, b), 6-bit components

namespace detail {
// The run's off-screen block: none until initGraphics makes it, gone with the run.
struct VirtualScreen {
    std::unique_ptr<std::uint8_t[]> block;
};
}  // namespace detail

// Inline, as are the pixel verbs below: the scenes draw through them pixel by pixel, and a run
// sought to a late moment draws every frame before it as fast as it can.

// The display memory of mode 13h: whatever is written here shows at the next retrace.
inline std::uint8_t* vgaScreen() {
    return machine::current().vga.data();
}
// The off-screen picture of the run bound to this thread; null before the run's initGraphics.
inline std::uint8_t* virtualScreen() {
    return machine::current().runLocal<detail::VirtualScreen>().block.get();
}

void setVideoMode(int mode);
// Mode 13h and a fresh, zero-filled virtualScreen. False when the block could not be allocated
// (virtualScreen is then null): the toolkit reports nothing itself, show control ends the
// program with a message.
bool initGraphics();
// Returns at the start of a vertical retrace, even when called in the middle of one.
void waitRetrace();
void setColor(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Loads entries first..first+count-1 from a 768-byte table, entry by entry.
void loadPalette(const Palette& palette, int first = 0, int count = 256);

inline void putPixel(int x, int y, std::uint8_t colour) {
    virtualScreen()[y * screenWidth + x] = colour;
}
inline std::uint8_t getPixel(int x, int y) {
    return virtualScreen()[y * screenWidth + x];
}
inline std::uint8_t getScreenPixel(int x, int y) {
    return vgaScreen()[y * screenWidth + x];
}
inline void putScreenPixel(int x, int y, std::uint8_t colour) {
    vgaScreen()[y * screenWidth + x] = colour;
}
void clearVirtual(std::uint8_t colour);
void clearScreen(std::uint8_t colour);
// Copies the 64000 visible bytes of virtualScreen to the display; does not wait for the retrace.
void flipScreen();

// Row y, columns min(x1, x2) to max(x1, x2) inclusive.
void hLine(int x1, int x2, int y, std::uint8_t colour);
void hLineScreen(int x1, int x2, int y, std::uint8_t colour);
// Column x, rows min(y1, y2) to max(y1, y2) inclusive: the two rows come first.
void vLine(int y1, int y2, int x, std::uint8_t colour);
// size x size pixels from (x, y); nothing when size <= 0.
void fillSquare(int x, int y, std::uint8_t colour, int size);
// Rows min(y) to max(y) inclusive, columns min(x) up to but not including max(x).
void fillBox(int x1, int y1, int x2, int y2, std::uint8_t colour);

std::int32_t biosTicks();
// Blocks the picture in virtualScreen into ever coarser squares (2 to 64), each stage shown for
// at least two ticks.
void mosaicOut();

// The millisecond wait of the run-time library.
void delayMs(std::uint32_t ms);

}  // namespace gfx
