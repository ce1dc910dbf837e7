/*
 * Exercises the OpenGL face preview without the wizard: loading meshes and textures, drawing the
 * photo and 3D views, saving thumbnails and presenting to a window. A test stages a face or photo,
 * calls Render and then checks the pixels from ReadView, the saved file or the GL state. The
 * fixture makes a small surface without a window first, and tests that need another size or a
 * window call CreateSurface again. Colours are compared with the alpha byte masked off.
 */
#include "browser/TessiKVAFacePreview.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "FaceTestSupport.h"
#include "meshreader/MeshIngest.h"
#include "ui/WindowFrame.h"

namespace {

using namespace facetest;

class FacePreviewTest : public ::testing::Test {
protected:
    // A null window gives an offscreen surface. The fatal assertion in SetUp keeps the test body
    // from running without one.
    void SetUp() override { ASSERT_TRUE(preview.CreateSurface(nullptr, 64, 48)); }
    std::wstring folder(const char* name) const { return root.wide() + L"\\" + dova::utf8ToWide(name); }

    // Declared before the preview and so destroyed after it, which keeps the staged folder in
    // place for the preview's whole life.
    TempRoot root;
    CTessiKVAFacePreview preview;
};

TEST_F(FacePreviewTest, LoadsFixtureFaceWithScaledTexturesAndFramedCamera) {
    writeFixtureFace(root.path / "Ann", "Ann", 512);
    writeText(root.path / "mouth.jpg", "");
    ASSERT_EQ(dova::image::saveJpeg(twoColourImage(64, 64), (root.path / "mouth.jpg").string()),
              dova::image::ImageError::None);
    ASSERT_TRUE(preview.LoadFace(L"Ann", folder("Ann"), folder("mouth.jpg")));
    EXPECT_TRUE(preview.GetShow3D());
    // A head image 512 pixels on a side gives a scale of one half in both directions.
    EXPECT_FLOAT_EQ(preview.GetTexScaleU(), 0.5f);
    EXPECT_FLOAT_EQ(preview.GetTexScaleV(), 0.5f);
    // The cube reaches from -1 to 1 on each axis, so a corner lies sqrt(3), about 1.73, from the
    // centre. The camera stands 2.5 times that far away, about 4.33.
    EXPECT_NEAR(preview.GetCameraDistance(), 2.5f * std::sqrt(3.0f), 1e-5);
    EXPECT_TRUE(preview.HasHeadTexture());
    EXPECT_TRUE(preview.HasMouthTexture());
    EXPECT_TRUE(preview.IsLockFree());
}

TEST_F(FacePreviewTest, MissingHeadAnswersFalseAndKeepsEarlierMeshes) {
    writeFixtureFace(root.path / "Ann", "Ann");
    ASSERT_TRUE(preview.LoadFace(L"Ann", folder("Ann"), L""));
    const ObjModel* before = preview.GetHead();
    ASSERT_NE(before, nullptr);
    // The folder exists but holds no Bob.obj, so the load fails at the head mesh.
    fs::create_directories(root.path / "Bob");
    EXPECT_FALSE(preview.LoadFace(L"Bob", folder("Bob"), L""));
    // The same pointer and the cube's 8 vertices show that the failed load left Ann's mesh alone.
    // Her head texture is dropped all the same.
    EXPECT_EQ(preview.GetHead(), before);
    EXPECT_EQ(preview.GetHead()->numVertices, 8);
    EXPECT_FALSE(preview.HasHeadTexture());
    EXPECT_TRUE(preview.IsLockFree());
}

TEST_F(FacePreviewTest, HeadWithoutVerticesIsRefused) {
    writeText(root.path / "Nil" / "Nil.obj", "# nothing here\nf 1 2 3\n");
    EXPECT_FALSE(preview.LoadFace(L"Nil", folder("Nil"), L""));
    // The lock must be released on the failure path too, not just after a successful load.
    EXPECT_TRUE(preview.IsLockFree());
}

TEST_F(FacePreviewTest, TrianglesWithIndicesOutOfRangeAreLeftOut) {
    // One good triangle and corners naming vertex 99, vertex -1 and texture/normal 50.
    writeText(root.path / "Bad" / "Bad.obj",
              "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
              "f 1/1/1 2/1/1 3/1/1\nf 1 2 99\nf 1\nf 1/50/50 2/50/50 3/50/50\n");
    // Bad triangles do not make the load fail. They are skipped, and the good one has to survive
    // to the drawing below.
    ASSERT_TRUE(preview.LoadFace(L"Bad", folder("Bad"), L""));
    preview.Render();
    const dova::image::Image view = preview.ReadView();
    ASSERT_TRUE(view.isValid());
    EXPECT_NE(view.argb(32, 24) & 0xFFFFFFu, 0u);  // the good triangle is drawn (lit, untextured)
}

TEST_F(FacePreviewTest, RenderLeavesMatrixStacksAsFound) {
    writeFixtureFace(root.path / "Ann", "Ann");
    ASSERT_TRUE(preview.LoadFace(L"Ann", folder("Ann"), L""));
    // The 3D and the photo view are both drawn with points and guides switched on, so the overlay
    // code is covered as well.
    for (bool threeD : {true, false}) {
        preview.SetShow3D(threeD);
        preview.SetShowPoints(true);
        preview.SetAdvancedGuides(1);
        preview.Render();
        GLint mode = 0, modelDepth = 0, projectionDepth = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
        EXPECT_EQ(mode, GL_MODELVIEW);
        // A depth of 1 is the bare GL stack. A push without its pop would show here as 2, and
        // would pile up with each frame.
        EXPECT_EQ(modelDepth, 1);
        EXPECT_EQ(projectionDepth, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(FacePreviewTest, SnapshotOfA640x480ViewIs133x100) {
    // Replaces the 64 by 48 surface from SetUp. The thumbnail is 100 pixels high and keeps the
    // proportions: 640 * 100 / 480 = 133.3, cut to 133.
    ASSERT_TRUE(preview.CreateSurface(nullptr, 640, 480));
    writeFixtureFace(root.path / "Ann", "Ann");
    ASSERT_TRUE(preview.LoadFace(L"Ann", folder("Ann"), L""));
    preview.Render();
    EXPECT_FALSE(preview.SaveSnapshot(nullptr));
    EXPECT_TRUE(preview.SaveSnapshot(folder("Ann\\thumbnail.jpg").c_str()));
    dova::image::Image thumbnail;
    ASSERT_EQ(dova::image::loadImage((root.path / "Ann" / "thumbnail.jpg").string(), thumbnail),
              dova::image::ImageError::None);
    EXPECT_EQ(thumbnail.width(), 133);
    EXPECT_EQ(thumbnail.height(), 100);
}

TEST_F(FacePreviewTest, SnapshotCoversViewsWiderThanTheOldTexture) {
    // The width follows the same rule, 1280 * 100 / 200 = 640. No face is loaded, so a snapshot
    // does not depend on one.
    ASSERT_TRUE(preview.CreateSurface(nullptr, 1280, 200));
    preview.Render();
    EXPECT_TRUE(preview.SaveSnapshot(folder("wide.jpg").c_str()));
    dova::image::Image thumbnail;
    ASSERT_EQ(dova::image::loadImage((root.path / "wide.jpg").string(), thumbnail),
              dova::image::ImageError::None);
    EXPECT_EQ(thumbnail.width(), 640);
    EXPECT_EQ(thumbnail.height(), 100);
}

TEST_F(FacePreviewTest, RenderAndSwapShowsTheFrameInTheWindow) {
    HWND window = dova::ui::createHeadlessWindow(64, 48);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(preview.CreateSurface(window, 64, 48));
    dova::image::Image photo(64, 48);
    photo.fill(0xFF00FF00u);
    preview.SetPhoto(photo);
    preview.RenderAndSwap();
    // One call must present exactly one frame.
    EXPECT_EQ(dova::ui::presentedFrameCount(window), 1u);
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::readWindowPixels(window, pixels, w, h));
    ASSERT_EQ(w * h, 64 * 48);
    // Pixels are stored row by row, so 24 * 64 + 32 is row 24, column 32, the middle of the
    // window.
    EXPECT_EQ(pixels[24 * 64 + 32] & 0xFFFFFFu, 0x00FF00u);
    // The surface is released while its window still exists.
    preview.DestroySurface();
    EXPECT_FALSE(preview.HasSurface());
    preview.RenderAndSwap();  // no surface: nothing happens
    dova::ui::destroyWindow(window);
}

TEST_F(FacePreviewTest, PointOverlayDrawsEyeDisksAndSelectedPointOverThePhoto) {
    dova::image::Image photo(64, 48);
    photo.fill(0xFF808080u);
    preview.SetPhoto(photo);
    FacePoint points[33];
    for (int i = 0; i < 31; ++i) points[i] = {4.0f + i, 4.0f};  // a row along the bottom
    // The last two of the 33 points are the eye centres. The 31 before them are the feature
    // points.
    points[31] = {20, 30};
    points[32] = {44, 30};
    preview.SetFeaturePoints(points, 33);
    // Draws a fresh frame for each probe, so a changed setting shows at once. Points count y from
    // the bottom and the image counts rows from the top, so yUp 30 reads row 47 - 30 = 17.
    const auto at = [this](int x, int yUp) {
        preview.Render();
        return preview.ReadView().argb(x, 47 - yUp) & 0xFFFFFFu;
    };
    EXPECT_EQ(at(20, 30), 0x808080u);  // no overlay yet
    preview.SetShowPoints(true);
    EXPECT_EQ(at(20, 30), 0xFF00FFu);
    EXPECT_EQ(at(44, 30), 0xFF00FFu);
    // A spot away from the points still shows the grey photo, so the overlay does not cover the
    // whole view.
    EXPECT_EQ(at(32, 40), 0x808080u);
    preview.SetAdvancedGuides(1);
    // Point 10 sits at x = 4 + 10 = 14.
    EXPECT_EQ(at(14, 4), 0x00FF00u);  // feature point 10
}

TEST_F(FacePreviewTest, PhotoOperationsAreEmptyWithoutABuilder) {
    EXPECT_FALSE(preview.LoadPhoto(L"any.jpg"));
    // With no operations set, the call returns without even creating the target folder.
    preview.BuildFace(L"g.fce", L"Ann", L"expr", folder("Ann"));
    EXPECT_FALSE(fs::exists(root.path / "Ann"));
}

// The 3D view of the fixture face against a stored rendering. Set
// DOVA_UPDATE_GOLDEN=1 to rewrite it after an intended change.
TEST_F(FacePreviewTest, GoldenRendering) {
    writeFixtureFace(root.path / "Ann", "Ann", 512);
    ASSERT_TRUE(preview.LoadFace(L"Ann", folder("Ann"), L""));
    preview.Render();
    const dova::image::Image view = preview.ReadView();
    const std::string golden = std::string(DOVA_BROWSER_GOLDEN) + "/face_preview_3d.png";
    // Only the presence of the variable counts, not its value. The comparison below then runs
    // against the file just written.
    if (std::getenv("DOVA_UPDATE_GOLDEN")) {
        ASSERT_EQ(dova::image::savePng(view, golden), dova::image::ImageError::None);
    }
    dova::image::Image expected;
    ASSERT_EQ(dova::image::loadImage(golden, expected), dova::image::ImageError::None);
    // Sizes must agree first, because the loops read both images at the view's coordinates.
    ASSERT_EQ(expected.width(), view.width());
    ASSERT_EQ(expected.height(), view.height());
    int off = 0;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(view.pixel(x, y)[c]) - int(expected.pixel(x, y)[c])) > 8) {
                    // The break leaves the channel loop, so a pixel counts once however many of
                    // its channels differ by more than 8.
                    ++off;
                    break;
                }
    // One percent of the pixels may differ. A 64 by 48 view has 3072, so up to 30 pass.
    EXPECT_LE(off, view.width() * view.height() / 100);
    // The front face shows both halves of the head texture: red on the left, blue on the right.
    const std::uint32_t left = view.argb(26, 24), right = view.argb(38, 24);
    // Columns 26 and 38 lie 6 pixels either side of the middle column 32. Red is in bits 16 to 23
    // and blue in the low byte.
    EXPECT_GT((left >> 16) & 0xFF, 100u);
    EXPECT_LT(left & 0xFF, 60u);
    EXPECT_GT(right & 0xFF, 100u);
    EXPECT_LT((right >> 16) & 0xFF, 60u);
}

}  // namespace
