/*
 * Draws into an off-screen picture owned by the current run and copies it to the display on
 * request. initGraphics must succeed before anything touches virtualScreen, since the primitives
 * write through its pointer unchecked. clearScreen and hLineScreen bypass that picture and write
 * display memory directly, so a later flipScreen overwrites their output. Mode, palette, retrace
 * and timing calls pass through to the machine layer.
 */
#include "gfx/graphics.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace gfx {

namespace {

std::uint8_t& virtualAt(int x, int y) {
    return virtualScreen()[y * screenWidth + x];
}

void hLineOn(std::uint8_t* screen, int x1, int x2, int y, std::uint8_t colour) {
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    std::memset(screen + y * screenWidth + left, colour, right - left + 1);
}

}  // namespace

void setVideoMode(int mode) {
    machine::setVideoMode(static_cast<machine::VideoMode>(mode));
}

bool initGraphics() {
    setVideoMode(0x13);
    std::unique_ptr<std::uint8_t[]>& block =
        machine::current().runLocal<detail::VirtualScreen>().block;
    // The nothrow form turns a failed allocation into null, hence the false result. Calling this
    // again frees the previous block, so pointers taken from virtualScreen earlier must not be
    // kept.
    block.reset(new (std::nothrow) std::uint8_t[virtualScreenBytes]());  // zero-filled
    return block != nullptr;
}

void waitRetrace() {
    machine::waitRetraceStart();
}

void setColor(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    machine::setDacEntry(index, r, g, b);
}

void loadPalette(const Palette& palette, int first, int count) {
    for (int i = first; i < first + count; ++i)
        setColor(static_cast<std::uint8_t>(i), palette[i * 3], palette[i * 3 + 1],
                 palette[i * 3 + 2]);
}

void clearVirtual(std::uint8_t colour) {
    // Only the visible rows are cleared; whatever was drawn in the block's tail stays there.
    std::memset(virtualScreen(), colour, screenBytes);
}
void clearScreen(std::uint8_t colour) {
    std::memset(vgaScreen(), colour, screenBytes);
}
void flipScreen() {
    std::memcpy(vgaScreen(), virtualScreen(), screenBytes);
}

void hLine(int x1, int x2, int y, std::uint8_t colour) {
    hLineOn(virtualScreen(), x1, x2, y, colour);
}
void hLineScreen(int x1, int x2, int y, std::uint8_t colour) {
    hLineOn(vgaScreen(), x1, x2, y, colour);
}

void vLine(int y1, int y2, int x, std::uint8_t colour) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) virtualAt(x, y) = colour;
}

void fillSquare(int x, int y, std::uint8_t colour, int size) {
    // With size <= 0 the loop never runs, which also keeps a negative size from reaching memset as
    // a huge unsigned count.
    for (int row = y; row < y + size; ++row) std::memset(&virtualAt(x, row), colour, size);
}

void fillBox(int x1, int y1, int x2, int y2, std::uint8_t colour) {
    const int left = std::min(x1, x2);
    // Columns 20 and 10 give width 10 and fill 10 to 19; equal columns draw nothing.
    const int width = std::max(x1, x2) - left;
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
        std::memset(&virtualAt(left, y), colour, width);
}

std::int32_t biosTicks() {
    return machine::readTickCounter();
}

namespace {

// Ticks from `start` to `now`, counting across the midnight wrap of the BIOS counter.
std::int32_t ticksSince(std::int32_t start, std::int32_t now) {
    // A start 5 ticks before the wrap and a now of 3 give 8.
    return now >= start ? now - start : now + machine::ticksPerDay - start;
}

// One stage of the mosaic: each block takes the colour of its top-left pixel. The last block
// row at sizes 16, 32 and 64 starts at row 192 and is cut at row 199, so nothing lands outside
// the visible picture.
void blockStage(int size) {
    for (int y = 0; y < screenHeight; y += size) {
        const int rows = std::min(size, screenHeight - y);
        for (int x = 0; x < screenWidth; x += size) {
            const std::uint8_t colour = getPixel(x, y);
            // The sizes mosaicOut passes all divide 320, so the full width never runs into the
            // next row.
            for (int row = y; row < y + rows; ++row) std::memset(&virtualAt(x, row), colour, size);
        }
    }
}

}  // namespace

void mosaicOut() {
    for (int size = 2; size <= 64; size *= 2) {
        const std::int32_t start = biosTicks();
        blockStage(size);
        waitRetrace();
        flipScreen();
        while (ticksSince(start, biosTicks()) < 2) {
        }
    }
}

void delayMs(std::uint32_t ms) {
    machine::delayMs(ms);
}

}  // namespace gfx
