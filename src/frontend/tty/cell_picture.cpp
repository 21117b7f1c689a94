#include "frontend/tty/cell_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "frontend/core/picture.h"
#include "frontend/tty/code_page_437.h"
#include "frontend/tty/colour_levels.h"

namespace frontend::tty {

namespace {

// Colours are averaged as light, not as sRGB numbers: a white dot on black keeps a visible share
// of its brightness when many pixels fold into one.
struct LightTables {
    std::array<float, 256> linearOf8Bit{};
    static constexpr int kEncodeSteps = 4096;
    // Indexed by linear light in 4096 even steps, which spares a pow call for every output pixel.
    std::array<std::uint8_t, kEncodeSteps> srgbOfLinear{};

    LightTables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            linearOf8Bit[i] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i < kEncodeSteps; ++i) {
            const double l = i / double(kEncodeSteps - 1);
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            srgbOfLinear[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
    }
    // Rounds to the nearest step; the clamp catches sums that rounding pushes just past 1. An even
    // mix of black and white is 0.5, step 2048, and comes out as 188, not 128.
    std::uint8_t encode(float linear) const {
        const int step = static_cast<int>(linear * (kEncodeSteps - 1) + 0.5f);
        return srgbOfLinear[std::clamp(step, 0, kEncodeSteps - 1)];
    }
};

// Built on the first call and shared by all later ones.
const LightTables& lightTables() {
    static const LightTables tables;
    return tables;
}

Rgb rgbOf(const machine::Rgb6& c) {
    return {machine::dacTo8Bit(c.r), machine::dacTo8Bit(c.g), machine::dacTo8Bit(c.b)};
}

// A blank cell shows only its background; its foreground is set to match so that two blanks
// that look the same also compare the same, and the diff sends neither.
Cell blank(Rgb colour) {
    return {U' ', colour, colour, false};
}

// Equal halves become a blank, so a solid area has one form however it came about.
Cell halfBlock(Rgb top, Rgb bottom) {
    return top == bottom ? blank(top) : Cell{upperHalfBlock, top, bottom, false};
}

Layout centred(TerminalSize terminal, bool asText, int columns, int rows) {
    return {terminal, asText, (terminal.columns - columns) / 2, (terminal.rows - rows) / 2,
            columns,  rows};
}

}  // namespace

// Text mode is drawn as characters only when the whole text screen fits; on a smaller terminal it
// is drawn as pixels like any other picture.
Layout layoutFor(TerminalSize terminal, bool textMode) {
    if (textMode && terminal.columns >= machine::textColumns && terminal.rows >= machine::textRows)
        return centred(terminal, true, machine::textColumns, machine::textRows);
    // A cell holds a column of two pixels, each half a cell tall. Cells are about twice as tall
    // as wide where the terminal does not say.
    double pixelAspect = 1.0;
    // The aspect is a pixel's width over its height, the height being half a cell. Cells of 9 x 20
    // give 9 / 10 = 0.9. The checks also keep the divisions away from zero.
    if (terminal.pixelWidth > 0 && terminal.pixelHeight > 0 && terminal.columns > 0 &&
        terminal.rows > 0)
        pixelAspect = (double(terminal.pixelWidth) / terminal.columns) /
                      (double(terminal.pixelHeight) / terminal.rows / 2);
    // The area is measured in half-cell pixels, hence the doubled rows here and the halved top and
    // height below.
    const Area area = monitorArea(terminal.columns, terminal.rows * 2, pixelAspect);
    // A picture less than two pixels tall cannot fill one cell. The empty layout makes paint
    // return a plain black grid.
    if (area.width <= 0 || area.height < 2) return centred(terminal, false, 0, 0);
    return {terminal, false, area.left, area.top / 2, area.width, area.height / 2};
}

CellGrid CellPainter::paint(const machine::Frame& frame, std::int64_t frameIndex,
                            const Layout& layout) {
    CellGrid grid{layout.terminal.columns, layout.terminal.rows, {}};
    grid.cells.assign(static_cast<std::size_t>(std::max(0, grid.columns * grid.rows)),
                      blank(Rgb{}));
    if (layout.columns == 0 || layout.rows == 0) return grid;
    if (layout.asText)
        paintText(frame, frameIndex, layout, grid);
    else
        paintPixels(drawFrame(frame, frameIndex), layout, grid);
    return grid;
}

void CellPainter::paintText(const machine::Frame& frame, std::int64_t frameIndex,
                            const Layout& layout, CellGrid& grid) const {
    // The blink phase comes from the frame index alone, so the same frame is painted the same way
    // each time. Characters start visible and change every textBlinkFrames frames.
    const bool blinkOn = (frameIndex / textBlinkFrames) % 2 == 0;
    for (int row = 0; row < machine::textRows; ++row)
        for (int column = 0; column < machine::textColumns; ++column) {
            const int at = (row * machine::textColumns + column) * 2;
            const std::uint8_t code = frame.text[at], attribute = frame.text[at + 1];
            // Attribute 0x9E means foreground 14, background 1 and blinking: bit 7 is the blink
            // flag, so the background has only three bits.
            const Rgb foreground = nearestColour(rgbOf(frame.dac[attribute & 0x0F]), colours_);
            const Rgb background =
                nearestColour(rgbOf(frame.dac[(attribute >> 4) & 0x07]), colours_);
            const bool hidden = (attribute & 0x80) && !blinkOn;
            const char32_t glyph = hidden ? U' ' : unicodeOfPcCharacter(code);
            // No bounds check is needed here, because layoutFor picks text only when all its rows
            // and columns fit.
            grid.cells[(layout.top + row) * grid.columns + layout.left + column] =
                glyph == U' ' ? blank(background) : Cell{glyph, foreground, background, false};
        }
    const machine::TextCursor& cursor = frame.cursor;
    // The position is checked before it is used as an index into the text and the grid.
    const bool cursorShown = cursor.visible && (frameIndex / cursorBlinkFrames) % 2 == 0 &&
                             cursor.column >= 0 && cursor.column < machine::textColumns &&
                             cursor.row >= 0 && cursor.row < machine::textRows;
    if (!cursorShown) return;
    // The underline takes the cell's text colour, as the VGA draws the cursor's lines.
    const std::uint8_t attribute =
        frame.text[(cursor.row * machine::textColumns + cursor.column) * 2 + 1];
    Cell& cell = grid.cells[(layout.top + cursor.row) * grid.columns + layout.left + cursor.column];
    // The cell may be a blank, whose foreground equals its background; without this the underline
    // would be invisible.
    cell.foreground = nearestColour(rgbOf(frame.dac[attribute & 0x0F]), colours_);
    cell.underline = true;
}

// Gives each target pixel the source pixels it covers and the share of each, adding up to about 1.
// Going from 5 to 2 the step is 2.5: the first span starts at 0 with shares 0.4, 0.4, 0.2, the
// second at 2 with 0.2, 0.4, 0.4. When enlarging, a span may be a single source pixel with share
// 1.
std::vector<CellPainter::AxisSpan> CellPainter::spansFor(int sourceLength, int targetLength) {
    std::vector<AxisSpan> spans(static_cast<std::size_t>(targetLength));
    const double step = double(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double from = i * step, to = (i + 1) * step;
        AxisSpan& span = spans[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(from);
        for (int s = span.first; s < sourceLength && s < to; ++s) {
            const double covered = std::min<double>(s + 1, to) - std::max<double>(s, from);
            span.shares.push_back(static_cast<float>(covered / step));
        }
    }
    return spans;
}

namespace {

// Without colours a pixel is lit or not, at a threshold that the pattern spreads over its tile.
// Brightness alone would lose part three's plasma, whose red, magenta and blue are all dark (a
// dot lit here and there, no shape): each pixel is given instead the share of the picture that
// is darker than it (the middle of its own brightness's share), so that every region of its own
// brightness gets a density of its own. A pixel is never made more than three times as bright
// as it is past the near blacks, which stay black (the titles' dark background would otherwise
// light a dot in every tile), so that a fade to black still fades.
constexpr int kNearBlack = 8;

void stretchForNoColour(std::vector<Rgb>& pixels) {
    if (pixels.empty()) return;
    std::array<std::size_t, 256> histogram{};
    for (const Rgb& p : pixels) ++histogram[static_cast<std::size_t>(luminanceOf(p))];
    std::array<float, 256> rank{};
    std::size_t darker = 0;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        rank[level] = (static_cast<float>(darker) + static_cast<float>(histogram[level]) / 2) /
                      static_cast<float>(pixels.size());
        darker += histogram[level];
    }
    for (Rgb& p : pixels) {
        const int level = luminanceOf(p);
        const float shown = std::min(rank[static_cast<std::size_t>(level)] * 255.0f,
                                     static_cast<float>(std::max(0, level - kNearBlack) * 3));
        const auto grey = static_cast<std::uint8_t>(std::min(255.0f, shown));
        p = {grey, grey, grey};
    }
}

}  // namespace

void CellPainter::paintPixels(const IndexedImage& image, const Layout& layout, CellGrid& grid) {
    const int width = layout.columns, height = layout.rows * 2;
    if (image.width != sourceWidth_ || image.height != sourceHeight_ || width != targetWidth_ ||
        height != targetHeight_) {
        columnSpans_ = spansFor(image.width, width);
        rowSpans_ = spansFor(image.height, height);
        sourceWidth_ = image.width;
        sourceHeight_ = image.height;
        targetWidth_ = width;
        targetHeight_ = height;
    }
    const LightTables& light = lightTables();
    std::array<std::array<float, 3>, 256> linear{};
    for (std::size_t i = 0; i < image.palette.size() && i < linear.size(); ++i) {
        const Rgb c = rgbOf(image.palette[i]);
        linear[i] = {light.linearOf8Bit[c.r], light.linearOf8Bit[c.g], light.linearOf8Bit[c.b]};
    }
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const AxisSpan& rows = rowSpans_[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const AxisSpan& columns = columnSpans_[static_cast<std::size_t>(x)];
            float sum[3] = {0, 0, 0};
            for (std::size_t dy = 0; dy < rows.shares.size(); ++dy) {
                const std::uint8_t* source =
                    &image.pixels[static_cast<std::size_t>(rows.first + static_cast<int>(dy)) *
                                      image.width +
                                  columns.first];
                for (std::size_t dx = 0; dx < columns.shares.size(); ++dx) {
                    const float share = rows.shares[dy] * columns.shares[dx];
                    const auto& c = linear[source[dx]];
                    sum[0] += share * c[0];
                    sum[1] += share * c[1];
                    sum[2] += share * c[2];
                }
            }
            pixels[static_cast<std::size_t>(y) * width + x] = {
                light.encode(sum[0]), light.encode(sum[1]), light.encode(sum[2])};
        }
    }
    if (colours_ == TerminalColours::None) stretchForNoColour(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb& pixel = pixels[static_cast<std::size_t>(y) * width + x];
            pixel = ditherPixel(pixel, x, y, colours_);
        }
    for (int row = 0; row < layout.rows; ++row)
        for (int column = 0; column < layout.columns; ++column) {
            const Rgb top = pixels[static_cast<std::size_t>(row * 2) * width + column];
            const Rgb bottom = pixels[static_cast<std::size_t>(row * 2 + 1) * width + column];
            grid.cells[(layout.top + row) * grid.columns + layout.left + column] =
                halfBlock(top, bottom);
        }
}

// Puts one line of white text on black in the middle row: 20 characters on an 80 x 24 terminal
// start at column 30 of row 12, counted from 0.
CellGrid noticeGrid(TerminalSize terminal, std::u32string_view text) {
    CellGrid grid{terminal.columns, terminal.rows, {}};
    grid.cells.assign(static_cast<std::size_t>(std::max(0, terminal.columns * terminal.rows)),
                      blank(Rgb{}));
    if (terminal.rows <= 0) return grid;
    // Cutting the text to the terminal's width keeps left from going negative.
    text = text.substr(0, static_cast<std::size_t>(terminal.columns));
    const int left = (terminal.columns - static_cast<int>(text.size())) / 2;
    const Rgb white{255, 255, 255};
    for (std::size_t i = 0; i < text.size(); ++i)
        grid.cells[static_cast<std::size_t>(terminal.rows / 2 * terminal.columns + left) + i] =
            text[i] == U' ' ? blank(Rgb{}) : Cell{text[i], white, Rgb{}, false};
    return grid;
}

}  // namespace frontend::tty
