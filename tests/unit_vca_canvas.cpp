// Canvas conversions of analytics rules: corners, rounding, clamps and values that would
// overflow 32 bits.
#include <gtest/gtest.h>

#include <climits>

#include "modules/video/vca_canvas.h"

TEST(VcaCanvas, pixel_and_canvas_conversions)
{
    struct Case {
        int32_t v;
        VcaImage img;
        bool horizontal;
        int32_t to_canvas, to_pixel;
    } cases[] = {
        {0, {1920, 1080}, true, 0, 0},                       // corner
        {1920, {1920, 1080}, true, 460, 8014},               // far corner; 460 canvas units are 1920 pixels back
        {460, {1920, 1080}, true, 110, 1920},
        {2, {1920, 1080}, true, 0, 8},                       // 2 * 460 + 960 = 1880 < 1920: rounds down
        {3, {1920, 1080}, true, 1, 13},                      // 3 * 460 + 960 = 2340: rounds to 1
        {1080, {1920, 1080}, false, 260, 4486},
        {130, {1920, 1080}, false, 31, 540},                 // the middle
        {100, {0, 1080}, true, 0, 0},                        // no width
        {100, {-5, 1080}, true, 0, 0},
        {130, {0, 1080}, false, 0, 540},                     // no width: no canvas point, but the height converts back
        {230, {1920, 0}, true, 0, 960},                      // no height: the same the other way round
        {INT32_MAX, {1, 1}, true, INT32_MAX, 4668443},       // saturates instead of wrapping
        {INT32_MIN, {1, 1}, true, INT32_MIN, -4668442},
        {INT32_MAX, {INT32_MAX, 1}, true, 460, INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " " << c.img.width << "x" << c.img.height << " " << c.horizontal);
        EXPECT_EQ(vca_to_canvas(c.v, c.img, c.horizontal), c.to_canvas);
        EXPECT_EQ(vca_to_pixel(c.v, c.img, c.horizontal), c.to_pixel);
    }
    EXPECT_EQ(vca_clamp(0), 1);
    EXPECT_EQ(vca_clamp(-7), 1);
    EXPECT_EQ(vca_clamp(1), 1);
    EXPECT_EQ(vca_clamp(5), 5);
}
