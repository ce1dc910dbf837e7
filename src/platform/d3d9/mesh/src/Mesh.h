// The mesh, skin information and buffer objects behind the D3DX interfaces.
#pragma once
#include <string>
#include <vector>

#include "d3d9/RefCounted.h"
#include "d3d9/d3dx9mesh.h"

namespace dova::d3dx {

// Where each component sits in a vertex of an FVF code.
struct VertexLayout {
    // Byte distance from one vertex to the next; CMesh::vertex and the skinning loop multiply
    // vertex numbers by it.
    DWORD stride = 0;
    // Byte offset from the start of the vertex, with -1 for a component the FVF code lacks. Test
    // for >= 0 before adding it to an address.
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    int texCount = 0;
    int texOffset[8] = {};
    int texFloats[8] = {};
    int blendBytes = 0;  // blend weights (and indices) right after the position
    int positionFloats = 3;
    // Callers test this before using the other fields: SetFVF, UpdateSkinnedMesh and
    // D3DXCreateSkinInfoFVF return D3DERR_INVALIDCALL when it is false.
    bool valid = false;
};
VertexLayout layoutOf(DWORD fvf);

// Face adjacency (three entries per face, 0xFFFFFFFF where no face shares the edge) from the
// corner indices: faces meet where one has edge (a, b) and the other (b, a).
void generateAdjacency(const std::vector<DWORD>& corners, DWORD faces, DWORD* adjacency);

using d3d9::RefCounted;

// Constructor and destructor are private, so a mesh comes from create() and ends through its
// reference count, not on the stack or by a plain delete from outside.
class CMesh final : public RefCounted<ID3DXMesh> {
public:
    static HRESULT create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, CMesh** out);

    HRESULT DrawSubset(DWORD attribId) override;
    DWORD GetNumFaces() override { return m_numFaces; }
    DWORD GetNumVertices() override { return m_numVertices; }
    DWORD GetFVF() override { return m_fvf; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;
    DWORD GetNumBytesPerVertex() override { return m_layout.stride; }
    DWORD GetOptions() override { return m_options; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) override;
    HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                      ID3DXMesh** cloneMesh) override;
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT UnlockVertexBuffer() override { return D3D_OK; }
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT UnlockIndexBuffer() override { return D3D_OK; }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) override;
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
    HRESULT UnlockAttributeBuffer() override { return D3D_OK; }
    HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                     ID3DXBuffer** vertexRemap, ID3DXMesh** optMesh) override;
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                            ID3DXBuffer** vertexRemap) override;
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD tableSize) override;

    // Not range checked. The size_t cast widens the product before it can wrap in 32 bits; with a
    // stride of 32, vertex 3 starts at byte 96. The pointer goes stale when m_vertices is resized.
    uint8_t* vertex(DWORD i) { return m_vertices.data() + size_t(i) * m_layout.stride; }
    DWORD index(size_t i) const;
    void setIndex(size_t i, DWORD v);
    const VertexLayout& layout() const { return m_layout; }
    // Hands out the live vector, so changes by the caller reach the mesh at once.
    std::vector<DWORD>& attributes() { return m_attributes; }

    // Seam information (see dova::d3dx::getVertexDuplication).
    bool m_hasDuplication = false;
    DWORD m_originalVertices = 0;
    std::vector<DWORD> m_duplication;

private:
    CMesh() = default;
    ~CMesh() override;
    // Decides how the raw bytes in m_indices are read: 32-bit indices with the option set, 16-bit
    // ones without it. Changing the option alone would misread the stored data.
    bool is32() const { return (m_options & D3DXMESH_32BIT) != 0; }

    IDirect3DDevice9* m_device = nullptr;
    DWORD m_numFaces = 0, m_numVertices = 0, m_options = 0, m_fvf = 0;
    // Has to match m_fvf, since vertex() and GetNumBytesPerVertex() go by this layout while
    // GetFVF() reports the code.
    VertexLayout m_layout;
    std::vector<uint8_t> m_vertices;
    std::vector<uint8_t> m_indices;
    std::vector<DWORD> m_attributes;
    std::vector<D3DXATTRIBUTERANGE> m_table;
    std::vector<uint8_t> m_scratch;
};

// Influences are stored by bone, not by vertex, so a question about one vertex needs a walk over
// the bones.
class CSkinInfo final : public RefCounted<ID3DXSkinInfo> {
public:
    CSkinInfo(DWORD numVertices, DWORD fvf, DWORD numBones);

    HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices,
                             const FLOAT* weights) override;
    DWORD GetNumBoneInfluences(DWORD bone) override;
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) override;
    HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) override;
    DWORD GetNumBones() override { return DWORD(m_bones.size()); }
    HRESULT SetBoneName(DWORD bone, LPCSTR name) override;
    LPCSTR GetBoneName(DWORD bone) override;
    HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* boneTransform) override;
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override;
    HRESULT Clone(ID3DXSkinInfo** skinInfo) override;
    HRESULT SetFVF(DWORD fvf) override;
    DWORD GetFVF() override { return m_fvf; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;
    HRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTransposeTransforms,
                              LPCVOID verticesSrc, LPVOID verticesDst) override;
    DWORD GetNumVertices() override { return m_numVertices; }

private:
    // vertices and weights run in parallel: weights[k] belongs to vertices[k]. SetBoneInfluence
    // replaces both with the same length to keep that true.
    struct Bone {
        std::string name;
        // Tells a bone named with an empty string from one never named, for which GetBoneName
        // returns null.
        bool hasName = false;
        D3DXMATRIX offset;
        std::vector<DWORD> vertices;
        std::vector<float> weights;
    };
    ~CSkinInfo() override = default;
    DWORD m_numVertices;
    DWORD m_fvf;
    std::vector<Bone> m_bones;
    // Scratch for UpdateSkinnedMesh, one flag per vertex, refilled on each call. Because it is
    // shared by the object, two threads must not skin through the same skin info at once.
    std::vector<uint8_t> m_touched;
};

}  // namespace dova::d3dx
