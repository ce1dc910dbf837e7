// The playback object the main program creates for its window and hands to
// the smiley player: one DirectSound 8 object on the default output device.
// Used on the thread that owns it.
#pragma once

#include "dsound/dsound.h"

class CSoundManager {
public:
    CSoundManager() = default;
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Releases a held object, creates one on the default device and sets its
    // cooperative level for the window. The first failure's code, else 0.
    HRESULT initialize(HWND window, DWORD cooperativeLevel);
    // PCM format of the primary buffer; CO_E_NOTINITIALIZED before initialize.
    HRESULT setPrimaryBufferFormat(DWORD channels, DWORD samplesPerSec, DWORD bitsPerSample);
    // Releases the object (nothing when none is held).
    void release();

    IDirectSound8* getDirectSound() const { return m_pDS; }

private:
    IDirectSound8* m_pDS = nullptr;
};
