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

}  // namespace frontend
