// The browser draws analytics rules on a 460 x 260 canvas; the camera works in pixels of its
// analysis image. Conversions round to the nearest unit, are computed in 64 bits and saturate
// at the int32 range, so no input can overflow. An image without a size on either axis has no
// canvas position: both coordinates of a point convert to 0.
#pragma once
#include <cstdint>

constexpr int64_t kVcaCanvasWidth = 460;
constexpr int64_t kVcaCanvasHeight = 260;

inline int32_t vca_saturate(int64_t v)
{
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// The analysis image of a rule, in pixels.
struct VcaImage {
    int32_t width;
    int32_t height;
    bool sized() const { return width > 0 && height > 0; }
};

// A pixel coordinate of the image to canvas units, horizontally or vertically.
inline int32_t vca_to_canvas(int32_t v, VcaImage img, bool horizontal)
{
    if (!img.sized())
        return 0;
    const int64_t pixels = horizontal ? img.width : img.height;
    const int64_t canvas = horizontal ? kVcaCanvasWidth : kVcaCanvasHeight;
    return vca_saturate((static_cast<int64_t>(v) * canvas + pixels / 2) / pixels);
}

// A canvas coordinate to pixels of the image, horizontally or vertically: each axis on its own
// (an axis of size 0 gives 0).
inline int32_t vca_to_pixel(int32_t v, VcaImage img, bool horizontal)
{
    const int64_t pixels = horizontal ? img.width : img.height;
    const int64_t canvas = horizontal ? kVcaCanvasWidth : kVcaCanvasHeight;
    if (pixels <= 0)
        return 0;
    return vca_saturate((pixels * v + canvas / 2) / canvas);
}

// The clamped form of a converted value: below 1 becomes 1.
inline int32_t vca_clamp(int32_t v) { return v < 1 ? 1 : v; }
