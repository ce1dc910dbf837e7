// Without the off-screen OpenGL library a face build is refused with the reason
// and writes nothing; drawing calls do nothing. Its own binary: the library is
// opened once per process.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/GlLibrary.h"
#include "facebuilder/OffscreenContext.h"
#include "kvaimage/KvaImage.h"

namespace {

using namespace facebuilder;

// One build and a few direct calls share this test, because the library name has to be replaced
// before anything tries to open the library.
TEST(GlMissing, BuildIsRefusedWithTheReasonAndNothingWritten) {
    fbtest::UseContentRoot();
    dova::gl::setGlLibraryNames("libdova-no-such-osmesa.so.8", nullptr);
    const auto dir = fbtest::Scratch("gl_missing");
    const std::string photo = (dir / "photo.jpg").string();
    {
        // The photo is a real grey 320 x 240 JPEG, so a refusal cannot come from a missing input.
        std::vector<unsigned char> px(size_t(320) * 240 * 3, 128);
        std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(320, 240, px.data(), "RGB"),
                                                             DeleteKVAImage);
        ASSERT_TRUE(img->Save(photo.c_str()));
    }
    std::array<float, 62> pts{};
    // Each point is an x, y pair, so 62 floats hold 31 points. Point j sits at (100 + j, 120),
    // inside the photo.
    for (int j = 0; j < kFeaturePointCount; ++j) pts[2 * j] = 100 + j, pts[2 * j + 1] = 120;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string base = (dir / "face").string();
    EXPECT_FALSE(BuildFace(kGenericFacePath, pts.data(), photo.c_str(), base.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("build_ZamoFace: no drawing context"), std::string::npos) << out;
    EXPECT_NE(err.find("cannot open libdova-no-such-osmesa.so.8"), std::string::npos) << err;
    // The .part names are checked beside the final ones, so a half-written output left behind
    // fails the test too.
    for (const char* ext : {".fce", ".jpg", ".obj", ".fce.part", ".jpg.part", ".obj.part"})
        EXPECT_FALSE(std::filesystem::exists(base + ext)) << ext;

    // Asking again after the failed build must still give a reason that names the library.
    std::string why;
    EXPECT_FALSE(dova::gl::openGl(&why));
    EXPECT_NE(why.find("libdova-no-such-osmesa.so.8"), std::string::npos) << why;
    // Calls without the library do nothing and answer zero.
    OffscreenContext context;
    EXPECT_FALSE(context.Create(0));
    glFinish();
    // The entries start as nonzero marks: the first one still being 1 shows that the query did not
    // write to it.
    GLint viewport[4] = {1, 2, 3, 4};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    const GLdouble identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLdouble x = 0, y = 0, z = 0;
    // With identity matrices this projection is solvable, so GL_FALSE can only come from the
    // library being absent.
    EXPECT_EQ(gluProject(1, 1, 1, identity, identity, viewport, &x, &y, &z), GL_FALSE);
    EXPECT_EQ(gluNewQuadric(), nullptr);
}

}  // namespace
