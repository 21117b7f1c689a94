#include "frontend/core/picture.h"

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

Area monitorArea(int width, int height, double pixelAspect) {
    // The 4:3 condition on the target's own pixels: width * pixelAspect / height = 4 / 3.
    int pictureWidth = width;
    int pictureHeight = static_cast<int>(width * pixelAspect * 3 / 4);
    if (pictureHeight > height) {
        pictureHeight = height;
        pictureWidth = static_cast<int>(height * 4 / (3 * pixelAspect));
    }
    if (pictureWidth < width) pictureWidth = even(pictureWidth);
    if (pictureHeight < height) pictureHeight = even(pictureHeight);
    return {even((width - pictureWidth) / 2), even((height - pictureHeight) / 2), pictureWidth,
            pictureHeight};
}

int wholeFactor(int source, int target) {
    return std::max(1, (target + source - 1) / source);
}

PictureScaler::PictureScaler(int width, int height, int channels, int subsampling)
    : width_(width), height_(height), channels_(channels) {
    const Area full = monitorArea(width * subsampling, height * subsampling);
    pictureWidth_ = std::max(1, full.width / subsampling);
    pictureHeight_ = std::max(1, full.height / subsampling);
    left_ = full.left / subsampling;
    top_ = full.top / subsampling;
}

// Sampling the whole-number enlargement at the centre of each target pixel, as a texture's
// linear filter does: enlarged pixel i is source pixel i / factor.
std::vector<PictureScaler::Tap> PictureScaler::taps(int sourceSize, int targetSize) {
    const int factor = wholeFactor(sourceSize, targetSize);
    const int enlarged = sourceSize * factor;
    std::vector<Tap> result(static_cast<std::size_t>(targetSize));
    for (int x = 0; x < targetSize; ++x) {
        const double at = (x + 0.5) * enlarged / targetSize - 0.5;
        const double below = std::floor(at);
        const int first = std::clamp(static_cast<int>(below), 0, enlarged - 1) / factor;
        const int second = std::clamp(static_cast<int>(below) + 1, 0, enlarged - 1) / factor;
        const int weight = static_cast<int>(std::lround((at - below) * kWeightOne));
        result[x] = {first, second, first == second ? 0 : weight};
    }
    return result;
}

void PictureScaler::prepare(int sourceWidth, int sourceHeight) {
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_) return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    columns_ = taps(sourceWidth, pictureWidth_);
    rows_ = taps(sourceHeight, pictureHeight_);
    const std::size_t values = static_cast<std::size_t>(sourceHeight) * pictureWidth_ * channels_;
    wideRows_.assign(values, 0);
    narrowRows_.assign(values, 0);
}

void PictureScaler::scale(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                          int stride, std::uint8_t bar) {
    draw(image, colours, out, stride, &bar);
}

void PictureScaler::scalePicture(const IndexedImage& image, const std::uint8_t* colours,
                                 std::uint8_t* out, int stride) {
    draw(image, colours, out, stride, nullptr);
}

// bar: the value of every channel of the bars, or null to leave them as they are.
void PictureScaler::draw(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                         int stride, const std::uint8_t* bar) {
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
            if (bar) std::memset(row, *bar, static_cast<std::size_t>(width_) * c);
            continue;
        }
        std::uint8_t* picture = row + static_cast<std::ptrdiff_t>(left_) * c;
        if (bar) {
            std::memset(row, *bar, static_cast<std::size_t>(left_) * c);
            std::memset(picture + rowValues, *bar,
                        static_cast<std::size_t>(width_ - left_ - pictureWidth_) * c);
        }
        const Tap& tap = rows_[y - top_];
        if (tap.weight == 0) {
            std::memcpy(picture, &narrowRows_[tap.first * rowValues], rowValues);
            continue;
        }
        const std::uint16_t* a = &wideRows_[tap.first * rowValues];
        const std::uint16_t* b = &wideRows_[tap.second * rowValues];
        const int wa = kWeightOne - tap.weight, wb = tap.weight;
        for (std::size_t i = 0; i < rowValues; ++i)
            picture[i] = static_cast<std::uint8_t>(
                (a[i] * wa + b[i] * wb + kWeightOne * kWeightOne / 2) / (kWeightOne * kWeightOne));
    }
}

std::vector<std::uint8_t> rgbColours(const IndexedImage& image) {
    std::vector<std::uint8_t> colours(256 * 3, 0);
    for (std::size_t i = 0; i < image.palette.size() && i < 256; ++i) {
        colours[i * 3] = machine::dacTo8Bit(image.palette[i].r);
        colours[i * 3 + 1] = machine::dacTo8Bit(image.palette[i].g);
        colours[i * 3 + 2] = machine::dacTo8Bit(image.palette[i].b);
    }
    return colours;
}

}  // namespace frontend
