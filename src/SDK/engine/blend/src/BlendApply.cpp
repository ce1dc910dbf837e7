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
    size_t dwords = stride / 4 < 8 ? stride / 4 : 8;
    for (DWORD v = 0; v < n; ++v)
        std::memcpy(&base.slots[size_t(v) * 8], static_cast<const char*>(data) + size_t(v) * stride, dwords * 4);
    mesh->UnlockVertexBuffer();
    return base;
}

namespace {

float weightOf(const float* weights, size_t count, long long shape) {
    if (!weights || shape < 0 || static_cast<unsigned long long>(shape) >= count) return 0.f;
    float w = weights[shape];
    return std::isnan(w) ? 0.f : w;
}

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

bool applyEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const ShapeEntry* entries,
                  const float* weights, size_t weightCount, const Duplication* duplication) {
    Locked vb(mesh);
    if (!vb.data) return false;
    for (const ShapeEntry* e = entries; e; e = e->next) {
        if (e->vertex >= vb.count || e->vertex >= base.count) continue;
        const float* b = base.position(e->vertex);
        float p[3] = {b[0], b[1], b[2]};
        for (const ShapeOffset* o = e->offsets; o; o = o->next) {
            float w = weightOf(weights, weightCount, o->shape);
            if (w == 0.f) continue;
            p[0] += w * o->dx;
            p[1] += w * o->dy;
            p[2] += w * o->dz;
        }
        std::memcpy(vb.position(e->vertex), p, sizeof p);
    }
    if (duplication) {
        for (DWORD i = duplication->originalVertices; i < vb.count && i < duplication->indices.size(); ++i) {
            DWORD from = duplication->indices[i];
            if (from >= vb.count || from == i) continue;
            std::memcpy(vb.position(i), vb.position(from), 12);
        }
    }
    return true;
}

bool applyBinaryEntries(ID3DXBaseMesh* mesh, const BaseVertices& base, const OptimizeBinaryMesh& record,
                        const float* weights, size_t weightCount) {
    Locked vb(mesh);
    if (!vb.data) return false;
    for (int32_t i = 0; i < record.entryCount; ++i) {
        const BinaryShapeEntry& e = record.entries[i];
        if (e.vertex >= vb.count || e.vertex >= base.count) continue;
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
        std::memcpy(vb.position(e.vertex), p, sizeof p);
    }
    return true;
}

}  // namespace dova::blend
