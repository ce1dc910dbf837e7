/*
 * Checks the DirectSound layer and the sound manager without listening to any output: results are
 * read from return codes, reference counts, buffer status and the count of mixed frames. The tests
 * walk through the order of calls the layer insists on, with a cooperative level before any buffer
 * and an initialized manager before a primary format. The last test plays a buffer to its end in
 * real time, so it polls with a deadline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "dsound/SoundManager.h"
#include "dsound/dsound.h"

TEST(DirectSound, CaptureDevicesStartWithTheDefault) {
    EXPECT_STREQ(dova::dsound::audioDriver(), "dummy");
    std::vector<bool> nullIds;
    EXPECT_EQ(DirectSoundCaptureEnumerateW(
                  [](DSGUID* id, LPCWSTR, LPCWSTR, void* list) -> BOOL {
                      static_cast<std::vector<bool>*>(list)->push_back(id == nullptr);
                      return TRUE;
                  },
                  &nullIds),
              DS_OK);
    // A machine may list no capture device at all. If it lists some, the null id of the default
    // comes first and the others have real ids.
    if (!nullIds.empty()) {
        EXPECT_TRUE(nullIds[0]);
        for (size_t i = 1; i < nullIds.size(); ++i) EXPECT_FALSE(nullIds[i]);
    }
    DSGUID unknown{};
    // One nonzero byte makes an id that is expected to match no device, so creation must fail and
    // leave the pointer null.
    unknown.bytes[0] = 7;
    IDirectSoundCapture* capture = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate8(&unknown, &capture, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(DirectSoundCaptureEnumerateW(nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST(DirectSound, PrimaryBufferRules) {
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&primary, &buffer, nullptr),
              DSERR_INVALIDCALL);  // no cooperative level yet
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    ASSERT_EQ(ds->CreateSoundBuffer(&primary, &buffer, nullptr), DS_OK);

    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    EXPECT_EQ(buffer->SetFormat(&f), DS_OK);
    WAVEFORMATEX got{};
    EXPECT_EQ(buffer->GetFormat(&got, sizeof got, nullptr), DS_OK);
    EXPECT_EQ(got.nSamplesPerSec, 44100u);
    EXPECT_EQ(got.nChannels, 1);
    WAVEFORMATEX bad = f;
    // The other fields stay valid, so the sample size alone is what gets refused.
    bad.wBitsPerSample = 12;
    EXPECT_EQ(buffer->SetFormat(&bad), DSERR_BADFORMAT);
    bad = f;
    bad.wFormatTag = 3;
    EXPECT_EQ(buffer->SetFormat(&bad), DSERR_BADFORMAT);
    EXPECT_EQ(buffer->SetFormat(nullptr), DSERR_BADFORMAT);

    DSBUFFERDESC secondary{};
    secondary.dwSize = sizeof secondary;
    secondary.dwBufferBytes = 4096;
    secondary.lpwfxFormat = &f;
    IDirectSoundBuffer* other = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&secondary, &other, nullptr), DS_OK);
    EXPECT_EQ(other->SetFormat(&f), DSERR_INVALIDCALL);   // only the primary buffer's format is set
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_INVALIDCALL);  // the primary buffer is not played by hand
    // The count falls to 0, so this buffer is gone and the primary buffer is the last one holding
    // on to the object.
    EXPECT_EQ(other->Release(), 0u);
    // The buffer keeps the object alive after the caller lets it go.
    EXPECT_EQ(ds->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST(SoundManager, InitializeFormatRelease) {
    CSoundManager manager;
    EXPECT_EQ(manager.setPrimaryBufferFormat(2, 22050, 16), CO_E_NOTINITIALIZED);
    ASSERT_EQ(manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    IDirectSound8* first = manager.getDirectSound();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.setPrimaryBufferFormat(2, 22050, 16), S_OK);
    // 7 / 8 is 0 in integer division, so the format also arrives with a block align of 0.
    EXPECT_EQ(manager.setPrimaryBufferFormat(2, 22050, 7), DSERR_BADFORMAT);
    // A second initialize releases the first object and makes a new one.
    ASSERT_EQ(manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    EXPECT_NE(manager.getDirectSound(), nullptr);
    // The refusal comes from SetCooperativeLevel, after a new object was already made; the release
    // below clears it.
    EXPECT_EQ(manager.initialize(nullptr, 99), DSERR_INVALIDPARAM);
    manager.release();
    EXPECT_EQ(manager.getDirectSound(), nullptr);
    // The pointer is already null, so releasing twice has no effect.
    manager.release();
    EXPECT_EQ(manager.setPrimaryBufferFormat(2, 22050, 16), CO_E_NOTINITIALIZED);
}

// "dummy" opens one output at a time: a second playback object (a movie's, beside the smiley sound
// manager's) must still be mixed, on the device the first one opened.
TEST(DirectSound, ASecondPlaybackObjectIsMixedWhileTheFirstHoldsTheDevice) {
    CSoundManager manager;
    ASSERT_EQ(manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    // Fixes the device at 22050 Hz, the rate in which the mixed frames are counted below.
    ASSERT_EQ(manager.setPrimaryBufferFormat(2, 22050, 16), S_OK);
    IDirectSound8* second = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DS_OK);
    ASSERT_EQ(second->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // 22050 * 2 / 5 is 8820 bytes, or 4410 frames of 2 bytes. The buffer is never filled, because
    // frames are counted here and not loudness.
    desc.dwBufferBytes = 22050 * 2 / 5;  // 200 ms
    desc.lpwfxFormat = &mono;
    IDirectSoundBuffer* sound = nullptr;
    ASSERT_EQ(second->CreateSoundBuffer(&desc, &sound, nullptr), DS_OK);
    const std::uint64_t before = dova::dsound::mixedFrames();
    ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Status starts as playing so that the loop asks at least once. The deadline turns a buffer
    // that is never mixed into a failure instead of a hang.
    for (DWORD status = DSBSTATUS_PLAYING; status & DSBSTATUS_PLAYING;) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "still playing";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(sound->GetStatus(&status), DS_OK);
    }
    // 200 ms at 22050 Hz are 4410 frames, with 5% or about 220 frames allowed either way.
    EXPECT_NEAR(static_cast<double>(dova::dsound::mixedFrames() - before), 22050 * 0.2, 22050 * 0.2 * 0.05);
    sound->Release();
    second->Release();
}
