// Model drawing: frame matrices, software skinning, material-by-material drawing, picking.
#include <cstring>

#include "engine/Model.h"

// The order matters: the controller writes the frames' local matrices, updateFrameMatrices chains
// them into combined ones, and updateSkinning reads the combined matrices of the bones. A time of
// 30 with a timeDivisor of 60 advances by 0.5. A time of 0 leaves the clock alone but still
// rebuilds matrices and skin, for example under a new parent.
void CMeshHierarchy::update(float time, const D3DXMATRIX* parent) {
    float t = time / timeDivisor;
    if (animationController) animationController->AdvanceTime(double(t), nullptr);
    clock += t;
    updateFrameMatrices(root, parent);
    updateSkinning(root);
}

// Siblings share the parent matrix and are taken by the loop; children recurse with this frame's
// combined matrix, which must therefore be computed first. Vectors are rows in D3DX, so local
// times parent applies the local transform first. Without a parent the local matrix is used as it
// is.
void CMeshHierarchy::updateFrameMatrices(D3DXFRAME* frame, const D3DXMATRIX* parent) {
    for (; frame; frame = frame->pFrameSibling) {
        auto* f = static_cast<MeshFrame*>(frame);
        if (parent)
            D3DXMatrixMultiply(&f->combinedMatrix, &f->TransformationMatrix, parent);
        else
            f->combinedMatrix = f->TransformationMatrix;
        updateFrameMatrices(frame->pFrameFirstChild, &f->combinedMatrix);
    }
}

// Writes the posed vertices of each skinned container into its clone. The original mesh is only
// read, so each update starts from the unposed vertices and errors do not add up. Only the first
// container of a frame is handled, the same one that setupSkinning prepares.
void CMeshHierarchy::updateSkinning(D3DXFRAME* frame) {
    if (!frame) return;
    auto* c = static_cast<MeshContainer*>(frame->pMeshContainer);
    if (c && c->pSkinInfo && c->skinnedClone && c->MeshData.pMesh && boneMatrices) {
        ID3DXMesh* mesh = c->MeshData.pMesh;
        DWORD bones = c->pSkinInfo->GetNumBones();
        // boneMatrices is one scratch array used in turn by all containers, so it is filled again
        // right before each use. The offset matrix takes a vertex into the bone's space and the
        // bone's combined matrix takes it back out in the current pose. The maxBones test keeps
        // the writes inside the array.
        for (DWORD i = 0; i < bones && int(i) < maxBones; ++i)
            if (c->boneMatrixPointers[i])
                D3DXMatrixMultiply(&boneMatrices[i], &c->boneOffsets[i], c->boneMatrixPointers[i]);
        // The skin must describe exactly the vertices of both buffers.
        if (c->pSkinInfo->GetNumVertices() == mesh->GetNumVertices() &&
            c->skinnedClone->GetNumVertices() == mesh->GetNumVertices()) {
            void* src = nullptr;
            void* dst = nullptr;
            if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &src))) {
                if (SUCCEEDED(c->skinnedClone->LockVertexBuffer(0, &dst))) {
                    c->pSkinInfo->UpdateSkinnedMesh(boneMatrices, nullptr, src, dst);
                    c->skinnedClone->UnlockVertexBuffer();
                }
                mesh->UnlockVertexBuffer();
            }
        }
    }
    updateSkinning(frame->pFrameSibling);
    updateSkinning(frame->pFrameFirstChild);
}

int C3DObject::render(D3DXMATRIX world) {
    // World becomes the parent of the root only with meshOption 1; otherwise the frames keep their
    // own placement and world is not used.
    update(0.f, meshOption == 1 ? &world : nullptr);
    CEngineLock hold(lock);
    draw(hierarchy.root, isCopy == 1);
    return 0;
}

// Visits a frame, then the subtree of its next sibling, then its first child. If A has the
// children B and C, and D lies below B, the order is A, B, C, D.
void C3DObject::draw(D3DXFRAME* frame, bool blended) {
    for (; frame; frame = frame->pFrameFirstChild) {
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer) {
            if (!isMeshShown(c->Name)) continue;
            if (blended)
                drawContainerBlended(static_cast<MeshContainer*>(c), static_cast<MeshFrame*>(frame));
            else
                drawContainer(static_cast<MeshContainer*>(c), static_cast<MeshFrame*>(frame));
        }
        draw(frame->pFrameSibling, blended);
    }
}

