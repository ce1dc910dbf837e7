// DirectSound 8 on SDL2 audio: the capture side (capture object, looping
// capture buffer with position notifications) and the playback object with
// its primary buffer. Interfaces are abstract classes with reference counts
// (Release frees at zero); results are HRESULT codes. Without a sound card
// playback opens SDL's "dummy" device; capture then has no device and fails.
// Notification events are dova::Event objects (auto or manual reset), set on
// SDL's audio thread. Secondary (playback) buffers are not offered yet:
// CreateSoundBuffer answers DSERR_UNSUPPORTED for them.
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

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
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

protected:
    virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound8 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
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
}  // namespace dova::dsound
