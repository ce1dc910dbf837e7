#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "GrabberRecorder.h"
#include "support/TestClip.h"
#include "base/Clock.h"
#include "dshow/Quandel_DirectShow.h"
#include "ui/WindowFrame.h"

namespace fs = std::filesystem;

namespace {

class PlayGraph : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("dshow_play_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        clip = (dir / "numbered.mkv").string();
        ASSERT_TRUE(dova::test::writeNumberedClip(clip, 320, 240, 12, 25));
        CQuandel_DirectShow::setPlayClock(&clock);
        recorder.decode = [](const std::uint8_t* p, long) {
            return dova::test::frameNumberOfBottomUpBgr(p, 320, 240);
        };
        recorder.tick = [this] { return clock.tickCount(); };
    }
    void TearDown() override {
        CQuandel_DirectShow::setPlayClock(nullptr);
        fs::remove_all(dir);
    }
    fs::path dir;
    std::string clip;
    dova::ManualClock clock{1000};
    GrabberRecorder recorder;
};

}  // namespace

TEST_F(PlayGraph, FramesArriveInOrderBottomUpAtTheirTimestamps) {
    CQuandel_DirectShow graph;
    ASSERT_EQ(graph.BuildPlayGraph(nullptr, clip.c_str(), &recorder), 1);
    ASSERT_EQ(graph.StartPlay(0), 1);
    for (std::size_t i = 1; i <= 12; ++i) {
        ASSERT_TRUE(recorder.waitFor(i)) << "frame " << i - 1;
        if (i == 12) break;
        // The next frame waits for the clock: 40 ms at 25 frames per second.
        ASSERT_TRUE(clock.waitForWaiters(1));
        EXPECT_EQ(recorder.count(), i);
        clock.advance(39);
        ASSERT_TRUE(clock.waitForWaiters(1));
        EXPECT_EQ(recorder.count(), i);
        clock.advance(1);
    }
    auto s = recorder.samples();
    ASSERT_EQ(s.size(), 12u);
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].frameNumber, static_cast<int>(i));
        EXPECT_EQ(s[i].length, 230400);
        EXPECT_EQ(s[i].tick, 1000u + 40u * i);
    }
    EXPECT_EQ(graph.GrabFrameFromPlay(), 230400u);
    EXPECT_EQ(graph.GetFrameWidthFromPlay(), 320);
    EXPECT_EQ(graph.GetFrameHeightFromPlay(), 240);
    EXPECT_EQ(graph.GetFrameBitsFromPlay(), 24);
    EXPECT_EQ(graph.StopPlay(), 1);
}

// A clip ends as a camera unplugged would, unless DOVA_VIDEO_LOOP=1 (a person's run without a
// webcam): then it starts again, its frames keeping the same pace across the seam.
TEST_F(PlayGraph, AClipEndsOrLoopsAsAsked) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        GrabberRecorder rec;
        rec.decode = recorder.decode;
        rec.tick = recorder.tick;
        if (loop) ::setenv("DOVA_VIDEO_LOOP", "1", 1);
        CQuandel_DirectShow graph;
        const int built = graph.BuildPlayGraph(nullptr, clip.c_str(), &rec);
        ::unsetenv("DOVA_VIDEO_LOOP");
        ASSERT_EQ(built, 1);
        const std::uint32_t start = clock.tickCount();
        ASSERT_EQ(graph.StartPlay(0), 1);
        const std::size_t frames = loop ? 30 : 12;
        for (std::size_t i = 1; i <= frames; ++i) {
            ASSERT_TRUE(rec.waitFor(i)) << "frame " << i - 1;
            if (i == frames) break;
            ASSERT_TRUE(clock.waitForWaiters(1));
            clock.advance(40);
        }
        if (!loop) {
            clock.advance(1000);
            EXPECT_FALSE(rec.waitFor(frames + 1, 300)) << "a frame after the end";
        }
        auto s = rec.samples();
        ASSERT_GE(s.size(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            EXPECT_EQ(s[i].frameNumber, static_cast<int>(i % 12)) << i;
            EXPECT_EQ(s[i].tick, start + 40u * i) << i;
        }
        EXPECT_EQ(graph.StopPlay(), 1);
    }
}

TEST_F(PlayGraph, StopEndsAWaitingPlayerAtOnce) {
    CQuandel_DirectShow graph;
    ASSERT_EQ(graph.BuildPlayGraph(nullptr, clip.c_str(), &recorder), 1);
    ASSERT_EQ(graph.StartPlay(0), 1);
    ASSERT_TRUE(recorder.waitFor(1));
    ASSERT_TRUE(clock.waitForWaiters(1));
    EXPECT_EQ(graph.StopPlay(), 1);  // returns although the clock never moves
    graph.TearDownPlayGraph();
    EXPECT_EQ(graph.GrabFrameFromPlay(), 0u);
}

