#pragma once
// Moving a mesh's vertices by blend-shape data and weights. Positions are always
// recomputed from base vertices captured when the mesh was loaded, so capture them
// before any operation that renumbers or drops vertices.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3d9/d3dx9mesh.h"
#include "engine/OptimizeData.h"

namespace dova::blend {

// Eight floats per vertex: the first min(bytes per vertex / 4, 8) dwords of each vertex.
// Slots are numbered as the vertices were captured; toMesh maps such a number to the vertex
// of the mesh after an optimisation renumbered or dropped vertices (empty: the same number).
struct BaseVertices {
    static constexpr DWORD kDropped = 0xFFFFFFFFu;
    std::vector<float> slots;
    DWORD count = 0;
    std::vector<DWORD> toMesh;
    const float* position(DWORD v) const { return &slots[size_t(v) * 8]; }
    float* position(DWORD v) { return &slots[size_t(v) * 8]; }
    DWORD meshVertex(DWORD v) const {
        if (toMesh.empty()) return v;
        return v < toMesh.size() ? toMesh[v] : kDropped;
    }
};

BaseVertices captureBaseVertices(ID3DXBaseMesh* mesh);

// Seam duplicates: vertex i (i >= originalVertices) copies the position of indices[i].
struct Duplication {
    DWORD originalVertices = 0;
    std::vector<DWORD> indices;
};

// The same, borrowed from a record that holds the indices as a plain array.
struct DuplicationView {
    DWORD originalVertices = 0;
    const int32_t* indices = nullptr;
    DWORD count = 0;
};

// Text-form entries. A vertex index outside the mesh or its base vertices is skipped,
// as is an offset whose shape has no weight (beyond the array, 0 or NaN).
// Returns false when the mesh cannot be locked.
bool applyEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const ShapeEntry* entries,
                  const float* weights, size_t weightCount, const Duplication* duplication);
bool applyEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const ShapeEntry* entries,
                  const float* weights, size_t weightCount, const DuplicationView* duplication);

// Binary-form entries (no seam step).
bool applyBinaryEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const OptimizeBinaryMesh& record,
                        const float* weights, size_t weightCount);

}  // namespace dova::blend