// Draws a container one material at a time; material i belongs to mesh subset i. With
// switchBlending, blending tracks the current enable flag across materials and switched reports
// that the blend factors were overwritten, which the flag alone cannot show. Without it, the
// caller's blend states stay untouched.
void C3DObject::drawMaterials(MeshContainer* c, bool switchBlending, DWORD& blending, bool* switched) {
    IDirect3DDevice9* device = hierarchy.device;
    ID3DXEffect* effect = hierarchy.effect;
    // A skinned container without its clone (a later skinned container of a frame) is not drawn.
    ID3DXMesh* mesh = c->pSkinInfo ? c->skinnedClone : c->MeshData.pMesh;
    if (!mesh) return;
    for (DWORD i = 0; i < c->NumMaterials; ++i) {
        const D3DXMATERIAL& m = c->materials[i];
        device->SetMaterial(&m.MatD3D);
        if (m.pTextureFilename) {
            // Names are compared as text, not by pointer: the materials of a copied model point at
            // the source's names, while the copy's cache holds its own strings.
            for (TextureRecord* r : hierarchy.textureCache)
                if (r->name && std::strcmp(r->name, m.pTextureFilename) == 0)
                    device->SetTexture(0, r->texture);
        } else {
            device->SetTexture(0, nullptr);
        }
        if (switchBlending) {
            // With a diffuse alpha of 0.5 blending is turned on; a following material with alpha 1
            // turns it off again, and further opaque ones change nothing.
            if (m.MatD3D.Diffuse.a != 1.0f) {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                blending = TRUE;
                if (switched) *switched = true;
            } else if (blending) {
                device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
                blending = FALSE;
            }
        }
        if (effect) {
            const D3DCOLORVALUE& d = m.MatD3D.Diffuse;
            const D3DCOLORVALUE& e = m.MatD3D.Emissive;
            D3DXVECTOR4 diffuse(d.r, d.g, d.b, d.a);
            // The colour comes from the emissive part, and the two alphas are added: 0.25 ambient
            // and 0.5 emissive give 0.75. Both vectors are set before Begin, so no CommitChanges
            // is needed inside a pass.
            D3DXVECTOR4 ambient(e.r, e.g, e.b, m.MatD3D.Ambient.a + e.a);
            effect->SetVector("MaterialDiffuse", &diffuse);
            effect->SetVector("MaterialAmbient", &ambient);
            UINT passes = 0;
            if (SUCCEEDED(effect->Begin(&passes, 0))) {
                for (UINT p = 0; p < passes; ++p) {
                    effect->BeginPass(p);
                    mesh->DrawSubset(i);
                    effect->EndPass();
                }
                effect->End();
            }
        } else {
            mesh->DrawSubset(i);
        }
    }
}

namespace {

// What both container paths do first: place an unskinned container (skinned ones are already
// in place) and keep the blend states the container may change.
struct SavedBlendStates {
    DWORD enable = 0, src = 0, dest = 0;
};

SavedBlendStates beginContainer(IDirect3DDevice9* device, ID3DXEffect* effect, MeshContainer* c,
                                MeshFrame* frame) {
    if (effect) device->SetSoftwareVertexProcessing(TRUE);
    if (!c->pSkinInfo) {
        if (effect)
            effect->SetMatrix("g_mWorld", &frame->combinedMatrix);
        else
            device->SetTransform(D3DTS_WORLD, &frame->combinedMatrix);
    }
    SavedBlendStates saved;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &saved.enable);
    device->GetRenderState(D3DRS_SRCBLEND, &saved.src);
    device->GetRenderState(D3DRS_DESTBLEND, &saved.dest);
    return saved;
}

void restoreBlendStates(IDirect3DDevice9* device, const SavedBlendStates& saved) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, saved.enable);
    device->SetRenderState(D3DRS_SRCBLEND, saved.src);
    device->SetRenderState(D3DRS_DESTBLEND, saved.dest);
}

}  // namespace

// Draws with blending chosen per material. The alpha test drops pixels with an alpha below 2 of
// 255, so 1 is dropped and 2 is drawn. The test is left off afterwards, whatever it was before.
void C3DObject::drawContainer(MeshContainer* c, MeshFrame* frame) {
    IDirect3DDevice9* device = hierarchy.device;
    if (!device) return;
    const SavedBlendStates saved = beginContainer(device, hierarchy.effect, c, frame);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 2);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    DWORD blending = saved.enable;
    bool switched = false;
    drawMaterials(c, true, blending, &switched);
    // Any switch also changed the blend factors: put all three back, not only when the
    // enable flag ends up different.
    if (blending != saved.enable || switched) restoreBlendStates(device, saved);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

// Used for copies: blending is on for the whole container, whatever the material alpha. As the
// blend states are set here in any case, they are restored without a test and drawMaterials gets
// no switched flag.
void C3DObject::drawContainerBlended(MeshContainer* c, MeshFrame* frame) {
    IDirect3DDevice9* device = hierarchy.device;
    if (!device) return;
    const SavedBlendStates saved = beginContainer(device, hierarchy.effect, c, frame);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 2);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    DWORD blending = TRUE;
    drawMaterials(c, false, blending, nullptr);
    restoreBlendStates(device, saved);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

// Follows the same walk and the same isMeshShown test as draw, so a hidden mesh cannot be hit. A
// skinned container is tested by its clone, which holds the pose of the last updateSkinning. The
// search stops at the first hit found, not the nearest, since only yes or no is reported.
bool C3DObject::intersectFrame(D3DXFRAME* frame, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
    for (; frame; frame = frame->pFrameFirstChild) {
        for (D3DXMESHCONTAINER* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            if (!isMeshShown(mc->Name)) continue;
            auto* c = static_cast<MeshContainer*>(mc);
            ID3DXMesh* mesh = c->skinnedClone ? c->skinnedClone : c->MeshData.pMesh;
            if (!mesh) continue;
            BOOL hit = FALSE;
            if (SUCCEEDED(D3DXIntersect(mesh, &origin, &direction, &hit, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr)) &&
                hit)
                return true;
        }
        if (intersectFrame(frame->pFrameSibling, origin, direction)) return true;
    }
    return false;
}

bool C3DObject::intersect(const float* origin, const float* direction) {
    if (!hierarchy.root || !origin || !direction) return false;
    D3DXVECTOR3 o(origin[0], origin[1], origin[2]);
    D3DXVECTOR3 d(direction[0], direction[1], direction[2]);
    return intersectFrame(hierarchy.root, o, d);
}
