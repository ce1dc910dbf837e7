#include "MovieSound.h"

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

bool MovieSound::playFromStart() {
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
        m_samples = {};
        m_samples.push_back(0);  // keeps "has sound" true
    }
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
    return SUCCEEDED(m_buffer->Play(0, 0, 0));
}

void MovieSound::stop() {
    if (m_buffer) m_buffer->Stop();
}

}  // namespace quandel
