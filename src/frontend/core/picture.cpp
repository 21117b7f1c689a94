#include "frontend/core/picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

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

int fittingWindowFactor(int usableWidth, int usableHeight, int frameWidth, int frameHeight) {
    return std::max(1,
                    std::min((usableWidth - frameWidth) / 320, (usableHeight - frameHeight) / 240));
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

template <typename Reader>
PictureScaler::Span PictureScaler::reach(const std::vector<Reader>& taps, int first, int last) {
    // Each tap reads source pixels at or after its predecessor's, so the readers of a run of
    // source pixels are a run of target pixels.
    const auto begin = std::partition_point(taps.begin(), taps.end(),
                                            [&](const Reader& tap) { return tap.second < first; });
    const auto end = std::partition_point(begin, taps.end(),
                                          [&](const Reader& tap) { return tap.first <= last; });
    return {static_cast<int>(begin - taps.begin()), static_cast<int>(end - taps.begin()) - 1};
}

void PictureScaler::prepare(int sourceWidth, int sourceHeight) {
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_) return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    columns_ = taps(sourceWidth, pictureWidth_);
    rows_ = taps(sourceHeight, pictureHeight_);
    const std::size_t values = static_cast<std::size_t>(sourceHeight) * pictureWidth_ * channels_;
    wideRows_.assign(look_ == Look::Sharp ? values : 0, 0);
    narrowRows_.assign(values, 0);
    rowsHoldLastPicture_ = false;
    vgaReady_ = false;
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
    if (look_ == Look::Vga) {
        const Span columns = reach(vgaColumns_, left, right);
        const Span rows = reach(vgaRows_, top, bottom);
        if (columns.last < columns.first || rows.last < rows.first) return {};
        widenVga(image, colours, {top, bottom}, columns);
        scanRows(out + static_cast<std::ptrdiff_t>(top_) * stride + left_ * channels_, stride, rows,
                 columns, colours);
        return {left_ + columns.first, top_ + rows.first, columns.last - columns.first + 1,
                rows.last - rows.first + 1};
    }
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
    if (look_ == Look::Vga) {
        prepareVga(image.width, image.height);
        widenVga(image, colours, {0, image.height - 1}, allColumns);
    } else {
        widen(image, colours, {0, image.height - 1}, allColumns);
    }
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
    std::uint8_t* picture = out + static_cast<std::ptrdiff_t>(top_) * stride + left_ * c;
    if (look_ == Look::Vga)
        scanRows(picture, stride, {0, pictureHeight_ - 1}, allColumns, colours);
    else
        blendRows(picture, stride, {0, pictureHeight_ - 1}, allColumns);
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

std::optional<Look> lookNamed(std::string_view name) {
    if (name == "sharp") return Look::Sharp;
    if (name == "vga") return Look::Vga;
    return std::nullopt;
}

std::string_view lookName(Look look) {
    return look == Look::Vga ? "vga" : "sharp";
}

double vgaStrength(int height) {
    // Below 800 rows a scanned line is less than two of them; from 1080 on the lines' gaps
    // deepen until, with five rows a line at 2160, a line and its gap are each drawn whole.
    if (height <= 800) return 0.0;
    if (height <= 1080) return 0.5 * (height - 800) / 280.0;
    if (height < 2160) return 0.5 + 0.5 * (height - 1080) / 1080.0;
    return 1.0;
}

void PictureScaler::setLook(Look look, int noColour) {
    if (look == look_ && noColour == noColour_) return;
    look_ = look;
    noColour_ = noColour >= 0 && noColour < channels_ ? noColour : -1;
    // The rows kept for redrawing a change are the other look's.
    sourceWidth_ = sourceHeight_ = 0;
    rowsHoldLastPicture_ = false;
    vgaReady_ = false;
}

namespace {

// The VGA look's numbers. The softness along a line is a Gaussian of this deviation in dot
// clocks of the 640-clock line (mode 13h's pixels are two clocks, the text monitor's dots 8/9 of
// one), the monitor's bandwidth falling off over its 25 MHz dots.
constexpr double kBandwidthClocks = 0.45;
// A scanned line's trace across the lines: a Gaussian whose deviation in line spacings grows from
// the first for black to the second for full light, as a beam of more current spreads.
constexpr double kBeamNarrow = 0.15, kBeamWide = 0.33;
// The share of a line's light that the glass spreads over the gap to the next line.
constexpr double kGlow = 0.06;
// The tube turns the DAC's voltage into light with its own power; the display these pictures go
// to undoes its own 2.2.
constexpr double kTubeGamma = 2.4, kDisplayGamma = 2.2;
constexpr int kVgaOne = 256;  // the weights along a line
constexpr unsigned kFullLight = 65535;

// Light in 16 bits to the displayed value through one table of every value: 64 KiB, which
// stays in the cache beside the rows' tables.
constexpr std::size_t kShownEntries = kFullLight + 1;
inline unsigned shownEntry(unsigned light) {
    return light;
}
const std::uint8_t* shownValues() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> values(kShownEntries);
        for (std::size_t i = 0; i < kShownEntries; ++i)
            values[i] = static_cast<std::uint8_t>(std::lround(
                255 * std::pow(static_cast<double>(i) / kFullLight, 1 / kDisplayGamma)));
        return values;
    }();
    return table.data();
}

