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
    for (const frontend::Look look : {frontend::Look::Sharp, frontend::Look::Vga})
        for (const Target& target : targets)
            for (const Change& change : changes) {
                SCOPED_TRACE(testing::Message()
                             << change.what << " at " << target.width << "x" << target.height << "x"
                             << target.channels << " " << frontend::lookName(look));
                const std::vector<std::uint8_t> colours = noiseColours(target.channels, 3);
                const frontend::IndexedImage before = noise(320, 200, 4);
                frontend::IndexedImage after = before;
                const frontend::Area& a = change.area;
                for (int y = a.top; y < a.top + a.height; ++y)
                    for (int x = a.left; x < a.left + a.width; ++x)
                        after.pixels[y * 320 + x] ^= 0x5A;
                auto scaler = [&] {
                    frontend::PictureScaler made =
                        target.filling
                            ? frontend::PictureScaler::filling(target.width, target.height,
                                                               target.channels)
                            : frontend::PictureScaler(target.width, target.height, target.channels);
                    made.setLook(look, target.channels == 4 ? 3 : -1);
                    return made;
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
                            ASSERT_TRUE(
                                std::equal(&old[at], &old[at] + target.channels, &whole[at]))
                                << x << "," << y;
                        }
                    }
                }
                // No more than the change's own pixels enlarged, and a blended edge on each side;
                // the VGA look's soft dots reach a few source pixels on, its lines a row.
                const frontend::Area picture = changing.area();
                const int across = look == frontend::Look::Vga ? 3 : 0;
                const int down = look == frontend::Look::Vga ? 1 : 0;
                EXPECT_LE(part.width, (a.width + 2 * across) * picture.width / 320 + 3);
                EXPECT_LE(part.height, (a.height + 2 * down) * picture.height / 200 + 3);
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

namespace look {

std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// A picture of random indices in random colours, and its colours for `channels` a pixel.
frontend::IndexedImage randomImage(int width, int height, unsigned seed) {
    frontend::IndexedImage image{width, height, {}, std::vector<machine::Rgb6>(256)};
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    auto next = [&] { return seed = seed * 1103515245 + 12345; };
    for (auto& p : image.pixels) p = static_cast<std::uint8_t>(next() >> 24);
    for (auto& c : image.palette) {
        c.r = static_cast<std::uint8_t>(next() >> 26);
        c.g = static_cast<std::uint8_t>(next() >> 26);
        c.b = static_cast<std::uint8_t>(next() >> 26);
    }
    return image;
}

std::vector<std::uint8_t> draw(const frontend::IndexedImage& image, int width, int height,
                               int channels, frontend::Look look, int noColour = -1) {
    std::vector<std::uint8_t> colours(256 * static_cast<std::size_t>(channels));
    unsigned seed = static_cast<unsigned>(height);
    for (auto& v : colours) v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * channels);
    frontend::PictureScaler scaler(width, height, channels);
    scaler.setLook(look, noColour);
    scaler.scale(image, colours.data(), out.data(), width * channels, 9);
    return out;
}

}  // namespace look

// The sharp look is the picture every face drew before there were looks, to the byte: these are
// the digests of that picture.
TEST(PictureLook, SharpIsTheExactPictureAsBefore) {
    struct Digest {
        int sourceWidth, sourceHeight, width, height, channels;
        std::uint64_t digest;
    };
    const Digest digests[] = {
        {320, 200, 1440, 1080, 3, 0x72856d72583aae78ull},
        {640, 400, 1920, 1080, 4, 0x2617746d01d8bd89ull},
        {320, 200, 866, 650, 4, 0xc371e5834ee67179ull},
        {640, 400, 320, 240, 1, 0x6c932ea8fafea604ull},
        {320, 200, 2880, 2160, 3, 0x295a2931856a58dbull},
    };
    for (const Digest& d : digests) {
        const frontend::IndexedImage image =
            look::randomImage(d.sourceWidth, d.sourceHeight, d.width);
        EXPECT_EQ(
            look::digest(look::draw(image, d.width, d.height, d.channels, frontend::Look::Sharp)),
            d.digest)
            << d.width << "x" << d.height;
    }
}

