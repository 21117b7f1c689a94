#include "frontend/core/monitor.h"

#include "machine/pc_fonts.h"

namespace frontend {

namespace {

constexpr int kFontWidth = 8;
constexpr int kCellHeight = 16;

IndexedImage drawGraphics(const machine::Frame& frame) {
    IndexedImage image{machine::screenWidth, machine::screenHeight,
                       std::vector<std::uint8_t>(frame.vga.begin(), frame.vga.end()),
                       std::vector<machine::Rgb6>(frame.dac.begin(), frame.dac.end())};
    return image;
}

void drawCell(IndexedImage& image, int cellWidth, int column, int row, std::uint8_t code,
              std::uint8_t attribute, bool blinkOn) {
    const std::uint8_t background = (attribute >> 4) & 0x07;
    const bool hidden = (attribute & 0x80) && !blinkOn;
    const std::uint8_t foreground = hidden ? background : attribute & 0x0F;
    const bool joins = code >= 0xC0 && code <= 0xDF;
    for (int line = 0; line < kCellHeight; ++line) {
        const std::uint8_t bits = machine::textFont8x16[code * kCellHeight + line];
        std::uint8_t* out =
            &image.pixels[(row * kCellHeight + line) * image.width + column * cellWidth];
        for (int dot = 0; dot < kFontWidth; ++dot)
            out[dot] = (bits & (0x80 >> dot)) ? foreground : background;
        for (int dot = kFontWidth; dot < cellWidth; ++dot)
            out[dot] = joins && (bits & 1) ? foreground : background;
    }
}

void drawCursor(IndexedImage& image, int cellWidth, const machine::Frame& frame) {
    const machine::TextCursor& cursor = frame.cursor;
    if (cursor.column < 0 || cursor.column >= machine::textColumns || cursor.row < 0 ||
        cursor.row >= machine::textRows)
        return;
    const std::uint8_t attribute =
        frame.text[(cursor.row * machine::textColumns + cursor.column) * 2 + 1];
    for (int line = cursor.firstLine; line <= cursor.lastLine && line < kCellHeight; ++line) {
        std::uint8_t* out = &image.pixels[(cursor.row * kCellHeight + line) * image.width +
                                          cursor.column * cellWidth];
        for (int dot = 0; dot < cellWidth; ++dot) out[dot] = attribute & 0x0F;
    }
}

IndexedImage drawText(const machine::Frame& frame, std::int64_t frameIndex, int cellWidth) {
    IndexedImage image{machine::textColumns * cellWidth, machine::textRows * kCellHeight, {}, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    image.palette.assign(frame.dac.begin(), frame.dac.begin() + 16);
    const bool blinkOn = (frameIndex / textBlinkFrames) % 2 == 0;
    for (int row = 0; row < machine::textRows; ++row)
        for (int column = 0; column < machine::textColumns; ++column) {
            const int cell = (row * machine::textColumns + column) * 2;
            drawCell(image, cellWidth, column, row, frame.text[cell], frame.text[cell + 1],
                     blinkOn);
        }
    if (frame.cursor.visible && (frameIndex / cursorBlinkFrames) % 2 == 0)
        drawCursor(image, cellWidth, frame);
    return image;
}

}  // namespace

IndexedImage drawFrame(const machine::Frame& frame, std::int64_t frameIndex, int cellWidth) {
    return machine::isTextMode(frame.mode) ? drawText(frame, frameIndex, cellWidth == 9 ? 9 : 8)
                                           : drawGraphics(frame);
}

bool looksTheSame(const machine::Frame& a, std::int64_t aIndex, const machine::Frame& b,
                  std::int64_t bIndex) {
    if (a.mode != b.mode || a.dac != b.dac) return false;
    // Nothing blinks in graphics mode, so the frame indices play no part here.
    if (!machine::isTextMode(a.mode)) return a.vga == b.vga;
    const machine::TextCursor &p = a.cursor, &q = b.cursor;
    // The cursor blinks every cursorBlinkFrames and blinking text on a multiple of that, so a
    // text screen changes at those frames even when its memory does not.
    return a.text == b.text && p.column == q.column && p.row == q.row && p.visible == q.visible &&
           p.firstLine == q.firstLine && p.lastLine == q.lastLine &&
           aIndex / cursorBlinkFrames == bIndex / cursorBlinkFrames;
}

}  // namespace frontend
