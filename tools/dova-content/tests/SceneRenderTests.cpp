// Each default scene put on screen the way the program's scene load does it, through the graphics
// manager: its view, background, camera and light, the avatar placed at the scene position with
// its own root offset and scale. The head must land inside the picture, in front of the
// background, and follow a face that moves across the tracking frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Documents.h"
#include "base/Path.h"
#include "engine/DeviceManage.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "markup/PXML.h"
#include "ui/WindowFrame.h"

namespace {

constexpr int kW = 320, kH = 240;

// Where the picture differs from one without the avatar, in picture rows (the off-screen
// buffer holds its rows bottom-up).
struct Extent {
    int left = kW, right = -1, top = kH, bottom = -1, pixels = 0;
};

Extent differences(const unsigned char* a, const unsigned char* b) {
    Extent e;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const unsigned char* p = a + (size_t(y) * kW + size_t(x)) * 3;
            const unsigned char* q = b + (size_t(y) * kW + size_t(x)) * 3;
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 30) continue;
            const int row = kH - 1 - y;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, row), e.bottom = std::max(e.bottom, row);
            ++e.pixels;
        }
    return e;
}

// One default scene on screen as the program's scene load puts it: the graphics manager, the
// scene's view (a still picture behind), camera and light, and the avatar the scene names
// (loaded, not yet in the view). Everything is released at the end.
class SceneOnScreen {
public:
    // `picture`: relative to the scene's folder. ASSERTs inside: check HasFatalFailure() after.
    void open(const std::string& sceneName, const CStringA& picture) {
        dova::setAppRoot(DOVA_CONTENT_DIR);
        CDeviceManage::setDesktopClientSize(1024, 768);
        ASSERT_TRUE(manager.initialize());
        const std::string sceneFile =
            std::string(DOVA_CONTENT_DIR) + "/Scenes/Default/" + sceneName + "/Scene.xml";
        ASSERT_TRUE(PXML::parseSceneXML(&scene, sceneFile.c_str()));
        PScene::PView* out = (*scene.getViewList())[0];
        window = dova::ui::createHeadlessWindow(kW, kH);
        view = manager.createView(&scene, out->getName(), out->getFrameRate(), window);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->initOffScreenBuffer(kW, kH, false, 2, 1), kW * kH * 3);
        ASSERT_TRUE(view->setBackgroundImage(CStringA(scene.getFolderPath()) + "\\" + picture));
        auto* comp = scene.getComponents();
        camera = view->loadCamera((*comp->getCameraList())[0]);
        ASSERT_NE(camera, nullptr);
        view->setCamera(camera);
        camera->setAspectRatio(float(kW) / float(kH));
        light = view->loadLight((*comp->getLightList())[0]);
        ASSERT_NE(light, nullptr);
        view->setLight(light);
        view->render();
        unsigned char* frame = nullptr;
        ASSERT_EQ(view->getOffScreenBuffer(frame, 2), kW * kH * 3);
        empty.assign(frame, frame + kW * kH * 3);

        const std::string avatar = std::string(DOVA_CONTENT_DIR) + "/Avatars/Default/" +
                                   (*scene.getObjectList())[0]->getSource().GetString() + "/3DO.xml";
        ASSERT_TRUE(PXML::parse3DOXML(&def, avatar.c_str()));
        ASSERT_TRUE(manager.loadObject(&def));
        loaded = true;
        ASSERT_TRUE(PXML::parseSmoothingsXML(
            &smoothings, (std::string(DOVA_CONTENT_DIR) + "/XMLs/Smoothings01.xml").c_str()));
        head = manager.createGFX3DObjectInstance(def.getName(), &def, &smoothings);
        ASSERT_NE(head, nullptr);
    }
    // The camera at its default place and the head where the scene's first position puts it, in
    // the view. ASSERTs inside: check HasFatalFailure() after.
    void placeHead() {
        auto* comp = scene.getComponents();
        auto* camDef = (*comp->getCameraList())[0];
        camera->setPosition(camDef->getDefaultPosition()->getX(), camDef->getDefaultPosition()->getY(),
                            camDef->getDefaultPosition()->getZ());
        auto* position = (*comp->getPositionList())[0]->getOffset();
        auto* root = def.getPositioning()->getRootOffset();
        head->setPositioningOffset(position->getX(), position->getY(), position->getZ(), root->getScale());
        head->setPositioningRootOffset(root->getX(), root->getY(), root->getZ());
        ASSERT_TRUE(view->addGFX3DObject(head, 0));
    }
    ~SceneOnScreen() {
        if (head) {
            if (view) view->removeGFX3DObject(head);
            manager.releaseGFX3DObjectInstance(head);
        }
        if (loaded) manager.unloadObject(&def);
        if (view) {
            if (light) view->unloadLight(light);
            if (camera) view->unloadCamera(camera);
            manager.releaseView(view);
        }
        if (window) dova::ui::destroyWindow(window);
    }

    // Sends the same tracking event until the smoothing settles, renders, and tells where the
    // picture differs from the one without the avatar.
    Extent track(float* mapping, float* tracking, POINT* points) {
        float expressions[18] = {};
        for (int n = 0; n < 8; ++n)
            head->trackingEvent(nullptr, 0, kW, kH, 24, expressions, 18, mapping, 6, tracking, 6, points, 22);
        view->render();
        unsigned char* frame = nullptr;
        EXPECT_EQ(view->getOffScreenBuffer(frame, 2), kW * kH * 3);
        return frame ? differences(frame, empty.data()) : Extent{};
    }

    GFXViewManager manager;
    PScene scene;
    HWND window = nullptr;
    GFXView* view = nullptr;
    GFXCamera* camera = nullptr;
    GFXLight* light = nullptr;
    P3DO def;
    bool loaded = false;
    PSmoothings smoothings;
    GFX3DObject* head = nullptr;
    std::vector<unsigned char> empty;
};

}  // namespace

