#include "frontend/tty/colour_levels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace frontend::tty {

const Rgb kAnsiColours[16] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

namespace {

// The 4 x 4 Bayer matrix: thresholds spread evenly over a cell, each 1/16 apart.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Where in (0, 1) the pattern's threshold lies at (x, y).
float thresholdAt(int x, int y) {
    return (kBayer[y & 3][x & 3] + 0.5f) / 16.0f;
}

// The 256-colour palette's colour cube: six levels a channel, palette entries 16 to 231.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
// Its grey ramp, entries 232 to 255: 8, 18, ... 238.
constexpr int kGreyFirst = 8, kGreyStep = 10, kGreys = 24;

int squaredDistance(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The index of the ANSI colour nearest to c among the first `count`.
int nearestAnsi(Rgb c, int count) {
    int best = 0, bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i)
        if (const int d = squaredDistance(c, kAnsiColours[i]); d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    return best;
}

// One channel dithered between the two cube levels around it.
std::uint8_t ditherChannel(int value, float threshold) {
    int upper = 1;
    while (upper < 5 && kCubeLevels[upper] < value) ++upper;
    const int low = kCubeLevels[upper - 1], high = kCubeLevels[upper];
    const float t = float(value - low) / float(high - low);
    return static_cast<std::uint8_t>(t > threshold ? high : low);
}

// A grey dithered between the two nearest greys of the ramp and the cube's own.
std::uint8_t ditherGrey(int value, float threshold) {
    static const std::array<int, kGreys + 6> greys = [] {
        std::array<int, kGreys + 6> all{};
        for (int i = 0; i < kGreys; ++i) all[i] = kGreyFirst + kGreyStep * i;
        std::copy(kCubeLevels.begin(), kCubeLevels.end(), all.begin() + kGreys);
        std::sort(all.begin(), all.end());
        return all;
    }();
    std::size_t upper = 1;
    while (upper + 1 < greys.size() && greys[upper] < value) ++upper;
    const int low = greys[upper - 1], high = greys[upper];
    const float t = high == low ? 0.0f : float(value - low) / float(high - low);
    return static_cast<std::uint8_t>(t > threshold ? high : low);
}

int luminance(Rgb c) {
    return (c.r * 54 + c.g * 183 + c.b * 19) >> 8;  // Rec. 709 weights
}

// Greys, and colours close enough to grey that the ramp's finer steps beat the cube's.
bool nearlyGrey(Rgb c) {
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 12;
}

// 16 and 8 colours are no product of channel levels, so each colour is made as a mix of the
// two palette colours that come closest to it, in the share that comes closest; the pattern
// then takes the second colour at that share of its places. Pairs far apart are penalised, as a
// mix of black and white for a grey would show as noise. The mixes are worked out once for each
// colour (at 5 bits a channel, finer than 16 colours can show) and kept.
struct Mix {
    std::uint8_t first = 0, second = 0;
    std::uint8_t share = 0;  // of the second, in 16ths
    bool known = false;
};
constexpr float kFarPairPenalty = 0.1f;

Mix bestMix(Rgb c, int count) {
    Mix best;
    float bestError = std::numeric_limits<float>::max();
    for (int i = 0; i < count; ++i)
        for (int j = i; j < count; ++j) {
            const Rgb a = kAnsiColours[i], b = kAnsiColours[j];
            const float d[3] = {float(b.r - a.r), float(b.g - a.g), float(b.b - a.b)};
            const float e[3] = {float(c.r - a.r), float(c.g - a.g), float(c.b - a.b)};
            const float length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const float t =
                length > 0
                    ? std::clamp((d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) / length, 0.0f, 1.0f)
                    : 0.0f;
            const int share = static_cast<int>(t * 16 + 0.5f);
            const float mixed = share / 16.0f;
            float error = kFarPairPenalty * length;
            for (int k = 0; k < 3; ++k) error += (e[k] - mixed * d[k]) * (e[k] - mixed * d[k]);
            if (error < bestError) {
                bestError = error;
                best = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j),
                        static_cast<std::uint8_t>(share), true};
            }
        }
    return best;
}

