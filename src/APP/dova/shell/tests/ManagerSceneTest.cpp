// Scene loading over the recording engine: view, instances, background, camera,
// light, watermark and smileys from composed scene folders; the built-in scene as
// the first fallback; failed and hostile scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>

#include "ManagerTestSupport.h"
#include "base/Path.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXMenu.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXView.h"
#include "support/ContentFixture.h"
#include "support/FakeTrackingEngine.h"
#include "support/FakeV4l2.h"
#include "ui/WindowFrame.h"
#include "videoinput/PTracker.h"

using dova::test::FixtureScene;
using managertest::FakeMainWindow;
using managertest::ManagerTest;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Gives a test an initialised manager on the fake engine, a 400 by 300 headless window and a
// content root that already holds the avatar folders Head and Hat. Scenes are not written here: a
// test describes one as a FixtureScene, writes it with scene() and opens it with load().
class ManagerScene : public ManagerTest {
protected:
    // The order matters: the base fixture comes first, and the fake engine is in place before the
    // manager is created and initialised on it. The main window is handed over before initialize
    // as well, so the manager has it from the start.
    void SetUp() override {
        ManagerTest::SetUp();
        useFakeEngine();
        // 400 by 300 is exactly 4:3, so nothing of the view is cut off. The watermark and aspect
        // numbers in the tests follow from this size, for example 400 - 170 = 230 and 400 / 300 =
        // 1.333. Changing the size means recomputing them.
        window = dova::ui::createHeadlessWindow(400, 300);
        std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.path().c_str());
        std::snprintf(paths.szAvatarsPath, sizeof paths.szAvatarsPath, "Avatars");
        std::snprintf(paths.szScenesPath, sizeof paths.szScenesPath, "Scenes");
        std::snprintf(paths.szSmileysPath, sizeof paths.szSmileysPath, "Smileys");
        std::snprintf(paths.szMyFacesPath, sizeof paths.szMyFacesPath, "MyFaces");
        // The scenes name these folders as object sources, so they must exist before a load. A
        // source without a folder is dropped from the instances, as the missing folder case in
        // SceneVariants shows.
        for (const char* avatar : {"Head", "Hat"})
            ASSERT_TRUE(
                dova::test::writeAvatarFolder(root.file(std::string("Avatars/") + avatar), DOVA_XFIXTURES));
        manager = std::make_unique<CTessimondManager>();
        manager->setMainWindow(&mainWindow);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(manager->initialize());
        testing::internal::GetCapturedStdout();
    }
    // The manager goes first because its view was loaded on this window; the window is destroyed
    // after it, and the base fixture is taken down last.
    void TearDown() override {
        testing::internal::CaptureStdout();
        manager.reset();
        testing::internal::GetCapturedStdout();
        dova::ui::destroyWindow(window);
        ManagerTest::TearDown();
    }
    // The starting point for most scenes: Avatar uses the Head folder and stands at the position
    // Front, Topper uses the Hat folder and names no position. Tests copy it and change single
    // fields, so a change here shifts the expected models and counts in many of them.
    static FixtureScene twoObjects() {
        FixtureScene s;
        s.objects = {{"Avatar", "Head", true}, {"Topper", "Hat", false}};
        s.viewObjects = {{"Avatar", "Front"}, {"Topper", ""}};
        return s;
    }
    // Writes the scene folder below Scenes and returns the path of its Scene.xml. The path is
    // widened character by character, which holds for plain ASCII paths. A name used twice writes
    // into the same folder again.
    std::wstring scene(const std::string& name, const FixtureScene& spec) {
        const std::string folder = root.file("Scenes/" + name);
        // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in
        // a function that returns a string.
        EXPECT_TRUE(dova::test::writeSceneFolder(folder, spec));
        const std::string file = folder + "/Scene.xml";
        return std::wstring(file.begin(), file.end());
    }
    // Loads with the console captured; returns the result and keeps the lines in `out`.
    bool load(const std::wstring& file) {
        // GoogleTest allows one stdout capture at a time, so a test must end its own capture
        // before it calls load().
        testing::internal::CaptureStdout();
        const bool result = manager->loadScene(file, window, &paths);
        out = testing::internal::GetCapturedStdout();
        return result;
    }

    HWND window = nullptr;
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    FakeMainWindow mainWindow;
    std::unique_ptr<CTessimondManager> manager;
    // Holds the console text of the latest load; the next load overwrites it, so check it before
    // loading again.
    std::string out;
};

}  // namespace

