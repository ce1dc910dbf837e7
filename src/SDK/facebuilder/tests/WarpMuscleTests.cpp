// Radial-basis warp, the generic head's muscle model and the texture blend.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "facebuilder/RbfWarp.h"
#include "facebuilder/TextureUnwrap.h"

namespace {

using namespace facebuilder;

// The controls are the origin and the unit point on each axis, four points that do not lie in one
// plane. Each target equals its control, so the warp moves nothing until a test changes one.
// Resize comes first, since the setters address controls by index.
RbfWarp FourPointWarp() {
    RbfWarp w;
    w.Resize(4);
    const Point3 c[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (unsigned i = 0; i < 4; ++i) {
        w.SetControl(i, c[i]);
        w.SetTarget(i, c[i]);
    }
    return w;
}

// The distance matrix depends on the controls alone and the weights on the targets too. The test
// counts matrix solves to show that new targets reuse the matrix and a moved control does not.
TEST(RbfWarp, IdentityTargetsOnControlsAndWeightsOnlyRecompute) {
    RbfWarp w = FourPointWarp();
    Point3 p(0.3f, -2, 5);
    w.WarpPoint(p);
    EXPECT_TRUE(p == Point3(0.3f, -2, 5));
    // Eight setter calls came before, yet the matrix has been solved only once.
    EXPECT_EQ(w.MatrixSolveCount(), 1u);

    const Point3 t[4] = {{0.1f, 0.2f, 0}, {1.5f, 0, 0}, {0, 1, -0.4f}, {0.2f, 0.2f, 1.2f}};
    for (unsigned i = 0; i < 4; ++i) w.SetTarget(i, t[i]);
    // The warp interpolates: each control must land on its own target, within float rounding.
    for (unsigned i = 0; i < 4; ++i) {
        Point3 c = w.controls[i];
        w.WarpPoint(c);
        EXPECT_NEAR((c - t[i]).Length(), 0, 1e-5) << i;
    }
    EXPECT_EQ(w.MatrixSolveCount(), 1u) << "changing targets keeps the distance matrix";
    // Moving a control changes its distances to the others, so the kept matrix no longer applies
    // and a second solve is due.
    w.SetControl(0, Point3(0, 0, -0.1f));
    w.Solve();
    EXPECT_EQ(w.MatrixSolveCount(), 2u);

    // Read back from the warp block: same moves.
    ByteWriter out;
    w.Write(out);
    RbfWarp back;
    ByteReader in(out.Data());
    // Reading moves a reader forward, so the refused attempt gets its own and the real one starts
    // at the first byte.
    ByteReader tooMany(out.Data());
    // The block holds four controls and the limit is three. After this refusal the same object
    // must still be able to read the block with a limit of four.
    EXPECT_FALSE(back.Read(tooMany, 3)) << "more controls than the reader allows";
    ASSERT_TRUE(back.Read(in, 4));
    EXPECT_EQ(back.count, 4u);
    for (const Point3& q : {Point3(0.5f, 0.5f, 0.5f), Point3(-3, 2, 7)}) {
        EXPECT_TRUE(back.Warped(q) == w.Warped(q)) << "read-back warp moves points alike";
        Point3 a = q, b = q;
        w.WarpPoint(a);
        back.WarpPoint(b);
        EXPECT_TRUE(a == b);
    }
}

// Two equal controls have the same distances to every other control, which gives the matrix two
// equal rows and no inverse.
TEST(RbfWarp, CoincidentControlsAreReportedNotUsed) {
    RbfWarp w = FourPointWarp();
    w.SetControl(3, Point3(1, 0, 0));  // equal to control 1
    w.SetTarget(3, Point3(5, 5, 5));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(w.Solve());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Singular matrix in routine ludcmp\n");
    Point3 p(0.2f, 0.2f, 0.2f);
    testing::internal::CaptureStderr();
    // With no solution the point stays where it was. The capture around the call only keeps a
    // possible repeat of the message out of the test output.
    w.WarpPoint(p);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p == Point3(0.2f, 0.2f, 0.2f));
    EXPECT_TRUE(p.IsFinite());
}

// Each test gets a newly loaded head, so weights set in one do not reach the next.
class MuscleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The head's path is relative to the application root, so the root is set before loading.
        fbtest::UseContentRoot();
        // A failed ASSERT in SetUp skips the test body, so the tests may use the muscles without
        // checking again.
        ASSERT_TRUE(face.Load(kGenericFacePath));
        ASSERT_TRUE(face.muscles && face.muscles->IsBuilt());
    }
    FaceModel face;
};

