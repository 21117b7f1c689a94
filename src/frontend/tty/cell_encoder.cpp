#include "frontend/tty/cell_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "frontend/tty/colour_levels.h"

namespace frontend::tty {

namespace {

// The terminal holds a frame's changes back until the end mark and then shows them at once.
constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";

using State = CellEncoder::Update::State;

bool showsForeground(const Cell& cell) {
    return cell.glyph != U' ' || cell.underline;
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

bool isPixelCell(const Cell& cell) {
    return (cell.glyph == U' ' || cell.glyph == upperHalfBlock) && !cell.underline;
}

Rgb topOf(const Cell& cell) {
    return cell.glyph == U' ' ? cell.background : cell.foreground;
}

bool visiblySame(const Cell& a, const Cell& b, int tolerance) {
    // Two cells of the picture look alike when their halves do, whichever way each is drawn:
    // a half block whose halves come within the tolerance of each other is as good as a blank.
    if (isPixelCell(a) && isPixelCell(b))
        return near(topOf(a), topOf(b), tolerance) && near(a.background, b.background, tolerance);
    return a.glyph == b.glyph && a.underline == b.underline &&
           near(a.background, b.background, tolerance) &&
           (!showsForeground(a) || near(a.foreground, b.foreground, tolerance));
}

bool lit(Rgb c) {
    return c.r + c.g + c.b >= 3 * 128;
}

// How a cell is written: its character and the pen it needs (nothing where any pen does).
struct Stroke {
    char32_t glyph;
    std::optional<Rgb> foreground, background;
    bool underline;
    bool reverse;
};

// Without colour a pixel cell becomes the block of its lit halves, and text whose background is
// the lighter shows in reverse video.
Stroke monochrome(const Cell& cell) {
    if (cell.glyph == upperHalfBlock || cell.glyph == U' ') {
        const bool top = lit(cell.glyph == U' ' ? cell.background : cell.foreground);
        const bool bottom = lit(cell.background);
        const char32_t glyph =
            top ? (bottom ? fullBlock : upperHalfBlock) : (bottom ? lowerHalfBlock : U' ');
        return {glyph, {}, {}, cell.underline, false};
    }
    return {cell.glyph, {}, {}, cell.underline, lit(cell.background) && !lit(cell.foreground)};
}

// The ways to write a cell in colour: as it is, and for the picture's cells the same look
// with the pen's colours swapped (a half block upside down) or a solid cell as a full block.
int strokesOf(const Cell& cell, Stroke out[2]) {
    const std::optional<Rgb> foreground =
        showsForeground(cell) ? std::optional(cell.foreground) : std::nullopt;
    out[0] = {cell.glyph, foreground, cell.background, cell.underline, false};
    if (cell.underline) return 1;
    if (cell.glyph == upperHalfBlock) {
        out[1] = {lowerHalfBlock, cell.background, cell.foreground, false, false};
        return 2;
    }
    if (cell.glyph == U' ') {
        out[1] = {fullBlock, cell.background, std::nullopt, false, false};
        return 2;
    }
    return 1;
}

std::string penChange(const State& pen, const Stroke& stroke, TerminalColours level) {
    std::string parameters;
    if (stroke.foreground && pen.foreground != stroke.foreground)
        appendColourParameters(parameters, true, *stroke.foreground, level);
    if (stroke.background && pen.background != stroke.background)
        appendColourParameters(parameters, false, *stroke.background, level);
    if (pen.underline != stroke.underline)
        parameters += std::string(parameters.empty() ? "" : ";") + (stroke.underline ? "4" : "24");
    if (level == TerminalColours::None && pen.reverse != stroke.reverse)
        parameters += std::string(parameters.empty() ? "" : ";") + (stroke.reverse ? "7" : "27");
    return parameters.empty() ? std::string() : "\x1b[" + parameters + "m";
}

std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void moveTo(std::string& out, State& state, int column, int row) {
    if (row == state.cursorRow && column == state.cursorColumn) return;
    if (row == state.cursorRow && state.cursorColumn >= 0 && column > state.cursorColumn) {
        const int distance = column - state.cursorColumn;
        out += distance == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(distance) + "C";
    } else if (column == 0) {
        out += "\x1b[" + std::to_string(row + 1) + "H";
    } else {
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    }
    state.cursorColumn = column;
    state.cursorRow = row;
}

// A gap of a few unchanged blank cells in the pen's background is shorter to write again than
// to step over (a space is one byte, a cursor step three or more).
void rewriteShortGap(std::string& out, State& state, int row, int column, int columns) {
    constexpr int kLongestRewrite = 3;
    if (row != state.cursorRow || state.cursorColumn < 0 || !state.background ||
        state.underline != false || state.reverse == true)
        return;
    const int gap = column - state.cursorColumn;
    if (gap <= 0 || gap > kLongestRewrite) return;
    for (int c = state.cursorColumn; c < column; ++c) {
        const Cell& between = state.shown.cells[static_cast<std::size_t>(row * columns + c)];
        if (between.glyph != U' ' || between.underline || between.background != *state.background)
            return;
    }
    out.append(static_cast<std::size_t>(gap), ' ');
    state.cursorColumn = column;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

CellEncoder::Update CellEncoder::encode(const CellGrid& next, int tolerance) const {
    Update update{{}, state_};
    State& state = update.state;
    if (next.columns != state.shown.columns || next.rows != state.shown.rows) state = {};
    const bool whole = state.shown.cells.empty();
    if (whole) state.shown = next;
    std::string& out = update.bytes;
    for (int row = 0; row < next.rows; ++row)
        for (int column = 0; column < next.columns; ++column) {
            const Cell& cell = next.at(column, row);
            Cell& shown = state.shown.cells[static_cast<std::size_t>(row * next.columns + column)];
            if (!whole && visiblySame(cell, shown, tolerance)) continue;
            shown = cell;
            rewriteShortGap(out, state, row, column, next.columns);
            moveTo(out, state, column, row);
            Stroke strokes[2];
            const int count = level_ == TerminalColours::None ? (strokes[0] = monochrome(cell), 1)
                                                              : strokesOf(cell, strokes);
            std::string best;
            const Stroke* chosen = nullptr;
            for (int i = 0; i < count; ++i) {
                std::string change = penChange(state, strokes[i], level_);
                if (!chosen || change.size() + utf8Length(strokes[i].glyph) <
                                   best.size() + utf8Length(chosen->glyph)) {
                    best = std::move(change);
                    chosen = &strokes[i];
                }
            }
            out += best;
            if (chosen->foreground) state.foreground = chosen->foreground;
            if (chosen->background) state.background = chosen->background;
            state.underline = chosen->underline;
            state.reverse = chosen->reverse;
            appendUtf8(out, chosen->glyph);
            // Auto-wrap is off, so the cursor stays on the last column after writing there.
            state.cursorColumn = column + 1 < next.columns ? column + 1 : -1;
        }
    if (!out.empty() && synchronized_)
        out = std::string(kBeginSynchronized) + out + std::string(kEndSynchronized);
    return update;
}

std::string CellEncoder::encodeAndAccept(const CellGrid& next, int tolerance) {
    Update update = encode(next, tolerance);
    std::string bytes = std::move(update.bytes);
    accept(std::move(update));
    return bytes;
}

}  // namespace frontend::tty
