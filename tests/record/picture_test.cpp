// The recorder's parts: the window's sharp scaling made off screen, and the progress line.

#include "frontend/core/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "frontend/record/progress_line.h"
#include "frontend/record/video_colours.h"

namespace {

// A picture of vertical stripes: column x has colour x % 2 (black, white).
frontend::IndexedImage stripes(int width, int height) {
    frontend::IndexedImage image{width, height, {}, {{0, 0, 0}, {63, 63, 63}}};
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.pixels[y * width + x] = x % 2;
    return image;
}

std::vector<std::uint8_t> scaleGrey(const frontend::IndexedImage& image, int width, int height,
                                    std::uint8_t bar = 77) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
    const std::vector<std::uint8_t> rgb = frontend::rgbColours(image);
    std::uint8_t grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = rgb[i * 3];
    frontend::PictureScaler(width, height, 1).scale(image, grey, out.data(), width, bar);
    return out;
}

struct Case {
    int sourceWidth, sourceHeight, width, height;
    int pictureLeft, pictureWidth;  // where the 4:3 picture lies across the target
};

// Mode 13h and the text screen at the default size, at a smaller one, and on a wide target
// with bars on both sides.
const Case kCases[] = {
    {320, 200, 1440, 1080, 0, 1440},   {640, 400, 1440, 1080, 0, 1440},
    {320, 200, 640, 480, 0, 640},      {640, 400, 320, 240, 0, 320},
    {320, 200, 1920, 1080, 240, 1440},
};

TEST(PictureScaler, EverySourceColumnKeepsItsWidthWithAtMostOneBlendedColumnBetween) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> "
                                        << c.width << "x" << c.height);
        const auto out = scaleGrey(stripes(c.sourceWidth, c.sourceHeight), c.width, c.height);
        const std::uint8_t* row = &out[static_cast<std::size_t>(c.height / 2) * c.width];
        for (int x = 0; x < c.pictureLeft; ++x) ASSERT_EQ(row[x], 77) << x;
        for (int x = c.pictureLeft + c.pictureWidth; x < c.width; ++x) ASSERT_EQ(row[x], 77) << x;
        // Runs of pure black or white, one per source column when enlarging.
        std::vector<int> runs;
        int blendedInARow = 0, longestBlend = 0;
        for (int x = c.pictureLeft; x < c.pictureLeft + c.pictureWidth; ++x) {
            const bool pure = row[x] == 0 || row[x] == 255;
            const bool continues = x > c.pictureLeft && row[x] == row[x - 1];
            if (pure && continues && !runs.empty())
                ++runs.back();
            else if (pure)
                runs.push_back(1);
            blendedInARow = pure ? 0 : blendedInARow + 1;
            longestBlend = std::max(longestBlend, blendedInARow);
        }
        if (c.pictureWidth >= c.sourceWidth) {
            EXPECT_LE(longestBlend, 1);
            EXPECT_EQ(runs.size(), static_cast<std::size_t>(c.sourceWidth));
            const auto [shortest, longest] = std::minmax_element(runs.begin() + 1, runs.end() - 1);
            EXPECT_LE(*longest - *shortest, 1);
        }
    }
}

TEST(PictureScaler, BothScreenModesFillTheSamePicture) {
    for (const Case& c : kCases) {
        frontend::IndexedImage white{c.sourceWidth, c.sourceHeight, {}, {{63, 63, 63}}};
        white.pixels.assign(static_cast<std::size_t>(c.sourceWidth) * c.sourceHeight, 0);
        const auto out = scaleGrey(white, c.width, c.height, 0);
        const auto lit = std::count(out.begin(), out.end(), 255);
        EXPECT_EQ(lit, static_cast<long>(c.pictureWidth) * c.height) << c.width << "x" << c.height;
    }
}

TEST(PictureScaler, VideoColoursAreLimitedRangeBt709) {
    frontend::IndexedImage image{1, 1, {0}, {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {0, 0, 63}}};
    const frontend::YuvColours yuv = frontend::yuvColours(image);
    // Black, white, red and blue as 8-bit BT.709 video levels.
    const int expected[4][3] = {{16, 128, 128}, {235, 128, 128}, {63, 102, 240}, {32, 240, 118}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(yuv.y[i], expected[i][0]) << i;
        EXPECT_EQ(yuv.u[i], expected[i][1]) << i;
        EXPECT_EQ(yuv.v[i], expected[i][2]) << i;
    }
}

}  // namespace

namespace {

TEST(ProgressLine, ShareElapsedAndTimeLeft) {
    struct Row {
        std::int64_t done, total;
        double elapsed;
        const char* text;
    };
    const Row rows[] = {
        {0, 9000, 0.4, "rec: 0%, 0:00 elapsed"},                        // too early to estimate
        {4500, 9000, 61.0, "rec: 50%, 1:01 elapsed, about 1:01 left"},  // halfway
        {2250, 9000, 30.0, "rec: 25%, 0:30 elapsed, about 1:30 left"},
        {9000, 9000, 125.0, "rec: 100%, 2:05 elapsed"},  // done: nothing left to guess
        {9100, 9000, 126.0, "rec: 100%, 2:06 elapsed"},  // past the estimate
    };
    for (const Row& row : rows)
        EXPECT_EQ(frontend::ProgressLine::text("rec", row.done, row.total, row.elapsed), row.text);
}

}  // namespace
