// CFlashWrapper over FFmpeg. A movie is read whole into memory, demuxed once through a custom
// AVIOContext (the format is probed from the content, never the name), and its packets are kept.
// Frames are decoded on the movie's own thread, walking forward and starting over when an earlier
// time is asked; the caller waits briefly for the frame it asked for and otherwise keeps the last
// picture, so a movie that is slow to decode slows nobody but itself, and its frame budget ends it
// while it decodes.
#include "graphicaccessory/FlashWrapper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "MovieSound.h"
#include "graphicaccessory/ImageWrapper.h"

namespace quandel {

namespace {

constexpr int kWaveRate = 44100;
// Ten seconds of 16-bit mono: a recorder that stops draining loses the oldest sound, never memory.
constexpr std::size_t kWaveCapacity = static_cast<std::size_t>(kWaveRate) * 2 * 10;
// A movie file larger than this is refused before it is read.
constexpr std::streamoff kMaxMovieBytes = std::streamoff{1} << 30;
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;
// What a picture of a movie may cover when decoded. A few bytes of video can claim pictures of
// thousands of pixels a side, which the decoder would conceal block by block at every frame: a
// picture is decoded up to what the stream declares or the overlay shows (at least HD, so that
// a stream that grows stays legal), never above 4K; a larger one is refused as a broken packet.
constexpr long long kMinDecodePixels = 1280LL * 720;
constexpr long long kMaxDecodePixels = 3840LL * 2160;
// A frame whose decoding and scaling take more processor time than this ends its movie. Processor
// time of the movie's decoder thread, not the clock: a loaded machine that preempts it ends nothing.
// Checked between the packets a frame needs, so a movie whose frame would take seconds ends when its
// budget is spent, not after.
std::atomic<int> g_frameBudgetMs{500};
// How long a caller waits for the frame it asked for: about one frame step. A frame that takes longer
// is not waited for; the caller shows the last picture made.
std::atomic<int> g_frameWaitMs{40};

long long threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::atomic<bool> g_record{false};
std::mutex g_waveMutex;
std::deque<char> g_wave;

void appendWave(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(g_waveMutex);
    if (size >= kWaveCapacity) {
        g_wave.assign(data + (size - kWaveCapacity), data + size);
        return;
    }
    const std::size_t over = g_wave.size() + size > kWaveCapacity ? g_wave.size() + size - kWaveCapacity : 0;
    g_wave.erase(g_wave.begin(), g_wave.begin() + static_cast<std::ptrdiff_t>(over));
    g_wave.insert(g_wave.end(), data, data + size);
}

std::atomic<FlashWrapperMaker> g_flashMaker{nullptr};

bool readWholeFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxMovieBytes) return false;
    out.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

struct MemoryInput {
    const std::vector<uint8_t>* data = nullptr;
    int64_t pos = 0;
};

int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t left = static_cast<int64_t>(in->data->size()) - in->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, in->data->data() + in->pos, static_cast<std::size_t>(n));
    in->pos += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(in->data->size());
    if (whence & AVSEEK_SIZE) return size;
    whence &= ~AVSEEK_FORCE;
    int64_t pos = 0;
    if (whence == SEEK_SET)
        pos = offset;
    else if (whence == SEEK_CUR)
        pos = in->pos + offset;
    else if (whence == SEEK_END)
        pos = size + offset;
    else
        return AVERROR(EINVAL);
    if (pos < 0 || pos > size) return AVERROR(EINVAL);
    in->pos = pos;
    return pos;
}

// What an SWF header says: the stage size in pixels and the length.
struct SwfHeader {
    bool valid = false;
    int width = 0;
    int height = 0;
    long long lengthUs = 0;
};