TEST(DefaultScenes, AvatarStandsInEverySceneAndFollowsTheFace) {
    for (const content::SceneSpec& spec : content::defaultScenes()) {
        SCOPED_TRACE(spec.name);
        // A movie background plays over the scene's picture; the picture is enough here.
        SceneOnScreen on;
        on.open(spec.name, CStringA(("Backgrounds\\" + spec.background + ".jpg").c_str()));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        on.placeHead();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // A face at the middle of the frame's eye line, then 60 pixels to either side.
        auto track = [&](float eyeX) {
            float mapping[6] = {eyeX, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f};
            float tracking[6] = {eyeX, 100.0f, 60.0f, 0.0f, 0.0f, 0.0f};
            POINT points[22] = {};
            for (int i = 0; i < 22; ++i) points[i] = {LONG(eyeX), 100};
            return on.track(mapping, tracking, points);
        };
        const Extent centre = track(160.0f);
        EXPECT_GT(centre.pixels, kW * kH / 20) << "the head covers a good part of the picture";
        EXPECT_GT(centre.left, 0);
        EXPECT_LT(centre.right, kW - 1);
        EXPECT_GT(centre.top, 0);
        EXPECT_NEAR((centre.left + centre.right) / 2.0, kW / 2.0, kW * 0.08);
        const Extent right = track(220.0f);
        const Extent left = track(100.0f);
        EXPECT_GT((right.left + right.right) / 2, (centre.left + centre.right) / 2 + 10);
        EXPECT_LT((left.left + left.right) / 2, (centre.left + centre.right) / 2 - 10);
    }
}

