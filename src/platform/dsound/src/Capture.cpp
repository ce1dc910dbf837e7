// Capture on SDL2: the device callback writes into the looping capture
// buffer and sets the notification events it passes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "AudioSystem.h"
#include "base/Unicode.h"
#include "dsound/dsound.h"

namespace {

using dova::dsound::detail::ensureAudio;
using dova::dsound::detail::formatForBits;

// The id depends on the name alone, so an id handed out by enumeration can be matched later by
// hashing the current names again. Devices with equal names share one id.
DSGUID guidOfName(const std::string& name) {
    // Two FNV-1a halves of the name; never all zero.
    DSGUID g{};
    std::uint64_t h1 = 1469598103934665603ull, h2 = 0x84222325cbf29ce4ull;
    for (unsigned char c : name) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 0x100000001b3ull + 7;
    }
    std::memcpy(g.bytes, &h1, 8);
    std::memcpy(g.bytes + 8, &h2, 8);
    // An all-zero id would be taken for the default device, so one bit is forced on.
    g.bytes[15] |= 1;
    return g;
}

std::vector<std::string> captureDeviceNames() {
    std::vector<std::string> names;
    // SDL returns -1 when it can't list the devices; the loop then doesn't run and the list is
    // empty.
    int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    return names;
}

class CaptureBuffer;

// Lives inside its CaptureBuffer and has no count of its own: references go to the owner, so a
// held notification interface keeps the whole buffer alive.
class Notify final : public IDirectSoundNotify {
public:
    explicit Notify(CaptureBuffer* owner) : m_owner(owner) {}
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

private:
    CaptureBuffer* m_owner;
};

class CaptureBuffer final : public dova::RefCounted<IDirectSoundCaptureBuffer> {
public:
    CaptureBuffer(const WAVEFORMATEX& format, DWORD size)
        : m_format(format), m_data(size, 0), m_notify(this) {}
    ~CaptureBuffer() override {
        // Closing waits for a running callback, so none can touch the members destroyed after this
        // body.
        if (m_device) SDL_CloseAudioDevice(m_device);
    }

    // Opens the device paused; nothing is captured until Start. The last argument, 0, allows no
    // format changes, so SDL converts and the callback gets exactly the format asked for. With 512
    // frames a block, the position moves about every 32 ms at 16000 Hz.
    HRESULT open(const char* deviceName) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(m_format.nSamplesPerSec);
        want.format = formatForBits(m_format.wBitsPerSample);
        want.channels = static_cast<Uint8>(m_format.nChannels);
        want.samples = 512;
        want.callback = &CaptureBuffer::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(deviceName, 1, &want, &have, 0);
        return m_device ? DS_OK : DSERR_NODRIVER;
    }

    HRESULT GetNotify(IDirectSoundNotify** notify) override {
        if (!notify) return DSERR_INVALIDPARAM;
        m_notify.AddRef();
        *notify = &m_notify;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override {
        if (format && size >= sizeof(WAVEFORMATEX)) *format = m_format;
        if (written) *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = m_capturing ? (DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING) : 0;
        return DS_OK;
    }
    // Both positions are the same because captured() copies the data and moves m_write under one
    // lock: whatever lies before m_write is complete.
    HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (capture) *capture = m_write;
        if (read) *read = m_write;
        return DS_OK;
    }
    // Gives pointers straight into the ring, in two parts when the range wraps. With a size of
    // 1000, offset 900 and 300 bytes, p1 covers the 100 bytes at 900 and p2 the 200 at the start.
    // Capture goes on meanwhile, so callers should read only what lies behind the read position.
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2,
                 DWORD flags) override {
        const DWORD size = static_cast<DWORD>(m_data.size());
        if (flags & DSCBLOCK_ENTIREBUFFER) bytes = size;
        if (!p1 || !n1 || offset >= size || bytes > size) return DSERR_INVALIDPARAM;
        *p1 = m_data.data() + offset;
        *n1 = std::min(bytes, size - offset);
        DWORD rest = bytes - *n1;
        if (p2) *p2 = rest ? m_data.data() : nullptr;
        if (n2) *n2 = rest;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }
    // The flags are ignored: capture loops in any case, and goes on from where Stop left the
    // position.
    HRESULT Start(DWORD) override {
        if (!m_device) return DSERR_NODRIVER;
        m_capturing = true;
        SDL_PauseAudioDevice(m_device, 0);
        return DS_OK;
    }
    HRESULT Stop() override {
        if (m_device) SDL_PauseAudioDevice(m_device, 1);
        // Cleared after the pause, so that setPositions keeps refusing until the device has been
        // told to stop.
        m_capturing = false;
        return DS_OK;
    }

    // Replaces the whole list; a count of 0 clears it. The events are kept as plain pointers, so
    // they must outlive any capture that can set them.
    HRESULT setPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
        if (count && !positions) return DSERR_INVALIDPARAM;
        if (m_capturing) return DSERR_INVALIDCALL;
        std::lock_guard<std::mutex> g(m_lock);
        m_positions.assign(positions, positions + count);
        return DS_OK;
    }

