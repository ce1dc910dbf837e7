/*
 * Opens a clip or stream with FFmpeg, then decodes, converts and paces its pictures on one thread
 * that passes them to a SampleGrabber. After a successful open(), start() runs playLoop(), where
 * decodeNext() fills m_frame, framePtsMs() dates it, convertFrame() writes the pixels and
 * waitUntil() holds them until they are due. The decoding state belongs to that thread while it
 * runs. stop() reaches it through m_stop and the condition variable, then joins it.
 */
#include "FilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "base/Clock.h"
#include "FrameConverter.h"
#include "SampleGrabber.h"

namespace dova::dshow {

FilePlayer::FilePlayer(dova::Clock& clock) : m_clock(clock) {
    // A clip standing in for a webcam in a person's run plays until the program stops.
    const char* loop = std::getenv("DOVA_VIDEO_LOOP");
    m_loop = loop && std::strcmp(loop, "1") == 0;
}

FilePlayer::~FilePlayer() {
    // The thread uses everything released below, so it is joined first.
    stop();
    if (m_sws) sws_freeContext(m_sws);
    if (m_packet) av_packet_free(&m_packet);
    if (m_frame) av_frame_free(&m_frame);
    if (m_decoder) avcodec_free_context(&m_decoder);
    if (m_format) avformat_close_input(&m_format);
    // A custom I/O context is not freed by avformat_close_input(). Its buffer is freed through
    // m_io because FFmpeg may have replaced the one allocated in open().
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) ::close(m_fd);
}

int FilePlayer::readStream(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<FilePlayer*>(opaque);
    constexpr int kSliceMs = 100;
    // With slices of 100 ms the limit of 5000 ms gives 50 tries, counted anew for each call.
    // m_stop is looked at before each wait, so stop() is noticed after about one slice.
    for (int waited = 0; waited < kStallLimitMs; waited += kSliceMs) {
        if (self->m_stop.load()) return AVERROR_EXIT;
        pollfd p{self->m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        if (r < 0 && errno != EINTR) return AVERROR(errno);
        if (r <= 0) continue;
        const ssize_t n = ::read(self->m_fd, buf, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;  // the writer closed its end
        if (errno != EAGAIN && errno != EINTR) return AVERROR(errno);
    }
    std::printf("[FilePlayer] %s stopped delivering: no data for %d ms\n", self->m_path.c_str(),
                kStallLimitMs);
    std::fflush(stdout);
    return AVERROR(ETIMEDOUT);
}

bool FilePlayer::open(const std::string& path) {
    if (m_format) return false;
    m_path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Opening a named pipe for reading without blocking waits for no writer.
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return false;
        constexpr int kBufferBytes = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
        m_io = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, this, &FilePlayer::readStream, nullptr,
                                           nullptr)
                      : nullptr;
        if (!m_io) {
            // Until the I/O context exists nobody else owns the buffer. av_free() accepts null,
            // which covers a failed allocation too.
            av_free(buffer);
            return false;
        }
        m_format = avformat_alloc_context();
        if (!m_format) return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // For a plain file m_format is still null, so FFmpeg allocates the context and reads the path
    // itself. With m_io set, the bytes come from readStream() instead.
    if (avformat_open_input(&m_format, path.c_str(), nullptr, nullptr) < 0) {
        m_format = nullptr;  // freed by the failed open
        return false;
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec) return false;
    AVStream* st = m_format->streams[m_stream];
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder || avcodec_parameters_to_context(m_decoder, st->codecpar) < 0) return false;
    // FFmpeg's own worker threads are not needed for camera-sized clips.
    m_decoder->thread_count = 1;
    if (avcodec_open2(m_decoder, codec, nullptr) < 0) return false;
    m_width = st->codecpar->width;
    m_height = st->codecpar->height;
    if (m_width <= 0 || m_height <= 0 || m_width > 16384 || m_height > 16384) return false;
    AVRational rate = av_guess_frame_rate(m_format, st, nullptr);
    // The frame time is the inverse of the rate: 30000/1001 gives 1000 * 1001 / 30000, about 33.37
    // ms. Without a usable rate the default of 40 ms stays.
    if (rate.num > 0 && rate.den > 0) m_frameMs = 1000.0 * rate.den / rate.num;
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    return m_frame && m_packet;
}

