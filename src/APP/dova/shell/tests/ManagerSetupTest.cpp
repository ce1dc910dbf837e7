// Set-up and tear-down: the shared view manager's use count, a repeated
// initialize, repeated tear-down, calibration and the sound manager.
#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "graphics/GFXViewManager.h"
#include "smiley/EmoteRunner.h"

using managertest::ManagerTest;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// A repeated initialize returns false because the player exists already, yet it has taken a second
// count on the shared view manager by then. The existing player and scene stay in use.
TEST_F(ManagerTest, SecondInitializeCountsTwiceKeepsThePlayerAndReportsIt) {
    useFakeEngine();
    CTessimondManager manager;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manager.initialize());
    CEmoteRunner* player = manager.getEmoteRunner();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(manager.initialize());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[CTessimondManager] init EmoteRunner failed")) << out;
    EXPECT_TRUE(contains(out, "[initVisualDeck] WaitForSingleObject finish\n"));
    EXPECT_EQ(gfxViewManagerUseCount(), 2);
    EXPECT_EQ(manager.getEmoteRunner(), player);
    EXPECT_NE(manager.getCurrentScene(), nullptr);

    // Tear-down gives back every count the manager took.
    testing::internal::CaptureStdout();
    // A single call has to return both counts, not one per call; otherwise the count would stay at
    // 1 and the global view manager would survive.
    EXPECT_TRUE(manager.uninitialize());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gfxViewManagerUseCount(), 0);
    EXPECT_EQ(g_pGFXViewManager, nullptr);
}

// Checks the count from 2 down to 0 with one manager torn down explicitly and the other by its
// destructor. The global pointer must stay the same until the count reaches 0, and is null from
// then on.
TEST_F(ManagerTest, TwoManagersShareTheViewManagerUntilTheLastGoes) {
    useFakeEngine();
    GFXViewManager* shared = g_pGFXViewManager;
    testing::internal::CaptureStdout();
    auto first = std::make_unique<CTessimondManager>();
    auto second = std::make_unique<CTessimondManager>();
    ASSERT_TRUE(first->initialize());
    ASSERT_TRUE(second->initialize());
    EXPECT_EQ(gfxViewManagerUseCount(), 2);
    first->uninitialize();
    EXPECT_EQ(g_pGFXViewManager, shared);
    EXPECT_EQ(gfxViewManagerUseCount(), 1);
    // This manager gave its count back in uninitialize already. If its destructor did so again,
    // the count would drop to 0 and take the view manager away from the second manager.
    first.reset();
    EXPECT_EQ(g_pGFXViewManager, shared);
    second.reset();  // the destructor tears down
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_pGFXViewManager, nullptr);
    EXPECT_EQ(gfxViewManagerUseCount(), 0);
}

TEST_F(ManagerTest, UninitializeTwiceAndThenTheDestructorAreHarmless) {
    useFakeEngine();
    testing::internal::CaptureStdout();
    {
        // The inner block makes the destructor run, as a third tear-down, while the console is
        // still captured and before the use count is checked.
        CTessimondManager manager;
        ASSERT_TRUE(manager.initialize());
        EXPECT_TRUE(manager.uninitialize());
        EXPECT_TRUE(manager.uninitialize());
        EXPECT_EQ(manager.getEmoteRunner(), nullptr);
        EXPECT_EQ(manager.getCurrentScene(), nullptr);
        // Without its scene objects the manager refuses scenes rather than crashing.
        EXPECT_FALSE(manager.loadScene(L"Scenes\\Any\\Scene.xml", nullptr, nullptr));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[CTessimondManager] Not init Tessimond yet!"));
    EXPECT_EQ(gfxViewManagerUseCount(), 0);
    // Tear-down made the dump folder (and a shutdown makes it each time).
    EXPECT_TRUE(std::filesystem::is_directory(root.file("TrackingInfo")));
}

TEST_F(ManagerTest, CalibrationStateTogglesFromOneAndStampsOnlyWhenSet) {
    // The clock stands at 7000, so a stamped time is told apart from the initial 0. It is declared
    // before the manager and therefore destroyed after it.
    dova::ManualClock clock(7000);
    CTessimondManager manager(clock);
    struct Step {
        int state;
        int expectState;
        DWORD expectTime;
        bool logged;
    };
    // The steps run in sequence on one manager. The state starts at 1, so setting 1 first is no
    // change and leaves the time at 0. Going to 0 changes the state without a stamp, and the
    // change from 0 to 1 stamps 7000 and logs. Repeating 1 logs nothing more and keeps the time.
    const Step steps[] = {{1, 1, 0, false}, {0, 0, 0, false}, {1, 1, 7000, true}, {1, 1, 7000, false}};
    for (const Step& s : steps) {
        testing::internal::CaptureStdout();
        manager.changeCalibrateEvents(s.state);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(manager.getCalibrationState(), s.expectState);
        EXPECT_EQ(manager.getCalibrationTime(), s.expectTime);
        EXPECT_EQ(contains(out, "[CTessimondManager::changeCalibrateEvents] applyCalibrateFlash:1"), s.logged)
            << out;
    }
    // Without a tracker calibrate changes nothing.
    manager.calibrate();
    EXPECT_EQ(manager.getCalibrationState(), 1);
}

// Creating a second time returns false and keeps the first sound manager, so pointers already
// handed out stay good. No initialize is needed for either call.
TEST_F(ManagerTest, SoundManagerIsMadeOnceAndDestroyedOnce) {
    CTessimondManager manager;
    ASSERT_TRUE(manager.createSoundManager(nullptr));
    CSoundManager* first = manager.getSoundManager();
    EXPECT_FALSE(manager.createSoundManager(nullptr));
    EXPECT_EQ(manager.getSoundManager(), first);
    EXPECT_TRUE(manager.destroySoundManager());
    EXPECT_FALSE(manager.destroySoundManager());
}
