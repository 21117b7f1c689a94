// The recorder's parts: the window's sharp scaling made off screen, and the progress line.

#include "frontend/core/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "frontend/outputs/progress_line.h"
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

// Noise in every palette index, with colours of every byte value.
frontend::IndexedImage noise(int width, int height, unsigned seed) {
    frontend::IndexedImage image{width, height, {}, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    for (auto& pixel : image.pixels)
        pixel = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    return image;
}

std::vector<std::uint8_t> noiseColours(int channels, unsigned seed) {
    std::vector<std::uint8_t> colours(256 * static_cast<std::size_t>(channels));
    for (auto& value : colours)
        value = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    colours[0] = 255;  // the largest value, where a blend has the least room
    return colours;
}

// The window's and the page's four-channel pixels take a path of their own; each channel must
// come out as a one-channel picture of that channel would.
TEST(PictureScaler, FourChannelPixelsAreFourPicturesOfOneChannel) {
    const int sizes[][2] = {{866, 650}, {1920, 1080}, {100, 77}};
    const frontend::IndexedImage image = noise(320, 200, 1);
    const std::vector<std::uint8_t> colours = noiseColours(4, 2);
    for (const auto& [width, height] : sizes) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        frontend::PictureScaler(width, height, 4)
            .scale(image, colours.data(), rgba.data(), width * 4, 9);
        for (int channel = 0; channel < 4; ++channel) {
            std::uint8_t single[256];
            for (int i = 0; i < 256; ++i) single[i] = colours[i * 4 + channel];
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
            frontend::PictureScaler(width, height, 1).scale(image, single, plane.data(), width, 9);
            for (std::size_t i = 0; i < plane.size(); ++i)
                ASSERT_EQ(rgba[i * 4 + channel], plane[i])
                    << width << "x" << height << " channel " << channel << " at " << i;
        }
    }
}

// A picture redrawn where it changed equals the picture drawn whole, and the part redrawn holds
// every target pixel that differs.
TEST(PictureScaler, ARedrawWhereThePictureChangedEqualsTheWholePicture) {
    struct Change {
        const char* what;
        frontend::Area area;  // of the 320 x 200 picture
    };
    const Change changes[] = {
        {"one pixel in the middle", {160, 100, 1, 1}},
        {"the top left corner", {0, 0, 1, 1}},
        {"the bottom right corner", {319, 199, 1, 1}},
        {"a band across", {0, 50, 320, 20}},
        {"a column", {200, 0, 3, 200}},
        {"all of it", {0, 0, 320, 200}},
        {"nothing", {0, 0, 0, 0}},
    };
    struct Target {
        int width, height, channels;
        bool filling;  // the page's canvas, which is the picture's area
    };
    // The page at 1280 x 800, the window, the video, and a phone narrower than the picture.
    const Target targets[] = {
        {866, 650, 4, true}, {1280, 800, 4, false}, {640, 480, 3, false}, {304, 228, 4, true}};
    for (const Target& target : targets)
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << change.what << " at " << target.width << "x"
                                            << target.height << "x" << target.channels);
            const std::vector<std::uint8_t> colours = noiseColours(target.channels, 3);
            const frontend::IndexedImage before = noise(320, 200, 4);
            frontend::IndexedImage after = before;
            const frontend::Area& a = change.area;
            for (int y = a.top; y < a.top + a.height; ++y)
                for (int x = a.left; x < a.left + a.width; ++x) after.pixels[y * 320 + x] ^= 0x5A;
            auto scaler = [&] {
                return target.filling
                           ? frontend::PictureScaler::filling(target.width, target.height,
                                                              target.channels)
                           : frontend::PictureScaler(target.width, target.height, target.channels);
            };
            const int stride = target.width * target.channels;
            std::vector<std::uint8_t> redrawn(static_cast<std::size_t>(stride) * target.height);
            frontend::PictureScaler changing = scaler();
            changing.scale(before, colours.data(), redrawn.data(), stride, 9);
            const std::vector<std::uint8_t> old = redrawn;
            const frontend::Area part =
                changing.scaleChange(after, colours.data(), redrawn.data(), stride, a);
            std::vector<std::uint8_t> whole(redrawn.size());
            scaler().scale(after, colours.data(), whole.data(), stride, 9);
            ASSERT_EQ(redrawn, whole);
            for (int y = 0; y < target.height; ++y) {
                for (int x = 0; x < target.width; ++x) {
                    const std::size_t at =
                        static_cast<std::size_t>(y) * stride + x * target.channels;
                    const bool inside = x >= part.left && x < part.left + part.width &&
                                        y >= part.top && y < part.top + part.height;
                    if (!inside) {
                        ASSERT_TRUE(std::equal(&old[at], &old[at] + target.channels, &whole[at]))
                            << x << "," << y;
                    }
                }
            }
            // No more than the change's own pixels enlarged, and a blended edge on each side.
            const frontend::Area picture = changing.area();
            EXPECT_LE(part.width, a.width * picture.width / 320 + 3);
            EXPECT_LE(part.height, a.height * picture.height / 200 + 3);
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
