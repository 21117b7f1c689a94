#pragma once
// The PC's character set as a terminal draws it: every code of the 8 x 16 text font as the
// Unicode character that looks like it, the control codes as their glyphs (a smiling face for 1,
// a note for 13), since text memory holds shapes, not control characters.

namespace frontend::tty {

// The Unicode character that shows PC character `code` (0 and 255, blank on the PC, are spaces).
char32_t unicodeOfPcCharacter(unsigned char code);

}  // namespace frontend::tty
