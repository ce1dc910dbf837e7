// The whole build on OSMesa: a synthetic photo of the generic head, then the
// real photo with its hand-placed points; accessory deform on the result.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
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

// Images made by CreateKVAImage go back through DeleteKVAImage, not plain delete. Binding that
// pair into the pointer type also frees the image when a failed ASSERT leaves the test early.
struct ImageDeleter {
    void operator()(KVA_Image* p) const { DeleteKVAImage(p); }
};
using ImagePtr = std::unique_ptr<KVA_Image, ImageDeleter>;

// Window position of a point through the trace's matrices.
std::array<double, 2> Reproject(const BuildTrace& t, const Point3& p) {
    GLdouble wx, wy, wz;
    // gluProject counts window y upwards from the bottom edge. BuildFace leaves its points counted
    // the same way, so the two compare directly with no flip.
    gluProject(p.x, p.y, p.z, t.modelview, t.projection, t.viewport, &wx, &wy, &wz);
    return {wx, wy};
}

// The generic head rendered with its texture through the fitting camera at
// W x H, saved as PNG; `points` get its 31 feature vertices in photo pixels.
struct SyntheticPhoto {
    std::string path;
    std::array<float, 62> points{};
    int width = 0, height = 0;
};

// Renders in a fixed order: the context must be current before any GL call, and the camera's
// matrices must be loaded before the head is drawn and the same matrices read back. Failures are
// recorded with EXPECT because an ASSERT does not compile in a function that returns a value.
SyntheticPhoto RenderGenericHead(const std::filesystem::path& dir, int W, int H) {
    SyntheticPhoto out;
    out.width = W;
    out.height = H;
    FaceModel face;
    EXPECT_TRUE(face.Load(kGenericFacePath));
    OffscreenContext ctx;
    EXPECT_TRUE(ctx.Create(0));
    EXPECT_TRUE(ctx.MakeCurrent(W, H));
    FittingCamera cam;
    cam.imageWidth = float(W);
    cam.imageHeight = float(H);
    cam.viewportWidth = W;
    cam.viewportHeight = H;
    // The projection is worked out from the image and viewport sizes, so all four are set first.
    cam.ComputeProjection();
    cam.Apply();
    glClearColor(0.3f, 0.4f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    const unsigned tex = UploadPhotoTexture(face.texture.data(), kTextureSide, kTextureSide);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    face.workMesh.DrawTextured(GL_TRIANGLES, tex);
    // The pixels are read straight from the context's memory further down, without glReadPixels,
    // so the drawing has to be complete here.
    glFinish();
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    for (int j = 0; j < kFeaturePointCount; ++j) {
        // The base mesh is projected although the work mesh was drawn: a load leaves both with the
        // same positions, which WrittenFaceReadsBack checks.
        const MeshVertex& v = face.baseMesh.vertices[FeatureVertexIndices[j]];
        GLdouble wx, wy, wz;
        gluProject(v.x, v.y, v.z, model, proj, view, &wx, &wy, &wz);
        out.points[2 * j] = float(wx);
        // Window y counts up and photo y counts down. At H = 480 a vertex at window y 100 is
        // stored as 380.
        out.points[2 * j + 1] = float(H - wy);
    }
    glDeleteTextures(1, &tex);
    // Rows are packed with no padding: 641 pixels take 1923 bytes, which is not a multiple of 4,
    // the row alignment OpenGL assumes by default.
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    // Turns the picture upright and drops the fourth channel: the GL buffer starts with the bottom
    // row, so photo row 0 comes from buffer row H - 1.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * W + x) * 3 + c] = ctx.Buffer()[(size_t(H - 1 - y) * W + x) * 4 + c];
    ImagePtr img(CreateKVAImage(unsigned(W), unsigned(H), rgb.data(), "RGB"));
    out.path = (dir / "synthetic.jpg").string();
    EXPECT_TRUE(img->Save(out.path.c_str()));
    return out;
}

class BuildTest : public ::testing::Test {
protected:
    // Content such as kGenericFacePath is named relative to the root, and other fixtures move that
    // root, so it is set again before each test.
    void SetUp() override { fbtest::UseContentRoot(); }
};

TEST_F(BuildTest, SyntheticPhotoFitsTheGenericHeadOntoItsOwnPoints) {
    const auto dir = fbtest::Scratch("synthetic");
    // An odd width: unpadded rows must upload and read back correctly.
    const SyntheticPhoto photo = RenderGenericHead(dir, 641, 480);
    // BuildFace rewrites the array it is given, so it gets a copy and photo.points stays as the
    // reference.
    std::array<float, 62> pts = photo.points;
    BuildTrace trace;
    const std::string outBase = (dir / "face").string();
    ASSERT_TRUE(BuildFace(kGenericFacePath, pts.data(), photo.path.c_str(), outBase.c_str(), &trace));
    // Even entries are x and stay as they were. Odd entries are y and come back flipped to count
    // upwards: 380 in a 480 high photo becomes 100.
    for (int i = 0; i < 62; ++i) {
        if (i % 2)
            EXPECT_FLOAT_EQ(pts[i], float(photo.height) - photo.points[i]) << i;
        else
            EXPECT_FLOAT_EQ(pts[i], photo.points[i]) << i;
    }
    // The fitted feature vertices (before alignment) project back onto their points.
    ASSERT_EQ(trace.fittedFeatureVertices.size(), size_t(kFeaturePointCount));
    for (int j = 0; j < kFeaturePointCount; ++j) {
        // These two points do not steer the fit, as the shifted run below shows, so their vertices
        // need not land on them.
        if (j == 27 || j == 29) continue;
        const auto w = Reproject(trace, trace.fittedFeatureVertices[j]);
        EXPECT_NEAR(w[0], pts[2 * j], 0.5) << j;
        EXPECT_NEAR(w[1], pts[2 * j + 1], 0.5) << j;
    }

    // Outputs: an 800 x 800 JPEG (the very bytes the face file embeds), the OBJ's v = 1 - the face file's v.
    ImagePtr jpg(CreateKVAImage((outBase + ".jpg").c_str()));
    ASSERT_TRUE(jpg->IsValid());
    // Searching the face file for the whole JPEG proves that one encoding serves both outputs,
    // with no second lossy pass.
    EXPECT_NE(fbtest::ReadBytes(outBase + ".fce").find(fbtest::ReadBytes(outBase + ".jpg")),
              std::string::npos);
    EXPECT_EQ(jpg->Width(), 800u);
    EXPECT_EQ(jpg->Height(), 800u);
    FaceModel built;
    ASSERT_TRUE(built.Load(outBase + ".fce"));
    TriangleMesh obj;
    ASSERT_EQ(obj.ReadObj(outBase + ".obj"), 0);
    ASSERT_EQ(obj.texcoords.size(), built.baseMesh.texcoords.size());
    for (size_t i = 0; i < obj.texcoords.size(); ++i) {
        EXPECT_NEAR(obj.texcoords[i].x, built.baseMesh.texcoords[i].x,
                    1.5e-4);  // the face file keeps 4 decimals
        EXPECT_NEAR(obj.texcoords[i].y, 1.0f - built.baseMesh.texcoords[i].y, 1.5e-4);
    }
    // Aligned: the outer eye corners sit on the reference points.
    EXPECT_NEAR(built.baseMesh.vertices[275].x, kR1[0], 2e-3);
    EXPECT_NEAR(built.baseMesh.vertices[275].y, kR1[1], 2e-3);
    EXPECT_NEAR(built.baseMesh.vertices[1047].x, kR2[0], 2e-3);

    // Entries 27 and 29 do not move the head; a second run gives the same bytes.
    std::array<float, 62> moved = photo.points;
    // Shifts the x of point 27 (entry 54) and the y of point 29 (entry 59), so that both axes are
    // tried.
    moved[2 * 27] += 7;
    moved[2 * 29 + 1] -= 5;
    const std::string outBase2 = (dir / "face2").string();
    ASSERT_TRUE(BuildFace(kGenericFacePath, moved.data(), photo.path.c_str(), outBase2.c_str()));
    EXPECT_EQ(fbtest::ReadBytes(outBase + ".obj"), fbtest::ReadBytes(outBase2 + ".obj"));
    // A fresh copy is needed: pts now holds flipped y values, and passing it again would describe
    // an upside-down face.
    std::array<float, 62> again = photo.points;
    const std::string outBase3 = (dir / "face3").string();
    // The exported entry point is judged by its files alone. Comparing them byte for byte means
    // that nothing varying from run to run may enter an output.
    build_ZamoFace(kGenericFacePath, again.data(), photo.path.c_str(), outBase3.c_str());
    for (const char* ext : {".fce", ".jpg", ".obj"})
        EXPECT_EQ(fbtest::ReadBytes(outBase + ext), fbtest::ReadBytes(outBase3 + ext)) << ext;
}

}  // namespace

