// Video sources and the tracker over fake cameras and a scripted tracking engine:
// choosing a source by name, the 320 x 240 rule, a failed start, the file source and
// the order in which tracking listeners hear a result.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "ManagerTestSupport.h"
#include "graphics/GFXObject.h"
#include "support/FakeTrackingEngine.h"
#include "support/FakeV4l2.h"
#include "support/TestClip.h"
#include "ui/WindowFrame.h"
#include "videoinput/PTracker.h"

using managertest::FakeMainWindow;
using managertest::ManagerTest;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sets DOVA_VIDEO_FILE for the scope.
class ScopedVideoFile {
public:
    // Replaces a value that is already set. The destructor removes the variable instead of
    // restoring an earlier value, so two of these should not be nested.
    explicit ScopedVideoFile(const std::string& path) { ::setenv("DOVA_VIDEO_FILE", path.c_str(), 1); }
    ~ScopedVideoFile() { ::unsetenv("DOVA_VIDEO_FILE"); }
};

// Runs the manager over fake cameras, a real clip on disk and a scripted tracking engine. Cameras
// and the video file are put in place before start(), so they are there when the manager
// initializes.
class ManagerVideo : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The shared view manager has to exist before a manager is started on it.
        useFakeEngine();
        clip = root.file("clip.mkv");
        ASSERT_TRUE(dova::test::writeNumberedClip(clip, 320, 240, 30, 25));
    }
    void TearDown() override {
        // Only one stdout capture may be active at a time in GoogleTest, so a test must have ended
        // its own before this point.
        testing::internal::CaptureStdout();
        // The base class deletes the shared view manager only when its use count is 0, so the
        // manager has to give up its use first.
        manager.reset();
        testing::internal::GetCapturedStdout();
        ManagerTest::TearDown();
    }
    void addCameras() {
        fake->addNode("video0", 0, "Camera A");
        fake->addNode("video1", 1, "Camera B");
    }
    // Passes no clock; tests that measure silence build their own manager over a manual one.
    void start() {
        manager = std::make_unique<CTessimondManager>();
        manager->setMainWindow(&window);
        ASSERT_TRUE(manager->initialize());
    }
    // Gives a readable word when no input runs, so a failed comparison says so instead of
    // following a null pointer.
    std::string running() {
        PVideoInput* input = manager->getVideoInput();
        return input ? input->getSelectedVideoInputInfo()->getLocation() : "(none)";
    }

    dova::test::ScopedFakeV4l2 fake;
    dova::test::ScopedFakeTracking tracking;
    FakeMainWindow window;
    std::string clip;
    std::unique_ptr<CTessimondManager> manager;
};

}  // namespace

