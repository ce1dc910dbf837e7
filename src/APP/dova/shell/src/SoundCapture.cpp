/*
 * Records PCM sound from a DirectSound capture device into a ring in memory, from which another
 * thread takes it. start() opens the device, sizes the ring and starts the worker; the device then
 * signals one event at the end of each chunk, run() wakes, takeCaptured() copies the finished
 * chunks into the ring, and read() hands them on. Two running totals, bytes written and bytes
 * read, describe the ring, and their remainders by the buffer size are the positions in it. Ring
 * and device must outlive the worker, so stop() and the destructor release them only after it has
 * ended.
 */
#include "shell/SoundCapture.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "shell/Log.h"

namespace {

std::atomic<bool> g_toldNoDevice{false};  // the missing capture device was told on the console

// Returning TRUE continues the enumeration and FALSE ends it. The entry for the default device
// comes without an id and is skipped, so the first real device wins; when there is none, the
// caller's id stays as it was.
BOOL pickFirstWithId(DSGUID* id, LPCWSTR, LPCWSTR, void* context) {
    if (!id || isNullGuid(*id)) return TRUE;
    *static_cast<DSGUID*>(context) = *id;
    return FALSE;
}

}  // namespace

CSoundCapture::CSoundCapture(const DSGUID* device, int channels, int bytesPerSample, int samplesPerSec) {
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<WORD>(channels);
    m_format.nSamplesPerSec = static_cast<DWORD>(samplesPerSec);
    m_format.nBlockAlign = static_cast<WORD>(channels * bytesPerSample);
    // For one channel, 2 bytes per sample and 48000 samples: 2 bytes per frame, 96000 bytes per
    // second, 16 bits.
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.wBitsPerSample = static_cast<WORD>(8 * bytesPerSample);
    m_format.cbSize = 0;
    if (device)
        m_device = *device;
    else
        DirectSoundCaptureEnumerateW(pickFirstWithId, &m_device);
}

CSoundCapture::~CSoundCapture() {
    // The ring goes only after the worker has ended, however long that takes.
    stopEvent().set();
    if (m_event) m_event->set();
    // The worker waits on the event without a time limit, so each wait that runs out signals it
    // again before trying once more.
    while (CWorkerThread::stop(kStopWaitMs) != 0) {
        if (m_event) m_event->set();
    }
    freeRing();
    releaseDevice();
}

bool CSoundCapture::makeRing() {
    std::lock_guard<std::mutex> g(m_ringLock);
    // A zero block size would divide by zero below, and too low a rate would give an empty chunk.
    if (m_format.nBlockAlign == 0 || m_format.nAvgBytesPerSec < kChunksPerSecond) return false;
    m_chunk = m_format.nAvgBytesPerSec / kChunksPerSecond;
    // Rounded down to whole frames, so no chunk ends inside a sample: with 4-byte frames 4410
    // becomes 4408.
    m_chunk -= m_chunk % m_format.nBlockAlign;
    if (m_chunk == 0) return false;
    m_bufferSize = m_chunk * kChunks;
    m_positions.clear();
    // Offsets of the last byte of each chunk: chunks of 9600 bytes give 9599, 19199 and so on.
    for (DWORD i = 1; i <= kChunks; ++i) m_positions.push_back(m_chunk * i - 1);
    m_ring = std::make_unique<std::uint8_t[]>(m_bufferSize);
    m_ringView = m_ring.get();
    m_written = 0;
    m_read = 0;
    return true;
}

// The lock lets a copy in progress finish first; later callers find a null view and give up.
void CSoundCapture::freeRing() {
    std::lock_guard<std::mutex> g(m_ringLock);
    m_ringView = nullptr;
    m_ring.reset();
    m_written = 0;
    m_read = 0;
}

void CSoundCapture::releaseDevice() {
    if (m_notify) m_notify->Release();
    if (m_buffer) m_buffer->Release();
    if (m_capture) m_capture->Release();
    m_notify = nullptr;
    m_buffer = nullptr;
    m_capture = nullptr;
}

int CSoundCapture::start() {
    if (isRunning()) return -1;
    // Made before the notifications, which keep a plain pointer to it.
    m_event = std::make_unique<dova::Event>(false, false);
    if (FAILED(DirectSoundCaptureCreate8(&m_device, &m_capture, nullptr))) {
        // The console says it once, and again only after a device was found meanwhile.
        if (g_toldNoDevice.exchange(true))
            logTrace("[CSoundCapture::start] no capture device");
        else
            logError("[CSoundCapture::start] no capture device");
        return -1;
    }
    g_toldNoDevice = false;
    if (!makeRing()) {
        releaseDevice();
        return -1;
    }
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = m_bufferSize;
    desc.lpwfxFormat = &m_format;
    m_nextOffset = 0;
    std::vector<DSBPOSITIONNOTIFY> notify;
    for (DWORD p : m_positions) notify.push_back({p, m_event.get()});
    // Each step needs the object made by the one before, so the chain stops at the first failure;
    // releaseDevice() skips what is still null.
    if (FAILED(m_capture->CreateCaptureBuffer(&desc, &m_buffer, nullptr)) ||
        FAILED(m_buffer->GetNotify(&m_notify)) ||
        FAILED(m_notify->SetNotificationPositions(static_cast<DWORD>(notify.size()), notify.data())) ||
        FAILED(m_buffer->Start(DSCBSTART_LOOPING))) {
        logError("[CSoundCapture::start] capture buffer failed");
        releaseDevice();
        freeRing();
        return -1;
    }
    // Started last, because run() uses the event and the buffer at once.
    if (CWorkerThread::start() != 0) {
        m_buffer->Stop();
        releaseDevice();
        freeRing();
        return -1;
    }
    return 0;
}

