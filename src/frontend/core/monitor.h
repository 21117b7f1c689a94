#pragma once
// The monitor: turns a frame of the machine into the picture a VGA monitor showed. Mode 13h is
// 320 x 200 pixels of the 256-entry DAC; the text modes are 640 x 400 pixels of 8 x 16 character
// cells in the sixteen text colours, with blinking text and cursor timed in frames.

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace frontend {

// The VGA blinks text with attribute bit 7 every 16 frames and the cursor every 8.
inline constexpr int textBlinkFrames = 16;
inline constexpr int cursorBlinkFrames = 8;

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;    // width x height palette indices, rows from the top
    std::vector<machine::Rgb6> palette;  // 256 entries in mode 13h, 16 in the text modes
};

// The text modes' cells are 8 dots wide (640 x 400), or with cellWidth 9 as the text monitor
// showed them (720 x 400): the ninth dot is the background but for the line-drawing characters
// 0xC0 to 0xDF, which repeat their eighth so that their lines join.
IndexedImage drawFrame(const machine::Frame& frame, std::int64_t frameIndex, int cellWidth = 8);

// Whether frames a and b, shown as frames aIndex and bIndex, look the same on the monitor: the
// same mode, colours and memory and, in the text modes, the same cursor and blink phase.
bool looksTheSame(const machine::Frame& a, std::int64_t aIndex, const machine::Frame& b,
                  std::int64_t bIndex);

}  // namespace frontend
