/*
 * Checks the capture facade and the grabber callback behind DirectShow-style interfaces, with a
 * fake V4L2 layer standing in for a webcam and a generated clip for a video file. The facade tests
 * select a source, start it and let a Counter collect the delivered buffers, then compare sizes
 * and return codes with the source's format. Stdout is captured around the source and start calls,
 * and the file test also searches that output.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/FakeV4l2.h"
#include "support/TestClip.h"
#include "capture/DirectShowRenderring.h"
#include "capture/GrabberCallback.h"

namespace fs = std::filesystem;
using dova::test::ScopedFakeV4l2;

namespace {

// Atomics let the test thread poll these fields while buffers arrive on another thread.
struct Counter {
    std::atomic<int> frames{0};
    std::atomic<long> lastSize{0};
    static void onBuffer(unsigned char* buffer, long size, void* user) {
        auto* self = static_cast<Counter*>(user);
        // The size is stored before the count goes up, so a test that has seen the new count also
        // sees a size.
        if (buffer) self->lastSize.store(size);
        self->frames.fetch_add(1);
    }
    bool waitFor(int n) {
        // Gives up after 500 naps of 10 ms, about 5 seconds; the last comparison decides, so a
        // frame arriving during the final nap still counts.
        for (int i = 0; i < 500 && frames.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return frames.load() >= n;
    }
};

}  // namespace

TEST(GrabberCallback, AnswersOnlyItsTwoInterfacesWithFixedCounts) {
    CGrabberCallback& cb = CGrabberCallback::instance();
    void* out = nullptr;
    EXPECT_EQ(cb.QueryInterface(IID_ISampleGrabberCB, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISampleGrabberCB*>(&cb));
    out = nullptr;
    EXPECT_EQ(cb.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_NE(out, nullptr);
    IID other = IID_IUnknown;
    // Changing one field is enough to make an identifier that matches neither accepted interface.
    other.Data1 = 7;
    EXPECT_EQ(cb.QueryInterface(other, &out), E_NOINTERFACE);
    // The counts are constants, not a tally: a second AddRef still answers 2, and Release answers
    // 1.
    EXPECT_EQ(cb.AddRef(), 2u);
    EXPECT_EQ(cb.AddRef(), 2u);
    EXPECT_EQ(cb.Release(), 1u);
    EXPECT_EQ(cb.SampleCB(0, nullptr), S_OK);
}

TEST(CaptureFacade, WithoutAGraphCallsFailQuietly) {
    ScopedFakeV4l2 fake;
    CDirectShowRenderring facade;
    EXPECT_EQ(facade.StopRender(), 1);
    EXPECT_EQ(facade.GrabFrame(), 0u);
    EXPECT_EQ(facade.SetFrameRate(30), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(facade.SetWebcamRender(nullptr, 3), 0);  // no such device
    EXPECT_EQ(facade.StartRender(nullptr), 0);         // still no mode
    testing::internal::GetCapturedStdout();
}

TEST(CaptureFacade, WebcamSamplesReachTheRegisteredCallbackUntilStopped) {
    ScopedFakeV4l2 fake;
    fake->addNode("video0", 0, "Camera A");
    CDirectShowRenderring facade;
    Counter counter;
    testing::internal::CaptureStdout();
    ASSERT_EQ(facade.SetWebcamRender(nullptr, 0), 1);
    ASSERT_EQ(facade.StartRender(nullptr), 1);
    testing::internal::GetCapturedStdout();
    facade.SetCallbackFunction(&Counter::onBuffer, &counter);
    ASSERT_TRUE(counter.waitFor(3));
    // 320 x 240 pixels at 3 bytes each make 230400.
    EXPECT_EQ(counter.lastSize.load(), 230400);
    EXPECT_EQ(facade.GrabFrame(), 230400u);
    int w = 0, h = 0, b = 0;
    facade.GetFrameResolution(w, h, b);
    // Packs both sizes into one number: 320 * 1000 + 240 = 320240.
    EXPECT_EQ(w * 1000 + h, 320240);
    EXPECT_EQ(b, 24);
    unsigned char* pixels = nullptr;
    facade.GetGrabbedFrame(&pixels);
    EXPECT_NE(pixels, nullptr);
    // A webcam accepts a new size while it runs, and the reported width follows at once.
    EXPECT_EQ(facade.SetFrameResolution(640, 480, 24), 1);
    EXPECT_EQ(facade.GetGrabbedFrameWidth(), 640);
    EXPECT_EQ(facade.StopRender(), 1);
    // The counter is declared after the facade and is destroyed first, so the facade must let go
    // of it before the scope ends.
    facade.SetCallbackFunction(nullptr, nullptr);
    int after = counter.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.frames.load(), after);
    EXPECT_EQ(facade.GrabFrame(), 0u);  // not running
}

TEST(CaptureFacade, VideoFilePlaysAtItsOwnSizeAndRate) {
    // The process id in the name keeps parallel test runs out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("capture_facade_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string clip = (dir / "clip.mkv").string();
    ASSERT_TRUE(dova::test::writeNumberedClip(clip, 160, 120, 5, 25));
    {
        // This inner scope destroys the facade before remove_all deletes the clip it plays.
        CDirectShowRenderring facade;
        Counter counter;
        facade.SetCallbackFunction(&Counter::onBuffer, &counter);
        testing::internal::CaptureStdout();
        ASSERT_EQ(facade.SetVideoRender(nullptr, clip.c_str()), 1);
        ASSERT_EQ(facade.StartRender(nullptr), 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("StartRender file=" + clip + "\n"), std::string::npos);
        ASSERT_TRUE(counter.waitFor(1));
        EXPECT_EQ(facade.GrabFrame(), 160u * 120 * 3);
        EXPECT_EQ(facade.GetGrabbedFrameHeight(), 120);
        // A file source refuses a new size or rate with 0, and the width stays at the clip's 160.
        EXPECT_EQ(facade.SetFrameResolution(320, 240, 24), 0);
        EXPECT_EQ(facade.SetFrameRate(15), 0);
        EXPECT_EQ(facade.GetGrabbedFrameWidth(), 160);
        facade.StopRender();
        facade.SetCallbackFunction(nullptr, nullptr);
    }
    fs::remove_all(dir);
}
