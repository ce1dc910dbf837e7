// Model loading: the hierarchy allocator, skinning set-up, blend-shape data, copies and
// destruction.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Path.h"
#include "engine/BlendApply.h"
#include "engine/Model.h"
#include "engine/OptimizeData.h"
#include "engine/XTextParser.h"
#include "ModelStrings.h"

namespace {

dova::blend::BaseVertices* baseOf(const MeshContainer* c) {
    return c->baseVertices;
}

// Skin influences follow the vertices that a compaction kept.
ID3DXSkinInfo* remapSkin(ID3DXSkinInfo* skin, const std::vector<DWORD>& fileToMesh, DWORD vertexCount,
                         DWORD fvf) {
    // Returns a new skin that the caller owns, or null if it cannot be created.
    ID3DXSkinInfo* out = nullptr;
    DWORD bones = skin->GetNumBones();
    if (FAILED(D3DXCreateSkinInfoFVF(vertexCount, fvf, bones, &out)) || !out) return nullptr;
    for (DWORD b = 0; b < bones; ++b) {
        DWORD n = skin->GetNumBoneInfluences(b);
        std::vector<DWORD> vertices(n);
        std::vector<float> weights(n);
        if (n) skin->GetBoneInfluence(b, vertices.data(), weights.data());
        std::vector<DWORD> keptV;
        std::vector<float> keptW;
        for (DWORD k = 0; k < n; ++k) {
            // With fileToMesh {0, dropped, 1}, influences on file vertices 0, 1 and 2 become
            // influences on mesh vertices 0 and 1, each with its own weight. An index past the end
            // of the map counts as dropped.
            DWORD v = vertices[k] < fileToMesh.size() ? fileToMesh[vertices[k]]
                                                      : dova::blend::BaseVertices::kDropped;
            if (v == dova::blend::BaseVertices::kDropped || v >= vertexCount) continue;
            keptV.push_back(v);
            keptW.push_back(weights[k]);
        }
        // A bone that lost all its vertices is still written, with a count of 0, so bone numbers,
        // names and offsets stay the same as in the source skin.
        out->SetBoneInfluence(b, DWORD(keptV.size()), keptV.data(), keptW.data());
        out->SetBoneName(b, skin->GetBoneName(b));
        if (D3DXMATRIX* m = skin->GetBoneOffsetMatrix(b)) out->SetBoneOffsetMatrix(b, m);
    }
    return out;
}

// asLoadedMatrix is the pose that resetFrames returns to; the code here never changes it after
// this point.
void saveInitialMatrices(D3DXFRAME* frame) {
    for (; frame; frame = frame->pFrameSibling) {
        auto* f = static_cast<MeshFrame*>(frame);
        f->savedPoseMatrix = f->TransformationMatrix;
        f->asLoadedMatrix = f->TransformationMatrix;
        saveInitialMatrices(frame->pFrameFirstChild);
    }
}

// Only local and saved matrices go back to the loaded pose. The combined matrices, and the skin
// built from them, follow at the next CMeshHierarchy::update.
void resetFrames(D3DXFRAME* frame) {
    for (; frame; frame = frame->pFrameSibling) {
        auto* f = static_cast<MeshFrame*>(frame);
        f->TransformationMatrix = f->asLoadedMatrix;
        f->savedPoseMatrix = f->asLoadedMatrix;
        resetFrames(frame->pFrameFirstChild);
    }
}

}  // namespace

// ---- allocator ----

void CAllocateHierarchy::setFolder(const char* path) {
    // Clearing the buffer and copying at most one byte less than its size keeps the text
    // terminated; a longer path is cut and null gives an empty folder. File names are appended
    // directly, so the path must end with its separator.
    std::memset(m_folder, 0, sizeof m_folder);
    if (path) std::strncpy(m_folder, path, sizeof m_folder - 1);
}

// The result pointer is cleared before the owner check, so a failed call never leaves it unset. An
// empty name stays null, and findFrame skips such frames.
HRESULT CAllocateHierarchy::CreateFrame(LPCSTR name, D3DXFRAME** newFrame) {
    if (!newFrame) return E_FAIL;
    *newFrame = nullptr;
    if (!m_owner) return E_FAIL;
    auto* f = new MeshFrame();
    std::memset(static_cast<void*>(f), 0, sizeof(MeshFrame));
    D3DXMatrixIdentity(&f->TransformationMatrix);
    D3DXMatrixIdentity(&f->combinedMatrix);
    if (name && *name) f->Name = copyString(name);
    *newFrame = f;
    return S_OK;
}

