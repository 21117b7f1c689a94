#pragma once
// Turns successive cell grids into the bytes that bring the terminal from one to the next: only
// the cells that changed visibly, the cursor moved only where the next changed cell is not
// already under it, colours only when they differ from the pen's and in the shortest form the
// terminal's colour level has (a half-block cell may be drawn upside down, a solid one as a full
// block, whichever keeps the pen), and everything of one frame in one string, wrapped in
// synchronized output when the terminal has it, so that it never shows half a frame.

#include <optional>
#include <string>

#include "frontend/core/options.h"
#include "frontend/tty/cell_picture.h"

namespace frontend::tty {

class CellEncoder {
  public:
    explicit CellEncoder(TerminalColours level = TerminalColours::TrueColour) : level_(level) {}

    // The bytes that turn what the terminal shows into `next`, and what it shows then.
    struct Update {
        std::string bytes;  // empty when nothing changed
        struct State {
            CellGrid shown;
            std::optional<Rgb> foreground, background;  // the pen
            std::optional<bool> underline, reverse;
            int cursorColumn = -1, cursorRow = -1;  // -1: not known
        } state;
    };
    // A cell whose colours moved by no more than `tolerance` in any channel, with the same
    // character, is left as it is shown. A grid of another size than the last redraws every
    // cell.
    Update encode(const CellGrid& next, int tolerance = 0) const;
    // Takes an update as sent.
    void accept(Update update) { state_ = std::move(update.state); }
    // encode and accept in one.
    std::string encodeAndAccept(const CellGrid& next, int tolerance = 0);

    // Forgets what the terminal shows (after a resize, or a return from a suspension, when the
    // screen was cleared or drawn by others): the next grid is drawn whole.
    void forget() { state_ = {}; }
    void setSynchronizedOutput(bool on) { synchronized_ = on; }
    void setLevel(TerminalColours level) {
        level_ = level;
        forget();
    }
    TerminalColours level() const { return level_; }

  private:
    TerminalColours level_;
    Update::State state_;
    bool synchronized_ = false;
};

// Appends the UTF-8 form of a character.
void appendUtf8(std::string& out, char32_t c);

// The half blocks and the full block a pixel cell may be drawn with.
inline constexpr char32_t lowerHalfBlock = U'\u2584';
inline constexpr char32_t fullBlock = U'\u2588';

}  // namespace frontend::tty
