// The virtual-camera feed per frame: the request block fillBuffer builds and sends
// (to a driver that only takes it), and the two backends' colour conversions of a
// 320x240 frame (YUYV for v4l2loopback, 4:2:0 for the Y4M file), plus a whole frame
// through the file backend.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/GFXVirtualWebcam.h"
#include "support/FakeVirtualCam.h"
#include "vcamdriver/VirtualCamDriver.h"

namespace {

std::vector<std::uint8_t> frame() {
    std::vector<std::uint8_t> f(dova::vcam::kFrameBytes);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 31);
    return f;
}

// A driver that takes every request and keeps nothing.
class NullDriver : public dova::vcam::VirtualCamDriver {
public:
    std::vector<std::string> devices() override { return {dova::vcam::kDeviceName}; }
    bool bind(std::size_t) override { return true; }
    bool takesRequests() const override { return true; }
    HRESULT control(void*, DWORD) override { return S_OK; }
    void release() override {}
};

void BM_FillBufferRequest(benchmark::State& state) {
    dova::vcam::setDriver(std::make_shared<NullDriver>());
    std::fflush(stdout);
    GFXVirtualWebcam webcam;
    webcam.initialize(dova::vcam::kDeviceName);
    auto f = frame();
    for (auto _ : state) benchmark::DoNotOptimize(webcam.fillBuffer(f.data(), static_cast<int>(f.size())));
    webcam.uninitialize();
    dova::vcam::setDriver(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.size()));
}
BENCHMARK(BM_FillBufferRequest);

void BM_BgrToYuyv(benchmark::State& state) {
    auto f = frame();
    std::vector<std::uint8_t> out(320 * 240 * 2);
    for (auto _ : state) benchmark::DoNotOptimize(dova::vcam::bgrToYuyv(f.data(), out.data()));
}
BENCHMARK(BM_BgrToYuyv);

void BM_BgrToI420(benchmark::State& state) {
    auto f = frame();
    std::vector<std::uint8_t> out(320 * 240 * 3 / 2);
    for (auto _ : state) benchmark::DoNotOptimize(dova::vcam::bgrToI420(f.data(), out.data()));
}
BENCHMARK(BM_BgrToI420);

void BM_FileBackendFrame(benchmark::State& state) {
    const std::string path = "/tmp/dova_bench_vcam_" + std::to_string(::getpid()) + ".y4m";
    auto driver = dova::vcam::makeFileDriver(path);
    driver->bind(0);
    std::vector<std::uint8_t> request(dova::vcam::kFrameRequestBytes);
    dova::vcam::writeHeader(request.data(), dova::vcam::kRequestFrame);
    auto f = frame();
    std::copy(f.begin(), f.end(), request.begin() + dova::vcam::kHeaderBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(driver->control(request.data(), static_cast<DWORD>(request.size())));
    driver->release();
    std::remove(path.c_str());
}
BENCHMARK(BM_FileBackendFrame);

}  // namespace

BENCHMARK_MAIN();
