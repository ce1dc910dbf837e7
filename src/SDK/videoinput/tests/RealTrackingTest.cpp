// Face clips through the whole live path with the real tracking engine: the
// FFmpeg file source of the video input, the tracking worker and
// CFacialTracking over the tracker library. Counts the frames the worker
// processed, how many were tracked and the result and warning codes, and
// checks every value handed to the listeners. The clips: a Debian package's
// example clip (animated faces) and one made of a real photo moving about.
// Fails when scripts/install-deps.sh has not unpacked the material.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/RgbClip.h"
#include "videoinput/PTracker.h"
#include "videoinput/PVideoInput.h"
#include "support/FrameCount.h"
#include "support/TimeScale.h"

namespace fs = std::filesystem;

namespace {

// What the tracking listeners hear, and every value that is out of range.
class TrackingLog : public PTrackingEventListener {
public:
    TrackingLog(int width, int height) : m_width(width), m_height(height) {}

    void trackingEvent(unsigned char* frame, int size, int width, int height, int format, float* e, int ec,
                       float* mapping, int mc, float* tracking, int tc, POINT* p, int pc) override {
        std::lock_guard lk(m_mutex);
        ++m_events;
        if (frame == nullptr || size != m_width * m_height * 3 || width != m_width || height != m_height)
            ++m_badFrames;
        if (ec == 0) {
            // A frame without a face: counts 0, the arrays of the last tracked frame.
            m_pendingTracked = false;
            if (mc != 0 || tc != 0 || pc != 0 || format != 24) ++m_badCounts;
            return;
        }
        m_pendingTracked = true;
        if (ec != 18 || mc != 6 || tc != 6 || pc != 22 || format != 8) ++m_badCounts;
        for (int i = 0; i < 18; ++i) {
            if (!std::isfinite(e[i]))
                ++m_nonFinite;
            else if (e[i] < 0.0f || e[i] > 1.0f)
                ++m_expressionOutOfRange;
        }
        for (int i = 0; i < 6; ++i)
            if (!std::isfinite(mapping[i]) || !std::isfinite(tracking[i])) ++m_nonFinite;
        // Eye midpoint inside the frame, scale positive.
        if (!(tracking[0] >= 0 && tracking[0] < m_width && tracking[1] >= 0 && tracking[1] < m_height))
            ++m_poseOutside;
        if (!(tracking[2] > 0)) ++m_badScale;
        m_pointsOutside = 0;
        for (int k = 0; k < 22; ++k)
            if (p[k].x < 0 || p[k].y < 0 || p[k].x >= m_width || p[k].y >= m_height) ++m_pointsOutside;
        m_lastExpressions.assign(e, e + 18);
    }

    void trackingStatusEvent(unsigned char*, int, int, int, int, int warningCode) override {
        std::lock_guard lk(m_mutex);
        if (m_pendingTracked) {
            ++m_tracked;
            ++m_warnings[warningCode];
            // Points outside the frame are allowed only with the border warning.
            if (m_pointsOutside > 0 && warningCode != 9) ++m_unflaggedOutside;
            if (m_pointsOutside > 0) ++m_flaggedOutside;
        } else {
            ++m_results[warningCode];
        }
        ++m_statusEvents;
    }

    int statusEvents() {
        std::lock_guard lk(m_mutex);
        return m_statusEvents;
    }

    std::mutex m_mutex;
    const int m_width, m_height;
    bool m_pendingTracked = false;
    int m_pointsOutside = 0;
    int m_events = 0, m_statusEvents = 0, m_tracked = 0;
    int m_badFrames = 0, m_badCounts = 0, m_nonFinite = 0, m_expressionOutOfRange = 0, m_poseOutside = 0,
        m_badScale = 0, m_unflaggedOutside = 0, m_flaggedOutside = 0;
    std::map<int, int> m_results;   // frames without a face, by the engine's result
    std::map<int, int> m_warnings;  // tracked frames, by warning
    std::vector<float> m_lastExpressions;
};

std::string cacheDir(const char* envName, const char* sub) {
    if (const char* d = std::getenv(envName); d && *d) return d;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x)
        return std::string(x) + "/dova-test-data/" + sub;
    if (const char* h = std::getenv("HOME")) return std::string(h) + "/.cache/dova-test-data/" + sub;
    return std::string();
}

std::string Distribution(const std::map<int, int>& m) {
    std::string s;
    for (const auto& [code, n] : m)
        s += (s.empty() ? "" : ", ") + std::to_string(code) + ": " + std::to_string(n);
    return s.empty() ? "none" : s;
}

// Plays the clip through the chain once; the log holds what the listeners heard.
struct ChainRun {
    int width = 0, height = 0, frames = 0;
    std::unique_ptr<TrackingLog> log;
};

