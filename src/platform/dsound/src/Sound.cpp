// Wave sounds made through the sound manager.
#include <utility>

#include "dsound/SoundManager.h"

CSound::CSound(std::vector<IDirectSoundBuffer*> buffers, DWORD creationFlags)
    : m_buffers(std::move(buffers)), m_creationFlags(creationFlags) {}

CSound::~CSound() {
    // Releasing takes a playing buffer out of the mixer first.
    for (IDirectSoundBuffer* b : m_buffers) b->Release();
}

HRESULT CSound::play(DWORD priority, DWORD flags, LONG volume, LONG frequency, LONG pan) {
    // Having no buffers is reported before back() below, which needs at least one element.
    if (m_buffers.empty()) return CO_E_NOTINITIALIZED;
    // The neutral values 0, -1 and 0 pass without any control flag. Any other value needs its
    // flag, and is refused before a buffer is touched.
    if ((volume != 0 && !(m_creationFlags & DSBCAPS_CTRLVOLUME)) ||
        (frequency != -1 && !(m_creationFlags & DSBCAPS_CTRLFREQUENCY)) ||
        (pan != 0 && !(m_creationFlags & DSBCAPS_CTRLPAN)))
        return DSERR_CONTROLUNAVAIL;
    // Stays the choice when no idle buffer is found, so the last buffer then gets the new settings
    // while it is sounding.
    IDirectSoundBuffer* buffer = m_buffers.back();
    for (IDirectSoundBuffer* b : m_buffers) {
        DWORD status = 0;
        if (SUCCEEDED(b->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING)) {
            buffer = b;
            break;
        }
    }
    HRESULT hr = S_OK;
    // Set even for neutral values: buffers are reused, so after a play at -602 a play at 0 would
    // otherwise stay quiet.
    if (m_creationFlags & DSBCAPS_CTRLVOLUME) hr = buffer->SetVolume(volume);
    if (SUCCEEDED(hr) && (m_creationFlags & DSBCAPS_CTRLFREQUENCY))
        hr = buffer->SetFrequency(frequency == -1 ? DSBFREQUENCY_ORIGINAL : static_cast<DWORD>(frequency));
    if (SUCCEEDED(hr) && (m_creationFlags & DSBCAPS_CTRLPAN)) hr = buffer->SetPan(pan);
    if (FAILED(hr)) return hr;
    return buffer->Play(0, priority, flags);
}

HRESULT CSound::stop() {
    HRESULT result = S_OK;
    for (IDirectSoundBuffer* b : m_buffers) {
        HRESULT hr = b->Stop();
        // The first failure is kept for the caller, and the loop still goes on to stop the
        // remaining buffers.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT CSound::reset() {
    HRESULT result = S_OK;
    for (IDirectSoundBuffer* b : m_buffers) {
        // Only the position changes; a playing buffer isn't stopped here.
        HRESULT hr = b->SetCurrentPosition(0);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

BOOL CSound::isSoundPlaying() const {
    for (IDirectSoundBuffer* b : m_buffers) {
        DWORD status = 0;
        if (SUCCEEDED(b->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) return TRUE;
    }
    return FALSE;
}
