// Tracking results on a manual clock with a recording main window: the throttle,
// the guidance texts, the detect-fail rule, the dump, the points sprite and the
// no-face mark.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "ManagerTestSupport.h"
#include "base/Path.h"
#include "support/ContentFixture.h"
#include "support/FakeTrackingEngine.h"
#include "support/FakeV4l2.h"
#include "videoinput/PTracker.h"

using managertest::FakeMainWindow;
using managertest::ManagerTest;

namespace {

constexpr const char* kHelp = "https://www.dova.example/help.html#q4";

// One complete tracker result. The arrays follow different slopes, for example index 2 is 1.0 in
// expressions, 2.5 in mapping and -2 in tracking, so swapped arrays would change the dump.
struct Result {
    std::array<float, 18> expressions{};
    std::array<float, 6> mapping{};
    std::array<float, 6> tracking{};
    std::array<POINT, 22> points{};
    Result() {
        for (int i = 0; i < 18; ++i) expressions[i] = 0.5f * i;
        for (int i = 0; i < 6; ++i) mapping[i] = 1.25f * i;
        for (int i = 0; i < 6; ++i) tracking[i] = static_cast<float>(-i);
        for (int i = 0; i < 22; ++i) points[i] = POINT{10 + i, 20 + 2 * i};
    }
};

// Feeds results straight into the manager on a clock that moves only when a test advances it.
// Initialize is not called and no view manager is installed, so a test needing more sets it up
// itself.
class ManagerTracking : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        manager = std::make_unique<CTessimondManager>(clock);
        manager->setMainWindow(&window);
    }
    void TearDown() override {
        // The manager goes before the base class restores the application root, and what it prints
        // on the way out is kept from the test log.
        testing::internal::CaptureStdout();
        manager.reset();
        testing::internal::GetCapturedStdout();
        ManagerTest::TearDown();
    }
    void face(int width = 320, int height = 240) {
        manager->trackingEvent(nullptr, 0, width, height, 24, r.expressions.data(), 18, r.mapping.data(), 6,
                               r.tracking.data(), 6, r.points.data(), 22);
    }
    // Null arrays with zero sizes are how a result without a face arrives; face() passes all four
    // filled.
    void noFace() {
        manager->trackingEvent(nullptr, 0, 320, 240, 24, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    void status(int code) { manager->trackingStatusEvent(nullptr, 0, 320, 240, 24, code); }
    // Posted calls are recorded only once their tasks run, so the queue is drained first. Taking
    // the lines also empties the record, so each use sees only what is new.
    std::vector<std::string> uiCalls() {
        window.runUiTasks();
        return window.takeCalls();
    }

    dova::ManualClock clock{100000};
    FakeMainWindow window;
    Result r;
    std::unique_ptr<CTessimondManager> manager;
};

// Builds the same line that the fake window's setGuidanceText records. The colour is a COLORREF
// with red in the low byte, so 0x0000FF is red and 0x0080FF orange.
std::string text(const char* colour, const std::string& before, const std::string& link = "",
                 const std::string& address = "", const std::string& after = "") {
    return std::string("text ") + colour + " [" + before + "][" + link + "][" + address + "][" + after + "]";
}

const std::string kNoFaceText =
    text("0x0000FF", " Your face can not be found, click ", "here ", kHelp, "to learn more.");
const std::string kPerfectText =
    text("0x808000", " Great Job! Please maintain your face's position and angle.");
const std::string kCentreText =
    text("0x0080FF", " Your face needs to be placed in the center, and looking straight.");
const std::string kCloseText = text("0x0080FF", " Your face is too close to the webcam.");
const std::string kFarText = text("0x0080FF", " Your face is too far from the webcam.");

}  // namespace

