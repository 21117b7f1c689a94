#pragma once
// The picture rule every face follows: how the monitor's picture (320 x 200 or 640 x 400) sits on
// a screen and how it is enlarged to fill it. A VGA monitor showed both at 4:3, so the picture
// takes the largest 4:3 area that fits, centred. It is enlarged by whole numbers with nearest
// pixels to at least that area, then brought to it in one bilinear step: every source pixel keeps
// the same width to within one output pixel and its edges blur over at most one output pixel, so
// no row or column comes out wider than its neighbours at any size.
//
// The window and the video draw with PictureScaler; the browser page makes the same two steps on
// its canvas from monitorArea and wholeFactor; the terminal places its cell picture with
// monitorArea and the shape of the terminal's pixels.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontend/core/monitor.h"

namespace frontend {

// A rectangle of a target, in its pixels.
struct Area {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// The largest 4:3 area of a width x height target, centred. pixelAspect is the width of one
// target pixel over its height (1 for square pixels). Where the area is narrower or shorter than
// the target it has an even size and an even offset, so that a half-size plane (video chroma)
// lines up with it.
Area monitorArea(int width, int height, double pixelAspect = 1.0);

// The whole-number factor of the nearest step along one axis: the smallest that reaches target.
int wholeFactor(int source, int target);

// The window's first size when none is asked for: the largest whole multiple of 320 x 240 whose
// window, with frameWidth and frameHeight of title bar and borders round it, fits a usable area
// (the display without its panels); at least 1.
int fittingWindowFactor(int usableWidth, int usableHeight, int frameWidth, int frameHeight);

// How the picture is drawn in its area. Sharp: the exact pixels, enlarged as above. Vga: as the
// VGA monitor showed them: mode 13h's 200 rows scanned twice into 400 lines and the text modes'
// 400, each line a beam whose trace is brighter and wider where the picture is bright, soft
// along the line as the monitor's bandwidth made it, through the tube's gamma. How much of that
// structure shows follows the area's height: at 2160 lines and more the lines and their gaps in
// full, at 1080 felt more than seen, and below 800 only the softness, where lines could not be
// drawn without beating against the target's rows.
enum class Look { Sharp, Vga };
inline constexpr std::string_view kLookNames = "sharp or vga";
std::optional<Look> lookNamed(std::string_view name);
std::string_view lookName(Look look);
// The cell width the monitor's text modes are drawn with for a look: the VGA text monitor's
// 9-dot cells (720 x 400), or the 8 dots of the exact picture.
inline int textCellWidth(Look look) {
    return look == Look::Vga ? 9 : 8;
}
// The share of the scanned lines' structure the VGA look shows on a picture `height` rows high,
// 0 to 1.
double vgaStrength(int height);

// The scaler works on any number of channels per pixel: the caller gives each palette index its
// values (r, g, b for an RGB picture; one plane's Y, U or V for video; a window's 32-bit pixel as
// four bytes), so a video plane is made at its own size in one pass, with no colour conversion
// after it.
class PictureScaler {
  public:
    // The target: width x height pixels of `channels` interleaved 8-bit values. A plane made at
    // 1 / `subsampling` of the picture's size (video chroma) gets the picture's place scaled down.
    PictureScaler(int width, int height, int channels, int subsampling = 1);
    // A target that is the picture's area itself (the page's canvas, laid on that area of its
    // stage): the picture fills it, with no bars.
    static PictureScaler filling(int width, int height, int channels);

    // Draws image into out (rows `stride` bytes apart); colours holds `channels` values for each
    // of the 256 palette indices. The bars, if any, get `bar` in every channel.
    void scale(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
               int stride, std::uint8_t bar = 0);
    // The same without touching the bars, for a target that keeps them from an earlier picture.
    void scalePicture(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                      int stride);

