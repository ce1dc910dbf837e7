// Drawing: the entry points, the index list of a draw and the conductor that runs the
// stages in order (vertex processing, clipping, triangle set-up, span shading), the vertex
// stage in chunks and the triangles in bands of rows on the device's threads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Clipping.h"
#include "DrawScratch.h"
#include "PixelSetup.h"
#include "RenderPool.h"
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
constexpr uint32_t kNoVertex = DrawScratch::kNoVertex;

// Grows a scratch buffer to at least n elements; it never shrinks, so a steady frame
// reuses the same memory.
template <class T>
T* room(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(std::max(n, v.size() * 3 / 2));
    return v.data();
}

// The vertex numbers a draw names into `idx` (kNoVertex for those outside the vertex data);
// lo and hi bound the others (hi < lo: none).
void readIndices(std::vector<uint32_t>& idxBuf, UINT indexCount, const void* indexData, bool index32,
                 INT baseVertex, UINT vertexCount, uint32_t& lo, uint32_t& hi) {
    uint32_t* idx = room(idxBuf, indexCount);
    lo = UINT32_MAX;
    hi = 0;
    bool any = false;
    for (UINT i = 0; i < indexCount; ++i) {
        int64_t v;
        if (indexData)
            v = int64_t(index32 ? static_cast<const uint32_t*>(indexData)[i]
                                : static_cast<const uint16_t*>(indexData)[i]) +
                baseVertex;
        else
            v = int64_t(i);
        if (v >= 0 && v < int64_t(vertexCount)) {
            idx[i] = uint32_t(v);
            lo = std::min(lo, uint32_t(v));
            hi = std::max(hi, uint32_t(v));
            any = true;
        } else {
            idx[i] = kNoVertex;
        }
    }
    if (!any) lo = 1, hi = 0;
}

bool isTriangles(D3DPRIMITIVETYPE type) {
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}

// Primitive assembly: walks the index list by primitive type. Triangles become ScreenTri
// records (clipped where they leave the guard band) for the rasteriser's bands; lines and
// points are drawn at once. Primitives naming a vertex outside the vertex data are skipped.
class Assembler {
public:
    Assembler(DrawScratch& s, uint32_t lo, const ViewportMap& map, Rasterizer& raster, bool flat, DWORD cull,
              int rowMin, int rowMax)
        : m_s(s),
          m_lo(lo),
          m_map(map),
          m_raster(raster),
          m_flat(flat),
          m_cull(cull),
          m_rowMin(rowMin),
          m_rowMax(rowMax) {
        s.tris.clear();
        s.clipped.clear();
    }

