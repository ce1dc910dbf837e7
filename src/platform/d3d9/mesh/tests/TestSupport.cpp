/*
 * Loads .x files for the tests, tracks what the loader allocates, and turns a loaded tree into
 * text. Loaded passes its own TestAllocator to the D3DX loader, which calls back into it for
 * frames and mesh containers; the allocator makes deep copies or takes references and counts live
 * objects. On destruction D3DXFrameDestroy returns the tree through the same allocator, so the
 * counts fall back to zero if nothing was lost. The summary and lookup helpers walk the finished
 * tree through its sibling, child and container links and take no ownership.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstring>

namespace xtest {

std::string fixture(const std::string& name) {
    return std::string(DOVA_XFIXTURES) + "/" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers have
// to test for emptiness.
std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

namespace {
// Null and empty names both become null, so code reading names has to expect null. The copy comes
// from new[] and is freed with delete[], which accepts null.
char* dup(LPCSTR s) {
    if (!s || !*s) return nullptr;
    char* d = new char[std::strlen(s) + 1];
    std::strcpy(d, s);
    return d;
}
}  // namespace

HRESULT TestAllocator::CreateFrame(LPCSTR name, D3DXFRAME** newFrame) {
    // The braces zero the structure, so the sibling, child and container links start out null.
    auto* f = new D3DXFRAME{};
    f->Name = dup(name);
    *newFrame = f;
    ++liveFrames;
    return S_OK;
}

HRESULT TestAllocator::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                           const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE*,
                                           DWORD numMaterials, const DWORD* adjacency,
                                           ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** out) {
    *out = nullptr;
    // Other mesh types are refused before anything is allocated, so this failure leaves nothing to
    // free and the counter unchanged.
    if (meshData->Type != D3DXMESHTYPE_MESH) return E_FAIL;
    auto* c = new D3DXMESHCONTAINER{};
    c->Name = dup(name);
    c->MeshData = *meshData;
    // Copying the structure copies just the pointer; this reference keeps the mesh alive until
    // DestroyMeshContainer releases it.
    c->MeshData.pMesh->AddRef();
    numMaterialsSeen.push_back(numMaterials);
    c->NumMaterials = numMaterials;
    // At least one element is allocated, so the pointer is valid even for a mesh without
    // materials.
    c->pMaterials = new D3DXMATERIAL[numMaterials ? numMaterials : 1]{};
    for (DWORD i = 0; i < numMaterials; ++i) {
        c->pMaterials[i] = materials[i];
        // The structure copy still points to the caller's string. It needs its own copy, because
        // DestroyMeshContainer deletes it.
        c->pMaterials[i].pTextureFilename = dup(materials[i].pTextureFilename);
    }
    DWORD faces = meshData->pMesh->GetNumFaces();
    c->pAdjacency = new DWORD[faces * 3];
    std::memcpy(c->pAdjacency, adjacency, faces * 3 * sizeof(DWORD));
    c->pSkinInfo = skinInfo;
    if (skinInfo) skinInfo->AddRef();
    *out = c;
    ++liveContainers;
    return S_OK;
}

// Frees the frame alone; D3DXFrameDestroy takes care of its children and containers.
HRESULT TestAllocator::DestroyFrame(D3DXFRAME* frame) {
    delete[] frame->Name;
    delete frame;
    --liveFrames;
    return S_OK;
}

// Undoes CreateMeshContainer. The texture names must go before the material array that holds their
// pointers, and NumMaterials must still have its creation value.
HRESULT TestAllocator::DestroyMeshContainer(D3DXMESHCONTAINER* c) {
    delete[] c->Name;
    for (DWORD i = 0; i < c->NumMaterials; ++i) delete[] c->pMaterials[i].pTextureFilename;
    delete[] c->pMaterials;
    delete[] c->pAdjacency;
    if (c->pSkinInfo) c->pSkinInfo->Release();
    c->MeshData.pMesh->Release();
    delete c;
    --liveContainers;
    return S_OK;
}

// The allocator is a member and outlives this body, so D3DXFrameDestroy can still call it. The
// controller goes first, while the frames it animates still exist.
Loaded::~Loaded() {
    if (anim) anim->Release();
    if (root) D3DXFrameDestroy(root, &alloc);
}

// The loader writes straight into root and anim, so an object is meant for one load. The result
// code stays in hr for tests that need more than success or failure.
bool Loaded::fromFile(const std::string& path, IDirect3DDevice9* device) {
    hr = D3DXLoadMeshHierarchyFromXA(path.c_str(), D3DXMESH_MANAGED, device, &alloc, nullptr, &root, &anim);
    return SUCCEEDED(hr);
}

bool Loaded::fromMemory(const std::string& bytes, IDirect3DDevice9* device) {
    hr = D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), DWORD(bytes.size()), D3DXMESH_MANAGED, device,
                                            &alloc, nullptr, &root, &anim);
    return SUCCEEDED(hr);
}

namespace {

// Hashes bytewise with xor, then multiply, so order matters. Passing an earlier result as h
// continues that hash over another buffer.
uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The loop follows siblings at one depth and the recursion goes down to children, so a null frame
// simply ends the walk.
void dump(const D3DXFRAME* f, int depth, std::string& s) {
    char b[256];
    for (; f; f = f->pFrameSibling) {
        s += std::string(size_t(depth), ' ') + "Frame " + (f->Name ? f->Name : "<>") + " [";
        for (int k = 0; k < 16; ++k) {
            // Reads the matrix as 16 consecutive floats starting at _11. Five significant digits
            // hide tiny rounding differences, whereas the mesh hash below reacts to a single
            // changed bit.
            std::snprintf(b, sizeof b, "%s%.5g", k ? "," : "", double((&f->TransformationMatrix._11)[k]));
            s += b;
        }
        s += "]\n";
        for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
            ID3DXMesh* m = c->MeshData.pMesh;
            void* vb;
            void* ib;
            m->LockVertexBuffer(D3DLOCK_READONLY, &vb);
            m->LockIndexBuffer(D3DLOCK_READONLY, &ib);
            DWORD* attr;
            m->LockAttributeBuffer(D3DLOCK_READONLY, &attr);
            uint64_t h = fnv(vb, size_t(m->GetNumVertices()) * m->GetNumBytesPerVertex());
            // The index size follows the mesh options, 4 or 2 bytes, so that exactly three indices
            // per face are hashed.
            h = fnv(ib, size_t(m->GetNumFaces()) * 3 * ((m->GetOptions() & D3DXMESH_32BIT) ? 4 : 2), h);
            h = fnv(attr, size_t(m->GetNumFaces()) * 4, h);
            m->UnlockAttributeBuffer();
            m->UnlockIndexBuffer();
            m->UnlockVertexBuffer();
            std::snprintf(b, sizeof b, " Mesh %s v=%u f=%u fvf=%x hash=%llx materials=%u\n",
                          c->Name ? c->Name : "<>", unsigned(m->GetNumVertices()), unsigned(m->GetNumFaces()),
                          unsigned(m->GetFVF()), (unsigned long long)h, unsigned(c->NumMaterials));
            s += std::string(size_t(depth), ' ') + b;
            for (DWORD i = 0; i < c->NumMaterials; ++i) {
                const D3DMATERIAL9& d = c->pMaterials[i].MatD3D;
                std::snprintf(b, sizeof b, "  material %.4g %.4g %.4g %.4g power %.4g tex %s\n",
                              double(d.Diffuse.r), double(d.Diffuse.g), double(d.Diffuse.b),
                              double(d.Diffuse.a), double(d.Power),
                              c->pMaterials[i].pTextureFilename ? c->pMaterials[i].pTextureFilename : "-");
                s += std::string(size_t(depth), ' ') + b;
            }
            if (ID3DXSkinInfo* sk = c->pSkinInfo)
                for (DWORD i = 0; i < sk->GetNumBones(); ++i) {
                    std::snprintf(b, sizeof b, "  bone %s influences %u offset y %.5g\n", sk->GetBoneName(i),
                                  unsigned(sk->GetNumBoneInfluences(i)),
                                  double(sk->GetBoneOffsetMatrix(i)->_42));
                    s += std::string(size_t(depth), ' ') + b;
                }
        }
        dump(f->pFrameFirstChild, depth + 1, s);
    }
}

// Searches depth first: a frame's own containers, then its children, then its next sibling. With
// duplicate names the first in that order wins, and null means no match.
D3DXMESHCONTAINER* find(D3DXFRAME* f, const char* name) {
    for (; f; f = f->pFrameSibling) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer)
            if (c->Name && std::strcmp(c->Name, name) == 0) return c;
        if (D3DXMESHCONTAINER* r = find(f->pFrameFirstChild, name)) return r;
    }
    return nullptr;
}

}  // namespace

// An empty tree gives an empty string.
std::string summary(const D3DXFRAME* root) {
    std::string s;
    dump(root, 0, s);
    return s;
}

// The result still belongs to the tree and becomes invalid when the tree is destroyed.
D3DXMESHCONTAINER* findContainer(D3DXFRAME* root, const char* name) {
    return find(root, name);
}

}  // namespace xtest
