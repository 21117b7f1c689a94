#pragma once
// A frame of the machine as terminal character cells. Mode 13h becomes half-block pixels: each
// cell is the upper half block with the top pixel as its foreground colour and the bottom pixel
// as its background, and since a terminal cell is about twice as tall as wide each half is a
// square pixel (the terminal's own cell shape is used where it reports its pixel size). The
// picture takes the largest 4:3 area that fits, by the picture rule every face shares, and is
// area-averaged when it must shrink, so thin lines and single dots stay visible. The text modes
// are drawn as real characters in their sixteen colours when the terminal has room for 80 x 25
// cells, and as a half-block picture of the text screen otherwise.

#include <cstdint>
#include <string_view>
#include <vector>

#include "frontend/core/monitor.h"
#include "frontend/core/options.h"
#include "machine/machine.h"

namespace frontend::tty {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Cell {
    char32_t glyph = U' ';
    Rgb foreground{};
    Rgb background{};
    bool underline = false;  // the text cursor
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The upper half block: foreground above, background below.
inline constexpr char32_t upperHalfBlock = U'\u2580';

struct TerminalSize {
    int columns = 0;
    int rows = 0;
    // The text area in the terminal's pixels, where the terminal reports it; 0 when not.
    int pixelWidth = 0, pixelHeight = 0;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Where the frame sits in the terminal.
struct Layout {
    TerminalSize terminal;
    bool asText = false;  // 80 x 25 character cells; otherwise half-block pixels
    int left = 0, top = 0;
    int columns = 0, rows = 0;  // the picture's size in cells
    friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout for a frame of a text mode or of mode 13h on a terminal of this size. The picture
// is centred; a terminal too small for any picture gets an empty one.
Layout layoutFor(TerminalSize terminal, bool textMode);

struct CellGrid {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> cells;  // row by row from the top
    const Cell& at(int column, int row) const { return cells[row * columns + column]; }
};

// Paints frames into grids the size of the terminal, black around the picture. Keeps the
// resampling weights of the last picture size, which rarely changes.
class CellPainter {
  public:
    // The colours the terminal shows: the picture is dithered to them, text takes the nearest.
    void setColours(TerminalColours colours) { colours_ = colours; }

    CellGrid paint(const machine::Frame& frame, std::int64_t frameIndex, const Layout& layout);

  private:
    // How each target pixel along one axis covers the source: its first source pixel and the
    // share of each source pixel from there on (the shares add up to one).
    struct AxisSpan {
        int first = 0;
        std::vector<float> shares;
    };
    void paintText(const machine::Frame& frame, std::int64_t frameIndex, const Layout& layout,
                   CellGrid& grid) const;
    void paintPixels(const IndexedImage& image, const Layout& layout, CellGrid& grid);
    static std::vector<AxisSpan> spansFor(int sourceLength, int targetLength);

    TerminalColours colours_ = TerminalColours::TrueColour;
    int sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0;
    std::vector<AxisSpan> columnSpans_, rowSpans_;
};

// A grid of the terminal's size with one line of text in its middle, cut to its width.
CellGrid noticeGrid(TerminalSize terminal, std::u32string_view text);

}  // namespace frontend::tty
