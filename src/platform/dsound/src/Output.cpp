// The playback objects on the process's one SDL2 output device, their primary
// buffers, whose format is the device's format, and the secondary buffers the
// device's callback mixes. Every playback object plays into the same device:
// some drivers ("dummy", "disk") open one output at a time, and a second
// object of its own would stay silent while the first is open.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/RefCounted.h"
#include "AudioSystem.h"
#include "dsound/dsound.h"

namespace {

using dova::dsound::detail::ensureAudio;
using dova::dsound::detail::formatForBits;

class Output;

class PrimaryBuffer final : public dova::RefCounted<IDirectSoundBuffer> {
public:
    explicit PrimaryBuffer(Output* owner);
    ~PrimaryBuffer() override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
    HRESULT GetStatus(DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG) override { return DSERR_INVALIDCALL; }
    HRESULT GetVolume(LONG*) override { return DSERR_INVALIDCALL; }
    HRESULT SetPan(LONG) override { return DSERR_INVALIDCALL; }
    HRESULT GetPan(LONG*) override { return DSERR_INVALIDCALL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_INVALIDCALL; }

private:
    Output* m_owner;
};

// SDL sample format of a secondary buffer's format; 0 when not playable.
SDL_AudioFormat sourceFormat(const WAVEFORMATEX& f) {
    if (f.nChannels == 0 || f.nChannels > 8 || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
        f.nSamplesPerSec > DSBFREQUENCY_MAX || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return 0;
    if (f.wFormatTag == WAVE_FORMAT_PCM) return formatForBits(f.wBitsPerSample);
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32) return AUDIO_F32LSB;
    return 0;
}

// Hundredths of a decibel to a linear factor.
float gainOf(LONG centibels) {
    return centibels <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, static_cast<float>(centibels) / 2000.0f);
}

class SecondaryBuffer;

// The one output device and its mixer, shared by every playback object. It opens
// with the first object and closes when the last one goes; its format is the one
// the last primary buffer set.
class Device {
public:
    static Device& instance() {
        // Never destroyed: the device callback may still run while the program ends.
        static Device* device = new Device;
        return *device;
    }

    void acquire() {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_users;
    }
    void release() {
        std::lock_guard<std::mutex> g(m_lock);
        if (--m_users > 0) return;
        // Closing waits for a running callback; the mixer is unused afterwards.
        if (m_device) SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

    // Opens the device in format f, or keeps it when it is open in that format already.
    // With onlyIfClosed an open device stays as it is, whatever its format.
    HRESULT open(const WAVEFORMATEX& f, bool onlyIfClosed) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_device && (onlyIfClosed || sameFormat(f, m_format))) return DS_OK;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(f.nSamplesPerSec);
        want.format = formatForBits(f.wBitsPerSample);
        want.channels = static_cast<Uint8>(f.nChannels);
        want.samples = 1024;
        want.callback = [](void* self, Uint8* stream, int len) {
            static_cast<Device*>(self)->mix(stream, len);
        };
        want.userdata = this;
        // Some drivers open one output at a time: the old device goes first.
        // The mixer lock is not held here: closing waits for the callback.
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
        {
            std::lock_guard<std::mutex> m(m_mixLock);
            m_mixFormat = m_format;
        }
        if (m_device) {
            // The format a recording of the output (SDL's disk driver) is to be read in.
            const char* driver = SDL_GetCurrentAudioDriver();
            std::printf(
                "[dsound] sound output opened: %lu frames a second, %u channels, %u bits (driver %s)\n",
                static_cast<unsigned long>(m_format.nSamplesPerSec),
                static_cast<unsigned>(m_format.nChannels), static_cast<unsigned>(m_format.wBitsPerSample),
                driver ? driver : "none");
            std::fflush(stdout);
            SDL_PauseAudioDevice(m_device, 0);
        }
        return hr;
    }
    WAVEFORMATEX format() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_format;
    }

    // Secondary buffers' state is guarded by this lock; the callback takes it.
    std::mutex& mixLock() { return m_mixLock; }
    void startPlaying(SecondaryBuffer* b) {
        if (std::find(m_playing.begin(), m_playing.end(), b) == m_playing.end()) m_playing.push_back(b);
    }
    void stopPlaying(SecondaryBuffer* b) { std::erase(m_playing, b); }
    // Under the mixer lock.
    const WAVEFORMATEX& mixFormat() const { return m_mixFormat; }

