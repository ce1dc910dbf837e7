// Shared helpers of the mesh layer's tests: an allocator shaped like the
// engine's, fixture paths and a printable summary of a loaded hierarchy.
#pragma once
#include <string>
#include <vector>

#include "d3d9/d3dx9anim.h"

namespace xtest {

std::string fixture(const std::string& name);
std::vector<uint8_t> readAll(const std::string& path);

// Copies names, materials (texture names included) and adjacency; keeps its own references on
// the mesh and the skin information; counts what is alive.
class TestAllocator : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) override;
    int liveFrames = 0;
    int liveContainers = 0;
    std::vector<DWORD> numMaterialsSeen;
};

// A loaded hierarchy that gives itself back on destruction.
struct Loaded {
    TestAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* anim = nullptr;
    HRESULT hr = E_FAIL;
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    ~Loaded();
    bool fromFile(const std::string& path, IDirect3DDevice9* device = nullptr);
    bool fromMemory(const std::string& bytes, IDirect3DDevice9* device = nullptr);
};

// Frames (names, matrices), containers (names, counts, FVF, materials, texture names,
// bones with influences) and a hash of every vertex and index buffer.
std::string summary(const D3DXFRAME* root);
D3DXMESHCONTAINER* findContainer(D3DXFRAME* root, const char* name);

}  // namespace xtest