TEST_F(MuscleTest, ModelShapeAndZeroWeights) {
    const vesk3d::MuscleModel& m = *face.muscles;
    // The sum behind 96: the two muscles of 17 samples give 15 interior ones each, the twelve of 5
    // samples give 3 each, which makes 66. The other 30 controls come first in the list.
    EXPECT_EQ(m.warp.count, 96u);
    ASSERT_EQ(m.muscles.size(), 14u);
    EXPECT_EQ(m.muscles[0].restSamples.size(), 17u);
    EXPECT_EQ(m.muscles[1].restSamples.size(), 17u);
    for (size_t i = 2; i < 14; ++i) EXPECT_EQ(m.muscles[i].restSamples.size(), 5u) << i;
    EXPECT_EQ(m.ActionCount(), 19);
    size_t triangleEntries = 0, anchorEntries = 0;
    for (const auto& a : m.actions)
        triangleEntries += a.triangleIndices.size(), anchorEntries += a.anchorIndices.size();
    EXPECT_EQ(triangleEntries, 89u);
    EXPECT_EQ(anchorEntries, 18u);
    // Only interior samples are controls: the 31st control is muscle 0's sample 1.
    EXPECT_TRUE(m.warp.controls[30] == m.muscles[0].restSamples[1]);

    // No weight has been set yet, so the warp must reproduce the base mesh at every vertex.
    ASSERT_TRUE(face.ApplyActions());
    for (size_t i = 0; i < face.baseMesh.vertices.size(); ++i)
        ASSERT_TRUE(face.workMesh.vertices[i].Position() == face.baseMesh.vertices[i].Position()) << i;
}

// Vertex 610 lies at anchor 15, which action 0 at full weight moves by (0, 0.8, 0.2). The anchor
// is checked for exactly that offset, and the vertex for following it through the warp.
TEST_F(MuscleTest, ActionZeroMovesTheLowerLipAnchor) {
    const Point3 before = face.baseMesh.vertices[610].Position();
    face.SetActionWeight(0, 1);
    ASSERT_TRUE(face.ApplyActions());
    const Point3 after = face.workMesh.vertices[610].Position();
    // The face file keeps mesh positions to 0.001 and anchors as floats: the
    // vertex sits within that of its anchor.
    EXPECT_NEAR(after.x - before.x, 0.0, 2e-3);
    EXPECT_NEAR(after.y - before.y, 0.8, 2e-3);
    EXPECT_NEAR(after.z - before.z, 0.2, 2e-3);
    const auto& anchor = face.muscles->anchors[15];
    EXPECT_TRUE(anchor.current == anchor.rest + Vector3(0, 0.8f, 0.2f));
    EXPECT_LT((anchor.rest - before).Length(), 2e-3f);
    // The top of the head is far from every muscle and barely moves.
    EXPECT_LT((face.workMesh.vertices[512].Position() - face.baseMesh.vertices[512].Position()).Length(),
              0.05f);
}