// Builds a container from the loader's mesh: adjacency, materials with their textures, base
// vertices, then the skin. The order is fixed, because base vertices must be captured before
// compaction renumbers them, and the skin must be built after it. Failures once the container
// exists go through DestroyMeshContainer, which relies on pointers not yet filled being null.
HRESULT CAllocateHierarchy::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                                const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE*,
                                                DWORD numMaterials, const DWORD* adjacency,
                                                ID3DXSkinInfo* skinInfo,
                                                D3DXMESHCONTAINER** newMeshContainer) {
    if (!newMeshContainer) return E_FAIL;
    *newMeshContainer = nullptr;
    if (!m_owner) return E_FAIL;
    auto* c = new MeshContainer();
    if (name && *name) c->Name = copyString(name);
    if (!meshData || meshData->Type != D3DXMESHTYPE_MESH || !meshData->pMesh) {
        DestroyMeshContainer(c);
        return E_FAIL;
    }
    ID3DXMesh* mesh = meshData->pMesh;
    c->MeshData.Type = D3DXMESHTYPE_MESH;
    DWORD faces = mesh->GetNumFaces();
    c->pAdjacency = new DWORD[size_t(faces) * 3];
    // Three entries per face, one for each edge; 0xFFFFFFFF marks an edge without a neighbour.
    if (adjacency)
        std::memcpy(c->pAdjacency, adjacency, sizeof(DWORD) * size_t(faces) * 3);
    else
        std::fill(c->pAdjacency, c->pAdjacency + size_t(faces) * 3, 0xFFFFFFFFu);
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the device, which is released once the textures are created.
    // The mesh reference taken below belongs to the container and is released in
    // DestroyMeshContainer.
    mesh->GetDevice(&device);
    c->MeshData.pMesh = mesh;
    mesh->AddRef();

    // A null material array counts as none. At least one entry is made in any case, so subset 0
    // has a material to be drawn with; without file materials it gets a half-grey default.
    if (materials == nullptr) numMaterials = 0;
    c->NumMaterials = std::max<DWORD>(numMaterials, 1);
    c->materials = new D3DXMATERIAL[c->NumMaterials];
    std::memset(c->materials, 0, sizeof(D3DXMATERIAL) * c->NumMaterials);
    if (numMaterials > 0) {
        for (DWORD i = 0; i < numMaterials; ++i) {
            c->materials[i].MatD3D = materials[i].MatD3D;
            const char* file = materials[i].pTextureFilename;
            if (!file || !*file) continue;
            // Each texture file has one record in the owner's cache. If two materials name the
            // same file, the second finds the record of the first and nothing is loaded again. The
            // material only borrows the record's name.
            if (TextureRecord* found = m_owner->findCacheRecord(file)) {
                c->materials[i].pTextureFilename = found->name;
                continue;
            }
            auto* record = new TextureRecord();
            record->name = copyString(file);
            record->loaded = 1;
            char path[260];
            // snprintf returns the full length, so a path of 259 characters fits in the buffer and
            // one of 260 is refused. A refused or missing file still gets a record with no
            // texture, so the next material with that name does not try again.
            int n = std::snprintf(path, sizeof path, "%s%s", m_folder, file);
            if (n >= 0 && size_t(n) < sizeof path && !std::string_view(file).empty() &&
                dova::isConfinedRelative(file)) {
                std::string use;
                if (dova::fileExists(path)) {
                    use = path;
                } else {
                    // If the file is not in the folder, the bare name is tried in the working
                    // directory: for models/tex/a.png that is a.png.
                    std::string bare = dova::toSlashes(path);
                    size_t slash = bare.rfind('/');
                    if (slash != std::string::npos) bare = bare.substr(slash + 1);
                    if (!bare.empty() && dova::fileExists(bare)) use = bare;
                }
                if (!use.empty() && FAILED(D3DXCreateTextureFromFileA(device, use.c_str(), &record->texture)))
                    record->texture = nullptr;
            }
            c->materials[i].pTextureFilename = record->name;
            // Records are allocated one by one and the vector holds only pointers, so the names
            // lent to materials stay put when the cache grows.
            m_owner->textureCache.push_back(record);
        }
    } else {
        D3DMATERIAL9& m = c->materials[0].MatD3D;
        m.Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
        m.Specular = {0.5f, 0.5f, 0.5f, 0.0f};
    }

    if (device) device->Release();

    // Base vertices as loaded: blend data and vertex replacement address them by file order.
    auto* base = new dova::blend::BaseVertices(dova::blend::captureBaseVertices(mesh));
    c->baseVertices = base;
    // The vertex size in 4-byte units: 32 bytes give 8.
    c->vertexDwords = mesh->GetNumBytesPerVertex() / 4;

    ID3DXBuffer* remap = nullptr;
    DWORD before = mesh->GetNumVertices();
    // Compaction removes unused vertices, and the buffer tells for each new vertex which old one
    // it was. If vertex 1 of 4 is unused, newToOld is {0, 2, 3}, and turning it round gives toMesh
    // {0, dropped, 1, 2}.
    if (SUCCEEDED(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, &remap)) && remap) {
        DWORD after = mesh->GetNumVertices();
        const DWORD* newToOld = static_cast<const DWORD*>(remap->GetBufferPointer());
        // If no vertex moved, toMesh stays empty, which the skin set-up below reads as file order
        // and mesh order being the same.
        bool identity = after == before;
        for (DWORD i = 0; identity && i < after; ++i) identity = newToOld[i] == i;
        if (!identity) {
            base->toMesh.assign(before, dova::blend::BaseVertices::kDropped);
            for (DWORD i = 0; i < after; ++i)
                if (newToOld[i] < before) base->toMesh[newToOld[i]] = i;
        }
    }
    if (remap) remap->Release();

    // Either way the container ends up with one reference of its own: a remapped skin is newly
    // created, while the loader's skin gets an extra AddRef.
    if (skinInfo) {
        if (!base->toMesh.empty()) {
            ID3DXSkinInfo* remapped =
                remapSkin(skinInfo, base->toMesh, mesh->GetNumVertices(), mesh->GetFVF());
            if (!remapped) {
                DestroyMeshContainer(c);
                return E_FAIL;
            }
            c->pSkinInfo = remapped;
        } else {
            c->pSkinInfo = skinInfo;
            skinInfo->AddRef();
        }
        DWORD bones = c->pSkinInfo->GetNumBones();
        // At least one element is allocated even for a skin without bones. The matrix pointers
        // start as null and are filled by setupSkinning, once all frames exist.
        c->boneOffsets = new D3DXMATRIX[bones ? bones : 1];
        c->boneMatrixPointers = new D3DXMATRIX*[bones ? bones : 1]();
        for (DWORD b = 0; b < bones; ++b) {
            const D3DXMATRIX* m = c->pSkinInfo->GetBoneOffsetMatrix(b);
            if (m)
                c->boneOffsets[b] = *m;
            else
                D3DXMatrixIdentity(&c->boneOffsets[b]);
        }
    }
    *newMeshContainer = c;
    return S_OK;
}

