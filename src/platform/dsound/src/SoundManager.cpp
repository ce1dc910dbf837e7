#include "dsound/SoundManager.h"

CSoundManager::~CSoundManager() {
    release();
}

HRESULT CSoundManager::initialize(HWND window, DWORD cooperativeLevel) {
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
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    hr = primary->SetFormat(&format);
    primary->Release();
    return FAILED(hr) ? hr : S_OK;
}

void CSoundManager::release() {
    if (m_pDS) m_pDS->Release();
    m_pDS = nullptr;
}
