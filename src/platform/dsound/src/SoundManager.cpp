/*
 * Holds one DirectSound object and builds sounds from wave files with it. A successful initialize
 * comes first: without the object, setting the primary format and creating sounds both return
 * CO_E_NOTINITIALIZED. A file is loaded once and its samples are copied into each requested
 * buffer, and the buffers then pass to a new CSound that the caller deletes.
 */
#include "dsound/SoundManager.h"

#include <cstring>

CSoundManager::~CSoundManager() {
    release();
}

HRESULT CSoundManager::initialize(HWND window, DWORD cooperativeLevel) {
    // Drops the object of an earlier call, whose reference would be lost when the pointer is
    // overwritten.
    release();
    HRESULT hr = DirectSoundCreate8(nullptr, &m_pDS, nullptr);
    if (FAILED(hr)) return hr;
    hr = m_pDS->SetCooperativeLevel(window, cooperativeLevel);
    if (FAILED(hr)) return hr;
    return S_OK;
}

HRESULT CSoundManager::setPrimaryBufferFormat(DWORD channels, DWORD samplesPerSec, DWORD bitsPerSample) {
    if (!m_pDS) return CO_E_NOTINITIALIZED;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = m_pDS->CreateSoundBuffer(&desc, &primary, nullptr);
    if (FAILED(hr)) return hr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    // For 2 channels of 16 bits this is 16 / 8 * 2 = 4 bytes per frame, and at 22050 Hz 88200
    // bytes per second.
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    hr = primary->SetFormat(&format);
    // Released before the result is looked at, so a refused format doesn't leak the buffer.
    primary->Release();
    return FAILED(hr) ? hr : S_OK;
}

void CSoundManager::release() {
    if (m_pDS) m_pDS->Release();
    m_pDS = nullptr;
}

HRESULT CSoundManager::create(CSound** sound, LPCWSTR path, DWORD creationFlags, DSGUID guid3DAlgorithm,
                              DWORD numberOfBuffers) {
    // Cleared ahead of the checks, so the caller finds null after every failure.
    if (sound) *sound = nullptr;
    if (!m_pDS) return CO_E_NOTINITIALIZED;
    if (!sound || !path || numberOfBuffers < 1) return E_INVALIDARG;
    CWaveFile wave;
    HRESULT hr = wave.open(path);
    if (FAILED(hr)) return hr;
    if (wave.getSize() < DSBSIZE_MIN) return E_FAIL;
    WAVEFORMATEX format = *wave.getFormat();
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = creationFlags | DSBCAPS_STATIC;
    desc.dwBufferBytes = wave.getSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = guid3DAlgorithm;
    std::vector<IDirectSoundBuffer*> buffers;
    for (DWORD i = 0; i < numberOfBuffers; ++i) {
        IDirectSoundBuffer* buffer = nullptr;
        hr = m_pDS->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (SUCCEEDED(hr)) {
            void* p1 = nullptr;
            DWORD n1 = 0;
            hr = buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
            if (SUCCEEDED(hr)) {
                // The lock covers the whole buffer, which was made with the wave's size, so n1
                // bytes are there to read.
                std::memcpy(p1, wave.getData(), n1);
                hr = buffer->Unlock(p1, n1, nullptr, 0);
            }
            // Kept even when locking or copying failed, so that the cleanup below releases this
            // buffer along with the earlier ones.
            buffers.push_back(buffer);
        }
        if (FAILED(hr)) {
            for (IDirectSoundBuffer* b : buffers) b->Release();
            return hr;
        }
    }
    *sound = new CSound(std::move(buffers), creationFlags);
    return S_OK;
}
