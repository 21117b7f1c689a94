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
    // The target columns (or rows) whose taps read source pixels first to last.
    static Span reach(const std::vector<Tap>& taps, int first, int last);
    void prepare(int sourceWidth, int sourceHeight);
    void draw(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out, int stride,
              const std::uint8_t* bar);
    void widen(const IndexedImage& image, const std::uint8_t* colours, Span sourceRows,
               Span columns);
    void blendRows(std::uint8_t* picture, int stride, Span rows, Span columns) const;

    int width_, height_, channels_;
    int left_ = 0, top_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;  // the 4:3 picture
    int sourceWidth_ = 0, sourceHeight_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint16_t> wideRows_;   // source rows after the horizontal step, x 256
    std::vector<std::uint8_t> narrowRows_;  // the same rounded to 8 bits, for unblended rows
    bool rowsHoldLastPicture_ = false;      // whether both hold the whole last picture drawn
};

// Each palette colour as the monitor shows it: r, g, b in 8 bits.
std::vector<std::uint8_t> rgbColours(const IndexedImage& image);

}  // namespace frontend