// Follows one complete load from the result to the engine calls. The instances come in the order
// of the view objects, and the two different avatar folders cost one load3DObject call apiece.
TEST_F(ManagerScene, AGoodSceneBuildsEverything) {
    const std::wstring file = scene("Good", twoObjects());
    ASSERT_TRUE(load(file));
    GFXView* view = manager->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isRunning());
    ASSERT_EQ(manager->getInstances().size(), 2u);
    EXPECT_EQ(std::string(manager->getInstances()[0]->get3DODef()->getName()), "Head");
    EXPECT_EQ(std::string(manager->getInstances()[1]->get3DODef()->getName()), "Hat");
    EXPECT_EQ(engine.count("load3DObject"), 2);
    EXPECT_NE(manager->getCamera(), nullptr);
    EXPECT_NE(manager->getLight(), nullptr);
    EXPECT_EQ(manager->getCurrentSceneFile(), file);

    // The last recorded call is the one that counts, since it decides which background the view
    // ends up with.
    auto backgrounds = engine.callsOf("setBackground");
    ASSERT_FALSE(backgrounds.empty());
    EXPECT_TRUE(contains(backgrounds.back().texts.at(0), "background.png")) << backgrounds.back().texts.at(0);

    // The watermark: the menu's one button, 170 pixels left of the right edge and 10 below the top.
    ASSERT_NE(manager->getWaterMarkMenu(), nullptr);
    EXPECT_EQ(manager->getWaterMarkMenu()->getGFXButtonList()->size(), 1u);
    // The expected place is (230, 10), from 400 - 170 for x. The back buffer checked next has the
    // size of the window.
    auto positions = engine.callsOf("posButtononMenu");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back().numbers, (std::vector<double>{400 - 170, 10}));
    EXPECT_EQ(manager->getBackBufferWidth(), 400);
    EXPECT_EQ(manager->getBackBufferHeight(), 300);
    // Only the view object naming a scene position is placed there.
    EXPECT_TRUE(contains(out, "Set offset: 0.000000, 0.000000, 0.000000, 1.000000")) << out;
    // The first and the last match being at the same index means there is exactly one such line.
    // The check before it is needed too, because both searches would also agree if the line were
    // absent.
    EXPECT_EQ(out.find("Set offset"), out.rfind("Set offset"));
    EXPECT_TRUE(contains(out, "[CTessimondManager::loadScene] exit")) << out;
}

// With nothing shown yet, a missing file is no failure: the load returns true, writes the built-in
// scene below the content root and shows it without instances.
TEST_F(ManagerScene, AMissingFirstSceneFallsBackToTheBuiltInOne) {
    const std::string missing = root.file("Scenes/None/Scene.xml");
    EXPECT_TRUE(load(std::wstring(missing.begin(), missing.end())));
    EXPECT_TRUE(std::filesystem::exists(root.file("Scenes/Scene_Default.xml")));
    // The manager keeps the relative name with a backslash here, whereas after a normal load it
    // keeps the path exactly as it was passed in.
    EXPECT_EQ(manager->getCurrentSceneFile(), L"Scenes\\Scene_Default.xml");
    ASSERT_NE(manager->getView(), nullptr);
    EXPECT_EQ(std::string(manager->getCurrentScene()->getName()), "Scene_Default");
    EXPECT_TRUE(manager->getInstances().empty());
    EXPECT_TRUE(contains(out, "[CTessimondManager::loadScene] getCurGFXView  == NULL")) << out;
}

