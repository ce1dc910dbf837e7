// The exports' refusals and the point estimate; vertex picking on OSMesa.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <memory>

#include "TestSupport.h"
#include "facebuilder/DLL_quandel.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "facebuilder/FittingCamera.h"
#include "facebuilder/OffscreenContext.h"
#include "facebuilder/TextureUnwrap.h"
#include "kvaimage/KvaImage.h"

namespace {

using namespace facebuilder;

// The ASSERT leaves this helper only. A caller carries on after a failed save, with the failure
// already recorded.
void SaveGreyPhoto(const std::string& path, unsigned w, unsigned h) {
    std::vector<unsigned char> px(size_t(w) * h * 3, 128);
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(w, h, px.data(), "RGB"),
                                                         DeleteKVAImage);
    ASSERT_TRUE(img->Save(path.c_str())) << img->LastError();
}

// Gives each test its own content root with a private featurePtConfig.txt, so the tests can
// rewrite or delete the config without touching the real content.
class EstimateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fbtest::Scratch("estimate");
        dova::setAppRoot(dir.string());
        photo = (dir / "photo.jpg").string();
        // With 1000 pixels each way, a fraction in the config reads off as pixels: 0.3 becomes
        // 300.
        SaveGreyPhoto(photo, 1000, 1000);
    }
    // The root is shared by the whole process, so later tests would look for their content in the
    // scratch folder if it were not put back.
    void TearDown() override { fbtest::UseContentRoot(); }
    // Replaces the whole file. EstimatePoints reads it anew on each call, which lets one test run
    // through many configs.
    void WriteConfig(const std::string& text) {
        dova::writeFileAtomic((dir / "featurePtConfig.txt").string(), text);
    }
    std::filesystem::path dir;
    std::string photo;
};

TEST_F(EstimateTest, PointsAlongAndBelowTheReferenceLine) {
    // A config holds the row count, two reference points as fractions of the photo, then rows of
    // name, vertex index, share along the line and share below it. x0 to y1 are the expected
    // pixels of the first two rows.
    struct Case {
        const char* name;
        const char* config;
        float x0, y0, x1, y1;
    };
    // In the first case the line runs from (300, 400) to (700, 400): half way along is (500, 400),
    // and one unit below adds 1.1 times the 400 across, giving 840. Swapped references must give
    // the same; taken in file order they would put that point above the line, at 400 - 440 = -40.
    // The tilted line runs (400, 100), so one unit below moves by (-100, 440).
    const Case cases[] = {
        {"on the line", "2\n0.3\t0.4\n0.7\t0.4\nmid\t329\t0.5\t0\nbelow\t416\t0.5\t1\n", 500, 400, 500, 840},
        {"references swapped", "2\r\n0.7\t0.4\r\n0.3\t0.4\r\nmid\t329\t0.5\t0\r\nbelow\t416\t0.5\t1\r\n", 500,
         400, 500, 840},
        {"tilted line", "2\n0.3\t0.4\n0.7\t0.5\nstart\t1\t0\t0\nnormal\t2\t0\t1\n", 300, 400, 200, 840},
    };
    for (const Case& c : cases) {
        WriteConfig(c.config);
        std::array<float, 62> pts;
        // No expected coordinate is negative, so an entry still at -1 was not written.
        pts.fill(-1);
        ASSERT_TRUE(EstimatePoints(photo.c_str(), pts.data())) << c.name;
        EXPECT_NEAR(pts[0], c.x0, 1e-3) << c.name;
        EXPECT_NEAR(pts[1], c.y0, 1e-3) << c.name;
        EXPECT_NEAR(pts[2], c.x1, 1e-3) << c.name;
        EXPECT_NEAR(pts[3], c.y1, 1e-3) << c.name;
        EXPECT_EQ(pts[4], -1) << c.name << ": nothing past the rows";
    }
}