SwfHeader parseSwfHeader(const std::vector<uint8_t>& file) {
    SwfHeader h;
    if (file.size() < 8 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C')) return h;
    uint8_t body[32] = {};
    std::size_t have = 0;
    if (file[0] == 'F') {
        have = std::min<std::size_t>(sizeof body, file.size() - 8);
        std::memcpy(body, file.data() + 8, have);
    } else {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return h;
        z.next_in = const_cast<Bytef*>(file.data() + 8);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(file.size() - 8, 1 << 20));
        z.next_out = body;
        z.avail_out = sizeof body;
        inflate(&z, Z_SYNC_FLUSH);
        have = sizeof body - z.avail_out;
        inflateEnd(&z);
    }
    // RECT: 5 bits of field width, then xmin, xmax, ymin, ymax in twips; then rate and count.
    std::size_t bit = 0;
    auto bits = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((body[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    if (have < 1) return h;
    const int nbits = static_cast<int>(bits(5));
    const std::size_t rectBytes = (5 + 4 * static_cast<std::size_t>(nbits) + 7) / 8;
    if (have < rectBytes + 4) return h;
    auto signedBits = [&](int n) {
        const uint32_t v = bits(n);
        return n > 0 && (v >> (n - 1)) ? static_cast<int32_t>(v | (~0u << n)) : static_cast<int32_t>(v);
    };
    const int32_t xmin = signedBits(nbits), xmax = signedBits(nbits);
    const int32_t ymin = signedBits(nbits), ymax = signedBits(nbits);
    const double fps = body[rectBytes + 1] + body[rectBytes] / 256.0;
    const int frames = body[rectBytes + 2] | (body[rectBytes + 3] << 8);
    h.valid = true;
    h.width = std::max(0, (xmax - xmin) / 20);
    h.height = std::max(0, (ymax - ymin) / 20);
    h.lengthUs = fps > 0 ? static_cast<long long>(frames * 1e6 / fps) : 0;
    return h;
}

// A demuxer over a file in memory; the format is probed from the content alone.
class MemoryDemuxer {
public:
    explicit MemoryDemuxer(const std::vector<uint8_t>& file) : m_input{&file, 0} {
        constexpr int kIoBuffer = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
        m_io = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, &m_input, readMemory, nullptr, seekMemory)
                      : nullptr;
        if (!m_io) {
            av_free(buffer);
            return;
        }
        m_fmt = avformat_alloc_context();
        if (!m_fmt) return;
        m_fmt->pb = m_io;
        m_fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        // An empty name: the content alone decides the format.
        if (avformat_open_input(&m_fmt, "", nullptr, nullptr) < 0) m_fmt = nullptr;  // freed on failure
    }
    ~MemoryDemuxer() {
        if (m_fmt) avformat_close_input(&m_fmt);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    MemoryDemuxer(const MemoryDemuxer&) = delete;
    MemoryDemuxer& operator=(const MemoryDemuxer&) = delete;

    AVFormatContext* get() const { return m_fmt; }

private:
    MemoryInput m_input;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_fmt = nullptr;
};

// The picture size an FLV1 (Sorenson H.263) packet's picture header declares; false when the packet
// starts no picture. Read as the decoder reads it, bits past the end being zero.
bool flv1PictureSize(const uint8_t* data, int size, int& width, int& height) {
    std::size_t bit = 0;
    auto bits = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const std::size_t at = bit / 8;
            const uint32_t b = at < static_cast<std::size_t>(size) ? (data[at] >> (7 - bit % 8)) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    };
    if (!data || size <= 0 || bits(17) != 1 || bits(5) > 1) return false;
    bits(8);  // picture number
    static constexpr int kFixed[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    switch (const uint32_t format = bits(3)) {
        case 0:
            width = static_cast<int>(bits(8));
            height = static_cast<int>(bits(8));
            return true;
        case 1:
            width = static_cast<int>(bits(16));
            height = static_cast<int>(bits(16));
            return true;
        default:
            if (format > 6) return false;
            width = kFixed[format - 2][0];
            height = kFixed[format - 2][1];
            return true;
    }
}

// The largest picture the FLV1 pictures of an SWF or FLV file declare (0 x 0 for other files or
// none). The FLV1 decoder sizes its block tables from a picture's header before any pixel limit
// applies (a 200-byte file claiming 15677 x 15677 has it clear 176 MB), and the stream probe
// decodes the pictures of streams an SWF declares on the way with no limit at all: so every header
// is read here, by a demuxing pass of its own, before FFmpeg decodes one. The pass reads on after a
// broken tag, as the demuxer does when asked for more.
void largestFlv1Picture(const std::vector<uint8_t>& file, int& width, int& height) {
    width = height = 0;
    MemoryDemuxer demuxer(file);
    AVFormatContext* fmt = demuxer.get();
    if (!fmt || !fmt->iformat ||
        (std::strcmp(fmt->iformat->name, "swf") != 0 && std::strcmp(fmt->iformat->name, "flv") != 0))
        return;
    AVPacket* pkt = av_packet_alloc();
    constexpr int kMaxFailuresInARow = 64;
    int failures = 0;
    long long largest = 0;
    while (pkt) {
        const int r = av_read_frame(fmt, pkt);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            if (++failures > kMaxFailuresInARow || avio_feof(fmt->pb)) break;
            continue;
        }
        failures = 0;
        int w = 0, h = 0;
        if (fmt->streams[pkt->stream_index]->codecpar->codec_id == AV_CODEC_ID_FLV1 &&
            flv1PictureSize(pkt->data, pkt->size, w, h) && static_cast<long long>(w) * h > largest) {
            largest = static_cast<long long>(w) * h;
            width = w;
            height = h;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

void logTooLarge(const std::string& path, int width, int height) {
    std::fprintf(stderr, "movie [%s] refused: its pictures of %dx%d are larger than a movie may have\n",
                 path.c_str(), width, height);
}

// The size a movie shown at its own shape is made at: its own, made smaller where it is more than
// it needs to cover the area it fills (none: 0 x 0), and never more than a 4K picture.
void boundOwnSize(int& width, int& height, int areaWidth, int areaHeight) {
    if (width <= 0 || height <= 0) return;
    double scale = 1.0;
    if (areaWidth > 0 && areaHeight > 0)
        scale = std::min(
            1.0, std::max(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height));
    const double pixels = static_cast<double>(width) * height * scale * scale;
    if (pixels > static_cast<double>(kMaxDecodePixels))
        scale *= std::sqrt(static_cast<double>(kMaxDecodePixels) / pixels);
    if (scale >= 1.0) return;
    width = std::max(1, static_cast<int>(std::ceil(width * scale - 1e-6)));
    height = std::max(1, static_cast<int>(std::ceil(height * scale - 1e-6)));
}

const AVCodec* videoDecoderFor(const AVStream* st) {
    // FFmpeg's own VP9 decoder drops the alpha plane WebM carries beside the picture; libvpx's keeps it.
    if (st->codecpar->codec_id == AV_CODEC_ID_VP9) {
        const AVDictionaryEntry* alpha = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
        if (alpha && std::strcmp(alpha->value, "1") == 0) {
            if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) return vpx;
        }
    }
    return avcodec_find_decoder(st->codecpar->codec_id);
}

// The largest picture the video decoder of a stream declared at width x height takes, for an
// overlay of outputPixels.
long long decodePixelLimit(long long declaredPixels, long long outputPixels) {
    return std::min(kMaxDecodePixels, std::max({declaredPixels, outputPixels, kMinDecodePixels}));
}

bool isH263Family(AVCodecID id) {
    return id == AV_CODEC_ID_FLV1 || id == AV_CODEC_ID_H263 || id == AV_CODEC_ID_H263P ||
           id == AV_CODEC_ID_H263I;
}

// A decoder for the stream; shownW x shownH (when given) is the size its pictures are shown at, and a
// decoder that can make its pictures at a half, quarter or eighth of their size makes them no larger
// than that needs (a 4K movie in an overlay of 128 x 128 is decoded at 480 x 270).
AVCodecContext* openDecoder(const AVStream* st, const AVCodec* codec, long long maxPixels, int shownW = 0,
                            int shownH = 0) {
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    ctx->thread_count = 1;
    ctx->max_pixels = maxPixels;
    const int w = st->codecpar->width, h = st->codecpar->height;
    if (shownW > 0 && shownH > 0)
        while (ctx->lowres < codec->max_lowres && (w >> (ctx->lowres + 1)) >= shownW &&
               (h >> (ctx->lowres + 1)) >= shownH)
            ++ctx->lowres;
    // No concealment of damaged blocks: a 12-byte packet of a 4K picture had the decoder conceal all
    // of its 32,400 blocks, 60 ms for every frame of a 2 KB movie. A damaged block shows what the
    // decoder had there.
    if (codec->type == AVMEDIA_TYPE_VIDEO) ctx->error_concealment = 0;
    // A block whose value the H.263 family forbids (a DC of 0, read from zero bits) ends its slice:
    // otherwise the decoder only warns and reads on, a line for every block, over the rest of the
    // picture, and a packet of zero bytes with a few slice headers costs millions of blocks.
    if (isH263Family(codec->id)) ctx->err_recognition |= AV_EF_BITSTREAM;
    if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    return ctx;
}

// Converts decoded sound to 16-bit mono 44100 Hz. A stream may change its sample format, rate or
// channels between frames: the converter is made again for such a frame, since one set up for the
// earlier frames would read planes the new frame does not have.
class MonoConverter {
public:
    MonoConverter() = default;
    MonoConverter(const MonoConverter&) = delete;
    MonoConverter& operator=(const MonoConverter&) = delete;
    ~MonoConverter() { reset(); }

    // Appends the frame's samples to out; false when the frame's sound cannot be converted.
    bool convert(const AVFrame* f, std::vector<int16_t>& out) {
        if (!matches(f) && !setUp(f)) return false;
        const int room = swr_get_out_samples(m_swr, f->nb_samples);
        if (room <= 0) return true;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room));
        auto* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got =
            swr_convert(m_swr, &dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        out.resize(at + static_cast<std::size_t>(std::max(got, 0)));
        return true;
    }

private:
    bool matches(const AVFrame* f) const {
        return m_swr && f->format == m_format && f->sample_rate == m_rate &&
               av_channel_layout_compare(&f->ch_layout, &m_layout) == 0;
    }
    bool setUp(const AVFrame* f) {
        reset();
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_S16, kWaveRate,
                                const_cast<AVChannelLayout*>(&f->ch_layout),
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
            swr_init(m_swr) < 0 || av_channel_layout_copy(&m_layout, &f->ch_layout) < 0) {
            reset();
            return false;
        }
        m_format = f->format;
        m_rate = f->sample_rate;
        return true;
    }
    void reset() {
        swr_free(&m_swr);
        av_channel_layout_uninit(&m_layout);
        m_format = -1;
        m_rate = 0;
    }

    SwrContext* m_swr = nullptr;
    AVChannelLayout m_layout{};
    int m_format = -1;
    int m_rate = 0;
};

}  // namespace

struct FlashMovie {
    std::string path;
    int width = 0;
    int height = 0;
    int frameCount = 1;
    bool loop = true;
    std::atomic<bool> mute{false};
    bool ended = false;
    std::atomic<bool> stopped{false};  // ended for good, looping or not (the decoder may end it)
    bool soundStopped = false;         // the caller stopped the sound of a stopped movie
    std::vector<uint8_t> pixels;       // the last frame given out, BGRA bottom-up
    int shownFrame = -1;

    // Decoding state, the decoder thread's alone; none of it when the movie has nothing decodable
    // (transparent frames).
    std::vector<AVPacket*> packets;
    int videoIndex = -1;
    int audioIndex = -1;
    AVRational videoTb{1, 1};
    int64_t startPts = 0;
    int64_t frameDurUs = 0;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* sws = nullptr;
    MonoConverter converter;  // the recorded sound's
    AVFrame* current = nullptr;
    AVFrame* pending = nullptr;
    AVFrame* audioFrame = nullptr;
    bool haveCurrent = false;
    bool havePending = false;
    int64_t currentUs = 0;
    int64_t pendingUs = 0;
    std::size_t nextPacket = 0;
    bool flushed = false;
    bool endReached = false;
    std::vector<int16_t> waveScratch;
    std::unique_ptr<MovieSound> sound;  // the audible track; null without one; the caller's
    std::vector<uint8_t> work;          // the picture being made
    long long frameStartMs = 0;         // the decoder thread's processor time when the frame began
    int frameBudgetMs = 0;
    enum class Cut { None, Late, Quit };
    Cut cut = Cut::None;  // why decoding stopped before the frame was made

    // What the caller and the decoder thread share, under lock. The caller's requests are numbered;
    // the decoder answers each with the picture it made (in ready) or none.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t asked = 0;
    uint64_t answered = 0;
    int askedFrame = 0;
    std::vector<uint8_t> ready;
    bool haveReady = false;
    std::atomic<bool> quit{false};
    std::thread decoder;

    ~FlashMovie() {
        stopDecoder();
        for (AVPacket* p : packets) av_packet_free(&p);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(sws);
        av_frame_free(&current);
        av_frame_free(&pending);
        av_frame_free(&audioFrame);
    }

    // Starts the decoder thread; false when the system has no thread for it.
    bool startDecoder() {
        work.assign(pixels.size(), 0);
        ready.assign(pixels.size(), 0);
        try {
            decoder = std::thread([this] { decodeLoop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The decoder stops at its next packet and is joined.
    void stopDecoder() {
        {
            std::lock_guard<std::mutex> lk(lock);
            quit = true;
        }
        changed.notify_all();
        if (decoder.joinable()) decoder.join();
    }

    // The caller's side of a frame: asks the decoder for it and waits a little; takes the newest
    // picture made, whichever frame it shows.
    void fetch(int frame) {
        std::unique_lock<std::mutex> lk(lock);
        const uint64_t request = ++asked;
        askedFrame = frame;
        changed.notify_all();
        const bool done = changed.wait_for(lk, std::chrono::milliseconds(std::max(0, g_frameWaitMs.load())),
                                           [&] { return answered >= request; });
        if (haveReady) {
            pixels.swap(ready);
            haveReady = false;
        }
        if (done) shownFrame = frame;
    }

    void decodeLoop() {
        for (;;) {
            uint64_t request = 0;
            int frame = 0;
            {
                std::unique_lock<std::mutex> lk(lock);
                changed.wait(lk, [&] { return quit.load() || answered < asked; });
                if (quit) return;
                request = asked;
                frame = askedFrame;
            }
            const bool made = make(frame);
            {
                std::lock_guard<std::mutex> lk(lock);
                if (made) {
                    ready.swap(work);
                    haveReady = true;
                }
                answered = request;
            }
            changed.notify_all();
            if (cut == Cut::Quit || stopped) return;
        }
    }

    // Makes frame n into work; false when it made no new picture. A frame over its budget ends the
    // movie: the decoders go, the last picture stays.
    bool make(int frame) {
        frameStartMs = threadCpuMs();
        frameBudgetMs = g_frameBudgetMs.load();
        cut = Cut::None;
        const AVFrame* f = frameAt(static_cast<int64_t>(frame) * kFrameStepUs);
        if (cut == Cut::Quit) return false;
        // A movie whose pictures stop decoding keeps showing its last good one.
        const bool made = f && render(f);
        const long long took = threadCpuMs() - frameStartMs;
        if (cut == Cut::Late || took > frameBudgetMs) {
            // It would cost as much again at the next frame and at every loop: the movie ends on
            // the picture it has.
            std::fprintf(stderr, "movie [%s] ended: frame %d took %lld ms, over its budget of %d ms\n",
                         path.c_str(), frame, took, frameBudgetMs);
            avcodec_free_context(&video);
            avcodec_free_context(&audio);
            stopped = true;
        }
        return made;
    }

    // Whether decoding must stop before the next packet: the movie is closing, or the frame has spent
    // its budget.
    bool mustCut() {
        if (quit)
            cut = Cut::Quit;
        else if (threadCpuMs() - frameStartMs > frameBudgetMs)
            cut = Cut::Late;
        return cut != Cut::None;
    }

    void restart() {
        avcodec_flush_buffers(video);
        if (audio) avcodec_flush_buffers(audio);
        nextPacket = 0;
        flushed = false;
        endReached = false;
        haveCurrent = false;
        havePending = false;
    }

    void takeAudio(const AVPacket* pkt) {
        if (!audio || mute || !g_record.load()) return;
        if (avcodec_send_packet(audio, pkt) < 0) return;
        while (avcodec_receive_frame(audio, audioFrame) == 0) {
            waveScratch.clear();
            if (!converter.convert(audioFrame, waveScratch)) {
                avcodec_free_context(&audio);  // a sound we cannot convert stays silent
                return;
            }
            if (!waveScratch.empty())
                appendWave(reinterpret_cast<const char*>(waveScratch.data()), waveScratch.size() * 2);
        }
    }

    bool decodeNext(AVFrame* out) {
        for (;;) {
            const int r = avcodec_receive_frame(video, out);
            if (r == 0) return true;
            if (r != AVERROR(EAGAIN)) return false;
            if (mustCut()) return false;
            if (nextPacket < packets.size()) {
                const AVPacket* pkt = packets[nextPacket++];
                if (pkt->stream_index == videoIndex) {
                    if (!tooManyResyncPoints(pkt))
                        avcodec_send_packet(video, pkt);  // a broken packet is skipped
                } else {
                    takeAudio(pkt);
                }
            } else if (!flushed) {
                avcodec_send_packet(video, nullptr);
                flushed = true;
            } else {
                return false;
            }
        }
    }

    // An H.263-family picture (FLV1 too) may start a new slice wherever sixteen zero bits are
    // followed by a set bit (up to 19 bits of zero stuffing between them), and after a damaged
    // stretch its decoder goes back to the row the next such header names. A 214 KB packet of 1,362
    // of them had the decoder redo its rows 930,000 times, 7-11 s inside one packet, where no budget
    // can stop it; one of 5,573 headers, each a few zero bytes before a non-zero one, had it decode
    // 2.5 million blocks and write 15 million lines, 75 s. Each slice after the first begins after
    // a run of at least sixteen zero bits ending in a set bit, at a byte boundary or not: counting
    // such runs bounds the slices. A valid picture has at most one per row of blocks (and its own
    // start): a packet with more is broken and skipped.
    bool tooManyResyncPoints(const AVPacket* pkt) const {
        if (!video || !isH263Family(video->codec_id)) return false;
        const int rows = (std::max(video->coded_height, video->height) + 15) / 16;
        const int most = 2 * std::max(rows, (2160 + 15) / 16) + 2;
        int found = 0;
        int zeros = 0;  // zero bits just before this byte
        for (int i = 0; i < pkt->size; ++i) {
            const unsigned byte = pkt->data[i];
            if (byte == 0) {
                zeros = std::min(zeros + 8, 1 << 20);
                continue;
            }
            if (zeros + __builtin_clz(byte) - 24 >= 16 && ++found > most) return true;
            zeros = __builtin_ctz(byte);
        }
        return false;
    }

    int64_t timeUs(const AVFrame* f, int64_t previousUs) const {
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (ts == AV_NOPTS_VALUE) return previousUs + frameDurUs;
        return av_rescale_q(ts - startPts, videoTb, AV_TIME_BASE_Q);
    }

    // The decoded picture the movie shows at time us, or null when nothing decodes; when decoding is
    // cut short, the latest picture decoded before it (null when none).
    const AVFrame* frameAt(int64_t us) {
        if (haveCurrent && us < currentUs) restart();
        if (!haveCurrent) {
            if (!decodeNext(current)) return nullptr;
            haveCurrent = true;
            currentUs = timeUs(current, -frameDurUs);
        }
        for (;;) {
            if (!havePending) {
                if (endReached) break;
                if (!decodeNext(pending)) {
                    if (cut != Cut::None) break;  // the picture decoded so far is the one shown
                    endReached = true;
                    break;
                }
                havePending = true;
                pendingUs = timeUs(pending, currentUs);
            }
            if (pendingUs > us) break;
            std::swap(current, pending);
            currentUs = pendingUs;
            havePending = false;
        }
        return current;
    }

    bool render(const AVFrame* f) {
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                   height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return false;
        // A negative stride from the last row writes the picture bottom-up.
        const int stride = width * 4;
        uint8_t* dst[4] = {work.data() + static_cast<std::size_t>(height - 1) * stride, nullptr, nullptr,
                           nullptr};
        int dstStride[4] = {-stride, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        return true;
    }
};

namespace {

void logUnsupported(const std::string& path) {
    std::fprintf(stderr, "unsupported movie [%s]\n", path.c_str());
}

bool sizeOk(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && static_cast<long long>(w) * h <= kMaxPixels;
}

// The longest sound track kept for playing (16-bit mono 44100 Hz: 26 MB).
constexpr std::size_t kMaxTrackSamples = static_cast<std::size_t>(kWaveRate) * 300;

// Decodes the movie's whole sound track for playing; the decoder is left as new.
std::vector<int16_t> decodeTrack(FlashMovie& m) {
    std::vector<int16_t> track;
    if (!m.audio) return track;
    MonoConverter converter;
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (frame && avcodec_receive_frame(m.audio, frame) == 0) {
            if (!converter.convert(frame, track)) return false;
            if (track.size() > kMaxTrackSamples) return false;
        }
        return true;
    };
    bool ok = true;
    for (const AVPacket* pkt : m.packets) {
        if (pkt->stream_index != m.audioIndex) continue;
        if (avcodec_send_packet(m.audio, pkt) < 0) continue;  // a broken packet is skipped
        if (!(ok = drain())) break;
    }
    if (ok && avcodec_send_packet(m.audio, nullptr) >= 0) ok = drain();
    avcodec_flush_buffers(m.audio);
    av_frame_free(&frame);
    if (!ok) track.clear();
    return track;
}

enum class Opened { Movie, NotDecodable, Refused };

// Demuxes the whole file into the movie's packets and opens its decoders. NotDecodable when the
// content is no movie FFmpeg reads or holds no decodable picture; Refused (with a log line) when its
// pictures claim more than any movie may have.
Opened openDecodable(const std::vector<uint8_t>& file, int width, int height, int areaW, int areaH,
                     FlashMovie& m, int& sourceW, int& sourceH) {
    int claimedW = 0, claimedH = 0;
    largestFlv1Picture(file, claimedW, claimedH);
    if (static_cast<long long>(claimedW) * claimedH > kMaxDecodePixels) {
        logTooLarge(m.path, claimedW, claimedH);
        return Opened::Refused;
    }
    MemoryDemuxer demuxer(file);
    AVFormatContext* fmt = demuxer.get();
    bool ok = fmt != nullptr;
    bool refused = false;
    if (ok) {
        // The probe decodes pictures too: no larger than any movie may have.
        std::vector<AVDictionary*> probeOptions(fmt->nb_streams, nullptr);
        for (AVDictionary*& o : probeOptions) av_dict_set_int(&o, "max_pixels", kMaxDecodePixels, 0);
        ok = avformat_find_stream_info(fmt, probeOptions.empty() ? nullptr : probeOptions.data()) >= 0;
        for (AVDictionary*& o : probeOptions) av_dict_free(&o);
    }
    if (ok) {
        m.videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ok = m.videoIndex >= 0;
    }
    if (ok) {
        const AVStream* vs = fmt->streams[m.videoIndex];
        const long long declared = static_cast<long long>(vs->codecpar->width) * vs->codecpar->height;
        if (declared > kMaxDecodePixels) {
            logTooLarge(m.path, vs->codecpar->width, vs->codecpar->height);
            ok = false;
            refused = true;
        } else {
            // The size it is shown at: the one asked for, or its own as bounded where it is shown.
            int shownW = width, shownH = height;
            if (shownW <= 0 || shownH <= 0) {
                shownW = vs->codecpar->width;
                shownH = vs->codecpar->height;
                boundOwnSize(shownW, shownH, areaW, areaH);
            }
            const long long outputPixels = static_cast<long long>(shownW) * shownH;
            m.video = openDecoder(vs, videoDecoderFor(vs), decodePixelLimit(declared, outputPixels), shownW,
                                  shownH);
            ok = m.video != nullptr && vs->codecpar->width > 0 && vs->codecpar->height > 0;
        }
        if (ok) {
            m.videoTb = vs->time_base;
            sourceW = vs->codecpar->width;
            sourceH = vs->codecpar->height;
            const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
            m.frameDurUs = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q) : 0;
        }
        const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (ok && ai >= 0) {
            m.audio =
                openDecoder(fmt->streams[ai], avcodec_find_decoder(fmt->streams[ai]->codecpar->codec_id),
                            kMaxDecodePixels);
            if (m.audio) m.audioIndex = ai;
        }
    }
    int64_t firstPts = std::numeric_limits<int64_t>::max();
    int64_t lastEnd = std::numeric_limits<int64_t>::min();
    if (ok) {
        const int64_t defaultDur =
            m.frameDurUs > 0 ? av_rescale_q(m.frameDurUs, AV_TIME_BASE_Q, m.videoTb) : 0;
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == m.videoIndex) {
                const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (ts != AV_NOPTS_VALUE) {
                    firstPts = std::min(firstPts, ts);
                    lastEnd = std::max(lastEnd, ts + (pkt->duration > 0 ? pkt->duration : defaultDur));
                }
            }
            if (pkt->stream_index == m.videoIndex || pkt->stream_index == m.audioIndex) {
                m.packets.push_back(pkt);
                pkt = av_packet_alloc();
            } else {
                av_packet_unref(pkt);
            }
        }
        av_packet_free(&pkt);
    }
    if (!ok) return refused ? Opened::Refused : Opened::NotDecodable;
    m.startPts = firstPts == std::numeric_limits<int64_t>::max() ? 0 : firstPts;
    const int64_t lengthUs =
        lastEnd > m.startPts ? av_rescale_q(lastEnd - m.startPts, m.videoTb, AV_TIME_BASE_Q) : 0;
    m.frameCount = gridFrameCount(lengthUs);
    if (m.audio) {
        std::vector<int16_t> track = decodeTrack(m);
        // A track shorter than the movie's frames is made as long, with quiet: looping, it then
        // comes round with the picture.
        const auto loopSamples = static_cast<std::size_t>(static_cast<long long>(m.frameCount) *
                                                          kFrameStepUs * kWaveRate / 1000000);
        if (!track.empty() && track.size() < loopSamples) track.resize(loopSamples, 0);
        if (!track.empty()) m.sound = std::make_unique<MovieSound>(std::move(track));
    }
    m.current = av_frame_alloc();
    m.pending = av_frame_alloc();
    m.audioFrame = av_frame_alloc();
    return m.current && m.pending && m.audioFrame ? Opened::Movie : Opened::NotDecodable;
}

}  // namespace

void setMovieFrameBudget(int milliseconds) {
    g_frameBudgetMs.store(milliseconds);
}

void setMovieFrameWait(int milliseconds) {
    g_frameWaitMs.store(milliseconds);
}

void setFlashWrapperMaker(FlashWrapperMaker maker) {
    g_flashMaker.store(maker);
}

CFlashWrapper* newFlashWrapper() {
    const FlashWrapperMaker maker = g_flashMaker.load();
    return maker ? maker() : new CFlashWrapper;
}

}  // namespace quandel

using quandel::FlashMovie;

bool CFlashWrapper::InitFlashSystem() {
    return true;
}

bool CFlashWrapper::UninitFlashSystem() {
    return true;
}

bool CFlashWrapper::SetRecord(bool on) {
    quandel::g_record.store(on);
    return true;
}

bool CFlashWrapper::GetGlobalWaveBuffer(char* buffer, int& size) {
    if (size < 0) return false;
    std::lock_guard<std::mutex> lock(quandel::g_waveMutex);
    auto& wave = quandel::g_wave;
    if (!buffer) {
        size = static_cast<int>(wave.size());
        return true;
    }
    const std::size_t n = std::min(wave.size(), static_cast<std::size_t>(size));
    std::copy_n(wave.begin(), n, buffer);
    wave.erase(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(n));
    size = static_cast<int>(n);
    return true;
}

bool CFlashWrapper::CheckFlashOcxVersion(int) {
    return true;
}

bool CFlashWrapper::CreateFlash(const char* path, int width, int height, HFLASHMOVIE* movie) {
    if (!movie) return false;
    *movie = nullptr;
    if (!path || openAborted()) return false;
    std::vector<uint8_t> file;
    if (!quandel::readWholeFile(path, file) || openAborted()) return false;
    auto m = std::make_unique<FlashMovie>();
    m->path = path;
    int sourceW = 0, sourceH = 0;
    const quandel::Opened opened =
        quandel::openDecodable(file, width, height, m_ownAreaWidth, m_ownAreaHeight, *m, sourceW, sourceH);
    if (opened == quandel::Opened::Refused || openAborted()) return false;
    const bool decodes = opened == quandel::Opened::Movie;
    if (!decodes) {
        // An SWF made of vector shapes only: it plays, transparent, for as long as its header says.
        const quandel::SwfHeader swf = quandel::parseSwfHeader(file);
        if (!swf.valid) return false;
        m = std::make_unique<FlashMovie>();
        m->path = path;
        m->frameCount = quandel::gridFrameCount(swf.lengthUs);
        sourceW = swf.width;
        sourceH = swf.height;
        quandel::logUnsupported(m->path);
    }
    if (width <= 0 || height <= 0) {
        // Its own size, no more than where it is shown needs: a stage of 16000 x 4000 behind a view
        // of 640 x 480 is made at 1920 x 480.
        int ownW = sourceW, ownH = sourceH;
        quandel::boundOwnSize(ownW, ownH, m_ownAreaWidth, m_ownAreaHeight);
        if (ownW != sourceW || ownH != sourceH)
            std::fprintf(stderr, "movie [%s] plays at %dx%d: its own size of %dx%d is more than it shows\n",
                         m->path.c_str(), ownW, ownH, sourceW, sourceH);
        sourceW = ownW;
        sourceH = ownH;
    }
    m->width = width > 0 ? width : sourceW;
    m->height = height > 0 ? height : sourceH;
    if (!quandel::sizeOk(m->width, m->height)) return false;
    // The scaler's vector code may write past the picture's last row (up to 60 bytes seen): room for it.
    constexpr std::size_t kScaleWriteSlack = 256;
    m->pixels.assign(static_cast<std::size_t>(m->width) * m->height * 4 + kScaleWriteSlack, 0);
    if (decodes && !m->startDecoder()) {
        std::fprintf(stderr, "movie [%s] not opened: no thread to decode it\n", m->path.c_str());
        return false;
    }
    *movie = m.release();
    return true;
}

void CFlashWrapper::SetOwnSizeArea(int width, int height) {
    m_ownAreaWidth = std::max(0, width);
    m_ownAreaHeight = std::max(0, height);
}

bool CFlashWrapper::GetFlashInfo(HFLASHMOVIE movie, int* width, int* height, int* bitsPerPixel,
                                 int* frameCount) {
    if (!movie) return false;
    if (width) *width = movie->width;
    if (height) *height = movie->height;
    if (bitsPerPixel) *bitsPerPixel = 32;
    if (frameCount) *frameCount = movie->frameCount;
    return true;
}

bool CFlashWrapper::GetBuffer(HFLASHMOVIE movie, int frame, unsigned char** pixels) {
    if (!movie || !pixels) return false;
    const int count = movie->frameCount;
    frame = std::max(frame, 0);
    if (frame >= count) frame = movie->loop ? frame % count : count - 1;
    // The sound plays from its start each time the movie shows its first frame again. A looping
    // movie's sound is set to come round by itself from a quarter of each loop on, so that it goes
    // on across the loop point however late a loaded caller reaches it (it is then left where it
    // is, unless far out of step); a caller that stops asking for frames hears at most one more loop.
    if (movie->sound && !movie->mute && !movie->stopped) {
        if (frame == 0 && movie->shownFrame != 0) movie->sound->playFromStart(movie->loop);
        movie->sound->wrapAround(movie->loop && frame >= count / 4);
    }
    if (movie->decoder.joinable() && frame != movie->shownFrame && !movie->stopped) movie->fetch(frame);
    movie->ended = movie->stopped || (!movie->loop && frame == count - 1);
    if (movie->stopped && !movie->soundStopped) {
        if (movie->sound) movie->sound->stop();
        movie->soundStopped = true;
    }
    *pixels = movie->pixels.data();
    return true;
}

void CFlashWrapper::SetLoop(HFLASHMOVIE movie, bool loop) {
    if (!movie) return;
    movie->loop = loop;
    if (loop && !movie->stopped) movie->ended = false;
}

void CFlashWrapper::SetSoundMute(HFLASHMOVIE movie, bool mute) {
    if (!movie) return;
    movie->mute = mute;
    if (mute && movie->sound) movie->sound->stop();
}

bool CFlashWrapper::IsPlaying(HFLASHMOVIE movie) {
    return movie && !movie->ended && !movie->stopped;
}

void CFlashWrapper::AbortOpen() {
    m_abortOpen.store(true);
}

void CFlashWrapper::DestroyFlash(HFLASHMOVIE* movie) {
    if (!movie) return;
    delete *movie;
    *movie = nullptr;
}
