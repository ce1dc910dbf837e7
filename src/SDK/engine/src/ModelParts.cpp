// Model parts, textures, vertex replacement and blend application.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/BlendApply.h"
#include "engine/KVA.h"
#include "engine/Model.h"
#include "engine/OptimizeData.h"
#include "engine/XTextParser.h"
#include "ModelStrings.h"

namespace {

// Null text gives an empty string, so callers may pass a missing name. The cast to unsigned char
// is needed because toupper is undefined for negative char values.
std::string upper(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Frame, then the subtree of its next sibling, then its first child.
template <class Match>
MeshFrame* searchFrames(D3DXFRAME* frame, Match&& match) {
    // Children are followed by the loop and siblings by recursion, so long sibling lists cost
    // stack depth, not deep trees. The first match in this order wins. The cast requires that the
    // tree's frames were allocated as MeshFrame.
    for (; frame; frame = frame->pFrameFirstChild) {
        if (match(frame)) return static_cast<MeshFrame*>(frame);
        if (MeshFrame* f = searchFrames(frame->pFrameSibling, match)) return f;
    }
    return nullptr;
}

// Same order as searchFrames but without an early stop. Siblings of the starting frame are visited
// too, so a caller that wants one subtree must start at its first child.
template <class Visit>
void visitFrames(D3DXFRAME* frame, Visit&& visit) {
    for (; frame; frame = frame->pFrameFirstChild) {
        visit(frame);
        visitFrames(frame->pFrameSibling, visit);
    }
}

}  // namespace

// An empty list stands for no selection, and then every mesh counts as shown, even one without a
// name. Once a part is listed, a mesh needs an exact, case-sensitive match.
bool C3DObject::isMeshShown(const char* meshName) const {
    if (hierarchy.shownParts.empty()) return true;
    if (!meshName) return false;
    for (const PartRecord* p : hierarchy.shownParts)
        if (p->meshName && std::strcmp(p->meshName, meshName) == 0) return true;
    return false;
}

// Finds one frame and appends a record for each named mesh container on it and below it. Parts add
// up over calls until restoreParts clears them, and repeated calls add repeated records.
bool C3DObject::showPart(const char* frameName, const char* partName) {
    // The part name is compared upper-cased; the caller's text is left as it is.
    const std::string part = upper(partName);
    if (!frameName || !hierarchy.root) return false;
    MeshFrame* found;
    // For HEAD, in any case, the frame name is matched without regard to case. Other part names
    // need the frame's exact spelling.
    if (part == "HEAD") {
        const std::string wanted = upper(frameName);
        found =
            searchFrames(hierarchy.root, [&](D3DXFRAME* f) { return f->Name && upper(f->Name) == wanted; });
    } else {
        found = searchFrames(hierarchy.root,
                             [&](D3DXFRAME* f) { return f->Name && std::strcmp(f->Name, frameName) == 0; });
    }
    if (!found) return false;
    auto addParts = [&](D3DXFRAME* f) {
        for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
            // isMeshShown looks parts up by mesh name, so a container without one could not be
            // matched.
            if (!c->Name) continue;
            auto* r = new PartRecord();
            // The record owns both strings. They come from new[] and are freed in restoreParts.
            r->frameName = copyString(f->Name ? f->Name : "");
            r->meshName = copyString(c->Name);
            hierarchy.shownParts.push_back(r);
        }
    };
    addParts(found);
    // The walk starts at the child, because starting at the found frame would also take in its
    // siblings, which belong to other parts.
    visitFrames(found->pFrameFirstChild, addParts);
    return !hierarchy.shownParts.empty();
}