TEST_F(ManagerVideo, SelectsTheSourceByItsNameIgnoringCaseElseTheFirst) {
    addCameras();
    ScopedVideoFile file(clip);
    testing::internal::CaptureStdout();
    start();
    PVideoInput::InfoList* list = nullptr;
    // Two cameras and the clip. The cameras come first, so the file source is at index 2.
    ASSERT_EQ(manager->getVideoInputInfoList(list), 3);
    EXPECT_EQ(std::string((*list)[2]->getLocation()), clip);
    EXPECT_EQ((*list)[2]->getType(), 2);

    struct Case {
        std::wstring name;
        std::string started;
    };
    // Copies each char into a wide one, which is enough for a plain ASCII path.
    const std::wstring wideClip(clip.begin(), clip.end());
    const Case cases[] = {
        {L"Camera B", "Camera B"}, {L"CAMERA b", "Camera B"}, {L"No Such Camera", "Camera A"},
        {L"", "Camera A"},         {wideClip, clip},
    };
    // All cases use the same manager, so each selection replaces a running source. The second case
    // picks Camera B again under another spelling, and an unknown or empty name falls back to the
    // first entry.
    for (const Case& c : cases) {
        window.takeCalls();
        EXPECT_TRUE(manager->selectVideoInput(c.name, nullptr)) << managertest::narrow(c.name);
        EXPECT_EQ(running(), c.started) << managertest::narrow(c.name);
        EXPECT_NE(manager->getTracker(), nullptr);
        // One selection re-applies the display mode once, even when the chosen source was already
        // running.
        EXPECT_EQ(window.takeCalls(), std::vector<std::string>{"reapplyDisplayMode"});
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(ManagerVideo, WithoutSourcesNothingStarts) {
    // A path with no file behind it adds no entry to the list, and the log names the variable so
    // the user can find the cause.
    ScopedVideoFile file(root.file("missing.mkv"));
    testing::internal::CaptureStdout();
    start();
    PVideoInput::InfoList* list = nullptr;
    EXPECT_EQ(manager->getVideoInputInfoList(list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(manager->selectVideoInput(L"Camera A", nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "DOVA_VIDEO_FILE")) << out;
    // Nothing was tried, so the display mode is not re-applied, unlike after a start that fails.
    EXPECT_TRUE(window.takeCalls().empty());
}

TEST_F(ManagerVideo, ALargerWebcamIsAskedFor320By240AndTheTrackerFollowsIt) {
    addCameras();
    // The camera begins at 640 x 480 and puts no limit on its sizes here, so the 320 x 240 read
    // back below comes from the manager's request.
    fake->node("video0").width = 640;
    fake->node("video0").height = 480;
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    manager->setTrackingListeners(true, manager->getTracker());
    const std::string out = testing::internal::GetCapturedStdout();
    PVideoInputInfo* info = manager->getVideoInput()->getSelectedVideoInputInfo();
    EXPECT_EQ(info->getWidth(), 320);
    EXPECT_EQ(info->getHeight(), 240);
    EXPECT_TRUE(contains(out, "[initVisualDeck] CTessimondManager::initTracker duccess\n")) << out;
    EXPECT_FALSE(contains(out, "Can't init Tracker"));
    // Frames of the new size reach the tracker.
    EXPECT_TRUE(tracking.script().waitProcessed(2));
}

TEST_F(ManagerVideo, AHugeSourceThatKeepsItsSizeIsForcedTo320By240By24AndReported) {
    addCameras();
    auto& node = fake->node("video0");
    node.sizes = {{1920, 1080}};  // refuses 320 x 240
    node.width = 1920;
    node.height = 1080;
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    PVideoInputInfo* info = manager->getVideoInput()->getSelectedVideoInputInfo();
    // These are the values forced on the info. The camera itself still offers nothing but 1920 x
    // 1080, which is why the tracker could not be initialized.
    EXPECT_EQ(info->getWidth(), 320);
    EXPECT_EQ(info->getHeight(), 240);
    EXPECT_EQ(info->getBitCount(), 24);
    EXPECT_TRUE(contains(out, "Can't init Tracker")) << out;
    EXPECT_FALSE(contains(out, "initTracker duccess")) << out;
    // The tracker object stays even though its initialization failed, so a non-null pointer does
    // not mean that tracking works.
    EXPECT_NE(manager->getTracker(), nullptr);
}

TEST_F(ManagerVideo, AnIndexPastTheListKeepsTheRunningSourceButDropsThePoints) {
    addCameras();
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(1, nullptr));
    PVideoInput* input = manager->getVideoInput();
    PTracker* tracker = manager->getTracker();
    // Drops the line left by the successful start, so the check at the end sees only the two
    // refused ones.
    window.takeCalls();
    PVideoInput::InfoList* list = nullptr;
    const int count = manager->getVideoInputInfoList(list);
    // The count is the first index past the end; with two cameras that is 2. Both this and -1 are
    // refused before the running source is touched.
    EXPECT_FALSE(manager->startVideoInput(count, nullptr));
    EXPECT_FALSE(manager->startVideoInput(-1, nullptr));
    testing::internal::GetCapturedStdout();
    // The pointers are compared, so these are the same objects as before and not a source that was
    // stopped and started again.
    EXPECT_EQ(manager->getVideoInput(), input);
    EXPECT_EQ(manager->getTracker(), tracker);
    EXPECT_EQ(manager->getPointsSprite(), nullptr);
    EXPECT_TRUE(window.takeCalls().empty());  // the display mode stays as it is
}

TEST_F(ManagerVideo, AFailedStartLeavesNoInputAndIsLogged) {
    addCameras();
    // The file exists, so it is listed after the two cameras at index 2, and it fails only when it
    // is opened.
    root.write("notavideo.mkv", "plain text, not a movie");
    ScopedVideoFile file(root.file("notavideo.mkv"));
    testing::internal::CaptureStdout();
    start();
    // A camera runs first, so the failed start has a source and a tracker to take away.
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    EXPECT_FALSE(manager->startVideoInput(2, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "[CTessimondManager] Video Input failed")) << out;
    // An index outside the list keeps the old source, but a listed source that fails to open
    // leaves neither an input nor a tracker, and a snapshot then reports failure.
    EXPECT_EQ(manager->getVideoInput(), nullptr);
    EXPECT_EQ(manager->getTracker(), nullptr);
    EXPECT_FALSE(manager->saveWebcamImage(L"x.bmp"));
    // The display mode is re-applied after a failed start too.
    EXPECT_EQ(window.takeCalls(), (std::vector<std::string>{"reapplyDisplayMode", "reapplyDisplayMode"}));
}

TEST_F(ManagerVideo, SnapshotOfTheRunningSourceIsABitmap) {
    addCameras();
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    const std::string path = root.file("snap.bmp");
    EXPECT_TRUE(manager->saveWebcamImage(std::wstring(path.begin(), path.end())));
    testing::internal::GetCapturedStdout();
    // BM are the two letters that begin a Windows bitmap file.
    EXPECT_EQ(root.read("snap.bmp").substr(0, 2), "BM");
}

TEST_F(ManagerVideo, CalibrateReachesTheTrackerAndTogglesTheState) {
    addCameras();
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    manager->setTrackingListeners(true, manager->getTracker());
    // The state flips with each call: 1, then 0, then 1 again.
    manager->calibrate();
    EXPECT_EQ(manager->getCalibrationState(), 1);
    manager->calibrate();
    EXPECT_EQ(manager->getCalibrationState(), 0);
    manager->calibrate();
    EXPECT_EQ(manager->getCalibrationState(), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(tracking.script().waitProcessed(3));
    // The tracker's thread picks up the request in its own time, hence the wait for three results.
    // One calibration is enough, since three quick calls need not give three.
    EXPECT_GE(tracking.script().calibrations(), 1);
}

namespace {

// A sequence of names written from the tracker's thread, read by the test.
struct Sequence {
    void add(const std::string& name) {
        std::lock_guard lk(mutex);
        names.push_back(name);
        cv.notify_all();
    }
    // The condition is tested before sleeping and after each wake-up, so names added before the
    // call count and a spurious wake does no harm. Returns false if fewer than n names are there
    // after five seconds.
    bool waitFor(std::size_t n) {
        std::unique_lock lk(mutex);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return names.size() >= n; });
    }
    // Copies the first n names and leaves them in place. At least n must be there, so it is called
    // after a waitFor(n) that succeeded; otherwise the range would run past the end.
    std::vector<std::string> take(std::size_t n) {
        std::lock_guard lk(mutex);
        return std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> names;
};

// Writes its name for each status result and ignores the points. It keeps a reference to the
// sequence, which therefore has to outlive it.
class OrderListener : public PTrackingEventListener {
public:
    OrderListener(std::string name, Sequence& order) : m_name(std::move(name)), m_order(order) {}
    void trackingStatusEvent(unsigned char*, int, int, int, int, int) override { m_order.add(m_name); }
    void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                       int) override {}

private:
    std::string m_name;
    Sequence& m_order;
};

}  // namespace

TEST_F(ManagerVideo, WithoutATrackingObjectTheManagerHearsFirstThenTheDummy) {
    testing::internal::CaptureStdout();
    start();
    Sequence order;
    // The manager asks whether a photo is being saved once for each status result, so this hook
    // marks the moment it hears one.
    window.onStatus = [&] { order.add("manager"); };
    OrderListener viaDummy("dummy", order);
    // No scene is loaded, so the tracked object is the dummy, and a listener added to it shows
    // when the dummy passes the result on.
    auto* dummy = static_cast<GFXObject*>(manager->getTrackedObject());
    dummy->addTrackingEventListener(&viaDummy);

    PTracker tracker;
    manager->setTrackingListeners(true, &tracker);
    EXPECT_EQ(manager->getRegisteredTracker(), &tracker);
    ASSERT_TRUE(tracker.initialize(320, 240, 24, true));
    // Three bytes a pixel match the 24 bits given above: 320 x 240 x 3 makes 230400 bytes.
    std::vector<unsigned char> frame(320 * 240 * 3, 7);
    ASSERT_TRUE(tracker.putFrame(frame.data(), static_cast<int>(frame.size())));
    ASSERT_TRUE(order.waitFor(2));
    // The tracker is shut down before its listeners are taken off and before the locals they write
    // to go out of scope.
    tracker.uninitialize();
    EXPECT_EQ(order.take(2), (std::vector<std::string>{"manager", "dummy"}));
    manager->setTrackingListeners(false, &tracker);
    // The call above takes the listeners off; this one replaces the stored pointer, which would
    // otherwise still name the local tracker.
    manager->setTrackingListeners(false, nullptr);  // the tracker goes with the test
    // The dummy belongs to the manager and lives until TearDown, while this listener ends with the
    // test, so its address must not stay behind.
    dummy->removeTrackingEventListener(&viaDummy);
    window.runUiTasks();
    testing::internal::GetCapturedStdout();
}

TEST_F(ManagerVideo, ANewSourceForgetsTheTrackerItReleased) {
    addCameras();
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    manager->setTrackingListeners(true, manager->getTracker());
    ASSERT_NE(manager->getRegisteredTracker(), nullptr);
    ASSERT_TRUE(manager->startVideoInput(1, nullptr));
    // The first tracker went with its source, and a pointer kept here would dangle.
    EXPECT_EQ(manager->getRegisteredTracker(), nullptr);
    // The wish to listen survives the change of source although no tracker is attached, so the
    // flag and the pointer have to be read separately.
    EXPECT_TRUE(manager->areListenersRegistered());
    manager->setTrackingListeners(true, manager->getTracker());
    EXPECT_EQ(manager->getRegisteredTracker(), manager->getTracker());
    // Counts from the present number, so the two results must come after the listeners moved to
    // the new tracker.
    EXPECT_TRUE(tracking.script().waitProcessed(tracking.script().processed() + 2));
    testing::internal::GetCapturedStdout();
    window.runUiTasks();
}

TEST_F(ManagerVideo, TheDisplayModeIsReappliedOutsideTheSceneMutex) {
    addCameras();
    testing::internal::CaptureStdout();
    start();
    // Another thread can take the scene mutex while the display mode is re-applied.
    bool free = false;
    // Runs inside startVideoInput, on the test's own thread.
    window.onReapply = [&] {
        // The attempt comes from a second thread because a recursive mutex would let its own
        // holder in again and prove nothing.
        auto other = std::async(std::launch::async, [&] { return manager->initVisualDeck(); });
        free = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    ASSERT_TRUE(manager->startVideoInput(0, nullptr));
    // The hook refers to a local variable, while the window lives on into TearDown.
    window.onReapply = nullptr;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(free);
    window.runUiTasks();
}

// The drawing function is static, so the test needs neither a manager nor the fixture.
TEST(ManagerVideoWindow, TheNoFaceFrameIsDrawnInsideTheWindowEdge) {
    HWND window = dova::ui::createHeadlessWindow(100, 80);
    CTessimondManager::drawVideoWindowFrame(window, 0x0000FF, 4);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(dova::ui::readWindowPixels(window, pixels, width, height));
    ASSERT_EQ(width, 100);
    // Pixels read back hold red in the high colour byte, the reverse of the COLORREF passed in, so
    // 0x0000FF returns as 0xFF0000. The mask drops the top byte.
    auto red = [&](int x, int y) {
        return (pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) == 0xFF0000;
    };
    EXPECT_TRUE(red(2, 40));
    EXPECT_TRUE(red(50, 2));
    // A frame 4 wide in a window 100 wide covers x from 96 to 99 on the right, so this is its
    // innermost column.
    EXPECT_TRUE(red(96, 40));
    EXPECT_FALSE(red(50, 40));
    dova::ui::destroyWindow(window);
}

// A clip that ends (or a camera that stops) leaves the last picture on the view: after three
// silent seconds the user sees a notice and the log says so, once; a source that sends again
// clears it.
TEST_F(ManagerVideo, ASourceThatStopsIsToldOnceAndItsReturnClearsTheNotice) {
    addCameras();
    ScopedVideoFile file(clip);
    testing::internal::CaptureStdout();
    // The clip plays in real time, but silence is measured on this clock, so the limits can be met
    // to the millisecond without waiting for them.
    dova::ManualClock clock;
    manager = std::make_unique<CTessimondManager>(clock);
    manager->setMainWindow(&window);
    ASSERT_TRUE(manager->initialize());
    const std::wstring wideClip(clip.begin(), clip.end());
    ASSERT_TRUE(manager->selectVideoInput(wideClip, nullptr));
    PVideoInput* input = manager->getVideoInput();
    ASSERT_NE(input, nullptr);
    // The clip plays once: wait (bounded) until its pictures stop coming.
    std::uint64_t seen = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t now = input->framesDelivered();
        // The count is also unchanged while it is still 0 before the first picture, so a steady
        // count ends the wait only above zero. The loop gives up after about ten seconds.
        if (now > 0 && now == seen) break;
        seen = now;
    }
    ASSERT_GT(input->framesDelivered(), 0u);
    window.takeCalls();
    // The first check notes the final picture count, and the silence is measured from here.
    EXPECT_FALSE(manager->checkVideoSource());
    clock.advance(CTessimondManager::kSourceSilenceMs - 1);
    EXPECT_FALSE(manager->checkVideoSource());
    // At 2999 ms the source still counts as running; at 3000 it has stopped.
    clock.advance(1);
    EXPECT_TRUE(manager->checkVideoSource());
    clock.advance(5000);
    // The answer stays true for as long as the silence lasts, but the notice is not sent again,
    // which the single recorded call below confirms.
    EXPECT_TRUE(manager->checkVideoSource());
    const auto calls = window.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(contains(calls[0], "text 0x0000FF [The video source has stopped")) << calls[0];
    // A camera that sends again: the notice goes.
    ASSERT_TRUE(manager->selectVideoInput(L"Camera A", nullptr));
    EXPECT_FALSE(manager->checkVideoSource());
    const auto cleared = window.takeCalls();
    // Clearing is a guidance text with four empty parts. It is searched for because selecting the
    // camera records a call of its own.
    EXPECT_NE(std::find(cleared.begin(), cleared.end(), "text 0x000000 [][][][]"), cleared.end());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "stopped: no picture for 3000 ms")) << out;
}