// Frees this frame alone; D3DXFrameDestroy walks the tree and calls it for each frame.
HRESULT CAllocateHierarchy::DestroyFrame(D3DXFRAME* frame) {
    if (!frame) return S_OK;
    delete[] frame->Name;
    delete static_cast<MeshFrame*>(frame);
    return S_OK;
}

// Also serves containers that were only partly built. The texture names in the materials are not
// freed here, because they belong to the records in the texture cache.
HRESULT CAllocateHierarchy::DestroyMeshContainer(D3DXMESHCONTAINER* container) {
    if (!container) return S_OK;
    auto* c = static_cast<MeshContainer*>(container);
    delete[] c->Name;
    delete[] c->materials;
    delete[] c->pAdjacency;
    delete[] c->boneOffsets;
    delete[] c->boneMatrixPointers;
    if (c->skinnedClone) c->skinnedClone->Release();
    if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
    if (c->pSkinInfo) c->pSkinInfo->Release();
    delete baseOf(c);
    delete c;
    return S_OK;
}

// ---- hierarchy ----

HRESULT CMeshHierarchy::load(const void* src, DWORD size, int sourceKind, const char* folder) {
    // With sourceKind 1, src is a memory block of size bytes; with any other value it is a file
    // path and size is ignored. The allocator needs its owner before the load starts, since its
    // create methods fail without one.
    CAllocateHierarchy alloc;
    alloc.setFolder(folder);
    alloc.setOwner(this);
    D3DXFRAME* top = nullptr;
    HRESULT hr;
    if (sourceKind == 1)
        hr = D3DXLoadMeshHierarchyFromXInMemory(src, size, D3DXMESH_MANAGED, device, &alloc, nullptr, &top,
                                                &animationController);
    else
        hr = D3DXLoadMeshHierarchyFromXA(static_cast<const char*>(src), D3DXMESH_MANAGED, device, &alloc,
                                         nullptr, &top, &animationController);
    if (FAILED(hr)) {
        std::fprintf(stderr, "DirectX Reported Error: 0x%08X - %s\n", static_cast<unsigned>(hr),
                     dova::d3dx::lastLoadError());
        return hr;
    }
    // The root is stored before the remaining steps, so if one of them fails the model's
    // destructor still finds the tree and frees it.
    root = static_cast<MeshFrame*>(top);
    if (root) {
        // The loader fills in the local matrices after CreateFrame has returned, so the loaded
        // pose can be saved only now.
        saveInitialMatrices(root);
        if (!setupSkinning(root)) return E_FAIL;
        // setupSkinning has just found the largest bone count. With containers of 20 and 35 bones,
        // one array of 35 serves both, as they are skinned one after the other.
        if (maxBones > 0) {
            boneMatrices = new D3DXMATRIX[size_t(maxBones)];
            std::memset(static_cast<void*>(boneMatrices), 0, sizeof(D3DXMATRIX) * size_t(maxBones));
        }
        D3DXFrameCalculateBoundingSphere(root, &sphereCentre, &sphereRadius);
    }
    return S_OK;
}

