// DirectSound 8 on SDL2 audio: the capture side (capture object, looping
// capture buffer with position notifications) and the playback object with
// its primary buffer. Interfaces are abstract classes with reference counts
// (Release frees at zero); results are HRESULT codes. Without a sound card
// playback opens SDL's "dummy" device; capture then has no device and fails.
// Notification events are dova::Event objects (auto or manual reset), set on
// SDL's audio thread. Secondary buffers hold their whole sound in memory (PCM
// 8/16/24/32-bit or 32-bit float); SDL's audio callback converts each playing
// one to the device's rate and channels and mixes them with clipping. All
// secondary-buffer calls are safe from any thread.
#pragma once

#include <cstdint>

#include "base/Event.h"
#include "base/Win32Types.h"

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;

// A device's 16-byte id; all zero means "the default device".
struct DSGUID {
    std::uint8_t bytes[16];
};
bool operator==(const DSGUID& a, const DSGUID& b);
inline bool isNullGuid(const DSGUID& g) {
    return g == DSGUID{};
}

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    DSGUID guid3DAlgorithm;
};
struct DSCBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    DWORD dwFXCount;
    void* lpDSCFXDesc;
};
struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    dova::Event* hEventNotify;
};

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001, DSBCAPS_STATIC = 0x00000002,
                DSBCAPS_CTRLFREQUENCY = 0x00000020, DSBCAPS_CTRLPAN = 0x00000040,
                DSBCAPS_CTRLVOLUME = 0x00000080, DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001, DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001, DSBLOCK_ENTIREBUFFER = 0x00000002;
constexpr DWORD DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF;
constexpr LONG DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000, DSBPAN_CENTER = 0, DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0, DSBFREQUENCY_MIN = 100, DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3, DSSCL_WRITEPRIMARY = 4;
constexpr DWORD DSCBSTART_LOOPING = 0x00000001;
constexpr DWORD DSCBLOCK_ENTIREBUFFER = 0x00000001;
constexpr DWORD DSCBSTATUS_CAPTURING = 0x00000001, DSCBSTATUS_LOOPING = 0x00000002;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

class IDirectSoundNotify {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Each event is set when the capture position passes its offset.
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;

protected:
    virtual ~IDirectSoundNotify() = default;
};

class IDirectSoundCaptureBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetNotify(IDirectSoundNotify** notify) = 0;  // the buffer's notification interface
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Capture and read positions: bytes up to the read position are complete.
    virtual HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    virtual HRESULT Start(DWORD flags) = 0;
    virtual HRESULT Stop() = 0;

protected:
    virtual ~IDirectSoundCaptureBuffer() = default;
};

class IDirectSoundCapture {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                        void* outer) = 0;

protected:
    virtual ~IDirectSoundCapture() = default;
};

class IDirectSoundBuffer {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    // The calls below are for secondary buffers; the primary buffer answers
    // DSERR_INVALIDCALL. Volume in hundredths of a decibel (0 = full), pan
    // from DSBPAN_LEFT to DSBPAN_RIGHT, frequency in Hz (DSBFREQUENCY_ORIGINAL
    // restores the format's); each needs its DSBCAPS_CTRL* flag.
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Play position in bytes (the write position equals it: data is read
    // from memory as it plays). A one-shot play that ends goes back to 0.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    // Starts (or, playing, changes looping) from the current position.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // Stops and keeps the position.
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound8 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    // The primary buffer (DSBCAPS_PRIMARYBUFFER, no size or format) or a
    // secondary one of dwBufferBytes (DSBSIZE_MIN..DSBSIZE_MAX) in
    // *lpwfxFormat; a secondary buffer starts silent. Both need a cooperative
    // level first; the window and the level change nothing else.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;

protected:
    virtual ~IDirectSound8() = default;
};

// The capture devices: first the default one (null id), then every device
// SDL lists with an id made from its name. The callback returns FALSE to stop.
using LPDSENUMCALLBACKW = BOOL (*)(DSGUID* guid, LPCWSTR description, LPCWSTR module, void* context);
HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW callback, void* context);
// Null or a null id: the default capture device.
HRESULT DirectSoundCaptureCreate8(const DSGUID* device, IDirectSoundCapture** capture, void* outer);
HRESULT DirectSoundCreate8(const DSGUID* device, IDirectSound8** sound, void* outer);

namespace dova::dsound {
// The SDL audio driver in use ("dummy" when no real one could start), empty when none.
const char* audioDriver();
// Sample frames of sounds mixed into output devices since the program started (at each
// device's rate; overlapping sounds each count). With DOVA_SOUND_COUNT naming a file, the
// number is written there, one decimal line, whenever an output device closes and when the
// program ends, so that a run without speakers can tell whether its sounds were played.
std::uint64_t mixedFrames();
}  // namespace dova::dsound