double normalArea(double z) {
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

}  // namespace

void PictureScaler::prepareVga(int sourceWidth, int sourceHeight) {
    if (vgaReady_) return;
    vgaReady_ = true;
    const int w = pictureWidth_, h = pictureHeight_;
    // Along a line, in widths of the picture: each target column gathers the source pixels' light
    // as the soft signal spreads them, over the column's own width.
    constexpr int kColumnSamples = 4;
    const double sigma = kBandwidthClocks / 640;
    std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(w));
    int taps = 1;
    for (int x = 0; x < w; ++x) {
        const int lo =
            std::clamp(static_cast<int>(std::floor((double(x) / w - 3 * sigma) * sourceWidth)), 0,
                       sourceWidth - 1);
        const int hi =
            std::clamp(static_cast<int>(std::floor((double(x + 1) / w + 3 * sigma) * sourceWidth)),
                       0, sourceWidth - 1);
        spans[x] = {lo, hi};
        taps = std::max(taps, hi - lo + 1);
    }
    vgaTaps_ = taps;
    vgaColumns_.assign(static_cast<std::size_t>(w), {});
    vgaWeights_.assign(static_cast<std::size_t>(w) * taps, 0);
    std::vector<double> weights;
    for (int x = 0; x < w; ++x) {
        const auto [lo, hi] = spans[x];
        const int first = std::max(0, std::min(lo, sourceWidth - taps));
        weights.assign(static_cast<std::size_t>(taps), 0.0);
        double total = 0;
        for (int i = lo; i <= hi; ++i) {
            double sum = 0;
            for (int m = 0; m < kColumnSamples; ++m) {
                const double u = (x + (m + 0.5) / kColumnSamples) / w;
                sum += normalArea((double(i + 1) / sourceWidth - u) / sigma) -
                       normalArea((double(i) / sourceWidth - u) / sigma);
            }
            weights[i - first] = sum / kColumnSamples;
            total += weights[i - first];
        }
        // Rounded so that the weights add up to the rounded total: a flat colour stays its value.
        std::uint16_t* out = &vgaWeights_[static_cast<std::size_t>(x) * taps];
        int sum = 0, largest = 0;
        for (int k = 0; k < taps; ++k) {
            out[k] = static_cast<std::uint16_t>(std::lround(weights[k] * kVgaOne));
            sum += out[k];
            if (out[k] > out[largest]) largest = k;
        }
        out[largest] =
            static_cast<std::uint16_t>(out[largest] + std::lround(total * kVgaOne) - sum);
        vgaColumns_[x] = {first, first + taps - 1};
    }

    // Across the lines, in line spacings: mode 13h's rows are scanned twice.
    const int lines = sourceHeight <= 200 ? 2 * sourceHeight : sourceHeight;
    const int linesPerRow = lines / sourceHeight;
    const double strength = vgaStrength(h);
    constexpr int kRowSamples = 8;
    const double gain = 1 / (kBeamWide * std::sqrt(2 * std::numbers::pi));
    std::array<double, 256> light{}, deviation{};
    for (int g = 0; g < 256; ++g) {
        light[g] = std::pow(g / 255.0, kTubeGamma);
        deviation[g] = kBeamNarrow + (kBeamWide - kBeamNarrow) * std::sqrt(light[g]);
    }
    auto profile = [&](double d, int g) {
        const double tent = std::max(0.0, 1 - std::abs(d));
        const double beam = gain * std::exp(-d * d / (2 * deviation[g] * deviation[g]));
        return (1 - strength) * tent + strength * ((1 - kGlow) * beam + kGlow * tent);
    };
    const std::uint8_t* shown = shownValues();
    vgaRows_.assign(static_cast<std::size_t>(h), {});
    vgaLight_.assign(static_cast<std::size_t>(h) * 512, 0);
    vgaShown_.assign(static_cast<std::size_t>(h) * 256, 0);
    for (int y = 0; y < h; ++y) {
        const double centre = (y + 0.5) * lines / h - 0.5;
        const int near = static_cast<int>(std::floor(centre));
        const int line[2] = {near, near + 1};
        std::uint16_t* tables = &vgaLight_[static_cast<std::size_t>(y) * 512];
        // A row's light from the lines beyond its two nearest (where a row spans more than the
        // gap between lines) is given to those two, so that a flat colour stays flat.
        auto integral = [&](int at, int g) {
            if (at < 0 || at >= lines) return 0.0;
            double sum = 0;
            for (int m = 0; m < kRowSamples; ++m)
                sum += profile((y + (m + 0.5) / kRowSamples) * lines / h - 0.5 - at, g);
            return sum / kRowSamples;
        };
        for (int g = 0; g < 256; ++g) {
            const double nearest[2] = {integral(line[0], g), integral(line[1], g)};
            double all = nearest[0] + nearest[1];
            for (int more = 1; more <= 2; ++more)
                all += integral(line[0] - more, g) + integral(line[1] + more, g);
            const double share = nearest[0] + nearest[1] > 0 ? all / (nearest[0] + nearest[1]) : 0;
            for (int t = 0; t < 2; ++t)
                tables[t * 256 + g] = static_cast<std::uint16_t>(std::min<double>(
                    kFullLight, std::lround(light[g] * nearest[t] * share * kFullLight)));
        }
        const int first = std::clamp(line[0], 0, lines - 1) / linesPerRow;
        const int second = std::clamp(line[1], 0, lines - 1) / linesPerRow;
        vgaRows_[y] = {first, second, first == second};
        for (int g = 0; g < 256; ++g)
            vgaShown_[static_cast<std::size_t>(y) * 256 + g] =
                shown[shownEntry(std::min<unsigned>(tables[g] + tables[256 + g], kFullLight))];
    }
    vgaLine_.assign(static_cast<std::size_t>(sourceWidth) * channels_, 0);
}

