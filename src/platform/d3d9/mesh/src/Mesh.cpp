// Meshes in CPU memory: creation, cloning between vertex formats, locks,
// attribute tables, optimisation and drawing through the device.
#include "Mesh.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>

namespace dova::d3dx {

namespace {
// Upper limit of 1 GiB, applied to vertex data and index data separately rather than to their sum.
constexpr size_t kMaxMeshBytes = size_t(1) << 30;
}

// Walks the FVF bits in the fixed order in which Direct3D stores the elements, using a running
// byte offset that finally becomes the stride. For D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 the
// normal lands at 12, the texture coordinates at 24 and the stride is 32. The early returns leave
// before valid is set, so callers that depend on the offsets have to test valid first.
VertexLayout layoutOf(DWORD fvf) {
    VertexLayout l;
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    int off = 0;
    switch (pos) {
        case D3DFVF_XYZ:
            off = 12;
            break;
        case D3DFVF_XYZRHW:
        case D3DFVF_XYZW:
            off = 16;
            l.positionFloats = 4;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            off = 12;
            l.blendBytes = int((pos - D3DFVF_XYZ) / 2) * 4;
            off += l.blendBytes;
            break;
        default:
            return l;
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = off;
        off += 12;
    }
    // Point size only moves the offset and is not recorded in the layout, so code working from the
    // layout sees the gap but not the element.
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = off;
        off += 4;
    }
    l.texCount = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The offset and size arrays are filled one entry per set, so a count above eight is turned
    // away before the loop.
    if (l.texCount > 8) return l;
    for (int i = 0; i < l.texCount; ++i) {
        // Each set has a two-bit size code starting at bit 16. Code 0 means two floats, so a
        // format that gives no sizes gets ordinary 2D coordinates; code 3 means a single float.
        DWORD bits = (fvf >> (16 + 2 * i)) & 3;
        int n = bits == 0 ? 2 : bits == 1 ? 3 : bits == 2 ? 4 : 1;
        l.texOffset[i] = off;
        l.texFloats[i] = n;
        off += 4 * n;
    }
    l.stride = DWORD(off);
    l.valid = true;
    return l;
}

// ---------------------------------------------------------------- CMesh
HRESULT CMesh::create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                      CMesh** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    VertexLayout l = layoutOf(fvf);
    if (!l.valid || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    // With 16-bit indices at most 65535 vertices are accepted, so the highest valid index is 65534
    // and setIndex can narrow it without loss.
    if (!(options & D3DXMESH_32BIT) && numVertices > 0xFFFF) return D3DXERR_INVALIDDATA;
    // Widened to size_t before multiplying, so that the products are not computed in 32-bit DWORD
    // arithmetic ahead of the limit check.
    size_t vbytes = size_t(numVertices) * l.stride;
    size_t ibytes = size_t(numFaces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    if (vbytes > kMaxMeshBytes || ibytes > kMaxMeshBytes) return E_OUTOFMEMORY;
    CMesh* m = new (std::nothrow) CMesh();
    if (!m) return E_OUTOFMEMORY;
    try {
        m->m_vertices.assign(vbytes, 0);
        m->m_indices.assign(ibytes, 0);
        m->m_attributes.assign(numFaces, 0);
    } catch (const std::bad_alloc&) {
        m->Release();
        return E_OUTOFMEMORY;
    }
    m->m_numFaces = numFaces;
    m->m_numVertices = numVertices;
    m->m_options = options;
    m->m_fvf = fvf;
    m->m_layout = l;
    m->m_device = device;
    // The mesh holds its own device reference, given back in the destructor. A null device is
    // accepted; such a mesh can still be filled, cloned and optimised, but DrawSubset refuses it.
    if (device) device->AddRef();
    *out = m;
    return D3D_OK;
}

CMesh::~CMesh() {
    if (m_device) m_device->Release();
}

// Indices are kept as raw bytes whose width depends on the options, so all access by position goes
// through index and setIndex. memcpy avoids reading the byte storage through a pointer of another
// type.
DWORD CMesh::index(size_t i) const {
    if (is32()) {
        DWORD v;
        std::memcpy(&v, m_indices.data() + i * 4, 4);
        return v;
    }
    WORD v;
    std::memcpy(&v, m_indices.data() + i * 2, 2);
    return v;
}

void CMesh::setIndex(size_t i, DWORD v) {
    if (is32()) {
        std::memcpy(m_indices.data() + i * 4, &v, 4);
    } else {
        WORD w = WORD(v);
        std::memcpy(m_indices.data() + i * 2, &w, 2);
    }
}

// Fails for formats that D3DXDeclaratorFromFVF cannot express, such as those with blend weights or
// point size, even though a mesh can be created with them.
HRESULT CMesh::GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
    return D3DXDeclaratorFromFVF(m_fvf, declaration);
}

