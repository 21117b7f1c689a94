#pragma once
// The window's look for pictures made off screen: a monitor picture (320 x 200 or 640 x 400)
// enlarged by whole numbers with nearest pixels to at least the 4:3 target, then brought to the
// target in one bilinear step. Every source pixel keeps the same width to within one output
// pixel and its edges blur over at most one output pixel, so no row or column is doubled
// unevenly. A target that is not 4:3 gets the 4:3 picture centred between bars.
//
// The scaler works on any number of channels per pixel: the caller gives each palette index its
// values (r, g, b for an RGB picture; one plane's Y, U or V for video), so a video plane is made
// at its own size in one pass, with no colour conversion after it.

#include <cstdint>
#include <vector>

#include "frontend/monitor.h"

namespace frontend {

class SharpScaler {
  public:
    // The target: width x height pixels of `channels` interleaved 8-bit values. A plane made at
    // 1 / `subsampling` of the picture's size (video chroma) gets the picture's place scaled down.
    SharpScaler(int width, int height, int channels, int subsampling = 1);

    // Draws image into out (rows `stride` bytes apart); colours holds `channels` values for each
    // of the 256 palette indices. The bars, if any, get `bar` in every channel.
    void scale(const IndexedImage& image, const std::uint8_t* colours, std::uint8_t* out,
               int stride, std::uint8_t bar = 0);

  private:
    // One output column (or row) of the bilinear step: a blend of two source pixels, the second
    // weighted by `weight` / 256.
    struct Tap {
        int first;
        int second;
        int weight;
    };
    static std::vector<Tap> taps(int sourceSize, int targetSize);
    void prepare(int sourceWidth, int sourceHeight);

    int width_, height_, channels_;
    int left_ = 0, top_ = 0, pictureWidth_ = 0, pictureHeight_ = 0;  // the 4:3 picture
    int sourceWidth_ = 0, sourceHeight_ = 0;
    std::vector<Tap> columns_, rows_;
    std::vector<std::uint16_t> wideRows_;   // source rows after the horizontal step, x 256
    std::vector<std::uint8_t> narrowRows_;  // the same rounded to 8 bits, for unblended rows
};

// Each palette colour as the monitor shows it: r, g, b in 8 bits.
std::vector<std::uint8_t> rgbColours(const IndexedImage& image);
// Each palette colour as BT.709 limited-range video, one table a plane.
struct YuvColours {
    std::uint8_t y[256], u[256], v[256];
};
YuvColours yuvColours(const IndexedImage& image);

}  // namespace frontend
