#pragma once
// Palettes written down as a few key entries: every entry between two keys lies on the straight
// line between their colours, each component rounded down. Both orbit palettes and the plasma
// palette are made this way.

#include <array>
#include <cstddef>
#include <cstdint>

#include "gfx/graphics.h"

namespace scenes {

struct PaletteKey {
    std::uint8_t index;  // keys come in rising order, the first at 0 and the last at 255
    std::uint8_t r, g, b;
};

template <std::size_t keyCount>
constexpr gfx::Palette paletteFromKeys(const std::array<PaletteKey, keyCount>& keys) {
    gfx::Palette palette{};
    for (std::size_t k = 0; k + 1 < keyCount; ++k) {
        const PaletteKey& from = keys[k];
        const PaletteKey& to = keys[k + 1];
        const int span = to.index - from.index;
        const std::array<int, 3> start{from.r, from.g, from.b};
        const std::array<int, 3> end{to.r, to.g, to.b};
        for (int i = from.index; i <= to.index; ++i)
            for (int c = 0; c < 3; ++c)
                // Equal to start * (to - i) + end * (i - from), never negative, so the integer
                // division rounds down.
                palette[i * 3 + c] = static_cast<std::uint8_t>(
                    (start[c] * span + (end[c] - start[c]) * (i - from.index)) / span);
    }
    return palette;
}

// Black, then humps of red, blue, green and magenta, each falling back to black: the first
// orbit palette, and the plasma's, which starts from the same colours in a table of its own.
inline constexpr std::array<PaletteKey, 9> colourHumpKeys{{
    {0, 0, 0, 0},
    {32, 63, 0, 1},
    {64, 0, 0, 1},
    {96, 0, 0, 63},
    {128, 0, 0, 0},
    {160, 0, 63, 0},
    {192, 0, 0, 0},
    {224, 63, 0, 63},
    {255, 0, 0, 0},
}};

}  // namespace scenes