namespace {

// One source row along the line for `count` target columns: each target value the weighted sum
// of `taps` source values from the column's first on. C channels, or any number with C = 0.
template <int C>
void softenRow(const std::uint8_t* __restrict line, const auto* __restrict columns,
               const std::uint16_t* __restrict weights, int taps, int count, int channels,
               std::uint8_t* __restrict out) {
    const int c = C ? C : channels;
    for (int x = 0; x < count; ++x, weights += taps, out += c) {
        const std::uint8_t* in = line + columns[x].first * c;
        for (int i = 0; i < c; ++i) {
            unsigned sum = kVgaOne / 2;
            for (int k = 0; k < taps; ++k) sum += weights[k] * in[k * c + i];
            out[i] = static_cast<std::uint8_t>(sum >> 8);
        }
    }
}

// Four-channel pixels a pixel at a time in the 16-bit lanes of one 64-bit word, as the sharp
// step does: the weights add up to at most 256, so no lane carries into the next.
void softenRgbaRow(const std::uint8_t* __restrict in, const std::uint64_t* __restrict spread,
                   const auto* __restrict columns, const std::uint16_t* __restrict weights,
                   int taps, int count, std::uint8_t* __restrict out) {
    for (int x = 0; x < count; ++x, weights += taps, out += 4) {
        const std::uint8_t* from = in + columns[x].first;
        std::uint64_t sum = 0x0080008000800080ull;
        for (int k = 0; k < taps; ++k) sum += spread[from[k]] * weights[k];
        std::uint64_t bytes = (sum >> 8) & kLaneBytes;
        bytes = (bytes | bytes >> 8) & 0x0000FFFF0000FFFFull;
        const auto pixel = static_cast<std::uint32_t>(bytes | bytes >> 16);
        std::memcpy(out, &pixel, 4);
    }
}

}  // namespace

