// The window's first size: the largest whole multiple of the picture that fits the display's
// usable area with the window's frame.

#include <gtest/gtest.h>

#include "frontend/core/picture.h"

namespace {

TEST(WindowSize, TheLargestWholeMultipleThatFitsWithItsFrame) {
    struct Case {
        int width, height, frameWidth, frameHeight, factor;
    };
    // openbox's frame: 1 and 1 pixels left and right, a 20-pixel title bar and a 5-pixel foot.
    const Case cases[] = {
        {1280, 720, 2, 25, 2},   // 960 x 720 would put the bottom off the screen
        {1920, 1080, 2, 25, 4},  // 1280 x 960
        {3840, 2160, 2, 25, 8},  // 2560 x 1920
        {1280, 960, 0, 0, 4},    // an exact fit, no frame
        {1280, 960, 0, 1, 3},    // one row of frame too many
        {2560, 1080, 2, 25, 4},  // a wide screen: the height decides
        {1024, 1440, 2, 25, 3},  // an upright one: the width decides
        {300, 200, 2, 25, 1},    // smaller than the picture: still the picture's own size
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontend::fittingWindowFactor(c.width, c.height, c.frameWidth, c.frameHeight),
                  c.factor)
            << c.width << " x " << c.height;
}

}  // namespace