// A named pipe whose writer sends the clip and then stalls, its end still open (a source that
// stops delivering without closing): the frames sent are played, the stall is told on stdout and
// ends the playing, and a stop while the player waits for data ends it at once.
TEST_F(PlayGraph, AStalledPipeIsToldAndNeverHoldsTheStop) {
    const std::string fifo = (dir / "source.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    struct Case {
        const char* what;
        bool waitForTheStall;  // else stopped while it waits for data
        int built = 0;
        std::size_t frames = 0;
        bool openedInTime = false, told = false, stoppedInTime = false;
    } cases[] = {{"stopped while waiting", false}, {"left alone", true}};
    // Stdout goes into a file read while the player runs; the checks come after it is back.
    const std::string out = (dir / "stdout.txt").string();
    std::fflush(stdout);
    const int savedStdout = ::dup(1);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(outFd, 0);
    ::dup2(outFd, 1);
    ::close(outFd);
    auto said = [&] {
        std::fflush(stdout);
        std::ifstream f(out);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    using namespace std::chrono;
    for (Case& c : cases) {
        // Read and write: the pipe's writer end is held from the start and never closed while it stalls.
        int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (writer < 0) break;
        std::atomic<bool> quit{false};
        std::thread feeder([&, fd = writer] {
            for (size_t at = 0; at < bytes.size() && !quit;) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::write(fd, bytes.data() + at, std::min<size_t>(4096, bytes.size() - at));
                if (n <= 0) return;
                at += static_cast<size_t>(n);
            }
        });
        GrabberRecorder rec;
        rec.decode = recorder.decode;
        CQuandel_DirectShow graph;
        // A wait for the source that never ends is given up: the source's end lets it go.
        auto release = [&] {
            quit = true;
            feeder.join();
            ::close(writer);
            writer = -1;
        };
        auto building =
            std::async(std::launch::async, [&] { return graph.BuildPlayGraph(nullptr, fifo.c_str(), &rec); });
        c.openedInTime = building.wait_for(15s) == std::future_status::ready;
        if (!c.openedInTime) release();
        c.built = building.get();
        if (c.openedInTime && c.built == 1 && graph.StartPlay(0) == 1) {
            // Every frame falls due.
            for (const auto end = steady_clock::now() + 10s; rec.count() < 12 && steady_clock::now() < end;) {
                clock.advance(40);
                std::this_thread::sleep_for(5ms);
            }
            c.frames = rec.count();
            if (c.waitForTheStall) {
                // The player's stall limit (5 s) and room for a loaded machine.
                const auto end = steady_clock::now() + 15s;
                while (said().find("stopped delivering") == std::string::npos && steady_clock::now() < end)
                    std::this_thread::sleep_for(50ms);
                c.told = said().find(fifo + " stopped delivering") != std::string::npos;
            }
            auto stopped = std::async(std::launch::async, [&] { return graph.StopPlay(); });
            c.stoppedInTime = stopped.wait_for(2s) == std::future_status::ready;
            if (!c.stoppedInTime) release();
        }
        quit = true;
        if (feeder.joinable()) feeder.join();
        if (writer >= 0) ::close(writer);
    }
    std::fflush(stdout);
    ::dup2(savedStdout, 1);
    ::close(savedStdout);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.openedInTime) << "the open waited for the stalled source";
        EXPECT_EQ(c.built, 1);
        EXPECT_EQ(c.frames, 12u);
        EXPECT_TRUE(c.stoppedInTime) << "the stop waited for the stalled source";
        if (c.waitForTheStall) {
            EXPECT_TRUE(c.told) << said();
        }
    }
}

TEST_F(PlayGraph, UnplayableFilesAreRefusedWithTheMessage) {
    std::string garbage = (dir / "garbage.avi").string();
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("not a video at all", f);
    std::fclose(f);
    for (const std::string& path : {(dir / "missing.avi").string(), garbage, std::string(300, 'a')}) {
        CQuandel_DirectShow graph;
        testing::internal::CaptureStdout();
        EXPECT_EQ(graph.BuildPlayGraph(nullptr, path.c_str(), &recorder), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\n[Quandel_DirectShow] This graph cannot render file properly");
        EXPECT_EQ(graph.StartPlay(0), 0);
    }
}

TEST_F(PlayGraph, AVisibleGraphShowsItsFramesInTheHostWindow) {
    HWND host = dova::ui::createHeadlessWindow(160, 120);
    ASSERT_NE(host, nullptr);
    {
        CQuandel_DirectShow graph;
        ASSERT_EQ(graph.BuildPlayGraph(host, clip.c_str(), &recorder), 1);
        ASSERT_EQ(graph.StartPlay(1), 1);
        ASSERT_TRUE(recorder.waitFor(1));
        ASSERT_TRUE(clock.waitForWaiters(1));  // frame 0 fully delivered, frame 1 waits
        EXPECT_GE(dova::ui::presentedFrameCount(host), 1u);
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(dova::ui::readWindowPixels(host, pixels, w, h));
        // Top of the picture is red, bottom blue: the bottom-up frame was shown upright.
        EXPECT_GT((pixels[static_cast<std::size_t>(w) * 2 + w / 2] >> 16) & 0xFF, 180u);
        EXPECT_GT(pixels[static_cast<std::size_t>(w) * (h - 3) + w / 2] & 0xFF, 180u);
        graph.StopPlay();
    }
    dova::ui::destroyWindow(host);
}
