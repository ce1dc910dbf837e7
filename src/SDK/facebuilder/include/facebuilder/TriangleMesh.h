// The mesh of every head and object of the face builder: vertices, normals,
// texture coordinates, triangles and their neighbourhood. Reads and writes
// Wavefront OBJ in the builder's own subset, the compact mesh block of face
// and object files, transforms itself and draws in OpenGL immediate mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "facebuilder/ByteIo.h"
#include "facebuilder/Maths.h"

namespace facebuilder {

struct MeshVertex {
    float x = 0, y = 0, z = 0;
    std::vector<int> faces;  // faces that use the vertex (BuildAdjacency)
    Point3 Position() const { return {x, y, z}; }
    void SetPosition(const Point3& p) {
        x = p.x;
        y = p.y;
        z = p.z;
    }
};

struct MeshEdge {
    int a = -1, b = -1, f0 = -1, f1 = -1;
};

// 16 int32 fields. Compact-block reading leaves 65535 where -1 was written.
struct MeshFace {
    int v[3] = {0, 0, 0};
    int t[3] = {-1, -1, -1};
    int n[3] = {-1, -1, -1};
    int neighbours[3] = {-1, -1, -1};  // across v0-v1, v1-v2, v2-v0
    int edges[3] = {-1, -1, -1};
    int material = -1;
};

class TriangleMesh {
public:
    // OBJ read results.
    static constexpr int kReadOk = 0;
    static constexpr int kCannotOpen = -1;
    static constexpr int kDamaged = -2;  // over-long line or an index out of range: mesh unchanged

    std::vector<MeshVertex> vertices;
    std::vector<Vector3> normals;
    std::vector<MeshEdge> edges;
    std::vector<MeshFace> faces;
    std::vector<Vec2> texcoords;

    void Clear();
    void Empty() { Clear(); }
    // Positions, normals, edges, texture coordinates and the faces' vertex,
    // texture, normal and material indices (no adjacency).
    void CopyFrom(const TriangleMesh& o);

    int ReadObj(const std::string& path);
    // Lines that are not geometry, with the material the next faces take.
    using OtherLineHandler = std::function<void(const char* line, int& material)>;
    // Parses OBJ text; same results as ReadObj. Faces take the material the
    // handler last set (-1 without one).
    int ParseObj(std::string_view text, const OtherLineHandler& otherLine = {});
    int WriteObj(const std::string& path) const;
    std::string ObjText() const;

    void WriteMeshBlock(ByteWriter& out) const;
    // False, leaving the mesh unchanged, when the block is cut short, a count
    // exceeds the bytes left or an index lies outside its list.
    bool ReadMeshBlock(ByteReader& in);

    void BuildAdjacency();
    // Appends the edges of a face (v0, v1), (v0, v2), (v2, v1) that no existing edge joins.
    void AddFaceEdges(int v0, int v1, int v2);

    void Scale(float s);
    void Translate(const Vector3& v);
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    void Rotate(const Vector3& axis, float a);
    void RotateEuler(float a, float b, float c);

    // Texture coordinate / normal of a face corner, or null when the index is none.
    const Vec2* TexcoordOf(const MeshFace& f, int k) const {
        const int i = f.t[k];
        return (i >= 0 && static_cast<size_t>(i) < texcoords.size()) ? &texcoords[i] : nullptr;
    }
    const Vector3* NormalOf(const MeshFace& f, int k) const {
        const int i = f.n[k];
        return (i >= 0 && static_cast<size_t>(i) < normals.size()) ? &normals[i] : nullptr;
    }

    // Immediate-mode drawing on the current OpenGL context.
    void DrawTextured(unsigned primitive, unsigned texture) const;
    void DrawShaded(unsigned primitive) const;
    void DrawUVLayout(unsigned primitive) const;
    void DrawTextureAtlas(unsigned primitive, unsigned texture) const;

private:
    std::unordered_set<uint64_t> m_edgeKeys;  // vertex pairs of `edges`, kept in step by AddFaceEdges
};

}  // namespace facebuilder
