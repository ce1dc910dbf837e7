// A real clip (a face, from a Debian package's example data) through the whole
// path: file graph, video input, tracking worker. Fails when the clip was not
// unpacked by scripts/install-deps.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "support/FakeTrackingEngine.h"
#include "videoinput/PTracker.h"
#include "videoinput/PVideoInput.h"

namespace fs = std::filesystem;

namespace {

// Where scripts/install-deps.sh unpacks the clip (fetch_test_clips there).
std::string clipPath() {
    std::string dir;
    if (const char* d = std::getenv("DOVA_TEST_CLIPS"); d && *d) {
        dir = d;
    } else if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) {
        dir = std::string(x) + "/dova-test-data/opencv-doc";
    } else if (const char* h = std::getenv("HOME")) {
        dir = std::string(h) + "/.cache/dova-test-data/opencv-doc";
    }
    return dir + "/Megamind.avi";
}

class Counting : public PVideoInputEventListener {
public:
    void frameUpdated(unsigned char* data, int size, int width, int height, int bits) override {
        // Real pictures vary: count distinct values in a row near the middle.
        const unsigned char* row = data + static_cast<std::size_t>(width) * 3 * (height / 2);
        bool varied = false;
        for (int x = 1; x < width * 3 && !varied; ++x) varied = row[x] != row[0];
        std::lock_guard lk(m_mutex);
        ++m_frames;
        if (m_frames == kPacedFrames) m_pacedAt = std::chrono::steady_clock::now();
        m_varied += varied ? 1 : 0;
        m_size = size;
        m_width = width;
        m_height = height;
        m_bits = bits;
        m_cv.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::seconds(20), [&] { return m_frames >= n; });
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    static constexpr int kPacedFrames = 36;  // about 1.5 s of a 24 fps clip
    int m_frames = 0, m_varied = 0, m_size = 0, m_width = 0, m_height = 0, m_bits = 0;
    std::chrono::steady_clock::time_point m_pacedAt;
};

struct StatusCount : PTrackingEventListener {
    std::atomic<int> events{0};
    void trackingStatusEvent(unsigned char*, int, int, int, int, int) override { ++events; }
    void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                       int) override {}
};

}  // namespace

TEST(RealClipSmoke, FaceClipPlaysThroughVideoInputAndTrackingWorker) {
    const std::string clip = clipPath();
    ASSERT_TRUE(fs::exists(clip)) << clip << " missing: scripts/install-deps.sh fetches it";
    dova::test::ScopedFakeTracking engine;
    std::string path = clip;
    PVideoInputInfo info(2, path.data());
    PVideoInput input(&info);
    Counting counting;
    input.addVideoInputEventListener(&counting);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(input.start());
    ASSERT_EQ(info.getWidth(), 720);
    ASSERT_EQ(info.getHeight(), 528);
    ASSERT_EQ(info.getBitCount(), 24);

    PTracker tracker;
    ASSERT_TRUE(tracker.initialize(info.getWidth(), info.getHeight(), info.getBitCount(), true));
    StatusCount status;
    tracker.addTrackingEventListener(&status);
    input.addVideoInputEventListener(&tracker);

    ASSERT_TRUE(counting.waitFor(Counting::kPacedFrames));
    ASSERT_TRUE(engine.script().waitProcessed(5));
    input.removeAllVideoInputEventListener();
    tracker.uninitialize();

    std::string bmp = (fs::temp_directory_path() / ("smoke_" + std::to_string(::getpid()) + ".bmp")).string();
    EXPECT_TRUE(input.saveImage(bmp.data()));
    EXPECT_EQ(fs::file_size(bmp), 54u + 720u * 3u * 528u);
    fs::remove(bmp);
    EXPECT_TRUE(input.stop());

    std::lock_guard lk(counting.m_mutex);
    EXPECT_EQ(counting.m_size, 720 * 528 * 3);
    EXPECT_EQ(counting.m_width * 1000 + counting.m_height, 720528);
    EXPECT_EQ(counting.m_bits, 24);
    EXPECT_EQ(counting.m_varied, counting.m_frames);
    // Paced by the timestamps: the 36th frame seen is at least the clip's 36th, 35 frame periods
    // of about 41.7 ms after the first, which the player shows no sooner after its start. (From
    // the first frame seen the span can be shorter: a player held up by a busy machine catches up.)
    auto span = std::chrono::duration_cast<std::chrono::milliseconds>(counting.m_pacedAt - started).count();
    EXPECT_GE(span, (Counting::kPacedFrames - 1) * 41 * 9 / 10);
    EXPECT_GT(status.events.load(), 0);
}
