// The program opens its sound object (for smiley sounds) before any movie plays; a movie's sound
// must be heard beside it on the "dummy" driver, which opens one output at a time (a run without
// speakers). A process of its own: the movies' playback object is made at its first movie sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "MovieFixtures.h"
#include "dsound/dsound.h"
#include "graphicaccessory/FlashWrapper.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

TEST(MovieSound, IsHeardWhileTheProgramsSoundObjectHoldsTheDevice) {
    IDirectSound8* program = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &program, nullptr), DS_OK);
    ASSERT_EQ(program->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(program->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
    ASSERT_EQ(primary->SetFormat(&format), DS_OK);
    primary->Release();

    const std::string path =
        (fs::temp_directory_path() / ("dova-moviedevice-" + std::to_string(::getpid()) + ".mkv")).string();
    ASSERT_TRUE(
        quandel::test::writeNumberedMovie(path, quandel::test::MovieKind::Ffv1Mkv, 32, 24, 10, 10, true));
    CFlashWrapper player;
    HFLASHMOVIE movie = nullptr;
    ASSERT_TRUE(player.CreateFlash(path.c_str(), 0, 0, &movie));
    const std::uint64_t before = dova::dsound::mixedFrames();
    unsigned char* pixels = nullptr;
    ASSERT_TRUE(player.GetBuffer(movie, 0, &pixels));  // one second of tone
    // The device's own clock: a silent sound of the program's, played once from now on, that lasts
    // longer than the tone. When the device has played it out, the tone, started before it, is over,
    // however slowly a loaded machine played them.
    constexpr DWORD kClockFrames = kRate * 13 / 10;
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
    DSBUFFERDESC clockDesc{};
    clockDesc.dwSize = sizeof clockDesc;
    clockDesc.dwBufferBytes = kClockFrames * 2;
    clockDesc.lpwfxFormat = &mono;
    IDirectSoundBuffer* clock = nullptr;
    ASSERT_EQ(program->CreateSoundBuffer(&clockDesc, &clock, nullptr), DS_OK);
    ASSERT_EQ(clock->Play(0, 0, 0), DS_OK);
    const auto end = std::chrono::steady_clock::now() + 60s;  // a bound for a stalled device only
    DWORD status = DSBSTATUS_PLAYING;
    while (clock->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(status & DSBSTATUS_PLAYING) << "the device did not play 1.3 s in a minute";
    clock->Release();
    // Frames at the device's rate (the movies' 44100 Hz once they play), the clock's besides: one
    // second of tone.
    EXPECT_NEAR(static_cast<double>(dova::dsound::mixedFrames() - before - kClockFrames), kRate,
                kRate * 0.05);
    player.DestroyFlash(&movie);
    program->Release();
    fs::remove(path);
}

}  // namespace