HRESULT CMesh::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = m_device;
    if (!m_device) return D3DERR_INVALIDCALL;
    // The caller receives its own reference and must release it.
    m_device->AddRef();
    return D3D_OK;
}

// Returns a pointer straight into the mesh's storage and ignores the flags. The pointer must not
// be kept across OptimizeInplace, which replaces the vertex storage when it drops vertices.
HRESULT CMesh::LockVertexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_vertices.data();
    return D3D_OK;
}

HRESULT CMesh::LockIndexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_indices.data();
    return D3D_OK;
}

// OptimizeInplace swaps in a new attribute array on success, so a pointer obtained here is dead
// afterwards even if no face moved.
HRESULT CMesh::LockAttributeBuffer(DWORD, DWORD** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_attributes.data();
    return D3D_OK;
}

// Copies at most *tableSize entries but then stores the full count there. A caller can pass a null
// table to learn the size first, and can detect a short copy by comparing the returned count with
// its capacity.
HRESULT CMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) {
    if (!tableSize) return D3DERR_INVALIDCALL;
    if (table)
        std::copy(m_table.begin(), m_table.begin() + std::min<size_t>(*tableSize, m_table.size()), table);
    *tableSize = DWORD(m_table.size());
    return D3D_OK;
}

// Checks every range before replacing the table, so a rejected call leaves the old one in place.
// The sums are 64-bit because in 32 bits a FaceStart of 0xFFFFFFFF plus a FaceCount of 2 would
// wrap to 1 and pass. A null table with size 0 clears the table, which sends DrawSubset back to
// the per-face attributes.
HRESULT CMesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD tableSize) {
    if (!table && tableSize) return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < tableSize; ++i)
        if (uint64_t(table[i].FaceStart) + table[i].FaceCount > m_numFaces ||
            uint64_t(table[i].VertexStart) + table[i].VertexCount > m_numVertices)
            return D3DERR_INVALIDCALL;
    m_table.assign(table, table + tableSize);
    return D3D_OK;
}

// Draws from CPU memory, which needs the subset's indices in one contiguous block. With an
// attribute table that block is already inside m_indices; without one it is gathered face by face.
HRESULT CMesh::DrawSubset(DWORD attribId) {
    if (!m_device) return D3DERR_INVALIDCALL;
    const size_t isz = is32() ? 4 : 2;
    const void* idx = nullptr;
    UINT count = 0;
    if (!m_table.empty()) {
        for (const D3DXATTRIBUTERANGE& r : m_table)
            if (r.AttribId == attribId) {
                idx = m_indices.data() + size_t(r.FaceStart) * 3 * isz;
                count = r.FaceCount;
                // The search ends at the first match, so a table must describe each attribute id
                // with a single range. The tables built by OptimizeInplace do.
                break;
            }
    } else {
        // A member rather than a local, so its capacity is reused between calls; idx points into
        // it until the draw call below.
        m_scratch.clear();
        for (DWORD f = 0; f < m_numFaces; ++f)
            if (m_attributes[f] == attribId) {
                const uint8_t* p = m_indices.data() + size_t(f) * 3 * isz;
                m_scratch.insert(m_scratch.end(), p, p + 3 * isz);
                ++count;
            }
        idx = m_scratch.data();
    }
    // An id that no face uses counts as success and leaves the device state alone.
    if (count == 0) return D3D_OK;
    HRESULT hr = m_device->SetFVF(m_fvf);
    if (FAILED(hr)) return hr;
    return m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_numVertices, count, idx,
                                            is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, m_vertices.data(),
                                            m_layout.stride);
}