// Gives each frame's first container, if skinned, a clone to receive posed vertices, and ties its
// bones to frames. The root must already be set, because a bone may lie anywhere in the tree. A
// bone without a frame makes the whole load fail.
bool CMeshHierarchy::setupSkinning(D3DXFRAME* frame) {
    if (!frame) return true;
    auto* c = static_cast<MeshContainer*>(frame->pMeshContainer);
    if (c && c->pSkinInfo && c->MeshData.pMesh) {
        D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
        if (FAILED(c->MeshData.pMesh->GetDeclaration(decl))) return true;
        if (!c->skinnedClone &&
            FAILED(c->MeshData.pMesh->CloneMesh(D3DXMESH_MANAGED, decl, device, &c->skinnedClone)))
            return false;
        DWORD bones = c->pSkinInfo->GetNumBones();
        maxBones = std::max(maxBones, int(bones));
        for (DWORD b = 0; b < bones; ++b) {
            auto* bone = static_cast<MeshFrame*>(D3DXFrameFind(root, c->pSkinInfo->GetBoneName(b)));
            if (!bone) {
                std::fprintf(stderr, "DirectX Reported Error: bone %s has no frame\n",
                             c->pSkinInfo->GetBoneName(b) ? c->pSkinInfo->GetBoneName(b) : "(null)");
                return false;
            }
            // Keeps the address, not the value, so updateSkinning sees each new combined matrix.
            // Frames are not moved after creation, and the pointer is valid as long as the tree.
            c->boneMatrixPointers[b] = &bone->combinedMatrix;
        }
    }
    return setupSkinning(frame->pFrameSibling) && setupSkinning(frame->pFrameFirstChild);
}

namespace {

// Returns the first frame for which match answers true, or null. When names repeat, the order of
// the walk decides which frame wins; draw uses the same order.
template <class Visit>
MeshFrame* searchFrames(D3DXFRAME* frame, Visit&& match) {
    // Frame, then the subtree of its next sibling, then its first child.
    for (; frame; frame = frame->pFrameFirstChild) {
        if (match(frame)) return static_cast<MeshFrame*>(frame);
        if (MeshFrame* f = searchFrames(frame->pFrameSibling, match)) return f;
    }
    return nullptr;
}

}  // namespace

// searchFrames returns only a frame, so the test stores the matching container on the side. All
// containers of a frame are looked at, and names must match exactly, including case.
MeshContainer* CMeshHierarchy::findContainer(const char* name) const {
    if (!name) return nullptr;
    MeshContainer* found = nullptr;
    searchFrames(root, [&](D3DXFRAME* f) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer)
            if (c->Name && std::strcmp(c->Name, name) == 0) {
                found = static_cast<MeshContainer*>(c);
                return true;
            }
        return false;
    });
    return found;
}

