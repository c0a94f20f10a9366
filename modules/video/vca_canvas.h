// The browser draws analytics rules on a 460 x 260 canvas; the camera works in pixels of its
// analysis image. Conversions round to the nearest unit, are computed in 64 bits and saturate
// at the int32 range, so no input can overflow; an image size of 0 or less converts to 0.
#pragma once
#include <cstdint>

constexpr int64_t kVcaCanvasWidth = 460;
constexpr int64_t kVcaCanvasHeight = 260;

inline int32_t vca_saturate(int64_t v)
{
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// Pixel v of an image `pixels` wide (or high) to the canvas dimension `canvas`.
inline int32_t vca_pixel_to_canvas(int32_t v, int32_t pixels, int64_t canvas)
{
    if (pixels <= 0)
        return 0;
    return vca_saturate((static_cast<int64_t>(v) * canvas + pixels / 2) / pixels);
}

// Canvas unit v to a pixel of an image `pixels` wide (or high).
inline int32_t vca_canvas_to_pixel(int32_t v, int32_t pixels, int64_t canvas)
{
    if (pixels <= 0)
        return 0;
    return vca_saturate((static_cast<int64_t>(pixels) * v + canvas / 2) / canvas);
}

// The clamped form of a converted value: below 1 becomes 1.
inline int32_t vca_clamp(int32_t v) { return v < 1 ? 1 : v; }
