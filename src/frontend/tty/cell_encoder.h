#pragma once
// Turns successive cell grids into the bytes that bring the terminal from one to the next: only
// the cells that changed, the cursor moved only where the next changed cell is not already
// under it, colours (24-bit SGR) only when they differ from the pen's, and everything of one
// frame in one string, wrapped in synchronized output when the terminal has it, so that it
// never shows half a frame.

#include <optional>
#include <string>

#include "frontend/tty/cell_picture.h"

namespace frontend::tty {

class CellEncoder {
  public:
    // The bytes that turn the last grid into `next`; empty when nothing changed. A grid of
    // another size than the last redraws every cell.
    std::string encode(const CellGrid& next);
    // Forgets what the terminal shows (after a resize, or a return from a suspension, when the
    // screen was cleared or drawn by others): the next grid is drawn whole.
    void forget();
    void setSynchronizedOutput(bool on) { synchronized_ = on; }

  private:
    struct Pen {
        std::optional<Rgb> foreground, background;
        std::optional<bool> underline;
    };
    void moveTo(std::string& out, int column, int row);
    void setPen(std::string& out, const Cell& cell);

    CellGrid shown_;
    Pen pen_;
    int cursorColumn_ = -1, cursorRow_ = -1;  // -1: not known
    bool synchronized_ = false;
};

// Appends the UTF-8 form of a character.
void appendUtf8(std::string& out, char32_t c);

}  // namespace frontend::tty