// The VGA look draws the same picture whenever it is asked, whatever it drew before, and it is
// not the sharp one.
TEST(PictureLook, VgaIsTheSameEveryTime) {
    const frontend::IndexedImage image = look::randomImage(320, 200, 7);
    const frontend::IndexedImage other = look::randomImage(720, 400, 8);
    const std::vector<std::uint8_t> first =
        look::draw(image, 1440, 1080, 4, frontend::Look::Vga, 3);
    EXPECT_EQ(look::draw(image, 1440, 1080, 4, frontend::Look::Vga, 3), first);
    EXPECT_NE(look::draw(image, 1440, 1080, 4, frontend::Look::Sharp), first);
    // One scaler through another source size and another look, and back.
    std::vector<std::uint8_t> colours(256 * 4, 200), out(first.size()), again(first.size());
    unsigned seed = 1080;
    for (auto& v : colours) v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    frontend::PictureScaler scaler(1440, 1080, 4);
    scaler.setLook(frontend::Look::Vga, 3);
    scaler.scale(other, colours.data(), out.data(), 1440 * 4, 9);
    scaler.setLook(frontend::Look::Sharp);
    scaler.scale(image, colours.data(), out.data(), 1440 * 4, 9);
    scaler.setLook(frontend::Look::Vga, 3);
    scaler.scale(image, colours.data(), again.data(), 1440 * 4, 9);
    EXPECT_EQ(again, first);
}

// A flat grey screen in the VGA look: down any column the light rises and falls once for each
// of the monitor's 400 scanned lines where the structure shows (mode 13h's rows scanned twice),
// and stays even below 800 rows, where lines would beat against the target's rows. Across a row
// it is flat, and a channel that carries no colour keeps its value.
TEST(PictureLook, VgaShowsTheFourHundredScannedLines) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        int peaks;  // 0: even
    };
    const Case cases[] = {
        {320, 200, 2880, 2160, 400}, {720, 400, 2880, 2160, 400}, {640, 400, 2880, 2160, 400},
        {320, 200, 1440, 1080, 400}, {720, 400, 1920, 1080, 400}, {320, 200, 960, 720, 0},
        {720, 400, 640, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " at "
                                        << c.width << "x" << c.height);
        frontend::IndexedImage grey{c.sourceWidth, c.sourceHeight, {}, {{40, 40, 40}}};
        grey.pixels.assign(static_cast<std::size_t>(c.sourceWidth) * c.sourceHeight, 0);
        // The scaler reads a colour for each of the 256 indices; the picture uses index 0.
        std::vector<std::uint8_t> colours(256 * 4, 0);
        colours[0] = colours[1] = colours[2] = 162;
        colours[3] = 255;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width) * c.height * 4);
        frontend::PictureScaler scaler(c.width, c.height, 4);
        scaler.setLook(frontend::Look::Vga, 3);
        scaler.scale(grey, colours.data(), out.data(), c.width * 4);
        const frontend::Area area = scaler.area();
        auto at = [&](int x, int y) {
            return out[(static_cast<std::size_t>(y) * c.width + x) * 4];
        };
        const int middle = area.left + area.width / 2;
        std::vector<int> column;
        for (int y = area.top + 1; y < area.top + area.height - 1; ++y)
            column.push_back(at(middle, y));
        int peaks = 0;
        for (std::size_t i = 1; i + 1 < column.size(); ++i) {
            // A peak: higher than the row before and not lower than the one after, on a plateau
            // counted once.
            if (column[i] > column[i - 1] && column[i] >= column[i + 1]) {
                std::size_t j = i;
                while (j + 1 < column.size() && column[j + 1] == column[i]) ++j;
                if (j + 1 == column.size() || column[j + 1] < column[i]) ++peaks;
                i = j;
            }
        }
        const auto [low, high] = std::minmax_element(column.begin(), column.end());
        if (c.peaks)
            EXPECT_NEAR(peaks, c.peaks, 2);
        else
            EXPECT_LE(*high - *low, 2);
        for (int y = area.top; y < area.top + area.height; y += 7)
            for (int x = area.left + 8; x < area.left + area.width - 8; x += 5) {
                ASSERT_EQ(at(x, y), at(middle, y)) << x << "," << y;
                ASSERT_EQ(out[(static_cast<std::size_t>(y) * c.width + x) * 4 + 3], 255);
            }
    }
}
