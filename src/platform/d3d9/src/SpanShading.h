// Span shading: depth test, texture stages, alpha test, blending and writes of the pixels
// the triangle set-up hands over, a triangle's rows at a time (or one pixel).
#pragma once
#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// The attribute planes of a triangle: attribute k at pixel (x, y) is
// base[k] + dx[k] * (x - originX) + dy[k] * (y - originY). The attributes are z, 1/w, then
// the others multiplied by 1/w.
struct Planes {
    float base[kPix], dx[kPix], dy[kPix];
    int originX = 0, originY = 0;
};

// Consecutive rows of one triangle: row y0 + i covers pixels lo[i]..hi[i] (none when lo > hi).
struct SpanRows {
    static constexpr int kMax = 64;
    int y0 = 0, count = 0;
    int lo[kMax], hi[kMax];
};

// Shades the rows. `linear` says per stage whether the texture is sampled bilinearly;
// `flatColor` is the flat-shading colour or null. The state that stays the same along a
// triangle is read once, not once per row.
void shadeSpans(PixelState& ps, const bool* linear, const SpanRows& rows, const Planes& planes,
                const float* flatColor);

// One pixel through the general path (points and lines); w = 1 / (1/w).
void shadePixel(PixelState& ps, const bool* linear, int x, int y, const float* at, float w,
                const float* flatColor);

}  // namespace dova::d3d9impl::pipeline
