#include "frontend/tty/cell_encoder.h"

namespace frontend::tty {

namespace {

// The terminal holds a frame's changes back until the end mark and then shows them at once.
constexpr std::string_view kBeginSynchronized = "\x1b[?2026h";
constexpr std::string_view kEndSynchronized = "\x1b[?2026l";

void appendColour(std::string& parameters, int selector, Rgb c) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(selector) + ";2;" + std::to_string(c.r) + ';' +
                  std::to_string(c.g) + ';' + std::to_string(c.b);
}

bool showsForeground(const Cell& cell) {
    return cell.glyph != U' ' || cell.underline;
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

void CellEncoder::forget() {
    shown_ = {};
    pen_ = {};
    cursorColumn_ = cursorRow_ = -1;
}

void CellEncoder::moveTo(std::string& out, int column, int row) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    if (row == cursorRow_ && cursorColumn_ >= 0 && column > cursorColumn_)
        out += "\x1b[" + std::to_string(column - cursorColumn_) + "C";
    else
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    cursorColumn_ = column;
    cursorRow_ = row;
}

void CellEncoder::setPen(std::string& out, const Cell& cell) {
    std::string parameters;
    if (showsForeground(cell) && pen_.foreground != cell.foreground) {
        appendColour(parameters, 38, cell.foreground);
        pen_.foreground = cell.foreground;
    }
    if (pen_.background != cell.background) {
        appendColour(parameters, 48, cell.background);
        pen_.background = cell.background;
    }
    if (pen_.underline != cell.underline) {
        parameters += parameters.empty() ? "" : ";";
        parameters += cell.underline ? "4" : "24";
        pen_.underline = cell.underline;
    }
    if (!parameters.empty()) out += "\x1b[" + parameters + "m";
}

std::string CellEncoder::encode(const CellGrid& next) {
    if (next.columns != shown_.columns || next.rows != shown_.rows) forget();
    const bool whole = shown_.cells.empty();
    std::string out;
    for (int row = 0; row < next.rows; ++row)
        for (int column = 0; column < next.columns; ++column) {
            const Cell& cell = next.at(column, row);
            if (!whole && cell == shown_.at(column, row)) continue;
            moveTo(out, column, row);
            setPen(out, cell);
            appendUtf8(out, cell.glyph);
            // Auto-wrap is off, so the cursor stays on the last column after writing there.
            cursorColumn_ = column + 1 < next.columns ? column + 1 : -1;
        }
    shown_ = next;
    if (out.empty() || !synchronized_) return out;
    return std::string(kBeginSynchronized) + out + std::string(kEndSynchronized);
}

}  // namespace frontend::tty
