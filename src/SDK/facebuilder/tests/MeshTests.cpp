// OBJ reading and writing, adjacency and the compact mesh block.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "facebuilder/TriangleMesh.h"

namespace {

using namespace facebuilder;

// A unit cube: 8 vertices, 6 normals, 4 texture coordinates, 12 triangles.
TriangleMesh Cube() {
    // The cube is stretched so that rounding shows: x is 0 or 1.23456789, y is -0.5 or 0.5, and z
    // is 0 or 2.5. Several tests below depend on these exact numbers and on the order of vertices
    // and faces.
    TriangleMesh m;
    const float p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const auto& v : p) {
        MeshVertex mv;
        mv.SetPosition(Point3(v[0] * 1.23456789f, v[1] - 0.5f, v[2] * 2.5f));
        m.vertices.push_back(mv);
    }
    m.normals = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    m.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0.33333f, 0.66667f}};
    // Each row lists its corners anticlockwise as seen from outside, and row q belongs to normal
    // q. Reordering either list alone would break that pairing.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (int q = 0; q < 6; ++q) {
        const int* v = quads[q];
        // The quad is split along the diagonal from its first corner: {0, 3, 2, 1} gives triangles
        // 0, 3, 2 and 0, 2, 1. A corner's texture index is its place in the quad, so the two
        // triangles agree along the diagonal.
        for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
            MeshFace f;
            for (int k = 0; k < 3; ++k) {
                f.v[k] = v[tri[k]];
                f.t[k] = tri[k];
                f.n[k] = q;
            }
            m.faces.push_back(f);
            m.AddFaceEdges(f.v[0], f.v[1], f.v[2]);
        }
    }
    // Neighbours depend on both faces of an edge, so they are built once all faces and edges are
    // in.
    m.BuildAdjacency();
    return m;
}

