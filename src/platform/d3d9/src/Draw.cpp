// Drawing: the entry points, the index list of a draw and the conductor that runs the
// stages in order (vertex processing, clipping, triangle set-up, span shading).
#include <algorithm>
#include <cstring>
#include <vector>

#include "Clipping.h"
#include "PixelSetup.h"
#include "TriangleSetup.h"
#include "VertexStage.h"

namespace dova::d3d9impl {

bool indexCountFor(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& count) {
    switch (type) {
        case D3DPT_TRIANGLELIST:
            count = primitiveCount * 3;
            return true;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            count = primitiveCount + 2;
            return true;
        case D3DPT_LINELIST:
            count = primitiveCount * 2;
            return true;
        case D3DPT_LINESTRIP:
            count = primitiveCount + 1;
            return true;
        case D3DPT_POINTLIST:
            count = primitiveCount;
            return true;
        default:
            return false;
    }
}

namespace {

using namespace pipeline;
using Lock = std::lock_guard<std::recursive_mutex>;

// The vertex numbers a draw names, and the range of them inside the vertex data.
struct IndexList {
    std::vector<int64_t> idx;
    int64_t lo = INT64_MAX, hi = -1;  // hi < 0: no vertex in range
};

IndexList readIndices(UINT indexCount, const void* indexData, bool index32, INT baseVertex,
                      UINT vertexCount) {
    IndexList list;
    list.idx.resize(indexCount);
    for (UINT i = 0; i < indexCount; ++i) {
        int64_t v;
        if (indexData)
            v = int64_t(index32 ? static_cast<const uint32_t*>(indexData)[i]
                                : static_cast<const uint16_t*>(indexData)[i]) +
                baseVertex;
        else
            v = int64_t(i);
        list.idx[i] = v;
        if (v >= 0 && v < int64_t(vertexCount)) {
            list.lo = std::min(list.lo, v);
            list.hi = std::max(list.hi, v);
        }
    }
    return list;
}

// Primitive assembly: walks the index list by primitive type and hands each primitive,
// clipped where it leaves the guard band, to the rasteriser. Primitives naming a vertex
// outside the vertex data are skipped.
class Assembler {
public:
    Assembler(const IndexList& list, const std::vector<PVert>& pv, const ViewportMap& map, Rasterizer& raster,
              DWORD cull, bool flat)
        : m_list(list), m_pv(pv), m_map(map), m_raster(raster), m_cull(cull), m_flat(flat) {
        // Vertices inside the guard band map to the screen once, not once per triangle sharing them.
        m_screen.resize(pv.size());
        for (size_t i = 0; i < pv.size(); ++i)
            if (pv[i].clip == 0) map.toScreen(pv[i], m_screen[i]);
    }

    void run(D3DPRIMITIVETYPE type, UINT primitiveCount) {
        const std::vector<int64_t>& idx = m_list.idx;
        switch (type) {
            case D3DPT_TRIANGLELIST:
                for (UINT p = 0; p < primitiveCount; ++p)
                    triangle(fetch(idx[3 * p]), fetch(idx[3 * p + 1]), fetch(idx[3 * p + 2]));
                break;
            case D3DPT_TRIANGLESTRIP:
                for (UINT p = 0; p < primitiveCount; ++p) {
                    if (p & 1)
                        triangle(fetch(idx[p + 1]), fetch(idx[p]), fetch(idx[p + 2]));
                    else
                        triangle(fetch(idx[p]), fetch(idx[p + 1]), fetch(idx[p + 2]));
                }
                break;
            case D3DPT_TRIANGLEFAN:
                for (UINT p = 0; p < primitiveCount; ++p)
                    triangle(fetch(idx[p + 1]), fetch(idx[p + 2]), fetch(idx[0]));
                break;
            case D3DPT_LINELIST:
                for (UINT p = 0; p < primitiveCount; ++p) line(fetch(idx[2 * p]), fetch(idx[2 * p + 1]));
                break;
            case D3DPT_LINESTRIP:
                for (UINT p = 0; p < primitiveCount; ++p) line(fetch(idx[p]), fetch(idx[p + 1]));
                break;
            case D3DPT_POINTLIST:
                for (UINT p = 0; p < primitiveCount; ++p) point(fetch(idx[p]));
                break;
            default:
                break;
        }
    }

private:
    const PVert* fetch(int64_t i) const {
        if (i < m_list.lo || i > m_list.hi) return nullptr;
        return &m_pv[size_t(i - m_list.lo)];
    }
    const SVert& screenOf(const PVert* p) const { return m_screen[size_t(p - m_pv.data())]; }

    void triangle(const PVert* a, const PVert* b, const PVert* c) {
        if (!a || !b || !c) return;
        float flat[kAttr];
        const float* flatPtr = nullptr;
        if (m_flat) {
            std::memcpy(flat, a->a, sizeof(flat));
            flatPtr = flat;
        }
        unsigned orCode = a->clip | b->clip | c->clip;
        if (orCode == 0) {
            m_raster.triangle(screenOf(a), screenOf(b), screenOf(c), m_cull, flatPtr);
            return;
        }
        if (a->clip & b->clip & c->clip) return;
        PVert poly[12] = {*a, *b, *c};
        PVert scratch[12];
        int m = clipPolygon(poly, 3, orCode, scratch);
        if (m < 3) return;
        SVert sv[12];
        for (int k = 0; k < m; ++k) m_map.toScreen(poly[k], sv[k]);
        for (int k = 1; k + 1 < m; ++k) m_raster.triangle(sv[0], sv[k], sv[k + 1], m_cull, flatPtr);
    }

