// Span shading: depth test, texture stages, alpha test, blending and writes of the pixels
// the triangle set-up hands over, one span (or one pixel) at a time.
#pragma once
#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// Pixels x0..x1 of row y. `start` holds the kPix attributes at x0 (z, 1/w, then the others
// multiplied by 1/w), `dx` their steps per pixel; `linear` says per stage whether the
// texture is sampled bilinearly; `flatColor` is the flat-shading colour or null.
void shadeSpan(PixelState& ps, const bool* linear, int y, int x0, int x1, const float* start, const float* dx,
               const float* flatColor);

// One pixel through the general path (points and lines); w = 1 / (1/w).
void shadePixel(PixelState& ps, const bool* linear, int x, int y, const float* at, float w,
                const float* flatColor);

}  // namespace dova::d3d9impl::pipeline
