// The playback object the main program creates for its window and hands to
// the smiley player: one DirectSound 8 object on the default output device,
// and the wave sounds made through it. The manager is set up on the thread
// that owns it; sounds may be made, played and deleted from any thread while
// it lives.
#pragma once

#include <cstddef>
#include <vector>

#include "dsound/dsound.h"

// A whole WAV file read into memory. Compressed formats SDL decodes (ADPCM)
// come out as 16-bit PCM, 24-bit PCM as 32-bit PCM.
class CWaveFile {
public:
    CWaveFile() = default;
    ~CWaveFile() = default;
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Reads the file; E_FAIL for a missing or damaged file (chunk sizes past
    // the end, a format SDL can't decode, no samples). Replaces what was read.
    HRESULT open(LPCWSTR path);
    // The same from bytes in memory.
    HRESULT openMemory(const void* bytes, size_t size);
    void close();

    // The sample format after decoding; null before a successful open.
    const WAVEFORMATEX* getFormat() const { return m_data.empty() ? nullptr : &m_format; }
    DWORD getSize() const { return static_cast<DWORD>(m_data.size()); }
    const BYTE* getData() const { return m_data.data(); }

private:
    WAVEFORMATEX m_format{};
    std::vector<BYTE> m_data;
};

// A wave sound: one or more secondary buffers holding the same file, so that
// several plays can overlap. Deleting it stops and releases its buffers.
class CSound {
public:
    CSound(std::vector<IDirectSoundBuffer*> buffers, DWORD creationFlags);
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Plays on the first buffer that is not playing (else the last one) from
    // its position. Volume, frequency (-1: the file's own) and pan are set
    // when the sound was made with their DSBCAPS_CTRL* flag; a value other
    // than the default without its flag is DSERR_CONTROLUNAVAIL.
    HRESULT play(DWORD priority = 0, DWORD flags = 0, LONG volume = 0, LONG frequency = -1, LONG pan = 0);
    // Stops every buffer (positions kept).
    HRESULT stop();
    // Every buffer back to position 0.
    HRESULT reset();
    BOOL isSoundPlaying() const;

    DWORD getBufferCount() const { return static_cast<DWORD>(m_buffers.size()); }
    IDirectSoundBuffer* getBuffer(DWORD index) const {
        return index < m_buffers.size() ? m_buffers[index] : nullptr;
    }

private:
    std::vector<IDirectSoundBuffer*> m_buffers;
    DWORD m_creationFlags;
};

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

    // A sound of the WAV file at `path` in `numberOfBuffers` static buffers
    // with `creationFlags` (DSBCAPS_*); the 3D algorithm is accepted and
    // unused. CO_E_NOTINITIALIZED before initialize, E_INVALIDARG for null
    // arguments or no buffers, E_FAIL for a missing or damaged file, else the
    // failing call's code; *sound is null on failure.
    HRESULT create(CSound** sound, LPCWSTR path, DWORD creationFlags = 0, DSGUID guid3DAlgorithm = DSGUID{},
                   DWORD numberOfBuffers = 1);

    IDirectSound8* getDirectSound() const { return m_pDS; }

private:
    IDirectSound8* m_pDS = nullptr;
};