// Shows each frame whose name ends in _BH. The names are collected from the tree once and kept, so
// later calls reuse the list as long as it is not empty.
bool C3DObject::autoShowParts() {
    if (!hierarchy.root) return false;
    if (hierarchy.bhFrameNames.empty()) {
        visitFrames(hierarchy.root, [&](D3DXFRAME* f) {
            if (!f->Name) return;
            size_t n = std::strlen(f->Name);
            // At least one character must precede the suffix: "Arm_bh" has length 6, its last
            // three characters upper-cased give "_BH", and it is taken, while a bare "_BH" of
            // length 3 is not.
            if (n >= 4 && upper(f->Name + n - 3) == "_BH")
                hierarchy.bhFrameNames.push_back(copyString(f->Name));
        });
    }
    if (hierarchy.bhFrameNames.empty()) return false;
    bool result = false;
    // Copied first: showPart does not change the list, but keep the walk independent of it.
    std::vector<std::string> names(hierarchy.bhFrameNames.begin(), hierarchy.bhFrameNames.end());
    // For a frame that is found, showPart reports whether the whole list is non-empty. The list
    // only grows here, so the last result speaks for the earlier ones too.
    for (const std::string& name : names) result = showPart(name.c_str(), "OTHER");
    return result;
}

// Frees the records with their strings. With the list empty again, isMeshShown goes back to
// accepting all meshes.
void C3DObject::restoreParts() {
    for (PartRecord* p : hierarchy.shownParts) {
        delete[] p->frameName;
        delete[] p->meshName;
        delete p;
    }
    hierarchy.shownParts.clear();
    partsShown = 0;
}

// Replaces the image of a texture the model already has a cache record for; an unknown name fails
// and adds nothing.
bool C3DObject::loadObjectTexture(const void* data, int size, const char* name) {
    if (!name || !data || size <= 0) return false;
    TextureRecord* r = hierarchy.findCacheRecord(name);
    if (!r) return false;
    // The record holds one reference, whether on its own texture or a swapped-in one.
    if (r->texture) r->texture->Release();
    // Cleared before loading, so a failed load leaves a null pointer and not the texture just
    // released.
    r->texture = nullptr;
    // The new image now counts as the model's own, so the next swapTexture will set it aside
    // instead of releasing it.
    r->swappedOut = 0;
    return SUCCEEDED(D3DXCreateTextureFromFileInMemory(hierarchy.device, data, UINT(size), &r->texture));
}

// With kind 1, data is an image file held in memory and size is its length. With other kinds, data
// is a path string and size is not used.
HRESULT C3DObject::preloadTexture(const char* name, const void* data, int size, int kind) {
    if (!name || !data) return E_FAIL;
    CEngineLock hold(lock);
    // A name already present succeeds without loading again. To put another image under the same
    // name, call releaseTexture first.
    for (TextureRecord* r : hierarchy.preloadedTextures)
        if (r->name && std::strcmp(r->name, name) == 0) return S_OK;
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr;
    if (kind == 1) {
        if (size <= 0) return E_FAIL;
        hr = D3DXCreateTextureFromFileInMemory(hierarchy.device, data, UINT(size), &texture);
    } else {
        hr = D3DXCreateTextureFromFileA(hierarchy.device, static_cast<const char*>(data), &texture);
    }
    if (SUCCEEDED(hr) && texture) {
        auto* r = new TextureRecord();
        r->name = copyString(name);
        // The reference from the create call passes to the record, so no AddRef is needed.
        r->texture = texture;
        hierarchy.preloadedTextures.push_back(r);
    }
    return hr;
}

void C3DObject::releaseTexture(const char* name) {
    if (!name) return;
    CEngineLock hold(lock);
    auto& list = hierarchy.preloadedTextures;
    for (auto it = list.begin(); it != list.end(); ++it) {
        TextureRecord* r = *it;
        // Records without a name, such as the originals set aside by swapTexture, are passed over.
        if (!r->name || std::strcmp(r->name, name) != 0) continue;
        delete[] r->name;
        // This drops only the list's reference. A cache record that swapTexture pointed at the
        // texture has its own, so the model can go on using it.
        if (r->texture) r->texture->Release();
        delete r;
        // Erasing invalidates the iterator, so the loop must end here.
        list.erase(it);
        return;
    }
}

