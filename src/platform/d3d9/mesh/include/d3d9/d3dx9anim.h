// Our D3DX hierarchy layer: loading a .X file (text, binary with 32- or 64-bit
// floats, or compressed) into frames and mesh containers through the caller's
// allocator, the frame helpers and the animation controller.
#pragma once
#include "d3d9/d3dx9mesh.h"

enum D3DXMESHDATATYPE : DWORD {
    D3DXMESHTYPE_MESH = 0x001,
    D3DXMESHTYPE_PMESH = 0x002,
    D3DXMESHTYPE_PATCHMESH = 0x003
};

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    union {
        ID3DXMesh* pMesh;
        ID3DXPMesh* pPMesh;
        ID3DXPatchMesh* pPatchMesh;
    };
};

struct D3DXEFFECTDEFAULT {
    LPSTR pParamName;
    DWORD Type;
    DWORD NumBytes;
    LPVOID pValue;
};

struct D3DXEFFECTINSTANCE {
    LPSTR pEffectFilename;
    DWORD NumDefaults;
    D3DXEFFECTDEFAULT* pDefaults;
};

struct D3DXMESHCONTAINER {
    LPSTR Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};

struct D3DXFRAME {
    LPSTR Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};
typedef D3DXFRAME* LPD3DXFRAME;
typedef D3DXMESHCONTAINER* LPD3DXMESHCONTAINER;

// The caller's allocator: the loader asks it for every frame and mesh container and
// D3DXFrameDestroy hands them back. CreateMeshContainer takes its own references on the
// mesh and the skin information it keeps; the loader releases its own after the call.
struct ID3DXAllocateHierarchy {
    virtual HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) = 0;
    virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                        const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                        const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                        D3DXMESHCONTAINER** newMeshContainer) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) = 0;

protected:
    ~ID3DXAllocateHierarchy() = default;
};
typedef ID3DXAllocateHierarchy* LPD3DXALLOCATEHIERARCHY;

// User data loading is not offered: the loader accepts only a null loader.
struct ID3DXLoadUserData;
struct ID3DXAnimationCallbackHandler;

// Plays the file's first animation set on track 0 (looping, speed 1, weight 1): AdvanceTime
// moves the clock by the given seconds and writes every animated frame's
// TransformationMatrix (scale, then rotation, then translation; matrix keys as they are).
// The .X ticks per second (AnimTicksPerSecond, 4800 when absent) convert seconds to keys.
struct ID3DXAnimationController : IUnknown {
    virtual HRESULT AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler* callbackHandler) = 0;
    virtual HRESULT ResetTime() = 0;
    virtual double GetTime() = 0;
    virtual UINT GetNumAnimationSets() = 0;
};
typedef ID3DXAnimationController* LPD3DXANIMATIONCONTROLLER;

// Loads a .X file into a frame tree. A file with one top-level frame gives that frame as
// root; otherwise every top-level frame (and every top-level mesh, each in an unnamed frame)
// becomes a root-level sibling, in file order. animController receives a controller only when
// the file holds animation sets. Bad input (malformed data, an index or count that does not fit
// what it addresses, a skin bone naming no frame) fails the load; everything made so far is
// given back to the allocator. dova::d3dx::lastLoadError() explains the last failure.
HRESULT D3DXLoadMeshHierarchyFromXA(LPCSTR filename, DWORD meshOptions, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* userDataLoader,
                                    D3DXFRAME** frameHierarchy, ID3DXAnimationController** animController);
HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD meshOptions,
                                           IDirect3DDevice9* device, ID3DXAllocateHierarchy* alloc,
                                           ID3DXLoadUserData* userDataLoader, D3DXFRAME** frameHierarchy,
                                           ID3DXAnimationController** animController);
#define D3DXLoadMeshHierarchyFromX D3DXLoadMeshHierarchyFromXA

// Hands every mesh container and frame of the tree (siblings included) back to alloc.
HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* alloc);
// First frame (depth first: frame, children, then siblings) whose name equals name exactly.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* frameRoot, LPCSTR name);
// Sphere around every mesh of the tree, each placed by its frames' TransformationMatrix chain.
HRESULT D3DXFrameCalculateBoundingSphere(const D3DXFRAME* frameRoot, D3DXVECTOR3* objectCenter,
                                         FLOAT* objectRadius);

namespace dova::d3dx {

// Text of the last load failure on this thread ("" after a success).
const char* lastLoadError();

}  // namespace dova::d3dx
