/*
 * Works out the video levels of the 256 palette entries once, so that drawing a plane takes only a
 * table lookup for each pixel.
 */
#include "frontend/record/video_colours.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/core/picture.h"

namespace frontend {

YuvColours yuvColours(const IndexedImage& image) {
    // BT.709: luma weights, and the limited range of 8-bit video (Y 16-235, U and V 16-240).
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const std::vector<std::uint8_t> rgb = rgbColours(image);
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    YuvColours colours{};
    for (int i = 0; i < 256; ++i) {
        const double r = rgb[i * 3] / 255.0, g = rgb[i * 3 + 1] / 255.0, b = rgb[i * 3 + 2] / 255.0;
        const double y = kr * r + kg * g + kb * b;
        colours.y[i] = byte(16 + 219 * y);
        // b - y lies within ±(1 - kb), so the division brings it to ±0.5: pure blue gives 128 +
        // 112 = 240, any grey gives 128.
        colours.u[i] = byte(128 + 224 * (b - y) / (2 * (1 - kb)));
        colours.v[i] = byte(128 + 224 * (r - y) / (2 * (1 - kr)));
    }
    return colours;
}

}  // namespace frontend