// Converts vertex by vertex into a fresh mesh, keeping vertex and face order. That one-to-one
// order is what lets the attributes, table and duplication data be copied unchanged. Elements the
// source lacks stay zero from create, and elements the target lacks are dropped. Asking for 16-bit
// indices fails in create when there are more than 65535 vertices.
HRESULT CMesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) {
    if (!cloneMesh) return D3DERR_INVALIDCALL;
    *cloneMesh = nullptr;
    if (!device) device = m_device;
    CMesh* c = nullptr;
    HRESULT hr = create(m_numFaces, m_numVertices, options, fvf, device, &c);
    if (FAILED(hr)) return hr;
    const VertexLayout& s = m_layout;
    const VertexLayout& d = c->m_layout;
    for (DWORD v = 0; v < m_numVertices; ++v) {
        const uint8_t* sp = vertex(v);
        uint8_t* dp = c->vertex(v);
        std::memcpy(dp, sp, 4 * size_t(std::min(s.positionFloats, d.positionFloats)));
        if (s.blendBytes && d.blendBytes)
            std::memcpy(dp + 4 * d.positionFloats, sp + 4 * s.positionFloats,
                        size_t(std::min(s.blendBytes, d.blendBytes)));
        if (s.normal >= 0 && d.normal >= 0) std::memcpy(dp + d.normal, sp + s.normal, 12);
        if (s.diffuse >= 0 && d.diffuse >= 0) std::memcpy(dp + d.diffuse, sp + s.diffuse, 4);
        if (s.specular >= 0 && d.specular >= 0) std::memcpy(dp + d.specular, sp + s.specular, 4);
        // Sets are matched by number and cut to the smaller size, so a three-float set copied into
        // a two-float one loses its third value.
        for (int t = 0; t < std::min(s.texCount, d.texCount); ++t)
            std::memcpy(dp + d.texOffset[t], sp + s.texOffset[t],
                        4 * size_t(std::min(s.texFloats[t], d.texFloats[t])));
    }
    // Goes through the accessors because source and clone may use different index widths.
    for (size_t i = 0; i < size_t(m_numFaces) * 3; ++i) c->setIndex(i, index(i));
    c->m_attributes = m_attributes;
    c->m_table = m_table;
    c->m_hasDuplication = m_hasDuplication;
    c->m_originalVertices = m_originalVertices;
    c->m_duplication = m_duplication;
    *cloneMesh = c;
    return D3D_OK;
}

// Works only for declarations that D3DXFVFFromDeclarator can turn into an FVF code, since meshes
// store their format in that form.
HRESULT CMesh::CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                         ID3DXMesh** cloneMesh) {
    DWORD fvf = 0;
    HRESULT hr = D3DXFVFFromDeclarator(declaration, &fvf);
    if (FAILED(hr)) return hr;
    return CloneMeshFVF(options, fvf, device, cloneMesh);
}

// Finds neighbours through directed edges: two faces with consistent winding run along their
// shared edge in opposite directions. For faces (0,1,2) and (2,1,3), edge 1 to 2 of face 0 looks
// up 2 to 1 and finds face 1, so adj[1] = 1, and in return adj[3] = 0. The other four slots become
// 0xFFFFFFFF. adj needs three entries per face.
void generateAdjacency(const std::vector<DWORD>& idx, DWORD faces, DWORD* adj) {
    std::unordered_map<uint64_t, DWORD> edges;
    edges.reserve(size_t(faces) * 3);
    for (DWORD f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            uint64_t a = idx[f * 3 + k], b = idx[f * 3 + (k + 1) % 3];
            // emplace keeps the first entry, so when several faces contain the same directed edge
            // the lowest face number is the one reported.
            edges.emplace((a << 32) | b, f);
        }
    for (DWORD f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            uint64_t a = idx[f * 3 + k], b = idx[f * 3 + (k + 1) % 3];
            auto it = edges.find((b << 32) | a);
            adj[f * 3 + k] = (it != edges.end() && it->second != f) ? it->second : 0xFFFFFFFF;
        }
}

