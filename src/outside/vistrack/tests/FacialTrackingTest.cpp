/*
 * Checks how CFacialTracking forwards calls and how it behaves without a usable engine, using null
 * or scripted engines instead of the tracker library. Each test installs its factory before making
 * the object, because the constructor picks the engine.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/FakeTrackingEngine.h"
#include "vistrack/FacialTracking.h"

using dova::test::FakeTrackingResult;
using dova::test::ScopedFakeTracking;

TEST(FacialTracking, WithoutAnEngineItCannotInitialiseAndReportsNoFace) {
    dova::vistrack::setEngineFactory(
        [](int, int) { return std::unique_ptr<dova::vistrack::TrackingEngine>(); });
    CFacialTracking t(320, 240);
    // Can be restored already, as t has made its choice; later tests then do not inherit the null
    // factory.
    dova::vistrack::setEngineFactory(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.Initialize());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[CFacialTracking::Initialize] no tracking engine for 320x240\n");
    std::vector<unsigned char> frame(320 * 240 * 3);
    t.ProcessFrame(frame.data());
    EXPECT_NE(t.IsResultValid(), 0);
    ASSERT_NE(t.GetMapping(), nullptr);
    // Index 23 is the last of the 24 mapping values, and 25 below the last of the 26 points: the
    // arrays have full length even without an engine.
    EXPECT_EQ(t.GetMapping()[23], 0.f);
    EXPECT_EQ(t.GetTrackingPoints()[25].x, 0);
    EXPECT_FALSE(t.SetNoFaceDuration(5));
}

TEST(FacialTracking, ForwardsToTheInstalledEngine) {
    ScopedFakeTracking fake;
    FakeTrackingResult r;
    r.code = 0;
    r.warning = 7;
    // Index 18 is the first placement value, just after the 18 expression values.
    r.mapping[18] = 0.5f;
    r.properties[5] = 1.25f;
    r.points[25] = {10, 20};
    FakeTrackingResult lost;
    lost.code = 10;
    // One result for each processed frame, in order: a held face, then a lost one.
    fake.script().setResults({r, lost});
    CFacialTracking t(320, 240);
    ASSERT_TRUE(t.Initialize());
    std::vector<unsigned char> frame(320 * 240 * 3, 9);
    t.ProcessFrame(frame.data());
    EXPECT_EQ(t.IsResultValid(), 0);
    EXPECT_EQ(t.GetWarningInfor(), 7);
    EXPECT_EQ(t.GetMapping()[18], 0.5f);
    EXPECT_EQ(t.GetTrackingProperties()[5], 1.25f);
    EXPECT_EQ(t.GetTrackingPoints()[25].y, 20);
    t.ProcessFrame(frame.data());
    // The engine's own code comes through unchanged, not as the 1 given when no engine is ready.
    EXPECT_EQ(t.IsResultValid(), 10);
    t.EnableCalibrate();
    t.SetTrackingMode(2);
    EXPECT_TRUE(t.SetNoFaceDuration(3));
    EXPECT_TRUE(t.ResetTrackingFrame(640, 480));
    EXPECT_EQ(fake.script().calibrations(), 1);
    EXPECT_EQ(fake.script().lastMode(), 2);
    EXPECT_EQ(fake.script().lastNoFaceDuration(), 3);
    EXPECT_EQ(fake.script().resets(), 1);
    // Both frames were filled with 9, so two entries show that each reached the engine.
    EXPECT_EQ(fake.script().tags(), (std::vector<int>{9, 9}));
}

TEST(FacialTracking, AFailedInitialiseLeavesItUnusable) {
    ScopedFakeTracking fake;
    fake.script().setInitializeResult(false);
    CFacialTracking t(320, 240);
    EXPECT_FALSE(t.Initialize());
    std::vector<unsigned char> frame(320 * 240 * 3);
    t.ProcessFrame(frame.data());
    // An engine exists here, but the failed Initialize left m_ready false, so ProcessFrame drops
    // the frame.
    EXPECT_EQ(fake.script().processed(), 0);
}