// Each config spoils one thing. A refusal must come before the first write to the caller's array,
// so that placed points survive a bad config.
TEST_F(EstimateTest, RefusedConfigsLeaveThePointsAlone) {
    std::string rows;
    // All 32 rows are really there, so the "N = 32" case can fail only for having one row more
    // than the 31 feature points.
    for (int i = 0; i < 32; ++i) rows += "p\t1\t0.5\t0.5\n";
    const std::string longName = std::string(52, 'n');
    struct Case {
        const char* name;
        std::string config;
    };
    const Case cases[] = {
        {"N = 32", "32\n0.3\t0.4\n0.7\t0.4\n" + rows},
        {"N below 0", "-1\n0.3\t0.4\n0.7\t0.4\n"},
        {"fewer rows than N", "3\n0.3\t0.4\n0.7\t0.4\na\t1\t0\t0\n"},
        {"unparsable row", "1\n0.3\t0.4\n0.7\t0.4\na\tb\tc\td\n"},
        {"name over 51 characters", "1\n0.3\t0.4\n0.7\t0.4\n" + longName + "\t1\t0\t0\n"},
        {"no reference line", "1\n0.3\n"},
    };
    for (const Case& c : cases) {
        WriteConfig(c.config);
        // Two floats longer than the 31 points need, so a 32nd point written by mistake lands
        // inside the array and is caught by the loop below.
        std::array<float, 64> pts;
        pts.fill(-1);
        EXPECT_FALSE(EstimatePoints(photo.c_str(), pts.data())) << c.name;
        for (float v : pts) ASSERT_EQ(v, -1) << c.name;
    }
    // A 51-character name is still read.
    WriteConfig("1\n0.3\t0.4\n0.7\t0.4\n" + std::string(51, 'n') + "\t1\t0\t0\n");
    std::array<float, 62> pts{};
    EXPECT_TRUE(EstimatePoints(photo.c_str(), pts.data()));
    // The config is still the good one here, so the photo alone causes the refusal. The next check
    // turns this round: good photo, no config.
    EXPECT_FALSE(EstimatePoints((dir / "missing.jpg").string().c_str(), pts.data()));
    std::filesystem::remove(dir / "featurePtConfig.txt");
    EXPECT_FALSE(EstimatePoints(photo.c_str(), pts.data()));
}

// Ties the shipped config to the tables in the code: row j must name the vertex in
// FeatureVertexIndices[j], because the builder pairs points and vertices by position.
TEST(EstimateGenerated, ConfigFromFacegenGivesPointsNearTheHead) {
    fbtest::UseContentRoot();
    FeaturePointConfig refs;
    std::vector<FeaturePointRow> rows;
    ASSERT_TRUE(ReadFeaturePointConfig(kFeatureConfigPath, refs, rows));
    ASSERT_EQ(rows.size(), size_t(kFeaturePointCount));
    for (int j = 0; j < kFeaturePointCount; ++j) EXPECT_EQ(rows[j].vertexIndex, FeatureVertexIndices[j]);
    // The eye-corner rows sit on the references.
    refs.a = Vec2(refs.a.x * 640, refs.a.y * 480);
    refs.b = Vec2(refs.b.x * 640, refs.b.y * 480);
    // Fills x and y of the rows in place, in the units of the references. These were scaled from
    // fractions to a 640 x 480 photo first, so the results are pixels.
    ComputeFeaturePoints(refs, rows);
    EXPECT_NEAR(rows[17].x, refs.a.x, 1e-3);
    EXPECT_NEAR(rows[23].y, refs.b.y, 1e-3);
    EXPECT_GT(rows[5].y, rows[24].y) << "the chin lies below the nose";
}

