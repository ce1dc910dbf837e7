// Microphone capture into a ring of ten 40 ms chunks on a worker thread; the
// record bar takes the sound out in pieces with read() from its own thread.
// The worker copies whole chunks from the capture buffer each time a chunk is
// complete and wakes at once on stop. A reader that fell a whole ring behind
// skips to the oldest chunk still intact (and logs it); copies in and out of
// the ring take a short lock, so a lapped reader never gets torn sound. The
// ring is freed only once the worker has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Event.h"
#include "dsound/dsound.h"
#include "shell/WorkerThread.h"

class CSoundCapture : public CWorkerThread {
public:
    static constexpr DWORD kChunks = 10;
    static constexpr DWORD kChunksPerSecond = 25;  // 40 ms of sound each
    static constexpr unsigned kStopWaitMs = 1000;

    // Null device: the first capture device that has an id of its own.
    CSoundCapture(const DSGUID* device, int channels, int bytesPerSample, int samplesPerSec);
    ~CSoundCapture() override;

    // 0 when capture runs, else -1.
    int start();
    // Stops the worker (at most 1000 ms), frees the ring, clears the totals and
    // releases the device objects. Always 0.
    int stop();
    // Copies unread sound: -1 without destination or ring or with less than one
    // chunk unread; otherwise at most *bytes, *bytes set to what was copied, 0.
    int read(void* destination, DWORD* bytes);

    const WAVEFORMATEX& format() const { return m_format; }
    DWORD chunkSize() const { return m_chunk; }
    DWORD bufferSize() const { return m_bufferSize; }
    const std::vector<DWORD>& notificationPositions() const { return m_positions; }
    std::uint64_t writtenTotal() const { return m_written.load(); }
    std::uint64_t readTotal() const { return m_read.load(); }
    const DSGUID& device() const { return m_device; }

protected:
    int run() override;
    // Chunk and buffer sizes from the format and a ring of that size.
    bool makeRing();
    // Appends captured bytes to the ring (the worker's side).
    void appendToRing(const std::uint8_t* bytes, DWORD count);

private:
    void takeCaptured();
    void releaseDevice();
    void freeRing();

    DSGUID m_device{};
    WAVEFORMATEX m_format{};
    IDirectSoundCapture* m_capture = nullptr;
    IDirectSoundCaptureBuffer* m_buffer = nullptr;
    IDirectSoundNotify* m_notify = nullptr;
    std::unique_ptr<dova::Event> m_event;
    std::vector<DWORD> m_positions;
    DWORD m_chunk = 0;
    DWORD m_bufferSize = 0;
    DWORD m_nextOffset = 0;
    std::unique_ptr<std::uint8_t[]> m_ring;
    std::atomic<std::uint8_t*> m_ringView{nullptr};
    std::atomic<std::uint64_t> m_written{0};
    std::atomic<std::uint64_t> m_read{0};
    std::mutex m_ringLock;  // the ring's bytes while they are copied in or out
};

// The record bar's WAV file object. The program never opens a file with it;
// close() finishes one only if a file is open.
class CWaveFileWriter {
public:
    CWaveFileWriter();
    virtual ~CWaveFileWriter();
    void close();
    bool isOpen() const { return m_open; }
    const WAVEFORMATEX& format() const { return m_format; }

private:
    WAVEFORMATEX m_format;
    std::wstring m_name, m_path;
    bool m_open = false;
    DWORD m_dataBytes = 0, m_samples = 0, m_written = 0;
};
