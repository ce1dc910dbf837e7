// Skin information: bones with offsets and influences, and software skinning.
#include <algorithm>
#include <cstring>
#include <new>

#include "Mesh.h"
#include "MeshMath.h"

namespace dova::d3dx {

CSkinInfo::CSkinInfo(DWORD numVertices, DWORD fvf, DWORD numBones)
    : m_numVertices(numVertices), m_fvf(fvf), m_bones(numBones) {
    // The matrix type does not initialise itself, so a bone whose offset is never set needs the
    // identity put in here.
    for (Bone& b : m_bones) b.offset = math::identity();
}

// Replaces the bone's earlier influences instead of adding to them. A count of zero clears the
// bone, and both arrays may then be null.
HRESULT CSkinInfo::SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices,
                                    const FLOAT* weights) {
    if (bone >= m_bones.size() || (numInfluences && (!vertices || !weights))) return D3DERR_INVALIDCALL;
    // All vertex numbers are checked before anything is stored, so a rejected call leaves the old
    // influences in place. Repeated vertices are accepted and each entry counts separately.
    for (DWORD i = 0; i < numInfluences; ++i)
        if (vertices[i] >= m_numVertices) return D3DERR_INVALIDCALL;
    m_bones[bone].vertices.assign(vertices, vertices + numInfluences);
    m_bones[bone].weights.assign(weights, weights + numInfluences);
    return D3D_OK;
}

// Gives the length both arrays passed to GetBoneInfluence must have. An unknown bone also yields
// 0, the same as a bone without influences.
DWORD CSkinInfo::GetNumBoneInfluences(DWORD bone) {
    return bone < m_bones.size() ? DWORD(m_bones[bone].vertices.size()) : 0;
}

HRESULT CSkinInfo::GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) {
    if (bone >= m_bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
    std::copy(m_bones[bone].vertices.begin(), m_bones[bone].vertices.end(), vertices);
    std::copy(m_bones[bone].weights.begin(), m_bones[bone].weights.end(), weights);
    return D3D_OK;
}

// Tallies the entries per vertex over all bones and keeps the highest tally. If bone 0 lists
// vertices 0 and 1 and bone 1 lists vertex 1, the result is 2; without influences it is 0.
HRESULT CSkinInfo::GetMaxVertexInfluences(DWORD* maxVertexInfluences) {
    if (!maxVertexInfluences) return D3DERR_INVALIDCALL;
    std::vector<DWORD> count(m_numVertices, 0);
    DWORD best = 0;
    for (const Bone& b : m_bones)
        for (DWORD v : b.vertices)
            if (v < m_numVertices) best = std::max(best, ++count[v]);
    *maxVertexInfluences = best;
    return D3D_OK;
}

HRESULT CSkinInfo::SetBoneName(DWORD bone, LPCSTR name) {
    if (bone >= m_bones.size() || !name) return D3DERR_INVALIDCALL;
    m_bones[bone].name = name;
    m_bones[bone].hasName = true;
    return D3D_OK;
}

// The pointer refers to the bone's own string and stays good until the bone is renamed or the skin
// info is destroyed.
LPCSTR CSkinInfo::GetBoneName(DWORD bone) {
    if (bone >= m_bones.size() || !m_bones[bone].hasName) return nullptr;
    return m_bones[bone].name.c_str();
}

HRESULT CSkinInfo::SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* boneTransform) {
    if (bone >= m_bones.size() || !boneTransform) return D3DERR_INVALIDCALL;
    m_bones[bone].offset = *boneTransform;
    return D3D_OK;
}

// Points at the stored matrix, not a copy, so writing through it changes the bone's offset.
D3DXMATRIX* CSkinInfo::GetBoneOffsetMatrix(DWORD bone) {
    return bone < m_bones.size() ? &m_bones[bone].offset : nullptr;
}

HRESULT CSkinInfo::Clone(ID3DXSkinInfo** skinInfo) {
    if (!skinInfo) return D3DERR_INVALIDCALL;
    // Starts with no bones because the whole bone list, with names, offsets and influences, is
    // copied in next. The clone shares no data with this object.
    CSkinInfo* c = new (std::nothrow) CSkinInfo(m_numVertices, m_fvf, 0);
    if (!c) return E_OUTOFMEMORY;
    c->m_bones = m_bones;
    *skinInfo = c;
    return D3D_OK;
}