// Checks the shipped heads against the fixed numbers the builder relies on: patch squares in the
// texture, vertex indices and reference points. A head exported with another vertex order would
// fail here.
TEST(GeneratedContent, HeadsAndMaskAsTheBuilderNeedsThem) {
    fbtest::UseContentRoot();
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> mask(CreateKVAImage(kMaskPath), DeleteKVAImage);
    ASSERT_TRUE(mask->IsValid());
    ASSERT_EQ(mask->Width(), 800u);
    std::vector<unsigned char> m(mask->PixelDataSize());
    mask->CopyRgb(m.data());
    for (const char* path :
         {kGenericFacePath, "KVA/Res/KVA_GenericFace_Male.fce", "KVA/Res/KVA_GenericFace_Female.fce"}) {
        FaceModel face;
        ASSERT_TRUE(face.Load(path)) << path;
        // The builder addresses vertices by fixed index, 1047 among them, so a smaller mesh cannot
        // serve.
        EXPECT_GE(face.baseMesh.vertices.size(), 1490u) << path;
        EXPECT_TRUE(face.muscles->IsBuilt()) << path;
        // Both skin patches lie on skin, wholly inside the mask's white area.
        const TriangleMesh& mesh = face.baseMesh;
        // Samples both patches every 13 pixels in each direction, which is enough to notice a
        // patch that slips off the skin.
        for (int left : {kPatchLeft1, kPatchLeft2})
            for (int r = kPatchTop; r < kPatchTop + kPatchSide; r += 13)
                for (int c = left; c < left + kPatchSide; c += 13) {
                    // One index serves mask and texture because both are 800 pixels wide with
                    // three bytes per pixel.
                    const size_t i = size_t(r) * kTextureSide + c;
                    // A little below 255, because lossy compression can shift pure white by a few
                    // levels.
                    EXPECT_GT(m[i * 3], 250) << r << "," << c;
                    EXPECT_GT(face.texture[i * 3], face.texture[i * 3 + 2])
                        << "skin is warm: " << r << "," << c;
                }
        // The outer eye corners and the chin lie near their reference points.
        EXPECT_LT((mesh.vertices[275].Position() - Point3(kR1[0], kR1[1], kR1[2])).Length(), 0.8f) << path;
        // The limits are loose on purpose of the check: a head only has to start near its
        // reference points, since the build aligns it exactly afterwards.
        EXPECT_LT((mesh.vertices[1047].Position() - Point3(kR2[0], kR2[1], kR2[2])).Length(), 0.8f) << path;
        EXPECT_LT((mesh.vertices[416].Position() - Point3(kR3[0], kR3[1], kR3[2])).Length(), 1.5f) << path;
        // A positive z here means that the face looks along +z; a head turned round would fail.
        EXPECT_GT(mesh.vertices[339].z, 0) << path;
    }
}

// Prepares input that is good in every part, so that each test can spoil one thing and know what
// caused the refusal.
class BuildRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fbtest::UseContentRoot();
        dir = fbtest::Scratch("refusals");
        photo = (dir / "photo.jpg").string();
        SaveGreyPhoto(photo, 320, 240);
        // 37 and 53 share no factor with 120, so the 31 points get different x and different y
        // values: point 1 is (137, 113), point 2 would be (174, 166). The range 100 to 219 by 60
        // to 179 stays inside the 320 x 240 photo.
        for (int j = 0; j < kFeaturePointCount; ++j) {
            // A plausible face: the generic points spread over the photo.
            pts[2 * j] = 100 + float((j * 37) % 120);
            pts[2 * j + 1] = 60 + float((j * 53) % 120);
        }
        // Points 2 and 8 leave the pattern: they are set level and 100 pixels apart.
        pts[2 * 2] = 110, pts[2 * 8] = 210, pts[2 * 2 + 1] = pts[2 * 8 + 1] = 130;
    }
    // Also looks for the .part names, so an output begun and then abandoned counts as written.
    bool Wrote(const std::string& base) const {
        for (const char* ext : {".fce", ".jpg", ".obj", ".fce.part", ".jpg.part", ".obj.part"})
            if (std::filesystem::exists(base + ext)) return true;
        return false;
    }
    std::filesystem::path dir;
    std::string photo;
    std::array<float, 62> pts{};
};

