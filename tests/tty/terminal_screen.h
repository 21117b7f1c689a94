#pragma once
// A small terminal for the tests: reads the bytes the program sends back into a grid of cells
// (character, foreground, background) and the sixel images it was sent, so tests check what a
// terminal would show rather than which bytes were chosen. It knows exactly the codes a picture
// may use and reports any other, so a code a terminal of the level would not understand fails
// the test instead of passing unseen.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ntcarn_test {

struct Colour {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// What a terminal shows for the sixteen colour codes: the VGA text colours, red = 1.
inline constexpr std::array<Colour, 16> kSixteen = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

// The 256-colour palette: the sixteen, a 6 x 6 x 6 cube, 24 greys.
inline Colour paletteColour(int index) {
    if (index < 16) return kSixteen[static_cast<std::size_t>(index)];
    if (index >= 232) {
        const int grey = 8 + 10 * (index - 232);
        return {grey, grey, grey};
    }
    constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
}

// Which colour codes the terminal takes.
enum class Codes { TrueColour, Palette256, Sixteen, Eight, None };

struct ScreenCell {
    char32_t glyph = U' ';
    Colour foreground{255, 255, 255}, background{};  // the default pen: white on black
    bool reverse = false;
};

struct SixelImage {
    int column = 0, row = 0;  // the cell at its top left
    std::string data;         // from the DCS introducer to the string terminator
};

class TerminalScreen {
  public:
    TerminalScreen(int columns, int rows, Codes codes)
        : columns_(columns),
          rows_(rows),
          codes_(codes),
          cells_(static_cast<std::size_t>(columns * rows)) {}

    // Takes the bytes; false, with the reason in problem(), at the first code it does not know.
    bool feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                const std::size_t used = escape(bytes.substr(i));
                if (used == 0) return false;
                i += used;
            } else if (c < 0x20) {
                return fail("control byte " + std::to_string(c));
            } else {
                const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                char32_t glyph = length == 1 ? c : c & (0x3F >> (length - 1));
                for (int k = 1; k < length; ++k)
                    glyph = glyph << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
                put(glyph);
                i += static_cast<std::size_t>(length);
            }
        }
        return true;
    }

    const ScreenCell& at(int column, int row) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    // What the cell shows in its top or bottom half, as a half-block picture would.
    Colour half(int column, int row, bool bottom) const {
        const ScreenCell& cell = at(column, row);
        Colour foreground = cell.reverse ? cell.background : cell.foreground;
        Colour background = cell.reverse ? cell.foreground : cell.background;
        switch (cell.glyph) {
            case U'\u2580':
                return bottom ? background : foreground;
            case U'\u2584':
                return bottom ? foreground : background;
            case U'\u2588':
                return foreground;
            default:
                return background;
        }
    }
    // The characters of one row.
    std::u32string rowText(int row) const {
        std::u32string text;
        for (int column = 0; column < columns_; ++column) text += at(column, row).glyph;
        return text;
    }
    const std::vector<SixelImage>& images() const { return images_; }
    const std::string& problem() const { return problem_; }
    int synchronizedFrames() const { return synchronizedFrames_; }

  private:
    bool fail(std::string what) {
        problem_ = what + " at cell " + std::to_string(column_) + "," + std::to_string(row_);
        return false;
    }
    void put(char32_t glyph) {
        if (column_ >= columns_ || row_ >= rows_) return;  // no auto-wrap
        ScreenCell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        cell = {glyph, pen_.foreground, pen_.background, pen_.reverse};
        ++column_;
    }
    // The length of the escape sequence at the start of s; 0 when it is not known.
    std::size_t escape(std::string_view s) {
        if (s.size() >= 2 && s[1] == 'P') {  // DCS: a sixel image
            const std::size_t end = s.find("\x1b\\");
            if (end == std::string_view::npos) return fail("unterminated DCS"), 0;
            images_.push_back({column_, row_, std::string(s.substr(0, end + 2))});
            return end + 2;
        }
        if (s.size() < 3 || s[1] != '[') return fail("unknown escape"), 0;
        std::size_t end = 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
        if (end == s.size()) return fail("unterminated CSI"), 0;
        const std::string parameters(s.substr(2, end - 2));
        const char final = s[end];
        if (!csi(parameters, final)) return 0;
        return end + 1;
    }
    static std::vector<int> numbers(const std::string& parameters) {
        std::vector<int> out;
        std::size_t at = 0;
        while (at <= parameters.size()) {
            const std::size_t semicolon = std::min(parameters.find(';', at), parameters.size());
            out.push_back(semicolon > at ? std::stoi(parameters.substr(at, semicolon - at)) : 0);
            at = semicolon + 1;
        }
        return out;
    }
    bool csi(const std::string& parameters, char final) {
        if (!parameters.empty() && parameters[0] == '?') {
            if (parameters == "?2026" && final == 'h') ++synchronizedFrames_;
            if (parameters.ends_with('$') && final == 'p') return true;  // a mode query
            return final == 'h' || final == 'l' || fail("private CSI " + parameters + final);
        }
        const std::vector<int> n = numbers(parameters);
        switch (final) {
            case 'H':
                row_ = std::max(1, n[0]) - 1;
                column_ = n.size() > 1 ? std::max(1, n[1]) - 1 : 0;
                return true;
            case 'C':
                column_ += std::max(1, n[0]);
                return true;
            case 'J':
                if (n[0] != 2) return fail("erase " + parameters);
                for (ScreenCell& cell : cells_) cell = {U' ', pen_.foreground, pen_.background};
                return true;
            case 'm':
                return sgr(n);
            case 'c':
                return true;  // the device attributes query
            default:
                return fail(std::string("CSI ") + final);
        }
    }
    bool sgr(const std::vector<int>& n) {
        for (std::size_t i = 0; i < n.size(); ++i) {
            const int p = n[i];
            const bool colours = codes_ != Codes::None;
            if (p == 0) {
                pen_ = {};
            } else if (p == 4 || p == 24) {
            } else if ((p == 7 || p == 27) && codes_ == Codes::None) {
                pen_.reverse = p == 7;
            } else if ((p == 38 || p == 48) && i + 1 < n.size()) {
                Colour& target = p == 38 ? pen_.foreground : pen_.background;
                if (n[i + 1] == 2 && codes_ == Codes::TrueColour && i + 4 < n.size()) {
                    target = {n[i + 2], n[i + 3], n[i + 4]};
                    i += 4;
                } else if (n[i + 1] == 5 && codes_ == Codes::Palette256 && i + 2 < n.size()) {
                    target = paletteColour(n[i + 2]);
                    i += 2;
                } else {
                    return fail("colour code not of this level");
                }
            } else if (colours && p >= 30 && p <= 37) {
                pen_.foreground = kSixteen[static_cast<std::size_t>(p - 30)];
            } else if (colours && p >= 40 && p <= 47) {
                pen_.background = kSixteen[static_cast<std::size_t>(p - 40)];
            } else if (colours && codes_ != Codes::Eight && p >= 90 && p <= 97) {
                pen_.foreground = kSixteen[static_cast<std::size_t>(p - 90 + 8)];
            } else if (colours && codes_ != Codes::Eight && p >= 100 && p <= 107) {
                pen_.background = kSixteen[static_cast<std::size_t>(p - 100 + 8)];
            } else {
                return fail("SGR " + std::to_string(p));
            }
        }
        return true;
    }

    int columns_, rows_;
    Codes codes_;
    std::vector<ScreenCell> cells_;
    std::vector<SixelImage> images_;
    ScreenCell pen_;
    int column_ = 0, row_ = 0;
    int synchronizedFrames_ = 0;
    std::string problem_;
};