// Computes the new face order and vertex numbering in local arrays first, then rewrites the mesh.
// The input indices are needed until both maps exist, and an out-of-range index is reported before
// anything in the mesh has changed.
HRESULT CMesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                               ID3DXBuffer** vertexRemap) {
    if (vertexRemap) *vertexRemap = nullptr;
    const DWORD F = m_numFaces, V = m_numVertices;
    std::vector<DWORD> idx(size_t(F) * 3);
    for (size_t i = 0; i < idx.size(); ++i) {
        idx[i] = index(i);
        if (idx[i] >= V) return D3DXERR_INVALIDMESH;
    }
    // order[new] = old. The stable sort keeps faces of equal attribute in their previous sequence:
    // attributes {1,0,1,0} give order {1,3,0,2}.
    std::vector<DWORD> order(F);
    std::iota(order.begin(), order.end(), 0);
    bool sort = (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    if (sort)
        std::stable_sort(order.begin(), order.end(),
                         [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });

    // Faces are in their new order here, but the values are still old vertex numbers until the
    // final setIndex loop translates them.
    std::vector<DWORD> newIdx(idx.size());
    std::vector<DWORD> newAttr(F);
    for (DWORD nf = 0; nf < F; ++nf) {
        for (int k = 0; k < 3; ++k) newIdx[nf * 3 + k] = idx[order[nf] * 3 + k];
        newAttr[nf] = m_attributes[order[nf]];
    }

    std::vector<DWORD> vmap;  // vmap[new] = old
    // inv[old] = new, the reverse of vmap, with 0xFFFFFFFF for dropped vertices. If only 0, 2 and
    // 4 of five vertices are used, vmap is {0,2,4} and inv is {0,none,1,none,2}.
    std::vector<DWORD> inv(V, 0xFFFFFFFF);
    if ((flags & D3DXMESHOPT_COMPACT) && !(flags & D3DXMESHOPT_IGNOREVERTS)) {
        std::vector<uint8_t> used(V, 0);
        for (DWORD i : newIdx) used[i] = 1;
        for (DWORD v = 0; v < V; ++v)
            if (used[v]) {
                inv[v] = DWORD(vmap.size());
                vmap.push_back(v);
            }
        if (vmap.empty()) return D3DXERR_INVALIDMESH;
    } else {
        vmap.resize(V);
        std::iota(vmap.begin(), vmap.end(), 0);
        std::iota(inv.begin(), inv.end(), 0);
    }

    if (adjacencyOut) {
        if (adjacencyIn) {
            // Adjacency needs both directions: order picks the row to read, and faceInv renames
            // the neighbour stored in it. For order {1,3,0,2}, faceInv is {2,0,3,1}. Values not
            // below F mean no neighbour and come out as 0xFFFFFFFF.
            std::vector<DWORD> faceInv(F);
            for (DWORD nf = 0; nf < F; ++nf) faceInv[order[nf]] = nf;
            // Built in a temporary so that the caller may pass the same array as input and output.
            std::vector<DWORD> out(size_t(F) * 3);
            for (DWORD nf = 0; nf < F; ++nf)
                for (int k = 0; k < 3; ++k) {
                    DWORD a = adjacencyIn[order[nf] * 3 + k];
                    out[nf * 3 + k] = a < F ? faceInv[a] : 0xFFFFFFFF;
                }
            std::copy(out.begin(), out.end(), adjacencyOut);
        } else {
            // Old vertex numbers are good enough here, because only equality of edge ends matters
            // and renumbering does not change it.
            generateAdjacency(newIdx, F, adjacencyOut);
        }
    }

    if (vmap.size() != V) {
        std::vector<uint8_t> nv(vmap.size() * m_layout.stride);
        for (size_t n = 0; n < vmap.size(); ++n)
            std::memcpy(nv.data() + n * m_layout.stride, vertex(vmap[n]), m_layout.stride);
        m_vertices.swap(nv);
        if (m_hasDuplication && m_duplication.size() == V) {
            std::vector<DWORD> nd(vmap.size());
            for (size_t n = 0; n < vmap.size(); ++n) {
                // Entries refer to vertices by old number and must be translated too. If the
                // vertex referred to was dropped, the entry falls back to its own new index: with
                // vmap {0,2,4}, an old entry 4 pointing at 1 becomes entry 2 pointing at 2.
                DWORD t = inv[m_duplication[vmap[n]]];
                nd[n] = t == 0xFFFFFFFF ? DWORD(n) : t;
            }
            m_duplication.swap(nd);
        }
        m_numVertices = DWORD(vmap.size());
    }
    // Every vertex named in newIdx has a valid inv entry, since compaction keeps whatever a face
    // uses. New numbers never exceed the old ones, so they still fit the index width.
    for (size_t i = 0; i < newIdx.size(); ++i) setIndex(i, inv[newIdx[i]]);
    m_attributes.swap(newAttr);

    // The old ranges may no longer match the face order. Without a sort the table stays empty and
    // DrawSubset scans the per-face attributes.
    m_table.clear();
    if (sort) {
        // Sorted faces make each attribute one run, so a range opens whenever the id changes.
        // Attributes {0,0,1,1} give faces 0 to 1 and faces 2 to 3.
        for (DWORD f = 0; f < F; ++f) {
            if (m_table.empty() || m_table.back().AttribId != m_attributes[f])
                m_table.push_back({m_attributes[f], f, 0, 0xFFFFFFFF, 0});
            m_table.back().FaceCount++;
        }
        // Must follow the index rewrite, because the span is measured in new vertex numbers. It
        // runs from the lowest to the highest index used, gaps included: indices 4, 6 and 9 give
        // VertexStart 4 and VertexCount 6.
        for (D3DXATTRIBUTERANGE& r : m_table) {
            DWORD lo = 0xFFFFFFFF, hi = 0;
            for (size_t i = size_t(r.FaceStart) * 3; i < size_t(r.FaceStart + r.FaceCount) * 3; ++i) {
                lo = std::min(lo, index(i));
                hi = std::max(hi, index(i));
            }
            r.VertexStart = lo;
            r.VertexCount = hi - lo + 1;
        }
    }

    // Both remap outputs are indexed by new position and hold the old one. faceRemap needs room
    // for one entry per face, and the vertex buffer is passed to the caller to release.
    if (faceRemap) std::copy(order.begin(), order.end(), faceRemap);
    if (vertexRemap) {
        ID3DXBuffer* b = nullptr;
        D3DXCreateBuffer(DWORD(vmap.size() * sizeof(DWORD)), &b);
        if (!vmap.empty()) std::memcpy(b->GetBufferPointer(), vmap.data(), vmap.size() * sizeof(DWORD));
        *vertexRemap = b;
    }
    return D3D_OK;
}

// Optimises a clone with the same options and format, so this mesh is unchanged. On failure the
// clone is released and *optMesh stays null.
HRESULT CMesh::Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                        ID3DXBuffer** vertexRemap, ID3DXMesh** optMesh) {
    if (!optMesh) return D3DERR_INVALIDCALL;
    *optMesh = nullptr;
    ID3DXMesh* c = nullptr;
    HRESULT hr = CloneMeshFVF(m_options, m_fvf, m_device, &c);
    if (FAILED(hr)) return hr;
    hr = c->OptimizeInplace(flags, adjacencyIn, adjacencyOut, faceRemap, vertexRemap);
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *optMesh = c;
    return D3D_OK;
}

}  // namespace dova::d3dx