// A camera that opens and never sends a picture: the log says so once, the user is not told
// that it stopped.
TEST_F(ManagerVideo, ASourceThatSendsNoPictureIsSaidOnceInTheLog) {
    addCameras();
    // Empty buffers let the camera open and start as usual without a picture being delivered.
    fake->setFrameSource([](int, std::uint32_t, int, int) { return std::vector<std::uint8_t>(); });
    testing::internal::CaptureStdout();
    dova::ManualClock clock;
    manager = std::make_unique<CTessimondManager>(clock);
    manager->setMainWindow(&window);
    ASSERT_TRUE(manager->initialize());
    ASSERT_TRUE(manager->selectVideoInput(L"Camera A", nullptr));
    window.takeCalls();
    EXPECT_FALSE(manager->checkVideoSource());
    clock.advance(CTessimondManager::kSourceSilenceMs - 1);
    EXPECT_FALSE(manager->checkVideoSource());
    clock.advance(1);
    // The limit is reached, yet the answer stays false: a source that never delivered is logged,
    // not reported as stopped.
    EXPECT_FALSE(manager->checkVideoSource());
    clock.advance(5000);
    // Well past the limit a second time, which would show a log line that repeats.
    EXPECT_FALSE(manager->checkVideoSource());
    EXPECT_EQ(manager->getVideoInput()->framesDelivered(), 0u);
    EXPECT_TRUE(window.takeCalls().empty()) << "no notice to the user";
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[Camera A] has sent no picture in 3000 ms";
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    // The search goes on behind the first match, so a second report for this or another source
    // would be found.
    EXPECT_EQ(out.find("has sent no picture", at + line.size()), std::string::npos) << "said once: " << out;
}