// Pins the content of the built-in scene value by value. The missing path lies outside the Scenes
// folder, which makes no difference to the fallback. A change to the built-in table has to be
// repeated here.
TEST_F(ManagerScene, TheBuiltInSceneHoldsItsTable) {
    const std::string missing = root.file("nothing.xml");
    ASSERT_TRUE(load(std::wstring(missing.begin(), missing.end())));
    PScene* s = manager->getCurrentScene();
    EXPECT_EQ(std::string(s->getDescription()), "Scene Default");
    EXPECT_EQ(std::string(s->getUpdated()), "20070625");
    EXPECT_EQ(s->getObjectList()->GetSize(), 0);
    ASSERT_EQ(s->getVideoInputList()->GetSize(), 1);
    EXPECT_EQ(std::string((*s->getVideoInputList())[0]->getName()), "Actor1");
    EXPECT_EQ((*s->getVideoInputList())[0]->getFormat()->getWidth(), 320);
    // getOutputView is static and takes the scene as an argument, so it picks the view from the
    // scene's data and not from the manager's state.
    PScene::PView* view = CTessimondManager::getOutputView(s);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view->getName()), "Main");
    EXPECT_EQ(view->getWidth(), 640);
    EXPECT_EQ(std::string(view->getBackground()->getName()), "News Room");
    EXPECT_EQ(std::string(view->getCamera()->getName()), "Camera 01");
    EXPECT_EQ(std::string(view->getLight()->getName()), "Light 01");
    ASSERT_EQ(s->getSmileyList()->GetSize(), 1);
    EXPECT_EQ(std::string((*s->getSmileyList())[0]->getSource()), "Smiley_Accessories");
    auto* components = s->getComponents();
    ASSERT_EQ(components->getBackgroundList()->GetSize(), 1);
    EXPECT_EQ(std::string((*components->getBackgroundList())[0]->getSource()), "Backgrounds\\background.jpg");
    ASSERT_EQ(components->getCameraList()->GetSize(), 1);
    EXPECT_EQ(std::string((*components->getCameraList())[0]->getSource()), "Cameras\\camera3.x");
    EXPECT_FLOAT_EQ((*components->getCameraList())[0]->getAnimated()->getSpeed(), 5.0f);
    ASSERT_EQ(components->getPositionList()->GetSize(), 1);
    auto* offset = (*components->getPositionList())[0]->getOffset();
    EXPECT_FLOAT_EQ(offset->getZ(), 10.0f);
    EXPECT_FLOAT_EQ(offset->getSZ(), 6.0f);
}

// The counterpart of the fallback: once a scene is shown, a file that cannot be parsed makes the
// load return false and leaves the shown scene alone. The view, instances and scene are compared
// as pointers, so rebuilding an equal scene would fail the test too.
TEST_F(ManagerScene, ABrokenSecondSceneKeepsWhatIsShown) {
    ASSERT_TRUE(load(scene("Good", twoObjects())));
    GFXView* view = manager->getView();
    auto instances = manager->getInstances();
    PScene* current = manager->getCurrentScene();
    const std::string broken = root.file("Scenes/Broken/Scene.xml");
    std::filesystem::create_directories(root.file("Scenes/Broken"));
    root.write("Scenes/Broken/Scene.xml", "\x01\x02 not a document");
    EXPECT_FALSE(load(std::wstring(broken.begin(), broken.end())));
    EXPECT_TRUE(contains(out, "[CTessimondManager] Parse SceneXML [")) << out;
    EXPECT_EQ(manager->getView(), view);
    EXPECT_EQ(manager->getInstances(), instances);
    EXPECT_EQ(manager->getCurrentScene(), current);
    EXPECT_TRUE(view->isRunning());
    // The built-in scene is written when the fallback is used, so the absence of its file shows
    // that the fallback did not run.
    EXPECT_FALSE(std::filesystem::exists(root.file("Scenes/Scene_Default.xml")));
}