using dova::d3dx::CMesh;

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, ID3DXMesh** mesh) {
    if (!mesh) return D3DERR_INVALIDCALL;
    CMesh* m = nullptr;
    HRESULT hr = CMesh::create(numFaces, numVertices, options, fvf, device, &m);
    *mesh = m;
    return hr;
}

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, ID3DXMesh** mesh) {
    DWORD fvf = 0;
    HRESULT hr = D3DXFVFFromDeclarator(declaration, &fvf);
    if (FAILED(hr)) return hr;
    return D3DXCreateMeshFVF(numFaces, numVertices, options, fvf, device, mesh);
}

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    return dova::d3dx::layoutOf(fvf).stride;
}

// Emits elements in FVF order on stream 0, taking the offsets from layoutOf. Blend weights and
// point size are refused because no element is generated for them here.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) {
    if (!decl) return D3DERR_INVALIDCALL;
    dova::d3dx::VertexLayout l = dova::d3dx::layoutOf(fvf);
    if (!l.valid || l.blendBytes || (fvf & D3DFVF_PSIZE)) return D3DERR_INVALIDCALL;
    int n = 0;
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    decl[n++] = {0,
                 0,
                 BYTE(l.positionFloats == 4 ? D3DDECLTYPE_FLOAT4 : D3DDECLTYPE_FLOAT3),
                 D3DDECLMETHOD_DEFAULT,
                 BYTE(pos == D3DFVF_XYZRHW ? D3DDECLUSAGE_POSITIONT : D3DDECLUSAGE_POSITION),
                 0};
    if (l.normal >= 0)
        decl[n++] = {0, WORD(l.normal), D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0};
    if (l.diffuse >= 0)
        decl[n++] = {0, WORD(l.diffuse), D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
    // Specular shares the COLOR usage with diffuse and is told apart by usage index 1.
    if (l.specular >= 0)
        decl[n++] = {0, WORD(l.specular), D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1};
    for (int t = 0; t < l.texCount; ++t)
        decl[n++] = {0,
                     WORD(l.texOffset[t]),
                     BYTE(D3DDECLTYPE_FLOAT1 + l.texFloats[t] - 1),
                     D3DDECLMETHOD_DEFAULT,
                     D3DDECLUSAGE_TEXCOORD,
                     BYTE(t)};
    decl[n] = D3DDECL_END();
    return D3D_OK;
}

