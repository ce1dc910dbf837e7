// Bounding spheres, ray intersection and the frame-tree helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mesh.h"
#include "MeshMath.h"
#include "d3d9/d3dx9anim.h"

using namespace dova::d3dx;

// Two passes: the centre is the mean of the positions and the radius the largest distance from it.
// The sphere holds all vertices but need not be the smallest: x values 0, 0 and 3 give centre 1
// and radius 2, where 1.5 would do.
HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* center, FLOAT* radius) {
    // The position is taken as the first 12 bytes of a vertex, so a shorter stride can't hold one.
    if (!firstPosition || !center || !radius || stride < 12) return D3DERR_INVALIDCALL;
    const auto* base = reinterpret_cast<const uint8_t*>(firstPosition);
    // Summed in double so that small positions are not lost against a large running total.
    double c[3] = {0, 0, 0};
    for (DWORD i = 0; i < numVertices; ++i) {
        float p[3];
        // Copied out because a stride need not keep the floats aligned.
        std::memcpy(p, base + size_t(i) * stride, 12);
        for (int k = 0; k < 3; ++k) c[k] += p[k];
    }
    float cf[3] = {0, 0, 0};
    // Without vertices the division is skipped, and the result is a sphere of radius 0 at the
    // origin.
    if (numVertices)
        for (int k = 0; k < 3; ++k) cf[k] = float(c[k] / numVertices);
    float r2 = 0;
    for (DWORD i = 0; i < numVertices; ++i) {
        float p[3];
        std::memcpy(p, base + size_t(i) * stride, 12);
        float d[3] = {p[0] - cf[0], p[1] - cf[1], p[2] - cf[2]};
        r2 = std::max(r2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    center->x = cf[0];
    center->y = cf[1];
    center->z = cf[2];
    *radius = std::sqrt(r2);
    return D3D_OK;
}

namespace {

// Solves o + t*d = a + u*e1 + v*e2 by the Möller-Trumbore method. Triangles are hit from both
// sides, as the sign of det is not tested. u, v and t are meaningful only when it returns true,
// since u and v are written before the later tests.
bool intersectTri(const float* a, const float* b, const float* c, const float* o, const float* d, float& u,
                  float& v, float& t) {
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // Near zero the ray runs parallel to the plane or the triangle has no area, and the division
    // below would blow up.
    if (std::fabs(det) < 1e-12f) return false;
    float inv = 1.0f / det;
    float s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    // u + v above 1 lies beyond the edge from b to c.
    if (v < 0.0f || u + v > 1.0f) return false;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    // t counts lengths of d, not units of space: a plane 6 away along d = (0, 0, 2) gives 3. Hits
    // behind the origin are dropped, one exactly at it counts.
    return t >= 0.0f;
}

}  // namespace

BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, FLOAT* u, FLOAT* v, FLOAT* dist) {
    if (!p0 || !p1 || !p2 || !rayPos || !rayDir) return FALSE;
    // Results go through locals, so a miss leaves the caller's values untouched.
    float uu, vv, tt;
    if (!intersectTri(&p0->x, &p1->x, &p2->x, &rayPos->x, &rayDir->x, uu, vv, tt)) return FALSE;
    if (u) *u = uu;
    if (v) *v = vv;
    if (dist) *dist = tt;
    return TRUE;
}

// Tests all faces one by one in the mesh's own space, so the ray must be given in that space. The
// nearest hit goes to the single outputs, the full set to allHits and countOfHits.
HRESULT D3DXIntersect(ID3DXBaseMesh* mesh, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, BOOL* hit,
                      DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, ID3DXBuffer** allHits,
                      DWORD* countOfHits) {
    if (!mesh || !rayPos || !rayDir || !hit) return D3DERR_INVALIDCALL;
    *hit = FALSE;
    if (allHits) *allHits = nullptr;
    if (countOfHits) *countOfHits = 0;
    const DWORD faces = mesh->GetNumFaces(), verts = mesh->GetNumVertices();
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const bool is32 = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    void* vb = nullptr;
    void* ib = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vb))) return D3DERR_INVALIDCALL;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) {
        // The vertex buffer is already locked here and must not stay so.
        mesh->UnlockVertexBuffer();
        return D3DERR_INVALIDCALL;
    }
    const auto* vbytes = static_cast<const uint8_t*>(vb);
    const auto* ibytes = static_cast<const uint8_t*>(ib);
    std::vector<D3DXINTERSECTINFO> hits;
    D3DXINTERSECTINFO best{0, 0, 0, 0};
    bool any = false;
    for (DWORD f = 0; f < faces; ++f) {
        DWORD id[3];
        for (int k = 0; k < 3; ++k) {
            // Corner 1 of face 2 is index 7, at byte 28 with 32-bit indices and byte 14 with
            // 16-bit ones.
            if (is32) {
                std::memcpy(&id[k], ibytes + (size_t(f) * 3 + k) * 4, 4);
            } else {
                WORD w;
                std::memcpy(&w, ibytes + (size_t(f) * 3 + k) * 2, 2);
                id[k] = w;
            }
        }
        // An index beyond the vertices would read outside the locked buffer, so such a face is
        // passed over.
        if (id[0] >= verts || id[1] >= verts || id[2] >= verts) continue;
        float p[3][3];
        for (int k = 0; k < 3; ++k) std::memcpy(p[k], vbytes + size_t(id[k]) * stride, 12);
        float uu, vv, tt;
        if (!intersectTri(p[0], p[1], p[2], &rayPos->x, &rayDir->x, uu, vv, tt)) continue;
        D3DXINTERSECTINFO info{f, uu, vv, tt};
        // Hits are gathered in face order, not by distance.
        if (allHits || countOfHits) hits.push_back(info);
        // The strict comparison lets the lower face index win when two hits are equally far.
        if (!any || tt < best.Dist) best = info;
        any = true;
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    *hit = any ? TRUE : FALSE;
    // On a miss faceIndex, u, v and dist keep their old contents, so the caller must look at hit
    // first.
    if (any) {
        if (faceIndex) *faceIndex = best.FaceIndex;
        if (u) *u = best.U;
        if (v) *v = best.V;
        if (dist) *dist = best.Dist;
    }
    if (countOfHits) *countOfHits = DWORD(hits.size());
    // The buffer passes to the caller, who releases it. With no hits the pointer stays null and
    // the count 0.
    if (allHits && !hits.empty()) {
        ID3DXBuffer* b = nullptr;
        D3DXCreateBuffer(DWORD(hits.size() * sizeof(D3DXINTERSECTINFO)), &b);
        std::memcpy(b->GetBufferPointer(), hits.data(), hits.size() * sizeof(D3DXINTERSECTINFO));
        *allHits = b;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------- frames
HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* alloc) {
    if (!frameRoot || !alloc) return D3DERR_INVALIDCALL;
    // Siblings iteratively, children recursively (depth is bounded by the loader).
    D3DXFRAME* f = frameRoot;
    while (f) {
        // Read before DestroyFrame, as the frame is gone afterwards; the container loop does the
        // same with its next pointer.
        D3DXFRAME* next = f->pFrameSibling;
        D3DXMESHCONTAINER* c = f->pMeshContainer;
        while (c) {
            D3DXMESHCONTAINER* nc = c->pNextMeshContainer;
            alloc->DestroyMeshContainer(c);
            c = nc;
        }
        if (f->pFrameFirstChild) D3DXFrameDestroy(f->pFrameFirstChild, alloc);
        alloc->DestroyFrame(f);
        f = next;
    }
    return D3D_OK;
}

// Depth first: a frame, then its children, then its next sibling, so the first match in that order
// wins. A null name looks for the first unnamed frame.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* frameRoot, LPCSTR name) {
    for (const D3DXFRAME* f = frameRoot; f; f = f->pFrameSibling) {
        bool match = name ? (f->Name && std::strcmp(f->Name, name) == 0) : f->Name == nullptr;
        if (match) return const_cast<D3DXFRAME*>(f);
        if (D3DXFRAME* r = D3DXFrameFind(f->pFrameFirstChild, name)) return r;
    }
    return nullptr;
}