// Runs eight variations of the two-object scene through one manager, so a load also has to replace
// the scene of the case before. A part that is missing or points outside its folder costs the
// scene that part alone; the load itself still succeeds.
TEST_F(ManagerScene, SceneVariants) {
    struct Case {
        const char* name;
        std::function<void(FixtureScene&)> change;
        bool result;
        // The model names of the instances in view order. An object that was dropped leaves no
        // gap: without Head the list is just Hat.
        std::vector<std::string> instanceModels;
        // Counts load3DObject calls and can be lower than the number of instances, because view
        // objects on the same scene object share one loaded model. In the first case two instances
        // of Head need one load.
        int modelsLoaded;
        const char* logged;  // a line the load writes, or null
    };
    const Case cases[] = {
        {"two view objects on one scene object",
         [](FixtureScene& s) {
             s.viewObjects = {{"Avatar", "Front"}, {"Avatar", ""}};
         },
         true,
         {"Head", "Head"},
         1,
         nullptr},
        {"a view object without its scene object",
         [](FixtureScene& s) {
             // Ghost matches no scene object and is dropped. Topper has no view object here, so
             // Hat is not loaded either and the count is 1, not 2.
             s.viewObjects = {{"Ghost", ""}, {"Avatar", ""}};
         },
         true,
         {"Head"},
         1,
         nullptr},
        {"an object folder outside the avatars",
         [](FixtureScene& s) { s.objects[0].source = "../Head"; },
         true,
         {"Hat"},
         1,
         "[CTessimondManager] Object [../Head] leaves its folder: skipped"},
        {"a missing object folder",
         [](FixtureScene& s) { s.objects[1].source = "Nowhere"; },
         true,
         {"Head"},
         1,
         "[CTessimondManager] Parse 3DOXML ["},
        {"a background outside the scene",
         [](FixtureScene& s) { s.backgroundSource = "../../secret.png"; },
         true,
         {"Head", "Hat"},
         2,
         "[CTessimondManager] Background [../../secret.png] leaves its folder: skipped"},
        {"an absolute camera file",
         [](FixtureScene& s) { s.cameraSource = "/etc/passwd"; },
         true,
         {"Head", "Hat"},
         2,
         "[CTessimondManager] Camera [/etc/passwd] leaves its folder: skipped"},
        {"a light file above the scene",
         [](FixtureScene& s) { s.lightSource = "..\\..\\light.txt"; },
         true,
         {"Head", "Hat"},
         2,
         "[CTessimondManager] Light [..\\..\\light.txt] leaves its folder: skipped"},
        {"a smiley collection outside the smileys",
         [](FixtureScene& s) { s.smileySources = {"../../Elsewhere"}; },
         true,
         {"Head", "Hat"},
         2,
         "[CTessimondManager] Smiley collection [../../Elsewhere] leaves its folder: skipped"},
    };
    // Gives each case its own folder, Variant0 to Variant7, so no case can read files left by an
    // earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureScene spec = twoObjects();
        c.change(spec);
        // The recorded calls add up over the whole test; without clearing them the load3DObject
        // count would include the earlier cases.
        engine.clearCalls();
        EXPECT_EQ(load(scene("Variant" + std::to_string(n++), spec)), c.result);
        std::vector<std::string> models;
        for (GFX3DObject* instance : manager->getInstances())
            models.push_back(std::string(instance->get3DODef()->getName()));
        EXPECT_EQ(models, c.instanceModels);
        EXPECT_EQ(engine.count("load3DObject"), c.modelsLoaded);
        // A null entry means that the case makes no claim about the log, not that the log must be
        // empty.
        if (c.logged) {
            EXPECT_TRUE(contains(out, c.logged)) << out;
        }
    }
    // An unconfined camera or light leaves the view without one.
    FixtureScene spec = twoObjects();
    // One level up is already outside the scene folder. The load succeeds all the same, and since
    // the scene before had the fixture's own camera and light, null also shows that neither is
    // carried over.
    spec.cameraSource = "../camera.txt";
    spec.lightSource = "../light.txt";
    ASSERT_TRUE(load(scene("NoCamera", spec)));
    EXPECT_EQ(manager->getCamera(), nullptr);
    EXPECT_EQ(manager->getLight(), nullptr);
}

