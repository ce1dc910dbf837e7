// Pixel set-up: the render, texture-stage and sampler states a draw's pixels need, read
// once per draw, and the straight span path they allow.
#pragma once
#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

// `rt` is the render target (never null), `ds` the depth-stencil surface or null.
PixelState buildPixelState(const DeviceState& st, SurfaceImpl* rt, SurfaceImpl* ds);

}  // namespace dova::d3d9impl::pipeline
