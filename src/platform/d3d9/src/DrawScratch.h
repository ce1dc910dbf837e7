// Buffers a device's draws reuse: a frame's draws then touch memory that is already mapped
// instead of fresh pages every call.
#pragma once
#include <cstdint>
#include <vector>

#include "PipelineTypes.h"

namespace dova::d3d9impl {

// A triangle ready for the rasteriser: its corners in `screen` (or, with kClipped set, in
// `clipped`), and the processed vertex whose colour flat shading uses.
struct ScreenTri {
    static constexpr uint32_t kClipped = 0x80000000u;
    uint32_t v[3];
    uint32_t flat;
    int rowMin, rowMax;  // the rows its pixel centres may lie on, within the viewport
};

struct DrawScratch {
    // Vertex numbers of the draw; kNoVertex names one outside the vertex data.
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    std::vector<uint32_t> idx;
    std::vector<pipeline::PVert> pv;
    std::vector<pipeline::SVert> screen;
    std::vector<pipeline::SVert> clipped;
    std::vector<ScreenTri> tris;
    std::vector<std::vector<uint32_t>> bins;  // triangles per band of rows, in draw order
    std::vector<D3DRECT> depthBoxes;          // per band
};

}  // namespace dova::d3d9impl
