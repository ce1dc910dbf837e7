// Converting a YUYV camera frame into the graph's bottom-up BGR24 sample: the current conversion
// against swscale's single pass (the former one), in turns on the same frame so that machine load
// weighs on both alike. "ratio" is the current time over swscale's.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <vector>

#include "FrameConverter.h"
#include "support/BenchRatio.h"

namespace {

void BM_YuyvFrameRatioToSwscale(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < yuyv.size(); ++i)
        yuyv[i] =
            static_cast<std::uint8_t>(i % 2 == 0 ? 16 + (i / 2 + i / 4096) % 220 : 128 + ((i / 7) % 64) - 32);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::uint8_t> current(bytes), former(bytes + dova::dshow::kScaleWriteSlack);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    dova::dshow::FrameConverter converter;
    converter.configure(V4L2_PIX_FMT_YUYV, width, height, 0);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(converter.convert(yuyv.data(), yuyv.size(), current.data()));
        const auto t1 = Clock::now();
        const std::uint8_t* src[4] = {yuyv.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {width * 2, 0, 0, 0};
        std::uint8_t* dst[4] = {former.data() + static_cast<std::size_t>(height - 1) * width * 3, nullptr,
                                nullptr, nullptr};
        const int dstStride[4] = {-width * 3, 0, 0, 0};
        benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, height, dst, dstStride));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    sws_freeContext(sws);
    const double n = static_cast<double>(state.iterations());
    dova::test::setRatioCounters(state, n, "current_ms", ours, "swscale_ms", theirs);
}
BENCHMARK(BM_YuyvFrameRatioToSwscale)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
