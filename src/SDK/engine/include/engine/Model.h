// A model: one .X mesh hierarchy on the engine's device with its materials, textures,
// skinning, blend-shape data, shown parts and the animations and instances that belong to it.
// The model pointer is the object handle of the engine interface.
#pragma once

#include <cstdint>
#include <vector>

#include "d3d9/d3dx9.h"
#include "d3d9/d3dx9anim.h"
#include "engine/EngineMutex.h"
#include "engine/MeshFrame.h"
#include "engine/PickTarget.h"

struct COptimizeData;
struct COptimizeBinaryData;
struct CVertexDuplicationIndices;
struct CObjMeshData;
class CObjectAnimation;
class C3DObjectInstance;
namespace dova::blend {
struct BaseVertices;
}

// One texture of a model: the cache holds one per distinct file name met while loading,
// the preloaded list the textures that preloadTexture made.
struct TextureRecord {
    char* name = nullptr;  // owned, may be null
    IDirect3DTexture9* texture = nullptr;
    BYTE loaded = 0;      // 1: made by the loader, or a displaced own texture kept by a swap
    BYTE swappedOut = 0;  // 1: a preloaded texture sits in this cache record (not owned then)
};

// A mesh container shown through a part; names are owned copies.
struct PartRecord {
    char* frameName = nullptr;
    char* meshName = nullptr;
};

struct MeshContainer : D3DXMESHCONTAINER {
    D3DXMATERIAL* materials = nullptr;  // NumMaterials entries; texture names point into the cache
    ID3DXMesh* skinnedClone = nullptr;
    D3DXMATRIX* boneOffsets = nullptr;
    D3DXMATRIX** boneMatrixPointers = nullptr;
    DWORD vertexDwords = 0;
    // Eight floats per vertex as loaded, numbered as in the file (compaction may renumber the
    // mesh's vertices afterwards; the record maps the numbers).
    dova::blend::BaseVertices* baseVertices = nullptr;
};

class CMeshHierarchy;

class CAllocateHierarchy : public ID3DXAllocateHierarchy {
public:
    CAllocateHierarchy() = default;
    virtual ~CAllocateHierarchy() = default;
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) override;
    virtual void setFolder(const char* path);
    virtual void setOwner(CMeshHierarchy* owner) { m_owner = owner; }

private:
    char m_folder[260] = {};
    CMeshHierarchy* m_owner = nullptr;
};

class CMeshHierarchy {
public:
    CMeshHierarchy() = default;
    CMeshHierarchy(const CMeshHierarchy&) = delete;
    CMeshHierarchy& operator=(const CMeshHierarchy&) = delete;

    // sourceKind 1: source is size bytes of .X data; otherwise a file path.
    HRESULT load(const void* source, DWORD size, int sourceKind, const char* folder);
    void update(float time, const D3DXMATRIX* parent);
    void updateFrameMatrices(D3DXFRAME* frame, const D3DXMATRIX* parent);
    void updateSkinning(D3DXFRAME* frame);
    bool setupSkinning(D3DXFRAME* frame);
    MeshContainer* findContainer(const char* name) const;
    MeshFrame* findFrame(const char* name) const;
    TextureRecord* findCacheRecord(const char* name) const;

    ID3DXAnimationController* animationController = nullptr;
    D3DXMATRIX* boneMatrices = nullptr;
    int maxBones = 0;
    float clock = 0.f;
    float timeDivisor = 1.0f;
    D3DXVECTOR3 sphereCentre{0, 0, 0};
    float sphereRadius = 0.f;
    CMeshHierarchy* source = nullptr;
    MeshFrame* root = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<TextureRecord*> textureCache;
    std::vector<TextureRecord*> preloadedTextures;
    std::vector<PartRecord*> shownParts;
    std::vector<char*> bhFrameNames;
    ID3DXEffect* effect = nullptr;
};

class CMeshModel {
public:
    CMeshModel() = default;
    virtual ~CMeshModel() = default;
    virtual void idle() {}
    CMeshModel(const CMeshModel&) = delete;
    CMeshModel& operator=(const CMeshModel&) = delete;

