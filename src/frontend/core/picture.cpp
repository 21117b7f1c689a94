#include "frontend/core/picture.h"

#include <algorithm>
#include <array>
#include <bit>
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

PictureScaler PictureScaler::filling(int width, int height, int channels) {
    PictureScaler scaler(width, height, channels);
    scaler.left_ = scaler.top_ = 0;
    scaler.pictureWidth_ = std::max(1, width);
    scaler.pictureHeight_ = std::max(1, height);
    return scaler;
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

PictureScaler::Span PictureScaler::reach(const std::vector<Tap>& taps, int first, int last) {
    // Each tap reads source pixels at or after its predecessor's, so the readers of a run of
    // source pixels are a run of target pixels.
    const auto begin = std::partition_point(taps.begin(), taps.end(),
                                            [&](const Tap& tap) { return tap.second < first; });
    const auto end =
        std::partition_point(begin, taps.end(), [&](const Tap& tap) { return tap.first <= last; });
    return {static_cast<int>(begin - taps.begin()), static_cast<int>(end - taps.begin()) - 1};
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
    rowsHoldLastPicture_ = false;
}

void PictureScaler::scale(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                          int stride, std::uint8_t bar) {
    draw(image, colours, out, stride, &bar);
}

void PictureScaler::scalePicture(const IndexedImage& image, const std::uint8_t* colours,
                                 std::uint8_t* out, int stride) {
    draw(image, colours, out, stride, nullptr);
}

Area PictureScaler::scaleChange(const IndexedImage& image, const std::uint8_t* colours,
                                std::uint8_t* out, int stride, Area changed) {
    if (!rowsHoldLastPicture_ || image.width != sourceWidth_ || image.height != sourceHeight_) {
        draw(image, colours, out, stride, nullptr);
        return area();
    }
    const int left = std::max(changed.left, 0);
    const int right = std::min(changed.left + changed.width, image.width) - 1;
    const int top = std::max(changed.top, 0);
    const int bottom = std::min(changed.top + changed.height, image.height) - 1;
    if (right < left || bottom < top) return {};
    // Target pixels outside these spans read only source pixels that kept their colour, and the
    // horizontal step's rows outside the changed ones still hold them.
    const Span columns = reach(columns_, left, right);
    const Span rows = reach(rows_, top, bottom);
    widen(image, colours, {top, bottom}, columns);
    blendRows(out + static_cast<std::ptrdiff_t>(top_) * stride + left_ * channels_, stride, rows,
              columns);
    return {left_ + columns.first, top_ + rows.first, columns.last - columns.first + 1,
            rows.last - rows.first + 1};
}

// bar: the value of every channel of the bars, or null to leave them as they are.
void PictureScaler::draw(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                         int stride, const std::uint8_t* bar) {
    prepare(image.width, image.height);
    const int c = channels_;
    const Span allColumns{0, pictureWidth_ - 1};
    widen(image, colours, {0, image.height - 1}, allColumns);
    rowsHoldLastPicture_ = true;
    if (bar)
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * stride;
            if (y < top_ || y >= top_ + pictureHeight_) {
                std::memset(row, *bar, static_cast<std::size_t>(width_) * c);
                continue;
            }
            std::memset(row, *bar, static_cast<std::size_t>(left_) * c);
            std::memset(row + static_cast<std::ptrdiff_t>(left_ + pictureWidth_) * c, *bar,
                        static_cast<std::size_t>(width_ - left_ - pictureWidth_) * c);
        }
    blendRows(out + static_cast<std::ptrdiff_t>(top_) * stride + left_ * c, stride,
              {0, pictureHeight_ - 1}, allColumns);
}

