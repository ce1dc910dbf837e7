// The whole scene through the engine interface: the skinned fixture head loaded from a face
// folder, two instances posed by an animation, a skeleton control and blend weights, seen
// through a camera and lit by a light, drawn into a render buffer; and the animation files
// the engine saves.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/SceneObjects.h"
#include "ui/UiSystem.h"
#include "ui/WinUser.h"

namespace fs = std::filesystem;
using dova::image::Image;

namespace {

std::string fixture(const std::string& name) {
    return std::string(DOVA_XFIXTURES) + "/" + name;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bone_Neck turns 0.6 rad about y between ticks 0 and 100 (key values list w first) and
// keeps its place (a track's keys replace the bone's whole local matrix).
const char kNodText[] =
    "AnimationSet {\r\n"
    " { 100 }\r\n"
    " Animation {\r\n"
    "  { Bone_Neck }\r\n"
    "  AnimationKey {\r\n"
    "   0;\r\n"
    "   2;\r\n"
    "   0;4;1,0,0,0;;,\r\n"
    "   100;4;0.955336,0,0.295520,0;;;\r\n"
    "  }\r\n"
    "  AnimationKey {\r\n"
    "   2;\r\n"
    "   1;\r\n"
    "   0;3;0,-0.35,0;;;\r\n"
    "  }\r\n"
    " }\r\n"
    "}";

// As the engine writes it back: every key kind listed, the lone position key kept.
const char kNodSaved[] =
    "AnimationSet {\r\n"
    "\r\n"
    " { 100 }\r\n"
    "\r\n"
    " Animation {\r\n"
    "\r\n"
    "  { Bone_Neck }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   0;\r\n"
    "   2;\r\n"
    "   0;4;1,0,0,0;;,\r\n"
    "   100;4;0.955336,0,0.295520,0;;;\r\n"
    "  }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   1;\r\n"
    "   0;\r\n"
    "  }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   2;\r\n"
    "   1;\r\n"
    "   0;3;0,-0.350000,0;;;\r\n"
    "  }\r\n"
    " }\r\n"
    "}";

class SceneTest : public EngineTest {
protected:
    std::string faceFolder() {
        const std::string folder = tempDir + "/face";
        fs::create_directories(folder);
        fs::copy_file(fixture("head.x"), folder + "/Neutral.x", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("head.png"), folder + "/head.png", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("optimize.x"), folder + "/optimize.x", fs::copy_options::overwrite_existing);
        return folder;
    }
};

Image bufferImage(const unsigned char* rgb, int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgb + (static_cast<std::size_t>(y) * w + x) * 3;
            img.setArgb(x, y, 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    return img;
}

}  // namespace

TEST_F(SceneTest, TwoAnimatedInstancesThroughCameraAndLightIntoARenderBuffer) {
    constexpr int kW = 160, kH = 120;
    HWND wnd = nullptr;
    CViewWnd* view = makeView(kW, kH, &wnd);
    void* model = nullptr;
    const std::string folder = faceFolder();
    ASSERT_TRUE(engine->load3DObject(const_cast<char*>(folder.c_str()), 0, 0, &model));

    void* anim = nullptr;
    ASSERT_TRUE(engine->load3DAnimation(model, const_cast<char*>(kNodText), 1, 0, &anim));
    engine->enable3DAnimation(anim, true);

    void* left = nullptr;
    void* right = nullptr;
    engine->create3DObjectInstance(model, &left);
    engine->create3DObjectInstance(model, &right);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(static_cast<C3DObject*>(model)->instances().size(), 2u);
    engine->set3DPosition(left, -1.1f, 0, 0);
    engine->set3DPosition(right, 1.1f, 0, 0);
    engine->set3DRotation(right, 0, 0.3f, 0);
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, left, 0), S_OK);
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, right, 1), S_OK);
    engine->set3DBlend(left, 5, 6.f);  // the mouth opens on the left head only
    engine->controlSkeleton(right, const_cast<char*>("Bone_Jaw"), 1, 2, 3, 0, 0.4f, 0, true);

    void* camera = nullptr;
    engine->createCamera(&camera);
    engine->setCameraPosition(camera, 0, 0.2f, -4.5f);
    engine->setCameraAspect(camera, float(kW) / float(kH));
    EXPECT_EQ(engine->setCameraToView(view, camera), S_OK);
    void* light = nullptr;
    engine->createLight(2, &light);
    engine->setLightDirection(light, 0.4f, -0.3f, 1.f);
    engine->setLightDiffuse(light, 1.f, 0.95f, 0.9f);
    EXPECT_EQ(engine->setLightToView(view, light), S_OK);
    engine->setViewBackgroundColor(view, 0xFF203040);

    DWORD size = 0;
    ASSERT_TRUE(engine->initBuffer(1, view, kW, kH, &size, false, 0));
    ASSERT_EQ(size, DWORD(kW * kH * 3));
    // A few frames of the nod; the left head ends halfway, the right one at its start.
    for (int frame = 0; frame <= 50; frame += 25) {
        engine->set3DAnimationFrame(left, anim, float(frame), 1.f);
        engine->set3DAnimationFrame(right, anim, 0.f, 1.f);
        ASSERT_EQ(engine->renderView(view), S_OK);
    }
    unsigned char* bytes = nullptr;
    ASSERT_TRUE(engine->getRenderBuffer(1, view, bytes, &size));
    const Image frame = bufferImage(bytes, kW, kH);
    EXPECT_TRUE(matchesGolden(frame, "scene_two_heads", 2));

    // The neck of the shared model is left in the pose of the last instance drawn.
    auto* neck = findBone(static_cast<C3DObject*>(model)->rootFrame(), "Bone_Neck");
    ASSERT_NE(neck, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&neck->TransformationMatrix._11)[i], (&neck->asLoadedMatrix._11)[i], 1e-5f) << i;

    // Unloading the animation takes it off both instances; the scene still draws.
    engine->unload3DAnimation(model, anim);
    EXPECT_TRUE(static_cast<C3DObjectInstance*>(left)->animationSlots().empty());
    EXPECT_TRUE(static_cast<C3DObject*>(model)->animations().empty());
    EXPECT_EQ(engine->renderView(view), S_OK);

    engine->destroyLight(light);
    engine->destroyCamera(camera);
    engine->destroy3DObjectInstance(model, left);
    engine->destroy3DObjectInstance(model, right);
    EXPECT_TRUE(static_cast<C3DObject*>(model)->instances().empty());
    engine->unload3DObject(model);
}