// The big-head model over the live video, placed as the main window's big-head mode does: the
// model's own offset, status 2, only its part "Head" shown. Its head lands on the tracked face
// (between the eyes at facial point 2) at the face's size and follows it; its body (the neck
// and shoulders) stays hidden until every part is shown again.
TEST(DefaultScenes, BigHeadModelShowsOnlyItsHeadOverTheFace) {
    // A still picture stands for the live video behind the head.
    SceneOnScreen on;
    on.open("Scene_BigHead", "Backgrounds\\studio.jpg");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(on.def.getBigHead());
    // The camera of the big-head mode.
    on.camera->setPosition(0, 0, -150);
    auto* own = on.def.getPositioning()->getOffset();
    on.head->setPositioningOffset(own->getX(), own->getY(), own->getZ(), own->getSZ());
    on.head->set3DObjectStatus(2);
    ASSERT_TRUE(on.view->addGFX3DObject(on.head, 0));
    ASSERT_TRUE(on.head->showPart("Head"));

    // A face of the tracker's model size (scale 1) with its eyes `kEyes` pixels apart.
    constexpr int kEyes = 46;
    auto track = [&](int x, int y) {
        float mapping[6] = {float(x), float(y), 1.0f, 0.0f, 0.0f, 0.0f};
        float tracking[6] = {float(x), float(y), 1.0f, 0.0f, 0.0f, 0.0f};
        POINT points[22] = {};
        for (POINT& p : points) p = {LONG(x), LONG(y + kEyes)};
        points[0] = {LONG(x - kEyes / 2), LONG(y)};
        points[1] = {LONG(x + kEyes / 2), LONG(y)};
        points[2] = {LONG(x), LONG(y)};
        return on.track(mapping, tracking, points);
    };

    // The head's bulk lies behind the eyes, so off the middle of the picture perspective draws
    // it a little towards the middle; it still covers the face, from the brows to the chin.
    Extent middle;
    for (const auto& [x, y] : {std::pair{160, 110}, std::pair{100, 90}, std::pair{220, 130}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const Extent e = track(x, y);
        if (x == 160) middle = e;
        std::printf("head over (%d,%d): x %d..%d, y %d..%d\n", x, y, e.left, e.right, e.top, e.bottom);
        EXPECT_NEAR((e.left + e.right) / 2.0, x, 4.0 + std::abs(x - 160) / 4.0);
        EXPECT_LT(e.left, x - kEyes);
        EXPECT_GT(e.right, x + kEyes);
        EXPECT_LT(e.top, y - kEyes / 2);
        EXPECT_GT(e.bottom, y + kEyes * 3 / 2);
        // As wide as a head is to its eyes, and no neck under the chin.
        EXPECT_NEAR(double(e.right - e.left), 2.6 * kEyes, 0.5 * kEyes);
        EXPECT_LT(e.bottom, y + 5 * kEyes / 2);
    }
    // Every part again: the neck shows under the head.
    ASSERT_TRUE(on.head->restoreAllPart());
    const Extent all = track(160, 110);
    EXPECT_GT(all.bottom, middle.bottom + kEyes / 2);
}

namespace {

// Mean difference per colour value (0..255) of two frames inside a box of picture rows.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                      const Extent& box) {
    double sum = 0;
    int n = 0;
    for (int row = box.top; row <= box.bottom; ++row)
        for (int x = box.left; x <= box.right; ++x) {
            const size_t at = (size_t(kH - 1 - row) * kW + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) sum += std::abs(int(a[at + c]) - int(b[at + c]));
            n += 3;
        }
    return n ? sum / n : 0.0;
}

// The blend weights (id -> fraction) a timed smiley of the standard collection sets at time t,
// read from its time line as the player reads it: each blend's key frames, linear in between.
std::vector<std::pair<int, float>> blendWeightsAt(PSmileys::PSmiley* s, float t) {
    struct Key {
        float time;
        int weight;
    };
    std::vector<std::pair<std::string, std::vector<Key>>> blends;
    auto* lines = s->getControl()->getTimeLineList();
    for (int i = 0; i < lines->GetSize(); ++i) {
        auto* controls = (*lines)[i]->getObjectControlList();
        for (int k = 0; k < controls->GetSize(); ++k) {
            auto* c = (*controls)[k];
            if (c->getType() != 3) continue;
            const std::string name = c->getName().GetString();
            auto it =
                std::find_if(blends.begin(), blends.end(), [&](const auto& b) { return b.first == name; });
            if (it == blends.end()) it = blends.insert(blends.end(), {name, {}});
            it->second.push_back({float((*lines)[i]->getTime()), c->getWeight()});
        }
    }
    std::vector<std::pair<int, float>> weights;
    for (const auto& [name, keys] : blends) {
        float w = 0;
        for (size_t k = 0; k + 1 < keys.size(); ++k)
            if (keys[k].time <= t && t <= keys[k + 1].time && keys[k + 1].time > keys[k].time) {
                w = (keys[k].weight + (t - keys[k].time) * (keys[k + 1].weight - keys[k].weight) /
                                          (keys[k + 1].time - keys[k].time)) *
                    0.01f;
                break;
            }
        weights.emplace_back(std::atoi(name.c_str()), w);
    }
    return weights;
}

}  // namespace

