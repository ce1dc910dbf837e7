// Results from the tracker's thread while the UI thread keeps loading scenes and
// switching sources: the points sprite, the dump and the guidance stay consistent
// and nothing is used after it went (run under ThreadSanitizer by make test-tsan).
#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "support/ContentFixture.h"
#include "support/FakeTrackingEngine.h"
#include "support/FakeV4l2.h"
#include "ui/WindowFrame.h"
#include "videoinput/PTracker.h"

using dova::test::FixtureScene;
using managertest::FakeMainWindow;
using managertest::ManagerTest;

TEST_F(ManagerTest, ResultsArriveWhileScenesAndSourcesChange) {
    useFakeEngine();
    dova::test::ScopedFakeV4l2 fake;
    fake->addNode("video0", 0, "Camera A");
    fake->addNode("video1", 1, "Camera B");
    dova::test::ScopedFakeTracking tracking;
    std::vector<dova::test::FakeTrackingResult> results;
    for (int i = 0; i < 200; ++i) {
        dova::test::FakeTrackingResult r;
        // Three results with code 0, then three with code 1, and so on; the warning runs from 0 to
        // 10 on its own cycle, so the pairs keep shifting.
        r.code = (i / 3) % 2;  // runs of tracked and lost frames
        r.warning = i % 11;
        for (int p = 0; p < dova::vistrack::kPointCount; ++p) r.points[p] = POINT{20 + p * 5, 30 + p * 4};
        results.push_back(r);
    }
    tracking.script().setResults(results);

    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.path().c_str());
    std::snprintf(paths.szAvatarsPath, sizeof paths.szAvatarsPath, "Avatars");
    ASSERT_TRUE(dova::test::writeAvatarFolder(root.file("Avatars/Head"), DOVA_XFIXTURES));
    FixtureScene tracked;
    tracked.objects = {{"Avatar", "Head", true}};
    tracked.viewObjects = {{"Avatar", ""}};
    // Differs from the first scene only in its background, so the rounds alternate between a scene
    // without the live input and one with it.
    FixtureScene live = tracked;
    live.backgroundType = "INPUT";
    ASSERT_TRUE(dova::test::writeSceneFolder(root.file("Scenes/One"), tracked));
    ASSERT_TRUE(dova::test::writeSceneFolder(root.file("Scenes/Two"), live));
    const std::string one = root.file("Scenes/One/Scene.xml"), two = root.file("Scenes/Two/Scene.xml");

    HWND window = dova::ui::createHeadlessWindow(320, 240);
    FakeMainWindow mainWindow;
    testing::internal::CaptureStdout();
    {
        CTessimondManager manager;
        manager.setMainWindow(&mainWindow);
        ASSERT_TRUE(manager.initialize());
        manager.showTrackingPoints(true);
        manager.setTrackingDump(true, false);
        ASSERT_TRUE(manager.selectVideoInput(L"Camera A", nullptr));
        manager.setTrackingListeners(true, manager.getTracker());
        for (int round = 0; round < 6; ++round) {
            const std::string& file = round % 2 ? two : one;
            ASSERT_TRUE(manager.loadScene(std::wstring(file.begin(), file.end()), window, &paths));
            // The count is read after the load, so the wait needs three results that arrived with
            // the new scene in place.
            const int seen = tracking.script().processed();
            EXPECT_TRUE(tracking.script().waitProcessed(seen + 3));
            mainWindow.runUiTasks();
            // Camera A runs at first, so round 0 starts index 1, round 1 goes back to index 0, and
            // each round really changes the source.
            ASSERT_TRUE(manager.startVideoInput(round % 2 ? 0 : 1, nullptr));
            // The new source released the tracker registered before, so the listeners have to be
            // attached to its successor.
            manager.setTrackingListeners(true, manager.getTracker());
            EXPECT_TRUE(tracking.script().waitProcessed(tracking.script().processed() + 3));
            mainWindow.runUiTasks();
        }
        EXPECT_NE(manager.getView(), nullptr);
        manager.uninitialize();
        // Runs what was still queued after the manager has shut down but before it is destroyed;
        // the block then ends it ahead of the window handle it was given.
        mainWindow.runUiTasks();
    }
    testing::internal::GetCapturedStdout();
    dova::ui::destroyWindow(window);
    // Six rounds wait twice for three results, which makes at least 36 when no wait times out.
    EXPECT_GT(tracking.script().processed(), 30);
}
