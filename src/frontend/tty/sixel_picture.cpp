#include "frontend/tty/sixel_picture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#ifdef NTCARN_HAVE_SIXEL
#include <sixel/sixel.h>
#endif

namespace frontend::tty {

bool sixelAvailable() {
#ifdef NTCARN_HAVE_SIXEL
    return true;
#else
    return false;
#endif
}

SixelPlacement sixelPlacementFor(TerminalSize terminal) {
    if (terminal.pixelWidth <= 0 || terminal.pixelHeight <= 0 || terminal.columns <= 0 ||
        terminal.rows < 2)
        return {};
    // Whole pixels only: 1287 pixels over 80 columns give 16, and the 7 left over are not used.
    const int cellWidth = terminal.pixelWidth / terminal.columns;
    const int cellHeight = terminal.pixelHeight / terminal.rows;
    // Fewer pixels than cells rounds to zero, which would divide by zero below.
    if (cellWidth <= 0 || cellHeight <= 0) return {};
    const Area area = monitorArea(terminal.columns * cellWidth, (terminal.rows - 1) * cellHeight);
    if (area.width <= 0 || area.height <= 0) return {};
    SixelPlacement placement;
    // An image can only start at a cell, so the start rounds down and the image grows by the
    // difference. With cells 10 wide and an area at 57, 400 wide: column 5, image width 407,
    // picture 7 pixels in.
    placement.column = area.left / cellWidth;
    placement.row = area.top / cellHeight;
    const int left = placement.column * cellWidth, top = placement.row * cellHeight;
    placement.width = area.left + area.width - left;
    placement.height = area.top + area.height - top;
    placement.picture = {area.left - left, area.top - top, area.width, area.height};
    return placement;
}

namespace {

// Palette indices for RGB pixels: the palette's own colours map to themselves, and the few
// colours the enlargement's smooth step mixes at pixel edges to the nearest palette colour.
class NearestIndex {
  public:
    explicit NearestIndex(const std::vector<std::uint8_t>& palette) : palette_(palette) {
        // Runs from the last colour to the first, so a colour that occurs twice keeps its lowest
        // index.
        for (std::size_t i = palette.size() / 3; i-- > 0;)
            known_[key(&palette[i * 3])] = static_cast<std::uint8_t>(i);
    }
    std::uint8_t operator()(const std::uint8_t* rgb) {
        // The 0 is a placeholder; the palette is searched only the first time a colour is seen.
        const auto [where, added] = known_.try_emplace(key(rgb), 0);
        if (added) where->second = nearest(rgb);
        return where->second;
    }

  private:
    static std::uint32_t key(const std::uint8_t* c) { return c[0] << 16 | c[1] << 8 | c[2]; }
    std::uint8_t nearest(const std::uint8_t* c) const {
        int best = 0, bestDistance = std::numeric_limits<int>::max();
        for (std::size_t i = 0; i < palette_.size() / 3; ++i) {
            const std::uint8_t* p = &palette_[i * 3];
            const int dr = c[0] - p[0], dg = c[1] - p[1], db = c[2] - p[2];
            if (const int d = dr * dr + dg * dg + db * db; d < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = d;
            }
        }
        return static_cast<std::uint8_t>(best);
    }
    // Held by reference: the palette must outlive this object and stay unchanged, or remembered
    // answers go stale.
    const std::vector<std::uint8_t>& palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> known_;
};

}  // namespace

std::string SixelPainter::paint(const machine::Frame& frame, std::int64_t frameIndex,
                                TerminalSize terminal, Look look) {
    std::string out;
#ifdef NTCARN_HAVE_SIXEL
    const SixelPlacement placement = sixelPlacementFor(terminal);
    if (placement.width <= 0) return out;
    const Area& area = placement.picture;
    if (!scaler_ || scalerWidth_ != area.width || scalerHeight_ != area.height) {
        scaler_ = std::make_unique<PictureScaler>(area.width, area.height, 3);
        scalerWidth_ = area.width;
        scalerHeight_ = area.height;
    }
    scaler_->setLook(look);
    const IndexedImage image = drawFrame(frame, frameIndex, textCellWidth(look));
    std::vector<std::uint8_t> palette = rgbColours(image);
    rgb_.resize(static_cast<std::size_t>(area.width) * area.height * 3);
    scaler_->scale(image, palette.data(), rgb_.data(), area.width * 3);
    if (look == Look::Vga) return out + lookImage(placement);

    // The image around the picture (less than a cell each side) takes the palette's darkest
    // colour: terminals keep 256 colour registers, all of which mode 13h may use.
    NearestIndex indexOf(palette);
    const std::uint8_t black[3] = {0, 0, 0};
    indices_.assign(static_cast<std::size_t>(placement.width) * placement.height, indexOf(black));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            indices_[static_cast<std::size_t>(area.top + y) * placement.width + area.left + x] =
                indexOf(&rgb_[(static_cast<std::size_t>(y) * area.width + x) * 3]);

    out = "\x1b[" + std::to_string(placement.row + 1) + ";" + std::to_string(placement.column + 1) +
          "H";
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    auto append = [](char* data, int size, void* target) {
        static_cast<std::string*>(target)->append(data, static_cast<std::size_t>(size));
        return 0;
    };
    const int colours = static_cast<int>(palette.size() / 3);
    if (SIXEL_SUCCEEDED(sixel_output_new(&output, append, &out, nullptr)) &&
        SIXEL_SUCCEEDED(sixel_dither_new(&dither, colours, nullptr))) {
        sixel_dither_set_palette(dither, palette.data());
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        if (SIXEL_FAILED(sixel_encode(indices_.data(), placement.width, placement.height, 8, dither,
                                      output)))
            out.clear();
    } else {
        out.clear();
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
#else
    (void)frame;
    (void)frameIndex;
    (void)terminal;
    (void)look;
#endif
    return out;
}

#ifdef NTCARN_HAVE_SIXEL
std::string SixelPainter::lookImage(const SixelPlacement& placement) {
    const Area& area = placement.picture;
    full_.assign(static_cast<std::size_t>(placement.width) * placement.height * 3, 0);
    for (int y = 0; y < area.height; ++y)
        std::memcpy(
            &full_[(static_cast<std::size_t>(area.top + y) * placement.width + area.left) * 3],
            &rgb_[static_cast<std::size_t>(y) * area.width * 3],
            static_cast<std::size_t>(area.width) * 3);
    std::string out = "\x1b[" + std::to_string(placement.row + 1) + ";" +
                      std::to_string(placement.column + 1) + "H";
    const std::size_t start = out.size();
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    auto append = [](char* data, int size, void* target) {
        static_cast<std::string*>(target)->append(data, static_cast<std::size_t>(size));
        return 0;
    };
    // The terminal's 256 colour registers chosen for this picture's colours.
    const bool drawn =
        SIXEL_SUCCEEDED(sixel_output_new(&output, append, &out, nullptr)) &&
        SIXEL_SUCCEEDED(sixel_dither_new(&dither, 256, nullptr)) &&
        SIXEL_SUCCEEDED(sixel_dither_initialize(
            dither, full_.data(), placement.width, placement.height, SIXEL_PIXELFORMAT_RGB888,
            SIXEL_LARGE_AUTO, SIXEL_REP_AUTO, SIXEL_QUALITY_LOW)) &&
        SIXEL_SUCCEEDED(
            sixel_encode(full_.data(), placement.width, placement.height, 3, dither, output));
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    if (!drawn || out.size() == start) return {};
    return out;
}
#endif

}  // namespace frontend::tty
