// The default avatar drawn by the engine from the generated install: at rest and with each
// blend shape at full weight, against golden pictures; each expression changes the picture
// where the face part it moves is, and nowhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Avatar.h"
#include "Effects.h"
#include "engine/DeviceManage.h"
#include "engine/EngineManage.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "ui/WindowFrame.h"

namespace {

using dova::image::Image;

// The goldens have this size too: after a change here matchesGolden reports a size difference
// until they are written again.
constexpr int kW = 160, kH = 160;

// Holds one engine, a hidden window and the avatar scene, built anew for each test. The `void*`
// handles belong to the engine and are given back in TearDown.
class AvatarRender : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once and gtest skips the test body, but TearDown still runs.
    // Handles not reached by then stay null.
    void SetUp() override {
        engine = std::make_unique<CEngineManage>();
        ASSERT_EQ(engine->initialize(), S_OK);
        window = dova::ui::createHeadlessWindow(kW, kH);
        engine->createView(window, &view);
        ASSERT_NE(view, nullptr);
        std::string folder = std::string(DOVA_CONTENT_DIR) + "/Avatars/Default/Default";
        ASSERT_TRUE(engine->load3DObject(folder.data(), 0, 0, &model)) << folder;
        engine->create3DObjectInstance(model, &instance);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(engine->add3DObjectInstanceToView(view, instance, 0), S_OK);
        engine->createCamera(&camera);
        engine->setCameraPosition(camera, 0, -0.05f, -2.2f);
        engine->setCameraAspect(camera, float(kW) / float(kH));
        engine->setCameraToView(view, camera);
        engine->createLight(2, &light);
        engine->setLightDirection(light, 0.35f, -0.35f, 1.0f);
        engine->setLightDiffuse(light, 1.0f, 0.97f, 0.92f);
        engine->setLightAmbient(light, 0.35f, 0.35f, 0.38f);
        engine->setLightToView(view, light);
        // The tests compare pixels with this exact colour to tell the head from the background, so
        // a change here must be made there as well.
        engine->setViewBackgroundColor(view, 0xFF304050);
        DWORD size = 0;
        ASSERT_TRUE(engine->initBuffer(1, view, kW, kH, &size, false, 0));
    }
    void TearDown() override {
        // Handles go first because their destroy calls need the engine, and the instance goes
        // before the model it was made from. The window outlives the view created on it.
        if (light) engine->destroyLight(light);
        if (camera) engine->destroyCamera(camera);
        if (instance) engine->destroy3DObjectInstance(model, instance);
        if (model) engine->unload3DObject(model);
        if (view) engine->destroyView(view);
        engine.reset();
        if (window) dova::ui::destroyWindow(window);
    }

    // Draws the scene in its present state and copies the engine's buffer into an image of its
    // own, so a picture stays valid after the next render.
    Image render() {
        EXPECT_EQ(engine->renderView(view), S_OK);
        unsigned char* bytes = nullptr;
        DWORD size = 0;
        EXPECT_TRUE(engine->getRenderBuffer(1, view, bytes, &size));
        Image img(kW, kH);
        // The EXPECTs above don't stop the function; this check keeps the loop from reading a
        // missing or short buffer. A full picture needs 160 * 160 * 3 = 76800 bytes.
        if (!bytes || size < DWORD(kW * kH * 3)) return img;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Rows are packed without padding, 480 bytes each: pixel (80, 80) starts at (80 *
                // 160 + 80) * 3 = 38640.
                const unsigned char* p = bytes + (size_t(y) * kW + size_t(x)) * 3;
                // The bytes are red, green, blue; alpha is set to opaque so that a background
                // pixel 30 40 50 compares equal to 0xFF304050.
                img.setArgb(x, y, 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
            }
        return img;
    }

    std::unique_ptr<CEngineManage> engine;
    HWND window = nullptr;
    void* view = nullptr;
    void* model = nullptr;
    void* instance = nullptr;
    void* camera = nullptr;
    void* light = nullptr;
};

::testing::AssertionResult matchesGolden(const Image& img, const std::string& name) {
    const std::string path = std::string(DOVA_CONTENT_GOLDEN) + "/" + name + ".png";
    const char* update = std::getenv("DOVA_UPDATE_GOLDENS");
    // In update mode the picture becomes the new golden and the check passes without comparing.
    // Values other than "1" leave the mode off.
    if (update && std::string(update) == "1") {
        if (dova::image::savePng(img, path) != dova::image::ImageError::None)
            return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    Image golden;
    if (dova::image::loadImage(path, golden) != dova::image::ImageError::None)
        return ::testing::AssertionFailure()
               << "missing golden " << path << " (run with DOVA_UPDATE_GOLDENS=1)";
    // Must come before the loop, which uses the same coordinates in both pictures.
    if (golden.width() != img.width() || golden.height() != img.height())
        return ::testing::AssertionFailure() << name << ": size differs from the golden";
    // The engine draws deterministically; a small tolerance absorbs the JPEG texture decoder.
    constexpr int kTolerance = 3;
    // Stops at the first colour channel that is off by 4 or more; alpha isn't compared. The
    // position is printed before `std::hex`, which stays in force for both colours.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(img.pixel(x, y)[c]) - int(golden.pixel(x, y)[c])) > kTolerance)
                    return ::testing::AssertionFailure()
                           << name << ": pixel (" << x << "," << y << ") is 0x" << std::hex << img.argb(x, y)
                           << ", golden 0x" << golden.argb(x, y);
    return ::testing::AssertionSuccess();
}

// The box (in picture pixels) holding every pixel that differs from `rest` by more than 24.
struct Box {
    // An empty box starts inside out, so the first pixel sets all four edges. With `count` 0 the
    // edges mean nothing, so check the count first.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};
// Both pictures must have the same size. The edges are inclusive: changes at (10, 20) and (12, 25)
// give columns 10 to 12 and rows 20 to 25.
Box changed(const Image& a, const Image& rest) {
    Box b;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(a.pixel(x, y)[c]) - int(rest.pixel(x, y)[c])));
            // `d` is the largest difference of the three channels, not their sum: 20 in each
            // channel doesn't count, 25 in one does.
            if (d <= 24) continue;
            b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
            b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    return b;
}

}  // namespace

