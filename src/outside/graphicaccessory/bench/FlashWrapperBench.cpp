// Frames of a 640x480 VP9 clip with alpha through CFlashWrapper::GetBuffer, against FFmpeg alone
// decoding the same file (libvpx, for the alpha) and scaling each picture to BGRA. The wrapper's
// run reports its rate as a ratio to the bare one ("ratio_to_bare"); run both together. Then the
// movies fuzzing found, as a player meets them: the time to open one as an overlay of 128 x 128,
// the longest a frame's call held the player over 30 frames ("longest_call_ms") and the time to
// close it, and the most processor time one movie's process took. Each movie is decoded by a process of its
// own, forked by the movie server: the first open of a run also starts the server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "../tests/MovieFixtures.h"
#include "graphicaccessory/FlashWrapper.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

const std::string& clip() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("dova-flashbench-" + std::to_string(::getpid()) + ".webm"))
                                  .string();
        if (!quandel::test::writeNumberedMovie(p, quandel::test::MovieKind::Vp9AlphaWebm, kWidth, kHeight, 60,
                                               30))
            std::fprintf(stderr, "cannot write the bench clip\n");
        std::atexit([] { std::filesystem::remove(clip()); });
        return p;
    }();
    return path;
}

double g_bareRate = 0;

// Decodes the clip start to end and scales every picture; counts the pictures.
int decodeAndScaleOnce(std::vector<uint8_t>& out) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip().c_str(), nullptr, nullptr) < 0) return 0;
    avformat_find_stream_info(fmt, nullptr);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder_by_name("libvpx-vp9");
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar);
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    int pictures = 0;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
            int stride[4] = {kWidth * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            ++pictures;
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        take();
    }
    avcodec_send_packet(dec, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return pictures;
}

void BM_BareDecodeAndScale(benchmark::State& state) {
    std::vector<uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
    clip();  // made before the clock starts
    long long pictures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) pictures += decodeAndScaleOnce(out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    g_bareRate = took.count() > 0 ? static_cast<double>(pictures) / took.count() : 0;
    state.SetItemsProcessed(pictures);
}

void BM_FlashWrapperGetBuffer(benchmark::State& state) {
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    if (!player.CreateFlash(clip().c_str(), kWidth, kHeight, &movie)) {
        state.SkipWithError("CreateFlash failed");
        return;
    }
    int frames = 1;
    player.GetFlashInfo(movie, nullptr, nullptr, nullptr, &frames);
    long long n = 0;
    unsigned char* px = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(player.GetBuffer(movie, static_cast<int>(n++ % frames), &px));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(n);
    if (g_bareRate > 0 && took.count() > 0) state.counters["ratio_to_bare"] = n / took.count() / g_bareRate;
    player.DestroyFlash(&movie);
}

const char* const kFoundMovies[] = {
    "movie-compressed-826b.swf",  "movie-compressed-840b.swf",      "movie-cut-4k-frames.swf",
    "movie-frame-15677-200b.swf", "movie-stage-16000x4000-25b.swf", "movie-stop-hang-1051b.swf",
    "movie-slow-unit-1043b.swf",  "swf-streams-150x4k.swf",         "swf-tiny-frames-2m.swf"};

void BM_FoundMovieAsAPlayerMeetsIt(benchmark::State& state) {
    const std::string path =
        std::string(DOVA_SOURCE_ROOT) + "/fuzz/found/movie/" + kFoundMovies[state.range(0)];
    state.SetLabel(kFoundMovies[state.range(0)]);
    using Ms = std::chrono::duration<double, std::milli>;
    double longest = 0, open = 0, close = 0;
    long long processCpu = 0;
    quandel::takeMovieProcessCosts();  // an earlier movie's
    for (auto _ : state) {
        CFlashWrapper player;
        HFLASHMOVIE movie = nullptr;
        auto start = std::chrono::steady_clock::now();
        const bool opened = player.CreateFlash(path.c_str(), 128, 128, &movie);
        open = std::max(open, Ms(std::chrono::steady_clock::now() - start).count());
        if (!opened) continue;  // refused
        player.SetLoop(movie, true);
        unsigned char* px = nullptr;
        for (int n = 0; n < 30; ++n) {
            start = std::chrono::steady_clock::now();
            player.GetBuffer(movie, n, &px);
            longest = std::max(longest, Ms(std::chrono::steady_clock::now() - start).count());
        }
        start = std::chrono::steady_clock::now();
        player.DestroyFlash(&movie);
        close = std::max(close, Ms(std::chrono::steady_clock::now() - start).count());
    }
    // The movie processes' own processor time, open to close: a figure a busy machine does not
    // stretch as it does the clock's.
    quandel::waitForMovieProcesses(5000);
    for (const quandel::MovieProcessCost& c : quandel::takeMovieProcessCosts())
        processCpu = std::max(processCpu, c.cpuMs);
    state.counters["open_ms"] = open;
    state.counters["longest_call_ms"] = longest;
    state.counters["close_ms"] = close;
    state.counters["process_cpu_ms"] = static_cast<double>(processCpu);
}

}  // namespace

BENCHMARK(BM_FoundMovieAsAPlayerMeetsIt)
    ->DenseRange(0, static_cast<int>(std::size(kFoundMovies)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlashWrapperGetBuffer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