    // Redraws only what depends on the source pixels in `changed` (a rectangle of the image),
    // on a target that still holds the last picture this scaler drew: a small moving part of a
    // still picture costs its own size, not the picture's. `changed` must hold every source
    // pixel whose colour differs from that picture's. The first picture, or one of another
    // size, is drawn whole. Returns the rectangle of the target redrawn (empty for no change).
    Area scaleChange(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
                     int stride, Area changed);

    // Where the picture lies in the target.
    Area area() const { return {left_, top_, pictureWidth_, pictureHeight_}; }

    // The look drawn from the next picture on. `noColour` is a channel that carries no colour (a
    // window's unused byte, a canvas's opacity) or -1 for none: the VGA look gives it the value
    // `colours` gives index 0 in every pixel rather than a beam's profile.
    void setLook(Look look, int noColour = -1);
    Look look() const { return look_; }

  private:
    // One output column (or row) of the bilinear step: a blend of two source pixels, the second
    // weighted by `weight` / 256.
    struct Tap {
        int first;
        int second;
        int weight;
    };
    // A run of target columns or rows, first to last inclusive.
    struct Span {
        int first;
        int last;
    };
    static std::vector<Tap> taps(int sourceSize, int targetSize);
    // The target columns (or rows) whose taps read source pixels first to last: anything with a
    // first and a second source pixel, both in order along the target.
    template <typename Reader>
    static Span reach(const std::vector<Reader>& taps, int first, int last);
    void prepare(int sourceWidth, int sourceHeight);
    void draw(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out, int stride,
              const std::uint8_t* bar);
    void widen(const IndexedImage& image, const std::uint8_t* colours, Span sourceRows,
               Span columns);
    void blendRows(std::uint8_t* picture, int stride, Span rows, Span columns) const;

    // The VGA look. Along a line: each target column a weighted sum of `vgaTaps_` source pixels
    // from `first` on (second is the last), in 1/4096, on the DAC's values as the monitor's
    // amplifier saw them. Across the lines: each target row the light of the two scanned lines
    // nearest it, from the source rows `first` and `second`, through a table a line of the light
    // each value gives there; where both lines come from one source row the row's two tables and
    // the tube's gamma fold into one table of the displayed value.
    struct VgaColumn {
        int first;
        int second;
    };
    struct VgaRow {
        int first;
        int second;
        bool single;
    };
    void prepareVga(int sourceWidth, int sourceHeight);
    void widenVga(const IndexedImage& image, const std::uint8_t* colours, Span sourceRows,
                  Span columns);
    void scanRows(std::uint8_t* picture, int stride, Span rows, Span columns,
                  const std::uint8_t* colours) const;

    int width_, height_, channels_;
    int left_ = 0, top_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;  // the 4:3 picture
    int sourceWidth_ = 0, sourceHeight_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint16_t> wideRows_;   // source rows after the horizontal step, x 256
    std::vector<std::uint8_t> narrowRows_;  // the same rounded to 8 bits, for unblended rows
    bool rowsHoldLastPicture_ = false;      // whether both hold the whole last picture drawn

    Look look_ = Look::Sharp;
    int noColour_ = -1;
    bool vgaReady_ = false;  // whether the tables below are for this source size
    int vgaTaps_ = 0;
    std::vector<VgaColumn> vgaColumns_;
    std::vector<std::uint16_t> vgaWeights_;  // vgaTaps_ a target column
    std::vector<VgaRow> vgaRows_;
    std::vector<std::uint16_t> vgaLight_;  // a target row's two tables of 256 light values
    std::vector<std::uint8_t> vgaShown_;   // a target row's one table of 256 displayed values
    std::vector<std::uint8_t> vgaLine_;    // one source row in its colours
};

// A picture between two show frames, as the video's blended frames and the window's smooth
// motion make it: each byte (a x (256 - weight) + b x weight + 128) / 256, b the later.
inline constexpr int kMixSteps = 256;
void mixRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int bytes, int weight);

// Each palette colour as the monitor shows it: r, g, b in 8 bits.
std::vector<std::uint8_t> rgbColours(const IndexedImage& image);

}  // namespace frontend