// One rest picture serves as the reference for all shapes. Each shape is checked twice: against
// its golden for the exact look, and against the rest picture for where it changed.
TEST_F(AvatarRender, RestAndEveryBlendShapeMatchTheirGoldens) {
    const Image rest = render();
    EXPECT_TRUE(matchesGolden(rest, "avatar_rest"));
    // The head covers the middle of the picture, against the background colour.
    EXPECT_NE(rest.argb(kW / 2, kH / 2), 0xFF304050u);
    EXPECT_EQ(rest.argb(2, 2), 0xFF304050u);

    // Where each expression may change the picture: rows as fractions of the height, the side
    // as seen by the viewer (-1 left half, +1 right half, 0 both).
    struct Region {
        const char* expression;
        float top, bottom;
        int side;
    };
    // A new blend shape needs a row here with the same expression text, or the lookup below finds
    // none and the test fails.
    const Region regions[] = {
        {"Right Eye Close", 0.25f, 0.5f, -1},     {"Left Eye Close", 0.25f, 0.5f, 1},
        {"Right Eyebrow Raise", 0.2f, 0.45f, -1}, {"Left Eyebrow Raise", 0.2f, 0.45f, 1},
        {"Eyebrow Furrow", 0.2f, 0.45f, 0},       {"Mouth Ah-shaped", 0.45f, 0.97f, 0},
        {"Mouth Oh-shaped", 0.45f, 0.97f, 0},     {"Mouth Eh-shaped", 0.45f, 0.97f, 0},
        {"Mouth Smile", 0.45f, 0.97f, 0},         {"Mouth Frown", 0.45f, 0.97f, 0},
    };
    for (const content::BlendShape& shape : content::avatarBlendShapes()) {
        SCOPED_TRACE(shape.expression);
        engine->set3DBlend(instance, shape.id, 1.0f);
        const Image img = render();
        // Reset before any check, so the next picture shows its own shape alone.
        engine->set3DBlend(instance, shape.id, 0.0f);
        std::string name = std::string("avatar_") + shape.expression;
        // "Mouth Ah-shaped" becomes the file name "avatar_Mouth_Ah_shaped".
        for (char& c : name)
            if (c == ' ' || c == '-') c = '_';
        EXPECT_TRUE(matchesGolden(img, name));

        const Box b = changed(img, rest);
        ASSERT_GT(b.count, 6) << "the expression changes nothing visible";
        const Region* r = nullptr;
        for (const Region& g : regions)
            if (std::string(g.expression) == shape.expression) r = &g;
        ASSERT_NE(r, nullptr);
        // The fractions become rows of the picture: 0.25 to 0.5 allows rows 40 to 80.
        EXPECT_GE(b.y0, int(r->top * kH));
        EXPECT_LE(b.y1, int(r->bottom * kH));
        // Both sides may reach slightly over the middle column 80: a left shape may end at column
        // 81, a right one may start at 79.
        if (r->side < 0) {
            EXPECT_LT(b.x1, kW / 2 + 2);
        }
        if (r->side > 0) {
            EXPECT_GT(b.x0, kW / 2 - 2);
        }
    }
    // Back at rest, the picture is the rest picture again.
    EXPECT_EQ(changed(render(), rest).count, 0);
}

