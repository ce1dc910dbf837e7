// Vertex processing: fetch by vertex format, fixed-function transform and lighting (or the
// effect's native vertex program) and the clip code of every vertex a draw uses.
#pragma once
#include <cstddef>

#include "PipelineTypes.h"

namespace dova::d3d9impl::pipeline {

FvfLayout parseFvf(DWORD fvf);

// Processes `count` vertices starting at `first` (`stride` bytes apart) into `out`.
// `effect` is the active effect pass, or null for the fixed-function pipeline.
void processVertices(const DeviceState& st, const EffectVertexProgram* effect, const FvfLayout& layout,
                     const uint8_t* first, UINT stride, size_t count, PVert* out);

}  // namespace dova::d3d9impl::pipeline
