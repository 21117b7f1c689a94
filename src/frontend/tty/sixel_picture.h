#pragma once
// A frame as one sixel image, for terminals that show pixels: the real 320 x 200 (or the 640 x 400
// text screen) enlarged to the terminal's own pixels by the picture rule every face shares. The
// image covers the cells the 4:3 area touches and is placed at the first of them; the bottom
// row stays free, since a sixel image that reaches it scrolls the screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/picture.h"
#include "frontend/tty/cell_picture.h"

namespace frontend::tty {

// Whether this build can draw sixel images (it is built without them when libsixel is missing).
bool sixelAvailable();

// Where the sixel image of a frame goes on a terminal of a known pixel size.
struct SixelPlacement {
    int column = 0, row = 0;    // its first cell
    int width = 0, height = 0;  // the image, in pixels
    Area picture;               // the 4:3 picture within it
};
// Nothing (a zero width) when the terminal does not report its pixel size or has no room.
SixelPlacement sixelPlacementFor(TerminalSize terminal);

class SixelPainter {
  public:
    // The bytes that draw the frame: a cursor move to the image's first cell, then the image.
    // In the VGA look the image takes a palette of its own colours, as its lines and soft dots
    // hold many more than the show's.
    std::string paint(const machine::Frame& frame, std::int64_t frameIndex, TerminalSize terminal,
                      Look look = Look::Sharp);

  private:
    // The VGA look's picture, in rgb_, as an image with its own palette.
    std::string lookImage(const SixelPlacement& placement);

    std::unique_ptr<PictureScaler> scaler_;
    int scalerWidth_ = 0, scalerHeight_ = 0;
    std::vector<std::uint8_t> rgb_, indices_, full_;
};

}  // namespace frontend::tty
