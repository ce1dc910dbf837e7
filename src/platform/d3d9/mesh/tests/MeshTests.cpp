// Meshes: clone, locks, optimisation, attribute table, intersection, skinning
// and drawing through the CPU device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestSupport.h"

using namespace xtest;

namespace {

// Two triangles in the z = 1 plane: (0,0)-(1,0)-(0,1) attribute 1, (1,0)-(1,1)-(0,1) attribute 0,
// plus an unused vertex 4 in the middle of the list order.
ID3DXMesh* makeQuad(DWORD options = D3DXMESH_MANAGED) {
    ID3DXMesh* m = nullptr;
    // The caller owns the returned reference and must release it. Position and normal make six
    // floats per vertex, which is the step used in the fill loop.
    if (FAILED(D3DXCreateMeshFVF(2, 5, options, D3DFVF_XYZ | D3DFVF_NORMAL, nullptr, &m))) return nullptr;
    float* v;
    m->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const float pos[5][3] = {{0, 0, 1}, {1, 0, 1}, {9, 9, 9}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        std::memcpy(v + i * 6, pos[i], 12);
        v[i * 6 + 3] = 0;
        v[i * 6 + 4] = 0;
        v[i * 6 + 5] = -1;
    }
    m->UnlockVertexBuffer();
    WORD* ix;
    m->LockIndexBuffer(0, reinterpret_cast<void**>(&ix));
    // These are 16-bit indices, so the options passed in must not include D3DXMESH_32BIT. No
    // triangle uses index 2, which gives the compaction test a vertex to drop.
    const WORD idx[6] = {0, 1, 4, 1, 3, 4};
    std::memcpy(ix, idx, sizeof idx);
    m->UnlockIndexBuffer();
    DWORD* a;
    m->LockAttributeBuffer(0, &a);
    a[0] = 1;
    a[1] = 0;
    m->UnlockAttributeBuffer();
    return m;
}

}  // namespace

TEST(Mesh, CloneChangesFormatAndKeepsData) {
    ID3DXMesh* m = makeQuad();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetNumBytesPerVertex(), 24u);
    ID3DXMesh* c = nullptr;
    ASSERT_EQ(m->CloneMeshFVF(D3DXMESH_32BIT, D3DFVF_XYZ | D3DFVF_TEX1, nullptr, &c), D3D_OK);
    // Position (12 bytes) plus one pair of texture coordinates (8 bytes) makes 20, so vertex 3
    // starts at float 5 * 3 = 15 below.
    EXPECT_EQ(c->GetNumBytesPerVertex(), 20u);
    EXPECT_EQ(c->GetOptions(), DWORD(D3DXMESH_32BIT));
    float* v;
    c->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    EXPECT_EQ(v[5 * 3 + 0], 1.0f);  // vertex 3 position x
    EXPECT_EQ(v[5 * 3 + 3], 0.0f);  // new texture coordinate zero
    c->UnlockVertexBuffer();
    DWORD* ix;
    c->LockIndexBuffer(0, reinterpret_cast<void**>(&ix));
    // The clone was asked for 32-bit indices, so they are read as DWORDs. The source list is 0, 1,
    // 4, 1, 3, 4, and slot 4 must still hold 3.
    EXPECT_EQ(ix[4], 3u);
    c->UnlockIndexBuffer();

    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(m->GetDeclaration(decl), D3D_OK);
    EXPECT_EQ(decl[1].Usage, D3DDECLUSAGE_NORMAL);
    // Stream 0xFF marks the end of a declaration, so position and normal are its two real
    // elements.
    EXPECT_EQ(decl[2].Stream, 0xFF);
    ID3DXMesh* same = nullptr;
    ASSERT_EQ(m->CloneMesh(D3DXMESH_MANAGED, decl, nullptr, &same), D3D_OK);
    // Going from FVF to declaration and back must not lose the FVF code.
    EXPECT_EQ(same->GetFVF(), m->GetFVF());
    same->Release();
    c->Release();
    m->Release();
}