private:
    static void callback(void* self, Uint8* stream, int len) {
        static_cast<CaptureBuffer*>(self)->captured(stream, static_cast<DWORD>(len));
    }
    // Runs on SDL's audio thread and splits the block at the end of the ring. With a size of 1000,
    // m_write 900 and 250 new bytes, the first pass fills 900 to 999 and the second 0 to 149,
    // leaving m_write at 150. The size must not be 0, or the loop would never end;
    // CreateCaptureBuffer refuses that.
    void captured(const Uint8* bytes, DWORD count) {
        std::vector<dova::Event*> fire;
        {
            std::lock_guard<std::mutex> g(m_lock);
            const DWORD size = static_cast<DWORD>(m_data.size());
            while (count > 0) {
                DWORD n = std::min(count, size - m_write);
                std::memcpy(m_data.data() + m_write, bytes, n);
                // Each pass matches the offsets it has just filled, start included and end
                // excluded, so neighbouring passes don't both fire one offset. An offset at or
                // past the buffer size never matches.
                for (const auto& p : m_positions)
                    if (p.dwOffset >= m_write && p.dwOffset < m_write + n && p.hEventNotify)
                        fire.push_back(p.hEventNotify);
                m_write = (m_write + n) % size;
                bytes += n;
                count -= n;
            }
        }
        // Set after the lock is released, so a woken thread can ask for the position without
        // waiting for this one.
        for (dova::Event* e : fire) e->set();
    }

    friend class Notify;
    WAVEFORMATEX m_format;
    std::vector<std::uint8_t> m_data;
    Notify m_notify;
    SDL_AudioDeviceID m_device = 0;
    // Atomic because GetStatus and setPositions read it without taking m_lock.
    std::atomic<bool> m_capturing{false};
    std::mutex m_lock;
    // Offset of the next byte to write, kept below the buffer size; guarded by m_lock, as is the
    // position list.
    DWORD m_write = 0;
    std::vector<DSBPOSITIONNOTIFY> m_positions;
};

ULONG Notify::AddRef() {
    return m_owner->AddRef();
}
ULONG Notify::Release() {
    return m_owner->Release();
}
HRESULT Notify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    return m_owner->setPositions(count, positions);
}

class Capture final : public dova::RefCounted<IDirectSoundCapture> {
public:
    explicit Capture(std::string device) : m_device(std::move(device)) {}
    // The block size must agree with the other fields: 2 channels of 16 bits need 4. The device is
    // opened here rather than in Start, so a missing one shows up at creation. The new buffer
    // keeps no reference to this object.
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                void*) override {
        if (!desc || !buffer || !desc->lpwfxFormat || desc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels == 0 || f.nChannels > 8 || f.nSamplesPerSec == 0 ||
            !formatForBits(f.wBitsPerSample) || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
            return DSERR_BADFORMAT;
        auto* b = new CaptureBuffer(f, desc->dwBufferBytes);
        HRESULT hr = b->open(m_device.empty() ? nullptr : m_device.c_str());
        if (hr != DS_OK) {
            b->Release();
            return hr;
        }
        *buffer = b;
        return DS_OK;
    }

private:
    // Empty stands for the default device, which SDL is asked for with a null name.
    std::string m_device;
};

}  // namespace

HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW callback, void* context) {
    if (!callback) return DSERR_INVALIDPARAM;
    if (!ensureAudio()) return DSERR_NODRIVER;
    std::vector<std::string> names = captureDeviceNames();
    // No devices is a success without callbacks; the default entry is reported only when there is
    // something behind it.
    if (names.empty()) return DS_OK;
    if (!callback(nullptr, L"Primary Sound Capture Driver", L"", context)) return DS_OK;
    for (const auto& name : names) {
        // The id and the wide name live for one turn of the loop, so a callback that wants to keep
        // them must copy them.
        DSGUID g = guidOfName(name);
        std::wstring w = dova::utf8ToWide(name);
        if (!callback(&g, w.c_str(), L"", context)) break;
    }
    return DS_OK;
}

HRESULT DirectSoundCaptureCreate8(const DSGUID* device, IDirectSoundCapture** capture, void*) {
    if (!capture) return DSERR_INVALIDPARAM;
    *capture = nullptr;
    if (!ensureAudio()) return DSERR_NODRIVER;
    std::vector<std::string> names = captureDeviceNames();
    if (names.empty()) return DSERR_NODRIVER;
    std::string chosen;
    if (device && !isNullGuid(*device)) {
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::string& n) { return guidOfName(n) == *device; });
        // A device that has gone since its id was handed out ends here; there is no fallback to
        // the default one.
        if (it == names.end()) return DSERR_NODRIVER;
        chosen = *it;
    }
    *capture = new Capture(chosen);
    return DS_OK;
}