TEST_F(ManagerTracking, ThrottleAfterSixtyResultsWithoutAFaceAndBackOnce) {
    // A local tracker is destroyed before TearDown resets the manager, so the manager must let go
    // of it by the end of the test.
    PTracker tracker;
    manager->setTrackingListeners(true, &tracker);
    // Sixty results leave the rate at -1, and the sixty-first sets it to 1.
    for (int i = 0; i < 60; ++i) noFace();
    EXPECT_EQ(tracker.getFrameRate(), -1);
    noFace();
    EXPECT_EQ(tracker.getFrameRate(), 1);
    noFace();
    EXPECT_EQ(tracker.getFrameRate(), 1);
    face();
    EXPECT_EQ(tracker.getFrameRate(), -1);
    // Only the first face after the throttle asks for the normal rate.
    tracker.setFrameRate(5);
    // The 5 is a rate the manager did not set, so it would be lost if this second face asked for
    // the normal rate again.
    face();
    EXPECT_EQ(tracker.getFrameRate(), 5);
    manager->setTrackingListeners(false, &tracker);
    manager->setTrackingListeners(false, nullptr);  // the tracker goes with the test
    window.runUiTasks();
}

TEST_F(ManagerTracking, GuidanceSequences) {
    struct Step {
        DWORD advance;
        int code;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    // In the third case code 0 shows at 0 ms and code 11 at 1500 restarts the pause. Code 7 at
    // 2000 is only 500 ms later and is dropped, while at 2600 it is 1100 ms later and shows. In
    // the fourth, code 8 at 999 ms is dropped and at 1000 shows its text alone, because the button
    // already has the warning skin.
    const Case cases[] = {
        {"no face, then off centre while it shows, then a good face",
         {{0, 1}, {1500, 2}, {1500, 0}},
         {kNoFaceText, "skinButton 1122 DovaDlg_Perfect", kPerfectText}},
        {"five then six show the centring text once",
         {{0, 5}, {1500, 6}, {1500, 4}},
         {"skinButton 1122 DovaDlg_Warning", kCentreText}},
        {"code 11 shows nothing but starts the pause",
         {{0, 0}, {1500, 11}, {500, 7}, {600, 7}},
         {"skinButton 1122 DovaDlg_Perfect", kPerfectText, "skinButton 1122 DovaDlg_Warning", kCloseText}},
        {"a change waits 1000 ms after the last one",
         {{0, 7}, {999, 8}, {1, 8}},
         {"skinButton 1122 DovaDlg_Warning", kCloseText, kFarText}},
        {"the same code twice shows once",
         {{0, 8}, {2000, 8}},
         {"skinButton 1122 DovaDlg_Warning", kFarText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case forgets the last code and the time of the last change.
        manager = std::make_unique<CTessimondManager>(clock);
        manager->setMainWindow(&window);
        // The window is shared by the cases and keeps its tracking state, so it goes back to its
        // starting value.
        window.m_state = 2;
        // The clock runs on from case to case; this gap keeps the first step well clear of the
        // 1000 ms pause.
        clock.advance(5000);
        for (const Step& s : c.steps) {
            clock.advance(s.advance);
            status(s.code);
        }
        // The window's tasks run only now, after the last step, so the manager chose what to show
        // without waiting for the window.
        EXPECT_EQ(uiCalls(), c.calls);
    }
}

TEST_F(ManagerTracking, NothingIsShownWhileAPhotoIsSaved) {
    window.m_savingPhoto = true;
    status(7);
    EXPECT_TRUE(uiCalls().empty());
    window.m_savingPhoto = false;
    // The clock has not moved, yet the same code shows at once: a result dropped during the save
    // counts neither as shown nor as the start of a pause.
    status(7);
    EXPECT_EQ(uiCalls(), (std::vector<std::string>{"skinButton 1122 DovaDlg_Warning", kCloseText}));
}

TEST_F(ManagerTracking, FiveSecondsWithoutAFaceSwitchToTheDetectFailSmileysOnce) {
    // Drains all the window's calls and keeps the smiley switches, so guidance lines from the same
    // results do not disturb the comparison.
    auto switches = [&] {
        std::vector<std::string> out;
        for (auto& call : uiCalls())
            if (call.rfind("switchDetectFailSmiley", 0) == 0) out.push_back(call);
        return out;
    };
    // Codes 1, 2, 3 and 10 belong to the same spell, so moving between them does not restart it.
    // The six results fall at 0, 1000 and so on up to 5000 ms, and exactly 5000 is not yet enough.
    const int codes[] = {1, 2, 3, 10, 1, 2};
    for (int i = 0; i < 6; ++i) {
        status(codes[i]);
        clock.advance(1000);  // the last result arrives 5000 ms after the first
    }
    EXPECT_TRUE(switches().empty());
    EXPECT_FALSE(window.m_detectFail);
    clock.advance(1);  // 5001 ms
    status(3);
    EXPECT_EQ(switches(), std::vector<std::string>{"switchDetectFailSmiley false"});
    EXPECT_TRUE(window.m_detectFail);
    clock.advance(3000);
    // The spell goes on with the flag set, so another result without a face posts no second
    // switch.
    status(10);
    EXPECT_TRUE(switches().empty());

    // One result with a face is enough to switch back; there is no waiting time in this direction.
    status(0);
    EXPECT_EQ(switches(), std::vector<std::string>{"switchDetectFailSmiley true"});
    EXPECT_FALSE(window.m_detectFail);
    // The spell ended: a new one needs its own five seconds.
    status(1);
    clock.advance(4000);
    status(1);
    EXPECT_TRUE(switches().empty());
}

TEST_F(ManagerTracking, TheWindowSeesTheFaceBackWithTheFlagSetWhateverRunsFirst) {
    // The window's thread may run a posted task before the tracker's next statement. The found
    // face's switch starts the face-found cues only when it finds the flag set.
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "the window runs first" : "the tracker runs first");
        window.m_runAtOnce = atOnce;
        window.m_detectFailSeen.clear();
        status(1);
        clock.advance(5001);
        status(1);
        // With queued tasks nothing has run on the window yet, so it is the manager that sets the
        // flag, before it posts the switch.
        ASSERT_TRUE(window.m_detectFail);
        uiCalls();
        // More results with the face before the window runs post nothing more.
        status(0);
        // The flag may still be set here because the window has not run, so the flag alone cannot
        // tell the manager that the switch back is already posted.
        status(0);
        status(0);
        // The manager leaves clearing the flag to the window. Clearing it before or right after
        // posting would let the switch find it false in one of the two orders.
        uiCalls();
        // Both switches run with the flag set; the found face's clears it.
        EXPECT_EQ(window.m_detectFailSeen, (std::vector<bool>{true, true}));
        EXPECT_FALSE(window.m_detectFail);
        clock.advance(2000);
    }
}

TEST_F(ManagerTracking, OtherCodesEndTheSpellBeforeItSwitches) {
    status(1);
    clock.advance(4000);
    status(7);  // ends the spell
    clock.advance(2000);
    // This comes 6000 ms after the first result, which would switch if the spell had survived code
    // 7.
    status(1);  // a new spell starts here
    EXPECT_FALSE(window.m_detectFail);
    for (auto& call : uiCalls())
        EXPECT_EQ(call.rfind("switchDetectFailSmiley", 0), std::string::npos) << call;
}

TEST_F(ManagerTracking, DumpRecordsAreWrittenByteExact) {
    // The second argument chooses between a running dump (false) and a single record with a
    // picture (true).
    manager->setTrackingDump(true, false);
    EXPECT_EQ(manager->getTrackingDumpFile(), dova::joinPath(root.path(), "TrackingInfo/dova_tracking.txt"));
    face();
    noFace();  // no expressions: no record
    face();
    // Both sides are compared as raw bytes, line ends included, so a change to the record's format
    // needs a new golden file.
    std::ifstream golden(std::string(MANAGER_TEST_DATA) + "/tracking_two_records.txt", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(golden)), {});
    // A golden file that cannot be opened reads as an empty string, which would equal an empty
    // dump.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(root.read("TrackingInfo/dova_tracking.txt"), expected);
    EXPECT_FALSE(std::filesystem::exists(root.file("TrackingInfo/dova_image_0000.jpg")));
    // It describes the user's face: the user's only.
    using std::filesystem::perms;
    // The mask leaves only the permission bits: 0700 for the folder here and 0600 for the file
    // below.
    EXPECT_EQ(std::filesystem::status(root.file("TrackingInfo")).permissions() & perms::all,
              perms::owner_all);
    EXPECT_EQ(std::filesystem::status(root.file("TrackingInfo/dova_tracking.txt")).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
    window.runUiTasks();
}

TEST_F(ManagerTracking, SnapshotKeyWritesOneRecordAndOnePictureThenStops) {
    dova::test::ScopedFakeV4l2 fake;
    dova::test::ScopedFakeTracking tracking;
    fake->addNode("video0", 0, "Camera A");
    testing::internal::CaptureStdout();
    // This fixture does not call initialize, so the source list is filled here before an index
    // into it is used.
    manager->refreshVideoInputList();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    manager->setTrackingDump(true, true);
    face();
    // The first face wrote its record and switched the dump off, so this one has to leave the
    // files as they are.
    face();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.find("Saved image [dova_image_0000.jpg]") != std::string::npos) << out;
    EXPECT_FALSE(manager->isTrackingDumpEnabled());
    const std::string dump = root.read("TrackingInfo/dova_tracking.txt");
    // The first and the last place of the name are the same, so the picture is not mentioned
    // twice.
    EXPECT_EQ(dump.find("dova_image_0000.jpg"), dump.rfind("dova_image_0000.jpg"));
    EXPECT_EQ(dump.find("dova_image_0001"), std::string::npos);
    // FF D8 is the marker that starts a JPEG file.
    EXPECT_EQ(root.read("TrackingInfo/dova_image_0000.jpg").substr(0, 2), "\xFF\xD8");
    window.runUiTasks();
}