// A grey of 16 or 8 colours: between the two nearest of the level's own greys (black, dark grey,
// light grey and white; black and light grey at 8, whose lightest it is), never a mix of colours
// that only averages grey. Those read as yellow, cyan and blue specks on grey rules and pictures.
Rgb ditherAnsiGrey(int value, float threshold, int count) {
    static constexpr int kSixteenGreys[] = {0, 85, 170, 255};
    static constexpr int kEightGreys[] = {0, 170};
    const int* greys = count == 16 ? kSixteenGreys : kEightGreys;
    const int last = count == 16 ? 3 : 1;
    if (value >= greys[last])
        return {std::uint8_t(greys[last]), std::uint8_t(greys[last]), std::uint8_t(greys[last])};
    int upper = 1;
    while (greys[upper] < value) ++upper;
    const int low = greys[upper - 1], high = greys[upper];
    const auto grey =
        static_cast<std::uint8_t>(float(value - low) / float(high - low) > threshold ? high : low);
    return {grey, grey, grey};
}

Rgb ditherAnsi(Rgb c, float threshold, int count) {
    if (nearlyGrey(c)) return ditherAnsiGrey(luminance(c), threshold, count);
    static std::array<Mix, 1 << 15> mixes[2];
    std::array<Mix, 1 << 15>& known = mixes[count == 16 ? 0 : 1];
    const int key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
    Mix& mix = known[static_cast<std::size_t>(key)];
    if (!mix.known) {
        const auto middle = [](int v) { return static_cast<std::uint8_t>((v >> 3 << 3) | 4); };
        mix = bestMix({middle(c.r), middle(c.g), middle(c.b)}, count);
    }
    return kAnsiColours[mix.share / 16.0f > threshold ? mix.second : mix.first];
}

// The palette entry of one of the 256-colour palette's colours.
int paletteIndex(Rgb c) {
    auto level = [](int v) {
        return static_cast<int>(std::find(kCubeLevels.begin(), kCubeLevels.end(), v) -
                                kCubeLevels.begin());
    };
    const int r = level(c.r), g = level(c.g), b = level(c.b);
    if (r < 6 && g < 6 && b < 6) return 16 + 36 * r + 6 * g + b;
    return 232 + std::clamp((c.r - kGreyFirst) / kGreyStep, 0, kGreys - 1);
}

// The level's colour for c, with the pattern's threshold at its place (0.5: the nearest).
Rgb toLevel(Rgb c, float threshold, TerminalColours level) {
    switch (level) {
        case TerminalColours::TrueColour:
            return c;
        case TerminalColours::Palette256:
            if (nearlyGrey(c)) {
                const std::uint8_t grey = ditherGrey(luminance(c), threshold);
                return {grey, grey, grey};
            }
            return {ditherChannel(c.r, threshold), ditherChannel(c.g, threshold),
                    ditherChannel(c.b, threshold)};
        case TerminalColours::Sixteen:
        case TerminalColours::Eight:
            return ditherAnsi(c, threshold, level == TerminalColours::Sixteen ? 16 : 8);
        case TerminalColours::None:
            return luminance(c) > threshold * 255 ? Rgb{255, 255, 255} : Rgb{};
    }
    return c;
}

}  // namespace

int luminanceOf(Rgb c) {
    return luminance(c);
}

Rgb ditherPixel(Rgb c, int x, int y, TerminalColours level) {
    return toLevel(c, thresholdAt(x, y), level);
}

Rgb nearestColour(Rgb c, TerminalColours level) {
    return toLevel(c, 0.5f, level);
}

void appendColourParameters(std::string& parameters, bool foreground, Rgb c,
                            TerminalColours level) {
    if (level == TerminalColours::None) return;  // nothing to select
    if (!parameters.empty()) parameters += ';';
    switch (level) {
        case TerminalColours::TrueColour:
            parameters += (foreground ? "38;2;" : "48;2;") + std::to_string(c.r) + ';' +
                          std::to_string(c.g) + ';' + std::to_string(c.b);
            return;
        case TerminalColours::Palette256:
            parameters += (foreground ? "38;5;" : "48;5;") + std::to_string(paletteIndex(c));
            return;
        case TerminalColours::Sixteen:
        case TerminalColours::Eight: {
            const int index = nearestAnsi(c, 16);
            const int base = foreground ? (index < 8 ? 30 : 90) : (index < 8 ? 40 : 100);
            parameters += std::to_string(base + (index & 7));
            return;
        }
        case TerminalColours::None:
            return;
    }
}

}  // namespace frontend::tty
