// A video file played through FFmpeg: frames decoded on the graph's streaming
// thread, converted to bottom-up BGR at the stream's size and handed to the
// sample grabber when the clock reaches their timestamps. With DOVA_VIDEO_LOOP=1
// the clip plays again from its start each time it ends.
// A stream that is not a plain file (a named pipe, a device node) is read by the player itself,
// never blocking: a source that stops delivering without closing ends the playing after
// kStallLimitMs with a line saying so, and stop() ends the reading whatever the source does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/ThreadOwner.h"
#include "FrameConverter.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace dova {
class Clock;
}

namespace dova::dshow {

class SampleGrabber;

class FilePlayer {
public:
    explicit FilePlayer(dova::Clock& clock);
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Opens the file and its first video stream; false when it can't be played.
    bool open(const std::string& path);
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Plays from where the last stop left off.
    bool start(SampleGrabber* grabber);
    void stop();
    bool playing() const { return m_thread.running(); }

    // How long a stream may send nothing before it counts as stopped.
    static constexpr int kStallLimitMs = 5000;

private:
    // Reads of a stream that is not a plain file: waits for data in short slices, seeing stop().
    static int readStream(void* self, std::uint8_t* buf, int size);
    void playLoop(SampleGrabber* grabber);
    // Back to the first frame, for the next round of a looping clip.
    bool rewind();
    // Next decoded frame; false at the end of the file or on a read error.
    bool decodeNext();
    // Milliseconds of the decoded frame's presentation time.
    std::int64_t framePtsMs();
    bool waitUntil(std::uint32_t startTick, std::int64_t offsetMs);
    bool convertFrame(std::vector<std::uint8_t>& out, FrameAverage* average);

    dova::Clock& m_clock;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;  // our own reading of a stream (nullptr: FFmpeg reads the file)
    int m_fd = -1;
    std::string m_path;
    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    int m_width = 0;
    int m_height = 0;
    bool m_flushing = false;
    bool m_ended = false;
    bool m_loop = false;  // DOVA_VIDEO_LOOP=1: the clip starts again at its end
    std::int64_t m_lastPtsMs = 0;
    double m_frameMs = 40.0;

    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    std::atomic<bool> m_stop{false};
    dova::ThreadOwner m_thread;
};

}  // namespace dova::dshow
