// Converting a YUYV camera frame into the graph's bottom-up BGR24 sample: the current conversion
// against swscale's single pass (the first one) and against OpenCV's conversion in slices copied into
// place (the one before this), and the rows of the widest vectors against the AVX2 rows, in turns on
// the same frame so that machine load weighs on both alike.
// "ratio" is the current time over the other one's.
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FrameConverter.h"
#include "YuyvRows.h"
#include "support/BenchRatio.h"

namespace {

std::vector<std::uint8_t> yuyvFrame(int width, int height) {
    std::vector<std::uint8_t> yuyv(static_cast<std::size_t>(width) * height * 2);
    for (std::size_t i = 0; i < yuyv.size(); ++i)
        yuyv[i] =
            static_cast<std::uint8_t>(i % 2 == 0 ? 16 + (i / 2 + i / 4096) % 220 : 128 + ((i / 7) % 64) - 32);
    return yuyv;
}

void BM_YuyvFrameRatioToSwscale(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<std::uint8_t> yuyv = yuyvFrame(width, height);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::uint8_t> current(bytes), former(bytes + dova::dshow::kScaleWriteSlack);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUYV422, width, height, AV_PIX_FMT_BGR24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    dova::dshow::FrameConverter converter;
    converter.configure(V4L2_PIX_FMT_YUYV, width, height, 0);
    dova::test::timeInTurns(
        state, "current_ms",
        [&] { benchmark::DoNotOptimize(converter.convert(yuyv.data(), yuyv.size(), current.data())); },
        "swscale_ms",
        [&] {
            const std::uint8_t* src[4] = {yuyv.data(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {width * 2, 0, 0, 0};
            std::uint8_t* dst[4] = {former.data() + static_cast<std::size_t>(height - 1) * width * 3, nullptr,
                                    nullptr, nullptr};
            const int dstStride[4] = {-width * 3, 0, 0, 0};
            benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, height, dst, dstStride));
        });
    sws_freeContext(sws);
}
BENCHMARK(BM_YuyvFrameRatioToSwscale)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

// A frame and the tracker's block average of it made as the rows are converted, against the
// average made afterwards by a second pass over the finished frame (as the tracking worker's ring
// made it before). Frames go into four buffers in turn, as the grabber's buffers come back.
void BM_YuyvFrameWithAverageRatioToTwoPasses(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<std::uint8_t> yuyv = yuyvFrame(width, height);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    const dova::image::BlockLayout layout = dova::image::blockLayout(width, height);
    std::vector<std::vector<std::uint8_t>> frames(4, std::vector<std::uint8_t>(bytes));
    std::vector<std::uint8_t> fused(layout.bytes()), twoPasses(layout.bytes());
    dova::image::AveragingCopier copier;
    dova::dshow::FrameConverter converter;
    converter.configure(V4L2_PIX_FMT_YUYV, width, height, 0);
    std::size_t next = 0;
    dova::test::timeInTurns(
        state, "one_pass_ms",
        [&] {
            dova::dshow::FrameAverage average{&copier, fused.data()};
            converter.convert(yuyv.data(), yuyv.size(), frames[next++ % 4].data(), &average);
            benchmark::DoNotOptimize(average.made);
        },
        "two_passes_ms",
        [&] {
            std::uint8_t* frame = frames[next++ % 4].data();
            converter.convert(yuyv.data(), yuyv.size(), frame);
            benchmark::DoNotOptimize(copier.average(frame, layout, twoPasses.data()));
        });
    if (fused != twoPasses) state.SkipWithError("the averages differ");
}
BENCHMARK(BM_YuyvFrameWithAverageRatioToTwoPasses)
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);

// The former conversion: OpenCV's in slices of 64 K pixels, each copied row by row into its
// bottom-up place.
void openCvSlices(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const int sliceRows = std::max(1, 65536 / width);
    const std::size_t row = static_cast<std::size_t>(width) * 3, stride = static_cast<std::size_t>(width) * 2;
    cv::Mat slice;
    for (int y0 = 0; y0 < height; y0 += sliceRows) {
        const int rows = std::min(sliceRows, height - y0);
        const cv::Mat yuyv(rows, width, CV_8UC2, const_cast<std::uint8_t*>(src + y0 * stride), stride);
        cv::cvtColor(yuyv, slice, cv::COLOR_YUV2BGR_YUYV);
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst + static_cast<std::size_t>(height - 1 - (y0 + r)) * row, slice.ptr(r), row);
    }
}

void BM_YuyvFrameRatioToOpenCvSlices(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<std::uint8_t> yuyv = yuyvFrame(width, height);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::uint8_t> current(bytes), former(bytes);
    cv::setNumThreads(1);  // as the program runs it
    dova::dshow::FrameConverter converter;
    converter.configure(V4L2_PIX_FMT_YUYV, width, height, 0);
    dova::test::timeInTurns(
        state, "current_ms",
        [&] { benchmark::DoNotOptimize(converter.convert(yuyv.data(), yuyv.size(), current.data())); },
        "opencv_slices_ms",
        [&] {
            openCvSlices(yuyv.data(), width, height, former.data());
            benchmark::DoNotOptimize(former.data());
        });
    if (current != former) state.SkipWithError("the conversions differ");
}
BENCHMARK(BM_YuyvFrameRatioToOpenCvSlices)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

// The rows 32 pixels at a step (where the processor has AVX-512 with byte permutes) against the
// former rows of 16 (AVX2), each row into its bottom-up place.
void BM_YuyvRowsRatioToAvx2Rows(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    if (!dova::dshow::yuyvWideRows()) {
        state.SkipWithError("no AVX-512 byte permutes on this processor");
        return;
    }
    const std::vector<std::uint8_t> yuyv = yuyvFrame(width, height);
    const std::size_t row = static_cast<std::size_t>(width) * 3, bytes = row * height;
    std::vector<std::uint8_t> current(bytes), former(bytes);
    auto convert = [&](std::vector<std::uint8_t>& out, dova::dshow::YuyvVectors widest) {
        for (int y = 0; y < height; ++y)
            dova::dshow::yuyvRowToBgr(yuyv.data() + static_cast<std::size_t>(y) * width * 2, width,
                                      out.data() + (height - 1 - y) * row, widest);
    };
    dova::test::timeInTurns(
        state, "current_ms",
        [&] {
            convert(current, dova::dshow::YuyvVectors::Avx512);
            benchmark::DoNotOptimize(current.data());
        },
        "avx2_rows_ms",
        [&] {
            convert(former, dova::dshow::YuyvVectors::Avx2);
            benchmark::DoNotOptimize(former.data());
        });
    if (current != former) state.SkipWithError("the conversions differ");
}
BENCHMARK(BM_YuyvRowsRatioToAvx2Rows)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
