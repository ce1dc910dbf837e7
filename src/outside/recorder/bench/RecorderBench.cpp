// What the render thread pays per frame handed to a running recording, the encoder's own speed
// per frame at the quality sizes (the queue only keeps up when encoding is faster than 40 ms), and
// the memory a long recording takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recorder/Recorder.h"

namespace {

tAVInitParam param(const std::string& path, int w, int h, int kind) {
    tAVInitParam p;
    std::memset(&p, 0, sizeof p);
    p.input.width = w;
    p.input.height = h;
    p.input.bitsPerPixel = 24;
    p.input.framesPerSecond = 25.0;
    p.output = p.input;
    p.output.codecKind = kind;
    std::strncpy(p.fileName, path.c_str(), sizeof p.fileName - 1);
    return p;
}

std::string benchFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("dova_recorder_bench_" + std::to_string(::getpid()) + name))
        .string();
}

// One ProcessVideo call on the caller's thread, fed far faster than 25 fps: the first frames are
// copied into the queue, the rest find it full and are dropped before any copy. The time is what
// the render thread pays whichever way a frame goes.
void BM_ProcessVideoCall(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::string path = benchFile(".avi");
    const int handle = InitializeAVProcess(param(path, w, h, 8));
    StartAVProcess(handle);
    std::vector<char> frame(static_cast<std::size_t>(w) * h * 3, 40);
    unsigned long tick = 0;
    for (auto _ : state) {
        int size = static_cast<int>(frame.size());
        benchmark::DoNotOptimize(ProcessVideo(handle, frame.data(), nullptr, size, size, tick += 40));
    }
    DestroyAVProcess(handle);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ProcessVideoCall)->Args({320, 240})->Args({720, 486})->Unit(benchmark::kMicrosecond);

// A whole recording of 50 frames (2 s) from start to a finished file, per output kind.
void BM_EncodeTwoSeconds(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const char* ext = kind == 9 ? ".mpg" : kind == 10 ? ".flv" : ".avi";
    const std::string path = benchFile(ext);
    std::vector<char> frame(640 * 480 * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 7);
    for (auto _ : state) {
        const int handle = InitializeAVProcess(param(path, 640, 480, kind));
        StartAVProcess(handle);
        for (int i = 0; i < 50; ++i) {
            int size = static_cast<int>(frame.size());
            ProcessVideo(handle, frame.data(), nullptr, size, size, static_cast<unsigned long>(i) * 40);
        }
        StopAVProcess(handle);
        DestroyAVProcess(handle);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeTwoSeconds)->Arg(9)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// Hands a call over again while the recording's queue is full: the bench feeds faster than real
// time and wants every frame and chunk in the file.
template <typename Call>
void feed(Call call) {
    while (call() != 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A 10-minute recording at 320x240 and 25 fps, fed as fast as the encoder takes it, each frame
// and chunk stamped with its own time in the recording; with a microphone (a tone in 40 ms
// chunks) and without one. Counters: the process's peak memory above what it held before the
// recording, and its memory after the first minute and at the end (a flat recording keeps them
// close).
void BM_TenMinuteRecordingMemory(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool microphone = state.range(1) != 0;
    const char* ext = kind == 9 ? ".mpg" : kind == 8 ? ".avi" : kind == 10 ? ".flv" : ".3gp";
    const std::string path = benchFile(ext);
    constexpr int kW = 320, kH = 240, kRate = 44100, kFrameMs = 40, kFrames = 10 * 60 * 25;
    // Camera-like pictures: a moving pattern under noise, so the encoder spends its bit rate.
    std::mt19937 noise(11);
    std::vector<std::vector<char>> frames(16, std::vector<char>(kW * kH * 3));
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (int i = 0; i < kW * kH * 3; ++i)
            frames[f][i] = static_cast<char>((i / 3 % kW + f * 8) * 2 + noise() % 32);
    std::vector<std::int16_t> chunk(kRate * kFrameMs / 1000);
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = statusKb("VmRSS");
        long afterMinute = 0;
        tAVInitParam p = param(path, kW, kH, kind);
        p.input.audioSamplesPerSecond = kRate;
        p.input.audioChannels = 1;
        p.input.bitsPerAudioSample = 16;
        p.input.audioBlockAlign = 2;
        p.output.audioSamplesPerSecond = kRate;
        p.output.audioChannels = 1;
        p.output.bitsPerAudioSample = 16;
        p.output.audioBlockAlign = 2;
        p.output.audioBitRate = 64000;
        const int handle = InitializeAVProcess(p);
        StartAVProcess(handle);
        long long sample = 0;
        for (int i = 0; i < kFrames; ++i) {
            const auto tick = static_cast<unsigned long>(i) * kFrameMs;
            std::vector<char>& frame = frames[static_cast<std::size_t>(i) % frames.size()];
            feed([&] {
                int size = static_cast<int>(frame.size());
                return ProcessVideo(handle, frame.data(), nullptr, size, size, tick);
            });
            if (microphone) {
                for (auto& v : chunk)
                    v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * sample++ / kRate));
                feed([&] {
                    int bytes = static_cast<int>(chunk.size() * 2);
                    return ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes,
                                        0, tick);
                });
            }
            if (i == 60 * 25) afterMinute = statusKb("VmRSS");
        }
        const long atEnd = statusKb("VmRSS");
        StopAVProcess(handle);
        DestroyAVProcess(handle);
        state.counters["peak_growth_MB"] = (statusKb("VmHWM") - before) / 1024.0;
        state.counters["rss_1min_MB"] = (afterMinute - before) / 1024.0;
        state.counters["rss_10min_MB"] = (atEnd - before) / 1024.0;
        state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_TenMinuteRecordingMemory)
    ->ArgsProduct({{9, 8, 10, 11}, {0, 1}})
    ->ArgNames({"kind", "microphone"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