// The frame is set by tick and not by a clock, so each picture is repeatable.
TEST_F(AvatarRender, BounceAnimationLiftsTheWholeHeadAndComesBackDown) {
    const Image rest = render();
    void* bounce = nullptr;
    std::string file = std::string(DOVA_CONTENT_DIR) + "/Avatars/Default/Default/Bounce.x";
    ASSERT_TRUE(engine->load3DAnimation(model, file.data(), 0, 1, &bounce)) << file;
    ASSERT_NE(bounce, nullptr);
    engine->enable3DAnimation(bounce, true);  // as a smiley starts it
    struct Case {
        int tick;
        bool up;
    };
    // The animation holds two hops: the head is up at one and three quarters of its length, and
    // back at rest at the start, half way and the end.
    const Case cases[] = {{0, false},
                          {content::kBounceTicks / 4, true},
                          {content::kBounceTicks / 2, false},
                          {content::kBounceTicks * 3 / 4, true},
                          {content::kBounceTicks, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        engine->set3DAnimationFrame(instance, bounce, float(c.tick), 1.0f);
        const Image img = render();
        if (!c.up) {
            EXPECT_EQ(changed(img, rest).count, 0);
            continue;
        }
        // Up: the top of the head is higher than at rest and the chin left its place.
        const Box b = changed(img, rest);
        // More than 160 * 160 / 50 = 512 pixels must change, far above the 6 asked of a single
        // expression.
        ASSERT_GT(b.count, kW * kH / 50);
        int restTop = kH, top = kH;
        // Rows run from the bottom up, so the last assignment leaves the topmost row that isn't
        // background. A picture without a head keeps `kH`.
        for (int y = kH - 1; y >= 0; --y)
            for (int x = 0; x < kW; ++x) {
                if (rest.argb(x, y) != 0xFF304050u) restTop = y;
                if (img.argb(x, y) != 0xFF304050u) top = y;
            }
        // Row numbers grow downwards, so higher means smaller: with a rest top of 30 the lifted
        // head must reach row 25 or above.
        EXPECT_LT(top, restTop - 4);
    }
    // The animation was loaded onto the model, so it goes before TearDown unloads that.
    engine->unload3DAnimation(model, bounce);
}

// Builds its own scene because the fixture loads the avatar; here the object, camera and light
// differ.
TEST(DefaultObject, PlaneShowsItsPictureFacingTheCamera) {
    auto engine = std::make_unique<CEngineManage>();
    ASSERT_EQ(engine->initialize(), S_OK);
    HWND window = dova::ui::createHeadlessWindow(kW, kH);
    void *view = nullptr, *model = nullptr, *instance = nullptr, *camera = nullptr, *light = nullptr;
    engine->createView(window, &view);
    ASSERT_NE(view, nullptr);
    std::string folder = std::string(DOVA_CONTENT_DIR) + "/Avatars/Default/3DAccessories/DefaultObject";
    ASSERT_TRUE(engine->load3DObject(folder.data(), 1, 0, &model)) << folder;
    engine->create3DObjectInstance(model, &instance);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(engine->add3DObjectInstanceToView(view, instance, 0), S_OK);
    engine->createCamera(&camera);
    engine->setCameraPosition(camera, 0, 0, -1.5f);
    engine->setCameraAspect(camera, 1.0f);
    engine->setCameraToView(view, camera);
    engine->createLight(2, &light);
    // The light shines along z, straight from the camera's side, so the plane is lit evenly and
    // its colours can be checked by simple limits.
    engine->setLightDirection(light, 0.0f, 0.0f, 1.0f);
    engine->setLightDiffuse(light, 1.0f, 1.0f, 1.0f);
    engine->setLightAmbient(light, 0.3f, 0.3f, 0.3f);
    engine->setLightToView(view, light);
    engine->setViewBackgroundColor(view, 0xFF304050);
    DWORD size = 0;
    ASSERT_TRUE(engine->initBuffer(1, view, kW, kH, &size, false, 0));
    ASSERT_EQ(engine->renderView(view), S_OK);
    unsigned char* bytes = nullptr;
    ASSERT_TRUE(engine->getRenderBuffer(1, view, bytes, &size));
    // Guards the direct reads below, the furthest of which starts at byte 38640.
    ASSERT_GE(size, DWORD(kW * kH * 3));
    // The star picture on the plane: warm yellow in the middle, the background at the corners.
    const unsigned char* middle = bytes + (size_t(kH / 2) * kW + kW / 2) * 3;
    EXPECT_GT(int(middle[0]), 150);
    // Red well above blue tells yellow from white or grey, which would pass the brightness check
    // alone.
    EXPECT_GT(int(middle[0]), int(middle[2]) + 60);
    const unsigned char* corner = bytes;
    // Compares the red byte of the first pixel with that of the background 0x304050.
    EXPECT_EQ(int(corner[0]), 0x30);
    // Same order as the fixture's TearDown: instance before model, handles before engine, window
    // last.
    engine->destroy3DObjectInstance(model, instance);
    engine->unload3DObject(model);
    engine->destroyLight(light);
    engine->destroyCamera(camera);
    engine->destroyView(view);
    engine.reset();
    dova::ui::destroyWindow(window);
}
