#pragma once
// The palette as video wants it: each colour in BT.709 limited range, one table a plane, for the
// picture scaler to draw each plane with.

#include <cstdint>

#include "frontend/core/monitor.h"

namespace frontend {

struct YuvColours {
    std::uint8_t y[256], u[256], v[256];
};
YuvColours yuvColours(const IndexedImage& image);

// A picture of width x height RGB pixels (rows width x 3 bytes apart) into the three planes of
// the same limited-range BT.709 video, chroma at half the size both ways unless full is asked:
// for pictures of more colours than a palette has. Both sizes even when the chroma is halved.
void rgbToVideo(const std::uint8_t* rgb, int width, int height, bool fullChroma,
                std::uint8_t* const planes[3], const int strides[3]);

}  // namespace frontend