// The face path is set before any scene exists, so the load has to apply it to the instances it
// creates. The instance reports the last part of the path: Faces\Mine becomes Mine.
TEST_F(ManagerScene, AFacePathReachesEveryInstance) {
    manager->setFacePath(L"Faces\\Mine");
    FixtureScene spec = twoObjects();
    spec.viewObjects = {{"Avatar", ""}, {"Topper", ""}};
    ASSERT_TRUE(load(scene("Face", spec)));
    ASSERT_EQ(manager->getInstances().size(), 2u);
    for (GFX3DObject* instance : manager->getInstances())
        EXPECT_EQ(std::string(instance->getFaceName()), "Mine");
}

// A live background is loaded twice from the same scene, first without and then with a running
// video source. Without a source the load still succeeds and the video background counts as on;
// the log just asks for an input.
TEST_F(ManagerScene, InputBackgroundNeedsARunningSource) {
    FixtureScene spec = twoObjects();
    spec.backgroundType = "INPUT";
    ASSERT_TRUE(load(scene("Live", spec)));
    EXPECT_TRUE(manager->isVideoBackgroundOn());
    EXPECT_TRUE(contains(out, "[CTessimondManager] Please input PVideoInput when enabling video bg.")) << out;

    dova::test::ScopedFakeV4l2 fake;
    dova::test::ScopedFakeTracking tracking;
    fake->addNode("video0", 0, "Camera A");
    fake->addNode("video1", 1, "Camera B");
    testing::internal::CaptureStdout();
    // The list is refreshed after both fake nodes were added, so that the indexes 0 and 1 passed
    // to startVideoInput refer to them.
    manager->refreshVideoInputList();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(load(scene("Live", spec)));
    EXPECT_FALSE(contains(out, "Please input PVideoInput")) << out;
    EXPECT_TRUE(manager->isVideoBackgroundOn());
    // Switching the source while the live background shows: the view leaves the old input
    // before it is deleted and follows the new one.
    for (int i : {1, 0, 1}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(manager->startVideoInput(i, nullptr));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(manager->isVideoBackgroundOn());
    }
    testing::internal::CaptureStdout();
    // The scene is unloaded while the fake devices still exist. They are locals of this test and
    // are gone before TearDown destroys the manager.
    EXPECT_TRUE(manager->unloadScene());
    testing::internal::GetCapturedStdout();
}

