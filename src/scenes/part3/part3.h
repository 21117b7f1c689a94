#pragma once
// Part three, the greetings scroller: a plasma of 2 x 2 blocks over the whole screen, its palette
// revealed one entry a frame, then a line of greetings scrolling along the top in letters cut
// from the plasma itself while the palette cycles, and a fade to black.

#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/graphics.h"

namespace scenes {

void runPartThree();
// This module's line of the /ver build report.
void printPart3BuildLine();

namespace part3 {

using WaveTable = std::array<std::uint8_t, 256>;  // values 0 to 199
WaveTable makeWaveTable();

// Colour of the 2 x 2 block whose top-left pixel is (x, y) in phase t. Never 0: index 0 is the
// one entry the cycling leaves black.
std::uint8_t plasmaColour(const WaveTable& wave, std::uint8_t phase, int x, int y);

// The palette the plasma is revealed in, before any cycling or fading.
extern const gfx::Palette plasmaPaletteStart;

// g selects the font's hyphen and f its exclamation mark; the trailing spaces carry the end of
// the scroll on past the last letter.
inline constexpr std::string_view greetText =
    "AND NOW g PERSONAL GREETSff g IN NO SPECIAL ORDER g TUNDRAX g BRAMBLER g OXBOWRUNE g "
    "PELICANZ g MIRKEL g JOLTWAVE g ORB g SKYLARK g VORTA g HUGOL g ALL CODERS"
    "                                ";
static_assert(greetText.size() == 190, "158 characters of text and 32 spaces");

// One retrace each: 256 revealing the palette, 1440 scrolling, 64 fading out.
inline constexpr int sceneFrames = 1760;

}  // namespace part3
}  // namespace scenes