int CSoundCapture::stop() {
    if (isRunning()) {
        stopEvent().set();  // seen by the worker as soon as the event wakes it
        if (m_event) m_event->set();
        if (CWorkerThread::stop(kStopWaitMs) != 0) {
            // The worker may still write into the ring: it stays until the worker ends.
            logError("[CSoundCapture::stop] capture thread still running after %u ms", kStopWaitMs);
            // Ring and device stay allocated here; a later stop() or the destructor frees them.
            return 0;
        }
    }
    freeRing();
    releaseDevice();
    return 0;
}

void CSoundCapture::appendToRing(const std::uint8_t* bytes, DWORD count) {
    std::lock_guard<std::mutex> g(m_ringLock);
    std::uint8_t* ring = m_ringView.load();
    if (!ring || m_bufferSize == 0) return;
    std::uint64_t written = m_written.load();
    while (count > 0) {
        // Splits the copy at the ring's end: size 100, total 290 and 30 new bytes put 10 at offset
        // 90 and 20 at offset 0.
        DWORD at = static_cast<DWORD>(written % m_bufferSize);
        DWORD n = std::min(count, m_bufferSize - at);
        std::memcpy(ring + at, bytes, n);
        bytes += n;
        count -= n;
        written += n;
    }
    m_written.store(written);  // after the bytes: readers never see unwritten data
}

void CSoundCapture::takeCaptured() {
    if (!m_buffer) return;
    DWORD capture = 0, position = 0;
    if (FAILED(m_buffer->GetCurrentPosition(&capture, &position))) return;
    // Size 1000, next offset 900 and position 150 give -750, corrected to 250; with chunks of 100,
    // 200 bytes are taken and the next offset becomes 100.
    long available = static_cast<long>(position) - static_cast<long>(m_nextOffset);
    if (available < 0) available += static_cast<long>(m_bufferSize);
    if (available < static_cast<long>(m_chunk)) return;
    DWORD bytes = static_cast<DWORD>(available) - static_cast<DWORD>(available) % m_chunk;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(m_buffer->Lock(m_nextOffset, bytes, &p1, &n1, &p2, &n2, 0))) return;
    appendToRing(static_cast<const std::uint8_t*>(p1), n1);
    if (p2 && n2) appendToRing(static_cast<const std::uint8_t*>(p2), n2);
    m_nextOffset = (m_nextOffset + n1 + n2) % m_bufferSize;
    m_buffer->Unlock(p1, n1, p2, n2);
}

int CSoundCapture::run() {
    while (isStopRequested() != 1) {
        m_event->wait(INFINITE);
        if (isStopRequested() == 1) break;
        takeCaptured();
    }
    if (m_buffer) m_buffer->Stop();
    // Fetches whole chunks that came in after the last wake; a shorter tail is left out.
    takeCaptured();
    return 0;
}

// On entry *bytes is the room at the destination, on return the count copied. Less than one unread
// chunk gives -1 and leaves *bytes alone.
int CSoundCapture::read(void* destination, DWORD* bytes) {
    // Held only while bytes are copied: a writer that laps the reader never tears a piece.
    std::lock_guard<std::mutex> g(m_ringLock);
    std::uint8_t* ring = m_ringView.load();
    if (!destination || !bytes || !ring || m_bufferSize == 0) return -1;
    const std::uint64_t written = m_written.load();
    std::uint64_t readTotal = m_read.load();
    if (readTotal >= written || written - readTotal < m_chunk) return -1;
    // Chunk 100, size 1000, written 2500 and read 1200: 1300 unread exceeds 900, so reading
    // resumes at 1600 and 400 bytes are skipped.
    if (written - readTotal > m_bufferSize - m_chunk) {
        // Lapped: the oldest chunk may be under the writer right now.
        std::uint64_t oldest = written - (m_bufferSize - m_chunk);
        logError("[CSoundCapture::read] reader fell behind: %llu bytes skipped",
                 static_cast<unsigned long long>(oldest - readTotal));
        readTotal = oldest;
    }
    const std::uint64_t unread = written - readTotal;
    const DWORD count = unread < *bytes ? static_cast<DWORD>(unread) : *bytes;
    auto* out = static_cast<std::uint8_t*>(destination);
    DWORD done = 0;
    while (done < count) {
        DWORD at = static_cast<DWORD>((readTotal + done) % m_bufferSize);
        DWORD n = std::min(count - done, m_bufferSize - at);
        std::memcpy(out + done, ring + at, n);
        done += n;
    }
    *bytes = count;
    m_read.store(readTotal + count);
    return 0;
}

CWaveFileWriter::CWaveFileWriter() : m_format{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0} {}

CWaveFileWriter::~CWaveFileWriter() {
    close();
}

void CWaveFileWriter::close() {
    // A second call, such as the destructor's after an explicit close, ends here.
    if (!m_open) return;
    m_open = false;
    m_dataBytes = m_samples = m_written = 0;
}