MeshFrame* CMeshHierarchy::findFrame(const char* name) const {
    if (!name) return nullptr;
    return searchFrames(root, [&](D3DXFRAME* f) { return f->Name && std::strcmp(f->Name, name) == 0; });
}

// The comparison is case-sensitive: A.png and a.png get separate records, even if they are the
// same file on disk.
TextureRecord* CMeshHierarchy::findCacheRecord(const char* name) const {
    if (!name) return nullptr;
    for (TextureRecord* r : textureCache)
        if (r->name && std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

// ---- model ----

HRESULT C3DObject::load(IDirect3DDevice9* dev, const void* src, DWORD size, int sourceKind, int option,
                        const char* folder) {
    // The device is set first because loading the hierarchy creates its meshes on it.
    hierarchy.device = dev;
    meshOption = option;
    if (!src || FAILED(hierarchy.load(src, size, sourceKind, folder))) return E_FAIL;
    // Only for kind 0 is src a path worth keeping; for a memory load it is the file's content.
    if (sourceKind == 0) {
        delete[] xPath;
        xPath = copyString(static_cast<const char*>(src));
    }
    return S_OK;
}

// Text-form data this model read itself: it replaces what the model read before and is
// freed with the model.
void C3DObject::adoptOptimizeText(COptimizeData* data) {
    // A copy starts with its source's text, which m_sharedText marks as not its own to free.
    // Anything else held here is freed before it is replaced.
    CEngineLock hold(lock);
    if (optimizeText != m_sharedText) COptimizeData::freeTree(optimizeText);
    optimizeText = data;
    m_textReadHere = true;
    optimizeForm = 0;
}

bool C3DObject::loadOptimizeFromFolder(const char* folder) {
    // The folder must end with its separator: models/ gives models/optimize.x, and null looks in
    // the working directory.
    std::string path = std::string(folder ? folder : "") + "optimize.x";
    COptimizeData* data = nullptr;
    if (!COptimizeData::readXText(path.c_str(), &data) || !data) return false;
    adoptOptimizeText(data);
    return true;
}

bool C3DObject::loadOptimizeText(const char* text) {
    COptimizeData* data = nullptr;
    if (!text || !COptimizeData::readXTextFromMemory(text, &data) || !data) return false;
    adoptOptimizeText(data);
    return true;
}

// The file is read before the lock is taken, so others wait only for the swap. If reading fails,
// the earlier data and optimizeForm stay as they were.
bool C3DObject::loadOptimizeBinary(const char* path) {
    COptimizeBinaryData* data = nullptr;
    if (!COptimizeData::readBinary(path, &data) || !data) return false;
    CEngineLock hold(lock);
    if (optimizeBinary != m_sharedBinary) delete optimizeBinary;
    optimizeBinary = data;
    optimizeForm = 1;
    return true;
}

void C3DObject::attachOptimize(COptimizeData* data) {
    CEngineLock hold(lock);
    // Data attached earlier stays with whoever made it; data the model read itself has no
    // other holder and would be lost.
    if (m_textReadHere && optimizeText != data) COptimizeData::freeTree(optimizeText);
    m_textReadHere = false;
    if (optimizeText == m_sharedText) m_sharedText = nullptr;
    optimizeText = data;
    optimizeForm = 0;
}

// The copy shares frames, meshes, controller and bone matrices with the source and takes no
// reference on them, so the source must outlive it. Sharing the frames also means sharing the
// pose: an update of one changes the matrices the other uses. Texture records and the effect
// reference are the copy's own.
C3DObject* C3DObject::makeCopy() {
    auto* copy = new C3DObject();
    CMeshHierarchy& h = copy->hierarchy;
    h.root = hierarchy.root;
    h.animationController = hierarchy.animationController;
    h.boneMatrices = hierarchy.boneMatrices;
    h.maxBones = hierarchy.maxBones;
    h.device = hierarchy.device;
    h.source = &hierarchy;
    for (TextureRecord* r : hierarchy.textureCache) {
        // Copying the record also copies its name pointer, which is replaced at once; otherwise
        // both destructors would delete the same string. The extra AddRef matches the Release in
        // the copy's destructor.
        auto* n = new TextureRecord(*r);
        n->name = copyString(r->name);
        if (n->texture) n->texture->AddRef();
        h.textureCache.push_back(n);
    }
    // Materials point at the source's record names; the copy's records keep equal names.
    copy->setEffect(hierarchy.effect);
    copy->meshOption = meshOption;
    copy->partsShown = partsShown;
    copy->isCopy = 1;
    copy->rotationOption = rotationOption;
    copy->optimizeForm = optimizeForm;
    // Remembering the shared pointers lets later loads and the destructor tell the source's data
    // from data the copy has read itself.
    copy->optimizeText = copy->m_sharedText = optimizeText;
    copy->optimizeBinary = copy->m_sharedBinary = optimizeBinary;
    copy->m_animations = m_animations;
    copy->m_instances = m_instances;
    return copy;
}

void C3DObject::resetPose() {
    if (hierarchy.root) resetFrames(hierarchy.root);
}

void C3DObject::freeDuplicationChain() {
    XTextParser::freeChain(duplicationChain);
    duplicationChain = nullptr;
}

// Shared data is left alone: optimize data equal to the shared pointers, and for a copy also the
// frames, controller and bone matrices. Each lock is held in an inner block, so it is released
// before the lock member itself is destroyed.
C3DObject::~C3DObject() {
    {
        CEngineLock hold(lock);
        if (optimizeText != m_sharedText) COptimizeData::freeTree(optimizeText);
        if (optimizeBinary != m_sharedBinary) delete optimizeBinary;
        optimizeText = nullptr;
        optimizeBinary = nullptr;
        m_animations.clear();
        m_instances.clear();
    }
    {
        CEngineLock hold(lock);
        delete[] xPath;
        xPath = nullptr;
        setEffect(nullptr);
    }
    freeDuplicationChain();
    CMeshHierarchy& h = hierarchy;
    if (!isCopy) {
        if (h.animationController) h.animationController->Release();
        if (h.root) {
            // No owner is set, because only the create methods ask for one.
            CAllocateHierarchy alloc;
            D3DXFrameDestroy(h.root, &alloc);
        }
        delete[] h.boneMatrices;
    }
    h.root = nullptr;
    h.boneMatrices = nullptr;
    h.animationController = nullptr;
    // Every record holds one reference on its texture (copies and swaps take their own).
    for (TextureRecord* r : h.textureCache) {
        if (r->texture) r->texture->Release();
        delete[] r->name;
        delete r;
    }
    for (TextureRecord* r : h.preloadedTextures) {
        if (r->texture) r->texture->Release();
        delete[] r->name;
        delete r;
    }
    for (PartRecord* p : h.shownParts) {
        delete[] p->frameName;
        delete[] p->meshName;
        delete p;
    }
    for (char* n : h.bhFrameNames) delete[] n;
    h.textureCache.clear();
    h.preloadedTextures.clear();
    h.shownParts.clear();
    h.bhFrameNames.clear();
}

// Holds one reference on the effect. A new effect is taken only if none is set, so replacing one
// needs a call with null first. Null without an effect does nothing, which lets makeCopy pass on a
// source that has none.
void C3DObject::setEffect(ID3DXEffect* effect) {
    if (!effect) {
        if (hierarchy.effect) hierarchy.effect->Release();
        hierarchy.effect = nullptr;
        return;
    }
    if (hierarchy.effect) return;
    effect->AddRef();
    hierarchy.effect = effect;
}

// The list does not own its instances and holds each added one once, so a single removeInstance is
// enough however often it was added.
void C3DObject::addInstance(C3DObjectInstance* instance) {
    if (std::find(m_instances.begin(), m_instances.end(), instance) == m_instances.end())
        m_instances.push_back(instance);
}

void C3DObject::removeInstance(C3DObjectInstance* instance) {
    auto it = std::find(m_instances.begin(), m_instances.end(), instance);
    if (it != m_instances.end()) m_instances.erase(it);
}

void C3DObject::addAnimation(CObjectAnimation* animation) {
    if (std::find(m_animations.begin(), m_animations.end(), animation) == m_animations.end())
        m_animations.push_back(animation);
}

// Removing an animation that is not listed does nothing; the animation itself is not deleted.
void C3DObject::removeAnimation(CObjectAnimation* animation) {
    auto it = std::find(m_animations.begin(), m_animations.end(), animation);
    if (it != m_animations.end()) m_animations.erase(it);
}