namespace {

// Reads one "x y" pair per line, skipping blank lines and those starting with #. The pairs are in
// photo pixels with y counting down, the form BuildFace takes.
std::array<float, 62> ReadFixturePoints() {
    std::array<float, 62> pts{};
    std::ifstream in(std::string(DOVA_SOURCE_ROOT) + "/src/SDK/facebuilder/tests/data/astronaut-points.txt");
    std::string line;
    int i = 0;
    while (std::getline(in, line) && i < 62) {
        if (line.empty() || line[0] == '#') continue;
        EXPECT_EQ(std::sscanf(line.c_str(), "%f %f", &pts[i], &pts[i + 1]), 2) << line;
        // Advances even when a line did not parse, so a bad line leaves its slot in place and
        // later points keep their numbers. As i stays even and below 62, the last write goes to
        // entry 61.
        i += 2;
    }
    // 62 values are 31 points; a shorter fixture shows up here instead of as a strange fit.
    EXPECT_EQ(i, 62);
    return pts;
}

// Mean colour of a square of the image (RGB, top row first).
std::array<double, 3> MeanColour(const std::vector<unsigned char>& rgb, int width, int x0, int y0, int w,
                                 int h) {
    // The square must lie wholly inside the image, since nothing is clipped, and its sides must
    // not be zero because the sums are divided by w * h.
    std::array<double, 3> m{};
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c) m[c] += rgb[(size_t(y) * width + x) * 3 + c];
    for (double& v : m) v /= double(w) * h;
    return m;
}