HRESULT CSkinInfo::SetFVF(DWORD fvf) {
    // Refusing codes without a valid layout before storing keeps the old code in force on failure.
    if (!layoutOf(fvf).valid) return D3DERR_INVALIDCALL;
    m_fvf = fvf;
    return D3D_OK;
}

HRESULT CSkinInfo::GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
    return D3DXDeclaratorFromFVF(m_fvf, declaration);
}

// Takes one matrix per bone in bone order. The stored offset matrices are not applied here, so the
// caller must have combined them in already. Weights are used as given: 0.75 of x = 4 plus 0.25 of
// x = 8 gives 5, while weights adding up to less than 1 pull the vertex towards the origin.
HRESULT CSkinInfo::UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms,
                                     const D3DXMATRIX* boneInvTransposeTransforms, LPCVOID verticesSrc,
                                     LPVOID verticesDst) {
    if (!boneTransforms || !verticesSrc || !verticesDst) return D3DERR_INVALIDCALL;
    VertexLayout l = layoutOf(m_fvf);
    if (!l.valid) return D3DERR_INVALIDCALL;
    const auto* src = static_cast<const uint8_t*>(verticesSrc);
    auto* dst = static_cast<uint8_t*>(verticesDst);
    const size_t stride = l.stride;
    std::vector<uint8_t> copy;
    // Skinning in place would overwrite positions that later bones still have to read, so the
    // source is copied first. Buffers that are not identical must not overlap at all.
    if (src == dst) {
        copy.assign(src, src + stride * m_numVertices);
        src = copy.data();
    } else {
        // Copying whole vertices carries over colours, texture coordinates and vertices that no
        // bone influences.
        std::memcpy(dst, src, stride * m_numVertices);
    }
    // Influenced vertices start from zero and take the weighted sum of every bone.
    m_touched.assign(m_numVertices, 0);
    for (const Bone& b : m_bones)
        for (DWORD v : b.vertices)
            if (v < m_numVertices && !m_touched[v]) {
                m_touched[v] = 1;
                std::memset(dst + v * stride, 0, 12);
                if (l.normal >= 0) std::memset(dst + v * stride + l.normal, 0, 12);
            }
    for (size_t bi = 0; bi < m_bones.size(); ++bi) {
        const Bone& b = m_bones[bi];
        const D3DMATRIX& m = boneTransforms[bi];
        // Without separate matrices the normals use the bone transforms, which keeps directions
        // right for rotation and uniform scale. The summed normals are not brought back to unit
        // length.
        const D3DMATRIX& n = boneInvTransposeTransforms ? boneInvTransposeTransforms[bi] : boneTransforms[bi];
        for (size_t k = 0; k < b.vertices.size(); ++k) {
            DWORD v = b.vertices[k];
            if (v >= m_numVertices) continue;
            float w = b.weights[k];
            float p[3], q[3], acc[3];
            // Reads from src, since dst holds the partial sum of the bones handled so far. memcpy
            // avoids assuming float alignment in the caller's buffer.
            std::memcpy(p, src + v * stride, 12);
            math::transformPoint(p, m, q);
            std::memcpy(acc, dst + v * stride, 12);
            for (int c = 0; c < 3; ++c) acc[c] += w * q[c];
            std::memcpy(dst + v * stride, acc, 12);
            if (l.normal >= 0) {
                std::memcpy(p, src + v * stride + l.normal, 12);
                math::transformNormal(p, n, q);
                std::memcpy(acc, dst + v * stride + l.normal, 12);
                for (int c = 0; c < 3; ++c) acc[c] += w * q[c];
                std::memcpy(dst + v * stride + l.normal, acc, 12);
            }
        }
    }
    return D3D_OK;
}

}  // namespace dova::d3dx

HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, ID3DXSkinInfo** skinInfo) {
    if (!skinInfo) return D3DERR_INVALIDCALL;
    *skinInfo = nullptr;
    // The output is already null here, so a failed call never leaves a stale pointer with the
    // caller.
    if (!dova::d3dx::layoutOf(fvf).valid || numBones > 0xFFFF) return D3DERR_INVALIDCALL;
    auto* s = new (std::nothrow) dova::d3dx::CSkinInfo(numVertices, fvf, numBones);
    if (!s) return E_OUTOFMEMORY;
    *skinInfo = s;
    return D3D_OK;
}
