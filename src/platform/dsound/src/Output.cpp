// The playback object on one SDL2 output device, and its primary buffer,
// whose format is the device's format.
#include <atomic>
#include <cstring>
#include <mutex>

#include "AudioSystem.h"
#include "dsound/dsound.h"

namespace {

using dova::dsound::detail::ensureAudio;
using dova::dsound::detail::formatForBits;

class Output;

class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    explicit PrimaryBuffer(Output* owner);
    ~PrimaryBuffer() override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;

private:
    std::atomic<ULONG> m_refs{1};
    Output* m_owner;
};

class Output final : public IDirectSound8 {
public:
    ~Output() override {
        if (m_device) SDL_CloseAudioDevice(m_device);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    // The window and level decide nothing here: there is one output device per object.
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        m_level = level;
        return DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void*) override {
        if (!desc || !buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) return DSERR_UNSUPPORTED;
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        if (m_level == 0) return DSERR_INVALIDCALL;  // no cooperative level yet
        *buffer = new PrimaryBuffer(this);
        return DS_OK;
    }

    HRESULT open(const WAVEFORMATEX& f) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(f.nSamplesPerSec);
        want.format = formatForBits(f.wBitsPerSample);
        want.channels = static_cast<Uint8>(f.nChannels);
        want.samples = 1024;
        want.callback = [](void*, Uint8* stream, int len) {
            std::memset(stream, 0, static_cast<size_t>(len));
        };
        std::lock_guard<std::mutex> g(m_lock);
        // Some drivers open one output at a time: the old device goes first.
        if (m_device) SDL_CloseAudioDevice(m_device);
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        HRESULT hr = DS_OK;
        if (m_device) {
            m_format = f;
        } else {
            hr = DSERR_NODRIVER;
            want.freq = static_cast<int>(m_format.nSamplesPerSec);
            want.format = formatForBits(m_format.wBitsPerSample);
            want.channels = static_cast<Uint8>(m_format.nChannels);
            m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        }
        if (m_device) SDL_PauseAudioDevice(m_device, 0);
        return hr;
    }
    WAVEFORMATEX format() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_format;
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    SDL_AudioDeviceID m_device = 0;
    WAVEFORMATEX m_format{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    DWORD m_level = 0;
};

PrimaryBuffer::PrimaryBuffer(Output* owner) : m_owner(owner) {
    m_owner->AddRef();
}
PrimaryBuffer::~PrimaryBuffer() {
    m_owner->Release();
}
HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels == 0 || f->nChannels > 8 ||
        f->nSamplesPerSec == 0 || !formatForBits(f->wBitsPerSample))
        return DSERR_BADFORMAT;
    return m_owner->open(*f);
}
HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) {
    if (format && size >= sizeof(WAVEFORMATEX)) *format = m_owner->format();
    if (written) *written = sizeof(WAVEFORMATEX);
    return DS_OK;
}

}  // namespace

HRESULT DirectSoundCreate8(const DSGUID* device, IDirectSound8** sound, void*) {
    if (!sound) return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (device && !isNullGuid(*device)) return DSERR_NODRIVER;  // one output: the default
    if (!ensureAudio()) return DSERR_NODRIVER;
    auto* out = new Output;
    HRESULT hr = out->open(WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0});
    if (hr != DS_OK) {
        out->Release();
        return hr;
    }
    *sound = out;
    return DS_OK;
}
