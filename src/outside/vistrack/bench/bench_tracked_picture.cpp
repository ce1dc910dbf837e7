// The tracker's picture from larger camera frames: the whole-number block average (and, for sizes
// that need it, a fractional area step on the small picture) against the former single swscale
// area pass, in turns on the same frames so machine load weighs on both alike; and the ring's store
// of a frame with that picture. "ratio" is the current time over the former one.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TrackedPicture.h"
#include "support/BenchRatio.h"

namespace {

std::vector<unsigned char> frameOf(int width, int height) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            f[static_cast<std::size_t>(y) * width * 3 + x] =
                static_cast<unsigned char>((x * 7 + y * 3) ^ (x >> 4));
    return f;
}

void BM_TrackedPictureRatioToSwscaleArea(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<unsigned char> frame = frameOf(width, height);
    dova::vistrack::TrackedPicture picture;
    picture.setFrameSize(width, height);
    // The former size: the frame scaled to cover 320 x 240 in one pass.
    const double s = std::max(320.0 / width, 240.0 / height);
    const int oldWidth = static_cast<int>(std::lround(width * s)),
              oldHeight = static_cast<int>(std::lround(height * s));
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, oldWidth, oldHeight, AV_PIX_FMT_BGR24,
                                     SWS_AREA, nullptr, nullptr, nullptr);
    std::vector<unsigned char> old(static_cast<std::size_t>(oldWidth) * oldHeight * 3 + 256);
    dova::test::timeInTurns(
        state, "current_ms", [&] { benchmark::DoNotOptimize(picture.from(frame.data())); }, "swscale_ms",
        [&] {
            const uint8_t* src[1] = {frame.data()};
            const int srcStride[1] = {width * 3};
            uint8_t* dst[1] = {old.data()};
            const int dstStride[1] = {oldWidth * 3};
            benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, height, dst, dstStride));
        });
    sws_freeContext(sws);
}
BENCHMARK(BM_TrackedPictureRatioToSwscaleArea)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

// The tracking ring's store of a frame with the tracker's picture: the frame copied into a ring
// slot and block-averaged band by band while the band is in cache, against the former way, the
// copy now and the average later, on the worker, read back from the slot. Ten slots in turn, as in
// the ring; the two ways alternate on the same frames.
void BM_StoreWithAverageRatioToCopyThenAverage(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<unsigned char> frame = frameOf(width, height);
    const dova::image::BlockLayout layout = dova::image::blockLayout(width, height);
    constexpr int kSlots = 10;
    std::vector<std::vector<unsigned char>> slots(kSlots, std::vector<unsigned char>(frame.size()));
    std::vector<unsigned char> averaged(layout.bytes());
    dova::image::AveragingCopier copier;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    const std::size_t skipped = static_cast<std::size_t>(height - layout.usedHeight) * row;
    int slot = 0;
    dova::test::timeInTurns(
        state, "current_ms",
        [&] {
            copier.copy(frame.data(), layout, slots[slot].data(), averaged.data());
            benchmark::DoNotOptimize(averaged.data());
        },
        "former_ms",
        [&] {
            slot = (slot + 1) % kSlots;
            std::memcpy(slots[slot].data(), frame.data(), frame.size());
            dova::image::averageBlocks(slots[slot].data() + skipped, row, layout.usedWidth, layout.usedHeight,
                                       layout.step, averaged.data());
            benchmark::DoNotOptimize(averaged.data());
            slot = (slot + 1) % kSlots;
        });
}
BENCHMARK(BM_StoreWithAverageRatioToCopyThenAverage)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