// Sends one frame through a tracker and records who hears the status first. The manager must come
// before the instances, and these must follow in the order of the view objects.
TEST_F(ManagerScene, TrackingObjectsHearResultsAfterTheManagerInListOrder) {
    FixtureScene spec;
    spec.objects = {{"First", "Head", true}, {"Second", "Hat", true}};
    spec.viewObjects = {{"First", ""}, {"Second", ""}};
    ASSERT_TRUE(load(scene("Order", spec)));
    ASSERT_EQ(manager->getInstances().size(), 2u);
    EXPECT_TRUE(manager->isTrackingObject(manager->getInstances()[0], manager->getCurrentScene()));
    // Without a scene to look the object up in, the answer is false, even for an instance that is
    // tracked in the current scene.
    EXPECT_FALSE(manager->isTrackingObject(manager->getInstances()[0], nullptr));

    // Guards order, because the callbacks may arrive on another thread than the one on which the
    // test waits. The condition variable wakes the wait below after each entry.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> order;
    auto add = [&](const std::string& name) {
        std::lock_guard lk(mutex);
        order.push_back(name);
        cv.notify_all();
    };
    mainWindow.onStatus = [&] { add("manager"); };
    // Records status events and ignores tracking events; otherwise one frame could add entries of
    // two kinds and blur the order.
    struct Recorder : PTrackingEventListener {
        explicit Recorder(std::function<void()> f) : hear(std::move(f)) {}
        void trackingStatusEvent(unsigned char*, int, int, int, int, int) override { hear(); }
        void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                           int) override {}
        std::function<void()> hear;
    };
    // The recorders are attached to the instances and not to the tracker, so they are reached
    // through the instances that the manager registers below.
    Recorder first([&] { add("first"); }), second([&] { add("second"); });
    manager->getInstances()[0]->addTrackingEventListener(&first);
    manager->getInstances()[1]->addTrackingEventListener(&second);

    dova::test::ScopedFakeTracking tracking;
    PTracker tracker;
    manager->setTrackingListeners(true, &tracker);
    ASSERT_TRUE(tracker.initialize(320, 240, 24, true));
    // The size has to match what the tracker was initialised with: 320 * 240 pixels at 24 bits,
    // which is 3 bytes, makes 230400 bytes. The value 9 is arbitrary filler.
    std::vector<unsigned char> frame(320 * 240 * 3, 9);
    ASSERT_TRUE(tracker.putFrame(frame.data(), static_cast<int>(frame.size())));
    {
        std::unique_lock lk(mutex);
        // Waits for at least three entries, since more status events can come in before the test
        // looks. For the same reason just the first three are compared.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return order.size() >= 3; }));
    }
    // The tracker is shut down before order is read without the lock.
    tracker.uninitialize();
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"manager", "first", "second"}));
    manager->setTrackingListeners(false, &tracker);
    manager->setTrackingListeners(false, nullptr);  // the tracker goes with the test
    // The instances outlive this function and the recorders do not. Left registered, they would be
    // dangling pointers in the instances until TearDown.
    manager->getInstances()[0]->removeTrackingEventListener(&first);
    manager->getInstances()[1]->removeTrackingEventListener(&second);
    mainWindow.runUiTasks();
}