    void line(const PVert* a, const PVert* b) {
        if (!a || !b || (a->clip | b->clip)) return;  // lines leaving the guard band are skipped
        SVert s0, s1;
        m_map.toScreen(*a, s0);
        m_map.toScreen(*b, s1);
        m_raster.line(s0, s1);
    }

    void point(const PVert* a) {
        if (!a || a->clip) return;
        SVert s;
        m_map.toScreen(*a, s);
        m_raster.point(s);
    }

    const IndexList& m_list;
    const std::vector<PVert>& m_pv;
    const ViewportMap& m_map;
    Rasterizer& m_raster;
    DWORD m_cull;
    bool m_flat;
    std::vector<SVert> m_screen;
};

}  // namespace

HRESULT DeviceImpl::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices,
                         UINT vertexCount, UINT stride, const void* indexData, bool index32, INT baseVertex,
                         UINT minIndex) {
    (void)minIndex;
    if (primitiveCount == 0) return D3D_OK;
    if (m_loss != Loss::None) return D3D_OK;  // a lost device draws nothing but does not fail
    const DeviceState& st = m_state;
    const FvfLayout layout = parseFvf(st.fvf);
    if (layout.size == 0 && !(st.fvf & D3DFVF_POSITION_MASK)) return D3DERR_INVALIDCALL;
    if (stride < layout.size) return D3DERR_INVALIDCALL;
    if (!m_renderTarget) return D3DERR_INVALIDCALL;
    UINT indexCount = 0;
    if (!indexCountFor(type, primitiveCount, indexCount)) return D3DERR_INVALIDCALL;
    if (!indexData && indexCount > vertexCount) return D3DERR_INVALIDCALL;
    const IndexList list = readIndices(indexCount, indexData, index32, baseVertex, vertexCount);
    if (list.hi < 0) return D3D_OK;

    std::vector<PVert> pv(size_t(list.hi - list.lo + 1));
    processVertices(st, m_effect.active ? &m_effect : nullptr, layout, vertices + size_t(list.lo) * stride,
                    stride, pv.size(), pv.data());
    PixelState ps = buildPixelState(st, m_renderTarget, m_depthStencil);
    Rasterizer raster(ps, st.viewport);
    if (ps.depth) raster.setDepthHeight(int(m_depthStencil->m_height));
    const ViewportMap map(st.viewport, layout.rhw);
    Assembler(list, pv, map, raster, st.rs[D3DRS_CULLMODE], ps.flat).run(type, primitiveCount);
    if (ps.depth) m_depthStencil->touchDepth(raster.depthWritten());
    m_renderTarget->markDirty();
    return D3D_OK;
}

// ---- entry points ----
HRESULT DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    Lock lock(m_mutex);
    const DeviceState& s = m_state;
    if (!s.stream || s.streamStride == 0) return D3DERR_INVALIDCALL;
    size_t base = size_t(s.streamOffset) + size_t(startVertex) * s.streamStride;
    if (base > s.stream->m_data.size()) return D3DERR_INVALIDCALL;
    UINT available = UINT((s.stream->m_data.size() - base) / s.streamStride);
    return draw(type, primitiveCount, s.stream->m_data.data() + base, available, s.streamStride, nullptr,
                false, 0, 0);
}

HRESULT DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primitiveCount) {
    Lock lock(m_mutex);
    const DeviceState& s = m_state;
    if (!s.stream || s.streamStride == 0 || !s.indices) return D3DERR_INVALIDCALL;
    bool index32 = s.indices->m_format == D3DFMT_INDEX32;
    size_t indexSize = index32 ? 4 : 2;
    size_t offset = size_t(startIndex) * indexSize;
    if (offset > s.indices->m_data.size()) return D3DERR_INVALIDCALL;
    if (s.streamOffset > s.stream->m_data.size()) return D3DERR_INVALIDCALL;
    UINT available = UINT((s.stream->m_data.size() - s.streamOffset) / s.streamStride);
    (void)numVertices;
    // Index data beyond the buffer's end is refused inside draw() via the count check.
    size_t indexCount = (s.indices->m_data.size() - offset) / indexSize;
    UINT needed = 0;
    if (!indexCountFor(type, primitiveCount, needed)) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    if (needed > indexCount) return D3DERR_INVALIDCALL;
    return draw(type, primitiveCount, s.stream->m_data.data() + s.streamOffset, available, s.streamStride,
                s.indices->m_data.data() + offset, index32, baseVertexIndex, minVertexIndex);
}

HRESULT DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                    UINT stride) {
    Lock lock(m_mutex);
    if (!vertexData || stride == 0) return D3DERR_INVALIDCALL;
    UINT count = 0;
    if (!indexCountFor(type, primitiveCount, count)) return D3DERR_INVALIDCALL;
    // D3D unbinds stream 0 after a user-pointer draw.
    HRESULT hr = draw(type, primitiveCount, static_cast<const uint8_t*>(vertexData), count, stride, nullptr,
                      false, 0, 0);
    SetStreamSource(0, nullptr, 0, 0);
    return hr;
}

HRESULT DeviceImpl::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                           UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                           const void* vertexData, UINT stride) {
    Lock lock(m_mutex);
    if (!vertexData || !indexData || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    HRESULT hr =
        draw(type, primitiveCount, static_cast<const uint8_t*>(vertexData), minVertexIndex + numVertices,
             stride, indexData, indexFormat == D3DFMT_INDEX32, 0, minVertexIndex);
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return hr;
}

}  // namespace dova::d3d9impl