// A sixel image decoded to RGB pixels (colour registers as given in percent; pixels never set
// stay black).
struct DecodedSixel {
    int width = 0, height = 0;
    std::vector<Colour> pixels;
    const Colour& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline DecodedSixel decodeSixel(std::string_view data) {
    DecodedSixel image;
    std::size_t at = data.find('q');
    if (at == std::string_view::npos) return image;
    ++at;
    std::array<Colour, 1024> registers{};
    int x = 0, band = 0, colour = 0;
    auto number = [&](std::size_t& i) {
        int value = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9')
            value = value * 10 + (data[i++] - '0');
        return value;
    };
    auto plot = [&](int sixel, int count) {
        for (int bit = 0; bit < 6; ++bit) {
            if (!(sixel >> bit & 1)) continue;
            const int y = band * 6 + bit;
            for (int k = 0; k < count; ++k) {
                const int px = x + k;
                if (px >= image.width || y >= image.height) continue;
                image.pixels[static_cast<std::size_t>(y * image.width + px)] =
                    registers[static_cast<std::size_t>(colour)];
            }
        }
        x += count;
    };
    for (std::size_t i = at; i < data.size() && data[i] != '\x1b';) {
        const char c = data[i];
        if (c == '"') {  // raster attributes: aspect, aspect, width, height
            ++i;
            number(i), ++i, number(i), ++i;
            image.width = number(i);
            ++i;
            image.height = number(i);
            image.pixels.assign(static_cast<std::size_t>(image.width * image.height), Colour{});
        } else if (c == '#') {
            ++i;
            colour = number(i);
            if (i < data.size() && data[i] == ';') {
                ++i;
                const int space = number(i);
                int v[3] = {};
                for (int& value : v) ++i, value = number(i);
                if (space == 2)
                    registers[static_cast<std::size_t>(colour)] = {
                        (v[0] * 255 + 50) / 100, (v[1] * 255 + 50) / 100, (v[2] * 255 + 50) / 100};
            }
        } else if (c == '!') {
            ++i;
            const int count = number(i);
            plot(data[i] - '?', count);
            ++i;
        } else if (c == '$') {
            x = 0;
            ++i;
        } else if (c == '-') {
            x = 0;
            ++band;
            ++i;
        } else if (c >= '?' && c <= '~') {
            plot(c - '?', 1);
            ++i;
        } else {
            ++i;
        }
    }
    return image;
}

}  // namespace ntcarn_test
