// The palettes the VGA BIOS loads on a mode switch.

#include <array>

#include "machine/machine.h"

namespace machine {

namespace {

// The sixteen colours of the text modes (and of DAC entries 0-15 in mode 13h).
constexpr std::array<Rgb6, 16> kTextColours{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},  // black, blue, green, cyan
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},  // red, magenta, brown, light grey
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},  // dark grey, bright blue, green, cyan
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},  // bright red, magenta, yellow, white
}};

// Entries 16-31: a grey ramp.
constexpr std::array<std::uint8_t, 16> kGreyRamp{0,  5,  8,  11, 14, 17, 20, 24,
                                                 28, 32, 36, 40, 45, 50, 56, 63};

// Entries 32-247: nine runs of 24 hues, three brightnesses times three saturations. Each run
// walks the colour wheel blue -> magenta -> red -> yellow -> green -> cyan -> blue using five
// component levels, from the run's lowest (the desaturating floor) to its highest.
constexpr std::array<std::array<std::uint8_t, 5>, 9> kHueRunLevels{{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},  // bright
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},  // medium
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},  // dark
}};

// The wheel as level indices (0 = floor, 4 = top) for red, green and blue.
constexpr std::array<std::array<std::uint8_t, 3>, 24> kHueWheel{{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

Dac makeDefaultPalette13h() {
    Dac dac{};
    for (int i = 0; i < 16; ++i) dac[i] = kTextColours[i];
    for (int i = 0; i < 16; ++i) dac[16 + i] = {kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]};
    int entry = 32;
    for (const auto& levels : kHueRunLevels)
        for (const auto& hue : kHueWheel)
            dac[entry++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
    // Entries 248-255 stay black.
    return dac;
}

}  // namespace

const Dac& defaultPalette13h() {
    static const Dac palette = makeDefaultPalette13h();
    return palette;
}

const std::array<Rgb6, 16>& textModeColours() {
    return kTextColours;
}

}  // namespace machine