    void run(D3DPRIMITIVETYPE type, UINT primitiveCount) {
        const uint32_t* idx = m_s.idx.data();
        switch (type) {
            case D3DPT_TRIANGLELIST:
                for (UINT p = 0; p < primitiveCount; ++p)
                    triangle(idx[3 * p], idx[3 * p + 1], idx[3 * p + 2]);
                break;
            case D3DPT_TRIANGLESTRIP:
                for (UINT p = 0; p < primitiveCount; ++p) {
                    if (p & 1)
                        triangle(idx[p + 1], idx[p], idx[p + 2]);
                    else
                        triangle(idx[p], idx[p + 1], idx[p + 2]);
                }
                break;
            case D3DPT_TRIANGLEFAN:
                for (UINT p = 0; p < primitiveCount; ++p) triangle(idx[p + 1], idx[p + 2], idx[0]);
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
    const PVert* fetch(uint32_t i) const { return i == kNoVertex ? nullptr : &m_s.pv[i - m_lo]; }

    // Triangles that draw nothing (culled, no area, off the rows) are left out here, once,
    // rather than in every band they would cross; the others keep the rows they cover.
    void addTri(uint32_t a, uint32_t b, uint32_t c, const SVert& sa, const SVert& sb, const SVert& sc,
                uint32_t flat) {
        int rowMin, rowMax;
        if (!triangleRows(sa, sb, sc, m_cull, m_rowMin, m_rowMax, rowMin, rowMax)) return;
        m_s.tris.push_back({{a, b, c}, flat, rowMin, rowMax});
    }

    void triangle(uint32_t ia, uint32_t ib, uint32_t ic) {
        const PVert *a = fetch(ia), *b = fetch(ib), *c = fetch(ic);
        if (!a || !b || !c) return;
        const uint32_t flat = m_flat ? ia - m_lo : 0;
        const unsigned orCode = a->clip | b->clip | c->clip;
        if (orCode == 0) {
            const SVert* sv = m_s.screen.data();
            addTri(ia - m_lo, ib - m_lo, ic - m_lo, sv[ia - m_lo], sv[ib - m_lo], sv[ic - m_lo], flat);
            return;
        }
        if (a->clip & b->clip & c->clip) return;
        PVert poly[12] = {*a, *b, *c};
        PVert scratch[12];
        const int m = clipPolygon(poly, 3, orCode, scratch);
        if (m < 3) return;
        const uint32_t first = uint32_t(m_s.clipped.size());
        for (int k = 0; k < m; ++k) {
            SVert v;
            m_map.toScreen(poly[k], v);
            m_s.clipped.push_back(v);
        }
        const SVert* cv = m_s.clipped.data() + first;
        for (int k = 1; k + 1 < m; ++k)
            addTri(ScreenTri::kClipped | first, ScreenTri::kClipped | (first + k),
                   ScreenTri::kClipped | (first + k + 1), cv[0], cv[k], cv[k + 1], flat);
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

    DrawScratch& m_s;
    uint32_t m_lo;
    const ViewportMap& m_map;
    Rasterizer& m_raster;
    bool m_flat;
    DWORD m_cull;
    int m_rowMin, m_rowMax;
};

// The work worth one more thread: vertices of the vertex stage, and pixels of a draw's
// triangles (as the rough measure below counts them). Waking a thread costs processor time
// (tens of microseconds on a loaded or virtual machine), and triangles crossing a band's edge
// are set up in both bands, so a draw takes the threads its work is worth, not all of them:
// the main view's head in a 640x400 view (about 100,000 by this measure) is drawn on one
// thread, a head filling a 640x480 frame (about 190,000) on three.
constexpr int64_t kVerticesPerThread = 4096;
constexpr int64_t kBandedPixelsPerThread = 57344;
// Bands per thread (the threads take them in turn, so an uneven picture still spreads) and the
// least rows of a band (triangles crossing a band's edge are set up in both bands).
constexpr int kBandsPerThread = 3;
constexpr int kMinBandRows = 8;

}  // namespace

RenderPool* DeviceImpl::renderPool() {
    if (m_renderThreads <= 1) return nullptr;
    if (!m_pool || m_pool->threads() != m_renderThreads)
        m_pool = std::make_unique<RenderPool>(m_renderThreads);
    return m_pool.get();
}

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
    DrawScratch& s = *m_scratch;
    uint32_t lo, hi;
    readIndices(s.idx, indexCount, indexData, index32, baseVertex, vertexCount, lo, hi);
    if (hi < lo) return D3D_OK;

    RenderPool* pool = renderPool();
    const size_t count = size_t(hi - lo) + 1;
    PVert* pv = room(s.pv, count);
    SVert* screen = room(s.screen, count);
    const ViewportMap map(st.viewport, layout.rhw);
    const EffectVertexProgram* effect = m_effect.active ? &m_effect : nullptr;
    // Vertex processing, then the screen positions of the vertices inside the guard band (once,
    // not once per triangle sharing them); each vertex on its own, so in chunks on any thread.
    const int vertexThreads = pool ? pool->threadsFor(int64_t(count), kVerticesPerThread) : 1;
    const int chunks = vertexThreads > 1 ? vertexThreads * 2 : 0;
    auto vertexChunk = [&](size_t from, size_t to) {
        processVertices(st, effect, layout, vertices + (size_t(lo) + from) * stride, stride, to - from,
                        pv + from);
        for (size_t i = from; i < to; ++i)
            if (pv[i].clip == 0) map.toScreen(pv[i], screen[i]);
    };
    if (chunks > 1)
        pool->run(
            chunks,
            [&](int c) {
                vertexChunk(count * size_t(c) / size_t(chunks), count * size_t(c + 1) / size_t(chunks));
            },
            vertexThreads);
    else
        vertexChunk(0, count);

    const PixelState ps = buildPixelState(st, m_renderTarget, m_depthStencil);
    PixelState& pixels = const_cast<PixelState&>(ps);  // the stages below only read it
    pixels.vectorSpans = !m_scalarSpans;
    auto makeRaster = [&] {
        Rasterizer r(pixels, st.viewport);
        if (ps.depth) r.setDepthHeight(int(m_depthStencil->m_height));
        return r;
    };
    Rasterizer raster = makeRaster();
    const int rowMin = int(st.viewport.Y),
              rowMax =
                  std::min<int>(int(st.viewport.Y + st.viewport.Height), int(m_renderTarget->m_height)) - 1;
    Assembler(s, lo, map, raster, ps.flat, st.rs[D3DRS_CULLMODE], rowMin, rowMax).run(type, primitiveCount);
    D3DRECT depthBox = raster.depthWritten();
    if (isTriangles(type) && !s.tris.empty()) {
        auto drawTris = [&](Rasterizer& r, const uint32_t* list, size_t n) {
            for (size_t k = 0; k < n; ++k) {
                const ScreenTri& t = s.tris[list ? list[k] : k];
                auto corner = [&](uint32_t i) -> const SVert& {
                    return (i & ScreenTri::kClipped) ? s.clipped[i & ~ScreenTri::kClipped] : s.screen[i];
                };
                float flat[kAttr];
                if (ps.flat) std::memcpy(flat, s.pv[t.flat].a, sizeof(flat));
                r.triangle(corner(t.v[0]), corner(t.v[1]), corner(t.v[2]), st.rs[D3DRS_CULLMODE],
                           ps.flat ? flat : nullptr);
            }
        };
        // Rows split into bands, each drawn by one thread with the draw's triangles in order:
        // every pixel sees the same triangles in the same order as on one thread.
        // A rough measure of the pixels (each triangle's row count squared) and the rows the
        // triangles span, which the bands then share.
        int64_t area = 0;
        int top = rowMax, bottom = rowMin;
        for (const ScreenTri& t : s.tris) {
            area += int64_t(t.rowMax - t.rowMin + 1) * int64_t(t.rowMax - t.rowMin + 1);
            top = std::min(top, t.rowMin);
            bottom = std::max(bottom, t.rowMax);
        }
        const int rows = bottom - top + 1;
        int bands = 1;
        const int bandThreads = pool ? pool->threadsFor(area, kBandedPixelsPerThread) : 1;
        if (bandThreads > 1 && rows >= 2 * kMinBandRows)
            bands = std::min(bandThreads * kBandsPerThread, rows / kMinBandRows);
        if (bands <= 1) {
            drawTris(raster, nullptr, s.tris.size());
            depthBox = raster.depthWritten();
        } else {
            const int height = (rows + bands - 1) / bands;
            bands = (rows + height - 1) / height;
            if (s.bins.size() < size_t(bands)) s.bins.resize(size_t(bands));
            for (int b = 0; b < bands; ++b) s.bins[size_t(b)].clear();
            for (uint32_t i = 0; i < uint32_t(s.tris.size()); ++i) {
                const ScreenTri& t = s.tris[i];
                const int b1 = (t.rowMax - top) / height;
                for (int b = (t.rowMin - top) / height; b <= b1; ++b) s.bins[size_t(b)].push_back(i);
            }
            room(s.depthBoxes, size_t(bands));
            pool->run(
                bands,
                [&](int b) {
                    Rasterizer r = makeRaster();
                    r.setRows(top + b * height, top + (b + 1) * height - 1);
                    drawTris(r, s.bins[size_t(b)].data(), s.bins[size_t(b)].size());
                    s.depthBoxes[size_t(b)] = r.depthWritten();
                },
                bandThreads);
            for (int b = 0; b < bands; ++b) {
                const D3DRECT& r = s.depthBoxes[size_t(b)];
                if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
                if (depthBox.x1 >= depthBox.x2)
                    depthBox = r;
                else
                    depthBox = {std::min(depthBox.x1, r.x1), std::min(depthBox.y1, r.y1),
                                std::max(depthBox.x2, r.x2), std::max(depthBox.y2, r.y2)};
            }
        }
    }
    if (ps.depth) m_depthStencil->touchDepth(depthBox);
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