TEST(Mesh, OptimizeCompactsAndSortsAttributes) {
    ID3DXMesh* m = makeQuad();
    DWORD faceRemap[2];
    ID3DXBuffer* vremap = nullptr;
    // Adjacency takes three entries per face, one for each edge.
    DWORD adj[6];
    ASSERT_EQ(
        m->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT, nullptr, adj, faceRemap, &vremap),
        D3D_OK);
    EXPECT_EQ(m->GetNumVertices(), 4u);
    ASSERT_NE(vremap, nullptr);
    const DWORD* vr = static_cast<const DWORD*>(vremap->GetBufferPointer());
    // The remap is indexed by new vertex and yields the old one: new vertex 2 was vertex 3.
    EXPECT_EQ(vr[2], 3u);  // unused vertex 2 dropped, the rest keep their order
    vremap->Release();
    // The second triangle has attribute 0, so sorting by attribute swaps the two faces.
    EXPECT_EQ(faceRemap[0], 1u);
    EXPECT_EQ(faceRemap[1], 0u);
    D3DXATTRIBUTERANGE table[4];
    // On input this is the capacity of the table, on output the number of ranges.
    DWORD n = 4;
    ASSERT_EQ(m->GetAttributeTable(table, &n), D3D_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 1u);
    // The faces share the edge between old vertices 1 and 4. Which of the three slots names the
    // neighbour depends on the vertex order within the face, so any of them will do.
    EXPECT_EQ(adj[0] == 1u || adj[1] == 1u || adj[2] == 1u, true);
    WORD* ix;
    m->LockIndexBuffer(0, reinterpret_cast<void**>(&ix));
    // The first face is now the old second one, 1, 3, 4, which the vertex remap turns into 1, 2,
    // 3.
    EXPECT_EQ(ix[0], 1u);
    EXPECT_EQ(ix[1], 2u);  // old vertex 3
    m->UnlockIndexBuffer();
    m->Release();
}