private:
    Device() = default;
    static bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
        return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
               a.wBitsPerSample == b.wBitsPerSample;
    }
    void mix(Uint8* stream, int len);

    std::mutex m_lock;  // device, format and users
    SDL_AudioDeviceID m_device = 0;
    WAVEFORMATEX m_format{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    int m_users = 0;

    std::mutex m_mixLock;
    WAVEFORMATEX m_mixFormat{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    std::vector<SecondaryBuffer*> m_playing;
    std::vector<float> m_sum, m_part;
};

class Output final : public dova::RefCounted<IDirectSound8> {
public:
    Output() { Device::instance().acquire(); }
    ~Output() override {
        Device::instance().release();
        dova::dsound::detail::writeMixedFramesFile();
    }
    // The window and level decide nothing here: all objects play on one device.
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        m_level = level;
        return DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void*) override;

    HRESULT open(const WAVEFORMATEX& f, bool onlyIfClosed = false) {
        return Device::instance().open(f, onlyIfClosed);
    }
    WAVEFORMATEX format() { return Device::instance().format(); }
    std::mutex& mixLock() { return Device::instance().mixLock(); }
    void startPlaying(SecondaryBuffer* b) { Device::instance().startPlaying(b); }
    void stopPlaying(SecondaryBuffer* b) { Device::instance().stopPlaying(b); }

private:
    DWORD m_level = 0;
};