void PictureScaler::widenVga(const IndexedImage& image, const std::uint8_t* colours,
                             Span sourceRows, Span columns) {
    const int c = channels_;
    const std::size_t rowValues = static_cast<std::size_t>(pictureWidth_) * c;
    const int count = columns.last - columns.first + 1;
    const VgaColumn* firsts = &vgaColumns_[columns.first];
    const std::uint16_t* weights = &vgaWeights_[static_cast<std::size_t>(columns.first) * vgaTaps_];
    std::uint8_t* line = vgaLine_.data();
    std::array<std::uint64_t, 256> spread{};
    if (c == 4 && kLittleEndian)
        for (int i = 0; i < 256; ++i) spread[i] = spreadPixel(colours + i * 4);
    for (int y = sourceRows.first; y <= sourceRows.last; ++y) {
        const std::uint8_t* in = &image.pixels[static_cast<std::size_t>(y) * image.width];
        std::uint8_t* out = &narrowRows_[y * rowValues + columns.first * c];
        if (c == 4 && kLittleEndian) {
            softenRgbaRow(in, spread.data(), firsts, weights, vgaTaps_, count, out);
            continue;
        }
        for (int x = 0; x < image.width; ++x)
            std::memcpy(line + x * c, colours + in[x] * c, static_cast<std::size_t>(c));
        if (c == 4)
            softenRow<4>(line, firsts, weights, vgaTaps_, count, c, out);
        else if (c == 3)
            softenRow<3>(line, firsts, weights, vgaTaps_, count, c, out);
        else
            softenRow<0>(line, firsts, weights, vgaTaps_, count, c, out);
    }
}

namespace {

// A target row of four-value pixels whose fourth value is `fill`: from one row along the line
// through `table` (b null), or from two through their light tables and `shown`.
void scanPixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict a,
                const std::uint8_t* __restrict b, const std::uint8_t* __restrict table,
                const std::uint16_t* __restrict light, const std::uint8_t* __restrict shown,
                std::uint8_t fill, std::size_t values) {
    if (!b) {
        for (std::size_t p = 0; p < values; p += 4) {
            row[p] = table[a[p]];
            row[p + 1] = table[a[p + 1]];
            row[p + 2] = table[a[p + 2]];
            row[p + 3] = fill;
        }
        return;
    }
    const std::uint16_t* __restrict second = light + 256;
    auto value = [&](std::size_t i) {
        return shown[shownEntry(std::min<unsigned>(light[a[i]] + second[b[i]], kFullLight))];
    };
    for (std::size_t p = 0; p < values; p += 4) {
        row[p] = value(p);
        row[p + 1] = value(p + 1);
        row[p + 2] = value(p + 2);
        row[p + 3] = fill;
    }
}

}  // namespace

// Across the lines: a target row from its two scanned lines' rows along the line.
void PictureScaler::scanRows(std::uint8_t* picture, int stride, Span rows, Span columns,
                             const std::uint8_t* colours) const {
    const int c = channels_;
    const std::size_t rowValues = static_cast<std::size_t>(pictureWidth_) * c;
    const std::size_t from = static_cast<std::size_t>(columns.first) * c;
    const std::size_t values = static_cast<std::size_t>(columns.last - columns.first + 1) * c;
    const std::uint8_t* shown = shownValues();
    for (int y = rows.first; y <= rows.last; ++y) {
        std::uint8_t* __restrict row = picture + static_cast<std::ptrdiff_t>(y) * stride + from;
        const VgaRow& r = vgaRows_[y];
        const std::uint8_t* __restrict a = &narrowRows_[r.first * rowValues + from];
        if (c == 4 && noColour_ == 3) {
            // The window's and the page's pixels: the fourth byte carries no colour, so three
            // values a pixel are looked up and the fourth is set.
            scanPixels(row, a, r.single ? nullptr : &narrowRows_[r.second * rowValues + from],
                       &vgaShown_[static_cast<std::size_t>(y) * 256],
                       &vgaLight_[static_cast<std::size_t>(y) * 512], shown, colours[3], values);
            continue;
        }
        if (r.single) {
            const std::uint8_t* __restrict table = &vgaShown_[static_cast<std::size_t>(y) * 256];
            for (std::size_t i = 0; i < values; ++i) row[i] = table[a[i]];
        } else {
            const std::uint8_t* __restrict b = &narrowRows_[r.second * rowValues + from];
            const std::uint16_t* __restrict first = &vgaLight_[static_cast<std::size_t>(y) * 512];
            const std::uint16_t* __restrict second = first + 256;
            for (std::size_t i = 0; i < values; ++i) {
                const unsigned light = std::min<unsigned>(first[a[i]] + second[b[i]], kFullLight);
                row[i] = shown[shownEntry(light)];
            }
        }
        if (noColour_ >= 0)
            for (std::size_t i = static_cast<std::size_t>(noColour_); i < values; i += c)
                row[i] = colours[noColour_];
    }
}

// The rows do not overlap and the sums fit in 16 bits, so the loop runs on whole vectors of bytes.
void mixRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
            std::uint8_t* __restrict out, int bytes, int weight) {
    const auto keep = static_cast<std::uint16_t>(kMixSteps - weight);
    const auto take = static_cast<std::uint16_t>(weight);
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(
            static_cast<std::uint16_t>(a[i] * keep + b[i] * take + 128) >> 8);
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