// Here from is a mesh name and to is the name of a preloaded texture. The mesh's first material
// gives the file name that leads to the cache record, and only that record's pointer changes. If
// either record is missing, nothing is changed.
void C3DObject::swapTexture(const char* from, const char* to) {
    if (!from || !to) return;
    CEngineLock hold(lock);
    MeshContainer* c = hierarchy.findContainer(from);
    if (!c || !c->materials || !c->materials[0].pTextureFilename) return;
    TextureRecord* cache = hierarchy.findCacheRecord(c->materials[0].pTextureFilename);
    TextureRecord* preloaded = nullptr;
    for (TextureRecord* r : hierarchy.preloadedTextures)
        if (r->name && std::strcmp(r->name, to) == 0) {
            preloaded = r;
            break;
        }
    if (!cache || !preloaded) return;
    // On the first swap the original's reference moves to the new record, so it is neither
    // released nor counted again. On later swaps the record holds a preloaded texture, whose
    // reference is given back.
    if (cache->swappedOut == 0) {
        // The model's own texture is kept (with the cache record's reference) until destruction.
        auto* keep = new TextureRecord();
        keep->texture = cache->texture;
        keep->loaded = 1;
        hierarchy.preloadedTextures.push_back(keep);
        cache->swappedOut = 1;
    } else if (cache->texture) {
        cache->texture->Release();
    }
    cache->texture = preloaded->texture;
    // The cache record takes its own reference next to the preload list's. A texture held once by
    // the list has count 2 after the swap; swapping to it again goes to 1 and back to 2, so it is
    // not destroyed in between.
    if (cache->texture) cache->texture->AddRef();
}

// The old chain is freed before parsing, so after a failure the object has none and
// replaceVertices returns without changes. The parser is obtained by reference and must be reset
// before use.
bool C3DObject::loadVertexDuplicationIndices() {
    freeDuplicationChain();
    XTextParser& parser = XTextParser::forModels();
    parser.reset();
    if (!xPath) return false;
    parser.startChain();
    CVertexDuplicationIndices* chain = nullptr;
    if (!parser.parseVertexDuplicationIndices(xPath, &chain)) return false;
    duplicationChain = chain;
    return true;
}

CVertexDuplicationIndices* C3DObject::findVertexDuplication(const char* meshName) const {
    if (!meshName) return nullptr;
    for (CVertexDuplicationIndices* d = duplicationChain; d; d = d->next)
        if (std::strcmp(d->name, meshName) == 0) return d;
    return nullptr;
}

// Writes new positions to both the base vertices and the mesh's vertex buffer, so that blending,
// which is handed the base vertices, works from the new shape. It runs in two passes: listed
// positions first, then the duplicated vertices that copy from them.
void C3DObject::replaceVertices(const CObjMeshData* vertices, const char* meshName) {
    if (!vertices || !meshName) return;
    CEngineLock hold(lock);
    if (!duplicationChain) return;
    CVertexDuplicationIndices* dup = findVertexDuplication(meshName);
    MeshContainer* c = hierarchy.findContainer(meshName);
    if (!dup || !c || !c->baseVertices || !c->MeshData.pMesh) return;
    ID3DXMesh* mesh = c->MeshData.pMesh;
    dova::blend::BaseVertices& base = *c->baseVertices;
    void* locked = nullptr;
    // 12 bytes are three floats. The position is taken to be the first item of each vertex, so a
    // smaller stride cannot hold one.
    if (mesh->GetNumBytesPerVertex() < 12 || FAILED(mesh->LockVertexBuffer(0, &locked)) || !locked) return;
    char* data = static_cast<char*>(locked);
    const DWORD stride = mesh->GetNumBytesPerVertex(), count = mesh->GetNumVertices();
    auto write = [&](DWORD v, const float* p) {
        // Positions beyond the mesh are dropped rather than written past its buffer.
        if (v >= base.count) return;
        std::memcpy(base.position(v), p, 12);
        // Base and mesh number their vertices separately; meshVertex translates, and a result
        // outside the mesh updates the base alone.
        DWORD m = base.meshVertex(v);
        if (m < count) std::memcpy(data + size_t(m) * stride, p, 12);
    };
    if (vertices->normals) {
        DWORD k = 0;
        // The list is matched to base vertices by order. A shorter list leaves the remaining ones
        // as they were, and a longer one is cut at base.count.
        for (const ObjVec3* p = vertices->positions; p && k < base.count; p = p->next, ++k) {
            const float xyz[3] = {p->x, p->y, p->z};
            write(k, xyz);
        }
    }
    // Vertices from originalVertexCount on are copies. With a count of 100 and indices[100] equal
    // to 7, vertex 100 gets the position of vertex 7, which the first pass may just have changed,
    // so this pass must come second.
    for (DWORD i = dup->originalVertexCount; i < base.count && i < dup->indexCount; ++i) {
        int32_t from = dup->indices ? dup->indices[i] : int32_t(i);
        if (from < 0 || DWORD(from) >= base.count) continue;
        // The position goes through a local because write copies into the same base array; when
        // from equals i, a direct memcpy would overlap itself.
        float p[3];
        std::memcpy(p, base.position(DWORD(from)), 12);
        write(i, p);
    }
    mesh->UnlockVertexBuffer();
}