namespace {

struct Sphere {
    float c[3];
    float r;
};

// Turns each mesh into a sphere in the space of the root. Siblings share the parent matrix,
// children get world, and the local matrix stands on the left because vectors are rows.
void collectSpheres(const D3DXFRAME* f, const D3DMATRIX& parent, std::vector<Sphere>& out) {
    for (; f; f = f->pFrameSibling) {
        D3DXMATRIX world = math::mul(f->TransformationMatrix, parent);
        for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
            ID3DXMesh* m = c->MeshData.Type == D3DXMESHTYPE_MESH ? c->MeshData.pMesh : nullptr;
            // An empty mesh would add a sphere of radius 0 at the frame's origin and pull the
            // centre there.
            if (!m || m->GetNumVertices() == 0) continue;
            void* vb = nullptr;
            if (FAILED(m->LockVertexBuffer(D3DLOCK_READONLY, &vb))) continue;
            D3DXVECTOR3 center;
            float radius;
            HRESULT hr = D3DXComputeBoundingSphere(static_cast<const D3DXVECTOR3*>(vb), m->GetNumVertices(),
                                                   m->GetNumBytesPerVertex(), &center, &radius);
            m->UnlockVertexBuffer();
            if (FAILED(hr)) continue;
            Sphere s;
            math::transformCoord(&center.x, world, s.c);
            // The row lengths are the scale along each axis when the matrix is scale times
            // rotation. The largest keeps uneven scaling covered: scales 1, 2 and 3 turn radius 2
            // into 6.
            float scale = 0;
            for (int r = 0; r < 3; ++r) scale = std::max(scale, math::length3(world.m[r]));
            s.r = radius * scale;
            out.push_back(s);
        }
        collectSpheres(f->pFrameFirstChild, world, out);
    }
}

}  // namespace

// The centre is the plain mean of the sphere centres, and the radius reaches the far side of the
// farthest sphere. Spheres at x 0 and 4 with radii 1 and 2 give centre 2 and radius 4. A tree
// without meshes, or a null root, gives zeros and still succeeds.
HRESULT D3DXFrameCalculateBoundingSphere(const D3DXFRAME* frameRoot, D3DXVECTOR3* objectCenter,
                                         FLOAT* objectRadius) {
    if (!objectCenter || !objectRadius) return D3DERR_INVALIDCALL;
    std::vector<Sphere> spheres;
    collectSpheres(frameRoot, math::identity(), spheres);
    float c[3] = {0, 0, 0}, r = 0;
    if (!spheres.empty()) {
        for (const Sphere& s : spheres)
            for (int k = 0; k < 3; ++k) c[k] += s.c[k] / float(spheres.size());
        for (const Sphere& s : spheres) {
            float d[3] = {s.c[0] - c[0], s.c[1] - c[1], s.c[2] - c[2]};
            r = std::max(r, math::length3(d) + s.r);
        }
    }
    objectCenter->x = c[0];
    objectCenter->y = c[1];
    objectCenter->z = c[2];
    *objectRadius = r;
    return D3D_OK;
}
