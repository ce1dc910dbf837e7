/*
 * Checks that blend weights move mesh vertices by the expected amounts, on a real six-vertex D3DX
 * mesh in system memory. The tests capture the base positions first, apply linked or array-form
 * shape entries with a set of weights, then lock the buffer again and compare. The base must be
 * captured before the first apply, since the expected values are offsets from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/BlendApply.h"

using namespace dova::blend;

namespace {

// The locked buffer is cast to this, so it must match D3DFVF_XYZ | D3DFVF_NORMAL: three position
// floats, then three for the normal.
struct Vertex {
    float x, y, z, nx, ny, nz;
};

struct Pos {
    float x, y, z;
};

struct MeshFixture : ::testing::Test {
    ID3DXMesh* mesh = nullptr;
    static constexpr DWORD kCount = 6;
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(
            D3DXCreateMeshFVF(2, kCount, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ | D3DFVF_NORMAL, nullptr, &mesh)));
        Vertex* v = nullptr;
        ASSERT_TRUE(SUCCEEDED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v))));
        // Vertex 3, for example, starts at (3, 30, 0), so a wrong index shows up in x and y.
        for (DWORD i = 0; i < kCount; ++i) v[i] = {float(i), float(10 * i), 0.f, 0.f, 0.f, 1.f};
        mesh->UnlockVertexBuffer();
    }
    // Also runs when an assertion in SetUp() failed, when mesh may still be null.
    void TearDown() override {
        if (mesh) mesh->Release();
    }
    // Returns a copy because the pointer is not valid after the unlock.
    Vertex at(DWORD i) {
        Vertex* v = nullptr;
        mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
        Vertex r = v[i];
        mesh->UnlockVertexBuffer();
        return r;
    }
};

// Vertex 1 moves with shapes 1 and 2; vertex 3 with shape 2; vertex 5 duplicates 1 across a seam.
struct Data {
    ShapeOffset o12{2, 0.f, 0.f, 4.f, nullptr};
    ShapeOffset o11{1, 1.f, 2.f, 3.f, &o12};
    ShapeOffset o32{2, -1.f, -1.f, -1.f, nullptr};
    ShapeOffset oBad{1, 100.f, 100.f, 100.f, nullptr};
    ShapeEntry bad{9999, 1, &oBad, nullptr};  // beyond the mesh: skipped
    ShapeEntry e3{3, 1, &o32, &bad};
    ShapeEntry e1{1, 2, &o11, &e3};
};

}  // namespace

TEST_F(MeshFixture, WeightsMoveExactlyTheNamedVerticesAndSeamCopiesFollow) {
    BaseVertices base = captureBaseVertices(mesh);
    ASSERT_EQ(base.count, kCount);
    Data d;
    Duplication dup{5, {0, 1, 2, 3, 4, 1}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // Indexed by shape number; no offset names shape 0. In the second case vertex 1 is (1, 10,
        // 0) + (1, 2, 3) + (0, 0, 4) = (2, 12, 7).
        float w[3];
        Pos v1, v3;
    } cases[] = {
        {{0.f, 1.f, 0.f}, {2.f, 12.f, 3.f}, {3.f, 30.f, 0.f}},       // shape 1 at full weight
        {{0.f, 1.f, 1.f}, {2.f, 12.f, 7.f}, {2.f, 29.f, -1.f}},      // both shapes add up
        {{0.f, nan, 0.5f}, {1.f, 10.f, 2.f}, {2.5f, 29.5f, -0.5f}},  // NaN counts as 0
        {{0.f, 0.f, 0.f}, {1.f, 10.f, 0.f}, {3.f, 30.f, 0.f}},       // all 0 restores the base
    };
    // The cases share one mesh, so they also show that an apply starts from the base and not from
    // the previous result.
    for (const Case& c : cases) {
        ASSERT_TRUE(applyEntries(mesh, base, &d.e1, c.w, 3, &dup));
        for (auto [i, want] : {std::pair{1u, c.v1}, std::pair{3u, c.v3}, std::pair{5u, c.v1}}) {
            Vertex got = at(i);
            EXPECT_FLOAT_EQ(got.x, want.x) << i;
            EXPECT_FLOAT_EQ(got.y, want.y) << i;
            EXPECT_FLOAT_EQ(got.z, want.z) << i;
            EXPECT_FLOAT_EQ(got.nz, 1.f);  // only the position is written
        }
        for (DWORD i : {0u, 2u, 4u}) {
            EXPECT_FLOAT_EQ(at(i).x, float(i));
            EXPECT_FLOAT_EQ(at(i).y, float(10 * i));
        }
    }
}

TEST_F(MeshFixture, ShapeNumbersBeyondTheWeightsAndBadSeamIndicesAreIgnored) {
    BaseVertices base = captureBaseVertices(mesh);
    Data d;
    Duplication dup{4, {0, 1, 2, 3, 77, 1}};  // vertex 4 names a vertex that does not exist
    float w[2] = {0.f, 1.f};                  // no weight for shape 2
    ASSERT_TRUE(applyEntries(mesh, base, &d.e1, w, 2, &dup));
    // Shape 1 alone applies: vertex 1 gets z 3, vertex 3 stays put, and vertex 4 keeps its own
    // position despite index 77.
    EXPECT_FLOAT_EQ(at(1).z, 3.f);
    EXPECT_FLOAT_EQ(at(3).x, 3.f);
    EXPECT_FLOAT_EQ(at(4).x, 4.f);
    EXPECT_FLOAT_EQ(at(5).z, 3.f);
}

TEST_F(MeshFixture, BinaryFormHasNoSeamStep) {
    BaseVertices base = captureBaseVertices(mesh);
    BinaryShapeOffset offs[1] = {{1, 0.5f, 0.f, 0.f}};
    BinaryShapeEntry entries[2] = {{1, 1, offs}, {1, 50000, offs}};
    OptimizeBinaryMesh m;
    m.entryCount = 2;
    m.entries = entries;
    float w[2] = {0.f, 2.f};
    ASSERT_TRUE(applyBinaryEntries(mesh, base, m, w, 2));
    // 1 + 2 * 0.5 = 2; weights above 1 are not clamped. Vertex 5 stays at 5 because no duplication
    // table is passed.
    EXPECT_FLOAT_EQ(at(1).x, 2.f);
    EXPECT_FLOAT_EQ(at(5).x, 5.f);
    // The entries live on the stack, so m is detached from them before it is destroyed.
    m.entries = nullptr;
    m.entryCount = 0;
}