// Accepts only declarations an FVF code can describe: a position, then optional elements in FVF
// order, packed without gaps. Position FLOAT3 followed by TEXCOORD0 FLOAT2 at offset 12 gives
// D3DFVF_XYZ | D3DFVF_TEX1. *fvf is written only on success.
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* decl, DWORD* fvf) {
    if (!decl || !fvf) return D3DERR_INVALIDCALL;
    DWORD f = 0;
    int i = 0;
    WORD expectOffset = 0;
    auto at = [&](int k) -> const D3DVERTEXELEMENT9& { return decl[k]; };
    auto isEnd = [&](int k) { return at(k).Stream == 0xFF; };
    if (isEnd(0)) return D3DERR_INVALIDCALL;
    if (at(0).Usage == D3DDECLUSAGE_POSITION && at(0).Type == D3DDECLTYPE_FLOAT3) {
        f |= D3DFVF_XYZ;
        expectOffset = 12;
    } else if (at(0).Usage == D3DDECLUSAGE_POSITIONT && at(0).Type == D3DDECLTYPE_FLOAT4) {
        f |= D3DFVF_XYZRHW;
        expectOffset = 16;
    } else if (at(0).Usage == D3DDECLUSAGE_POSITION && at(0).Type == D3DDECLTYPE_FLOAT4) {
        f |= D3DFVF_XYZW;
        expectOffset = 16;
    } else {
        return D3DERR_INVALIDCALL;
    }
    i = 1;
    // Consumes the current element if it matches exactly, otherwise does nothing, which makes each
    // element optional. The calls below must therefore stay in FVF order.
    auto take = [&](BYTE usage, BYTE usageIndex, BYTE type, DWORD bit, WORD size) {
        if (!isEnd(i) && at(i).Usage == usage && at(i).UsageIndex == usageIndex && at(i).Type == type &&
            at(i).Offset == expectOffset && at(i).Stream == 0) {
            f |= bit;
            expectOffset = WORD(expectOffset + size);
            ++i;
        }
    };
    take(D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, D3DFVF_NORMAL, 12);
    take(D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, D3DFVF_DIFFUSE, 4);
    take(D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR, D3DFVF_SPECULAR, 4);
    int tex = 0;
    while (!isEnd(i) && tex < 8 && at(i).Usage == D3DDECLUSAGE_TEXCOORD && at(i).UsageIndex == tex &&
           at(i).Offset == expectOffset && at(i).Type <= D3DDECLTYPE_FLOAT4) {
        // FLOAT1 to FLOAT4 have the values 0 to 3, so the type plus one is the number of floats.
        // The size codes mirror those read by layoutOf.
        int floats = at(i).Type + 1;
        DWORD bits = floats == 2 ? 0 : floats == 3 ? 1 : floats == 4 ? 2 : 3;
        f |= bits << (16 + 2 * tex);
        expectOffset = WORD(expectOffset + 4 * floats);
        ++tex;
        ++i;
    }
    // Whatever was not consumed, being out of order, misplaced or of another type, makes the whole
    // declaration unsuitable.
    if (!isEnd(i)) return D3DERR_INVALIDCALL;
    f |= DWORD(tex) << D3DFVF_TEXCOUNT_SHIFT;
    *fvf = f;
    return D3D_OK;
}

// Takes the furthest element end rather than a sum, so element order is irrelevant and gaps count:
// a FLOAT3 at 0 and a D3DCOLOR at 24 give 28.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* decl, DWORD stream) {
    if (!decl) return 0;
    static const UINT sizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
    UINT size = 0;
    for (int i = 0; i < MAXD3DDECLLENGTH && decl[i].Stream != 0xFF; ++i)
        if (decl[i].Stream == stream && decl[i].Type < 8)
            size = std::max<UINT>(size, decl[i].Offset + sizes[decl[i].Type]);
    return size;
}

// The cast yields null for a null mesh or another implementation of the interface, which is
// reported as having no duplication data. Either output may be null, and both are left alone when
// the result is false. The indices are copied, so later optimisation does not alter them.
bool dova::d3dx::getVertexDuplication(ID3DXBaseMesh* mesh, DWORD* originalVertices,
                                      std::vector<DWORD>* indices) {
    auto* m = dynamic_cast<CMesh*>(mesh);
    if (!m || !m->m_hasDuplication) return false;
    if (originalVertices) *originalVertices = m->m_originalVertices;
    if (indices) *indices = m->m_duplication;
    return true;
}