// Scaling has to reach the muscles and the offsets of the actions as well as the mesh. If the
// offsets kept their size, the doubled head would move only half as far in proportion.
TEST_F(MuscleTest, ScalingByTwoScalesTheDeformation) {
    FaceModel scaled;
    ASSERT_TRUE(scaled.Load(kGenericFacePath));
    scaled.Scale(2);
    for (FaceModel* f : {&face, &scaled}) {
        f->SetActionWeight(4, 0.7f);
        f->SetActionWeight(10, 1);
        ASSERT_TRUE(f->ApplyActions());
    }
    for (size_t i = 0; i < face.workMesh.vertices.size(); ++i) {
        // Doubling the plain result and deforming the doubled head must agree at every vertex.
        const Point3 a = face.workMesh.vertices[i].Position() * 2.0f,
                     b = scaled.workMesh.vertices[i].Position();
        ASSERT_LT((a - b).Length(), 1e-3f) << i;
    }
}

// Where the mask is 0 the result is the texture plus an offset, the difference between photo and
// texture in the skin patches: 100 with a photo of 120 gives 120. Where it is 255 the photo is
// taken as it is.
TEST(Blend, MaskAndSkinToneTable) {
    const size_t n = size_t(kTextureSide) * kTextureSide;
    struct Case {
        const char* name;
        unsigned char texture, photo, mask;
        unsigned char expected;
    };
    // Uniform buffers: the skin patches see the same values as every pixel.
    const Case cases[] = {
        {"mask 255 keeps the photo", 100, 180, 255, 180},
        {"mask 0 gives the texture shifted to the photo's tone", 100, 120, 0, 120},
        {"+20 clamps at 255", 250, 255, 0, 255},
        {"a negative offset clamps at 0", 10, 0, 0, 0},
        {"grey blends", 100, 200, 128, 200},  // texture + offset equals the photo here
    };
    for (const Case& c : cases) {
        // The texture and the mask have 3 bytes per pixel, the rendered photo 4, so their indices
        // step differently.
        std::vector<uint8_t> tex(n * 3, c.texture), render(n * 4, c.photo), mask(n * 3, c.mask);
        BlendIntoTexture(tex.data(), render.data(), mask.data());
        EXPECT_EQ(tex[0], c.expected) << c.name;
        EXPECT_EQ(tex[n * 3 - 1], c.expected) << c.name;
    }
    // Patches 20 brighter than the texture everywhere else: the generic texture
    // moves by +20 and clamps.
    std::vector<uint8_t> tex(n * 3, 240), render(n * 4, 0), mask(n * 3, 0);
    // The photo is 255 inside the two patches and 0 elsewhere. With the mask at 0 throughout, it
    // can affect the result only through the offsets.
    for (int left : {kPatchLeft1, kPatchLeft2})
        for (int r = kPatchTop; r < kPatchTop + kPatchSide; ++r)
            for (int col = left; col < left + kPatchSide; ++col)
                for (int ch = 0; ch < 3; ++ch) render[(size_t(r) * kTextureSide + col) * 4 + ch] = 255;
    for (size_t i = 0; i < n; ++i) tex[i * 3] = 200;  // red 200, green and blue 240
    int offsets[3];
    std::vector<uint8_t> patchTex = tex;
    // The patches of the texture are set to 235 in all channels, so the offset is 255 - 235 = 20,
    // whatever the colours around them are.
    for (int left : {kPatchLeft1, kPatchLeft2})
        for (int r = kPatchTop; r < kPatchTop + kPatchSide; ++r)
            for (int col = left; col < left + kPatchSide; ++col)
                for (int ch = 0; ch < 3; ++ch) patchTex[(size_t(r) * kTextureSide + col) * 3 + ch] = 235;
    SkinToneOffsets(patchTex.data(), render.data(), offsets);
    EXPECT_EQ(offsets[0], 20);
    BlendIntoTexture(patchTex.data(), render.data(), mask.data());
    EXPECT_EQ(patchTex[0], 220);  // 200 + 20
    EXPECT_EQ(patchTex[1], 255);  // 240 + 20 clamped
    EXPECT_EQ(render[3], 0) << "alpha is left alone";
}

}  // namespace