class SecondaryBuffer final : public dova::RefCounted<IDirectSoundBuffer> {
public:
    SecondaryBuffer(Output* owner, const WAVEFORMATEX& format, SDL_AudioFormat sdlFormat, DWORD bytes,
                    DWORD caps)
        : m_owner(owner),
          m_format(format),
          m_sdlFormat(sdlFormat),
          m_caps(caps),
          m_data(bytes, sdlFormat == AUDIO_U8 ? 0x80 : 0),
          m_frequency(format.nSamplesPerSec),
          m_padding(1024u * format.nBlockAlign, sdlFormat == AUDIO_U8 ? 0x80 : 0) {
        m_format.cbSize = 0;
        m_owner->AddRef();
    }
    ~SecondaryBuffer() override {
        {
            // Out of the mixer before the data goes.
            std::lock_guard<std::mutex> g(m_owner->mixLock());
            m_owner->stopPlaying(this);
            if (m_stream) SDL_FreeAudioStream(m_stream);
        }
        m_owner->Release();
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        if (format && size >= sizeof(WAVEFORMATEX)) *format = m_format;
        if (written) *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        *status =
            (m_playingNow ? DSBSTATUS_PLAYING : 0) | (m_playingNow && m_looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        if (play) *play = m_position;
        if (write) *write = m_position;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        if (position >= m_data.size()) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        m_position = position - position % m_format.nBlockAlign;
        clearStream();
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                 DWORD flags) override {
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        const auto size = static_cast<DWORD>(m_data.size());
        if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        }
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        DWORD first = std::min(bytes, size - offset);
        *p1 = m_data.data() + offset;
        *n1 = first;
        if (p2) *p2 = first < bytes ? m_data.data() : nullptr;
        if (n2) *n2 = bytes - first;
        if (!p2 && first < bytes) return DSERR_INVALIDPARAM;  // the wrapped part needs a pointer
        return DS_OK;
    }
    HRESULT Unlock(void* p1, DWORD, void*, DWORD) override { return p1 ? DS_OK : DSERR_INVALIDPARAM; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        m_looping = (flags & DSBPLAY_LOOPING) != 0;
        if (!m_playingNow) {
            m_playingNow = true;
            clearStream();
        }
        m_owner->startPlaying(this);
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        if (m_playingNow && m_stream && !m_flushed) {
            // The position goes back over what was converted and not yet played.
            const auto size = static_cast<std::uint64_t>(m_data.size());
            const std::uint64_t unplayed = static_cast<std::uint64_t>(SDL_AudioStreamAvailable(m_stream)) /
                                           sizeof(float) / static_cast<std::uint64_t>(m_streamChannels) *
                                           m_frequency / m_streamRate * m_format.nBlockAlign;
            m_position = static_cast<DWORD>((m_position + size - std::min(unplayed % size, size)) % size);
        }
        m_playingNow = false;
        m_owner->stopPlaying(this);
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override {
        if (!(m_caps & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        m_volume = volume;
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override {
        if (!(m_caps & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!volume) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        *volume = m_volume;
        return DS_OK;
    }
    HRESULT SetPan(LONG pan) override {
        if (!(m_caps & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        m_pan = pan;
        return DS_OK;
    }
    HRESULT GetPan(LONG* pan) override {
        if (!(m_caps & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (!pan) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        *pan = m_pan;
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD frequency) override {
        if (!(m_caps & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (frequency == DSBFREQUENCY_ORIGINAL) frequency = m_format.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        if (frequency != m_frequency && m_stream) {
            // A new rate needs a new converter; what was converted is dropped.
            SDL_FreeAudioStream(m_stream);
            m_stream = nullptr;
            clearStream();
        }
        m_frequency = frequency;
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!(m_caps & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (!frequency) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_owner->mixLock());
        *frequency = m_frequency;
        return DS_OK;
    }

    // Under the mixer lock, on the audio thread: adds up to `frames` frames of
    // this buffer, in the device's rate and channels, to `sum`, and counts them
    // in `mixed`. False when a one-shot play has ended (the buffer is then
    // stopped at position 0).
    bool mixInto(float* sum, std::vector<float>& part, int frames, const WAVEFORMATEX& device,
                 std::uint64_t& mixed) {
        const int channels = device.nChannels;
        if (!m_stream || m_streamRate != device.nSamplesPerSec || m_streamChannels != channels) {
            if (m_stream) SDL_FreeAudioStream(m_stream);
            m_stream = SDL_NewAudioStream(
                m_sdlFormat, static_cast<Uint8>(m_format.nChannels), static_cast<int>(m_frequency),
                AUDIO_F32SYS, static_cast<Uint8>(channels), static_cast<int>(device.nSamplesPerSec));
            m_streamRate = device.nSamplesPerSec;
            m_streamChannels = channels;
            clearStream();
            if (!m_stream) return true;  // out of memory: silent this round
        }
        const size_t want = static_cast<size_t>(frames) * channels;
        part.resize(want);
        size_t got = 0;
        bool ended = false;
        while (got < want) {
            size_t room = want - got;
            if (m_flushed) {
                // The converter holds back a tail and pads on flush; the
                // sound's length is taken from the frames fed.
                const std::uint64_t owed = (m_fedFrames * m_streamRate + m_frequency / 2) / m_frequency;
                if (m_gotFrames >= owed) {
                    ended = true;
                    break;
                }
                room = std::min<size_t>(room, static_cast<size_t>(owed - m_gotFrames) * channels);
            }
            const int available = SDL_AudioStreamAvailable(m_stream);
            if (available > 0) {
                const size_t take = std::min<size_t>(static_cast<size_t>(available) / sizeof(float), room);
                const int n =
                    SDL_AudioStreamGet(m_stream, part.data() + got, static_cast<int>(take * sizeof(float)));
                if (n <= 0) break;
                got += static_cast<size_t>(n) / sizeof(float);
                m_gotFrames += static_cast<size_t>(n) / sizeof(float) / channels;
                continue;
            }
            if (m_flushed) {
                ended = true;
                break;
            }
            // Feed about what this block still needs, so that little is converted ahead of a stop.
            const std::uint64_t needFrames = (want - got) / channels * m_frequency / m_streamRate + 16;
            const DWORD n = static_cast<DWORD>(
                std::min<std::uint64_t>({needFrames * m_format.nBlockAlign, 4096ull * m_format.nBlockAlign,
                                         m_data.size() - m_position}));
            if (SDL_AudioStreamPut(m_stream, m_data.data() + m_position, static_cast<int>(n)) != 0) break;
            m_position += n;
            m_fedFrames += n / m_format.nBlockAlign;
            if (m_position >= m_data.size()) {
                m_position = 0;
                if (!m_looping) {
                    SDL_AudioStreamPut(m_stream, m_padding.data(), static_cast<int>(m_padding.size()));
                    SDL_AudioStreamFlush(m_stream);
                    m_flushed = true;
                }
            }
        }
        const float volume = gainOf(m_volume);
        const float left = m_pan > 0 ? volume * gainOf(-m_pan) : volume;
        const float right = m_pan < 0 ? volume * gainOf(m_pan) : volume;
        for (size_t i = 0; i < got; ++i) {
            const size_t c = i % static_cast<size_t>(channels);
            sum[i] += part[i] * (channels < 2 || c > 1 ? volume : (c == 0 ? left : right));
        }
        mixed += got / static_cast<size_t>(channels);
        if (ended) {
            m_playingNow = false;
            clearStream();
            return false;
        }
        return true;
    }

private:
    Output* m_owner;
    WAVEFORMATEX m_format;
    SDL_AudioFormat m_sdlFormat;
    DWORD m_caps;
    std::vector<Uint8> m_data;
    // Guarded by the owner's mixer lock.
    bool m_playingNow = false, m_looping = false, m_flushed = false;
    DWORD m_position = 0;
    DWORD m_frequency;
    LONG m_volume = 0, m_pan = 0;
    SDL_AudioStream* m_stream = nullptr;
    DWORD m_streamRate = 0;
    int m_streamChannels = 0;
    std::uint64_t m_fedFrames = 0, m_gotFrames = 0;  // since the converter was last cleared
    std::vector<Uint8> m_padding;                    // silence pushed after a one-shot's end

    // Under the mixer lock: drops what was converted and not yet played.
    void clearStream() {
        if (m_stream) SDL_AudioStreamClear(m_stream);
        m_flushed = false;
        m_fedFrames = m_gotFrames = 0;
    }
};

HRESULT Output::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void*) {
    if (!desc || !buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (m_level == 0) return DSERR_INVALIDCALL;  // no cooperative level yet
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        *buffer = new PrimaryBuffer(this);
        return DS_OK;
    }
    if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    SDL_AudioFormat sdlFormat = sourceFormat(*desc->lpwfxFormat);
    if (!sdlFormat) return DSERR_BADFORMAT;
    *buffer = new SecondaryBuffer(this, *desc->lpwfxFormat, sdlFormat, desc->dwBufferBytes, desc->dwFlags);
    return DS_OK;
}

void Device::mix(Uint8* stream, int len) {
    std::lock_guard<std::mutex> g(m_mixLock);
    const WAVEFORMATEX& f = m_mixFormat;
    const int sampleBytes = f.wBitsPerSample / 8;
    const int samples = len / sampleBytes;
    const int frames = samples / f.nChannels;
    m_sum.assign(static_cast<size_t>(samples), 0.0f);
    std::uint64_t mixed = 0;
    for (size_t i = 0; i < m_playing.size();) {
        if (m_playing[i]->mixInto(m_sum.data(), m_part, frames, f, mixed))
            ++i;
        else
            m_playing.erase(m_playing.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (mixed) dova::dsound::detail::countMixedFrames(mixed);
    for (int i = 0; i < samples; ++i) {
        float v = std::clamp(m_sum[static_cast<size_t>(i)], -1.0f, 1.0f);
        switch (sampleBytes) {
            case 1:
                stream[i] = static_cast<Uint8>(std::lround(v * 127.0f) + 128);
                break;
            case 2: {
                auto s = static_cast<Sint16>(std::lround(v * 32767.0f));
                std::memcpy(stream + 2 * i, &s, 2);
                break;
            }
            default: {
                auto s = static_cast<Sint32>(std::llround(static_cast<double>(v) * 2147483647.0));
                std::memcpy(stream + 4 * i, &s, 4);
                break;
            }
        }
    }
    std::memset(stream + samples * sampleBytes, f.wBitsPerSample == 8 ? 0x80 : 0,
                static_cast<size_t>(len - samples * sampleBytes));
}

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
    HRESULT hr = out->open(WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0}, true);
    if (hr != DS_OK) {
        out->Release();
        return hr;
    }
    *sound = out;
    return DS_OK;
}