TEST_F(ManagerTracking, SnapshotWithoutAVideoSourceKeepsTheRecordAndReportsThePicture) {
    manager->setTrackingDump(true, true);
    testing::internal::CaptureStdout();
    // With no input running there is nothing to take a picture from. The record is written all the
    // same and still names the picture that could not be saved.
    face();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.find("Saving image [dova_image_0000.jpg] failed") != std::string::npos) << out;
    EXPECT_NE(root.read("TrackingInfo/dova_tracking.txt").find("dova_image_0000.jpg"), std::string::npos);
    window.runUiTasks();
}

TEST_F(ManagerTracking, LostFaceIsMarkedOnceAndClearedWhenItComesBack) {
    testing::internal::CaptureStdout();
    noFace();
    noFace();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[CTessimondManager::trackingEvent] iFacialTrackingPointsSize:0";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The log line belongs to the change from found to lost, so the second result without a face
    // does not repeat it, although it does post another frame.
    EXPECT_EQ(out.find(line), out.rfind(line));
    EXPECT_TRUE(manager->isFaceLost());
    EXPECT_EQ(window.runUiTasks(), 2);  // a frame for each result without a face
    face();
    EXPECT_FALSE(manager->isFaceLost());
    EXPECT_EQ(window.runUiTasks(), 1);  // one repaint without the frame
    face();
    EXPECT_EQ(window.runUiTasks(), 0);
}

TEST_F(ManagerTracking, PostedWorkDoesNotOutliveTheManager) {
    noFace();
    status(1);
    EXPECT_GT(window.pendingTasks(), 0);
    testing::internal::CaptureStdout();
    // The queue belongs to the window and outlives the manager. A task that used the manager
    // without checking that it still exists would touch freed memory when run below.
    manager.reset();
    testing::internal::GetCapturedStdout();
    window.runUiTasks();
    EXPECT_TRUE(window.takeCalls().empty());
}
