// The overlay movie reader alone: the input is the movie file (SWF with embedded video, GIF, APNG,
// any container FFmpeg reads), opened with its sound recorded as an overlay of 128 x 128 shows it
// (inputs of an even length) or at its own size as a view's background does, bounded by a 640 x 480
// view (odd lengths), and every frame of two plays fetched, as a looping smiley or background shows
// it. A movie must cost what its frames need, however large the sizes its header or its pictures
// claim.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "graphicaccessory/FlashWrapper.h"

// Movies with sound play it: never on the machine's speakers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The frames are asked for faster than a player does: a slow frame is not waited for long, as a
    // player would not wait for it either (its decoder goes on meanwhile).
    quandel::setMovieFrameWait(10);
    return 0;
}

namespace {

void play(const std::string& path, int width, int height) {
    constexpr int kViewWidth = 640, kViewHeight = 480;
    CFlashWrapper flash;
    flash.SetOwnSizeArea(kViewWidth, kViewHeight);
    HFLASHMOVIE movie = nullptr;
    if (!flash.CreateFlash(path.c_str(), width, height, &movie) || !movie) return;
    int w = 0, h = 0, bits = 0, frames = 0;
    if (!flash.GetFlashInfo(movie, &w, &h, &bits, &frames) || bits != 32 || frames < 1 || w < 1 || h < 1)
        __builtin_trap();
    if (width > 0 && (w != width || h != height)) __builtin_trap();
    // At its own size: no larger than what covers the view, nor than a 4K picture.
    if (width <= 0 && ((w > kViewWidth && h > kViewHeight) || static_cast<long long>(w) * h > 3840LL * 2160))
        __builtin_trap();
    flash.SetLoop(movie, true);
    flash.SetSoundMute(movie, false);
    for (int n = 0; n < 2 * frames && n < 240 && flash.IsPlaying(movie); ++n) {
        unsigned char* pixels = nullptr;
        if (!flash.GetBuffer(movie, n, &pixels) || !pixels) __builtin_trap();
        volatile unsigned char corner = pixels[static_cast<std::size_t>(w) * h * 4 - 1];
        (void)corner;
    }
    flash.DestroyFlash(&movie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = CFlashWrapper::InitFlashSystem() && CFlashWrapper::SetRecord(true);
    (void)ready;
    const std::string path = fuzz::writeScratch(data, size, ".swf");
    if (size % 2 == 0)
        play(path, 128, 128);
    else
        play(path, 0, 0);
    static char sound[1 << 16];
    int take = sizeof sound;
    CFlashWrapper::GetGlobalWaveBuffer(sound, take);
    return 0;
}