ChainRun RunChain(const std::string& clip) {
    ChainRun run;
    std::string path = clip;
    {
        // The clip's size, from a first start: the tracker's engine is made for it before the clip
        // plays (its loading takes longer than a short clip in a sanitizer build).
        PVideoInputInfo probeInfo(2, path.data());
        PVideoInput probe(&probeInfo);
        EXPECT_TRUE(probe.start());
        run.width = probeInfo.getWidth();
        run.height = probeInfo.getHeight();
        EXPECT_EQ(probeInfo.getBitCount(), 24);
        probe.stop();
    }
    if (run.width <= 0 || run.height <= 0) return run;

    // No engine factory installed: the tracker library's engine.
    PTracker worker;
    EXPECT_TRUE(worker.initialize(run.width, run.height, 24, true));
    run.log = std::make_unique<TrackingLog>(run.width, run.height);
    worker.addTrackingEventListener(run.log.get());

    PVideoInputInfo info(2, path.data());
    PVideoInput input(&info);
    dova::test::FrameCount delivered;
    input.addVideoInputEventListener(&delivered);
    input.addVideoInputEventListener(&worker);
    EXPECT_TRUE(input.start());
    EXPECT_EQ(info.getWidth(), run.width);
    EXPECT_EQ(info.getHeight(), run.height);

    run.frames = delivered.waitForEnd(dova::test::scaledMs(2000), dova::test::scaledMs(120000));
    // The worker takes the frames still in its ring: until it has told something and then nothing
    // new for a while (its first search for a face may take seconds in a sanitizer build).
    const auto quiet = std::chrono::milliseconds(dova::test::scaledMs(500));
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(60000));
    for (int told = -1; std::chrono::steady_clock::now() < deadline;) {
        const int now = run.log->statusEvents();
        if (now > 0 && now == told) break;
        told = now;
        std::this_thread::sleep_for(quiet);
    }
    input.removeAllVideoInputEventListener();
    worker.uninitialize();
    EXPECT_TRUE(input.stop());
    EXPECT_FALSE(delivered.timedOut()) << "the clip did not finish within the limit";
    EXPECT_GT(run.frames, 0);

    const TrackingLog& log = *run.log;
    std::printf("clip %s (%dx%d): %d frames delivered, %d processed by the worker, %d tracked (%.1f%%)\n",
                fs::path(clip).filename().c_str(), run.width, run.height, run.frames, log.m_statusEvents,
                log.m_tracked, log.m_statusEvents > 0 ? 100.0 * log.m_tracked / log.m_statusEvents : 0.0);
    std::printf("  frames without a face, by result: %s\n", Distribution(log.m_results).c_str());
    std::printf("  tracked frames, by warning: %s\n", Distribution(log.m_warnings).c_str());
    std::printf("  tracked frames with points outside the frame (all with warning 9): %d\n",
                log.m_flaggedOutside);
    if (!log.m_lastExpressions.empty()) {
        std::printf("  last expression values:");
        for (float v : log.m_lastExpressions) std::printf(" %.2f", v);
        std::printf("\n");
    }
    return run;
}

// Nothing out of range reached a listener.
void ExpectSaneOutputs(const TrackingLog& log) {
    EXPECT_GT(log.m_statusEvents, 0);
    EXPECT_EQ(log.m_events, log.m_statusEvents);
    EXPECT_EQ(log.m_badFrames, 0);
    EXPECT_EQ(log.m_badCounts, 0);
    EXPECT_EQ(log.m_nonFinite, 0);
    EXPECT_EQ(log.m_expressionOutOfRange, 0);
    EXPECT_EQ(log.m_poseOutside, 0);
    EXPECT_EQ(log.m_badScale, 0);
    EXPECT_EQ(log.m_unflaggedOutside, 0);
    for (const auto& [code, n] : log.m_results)
        EXPECT_TRUE(code == 1 || code == 3 || (code >= 4 && code <= 10)) << "result " << code;
    for (const auto& [code, n] : log.m_warnings) EXPECT_TRUE(code == 0 || (code >= 4 && code <= 9)) << code;
}

}  // namespace

// The package's clip shows animated faces whose proportions are far from the
// photographed faces the models were made from: detection finds most of them
// but few starts pass; the counts are printed, the outputs must be sane.
TEST(RealClipTracking, FaceClipThroughVideoInputWorkerAndTracker) {
    const std::string clip = cacheDir("DOVA_TEST_CLIPS", "opencv-doc") + "/Megamind.avi";
    ASSERT_TRUE(fs::exists(clip)) << clip << " missing: scripts/install-deps.sh fetches it";
    const ChainRun run = RunChain(clip);
    ASSERT_NE(run.log, nullptr);
    EXPECT_EQ(run.width * 1000 + run.height, 720528);
    ExpectSaneOutputs(*run.log);
}

// A clip made of a real photo that moves, turns and zooms a little: the face
// is followed on most frames.
TEST(RealClipTracking, PhotographedFaceClipIsFollowed) {
    const std::string photo = cacheDir("DOVA_TEST_IMAGES", "skimage") + "/astronaut.png";
    ASSERT_TRUE(fs::exists(photo)) << photo << " missing: scripts/install-deps.sh fetches it";
    const cv::Mat image = cv::imread(photo, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    const cv::Point2f eyes(225.0f, 103.5f);  // midpoint of the eye centres in the photo
    const int kFrames = 90, kFps = 15;
    auto frameRgb = [&](int n) {
        const double t = n;
        cv::Mat a = cv::getRotationMatrix2D(eyes, 6.0 * std::sin(t / 15), 0.75 + 0.05 * std::sin(t / 23));
        a.at<double>(0, 2) += 160 + 20 * std::sin(t / 20) - eyes.x;
        a.at<double>(1, 2) += 100 + 8 * std::sin(t / 13) - eyes.y;
        cv::Mat out, rgb;
        cv::warpAffine(image, out, a, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::cvtColor(out, rgb, cv::COLOR_BGR2RGB);
        return std::vector<std::uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
    };
    const std::string clip =
        (fs::temp_directory_path() / ("dova_face_clip_" + std::to_string(::getpid()) + ".mkv")).string();
    ASSERT_TRUE(dova::test::writeRgbClip(clip, 320, 240, kFrames, kFps, frameRgb));
    const ChainRun run = RunChain(clip);
    fs::remove(clip);
    ASSERT_NE(run.log, nullptr);
    EXPECT_EQ(run.width * 1000 + run.height, 320240);
    ExpectSaneOutputs(*run.log);
    EXPECT_GE(run.log->m_tracked * 10, run.log->m_statusEvents * 8)
        << "followed on fewer than 80% of the frames";
}
