/*
 * Moves mesh vertices by weighted blend-shape offsets. captureBaseVertices copies the start of
 * each vertex out of the buffer, and that copy is the rest pose handed to the apply functions.
 * Each apply call locks the buffer, rebuilds the listed vertices as base position plus weighted
 * offsets, and unlocks when its Locked object goes out of scope. The two list overloads can then
 * copy positions across seams. Since a position is computed from the base and not from the buffer,
 * repeated calls do not add up, so the capture has to happen before the first move.
 */
#include "engine/BlendApply.h"

#include <cmath>
#include <cstring>

namespace dova::blend {

BaseVertices captureBaseVertices(ID3DXBaseMesh* mesh) {
    BaseVertices base;
    if (!mesh) return base;
    DWORD n = mesh->GetNumVertices();
    DWORD stride = mesh->GetNumBytesPerVertex();
    void* data = nullptr;
    if (stride < 12 || FAILED(mesh->LockVertexBuffer(0, &data)) || !data) return base;
    base.count = n;
    base.slots.assign(size_t(n) * 8, 0.f);
    // Eight float slots are kept per vertex whatever the stride. A stride of 20 fills slots 0 to 4
    // and leaves 5 to 7 at zero; a stride of 48 keeps only its first 32 bytes.
    size_t dwords = stride / 4 < 8 ? stride / 4 : 8;
    for (DWORD v = 0; v < n; ++v)
        std::memcpy(&base.slots[size_t(v) * 8], static_cast<const char*>(data) + size_t(v) * stride,
                    dwords * 4);
    mesh->UnlockVertexBuffer();
    return base;
}

namespace {

// The shape number is itself the index, so shape 1 reads weights[1]. The wide signed parameter
// takes both the signed text and the unsigned binary numbers without wrapping. Numbers outside the
// array and NaN weights count as 0, so they cannot spoil a position.
float weightOf(const float* weights, size_t count, long long shape) {
    if (!weights || shape < 0 || static_cast<unsigned long long>(shape) >= count) return 0.f;
    float w = weights[shape];
    return std::isnan(w) ? 0.f : w;
}

// Holds the vertex buffer lock for one apply call. When locking fails, data stays null and the
// destructor leaves the buffer alone, so callers must test data before calling position().
struct Locked {
    ID3DXBaseMesh* mesh;
    char* data = nullptr;
    DWORD stride = 0;
    DWORD count = 0;
    explicit Locked(ID3DXBaseMesh* m) : mesh(m) {
        void* p = nullptr;
        if (m && m->GetNumBytesPerVertex() >= 12 && SUCCEEDED(m->LockVertexBuffer(0, &p)) && p) {
            data = static_cast<char*>(p);
            stride = m->GetNumBytesPerVertex();
            count = m->GetNumVertices();
        }
    }
    ~Locked() {
        if (data) mesh->UnlockVertexBuffer();
    }
    float* position(DWORD v) { return reinterpret_cast<float*>(data + size_t(v) * stride); }
};

}  // namespace

namespace {

void moveEntries(Locked& vb, const BaseVertices& base, const ShapeEntry* entries, const float* weights,
                 size_t weightCount) {
    for (const ShapeEntry* e = entries; e; e = e->next) {
        if (e->vertex >= base.count) continue;
        DWORD target = base.meshVertex(e->vertex);
        if (target >= vb.count) continue;
        const float* b = base.position(e->vertex);
        // Starting from the base also undoes old movement: with every weight at 0 the vertex is
        // written back to rest. With base x 2.0, offset 0.4 at weight 0.5 and offset 0.2 at weight
        // 1, x becomes 2.4.
        float p[3] = {b[0], b[1], b[2]};
        for (const ShapeOffset* o = e->offsets; o; o = o->next) {
            float w = weightOf(weights, weightCount, o->shape);
            if (w == 0.f) continue;
            p[0] += w * o->dx;
            p[1] += w * o->dy;
            p[2] += w * o->dz;
        }
        std::memcpy(vb.position(target), p, sizeof p);
    }
}

// Seam copies follow their originals; indices are numbered like the base vertices.
template <class IndexAt>
void followSeams(Locked& vb, const BaseVertices& base, DWORD originalVertices, DWORD indexCount,
                 IndexAt indexAt) {
    DWORD last = base.toMesh.empty() ? vb.count : base.count;
    for (DWORD i = originalVertices; i < last && i < indexCount; ++i) {
        long long from = indexAt(i);
        if (from < 0 || from == static_cast<long long>(i)) continue;
        DWORD to = base.meshVertex(i), source = base.meshVertex(static_cast<DWORD>(from));
        if (static_cast<unsigned long long>(from) >= last || to >= vb.count || source >= vb.count) continue;
        // Copies the finished position, so this pass must run after moveEntries. With 100 original
        // vertices and index 7 stored at 100, vertex 100 lands exactly on vertex 7 and the seam
        // stays closed.
        std::memcpy(vb.position(to), vb.position(source), 12);
    }
}

}  // namespace

bool applyEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const ShapeEntry* entries,
                  const float* weights, size_t weightCount, const Duplication* duplication) {
    Locked vb(mesh);
    if (!vb.data) return false;
    moveEntries(vb, base, entries, weights, weightCount);
    if (duplication)
        followSeams(vb, base, duplication->originalVertices, DWORD(duplication->indices.size()),
                    [&](DWORD i) { return static_cast<long long>(duplication->indices[i]); });
    return true;
}

bool applyEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const ShapeEntry* entries,
                  const float* weights, size_t weightCount, const DuplicationView* duplication) {
    Locked vb(mesh);
    if (!vb.data) return false;
    moveEntries(vb, base, entries, weights, weightCount);
    if (duplication && duplication->indices)
        followSeams(vb, base, duplication->originalVertices, duplication->count,
                    [&](DWORD i) { return static_cast<long long>(duplication->indices[i]); });
    return true;
}

// Same arithmetic as moveEntries, but over counted arrays and without a seam pass, so vertices
// that are not listed keep what the buffer holds.
bool applyBinaryEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const OptimizeBinaryMesh& record,
                        const float* weights, size_t weightCount) {
    Locked vb(mesh);
    if (!vb.data) return false;
    for (int32_t i = 0; record.entries && i < record.entryCount; ++i) {
        const BinaryShapeEntry& e = record.entries[i];
        if (e.vertex >= base.count) continue;
        DWORD target = base.meshVertex(e.vertex);
        if (target >= vb.count) continue;
        const float* b = base.position(e.vertex);
        float p[3] = {b[0], b[1], b[2]};
        for (uint32_t k = 0; k < e.offsetCount; ++k) {
            const BinaryShapeOffset& o = e.offsets[k];
            float w = weightOf(weights, weightCount, o.shape);
            if (w == 0.f) continue;
            p[0] += w * o.dx;
            p[1] += w * o.dy;
            p[2] += w * o.dz;
        }
        std::memcpy(vb.position(target), p, sizeof p);
    }
    return true;
}

}  // namespace dova::blend