// The text is checked first and then read back, so an error made alike by writer and reader cannot
// cancel out unseen.
TEST(Mesh, CubeRoundTripsThroughObj) {
    const auto dir = fbtest::Scratch("mesh_obj");
    const TriangleMesh cube = Cube();
    const std::string path = (dir / "cube.obj").string();
    ASSERT_EQ(cube.WriteObj(path), 0);
    const std::string text = fbtest::ReadBytes(path);
    EXPECT_NE(text.find("v 1.23457 -0.5 0\r\n"), std::string::npos);  // 6 significant digits, CRLF
    // Indices in the text count from 1: the first face has vertices 0, 3, 2, texture 0, 1, 2 and
    // normal 0, each written one higher.
    EXPECT_NE(text.find("f 1/1/1 4/2/1 3/3/1\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    TriangleMesh back;
    ASSERT_EQ(back.ReadObj(path), 0);
    ASSERT_EQ(back.vertices.size(), 8u);
    ASSERT_EQ(back.faces.size(), 12u);
    ASSERT_EQ(back.normals.size(), 6u);
    ASSERT_EQ(back.texcoords.size(), 4u);
    EXPECT_EQ(back.edges.size(), cube.edges.size());
    // Six significant digits turn 1.23456789 into 1.23457, about 2e-6 off, which is within the
    // tolerance.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR((back.vertices[i].Position() - cube.vertices[i].Position()).Length(), 0, 1e-5);
    for (size_t i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(back.faces[i].v[k], cube.faces[i].v[k]);
            EXPECT_EQ(back.faces[i].t[k], cube.faces[i].t[k]);
            // The text has no field for neighbours, so equal values here mean that the reader
            // rebuilt the adjacency itself.
            EXPECT_EQ(back.faces[i].neighbours[k], cube.faces[i].neighbours[k]);
        }
    // A file that cannot be opened leaves the mesh from the read before in place.
    EXPECT_EQ(back.ReadObj((dir / "missing.obj").string()), TriangleMesh::kCannotOpen);
    EXPECT_EQ(back.vertices.size(), 8u);
}

// Every case parses into a mesh that already holds the cube. A refused text must leave it alone,
// and an accepted one must replace it.
TEST(Mesh, ObjReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        size_t faces;
        int t0, t1;  // texture index of corner 0 of faces 0 and 1 (when read)
    };
    // This line is over 300 characters long. Its start is a valid vertex, but the text is refused,
    // not cut short.
    const std::string longLine = "v 1 2 3 #" + std::string(300, 'x') + "\n";
    const Case cases[] = {
        {"v//n takes the texture indices of the face before",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nf 1/2/1 2/1/1 3/2/1\nf 3//1 2//1 1//1\n", 0, 2,
         1, 1},
        {"v//n with no earlier face has no texture index",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 2//1\n", 0, 2, -1, -1},
        {"quads and plain faces are skipped",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\n"
         "f 1 2 3\nf 1/1/1 2/1/1 4/1/1 3/1/1\nf 1/1/1 2/1/1 3/1/1\n",
         0, 1, 0, 0},
        {"vertex index past the list", "v 0 0 0\nv 1 0 0\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n",
         TriangleMesh::kDamaged, 0, 0, 0},
        {"texture index past the list", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/2/1 3/1/1\n",
         TriangleMesh::kDamaged, 0, 0, 0},
        {"zero index", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 0//1 2//1 3//1\n", TriangleMesh::kDamaged, 0,
         0, 0},
        {"over-long line", longLine.c_str(), TriangleMesh::kDamaged, 0, 0, 0},
        {"smallest int as an index", "v 0 0 0\nvn 0 0 1\nvt 0 0\nf -2147483648/1/1 1/1/1 1/1/1\n",
         TriangleMesh::kDamaged, 0, 0, 0},
        {"texture index 0 is none", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nf 1/0/1 2/1/1 3/1/1\n", 0,
         1, -1, 0},
        {"CRLF lines", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvn 0 0 1\r\nvt 0 0\r\nf 1/1/1 2/1/1 3/1/1\r\n", 0, 1,
         0, 0},
    };
    for (const Case& c : cases) {
        // A fresh cube for each case keeps one result from influencing the next.
        TriangleMesh m = Cube();
        const int r = m.ParseObj(c.text);
        EXPECT_EQ(r, c.result) << c.name;
        if (r != 0) {
            EXPECT_EQ(m.vertices.size(), 8u) << c.name << ": a refused file changes nothing";
            continue;
        }
        // Skipped faces are not an error: the text with three f lines, one plain and one a quad,
        // gives result 0 and one face.
        ASSERT_EQ(m.faces.size(), c.faces) << c.name;
        // Texture 2 in the text is index 1 here. In the first case face 0 starts with 1/2/1, so t0
        // is 1, and the 3//1 that opens face 1 takes over the same 1. With no earlier face to take
        // from, the index is -1.
        EXPECT_EQ(m.faces[0].t[0], c.t0) << c.name;
        if (c.faces > 1) {
            EXPECT_EQ(m.faces[1].t[0], c.t1) << c.name;
        }
        EXPECT_EQ(m.faces[0].material, -1) << c.name;
    }
}

TEST(Mesh, TwoTrianglesShareOneEdgeAndNeighbourEachOther) {
    TriangleMesh m;
    ASSERT_EQ(m.ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\n"
                         "f 1/1/1 2/1/1 3/1/1\nf 2/1/1 4/1/1 3/1/1\n"),
              0);
    // Two triangles have six sides; the shared one is stored once, which leaves five edges.
    ASSERT_EQ(m.edges.size(), 5u);
    // Face 0's side v1-v2 (vertices 1, 2) is face 1's side v2-v0 (vertices 2, 1).
    EXPECT_EQ(m.faces[0].neighbours[0], -1);
    // Side k runs from corner k to the next corner, and neighbours[k] is the face across it, or -1
    // at the border.
    EXPECT_EQ(m.faces[0].neighbours[1], 1);
    EXPECT_EQ(m.faces[1].neighbours[2], 0);
    // Both faces must point at the same edge entry, each from its own side number, and that entry
    // names both faces.
    const int shared = m.faces[0].edges[1];
    ASSERT_GE(shared, 0);
    EXPECT_EQ(m.faces[1].edges[2], shared);
    EXPECT_EQ(m.edges[shared].f0, 0);
    EXPECT_EQ(m.edges[shared].f1, 1);
    // Vertex 1 is a corner of both triangles, vertex 3 of the second alone.
    EXPECT_EQ(m.vertices[1].faces, (std::vector<int>{0, 1}));
    EXPECT_EQ(m.vertices[3].faces, (std::vector<int>{1}));
}

// The cube's block: counts, then positions x1000, texture x10000, normals x127
// (all truncated), 16 face fields and 4 edge fields as unsigned 16-bit.
std::string GoldenCubeBlock(const TriangleMesh& cube) {
    // Positions, texture coordinates and normals are typed in as numbers, so the writer is not
    // checked against its own arithmetic. Face and edge indices are taken from the mesh.
    ByteWriter w;
    // The counts go in the order vertices, texture coordinates, normals, faces, edges, each as 32
    // bits.
    for (uint32_t n : {8u, 4u, 6u, 12u, uint32_t(cube.edges.size())}) w.Write(n);
    // Truncation, not rounding: 1.23456789 x 1000 is 1234.57 and is stored as 1234.
    const int16_t pos[8][3] = {{0, -500, 0},    {1234, -500, 0},    {1234, 500, 0},    {0, 500, 0},
                               {0, -500, 2500}, {1234, -500, 2500}, {1234, 500, 2500}, {0, 500, 2500}};
    for (const auto& p : pos) w.Bytes(p, sizeof p);
    // Here 0.66667 x 10000 is 6666.7 and is stored as 6666.
    const int16_t uv[4][2] = {{0, 0}, {10000, 0}, {10000, 10000}, {3333, 6666}};
    w.Bytes(uv, sizeof uv);
    const int8_t nrm[6][3] = {{0, 0, -127}, {0, 0, 127},  {0, -127, 0},
                              {0, 127, 0},  {-127, 0, 0}, {127, 0, 0}};
    w.Bytes(nrm, sizeof nrm);
    for (const MeshFace& f : cube.faces) {
        // Five groups of three plus the material make the 16 fields of a face. The order of the
        // groups is part of the format.
        for (const int* g : {f.v, f.t, f.n, f.neighbours, f.edges})
            for (int k = 0; k < 3; ++k) w.Write(uint16_t(g[k] < 0 ? 65535 : g[k]));
        w.Write(uint16_t(65535));  // material -1
    }
    for (const MeshEdge& e : cube.edges)
        for (int v : {e.a, e.b, e.f0, e.f1}) w.Write(uint16_t(v < 0 ? 65535 : v));
    return w.Data();
}

TEST(Mesh, CompactBlockMatchesTheGoldenCube) {
    TriangleMesh cube = Cube();
    cube.faces[3].neighbours[1] = -1;  // a -1 field is written as 65535
    ByteWriter w;
    cube.WriteMeshBlock(w);
    EXPECT_EQ(w.Data(), GoldenCubeBlock(cube));
    ByteReader r(w.Data());
    TriangleMesh back;
    ASSERT_TRUE(back.ReadMeshBlock(r));
    // Nothing may be left over, which shows that the reader takes as many bytes as the writer puts
    // out.
    EXPECT_EQ(r.Remaining(), 0u);
    // The block cannot tell -1 from 65535, and the reader does not turn it back. Code that uses a
    // mesh read from a block has to treat 65535 as none.
    EXPECT_EQ(back.faces[3].neighbours[1], 65535);
    EXPECT_EQ(back.faces[0].material, 65535);
    // The digits cut off by the writer are gone: 1.23456789 comes back as 1.234.
    EXPECT_FLOAT_EQ(back.vertices[1].x, 1.234f);
    EXPECT_FLOAT_EQ(back.texcoords[3].x, 0.3333f);
    EXPECT_FLOAT_EQ(back.normals[0].z, -1.0f);

    // Magnitudes up to 32.767 survive; larger ones saturate.
    TriangleMesh big;
    // Stored numbers are signed 16-bit thousandths, so 40 would need 40000 and is held at 32767.
    // The negative limit is one step further out, at -32768.
    for (float x : {32.767f, -32.7f, 40.0f, -1e9f}) {
        MeshVertex v;
        v.SetPosition(Point3(x, 0, 0));
        big.vertices.push_back(v);
    }
    ByteWriter bw;
    big.WriteMeshBlock(bw);
    ByteReader br(bw.Data());
    // The mesh still holds the cube at this point; reading replaces its contents.
    ASSERT_TRUE(back.ReadMeshBlock(br));
    EXPECT_NEAR(back.vertices[0].x, 32.767f, 1e-3);
    EXPECT_NEAR(back.vertices[1].x, -32.7f, 1e-3);
    EXPECT_FLOAT_EQ(back.vertices[2].x, 32.767f);
    EXPECT_FLOAT_EQ(back.vertices[3].x, -32.768f);
}

TEST(Mesh, TransformsMovePositionsAndTurnNormals) {
    TriangleMesh m = Cube();
    m.Scale(2);
    EXPECT_FLOAT_EQ(m.vertices[6].z, 5.0f);
    m.Translate(Vector3(1, 0, 0));
    EXPECT_FLOAT_EQ(m.vertices[0].x, 1.0f);
    // The turn is clockwise, taking (x, y) to (y, -x). After scaling and moving, vertex 0 is at
    // (1, -1, 0) and goes to (-1, -1, 0).
    m.RotateZ(1.5707963f);
    EXPECT_NEAR(m.vertices[0].y, -1.0f, 1e-6);
    EXPECT_NEAR(m.normals[5].y, -1.0f, 1e-6);  // (1, 0, 0) turned like the positions
    // The opposite quarter turn about z brings the normal back to (1, 0, 0).
    m.RotateEuler(0, 0, -1.5707963f);
    EXPECT_NEAR(m.normals[5].x, 1.0f, 1e-6);
    TriangleMesh copy;
    copy.CopyFrom(m);
    EXPECT_EQ(copy.faces[0].v[1], m.faces[0].v[1]);
    // A copy therefore needs its adjacency built before its neighbours or the vertices' face lists
    // are used.
    EXPECT_EQ(copy.faces[0].neighbours[0], -1);  // adjacency is not copied
    EXPECT_TRUE(copy.vertices[0].faces.empty());
}

// Every number a block can hold reads back and saves again to itself: repeated saves never drift.
TEST(Mesh, CompactBlockSavesWhatItReadUnchanged) {
    ByteWriter raw;
    // These counts cover every 16-bit pattern for positions and texture coordinates and every
    // 8-bit one for normals. The writer truncates, so a value n read as n / 1000 whose product
    // with 1000 fell just below n would be saved as n - 1.
    const uint32_t nv = 65536, nt = 65536, nn = 256;
    for (uint32_t count : {nv, nt, nn, 0u, 0u}) raw.Write(count);
    // The casts wrap the upper half to negative numbers: 40000 becomes -25536.
    for (uint32_t i = 0; i < nv; ++i)
        for (int k = 0; k < 3; ++k) raw.Write(int16_t(uint16_t(i)));
    for (uint32_t i = 0; i < nt; ++i)
        for (int k = 0; k < 2; ++k) raw.Write(int16_t(uint16_t(i)));
    // The pattern for -128 is included. It lies beyond the -127 that stands for -1, and it must be
    // saved as -128 again.
    for (uint32_t i = 0; i < nn; ++i)
        for (int k = 0; k < 3; ++k) raw.Write(int8_t(uint8_t(i)));
    ByteReader in(raw.Data());
    TriangleMesh m;
    ASSERT_TRUE(m.ReadMeshBlock(in));
    ByteWriter again;
    m.WriteMeshBlock(again);
    const std::string& a = raw.Data();
    const std::string& b = again.Data();
    ASSERT_EQ(a.size(), b.size());
    size_t changed = 0, first = 0;
    // The position is noted only for the first difference, while the count goes on over all bytes.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && changed++ == 0) first = i;
    EXPECT_EQ(changed, 0u) << "first changed byte at " << first;
}

// What the writer writes, the reader reads back face for face: corners without texture coordinates
// (alone, beside ones with, or after a block read, where none is 65535) included.
TEST(Mesh, ObjTextReadsBackEveryFace) {
    TriangleMesh m = Cube();
    m.faces[0].t[1] = -1;                                      // one corner without
    // Written as plain v//n, this face would be read back with the texture indices of face 0. The
    // writer has to mark the missing ones in another way, and the reader does take a texture index
    // of 0 as none.
    m.faces[1].t[0] = m.faces[1].t[1] = m.faces[1].t[2] = -1;  // a whole face without, after one with
    m.faces[2].t[2] = 0xFFFF;
    TriangleMesh back;
    ASSERT_EQ(back.ParseObj(m.ObjText()), 0);
    ASSERT_EQ(back.faces.size(), m.faces.size());
    for (size_t i = 0; i < m.faces.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(back.faces[i].v[k], m.faces[i].v[k]) << i;
            // Both marks for none, -1 and 65535, come back as -1.
            EXPECT_EQ(back.faces[i].t[k], m.faces[i].t[k] == 0xFFFF ? -1 : m.faces[i].t[k]) << i << " " << k;
            EXPECT_EQ(back.faces[i].n[k], m.faces[i].n[k]) << i;
        }
}

}  // namespace
