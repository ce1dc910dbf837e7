// The overlay movie reader alone: the input is the movie file (SWF with embedded video, GIF, APNG,
// any container FFmpeg reads), opened at an overlay's size with its sound recorded, and every frame
// of two plays fetched, as a looping smiley or background shows it. A movie must cost what its
// frames need, however large the sizes its header or its pictures claim.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "graphicaccessory/FlashWrapper.h"

// Movies with sound play it: never on the machine's speakers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = CFlashWrapper::InitFlashSystem() && CFlashWrapper::SetRecord(true);
    (void)ready;
    const std::string path = fuzz::writeScratch(data, size, ".swf");
    constexpr int kSide = 128;
    CFlashWrapper flash;
    HFLASHMOVIE movie = nullptr;
    if (!flash.CreateFlash(path.c_str(), kSide, kSide, &movie) || !movie) return 0;
    int width = 0, height = 0, bits = 0, frames = 0;
    if (!flash.GetFlashInfo(movie, &width, &height, &bits, &frames) || width != kSide || height != kSide ||
        bits != 32 || frames < 1)
        __builtin_trap();
    flash.SetLoop(movie, true);
    flash.SetSoundMute(movie, false);
    for (int n = 0; n < 2 * frames && n < 240 && flash.IsPlaying(movie); ++n) {
        unsigned char* pixels = nullptr;
        if (!flash.GetBuffer(movie, n, &pixels) || !pixels) __builtin_trap();
        volatile unsigned char corner = pixels[kSide * kSide * 4 - 1];
        (void)corner;
    }
    static char sound[1 << 16];
    int take = sizeof sound;
    CFlashWrapper::GetGlobalWaveBuffer(sound, take);
    flash.DestroyFlash(&movie);
    return 0;
}