    CMeshHierarchy hierarchy;
    int meshOption = 0;
    CEngineMutex lock;
    int isCopy = 0;
    CVertexDuplicationIndices* duplicationChain = nullptr;
    char* xPath = nullptr;
    int partsShown = 0;
};

class C3DObject : public CMeshModel, public CEngineObject, public CPickTarget {
public:
    C3DObject() = default;
    ~C3DObject() override;

    // Loading (the engine holds its lock). sourceKind 1: source is dataSize bytes in memory.
    HRESULT load(IDirect3DDevice9* device, const void* source, DWORD size, int sourceKind, int meshOption,
                 const char* folder);
    bool loadOptimizeFromFolder(const char* folder);
    bool loadOptimizeText(const char* text);
    bool loadOptimizeBinary(const char* path);
    void attachOptimize(COptimizeData* data);
    // A new model sharing this one's frames, meshes and textures; drawn blended.
    C3DObject* makeCopy();

    // Every frame's local and saved-pose matrices back to the as-loaded ones.
    void resetPose();
    MeshFrame* rootFrame() const { return hierarchy.root; }
    bool isVertical() const { return rotationOption != 0; }
    CEngineMutex& modelLock() { return lock; }

    // Drawing (the view holds the engine lock).
    int render(D3DXMATRIX world);
    void update(float time, const D3DXMATRIX* parent) { hierarchy.update(time, parent); }
    // Keeps the first effect it is given; null forgets the effect (its view is letting it go).
    // Holds a reference while it keeps one.
    void setEffect(ID3DXEffect* effect);
    ID3DXEffect* effect() const { return hierarchy.effect; }

    IDirect3DDevice9* getDevice() override { return hierarchy.device; }
    bool intersect(const float* origin, const float* direction) override;

    // Parts, textures, vertices, blend weights.
    bool isMeshShown(const char* meshName) const;
    bool showPart(const char* frameName, const char* partName);
    bool autoShowParts();
    void restoreParts();
    bool loadObjectTexture(const void* data, int size, const char* name);
    HRESULT preloadTexture(const char* name, const void* data, int size, int kind);
    void releaseTexture(const char* name);
    void swapTexture(const char* from, const char* to);
    bool loadVertexDuplicationIndices();
    CVertexDuplicationIndices* findVertexDuplication(const char* meshName) const;
    void replaceVertices(const CObjMeshData* vertices, const char* mesh);
    // 32 weights, indexed by shape number.
    void applyBlendWeights(const float* weights);
    void getInitialCameraPosition(float& x, float& y, float& z) const;

    void addInstance(C3DObjectInstance* instance);
    void removeInstance(C3DObjectInstance* instance);
    // Takes the animation out of the list; the caller first drops it from the listed instances.
    void addAnimation(CObjectAnimation* animation);
    void removeAnimation(CObjectAnimation* animation);
    const std::vector<CObjectAnimation*>& animations() const { return m_animations; }
    const std::vector<C3DObjectInstance*>& instances() const { return m_instances; }

    int rotationOption = 0;
    COptimizeData* optimizeText = nullptr;
    COptimizeBinaryData* optimizeBinary = nullptr;
    int optimizeForm = 1;

private:
    void draw(D3DXFRAME* frame, bool blended);
    void drawContainer(MeshContainer* container, MeshFrame* frame);
    void drawContainerBlended(MeshContainer* container, MeshFrame* frame);
    void drawMaterials(MeshContainer* container, bool switchBlending, DWORD& blending, bool* switched);
    bool intersectFrame(D3DXFRAME* frame, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    void freeDuplicationChain();
    void adoptOptimizeText(COptimizeData* data);

    std::vector<CObjectAnimation*> m_animations;
    std::vector<C3DObjectInstance*> m_instances;
    // Blend-shape data received from the source by a copy: the source frees it.
    COptimizeData* m_sharedText = nullptr;
    COptimizeBinaryData* m_sharedBinary = nullptr;
    // The text-form data was read by this model (not attached by a caller).
    bool m_textReadHere = false;
};
