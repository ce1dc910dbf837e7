/*
 * Runs PVideoInput on generated clips, on a fake V4L2 camera and on frames fired by hand, and
 * checks what reaches its listeners. Clips play on a manual clock installed for
 * CQuandel_DirectShow as a whole, so a test waits until the player sleeps on the clock, advances
 * it and then waits for the frame. The clock has to be set before start and is taken away again
 * after each test. The fan-out tests need no source: they call the static fireVideInputEvent with
 * a buffer and observe order, exceptions and removal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeV4l2.h"
#include "support/TestClip.h"
#include "base/Clock.h"
#include "dshow/Quandel_DirectShow.h"
#include "videoinput/PVideoInput.h"

namespace fs = std::filesystem;
using dova::test::ScopedFakeV4l2;

namespace {

// What one call delivered. The number is decoded from the picture itself, so it shows lost,
// repeated or upside-down frames.
struct Frame {
    int number, size, width, height, bits;
    std::uint32_t tick;
};

// Records frames; optionally tells them apart by an id for order checks.
class RecordingListener : public PVideoInputEventListener {
public:
    RecordingListener(int id = 0, std::vector<int>* order = nullptr, std::mutex* orderMutex = nullptr)
        : m_id(id), m_order(order), m_orderMutex(orderMutex) {}
    // Set before start, as the delivering thread reads it without a lock. Without it frames get
    // tick 0.
    std::function<std::uint32_t()> tick;
    void frameUpdated(unsigned char* data, int size, int width, int height, int bits) override {
        // The order log is shared between listeners and has its own mutex, which is released
        // before the listener's own is taken, so the two are never held together.
        if (m_order) {
            std::lock_guard lk(*m_orderMutex);
            m_order->push_back(m_id);
        }
        Frame f{dova::test::frameNumberOfBottomUpBgr(data, width, height),
                size,
                width,
                height,
                bits,
                tick ? tick() : 0};
        std::lock_guard lk(m_mutex);
        m_frames.push_back(f);
        m_cv.notify_all();
    }
    // Counts the frames since the listener was made, not since this call. To wait for new ones,
    // take the current count and add to it.
    bool waitFor(std::size_t n, int ms = 5000) {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_frames.size() >= n; });
    }
    // Returns a copy, so the caller can look through it while frames keep arriving.
    std::vector<Frame> frames() {
        std::lock_guard lk(m_mutex);
        return m_frames;
    }

private:
    int m_id;
    std::vector<int>* m_order;
    std::mutex* m_orderMutex;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Frame> m_frames;
};

// Gives each test a directory for clips and pictures. The process id in its name keeps test
// processes that run side by side apart.
class VideoInput : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("videoinput_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The clock is a local of the test body and is already destroyed here, so the static
        // pointer to it must not stay for the next test.
        CQuandel_DirectShow::setPlayClock(nullptr);
        fs::remove_all(dir);
    }
    // Writes the clip at 25 frames per second, so its frames are 40 ms apart. A failure to write
    // is recorded, but the path is returned all the same.
    std::string makeClip(const char* name, int w, int h, int frames) {
        std::string path = (dir / name).string();
        EXPECT_TRUE(dova::test::writeNumberedClip(path, w, h, frames, 25));
        return path;
    }
    fs::path dir;
};

// Returns the generated picture number 3. The fan-out tests look at who is called, not at the
// picture, so one buffer serves several rounds.
std::vector<std::uint8_t> grayFrame(int w, int h) {
    return dova::test::numberedFrameRgb(3, w, h);
}

}  // namespace

// Plays ten frames one at a time and checks number, size and time of each one that a listener can
// see.
TEST_F(VideoInput, GeneratedClipReachesListenersInOrderBottomUpAtItsPace) {
    dova::ManualClock clock(5000);
    CQuandel_DirectShow::setPlayClock(&clock);
    std::string clip = makeClip("numbered.mkv", 320, 240, 10);
    PVideoInputInfo info(2, clip.data());
    PVideoInput input(&info);
    RecordingListener listener;
    listener.tick = [&] { return clock.tickCount(); };
    input.addVideoInputEventListener(&listener);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(input.start());
    std::string out = testing::internal::GetCapturedStdout();
    // The rate of 30 is what start asks for; the clip still plays at its own 25 per second, as the
    // ticks below show.
    EXPECT_NE(out.find("[PVideoInput::start] set framerate: 30, Result:0\n"), std::string::npos);
    EXPECT_NE(out.find("[PVideoInput::start] size:230400, Width:320, Height:240, Bit:24\n"),
              std::string::npos);
    EXPECT_TRUE(input.isRunning());
    EXPECT_EQ(info.getWidth(), 320);
    EXPECT_EQ(info.getHeight(), 240);
    EXPECT_EQ(info.getBitCount(), 24);
    // Frame 0 went out before the callback was installed; the rest follow the clock.
    for (int n = 1; n < 10; ++n) {
        // Advancing before the player waits would let it start its wait from the later time, and
        // the frame would then be due 40 ms after that.
        ASSERT_TRUE(clock.waitForWaiters(1));
        clock.advance(40);
        ASSERT_TRUE(listener.waitFor(static_cast<std::size_t>(n))) << n;
    }
    auto frames = listener.frames();
    ASSERT_EQ(frames.size(), 9u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(frames[i].size, 230400);
        EXPECT_EQ(frames[i].width * 1000 + frames[i].height, 320240);
        EXPECT_EQ(frames[i].bits, 24);
        // The clock starts at 5000, so frame 1 is due at 5040 and frame 9 at 5360.
        EXPECT_EQ(frames[i].tick, 5000u + 40u * (i + 1));
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(input.stop());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(input.isRunning());
}

// Saves a frame whose rows need padding and checks the file byte by byte, then checks that there
// is nothing to save before start and after stop.
TEST_F(VideoInput, SaveImageWritesAPaddedBitmapAndRefusesWithoutAFrame) {
    dova::ManualClock clock;
    CQuandel_DirectShow::setPlayClock(&clock);
    std::string clip = makeClip("odd.mkv", 162, 120, 3);  // 486-byte rows, 488 in the file
    PVideoInputInfo info(2, clip.data());
    info.setFrameRate(-1);
    PVideoInput input(&info);
    std::string bmp = (dir / "snap.bmp").string();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(input.saveImage(bmp.data()));  // nothing grabbed yet
    ASSERT_TRUE(input.start());
    // The clock never moves in this test: the first frame is already there when start returns.
    EXPECT_TRUE(input.saveImage(bmp.data()));
    testing::internal::GetCapturedStdout();
    std::ifstream in(bmp, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // A bitmap row is padded to a multiple of four: 162 * 3 = 486 becomes 488. With 54 header
    // bytes and 120 rows the file has 58614 bytes.
    ASSERT_EQ(bytes.size(), 54u + 488u * 120u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Reads a little-endian number at a byte offset. The values checked are small, so the top byte
    // never reaches the sign bit of the int.
    auto u32 = [&](int at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    };
    EXPECT_EQ(u32(2), 54 + 488 * 120);
    EXPECT_EQ(u32(10), 54);
    EXPECT_EQ(u32(18), 162);
    EXPECT_EQ(u32(22), 120);
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(u32(38), 3780);
    // First stored row is the bottom of the picture (blue), its padding zero.
    EXPECT_GT(bytes[54], 180);
    EXPECT_LT(bytes[56], 70);
    EXPECT_EQ(bytes[54 + 486], 0);
    EXPECT_EQ(bytes[54 + 487], 0);
    testing::internal::CaptureStdout();
    input.stop();
    EXPECT_FALSE(input.saveImage(bmp.data()));  // the graph was taken down: no frame held
    testing::internal::GetCapturedStdout();
}

// Covers a missing file, an input whose kind gives it nothing to start, and a second start while
// running and after stop.
TEST_F(VideoInput, StartFailuresAndRestarts) {
    std::string missing = (dir / "missing.avi").string();
    PVideoInputInfo bad(2, missing.data());
    PVideoInput badInput(&bad);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(badInput.start());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[PVideoInput::start] failed " + missing + "\n"),
              std::string::npos);

    char none[] = "nothing";
    PVideoInputInfo other(0, none);
    PVideoInput noFacade(&other);
    EXPECT_FALSE(noFacade.start());  // silent
    EXPECT_FALSE(noFacade.setResolution(320, 240, 24));
    EXPECT_FALSE(noFacade.saveImage(none));
    EXPECT_FALSE(noFacade.stop());

    dova::ManualClock clock;
    CQuandel_DirectShow::setPlayClock(&clock);
    std::string clip = makeClip("clip.mkv", 160, 120, 3);
    PVideoInputInfo info(2, clip.data());
    PVideoInput input(&info);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(input.start());
    // A made-up handle: the test only compares its value.
    HWND marker = reinterpret_cast<HWND>(0x1234);
    EXPECT_FALSE(input.start(marker));  // running: only the window is remembered
    EXPECT_EQ(input.getRenderingHandle(), marker);
    EXPECT_TRUE(input.stop());
    EXPECT_TRUE(input.start());  // may start again
    testing::internal::GetCapturedStdout();
}

// Changes the resolution of a running camera and checks that delivery goes on in the new size. The
// requested depth of 16 has no effect: the info still says 24 afterwards.
TEST_F(VideoInput, WebcamStartsAndTakesANewResolutionKeepingItsDepth) {
    ScopedFakeV4l2 fake;
    fake->addNode("video0", 0, "Camera A");
    PVideoInput::InfoList* list = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(PVideoInput::getVideoInputInfoList(list, 1, nullptr), 1);
    PVideoInput input((*list)[0]);
    RecordingListener listener;
    input.addVideoInputEventListener(&listener);
    ASSERT_TRUE(input.start());
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(input.getSelectedVideoInputInfo()->getWidth(), 320);
    ASSERT_TRUE(input.setResolution(640, 480, 16));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(input.getSelectedVideoInputInfo()->getWidth(), 640);
    EXPECT_EQ(input.getSelectedVideoInputInfo()->getHeight(), 480);
    EXPECT_EQ(input.getSelectedVideoInputInfo()->getBitCount(), 24);
    // Frames counted so far may still have the old size. Two more after this point make sure that
    // the last one was delivered after the change.
    std::size_t n = listener.frames().size();
    ASSERT_TRUE(listener.waitFor(n + 2));
    EXPECT_EQ(listener.frames().back().size, 640 * 480 * 3);
    testing::internal::CaptureStdout();
    input.stop();
    // The count is taken after stop has returned, so a frame delivered while it was stopping is
    // allowed and a later one is not.
    n = listener.frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listener.frames().size(), n);  // nothing after stop
    testing::internal::GetCapturedStdout();
    PVideoInput::releaseVideoInputInfoList();
}

// Fires rounds by hand on the test thread, so the order is known as soon as the call returns.
TEST(VideoInputFanOut, EachListenerOnceInReverseOrderAndFaultsAreContained) {
    char loc[] = "cam";
    PVideoInputInfo info(1, loc);
    PVideoInput input(&info);
    std::vector<int> order;
    std::mutex orderMutex;
    RecordingListener first(1, &order, &orderMutex), second(2, &order, &orderMutex),
        third(3, &order, &orderMutex);
    input.addVideoInputEventListener(&first);
    input.addVideoInputEventListener(&second);
    input.addVideoInputEventListener(&first);  // same object: once
    input.addVideoInputEventListener(nullptr);
    input.addVideoInputEventListener(&third);
    auto frame = grayFrame(320, 240);
    // The callback takes the address of a pointer to the input as its context, not the input
    // itself.
    PVideoInput* cell = &input;
    PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

    // Added last and therefore called first, so the exception comes before the other listeners had
    // their turn.
    struct Throwing : PVideoInputEventListener {
        void frameUpdated(unsigned char*, int, int, int, int) override {
            throw std::runtime_error("bad listener");
        }
    } throwing;
    input.removeVideoInputEventListener(&second);
    input.addVideoInputEventListener(&throwing);
    order.clear();
    testing::internal::CaptureStdout();
    PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PVideoInput::fireVideInputEvent] Can't captureWebcam");
    // The mutex was released: another thread can still remove.
    std::async(std::launch::async, [&] { input.removeVideoInputEventListener(&throwing); }).wait();
    // The same round again without the throwing listener, to show that the fault left the input
    // usable.
    PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    // The order was cleared before the faulty round, so a single 3, 1 also shows that the
    // exception ended that round: had it gone on, the list would be 3, 1, 3, 1.
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
    PVideoInput::fireVideInputEvent(nullptr, 0, &cell);  // no buffer: nothing
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
    input.removeAllVideoInputEventListener();
}

// Holds a round inside a listener and checks both changes to the list: an add from within the
// round returns at once and counts from the next round, while a removal from another thread does
// not return until the round is over.
TEST(VideoInputFanOut, RemovalWaitsForTheRoundAndAddsDuringItDoNotDisturbIt) {
    char loc[] = "cam";
    PVideoInputInfo info(1, loc);
    PVideoInput input(&info);
    RecordingListener late;
    struct Blocking : PVideoInputEventListener {
        PVideoInput* input = nullptr;
        PVideoInputEventListener* toAdd = nullptr;
        std::promise<void> entered;
        std::shared_future<void> release;
        int calls = 0;
        void frameUpdated(unsigned char*, int, int, int, int) override {
            if (++calls == 1) {
                // Runs on the thread that fires the round, so an add that waited for the round to
                // end would wait for itself.
                input->addVideoInputEventListener(toAdd);  // from inside the round
                entered.set_value();
                release.wait_for(std::chrono::seconds(5));
            }
        }
    } blocking;
    std::promise<void> go;
    blocking.input = &input;
    blocking.toAdd = &late;
    blocking.release = go.get_future().share();
    input.addVideoInputEventListener(&blocking);
    auto frame = grayFrame(320, 240);
    PVideoInput* cell = &input;
    auto fan = std::async(std::launch::async, [&] {
        PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    });
    // The removal has to start after the round has entered the listener, or it would have nothing
    // to wait for.
    blocking.entered.get_future().wait();
    std::atomic<bool> removed{false};
    auto rem = std::async(std::launch::async, [&] {
        input.removeVideoInputEventListener(&blocking);
        removed = true;
    });
    EXPECT_EQ(rem.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(removed.load());
    EXPECT_TRUE(late.frames().empty());  // added during the round: not in it
    // Release comes before both waits: the round ends first, and that in turn lets the removal
    // return.
    go.set_value();
    fan.wait();
    rem.wait();
    EXPECT_TRUE(removed.load());
    PVideoInput::fireVideInputEvent(frame.data(), static_cast<long>(frame.size()), &cell);
    // Still 1 after the second round, so once the removal has returned the listener is not called
    // again and its owner may destroy it.
    EXPECT_EQ(blocking.calls, 1);
    EXPECT_EQ(late.frames().size(), 1u);
}
