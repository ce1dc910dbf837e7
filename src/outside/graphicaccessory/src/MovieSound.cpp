#include "MovieSound.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dsound/dsound.h"

namespace quandel {
namespace {

constexpr DWORD kRate = 44100;

// One playback object for all movies of the process, made at the first sound and kept.
IDirectSound8* playback() {
    static std::once_flag once;
    static IDirectSound8* ds = nullptr;
    std::call_once(once, [] {
        IDirectSound8* made = nullptr;
        if (FAILED(DirectSoundCreate8(nullptr, &made, nullptr)) || !made) return;
        if (FAILED(made->SetCooperativeLevel(nullptr, DSSCL_PRIORITY))) {
            made->Release();
            return;
        }
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        if (SUCCEEDED(made->CreateSoundBuffer(&desc, &primary, nullptr)) && primary) {
            WAVEFORMATEX f{};
            f.wFormatTag = WAVE_FORMAT_PCM;
            f.nChannels = 2;
            f.nSamplesPerSec = kRate;
            f.wBitsPerSample = 16;
            f.nBlockAlign = 4;
            f.nAvgBytesPerSec = kRate * 4;
            primary->SetFormat(&f);
            primary->Release();
        }
        ds = made;
    });
    return ds;
}

}  // namespace

MovieSound::~MovieSound() {
    // Releasing a playing buffer takes it out of the mixer first.
    if (m_buffer) m_buffer->Release();
}

bool MovieSound::playFromStart(bool goOnNearStart) {
    if (m_samples.empty() || m_failed) return false;
    if (!m_buffer) {
        IDirectSound8* ds = playback();
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = kRate;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = kRate * 2;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = static_cast<DWORD>(m_samples.size() * 2);
        desc.lpwfxFormat = &f;
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (!ds || FAILED(ds->CreateSoundBuffer(&desc, &m_buffer, nullptr)) || !m_buffer ||
            FAILED(m_buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
            if (m_buffer) m_buffer->Release();
            m_buffer = nullptr;
            m_failed = true;  // no device: the movie stays silent
            return false;
        }
        std::memcpy(p1, m_samples.data(), n1);
        m_buffer->Unlock(p1, n1, p2, n2);
        m_bytes = desc.dwBufferBytes;
        m_samples = {};
        m_samples.push_back(0);  // keeps "has sound" true
    }
    DWORD at = 0;
    if (goOnNearStart && playing() && SUCCEEDED(m_buffer->GetCurrentPosition(&at, nullptr)) &&
        std::min<DWORD>(at, m_bytes - at) <= m_bytes / 4)
        return true;
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
    m_wrap = false;
    return SUCCEEDED(m_buffer->Play(0, 0, 0));
}

void MovieSound::wrapAround(bool wrap) {
    if (!m_buffer || wrap == m_wrap || !playing()) return;
    // A track asked to stop wrapping before it came round (the picture a little ahead of it) wraps
    // this once more.
    DWORD at = 0;
    if (!wrap && (FAILED(m_buffer->GetCurrentPosition(&at, nullptr)) || at > m_bytes / 2)) return;
    // Play on a playing buffer changes only whether it loops.
    if (SUCCEEDED(m_buffer->Play(0, 0, wrap ? DSBPLAY_LOOPING : 0))) m_wrap = wrap;
}

bool MovieSound::pastHalf() const {
    DWORD at = 0;
    return playing() && SUCCEEDED(m_buffer->GetCurrentPosition(&at, nullptr)) && at > m_bytes / 2;
}

bool MovieSound::playing() const {
    DWORD status = 0;
    return m_buffer && SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

void MovieSound::stop() {
    if (m_buffer) m_buffer->Stop();
}

}  // namespace quandel