TEST_F(BuildTest, RealPhotoBecomesATexturedHeadThatAccessoriesFollow) {
    const std::string photoPath = fbtest::TestImageDir() + "/astronaut.png";
    ASSERT_TRUE(std::filesystem::exists(photoPath))
        << "astronaut.png missing: scripts/install-deps.sh fetches it";
    const auto dir = fbtest::Scratch("astronaut");
    std::array<float, 62> pts = ReadFixturePoints();
    // Keeps the y values as they were before BuildFace flips them in place.
    const std::array<float, 62> given = pts;
    BuildTrace trace;
    const std::string outBase = (dir / "astronaut").string();
    ASSERT_TRUE(BuildFace(kGenericFacePath, pts.data(), photoPath.c_str(), outBase.c_str(), &trace));
    // The photo is 512 pixels high, so the first point's y comes back as 512 minus the given one.
    EXPECT_FLOAT_EQ(pts[1], 512.0f - given[1]);
    for (int j = 0; j < kFeaturePointCount; ++j) {
        if (j == 27 || j == 29) continue;
        const auto w = Reproject(trace, trace.fittedFeatureVertices[j]);
        // Hand-placed points may disagree slightly with any pose of the head, so a whole pixel is
        // allowed here, against half a pixel for the synthetic photo.
        EXPECT_NEAR(w[0], pts[2 * j], 1.0) << j;
        EXPECT_NEAR(w[1], pts[2 * j + 1], 1.0) << j;
    }

    FaceModel generic, built;
    ASSERT_TRUE(generic.Load(kGenericFacePath));
    ASSERT_TRUE(built.Load(outBase + ".fce"));
    // A build moves vertices but neither adds nor removes them; fixed vertex indices and the
    // accessory check below rely on that.
    EXPECT_EQ(built.baseMesh.vertices.size(), generic.baseMesh.vertices.size());
    ImagePtr jpg(CreateKVAImage((outBase + ".jpg").c_str()));
    ASSERT_EQ(jpg->Width(), 800u);
    ASSERT_EQ(jpg->Height(), 800u);

    // The skin patches of the texture show the photo's cheeks.
    ImagePtr photo(CreateKVAImage(photoPath.c_str()));
    std::vector<unsigned char> photoRgb(photo->PixelDataSize());
    photo->CopyRgb(photoRgb.data());
    // The squares at (199, 126) and (242, 126) belong to this very photo. The row width of 512 is
    // passed by hand, so another picture needs new numbers.
    const auto cheekL = MeanColour(photoRgb, 512, 199, 126, 8, 8),
               cheekR = MeanColour(photoRgb, 512, 242, 126, 8, 8);
    const auto patchL = MeanColour(built.texture, 800, kPatchLeft1, kPatchTop, kPatchSide, kPatchSide);
    const auto patchR = MeanColour(built.texture, 800, kPatchLeft2, kPatchTop, kPatchSide, kPatchSide);
    for (int c = 0; c < 3; ++c) {
        // Compares averages per channel, with 30 of 255 levels to spare for resampling, blending
        // and JPEG loss.
        EXPECT_NEAR(patchL[c], cheekL[c], 30) << c;
        EXPECT_NEAR(patchR[c], cheekR[c], 30) << c;
    }

    // An accessory made of the generic head's own vertices lands on the built face.
    const std::string accessory = (dir / "generic.obj").string(), carried = (dir / "carried.obj").string();
    ASSERT_EQ(generic.baseMesh.WriteObj(accessory), 0);
    // deformAcc applies the fitting stored in the face file to the accessory. Fed the generic head
    // itself, it has to repeat the build's own movement, so vertex i must land on vertex i of the
    // built face.
    ASSERT_TRUE(deformAcc((outBase + ".fce").c_str(), accessory.c_str(), carried.c_str()));
    TriangleMesh onFace;
    ASSERT_EQ(onFace.ReadObj(carried), 0);
    // Equal counts are required before the loop pairs the two lists by index.
    ASSERT_EQ(onFace.vertices.size(), built.baseMesh.vertices.size());
    for (size_t i = 0; i < onFace.vertices.size(); ++i)
        ASSERT_TRUE((onFace.vertices[i].Position() - built.baseMesh.vertices[i].Position()).Length() < 0.01f)
            << i;
}

}  // namespace