// Feeds points straight into trackingEvent and examines the sprite's pixels. The cases fit a
// radius of width / 80 with a lower limit: 320 / 80 = 4 and 640 / 80 = 8, while 160 gives 3 and
// not 2.
TEST_F(ManagerScene, TrackingPointsSpriteAndRadiusFollowTheFrameWidth) {
    struct Case {
        int width, height, radius;
    };
    const Case cases[] = {{320, 240, 4}, {640, 480, 8}, {160, 120, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(load(scene("Points", twoObjects())));  // a new scene drops the old sprite
        manager->showTrackingPoints(true);
        // All 22 points lie on the centre of the frame, so they cover each other and draw a single
        // dot. The bounds on the opaque pixels below rely on this.
        std::vector<POINT> points(22, POINT{c.width / 2, c.height / 2});
        manager->trackingEvent(nullptr, 0, c.width, c.height, 24, nullptr, 0, nullptr, 0, nullptr, 0,
                               points.data(), 22);
        EXPECT_EQ(manager->getPointRadius(), c.radius);
        GFXSprite* sprite = manager->getPointsSprite();
        ASSERT_NE(sprite, nullptr);
        const std::vector<unsigned char> pixels = engine.spritePixels(sprite->getHandle());
        // The sprite is as large as the frame, with 4 bytes per pixel: 320 * 240 * 4 = 307200. The
        // bytes of a pixel are ordered blue, green, red, alpha.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
        // Opaque orange at the point, fully transparent elsewhere.
        int opaque = 0;
        for (std::size_t p = 0; p < pixels.size(); p += 4) {
            if (pixels[p + 3] == 0) continue;
            ++opaque;
            EXPECT_EQ(pixels[p + 3], 255);
            EXPECT_EQ(pixels[p + 2], 255);  // red
            EXPECT_EQ(pixels[p + 1], 127);  // green
            EXPECT_EQ(pixels[p + 0], 0);    // blue
            // Stops at the first bad pixel; otherwise a wrong colour would print a failure for
            // each pixel of the dot.
            if (::testing::Test::HasFailure()) break;
        }
        // Brackets the area of the dot without fixing its exact outline. For radius 4, d is 8, so
        // more than 32 and at most 81 pixels may be opaque; a filled circle has about 50.
        const int d = 2 * c.radius;
        EXPECT_GT(opaque, d * d / 2);
        EXPECT_LE(opaque, (d + 1) * (d + 1));
        // Hidden again, the points leave the view, also when the next result comes.
        manager->showTrackingPoints(false);
        manager->trackingEvent(nullptr, 0, c.width, c.height, 24, nullptr, 0, nullptr, 0, nullptr, 0,
                               points.data(), 22);
        EXPECT_EQ(manager->getPointsSprite(), nullptr) << "the hidden points stayed on the view";
    }
    mainWindow.runUiTasks();
}

// Checks which aspect and position the camera modes send to the engine, then the two ways of
// changing the back buffer. The scene's camera stands at (1, 2, -30), which is easy to tell from
// the (0, 0, -150) used by the other modes.
TEST_F(ManagerScene, CameraModesAndTheBackBuffer) {
    FixtureScene spec = twoObjects();
    spec.cameraX = 1;
    spec.cameraY = 2;
    spec.cameraZ = -30;
    ASSERT_TRUE(load(scene("Modes", spec)));
    ASSERT_NE(manager->getCamera(), nullptr);
    struct Case {
        const char* name;
        std::function<void()> call;
        double aspect;  // 0: not set
        std::vector<double> position;
    };
    // Aspect and position are chosen separately. Mode 3 keeps the window's 4:3 but not the scene's
    // position, while a fixed aspect of 1.5 also overrides the position in mode 1. So the scene's
    // camera is used just for mode 1 without the fixed aspect, or with big head off.
    const Case cases[] = {
        {"the scene's own camera", [&] { manager->setCameraForView(false); }, 400.0 / 300.0, {1, 2, -30}},
        {"big head", [&] { manager->setCameraForView(true); }, 1.5, {0, 0, -150}},
        {"mode 1", [&] { manager->setCameraMode(1, false); }, 400.0 / 300.0, {1, 2, -30}},
        {"another mode", [&] { manager->setCameraMode(3, false); }, 400.0 / 300.0, {0, 0, -150}},
        {"a fixed aspect", [&] { manager->setCameraMode(1, true); }, 1.5, {0, 0, -150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.clearCalls();
        c.call();
        auto aspects = engine.callsOf("setCameraAspect");
        // Exactly one call is expected, so a mode must not set the scene's values first and then
        // overwrite them.
        ASSERT_EQ(aspects.size(), 1u);
        // 400 / 300 has no exact binary value, hence the tolerance. The positions are whole
        // numbers and are compared exactly.
        EXPECT_NEAR(aspects[0].numbers.at(0), c.aspect, 1e-5);
        auto positions = engine.callsOf("setCameraPosition");
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(positions[0].numbers, c.position);
    }

    // Full screen and back: the held size follows the window, the watermark its right edge.
    engine.clearCalls();
    EXPECT_TRUE(manager->fitBackBufferToWindow());
    EXPECT_EQ(manager->getBackBufferWidth(), 400);
    auto moves = engine.callsOf("posButtononMenu");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].numbers, (std::vector<double>{230, 10}));
    // A recording at twice the size scales the watermark and keeps the held size.
    engine.clearCalls();
    // The factor is 800 / 400 = 2, so the watermark moves from (230, 10) to (460, 20). The getters
    // keep returning 400 by 300, the size held for the window.
    manager->resizeBackBuffer(800, 600);
    EXPECT_EQ(engine.callsOf("posButtononMenu").at(0).numbers, (std::vector<double>{460, 20}));
    EXPECT_EQ(engine.callsOf("scaleButtononMenu").at(0).numbers, (std::vector<double>{320, 100}));
    EXPECT_EQ(manager->getBackBufferWidth(), 400);
    EXPECT_EQ(manager->getBackBufferHeight(), 300);
    mainWindow.runUiTasks();
}

// The watermark stands inside the part of the view the virtual camera and recordings show (the
// view's middle at 4:3): a wide view's right edge and a tall view's top are cut from them.
TEST(Watermark, StandsInThePartOfTheViewEveryOutputShows) {
    // For 640 by 400 the 4:3 middle is 533 wide and starts at 53, so x is 53 + 533 - 170 = 416.
    // For 300 by 400 it is 225 high and starts at 87, so y is 87 + 10 = 97 and x is 300 - 170 =
    // 130.
    struct Case {
        RECT client;
        POINT at;
    } const cases[] = {
        {{0, 0, 400, 300}, {230, 10}},  // 4:3: the window's own corner
        {{0, 0, 640, 400}, {416, 10}},  // 16:10: 53 pixels of each side are not shown
        {{0, 0, 300, 400}, {130, 97}},  // taller than 4:3: the top 87 rows are not shown
    };
    for (const Case& c : cases) {
        // The place is computed from the rectangle alone by a static function, so this test needs
        // neither a manager nor a window.
        const POINT at = CTessimondManager::watermarkPlace(c.client);
        EXPECT_EQ(at.x, c.at.x) << c.client.right << "x" << c.client.bottom;
        EXPECT_EQ(at.y, c.at.y) << c.client.right << "x" << c.client.bottom;
    }
}

TEST_F(ManagerScene, InstanceOperationsReachTheFirstOrEveryInstance) {
    ASSERT_TRUE(load(scene("Ops", twoObjects())));
    engine.clearCalls();
    manager->hideAll3DObjects();
    EXPECT_EQ(engine.count("visible3DObjectInstanceInView"), 2);
    manager->showAll3DObjects();
    // The calls were not cleared after hiding, so 4 is the sum: two instances hidden and the same
    // two shown.
    EXPECT_EQ(engine.count("visible3DObjectInstanceInView"), 4);
    // The fixture head is no big-head model.
    EXPECT_FALSE(manager->showBigHeadPart("Head"));
    EXPECT_NE(manager->applyObjectOffset(false), nullptr);  // the first view object has a position
    EXPECT_EQ(manager->applyObjectOffset(true), nullptr);
    engine.clearCalls();
    EXPECT_TRUE(manager->restoreAllParts());
    // One call with two instances in the scene: restoring reaches a single instance, unlike hiding
    // and showing.
    EXPECT_EQ(engine.count("restoreObject"), 1);
    EXPECT_NE(manager->createViewMenu(), nullptr);
    EXPECT_EQ(manager->getTrackedObject(), static_cast<GFXObject*>(manager->getFirst3DObject()));
    const std::string shot = root.file("shot.jpg");
    EXPECT_TRUE(manager->captureImage(std::wstring(shot.begin(), shot.end()), 0, 0));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager->unloadScene());
    // The second unload finds no scene and reports false. The checks after it pin what the manager
    // answers without a view, so that callers get null, false or an empty list and not a stale
    // object.
    EXPECT_FALSE(manager->unloadScene());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(manager->getView(), nullptr);
    EXPECT_TRUE(manager->getInstances().empty());
    EXPECT_EQ(manager->getFirst3DObject(), nullptr);
    EXPECT_NE(manager->getTrackedObject(), nullptr);  // the dummy object
    EXPECT_EQ(manager->createViewMenu(), nullptr);
    EXPECT_FALSE(manager->captureImage(L"x.jpg", 10, 10));
    EXPECT_FALSE(manager->preTranslateMessage(nullptr));
    // Counted since the clearing before restoreAllParts: Head and Hat are unloaded once apiece,
    // and the refused second unload adds nothing.
    EXPECT_EQ(engine.count("unload3DObject"), 2);
    mainWindow.runUiTasks();
}