// The caller must supply at least 32 weights. Form 1 walks a flat list of binary meshes; other
// forms walk the tree read from text. Either way, meshes that are hidden or have no container or
// base vertices are skipped.
void C3DObject::applyBlendWeights(const float* weights) {
    if (!weights) return;
    CEngineLock hold(lock);
    constexpr size_t kWeights = 32;
    if (optimizeForm == 1) {
        if (!optimizeBinary || !hierarchy.root) return;
        for (const OptimizeBinaryMesh* m = optimizeBinary->meshes; m; m = m->next) {
            MeshContainer* c = hierarchy.findContainer(m->name);
            if (!c || m->entryCount <= 0 || !m->entries || !isMeshShown(m->name) || !c->baseVertices)
                continue;
            dova::blend::applyBinaryEntries(c->MeshData.pMesh, *c->baseVertices, *m, weights, kWeights);
        }
        return;
    }
    if (!optimizeText || !hierarchy.root) return;
    // Depth first: a record, the subtree of its next sibling, then its first child.
    struct Walk {
        C3DObject* self;
        const float* weights;
        void operator()(const COptimizeData* d) {
            for (; d; d = d->child) {
                if (const OptimizeMesh* om = d->mesh) {
                    MeshContainer* c = self->hierarchy.findContainer(om->name);
                    if (c && om->vertexEntries && self->isMeshShown(om->name) && c->baseVertices) {
                        dova::blend::DuplicationView view;
                        const dova::blend::DuplicationView* dup = nullptr;
                        // Without a duplication record dup stays null. The view only borrows the
                        // chain's index array, so the chain must outlive the call below.
                        if (CVertexDuplicationIndices* v = self->findVertexDuplication(om->name)) {
                            view.originalVertices = v->originalVertexCount;
                            view.indices = v->indices;
                            // A missing index array is given length 0, so the count does not
                            // promise entries that are not there.
                            view.count = v->indices ? v->indexCount : 0;
                            dup = &view;
                        }
                        dova::blend::applyEntries(c->MeshData.pMesh, *c->baseVertices, om->vertexEntries,
                                                  weights, kWeights, dup);
                    }
                }
                (*this)(d->sibling);
            }
        }
    };
    Walk{this, weights}(optimizeText);
}

// Places the camera level with the bounding sphere's centre and two radii back along negative z. A
// centre height of 10 and a radius of 5 give (0, 10, -10); the centre's x and z are not used.
void C3DObject::getInitialCameraPosition(float& x, float& y, float& z) const {
    x = 0.f;
    y = hierarchy.sphereCentre.y;
    z = -2.f * hierarchy.sphereRadius;
}