bool FilePlayer::rewind() {
    const std::int64_t start = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
    if (av_seek_frame(m_format, -1, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // A drained decoder takes no more packets until it is flushed, so seeking alone would not
    // bring further frames.
    avcodec_flush_buffers(m_decoder);
    m_ended = false;
    m_flushing = false;
    return true;
}

bool FilePlayer::start(SampleGrabber* grabber) {
    if (!m_decoder || m_thread.running()) return false;
    m_stop.store(false);
    return m_thread.start([this, grabber] { playLoop(grabber); });
}

void FilePlayer::stop() {
    if (!m_thread.running()) return;
    {
        // Setting the flag under the wait mutex prevents a lost wake-up: waitUntil() cannot find
        // it unset and fall asleep just after the notification.
        std::lock_guard lk(m_waitMutex);
        m_stop.store(true);
    }
    m_waitCv.notify_all();
    m_thread.join();
}

// Asks the decoder for a frame before reading on, since one packet may yield several frames or
// none. EAGAIN means that it needs another packet; any other error ends the clip.
bool FilePlayer::decodeNext() {
    while (!m_ended) {
        int r = avcodec_receive_frame(m_decoder, m_frame);
        if (r == 0) return true;
        if (r == AVERROR_EOF) {
            m_ended = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) {
            m_ended = true;
            break;
        }
        if (m_flushing) {
            m_ended = true;
            break;
        }
        r = av_read_frame(m_format, m_packet);
        if (r < 0) {
            // A read error is treated like the end of the file. The null packet starts draining,
            // so frames the decoder still holds come out before m_ended is set.
            m_flushing = true;
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) avcodec_send_packet(m_decoder, m_packet);
        av_packet_unref(m_packet);
    }
    return false;
}

std::int64_t FilePlayer::framePtsMs() {
    std::int64_t ts = m_frame->best_effort_timestamp;
    // A frame without a timestamp follows the last one by the frame time cut to whole
    // milliseconds, 33 for 33.37.
    if (ts == AV_NOPTS_VALUE) return m_lastPtsMs + static_cast<std::int64_t>(m_frameMs);
    AVRational tb = m_format->streams[m_stream]->time_base;
    return av_rescale_q(ts, tb, AVRational{1, 1000});
}

bool FilePlayer::waitUntil(std::uint32_t startTick, std::int64_t offsetMs) {
    for (;;) {
        if (m_stop.load()) return false;
        // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
        // ms. A frame that is already late returns at once, and a wait that ends early goes round
        // again with a fresh reading.
        std::uint32_t elapsed = m_clock.tickCount() - startTick;
        if (static_cast<std::int64_t>(elapsed) >= offsetMs) return true;
        DWORD remaining = static_cast<DWORD>(offsetMs - elapsed);
        std::unique_lock lk(m_waitMutex);
        if (m_clock.waitFor(lk, m_waitCv, remaining, [this] { return m_stop.load(); })) return false;
    }
}

bool FilePlayer::convertFrame(std::vector<std::uint8_t>& out, FrameAverage* average) {
    average->made = false;
    // A clip stored as a webcam sends its frames: converted as the camera's frames are.
    if (m_frame->format == AV_PIX_FMT_YUYV422 && m_frame->width == m_width && m_frame->height == m_height &&
        m_width % 2 == 0 && m_frame->linesize[0] >= m_width * 2) {
        return yuyvToBgrBottomUp(m_frame->data[0], static_cast<std::size_t>(m_frame->linesize[0]), m_width,
                                 m_height, out.data(), average);
    }
    // The input size and format come from each frame, as they may change within a stream, while
    // the output keeps the size found by open().
    m_sws = bgrScaler(m_sws, m_frame->width, m_frame->height, m_frame->format, m_width, m_height);
    if (!m_sws) return false;
    const int rowBytes = m_width * 3;
    // Starts at the last row and steps backwards: for 640x480 the first row written lies at 479 *
    // 1920 = 919680.
    std::uint8_t* dst[4] = {out.data() + static_cast<std::size_t>(m_height - 1) * rowBytes, nullptr, nullptr,
                            nullptr};
    int dstStride[4] = {-rowBytes, 0, 0, 0};
    return sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride) == m_height;
}

void FilePlayer::playLoop(SampleGrabber* grabber) {
    // The scaler writes into it: room for what it may write past the picture; after that, room
    // for the tracker's block average of a larger frame. The grabber keeps each delivered sample's
    // buffer and hands back another one, sized here before each frame.
    const std::size_t averageAt = static_cast<std::size_t>(m_width) * m_height * 3 + kScaleWriteSlack;
    const dova::image::BlockLayout layout = dova::image::blockLayout(m_width, m_height);
    const std::size_t averageBytes = layout.reduces() ? layout.bytes() : 0;
    const std::size_t sampleBytes = averageAt + averageBytes;
    dova::image::AveragingCopier copier;
    std::vector<std::uint8_t> sample;
    const std::uint32_t startTick = m_clock.tickCount();
    bool first = true;
    std::int64_t firstPts = 0;
    std::int64_t replayShiftMs = 0;  // a looped clip's later rounds follow on from the last frame
    while (!m_stop.load()) {
        // If first is still set here, no frame has come since this start. Returning then keeps a
        // looping clip without pictures from spinning.
        if (!decodeNext()) {
            // The file ended: the graph stays running, without samples, unless it loops.
            if (!m_loop || first || !rewind()) return;
            const std::int64_t frameMs = std::max<std::int64_t>(1, std::llround(m_frameMs));
            // With frames from 0 to 960 ms, 40 ms apart, the shift grows by 960 + 40 - 0 = 1000.
            // m_lastPtsMs becomes -40, so the clamp below does not hold the new round at 960, and
            // a first frame without a timestamp gets 0 again.
            replayShiftMs += m_lastPtsMs + frameMs - firstPts;
            m_lastPtsMs = firstPts - frameMs;
            continue;
        }
        std::int64_t pts = framePtsMs();
        // Time never runs backwards within a round: a frame stamped 100 after one at 120 is
        // delivered as 120.
        if (!first && pts < m_lastPtsMs) pts = m_lastPtsMs;
        if (first) {
            firstPts = pts;
            first = false;
        }
        m_lastPtsMs = pts;
        if (sample.size() != sampleBytes) sample.assign(sampleBytes, 0);
        FrameAverage average{&copier, averageBytes ? sample.data() + averageAt : nullptr};
        bool ok = convertFrame(sample, &average);
        av_frame_unref(m_frame);
        if (!ok) continue;
        // Conversion is done before the wait, so its duration does not delay a frame that is on
        // time. Due times count from the single startTick, so small delays do not add up.
        if (!waitUntil(startTick, pts - firstPts + replayShiftMs)) return;
        grabber->deliver(sample, m_width, m_height, static_cast<double>(pts + replayShiftMs) / 1000.0,
                         averageAt, average.made ? averageBytes : 0);
    }
}

}  // namespace dova::dshow