TEST(Mesh, IntersectHitsAndMisses) {
    ID3DXMesh* m = makeQuad();
    D3DXVECTOR3 o(0.25f, 0.25f, -1.0f), d(0, 0, 2.0f);
    BOOL hit = FALSE;
    DWORD face = 99;
    float u = 0, v = 0, dist = 0;
    DWORD count = 0;
    ID3DXBuffer* all = nullptr;
    ASSERT_EQ(D3DXIntersect(m, &o, &d, &hit, &face, &u, &v, &dist, &all, &count), D3D_OK);
    EXPECT_TRUE(hit);
    EXPECT_EQ(face, 0u);
    // The plane lies 2 units from the origin of the ray and the direction has length 2, so the
    // result is 1.
    EXPECT_FLOAT_EQ(dist, 1.0f);  // in units of the direction's length
    // The hit is v0 + u * (v1 - v0) + v * (v2 - v0). With corners (0,0), (1,0) and (0,1), u and v
    // equal the x and y of the hit point.
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    EXPECT_EQ(count, 1u);
    ASSERT_NE(all, nullptr);
    all->Release();

    // Here x + y = 1.5 lies beyond the diagonal x + y = 1, so the second triangle is hit. The null
    // arguments also check that those outputs are optional.
    D3DXVECTOR3 o2(0.75f, 0.75f, -1.0f);
    ASSERT_EQ(D3DXIntersect(m, &o2, &d, &hit, &face, nullptr, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(hit);
    EXPECT_EQ(face, 1u);

    struct Miss {
        // The rays pass beside the quad, point away from it, and run parallel to its plane.
        D3DXVECTOR3 o, d;
    } misses[] = {{{2, 2, -1}, {0, 0, 1}}, {{0.25f, 0.25f, -1}, {0, 0, -1}}, {{0.25f, 0.25f, -1}, {1, 0, 0}}};
    for (const Miss& ms : misses) {
        // Presetting TRUE makes the test fail if the call leaves the flag untouched.
        hit = TRUE;
        ASSERT_EQ(D3DXIntersect(m, &ms.o, &ms.d, &hit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  D3D_OK);
        EXPECT_FALSE(hit);
    }
    m->Release();
}

TEST(Mesh, PickingTheHeadFromFrontAndBeside) {
    Loaded h;
    ASSERT_TRUE(h.fromFile(fixture("head.x")));
    // The mesh is borrowed from the loaded hierarchy, which releases it on destruction, so there
    // is no Release here.
    ID3DXMesh* face = findContainer(h.root, "faceShape")->MeshData.pMesh;
    D3DXVECTOR3 front(0, 0, -5), forward(0, 0, 1), beside(3, 0, -5);
    BOOL hit;
    float dist;
    ASSERT_EQ(D3DXIntersect(face, &front, &forward, &hit, nullptr, nullptr, nullptr, &dist, nullptr, nullptr),
              D3D_OK);
    EXPECT_TRUE(hit);
    // The direction has unit length, so the distance is 5 - 0.55 = 4.45 in mesh units. The
    // tolerance allows for flat triangles in place of the curved surface.
    EXPECT_NEAR(dist, 4.45f, 0.05f);  // the near side of the ellipsoid, radius 0.55
    ASSERT_EQ(
        D3DXIntersect(face, &beside, &forward, &hit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        D3D_OK);
    EXPECT_FALSE(hit);
}

TEST(Mesh, SkinningMovesInfluencedVertices) {
    Loaded h;
    ASSERT_TRUE(h.fromFile(fixture("head.x")));
    D3DXMESHCONTAINER* c = findContainer(h.root, "mouthShape");
    ID3DXSkinInfo* skin = c->pSkinInfo;
    ID3DXMesh* mesh = c->MeshData.pMesh;
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    ASSERT_EQ(mesh->GetDeclaration(decl), D3D_OK);
    ID3DXMesh* clone = nullptr;
    // Cloning with the mesh's own declaration gives source and destination the same layout, which
    // the float-by-float comparison needs.
    ASSERT_EQ(mesh->CloneMesh(D3DXMESH_MANAGED, decl, nullptr, &clone), D3D_OK);

    // Bind pose: bone matrix = offset x frame matrix = identity, so nothing moves.
    std::vector<D3DXMATRIX> bones(skin->GetNumBones());
    for (DWORD b = 0; b < skin->GetNumBones(); ++b) {
        D3DXMATRIX& m = bones[b];
        std::memset(&m, 0, sizeof m);
        m._11 = m._22 = m._33 = m._44 = 1;
    }
    void* src;
    void* dst;
    // Both buffers stay locked across the two skinning calls, because the raw pointers are used
    // until the final comparison.
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &src);
    clone->LockVertexBuffer(0, &dst);
    ASSERT_EQ(skin->UpdateSkinnedMesh(bones.data(), nullptr, src, dst), D3D_OK);
    const DWORD floats = mesh->GetNumVertices() * mesh->GetNumBytesPerVertex() / 4;
    for (DWORD i = 0; i < floats; ++i)
        ASSERT_NEAR(static_cast<const float*>(dst)[i], static_cast<const float*>(src)[i], 1e-6) << i;

    // Jaw down by 0.1: fully jaw-weighted vertices move 0.1, the others less or not at all.
    DWORD jaw = 0;
    while (std::strcmp(skin->GetBoneName(jaw), "Bone_Jaw") != 0) ++jaw;
    // With row vectors _42 is the y translation.
    bones[jaw]._42 = -0.1f;
    // Skinning starts again from the untouched source, so the result does not build on the first
    // call.
    ASSERT_EQ(skin->UpdateSkinnedMesh(bones.data(), nullptr, src, dst), D3D_OK);
    std::vector<DWORD> verts(skin->GetNumBoneInfluences(jaw));
    std::vector<float> weights(verts.size());
    skin->GetBoneInfluence(jaw, verts.data(), weights.data());
    const DWORD stride = mesh->GetNumBytesPerVertex() / 4;
    const float* s = static_cast<const float*>(src);
    const float* d = static_cast<const float*>(dst);
    // An empty influence list would let the loop below pass without checking anything.
    ASSERT_FALSE(verts.empty());
    // Bones other than the jaw are still identity, so a vertex moves in proportion to its jaw
    // weight: a weight of 0.5 lowers it by 0.05. Float 1 of a vertex is its y.
    for (size_t i = 0; i < verts.size(); ++i)
        EXPECT_NEAR(d[verts[i] * stride + 1], s[verts[i] * stride + 1] - 0.1f * weights[i], 1e-5) << verts[i];
    clone->UnlockVertexBuffer();
    mesh->UnlockVertexBuffer();
    clone->Release();
}

TEST(Mesh, DrawSubsetThroughTheDevice) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = reinterpret_cast<HWND>(uintptr_t(0x2001));
    pp.Windowed = TRUE;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                &dev),
              D3D_OK);
    ID3DXMesh* m = nullptr;
    // XYZRHW positions are already in screen space, so the test needs no matrices and gives the
    // corners in pixels.
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, dev, &m), D3D_OK);
    // The members must match the vertex format in order and size: four floats and a colour, 20
    // bytes.
    struct V {
        float x, y, z, w;
        DWORD c;
    } * v;
    m->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    v[0] = {0, 0, 0.5f, 1, 0xFFFF0000};
    v[1] = {32, 0, 0.5f, 1, 0xFFFF0000};
    v[2] = {0, 32, 0.5f, 1, 0xFFFF0000};
    m->UnlockVertexBuffer();
    WORD* ix;
    m->LockIndexBuffer(0, reinterpret_cast<void**>(&ix));
    ix[0] = 0;
    ix[1] = 1;
    ix[2] = 2;
    m->UnlockIndexBuffer();
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Without culling the winding of the triangle does not matter.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    EXPECT_EQ(m->DrawSubset(0), D3D_OK);
    EXPECT_EQ(m->DrawSubset(5), D3D_OK);  // no faces of that attribute: nothing drawn
    dev->EndScene();
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // GetRenderTargetData copies into a system-memory surface of the same size and format, which
    // can then be locked for reading.
    IDirect3DSurface9* sys = nullptr;
    dev->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    dev->GetRenderTargetData(bb, sys);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Rows are stepped by Pitch, which can exceed 32 * 4 bytes. The mask drops the unused X byte.
    // The lambda reads through the locked rectangle, so it is valid until UnlockRect.
    auto px = [&](int x, int y) {
        DWORD p;
        std::memcpy(&p, static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        return p & 0x00FFFFFF;
    };
    // The long edge runs along x + y = 32: (4,4) lies inside and is red, (28,28) lies outside and
    // keeps the clear colour.
    EXPECT_EQ(px(4, 4), 0x00FF0000u);
    EXPECT_EQ(px(28, 28), 0x00000000u);
    sys->UnlockRect();
    sys->Release();
    bb->Release();
    m->Release();
    // A mesh without device cannot draw.
    ID3DXMesh* nodev = makeQuad();
    EXPECT_EQ(nodev->DrawSubset(0), D3DERR_INVALIDCALL);
    nodev->Release();
    dev->Release();
    d3d->Release();
}

TEST(Mesh, BoundingSphereOfPoints) {
    const float pts[4][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, -2, 0}};
    D3DXVECTOR3 c;
    float r;
    // The stride of 12 bytes matches three packed floats. The points are symmetric about the
    // origin, and the farthest ones, at y = 2 and y = -2, set the radius.
    ASSERT_EQ(D3DXComputeBoundingSphere(reinterpret_cast<const D3DXVECTOR3*>(pts), 4, 12, &c, &r), D3D_OK);
    EXPECT_FLOAT_EQ(c.x, 0);
    EXPECT_FLOAT_EQ(c.y, 0);
    EXPECT_FLOAT_EQ(r, 2);
}
