// A video sprite's 24-bit camera frame into its texture (the view's live video behind the head,
// every source frame): the shuffled rows against the former plain rows, in turns on the same frame
// so that machine load weighs on both alike. "ratio" is the current time over the former one's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "SpriteRows.h"
#include "support/BenchRatio.h"

namespace {

void frameRows(const std::vector<std::uint8_t>& bgr, int width, int height, std::vector<std::uint8_t>& bgra,
               dova::engine::SpriteRowVectors widest) {
    // Bottom-up into the texture, as the view's frames go.
    for (int y = 0; y < height; ++y)
        dova::engine::bgrRowToBgra(bgr.data() + static_cast<std::size_t>(y) * width * 3, width,
                                   bgra.data() + static_cast<std::size_t>(height - 1 - y) * width * 4,
                                   widest);
}

void BM_SpriteFrameRatioToPlainRows(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    if (!dova::engine::spriteRowsShuffle()) {
        state.SkipWithError("no byte shuffles on this processor");
        return;
    }
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    std::vector<std::uint8_t> current(static_cast<std::size_t>(width) * height * 4), former(current.size());
    dova::test::timeInTurns(
        state, "current_ms",
        [&] {
            frameRows(bgr, width, height, current, dova::engine::SpriteRowVectors::Ssse3);
            benchmark::DoNotOptimize(current.data());
        },
        "plain_rows_ms",
        [&] {
            frameRows(bgr, width, height, former, dova::engine::SpriteRowVectors::None);
            benchmark::DoNotOptimize(former.data());
        });
    if (current != former) state.SkipWithError("the rows differ");
}
BENCHMARK(BM_SpriteFrameRatioToPlainRows)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
