// WAV files through SDL's loader, after a check of the chunk layout: SDL
// itself accepts chunks whose sizes run past the end of the file.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Path.h"
#include "dsound/SoundManager.h"

namespace {

DWORD le32(const unsigned char* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// True when the file is RIFF/WAVE and every chunk up to the data chunk, the
// data chunk included, lies inside the file, with a "fmt " chunk before it.
bool chunksFit(const unsigned char* p, size_t size) {
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    size_t at = 12;
    while (at + 8 <= size) {
        const DWORD length = le32(p + at + 4);
        if (length > size - at - 8) return false;
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (length < 16) return false;
            haveFormat = true;
        } else if (std::memcmp(p + at, "data", 4) == 0) {
            return haveFormat && length > 0;
        }
        at += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return false;
}

}  // namespace

HRESULT CWaveFile::open(LPCWSTR path) {
    close();
    if (!path) return E_INVALIDARG;
    std::string bytes;
    if (!dova::readFile(dova::resolvePath(std::wstring_view(path)), bytes)) return E_FAIL;
    return openMemory(bytes.data(), bytes.size());
}

HRESULT CWaveFile::openMemory(const void* bytes, size_t size) {
    close();
    if (!bytes || !chunksFit(static_cast<const unsigned char*>(bytes), size)) return E_FAIL;
    SDL_RWops* in = SDL_RWFromConstMem(bytes, static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF)));
    if (!in) return E_FAIL;
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(in, 1, &spec, &samples, &length)) return E_FAIL;
    WORD bits = static_cast<WORD>(SDL_AUDIO_BITSIZE(spec.format));
    bool ok = spec.channels > 0 && length > 0 && spec.freq > 0 &&
              (spec.format == AUDIO_U8 || spec.format == AUDIO_S16LSB || spec.format == AUDIO_S32LSB ||
               spec.format == AUDIO_F32LSB);
    if (ok) {
        m_format.wFormatTag = SDL_AUDIO_ISFLOAT(spec.format) ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        m_format.nChannels = spec.channels;
        m_format.nSamplesPerSec = static_cast<DWORD>(spec.freq);
        m_format.wBitsPerSample = bits;
        m_format.nBlockAlign = static_cast<WORD>(spec.channels * bits / 8);
        m_format.nAvgBytesPerSec = m_format.nSamplesPerSec * m_format.nBlockAlign;
        m_format.cbSize = 0;
        length -= length % m_format.nBlockAlign;
        m_data.assign(samples, samples + length);
    }
    SDL_FreeWAV(samples);
    return ok && !m_data.empty() ? S_OK : E_FAIL;
}

void CWaveFile::close() {
    m_data.clear();
    m_format = WAVEFORMATEX{};
}
