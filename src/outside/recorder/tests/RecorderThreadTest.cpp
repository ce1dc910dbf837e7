/*
 * Two worker threads feed one recording with pictures and sound while the test thread stops and
 * destroys it. The threads share only atomics and the handle: the workers count accepted frames
 * and refusals seen after the stop, and the test thread waits on the first count, sets a flag once
 * the stop has returned, and joins both workers before it judges the counts and the finished file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "recorder/Recorder.h"

namespace fs = std::filesystem;

namespace {

tAVInitParam smallParam(const std::string& path) {
    tAVInitParam p;
    std::memset(&p, 0, sizeof p);
    p.input.width = 176;
    p.input.height = 144;
    p.input.bitsPerPixel = 24;
    p.input.framesPerSecond = 25.0;
    p.input.audioSamplesPerSecond = 44100;
    p.input.audioChannels = 1;
    p.input.bitsPerAudioSample = 16;
    p.input.audioBlockAlign = 2;
    p.output = p.input;
    p.output.codecKind = 8;
    p.output.audioBitRate = 64000;
    // The structure was zeroed and the last byte is left out of the copy, so even a path that is
    // too long ends in a null.
    std::strncpy(p.fileName, path.c_str(), sizeof p.fileName - 1);
    return p;
}

}  // namespace

// The render thread and the audio pump keep calling while the UI thread stops and destroys the
// recording: calls fail cleanly once it is gone, and the file is finished.
TEST(RecorderThreads, StopAndDestroyDuringConcurrentProcessVideo) {
    const fs::path dir = fs::temp_directory_path() / ("dova_recorder_threads_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "race.avi").string();
    unsigned long version = 0;
    InitFramework(version);
    const int handle = InitializeAVProcess(smallParam(path));
    ASSERT_GT(handle, 0);
    ASSERT_EQ(StartAVProcess(handle), 1);

    std::atomic<bool> quit{false};
    std::atomic<int> accepted{0}, refusedAfterStop{0};
    std::atomic<bool> stopped{false};
    auto render = [&](int seed) {
        std::vector<char> frame(176 * 144 * 3, static_cast<char>(seed * 40));
        // 3528 bytes are 1764 mono 16-bit samples, 40 ms at 44100 Hz.
        std::vector<char> sound(3528, 0);
        unsigned long tick = static_cast<unsigned long>(seed);
        // Bounded: at most 20000 calls per thread even if the stop never came.
        for (int i = 0; i < 20000 && !quit.load(); ++i) {
            int size = static_cast<int>(frame.size());
            // Read before the call: only a flag already set proves that the stop had returned, so
            // a frame accepted while the stop was still under way is not a failure.
            const bool wasStopped = stopped.load();
            const int rc = ProcessVideo(handle, frame.data(), nullptr, size, size, tick += 7);
            int bytes = 3528;
            ProcessAudio(handle, sound.data(), nullptr, bytes, 0, tick);
            if (rc == 1) ++accepted;
            if (wasStopped && rc == 0) ++refusedAfterStop;
            if (wasStopped && rc == 1) ADD_FAILURE() << "a stopped recording took a frame";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread a(render, 1), b(render, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (accepted.load() < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(StopAVProcess(handle), 1);
    stopped = true;
    EXPECT_EQ(DestroyAVProcess(handle), 1);
    // A worker pauses about 200 microseconds per round, so this leaves both time to call on the
    // destroyed handle; without it refusedAfterStop could stay 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    quit = true;
    a.join();
    b.join();
    EXPECT_GE(accepted.load(), 20);
    EXPECT_GT(refusedAfterStop.load(), 0);
    EXPECT_GT(fs::file_size(path), 0u);
    DestroyFramework();
    fs::remove_all(dir);
}
