#include "frontend/record/video_colours.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/core/picture.h"

namespace frontend {

namespace {

// BT.709: luma weights, and the limited range of 8-bit video (Y 16-235, U and V 16-240).
constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;

// The same in 16-bit fixed point on 8-bit values: Y, U and V each a weighted sum of r, g and b.
constexpr int fixed(double v) {
    return static_cast<int>(v * 65536 + (v < 0 ? -0.5 : 0.5));
}
constexpr int kY[3] = {fixed(219 * kr / 255), fixed(219 * kg / 255), fixed(219 * kb / 255)};
constexpr double kUScale = 224 / (2 * (1 - kb)) / 255, kVScale = 224 / (2 * (1 - kr)) / 255;
constexpr int kU[3] = {fixed(-kr * kUScale), fixed(-kg* kUScale), fixed((1 - kb) * kUScale)};
constexpr int kV[3] = {fixed((1 - kr) * kVScale), fixed(-kg* kVScale), fixed(-kb* kVScale)};

// offset plus the weighted sum of r, g and b, which are `1 << shift` times the values.
std::uint8_t videoByte(int offset, const int* weights, int r, int g, int b, int shift = 0) {
    const int v =
        offset +
        ((weights[0] * r + weights[1] * g + weights[2] * b + (1 << (15 + shift))) >> (16 + shift));
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void rgbToVideo(const std::uint8_t* rgb, int width, int height, bool fullChroma,
                std::uint8_t* const planes[3], const int strides[3]) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * width * 3;
        std::uint8_t* luma = planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0];
        for (int x = 0; x < width; ++x, in += 3) luma[x] = videoByte(16, kY, in[0], in[1], in[2]);
    }
    const int step = fullChroma ? 1 : 2;
    for (int y = 0; y + step <= height; y += step) {
        std::uint8_t* u = planes[1] + static_cast<std::ptrdiff_t>(y / step) * strides[1];
        std::uint8_t* v = planes[2] + static_cast<std::ptrdiff_t>(y / step) * strides[2];
        const std::uint8_t* top = rgb + static_cast<std::size_t>(y) * width * 3;
        const std::uint8_t* bottom = top + (step - 1) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x + step <= width; x += step) {
            // The mean of the pixels a chroma sample covers, in 4 times their values.
            int sum[3] = {};
            for (int i = 0; i < 3; ++i) {
                const int at = x * 3 + i, next = at + (step - 1) * 3;
                sum[i] = top[at] + top[next] + bottom[at] + bottom[next];
            }
            u[x / step] = videoByte(128, kU, sum[0], sum[1], sum[2], 2);
            v[x / step] = videoByte(128, kV, sum[0], sum[1], sum[2], 2);
        }
    }
}

YuvColours yuvColours(const IndexedImage& image) {
    const std::vector<std::uint8_t> rgb = rgbColours(image);
    auto byte = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    YuvColours colours{};
    for (int i = 0; i < 256; ++i) {
        const double r = rgb[i * 3] / 255.0, g = rgb[i * 3 + 1] / 255.0, b = rgb[i * 3 + 2] / 255.0;
        const double y = kr * r + kg * g + kb * b;
        colours.y[i] = byte(16 + 219 * y);
        colours.u[i] = byte(128 + 224 * (b - y) / (2 * (1 - kb)));
        colours.v[i] = byte(128 + 224 * (r - y) / (2 * (1 - kr)));
    }
    return colours;
}

}  // namespace frontend