TEST_F(BuildRefusalTest, FailuresPrintAndWriteNothing) {
    const std::string noMuscles = (dir / "cube.obj").string();
    dova::writeFileAtomic(noMuscles, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n");
    // Two feature vertices on one spot (neither an anchor nor a landmark): the
    // fitting warp has two equal controls.
    const std::string collapsed = (dir / "collapsed.obj").string();
    {
        FaceModel generic;
        ASSERT_TRUE(generic.Load(kGenericFacePath));
        // Vertex 408 is moved exactly onto 613. Two equal controls give the warp's linear system
        // two equal rows, which leaves it without a unique solution.
        generic.baseMesh.vertices[408].SetPosition(generic.baseMesh.vertices[613].Position());
        ASSERT_EQ(generic.baseMesh.WriteObj(collapsed), 0);
    }
    const std::string text = (dir / "notes.txt").string();
    dova::writeFileAtomic(text, "not a picture");
    // Each case swaps in one bad input and keeps the rest valid.
    struct Case {
        const char* name;
        std::string face, photo;
        int badPoint;  // index set to NaN, or -1
    };
    const Case cases[] = {
        {"photo does not open", kGenericFacePath, (dir / "none.jpg").string(), -1},
        {"photo is not a picture", kGenericFacePath, text, -1},
        {"face does not load", (dir / "none.fce").string(), photo, -1},
        {"face with another extension", (dir / "face.xyz").string(), photo, -1},
        {"face without the head's vertices", noMuscles, photo, -1},
        {"feature point not finite", kGenericFacePath, photo, 7},
        {"singular warp", collapsed, photo, -1},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, because a build can rewrite the points it is given.
        std::array<float, 62> p = pts;
        // Entry 7 is the y of point 3. One NaN is enough to spoil everything computed from the
        // points.
        if (c.badPoint >= 0) p[c.badPoint] = std::nanf("");
        // The cases share one output name. That works only while each leaves nothing behind: a
        // stray file would fail the later cases too.
        const std::string base = (dir / "out").string();
        testing::internal::CaptureStdout();
        // Standard error is captured only to keep the test log quiet; the expected message is
        // looked for on standard output.
        testing::internal::CaptureStderr();
        build_ZamoFace(c.face.c_str(), p.data(), c.photo.c_str(), base.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("build_ZamoFace:"), std::string::npos) << c.name << ": " << out;
        EXPECT_FALSE(Wrote(base)) << c.name;
    }
    // The three refusals share o.obj as their output, so the single check at the end covers them
    // all.
    EXPECT_FALSE(
        deformAcc((dir / "none.fce").string().c_str(), noMuscles.c_str(), (dir / "o.obj").string().c_str()));
    // A face from an OBJ has no fitting values: refused, nothing written.
    EXPECT_FALSE(deformAcc(noMuscles.c_str(), noMuscles.c_str(), (dir / "o.obj").string().c_str()));
    EXPECT_FALSE(
        deformAcc(kGenericFacePath, (dir / "none.obj").string().c_str(), (dir / "o.obj").string().c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.obj"));
}

TEST_F(BuildRefusalTest, AMaskOfAnotherSizeIsRefused) {
    const auto root = fbtest::Scratch("small_mask");
    std::filesystem::create_directories(root / "RES");
    // The head is copied into the new root so that it still loads and the 400 x 400 mask remains
    // the only thing wrong.
    std::filesystem::copy_file(fbtest::ContentDir() + "/RES/KVA_GenericFace.fce",
                               root / "RES/KVA_GenericFace.fce");
    SaveGreyPhoto((root / "RES/mask.jpg").string(), 400, 400);
    dova::setAppRoot(root.string());
    const std::string base = (dir / "masked").string();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(BuildFace(kGenericFacePath, pts.data(), photo.c_str(), base.c_str()));
    // The message has to name the required size, not just report a failure.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("800 x 800"), std::string::npos);
    EXPECT_FALSE(Wrote(base));
    // This fixture has no TearDown, so the root is put back here. The checks above are EXPECTs,
    // which let a failed test still reach this line.
    fbtest::UseContentRoot();
}

TEST(PickVertex, LowestIndexUnderTheSquareOrNone) {
    OffscreenContext ctx;
    ASSERT_TRUE(ctx.Create(0));
    ASSERT_TRUE(ctx.MakeCurrent(200, 200));
    FittingCamera cam;
    cam.imageWidth = cam.imageHeight = 200;
    cam.viewportWidth = cam.viewportHeight = 200;
    cam.ComputeProjection();
    cam.Apply();
    TriangleMesh mesh;
    // Vertex 1 sits in the middle of the view and vertex 2 only 0.02 beside it, so both fall under
    // the picking square and the lower index must win. Vertex 0 lies far off, so an answer of 1
    // cannot come from simply returning the first vertex.
    for (const Point3& p : {Point3(5, 5, 0), Point3(0, 0, 0), Point3(0.02f, 0, 0), Point3(-5, -5, 0)}) {
        MeshVertex v;
        v.SetPosition(p);
        mesh.vertices.push_back(v);
    }
    EXPECT_EQ(PickVertex(mesh, 100, 100, cam), 1);
    EXPECT_EQ(PickVertex(mesh, 10, 10, cam), -1);
    // (5, 5, 0) lies up and to the right of the centre; window y counts down.
    GLdouble m[16], p[16];
    GLint v[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, v);
    GLdouble wx, wy, wz;
    gluProject(5, 5, 0, m, p, v, &wx, &wy, &wz);
    // The pick takes mouse-style coordinates with y counting down, so the projected y is turned
    // over within the 200 pixel window.
    EXPECT_EQ(PickVertex(mesh, float(wx), float(200 - wy), cam), 0);
    // Picking leaves the projection matrix selected. Code that goes on to change the model view
    // has to select that mode itself.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
}

}  // namespace

namespace {

// Works backwards: places vertices where the camera sees the photo's edges, then expects
// ProjectVertices to give them the matching edges of the texture.
TEST(ProjectVertices, PhotoEdgesGiveTextureEdges) {
    using namespace facebuilder;
    constexpr int W = 320, H = 240;
    OffscreenContext ctx;
    ASSERT_TRUE(ctx.Create(0));
    ASSERT_TRUE(ctx.MakeCurrent(W, H));
    FittingCamera cam;
    cam.imageWidth = W;
    cam.imageHeight = H;
    cam.viewportWidth = W;
    cam.viewportHeight = H;
    cam.ComputeProjection();
    cam.Apply();
    GLdouble m[16], p[16];
    GLint v[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, v);
    // Window positions (y up): the photo's top row is window y = H.
    const double windows[3][2] = {{W / 2.0, H}, {W / 2.0, 0}, {0, H / 2.0}};
    FaceModel face;
    for (const auto& w : windows) {
        GLdouble x, y, z;
        // Each depth along the ray through a window point projects back to that same point, so
        // 0.99 only has to lie between the near plane at 0 and the far plane at 1.
        gluUnProject(w[0], w[1], 0.99, m, p, v, &x, &y, &z);
        MeshVertex mv;
        mv.SetPosition(Point3(float(x), float(y), float(z)));
        face.workMesh.vertices.push_back(mv);
    }
    // All start at the centre, so a 0 or 1 found below must have been written by ProjectVertices.
    face.workMesh.texcoords.assign(3, Vec2(0.5f, 0.5f));
    face.workMesh.normals.assign(1, Vector3(0, 0, 1));
    MeshFace f;
    // Corner k uses vertex k and texture coordinate k, so texcoords[k] below belongs to
    // windows[k]. The single normal is shared.
    for (int k = 0; k < 3; ++k) f.v[k] = f.t[k] = k, f.n[k] = 0;
    face.workMesh.faces.push_back(f);
    ProjectVertices(face, cam);
    // Texture y counts down from the photo's top row: window y 240 of 240 gives 1 - 240 / 240 = 0,
    // and window y 0 gives 1. Without the flip these two expectations would trade places.
    EXPECT_NEAR(face.workMesh.texcoords[0].y, 0.0f, 1e-4) << "top row";
    EXPECT_NEAR(face.workMesh.texcoords[0].x, 0.5f, 1e-4);
    EXPECT_NEAR(face.workMesh.texcoords[1].y, 1.0f, 1e-4) << "bottom row";
    EXPECT_NEAR(face.workMesh.texcoords[2].x, 0.0f, 1e-4) << "left column";
}

}  // namespace