namespace {

// One source row through the horizontal step, for the target columns of `taps`: kept at 256
// times the value for the vertical step, and rounded for the rows that need no vertical blend.
// Pixels of `c` channels, one value at a time.
void widenRow(const std::uint8_t* __restrict in, const std::uint8_t* __restrict colours,
              const auto* __restrict taps, int count, int c, std::uint16_t* __restrict wide,
              std::uint8_t* __restrict narrow) {
    for (int x = 0; x < count; ++x, wide += c, narrow += c) {
        const unsigned weight = static_cast<unsigned>(taps[x].weight);
        const std::uint8_t* a = colours + in[taps[x].first] * c;
        const std::uint8_t* b = colours + in[taps[x].second] * c;
        for (int i = 0; i < c; ++i) {
            const unsigned value = a[i] * (kWeightOne - weight) + b[i] * weight;
            wide[i] = static_cast<std::uint16_t>(value);
            narrow[i] = static_cast<std::uint8_t>((value + kWeightOne / 2) >> 8);
        }
    }
}

// Four-channel pixels (the window's and the page's) a pixel at a time in one 64-bit word of
// four 16-bit lanes, which is how the wide rows lie in memory on a little-endian machine: a
// channel times its weight is at most 255 x 256, and the two products of a blend add up to no
// more, so no lane carries into the next. `spread` holds each palette colour in those lanes.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr std::uint64_t kLaneBytes = 0x00FF00FF00FF00FFull;

std::uint64_t spreadPixel(const std::uint8_t* channels) {
    std::uint32_t pixel;
    std::memcpy(&pixel, channels, 4);
    std::uint64_t lanes = pixel;
    lanes = (lanes | lanes << 16) & 0x0000FFFF0000FFFFull;
    return (lanes | lanes << 8) & kLaneBytes;
}

void widenRgbaRow(const std::uint8_t* __restrict in, const std::uint8_t* __restrict colours,
                  const std::uint64_t* __restrict spread, const auto* __restrict taps, int count,
                  std::uint16_t* __restrict wide, std::uint8_t* __restrict narrow) {
    for (int x = 0; x < count; ++x, wide += 4, narrow += 4) {
        const std::uint64_t weight = static_cast<std::uint64_t>(taps[x].weight);
        const std::uint8_t first = in[taps[x].first];
        if (weight == 0) {
            const std::uint64_t value = spread[first] << 8;
            std::memcpy(wide, &value, 8);
            std::memcpy(narrow, colours + first * 4, 4);
            continue;
        }
        const std::uint64_t value =
            spread[first] * (kWeightOne - weight) + spread[in[taps[x].second]] * weight;
        std::memcpy(wide, &value, 8);
        // Each lane rounded to its top byte, and the four bytes packed together.
        std::uint64_t bytes = ((value + 0x0080008000800080ull) >> 8) & kLaneBytes;
        bytes = (bytes | bytes >> 8) & 0x0000FFFF0000FFFFull;
        const auto pixel = static_cast<std::uint32_t>(bytes | bytes >> 16);
        std::memcpy(narrow, &pixel, 4);
    }
}

}  // namespace

// The horizontal step for the source rows given, at the target columns given.
void PictureScaler::widen(const IndexedImage& image, const std::uint8_t* colours, Span sourceRows,
                          Span columns) {
    const int c = channels_;
    const std::size_t rowValues = static_cast<std::size_t>(pictureWidth_) * c;
    const int count = columns.last - columns.first + 1;
    const Tap* taps = &columns_[columns.first];
    std::array<std::uint64_t, 256> spread{};
    if (c == 4 && kLittleEndian)
        for (int i = 0; i < 256; ++i) spread[i] = spreadPixel(colours + i * 4);
    for (int y = sourceRows.first; y <= sourceRows.last; ++y) {
        const std::uint8_t* in = &image.pixels[static_cast<std::size_t>(y) * image.width];
        std::uint16_t* wide = &wideRows_[y * rowValues + columns.first * c];
        std::uint8_t* narrow = &narrowRows_[y * rowValues + columns.first * c];
        if (c == 4 && kLittleEndian)
            widenRgbaRow(in, colours, spread.data(), taps, count, wide, narrow);
        else
            widenRow(in, colours, taps, count, c, wide, narrow);
    }
}

namespace {

// A target row between two rows of the horizontal step, the second weighted by `weight` / 256.
// Four values at a time in one 64-bit word: the even and the odd 16-bit values each in a 32-bit
// lane, where their weighted sum (below 2^24) has room.
void blendRow(const std::uint16_t* __restrict a, const std::uint16_t* __restrict b, unsigned weight,
              std::uint8_t* __restrict row, std::size_t values) {
    const unsigned wa = kWeightOne - weight;
    std::size_t i = 0;
    if constexpr (kLittleEndian) {
        constexpr std::uint64_t low = 0x0000FFFF0000FFFFull, half = 0x0000800000008000ull;
        constexpr std::uint64_t topByte = 0x000000FF000000FFull;
        for (; i + 4 <= values; i += 4) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            const std::uint64_t even =
                (((x & low) * wa + (y & low) * weight + half) >> 16) & topByte;
            const std::uint64_t odd =
                ((((x >> 16) & low) * wa + ((y >> 16) & low) * weight + half) >> 16) & topByte;
            const std::uint64_t bytes = even | odd << 8;
            const auto four =
                static_cast<std::uint32_t>((bytes & 0xFFFF) | ((bytes >> 16) & 0xFFFF0000));
            std::memcpy(row + i, &four, 4);
        }
    }
    for (; i < values; ++i)
        row[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * weight + (1u << 15)) >> 16);
}

}  // namespace

// The vertical step for the picture's rows given, at its columns given; most rows fall inside
// one source row and are copies of it.
void PictureScaler::blendRows(std::uint8_t* picture, int stride, Span rows, Span columns) const {
    const int c = channels_;
    const std::size_t rowValues = static_cast<std::size_t>(pictureWidth_) * c;
    const std::size_t from = static_cast<std::size_t>(columns.first) * c;
    const std::size_t values = static_cast<std::size_t>(columns.last - columns.first + 1) * c;
    for (int y = rows.first; y <= rows.last; ++y) {
        std::uint8_t* row = picture + static_cast<std::ptrdiff_t>(y) * stride + from;
        const Tap& tap = rows_[y];
        if (tap.weight == 0) {
            std::memcpy(row, &narrowRows_[tap.first * rowValues + from], values);
            continue;
        }
        blendRow(&wideRows_[tap.first * rowValues + from],
                 &wideRows_[tap.second * rowValues + from], static_cast<unsigned>(tap.weight), row,
                 values);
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