TEST_F(SceneTest, AnimationsSaveAndReloadThroughTheEngine) {
    void* anim = nullptr;
    ASSERT_TRUE(engine->load3DAnimation(nullptr, const_cast<char*>(kNodText), 1, 0, &anim));
    const std::string text = tempPath("nod.txt");
    const std::string binary = tempPath("nod.bin");
    engine->save3DAnimationOptimizeToFile(const_cast<char*>(text.c_str()), anim);
    EXPECT_EQ(readAll(text), kNodSaved);
    engine->save3DAnimationOptimizeToBinaryFile(const_cast<char*>(binary.c_str()), anim);
    engine->unload3DAnimation(nullptr, anim);

    // Binary in, text out: the same bytes again.
    void* again = nullptr;
    EXPECT_FALSE(engine->load3DAnimation(nullptr, const_cast<char*>(binary.c_str()), 4, 1, &again));
    EXPECT_EQ(again, nullptr);
    ASSERT_TRUE(engine->load3DAnimation(nullptr, const_cast<char*>(binary.c_str()), 0, 1, &again));
    const std::string text2 = tempPath("nod2.txt");
    engine->save3DAnimationOptimizeToFile(const_cast<char*>(text2.c_str()), again);
    EXPECT_EQ(readAll(text2), kNodSaved);
    // From a text file too.
    void* third = nullptr;
    ASSERT_TRUE(engine->load3DAnimation(nullptr, const_cast<char*>(text2.c_str()), 0, 0, &third));
    EXPECT_EQ(static_cast<CObjectAnimation*>(third)->animationSets.front().tracks.front().rotationKeys.size(),
              2u);
    engine->unload3DAnimation(nullptr, again);
    engine->unload3DAnimation(nullptr, third);

    void* none = nullptr;
    EXPECT_FALSE(engine->load3DAnimation(nullptr, const_cast<char*>("/no/such/nod.txt"), 0, 0, &none));
    EXPECT_FALSE(engine->load3DAnimation(nullptr, nullptr, 1, 0, &none));
    EXPECT_EQ(none, nullptr);
    engine->save3DAnimationOptimizeToFile(const_cast<char*>(text.c_str()), nullptr);
}

