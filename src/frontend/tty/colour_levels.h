#pragma once
// The colours a terminal can show at each level, and how the picture's colours are brought to
// them. The show's pictures are palette pictures with smooth ramps (fades, plasmas, glows):
// error diffusion would make every cell of a ramp shimmer from frame to frame as the error
// wanders, which looks bad and costs bandwidth, so the picture is dithered with a fixed 4 x 4
// ordered pattern: a colour that does not change keeps exactly its cells, and a ramp becomes a
// stable pattern between the two nearest colours.

#include <string>

#include "frontend/core/options.h"
#include "frontend/tty/cell_picture.h"

namespace frontend::tty {

// The 16 ANSI colours as the VGA text modes show them, in the terminal's order (red = 1).
extern const Rgb kAnsiColours[16];

// A pixel of the picture at (x, y) brought to the level: dithered in the ordered pattern for
// 256, 16 and 8 colours, black or white for no colour, unchanged for true colour.
Rgb ditherPixel(Rgb colour, int x, int y, TerminalColours level);
// The colour's brightness, 0 to 255, as the eye weighs its channels.
int luminanceOf(Rgb colour);
// The nearest colour of the level, for text, which must not be patterned.
Rgb nearestColour(Rgb colour, TerminalColours level);

// The SGR parameters that select `colour` (one of the level's own) as the foreground or the
// background: "38;2;r;g;b", "38;5;n", "31" or "101".
void appendColourParameters(std::string& parameters, bool foreground, Rgb colour,
                            TerminalColours level);

}  // namespace frontend::tty
