// What the render thread pays per frame handed to a running recording, and the encoder's own
// speed per frame at the quality sizes (the queue only keeps up when encoding is faster than 40 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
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

}  // namespace

BENCHMARK_MAIN();