TEST_F(SceneTest, APressOnTheHeadPicksItAndADragTurnsIt) {
    constexpr int kW = 160, kH = 120;
    HWND wnd = nullptr;
    CViewWnd* view = makeView(kW, kH, &wnd);
    void* model = nullptr;
    ASSERT_TRUE(engine->load3DObject(const_cast<char*>(fixture("head.x").c_str()), 0, 0, &model));
    void* h = nullptr;
    engine->create3DObjectInstance(model, &h);
    engine->add3DObjectInstanceToView(view, h, 0);
    void* camera = nullptr;
    engine->createCamera(&camera);
    engine->setCameraPosition(camera, 0, 0, -4.5f);
    engine->setCameraAspect(camera, float(kW) / float(kH));
    engine->setCameraToView(view, camera);
    ASSERT_EQ(engine->renderView(view), S_OK);  // leaves the view's transforms on the device
    auto* inst = static_cast<C3DObjectInstance*>(h);
    auto press = [&](int x, int y) {
        POINT p{x, y};
        ClientToScreen(wnd, &p);
        dova::ui::injectMouseMove(p.x, p.y);
        const LPARAM at = static_cast<LPARAM>((uint32_t(y) << 16) | uint32_t(x));
        engine->handleMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, at);
    };

    press(2, 2);  // a corner: background
    EXPECT_FALSE(inst->picker().picked);
    press(kW / 2, kH / 2);  // the middle of the face
    EXPECT_TRUE(inst->picker().picked);
    const LPARAM to = static_cast<LPARAM>((uint32_t(kH / 2) << 16) | uint32_t(kW / 2 + 30));
    EXPECT_EQ(engine->handleMessage(view, WM_MOUSEMOVE, MK_LBUTTON, to), 1);
    EXPECT_NE(inst->arcballInUse().rotation.y, 0.f);
    engine->handleMessage(view, WM_LBUTTONUP, 0, to);
    engine->renderView(view);
    EXPECT_NE(inst->getWorldMatrix()._11, 1.f);  // the turn is part of the world matrix
    engine->resetInstObjPosition(view);
    engine->renderView(view);
    EXPECT_EQ(inst->getWorldMatrix()._11, 1.f);

    engine->destroyCamera(camera);
    engine->destroy3DObjectInstance(model, h);
    engine->unload3DObject(model);
}

// Overlays at the head's depth: sprites of lists 1 and 2 (in front) show over the head where
// they cross, a sprite of list 0 (behind) stays hidden by it. Sprite positions are world units; a
// 4 x 4 picture scaled to about 0.4 units sits on the head's left or right cheek or its brow.
TEST_F(SceneTest, FrontSpritesDrawOverTheHeadAndBackSpritesBehindIt) {
    constexpr int kW = 160, kH = 120;
    HWND wnd = nullptr;
    CViewWnd* view = makeView(kW, kH, &wnd);
    void* model = nullptr;
    ASSERT_TRUE(engine->load3DObject(const_cast<char*>(fixture("head.x").c_str()), 0, 0, &model));
    void* head = nullptr;
    engine->create3DObjectInstance(model, &head);
    ASSERT_EQ(engine->add3DObjectInstanceToView(view, head, 0), S_OK);
    void* camera = nullptr;
    engine->createCamera(&camera);
    engine->setCameraPosition(camera, 0, 0, -4.5f);
    engine->setCameraAspect(camera, float(kW) / float(kH));
    engine->setCameraToView(view, camera);
    void* light = nullptr;
    engine->createLight(2, &light);
    engine->setLightDirection(light, 0.4f, -0.3f, 1.f);
    engine->setLightDiffuse(light, 1.f, 0.95f, 0.9f);
    engine->setLightToView(view, light);
    engine->setViewBackgroundColor(view, 0xFF203040);
    // The screen: list 2 is drawn after the frames that leave the engine.
    auto frame = [&] {
        EXPECT_EQ(engine->renderView(view), S_OK);
        return windowImage(wnd);
    };
    const Image bare = frame();

    struct Overlay {
        int layer;
        float x, y;
        uint32_t rgb;
        bool overHead;
    };
    const Overlay overlays[] = {
        {1, 0.25f, 0, 0xFF0000, true}, {7, 0, 0.25f, 0x00FF00, true}, {0, -0.25f, 0, 0x0000FF, false}};
    std::vector<void*> sprites;
    for (const Overlay& o : overlays) {
        void* s = nullptr;
        engine->createSprite(view, o.layer, 0, 4, 4, 32, false, &s);
        ASSERT_NE(s, nullptr);
        std::vector<unsigned char> px(4 * 4 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4)
            px[i] = o.rgb & 0xFF, px[i + 1] = (o.rgb >> 8) & 0xFF, px[i + 2] = o.rgb >> 16, px[i + 3] = 255;
        engine->setSprite(s, px.data(), static_cast<DWORD>(px.size()), true);
        engine->setSpritePosition(s, o.x, o.y, 0);
        engine->setSpriteScale(s, 0, 0, 0.1f);
        sprites.push_back(s);
    }
    const Image shown = frame();

    for (const Overlay& o : overlays) {
        SCOPED_TRACE(o.layer);
        // The sprite's middle (0.25 units off the axis, 4.5 to 5.5 units away: about 6 pixels),
        // where the bare frame shows the head.
        auto pixels = [](float units) { return units > 0 ? 6 : units < 0 ? -6 : 0; };
        const int x = kW / 2 + pixels(o.x), y = kH / 2 - pixels(o.y);
        ASSERT_NE(bare.argb(x, y) & 0xFFFFFF, 0x203040u) << "the head is not there";
        if (o.overHead)
            EXPECT_EQ(shown.argb(x, y) & 0xFFFFFF, o.rgb);
        else
            EXPECT_EQ(shown.argb(x, y), bare.argb(x, y));
    }

    for (void* s : sprites) engine->removeSprite(view, s);
    engine->destroyLight(light);
    engine->destroyCamera(camera);
    engine->destroy3DObjectInstance(model, head);
    engine->unload3DObject(model);
}