// The standard expression smileys on the avatar as a scene shows it in a 320 x 240 picture: each
// must read at that size. Measured on the face: its mean difference from the neutral face, and
// from every other expression, well above what one pixel of tracking jitter changes; and the
// expression is held for most of the smiley's play, not shown at a peak only.
TEST(DefaultScenes, ExpressionSmileysReadInAPictureOf320x240) {
    const content::SceneSpec& spec = content::defaultScenes().front();
    SceneOnScreen on;
    on.open(spec.name, CStringA(("Backgrounds\\" + spec.background + ".jpg").c_str()));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    on.placeHead();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    auto placeFace = [&](float eyeX, float eyeY) {
        float mapping[6] = {eyeX, eyeY, 1.0f, 0.0f, 0.0f, 0.0f};
        float tracking[6] = {eyeX, eyeY, 60.0f, 0.0f, 0.0f, 0.0f};
        POINT points[22] = {};
        for (POINT& p : points) p = {LONG(eyeX), LONG(eyeY)};
        return on.track(mapping, tracking, points);
    };
    auto frame = [&] {
        on.view->render();
        unsigned char* bytes = nullptr;
        EXPECT_EQ(on.view->getOffScreenBuffer(bytes, 2), kW * kH * 3);
        return bytes ? std::vector<unsigned char>(bytes, bytes + kW * kH * 3) : std::vector<unsigned char>();
    };
    // Frame-to-frame noise, at most: the neutral face moved by one pixel of the tracking frame (a
    // still face jitters by less).
    placeFace(161.0f, 100.0f);
    const std::vector<unsigned char> jittered = frame();
    const Extent head = placeFace(160.0f, 100.0f);
    ASSERT_GT(head.pixels, kW * kH / 20);
    // The face: the front of the head from the brows to the chin, without hair, ears and neck
    // (a head is about 1.3 times as tall as it is wide).
    const int width = head.right - head.left;
    Extent face = head;
    face.left += width / 8, face.right -= width / 8;
    face.top += width / 4, face.bottom = std::min(head.bottom, head.top + width * 13 / 10);
    const std::vector<unsigned char> neutral = frame();
    const double noise = meanDifference(neutral, jittered, face);
    std::printf("face x %d..%d, y %d..%d; one pixel of jitter: %.2f\n", face.left, face.right, face.top,
                face.bottom, noise);
    // The smiley drives the blends; tracking keeps its hands off them while it plays.
    on.head->enableExpressionsFromTracking(false);

    PSmileys standard;
    ASSERT_TRUE(PXML::parseSmileysXML(
        &standard, (std::string(DOVA_CONTENT_DIR) + "/Smileys/Default/Smiley_Standard/Smileys.xml").c_str()));
    auto show = [&](PSmileys::PSmiley* s, float t) {
        const auto weights = blendWeightsAt(s, t);
        for (const auto& [id, w] : weights) on.head->setBlend(id, w);
        std::vector<unsigned char> f = frame();
        for (const auto& [id, w] : weights) on.head->setBlend(id, 0.0f);
        return f;
    };

    const char* const kExpressions[] = {"Happy", "Sad", "Mad", "Shocked"};
    constexpr double kAboveNoise = 2.0;  // how many times the jitter an expression must change the face
    std::vector<std::pair<std::string, std::vector<unsigned char>>> held;
    std::vector<PSmileys::PSmiley*> smileys;
    for (const char* name : kExpressions) {
        SCOPED_TRACE(name);
        PSmileys::PSmiley* s = nullptr;
        auto* list = standard.getSmileyList();
        for (int i = 0; i < list->GetSize(); ++i)
            if (std::string((*list)[i]->getName().GetString()) == name) s = (*list)[i];
        ASSERT_NE(s, nullptr);
        smileys.push_back(s);
        held.emplace_back(name, show(s, s->getDuration() / 2));
        const double fromNeutral = meanDifference(held.back().second, neutral, face);
        std::printf("%-8s from neutral: %.2f\n", name, fromNeutral);
        EXPECT_GT(fromNeutral, kAboveNoise * noise);
    }
    for (size_t i = 0; i < held.size(); ++i)
        for (size_t j = i + 1; j < held.size(); ++j) {
            const double between = meanDifference(held[i].second, held[j].second, face);
            std::printf("%-8s vs %-8s: %.2f\n", held[i].first.c_str(), held[j].first.c_str(), between);
            EXPECT_GT(between, kAboveNoise * noise)
                << held[i].first << " and " << held[j].first << " look alike";
        }

    // Over the play: at most times the face is nearer its own held expression than neutral.
    constexpr int kSamples = 16;
    for (size_t i = 0; i < smileys.size(); ++i) {
        SCOPED_TRACE(held[i].first);
        int shown = 0;
        for (int k = 0; k < kSamples; ++k) {
            const std::vector<unsigned char> f =
                show(smileys[i], smileys[i]->getDuration() * (k + 0.5f) / kSamples);
            if (meanDifference(f, held[i].second, face) < meanDifference(f, neutral, face)) ++shown;
        }
        EXPECT_GE(shown, kSamples * 3 / 4);
    }
}
