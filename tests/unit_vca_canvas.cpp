// Canvas conversions of analytics rules: corners, rounding, clamps and values that would
// overflow 32 bits.
#include <gtest/gtest.h>

#include <climits>

#include "modules/video/vca_canvas.h"

TEST(VcaCanvas, pixel_and_canvas_conversions)
{
    struct Case {
        int32_t v, pixels;
        int64_t canvas;
        int32_t to_canvas, to_pixel;
    } cases[] = {
        {0, 1920, 460, 0, 0},                    // corner
        {1920, 1920, 460, 460, 8014},            // far corner; 460 canvas units are 1920 pixels back
        {460, 1920, 460, 110, 1920},
        {2, 1920, 460, 0, 8},                    // 2 * 460 + 960 = 1880 < 1920: rounds down
        {3, 1920, 460, 1, 13},                   // 3 * 460 + 960 = 2340: rounds to 1
        {1080, 1080, 260, 260, 4486},
        {130, 1080, 260, 31, 540},               // the middle
        {100, 0, 460, 0, 0},                     // no image size
        {100, -5, 460, 0, 0},
        {INT32_MAX, 1, 460, INT32_MAX, 4668443}, // saturates instead of wrapping
        {INT32_MIN, 1, 460, INT32_MIN, -4668442},
        {INT32_MAX, INT32_MAX, 460, 460, INT32_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " " << c.pixels << " " << c.canvas);
        EXPECT_EQ(vca_pixel_to_canvas(c.v, c.pixels, c.canvas), c.to_canvas);
        EXPECT_EQ(vca_canvas_to_pixel(c.v, c.pixels, c.canvas), c.to_pixel);
    }
    EXPECT_EQ(vca_clamp(0), 1);
    EXPECT_EQ(vca_clamp(-7), 1);
    EXPECT_EQ(vca_clamp(1), 1);
    EXPECT_EQ(vca_clamp(5), 5);
}
