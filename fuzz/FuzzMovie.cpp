// The movie reader alone, as the movie process (dova-movie) runs it: the input is the movie file
// (SWF with embedded video, GIF, APNG, any container FFmpeg reads), opened with its sound recorded
// as an overlay of 128 x 128 shows it (inputs of an even length) or at its own size as a view's
// background does, bounded by a 640 x 480 view (odd lengths), and every frame of two plays made, as
// a looping smiley or background shows it. The harness runs the reader in its own process: the
// process bounds of the movie process (its memory limit, its processor-time timer) are not here, so
// what it shows is that the open's own bounds and the frame budget keep every file cheap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MovieDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return 0;
}

namespace {

void play(const uint8_t* data, std::size_t size, int width, int height) {
    namespace movie = quandel::movie;
    constexpr int kViewWidth = 640, kViewHeight = 480;
    movie::OpenRequest request;
    request.width = width;
    request.height = height;
    request.areaWidth = kViewWidth;
    request.areaHeight = kViewHeight;
    movie::OpenInfo info;
    std::vector<int16_t> track;
    const auto decoder = movie::openMovie(data, size, request, info, track);
    if (info.opened == movie::Opened::Movie && !decoder) __builtin_trap();
    if (info.opened != movie::Opened::Movie && info.opened != movie::Opened::Transparent) return;
    const int w = info.width, h = info.height, frames = info.frameCount;
    if (frames < 1 || w < 1 || h < 1) __builtin_trap();
    if (width > 0 && (w != width || h != height)) __builtin_trap();
    // At its own size: no larger than what covers the view, nor than a 4K picture.
    if (width <= 0 && ((w > kViewWidth && h > kViewHeight) || static_cast<long long>(w) * h > 3840LL * 2160))
        __builtin_trap();
    if (track.size() > movie::kMaxTrackSamples) __builtin_trap();
    if (!decoder) return;
    std::vector<uint8_t> pixels(movie::frameBytes(w, h));
    std::vector<int16_t> wave;
    // Each frame within its budget (checked between packets: one packet more at most); the frames
    // played stop once they have taken 300 ms, so that a unit is the open (at most its budget of
    // 500 ms) and a few frames.
    constexpr int kFrameBudgetMs = 500;
    constexpr long long kPacketSlackMs = 300;
    constexpr long long kPlayMs = 300;
    long long played = 0;
    for (int n = 0; n < 2 * frames && n < 240 && played < kPlayMs; ++n) {
        long long took = 0;
        bool made = false;
        wave.clear();
        const movie::Made result =
            decoder->make(n % frames, kFrameBudgetMs, true, pixels.data(), wave, took, made);
        if (took > kFrameBudgetMs + kPacketSlackMs) __builtin_trap();
        if (wave.size() * 2 > movie::kWaveCapacity) __builtin_trap();
        played += took;
        if (result == movie::Made::OverBudget) break;
    }
    volatile unsigned char corner = pixels[static_cast<std::size_t>(w) * h * 4 - 1];
    (void)corner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size % 2 == 0)
        play(data, size, 128, 128);
    else
        play(data, size, 0, 0);
    return 0;
}
