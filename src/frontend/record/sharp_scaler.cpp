/*
 * Turns a palette image into a 4:3 picture centred between bars, sharp inside source pixels and
 * blended only where a target pixel falls between two of them. The constructor fixes the picture's
 * place; scale then looks up colours and resamples first across, then down, using tables and row
 * buffers that prepare rebuilds when the source size changes. Those buffers belong to the object,
 * so each scale call overwrites the rows of the last. rgbColours and yuvColours make colour tables
 * from the image's palette.
 */
#include "frontend/record/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace frontend {

namespace {

constexpr int kWeightOne = 256;

int even(int n) {
    return n & ~1;
}

}  // namespace

SharpScaler::SharpScaler(int width, int height, int channels, int subsampling)
    : width_(width), height_(height), channels_(channels) {
    // The largest 4:3 rectangle that fits the whole picture, centred, as the window places its
    // picture; on even pixels, so that a half-size chroma plane lines up with it.
    const int fullWidth = width * subsampling, fullHeight = height * subsampling;
    // At 1920x1080 the full width would need 1440 rows, so the height limits instead: 1440x1080
    // with 240 columns of bar on the left. A 960x540 plane with subsampling 2 gives 720x540 at
    // 120, exactly half.
    int pictureWidth = fullWidth, pictureHeight = fullWidth * 3 / 4;
    if (pictureHeight > fullHeight) {
        pictureHeight = fullHeight;
        pictureWidth = fullHeight * 4 / 3;
    }
    // Only a side that leaves bars is made even; a side that fills the frame keeps its full size.
    if (pictureWidth < fullWidth) pictureWidth = even(pictureWidth);
    if (pictureHeight < fullHeight) pictureHeight = even(pictureHeight);
    pictureWidth_ = std::max(1, pictureWidth / subsampling);
    pictureHeight_ = std::max(1, pictureHeight / subsampling);
    left_ = even((fullWidth - pictureWidth) / 2) / subsampling;
    top_ = even((fullHeight - pictureHeight) / 2) / subsampling;
}

// Sampling the whole-number enlargement at the centre of each target pixel, as a texture's
// linear filter does: enlarged pixel i is source pixel i / factor.
std::vector<SharpScaler::Tap> SharpScaler::taps(int sourceSize, int targetSize) {
    // Rounded up, so the enlargement is never smaller than the target: 320 to 1440 gives factor 5
    // and 1600 pixels.
    const int factor = std::max(1, (targetSize + sourceSize - 1) / sourceSize);
    const int enlarged = sourceSize * factor;
    std::vector<Tap> result(static_cast<std::size_t>(targetSize));
    for (int x = 0; x < targetSize; ++x) {
        // For 320 to 1440, x = 4 lands at 4.5, between enlarged pixels 4 and 5, so source pixels 0
        // and 1 mix with weight 128. At x = 0 both neighbours lie in source pixel 0, which is a
        // plain copy.
        const double at = (x + 0.5) * enlarged / targetSize - 0.5;
        const double below = std::floor(at);
        const int first = std::clamp(static_cast<int>(below), 0, enlarged - 1) / factor;
        // The clamp matters at the last pixel of an exact enlargement, where the second neighbour
        // would be one past the end.
        const int second = std::clamp(static_cast<int>(below) + 1, 0, enlarged - 1) / factor;
        const int weight = static_cast<int>(std::lround((at - below) * kWeightOne));
        result[x] = {first, second, first == second ? 0 : weight};
    }
    return result;
}

void SharpScaler::prepare(int sourceWidth, int sourceHeight) {
    // The picture size is fixed at construction, so the source size alone decides whether the
    // tables still fit.
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_) return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    columns_ = taps(sourceWidth, pictureWidth_);
    rows_ = taps(sourceHeight, pictureHeight_);
    const std::size_t values = static_cast<std::size_t>(sourceHeight) * pictureWidth_ * channels_;
    wideRows_.assign(values, 0);
    narrowRows_.assign(values, 0);
}

void SharpScaler::scale(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                        int stride, std::uint8_t bar) {
    prepare(image.width, image.height);
    const int c = channels_;
    const std::size_t rowValues = static_cast<std::size_t>(pictureWidth_) * c;
    // Horizontal step: every source row once, kept at 256 times the value for the vertical one.
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = &image.pixels[static_cast<std::size_t>(y) * image.width];
        std::uint16_t* wide = &wideRows_[y * rowValues];
        std::uint8_t* narrow = &narrowRows_[y * rowValues];
        for (const Tap& tap : columns_) {
            const std::uint8_t* a = colours + in[tap.first] * c;
            const std::uint8_t* b = colours + in[tap.second] * c;
            for (int i = 0; i < c; ++i) {
                // The two weights add up to 256, so the value is at most 255 * 256 = 65280 and
                // fits 16 bits.
                const int value = a[i] * (kWeightOne - tap.weight) + b[i] * tap.weight;
                *wide++ = static_cast<std::uint16_t>(value);
                *narrow++ = static_cast<std::uint8_t>((value + kWeightOne / 2) / kWeightOne);
            }
        }
    }
    // Vertical step: most rows fall inside one source row and are copies of it.
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * stride;
        if (y < top_ || y >= top_ + pictureHeight_) {
            std::memset(row, bar, static_cast<std::size_t>(width_) * c);
            continue;
        }
        std::memset(row, bar, static_cast<std::size_t>(left_) * c);
        std::uint8_t* picture = row + static_cast<std::ptrdiff_t>(left_) * c;
        // The left bar is rounded down to even, so the right one can be wider: 170 and 172 columns
        // at 1366x768.
        std::memset(picture + rowValues, bar,
                    static_cast<std::size_t>(width_ - left_ - pictureWidth_) * c);
        const Tap& tap = rows_[y - top_];
        if (tap.weight == 0) {
            std::memcpy(picture, &narrowRows_[tap.first * rowValues], rowValues);
            continue;
        }
        const std::uint16_t* a = &wideRows_[tap.first * rowValues];
        const std::uint16_t* b = &wideRows_[tap.second * rowValues];
        const int wa = kWeightOne - tap.weight, wb = tap.weight;
        // The weights of both steps multiply to 65536; blending the unrounded wide rows means
        // rounding happens only once, here.
        for (std::size_t i = 0; i < rowValues; ++i)
            picture[i] = static_cast<std::uint8_t>(
                (a[i] * wa + b[i] * wb + kWeightOne * kWeightOne / 2) / (kWeightOne * kWeightOne));
    }
}

std::vector<std::uint8_t> rgbColours(const IndexedImage& image) {
    std::vector<std::uint8_t> colours(256 * 3, 0);
    // A shorter palette leaves the remaining entries black, and entries past 256 are ignored.
    for (std::size_t i = 0; i < image.palette.size() && i < 256; ++i) {
        colours[i * 3] = machine::dacTo8Bit(image.palette[i].r);
        colours[i * 3 + 1] = machine::dacTo8Bit(image.palette[i].g);
        colours[i * 3 + 2] = machine::dacTo8Bit(image.palette[i].b);
    }
    return colours;
}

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
        // The divisor brings b - y into -0.5 to 0.5: pure blue gives 240, pure yellow 16 and any
        // grey 128.
        colours.u[i] = byte(128 + 224 * (b - y) / (2 * (1 - kb)));
        colours.v[i] = byte(128 + 224 * (r - y) / (2 * (1 - kr)));
    }
    return colours;
}

}  // namespace frontend
