// The movie's reading, demuxing and decoding (MovieDecoder.h). A movie is read whole from memory and
// demuxed once through a custom AVIOContext (the format is probed from the content, never the name);
// the packets of the one picture stream and the one sound stream played are kept. Frames are decoded
// walking forward and starting over when an earlier time is asked.
#include "MovieDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <string>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "graphicaccessory/ImageWrapper.h"

namespace quandel::movie {

long long threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;
// What a picture of a movie may cover when decoded. A few bytes of video can claim pictures of
// thousands of pixels a side, which the decoder would conceal block by block at every frame: a
// picture is decoded up to what the stream declares or the overlay shows (at least HD, so that
// a stream that grows stays legal), never above 4K; a larger one is refused as a broken packet.
constexpr long long kMinDecodePixels = 1280LL * 720;

// The open's processor time: spent once the calling thread has used budgetMs since it began. Checked
// wherever FFmpeg hands control back: each read of the file (a small buffer, so that an inflating
// SWF demuxer comes back every few KB of its input), its interrupt callback and between packets.
struct OpenBudget {
    long long startMs = threadCpuMs();
    long long budgetMs = 500;
    bool spent = false;
    bool check() {
        if (!spent && threadCpuMs() - startMs > budgetMs) spent = true;
        return spent;
    }
};

int interruptOpen(void* opaque) {
    return static_cast<OpenBudget*>(opaque)->check() ? 1 : 0;
}

struct MemoryInput {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
    OpenBudget* budget = nullptr;  // none: reads are not counted
};

int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    if (in->budget && in->budget->check()) return AVERROR_EXIT;
    const int64_t left = in->size - in->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, in->data + in->pos, static_cast<std::size_t>(n));
    in->pos += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t size = in->size;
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

SwfHeader parseSwfHeader(const uint8_t* file, std::size_t fileSize) {
    SwfHeader h;
    if (fileSize < 8 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C')) return h;
    uint8_t body[32] = {};
    std::size_t have = 0;
    if (file[0] == 'F') {
        have = std::min<std::size_t>(sizeof body, fileSize - 8);
        std::memcpy(body, file + 8, have);
    } else {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return h;
        z.next_in = const_cast<Bytef*>(file + 8);
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(fileSize - 8, 1 << 20));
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

// A demuxer over a file in memory; the format is probed from the content alone. Its reads, its
// interrupt callback and its streams are bounded: the budget's time (when given) and kMaxStreams.
class MemoryDemuxer {
public:
    MemoryDemuxer(const uint8_t* data, std::size_t size, OpenBudget* budget)
        : m_input{data, static_cast<int64_t>(size), 0, budget} {
        // A small buffer: a compressed SWF's demuxer inflates what each read gives, and comes back
        // for more (and so to the budget) after a few KB of its input.
        constexpr int kIoBuffer = 4 * 1024;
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
        m_fmt->max_streams = kMaxStreams;
        if (budget) {
            m_fmt->interrupt_callback.callback = interruptOpen;
            m_fmt->interrupt_callback.opaque = budget;
        }
        // An empty name: the content alone decides the format.
        m_result = avformat_open_input(&m_fmt, "", nullptr, nullptr);
        if (m_result < 0) m_fmt = nullptr;  // freed on failure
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
    int result() const { return m_result; }

private:
    MemoryInput m_input;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_fmt = nullptr;
    int m_result = 0;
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
// The pass also counts the packets (all streams') and sees the streams' bound: Movie when none is
// passed, else why the movie is refused.
Opened scanFlv1Pictures(const uint8_t* data, std::size_t size, OpenBudget& budget, int& width, int& height) {
    width = height = 0;
    MemoryDemuxer demuxer(data, size, &budget);
    AVFormatContext* fmt = demuxer.get();
    if (budget.check()) return Opened::OverTime;
    if (!fmt || !fmt->iformat ||
        (std::strcmp(fmt->iformat->name, "swf") != 0 && std::strcmp(fmt->iformat->name, "flv") != 0))
        return Opened::Movie;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return Opened::OverMemory;
    constexpr int kMaxFailuresInARow = 64;
    int failures = 0;
    long long largest = 0;
    std::size_t packets = 0;
    Opened why = Opened::Movie;
    for (;;) {
        const int r = av_read_frame(fmt, pkt);
        if (budget.check()) {
            why = Opened::OverTime;
            break;
        }
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            if (r == AVERROR(ENOMEM) && fmt->nb_streams >= static_cast<unsigned>(kMaxStreams)) {
                why = Opened::TooManyStreams;
                break;
            }
            if (++failures > kMaxFailuresInARow || avio_feof(fmt->pb)) break;
            continue;
        }
        failures = 0;
        if (++packets > kMaxPackets) {
            why = Opened::TooManyPackets;
            break;
        }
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
    return why;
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

    // Appends the frame's samples to out; false when the frame's sound cannot be converted (a rate
    // outside kMinSoundRate..kMaxSoundRate too) or out would pass most samples.
    bool convert(const AVFrame* f, std::vector<int16_t>& out, std::size_t most) {
        if (!matches(f) && !setUp(f)) return false;
        const int room = swr_get_out_samples(m_swr, f->nb_samples);
        if (room <= 0) return true;
        if (out.size() + static_cast<std::size_t>(room) > most) return false;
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
        if (f->sample_rate < kMinSoundRate || f->sample_rate > kMaxSoundRate) return false;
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

bool sizeOk(int w, int h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && static_cast<long long>(w) * h <= kMaxPixels;
}

class FfmpegMovie final : public MovieDecoder {
public:
    int width = 0;
    int height = 0;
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
    bool record = false;
    std::vector<int16_t>* wave = nullptr;  // the recorded sound of the frame being made
    long long frameStartMs = 0;            // the thread's processor time when the frame began
    int frameBudgetMs = 0;
    bool late = false;  // decoding stopped before the frame was made: over its budget

    ~FfmpegMovie() override {
        for (AVPacket* p : packets) av_packet_free(&p);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(sws);
        av_frame_free(&current);
        av_frame_free(&pending);
        av_frame_free(&audioFrame);
    }

    Made make(int frame, int budgetMs, bool recordSound, uint8_t* out, std::vector<int16_t>& waveOut,
              long long& tookMs, bool& madePicture) override {
        frameStartMs = threadCpuMs();
        frameBudgetMs = budgetMs;
        late = false;
        record = recordSound;
        wave = &waveOut;
        madePicture = false;
        if (!video) {  // ended
            tookMs = 0;
            return Made::Nothing;
        }
        const AVFrame* f = frameAt(static_cast<int64_t>(frame) * kFrameStepUs);
        // A movie whose pictures stop decoding keeps showing its last good one.
        madePicture = f && render(f, out);
        tookMs = threadCpuMs() - frameStartMs;
        wave = nullptr;
        if (late || tookMs > frameBudgetMs) {
            // It would cost as much again at the next frame and at every loop: the movie ends on
            // the picture it has.
            avcodec_free_context(&video);
            avcodec_free_context(&audio);
            return Made::OverBudget;
        }
        return madePicture ? Made::Picture : Made::Nothing;
    }

    // Whether decoding must stop before the next packet: the frame has spent its budget.
    bool mustCut() {
        if (threadCpuMs() - frameStartMs > frameBudgetMs) late = true;
        return late;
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
        if (!audio || !record || !wave) return;
        if (avcodec_send_packet(audio, pkt) < 0) return;
        while (avcodec_receive_frame(audio, audioFrame) == 0) {
            if (!converter.convert(audioFrame, *wave, kMaxTrackSamples)) {
                avcodec_free_context(&audio);  // a sound we cannot convert stays silent
                return;
            }
            // The newest ten seconds are kept.
            constexpr std::size_t kMost = kWaveCapacity / 2;
            if (wave->size() > kMost)
                wave->erase(wave->begin(), wave->end() - static_cast<std::ptrdiff_t>(kMost));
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
                    if (late) break;  // the picture decoded so far is the one shown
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

    bool render(const AVFrame* f, uint8_t* out) {
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                   height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return false;
        // A negative stride from the last row writes the picture bottom-up.
        const int stride = width * 4;
        uint8_t* dst[4] = {out + static_cast<std::size_t>(height - 1) * stride, nullptr, nullptr, nullptr};
        int dstStride[4] = {-stride, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        return true;
    }
};

// Decodes the movie's whole sound track for playing; the decoder is left as new. Empty when the
// track cannot be converted, passes kMaxTrackSamples, or the open's budget is spent.
std::vector<int16_t> decodeTrack(FfmpegMovie& m, OpenBudget& budget) {
    std::vector<int16_t> track;
    if (!m.audio) return track;
    MonoConverter converter;
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (frame && avcodec_receive_frame(m.audio, frame) == 0)
            if (!converter.convert(frame, track, kMaxTrackSamples)) return false;
        return true;
    };
    bool ok = frame != nullptr;
    for (const AVPacket* pkt : m.packets) {
        if (!ok) break;
        if (pkt->stream_index != m.audioIndex) continue;
        if (budget.check()) {
            ok = false;
            break;
        }
        if (avcodec_send_packet(m.audio, pkt) < 0) continue;  // a broken packet is skipped
        ok = drain();
    }
    if (ok && avcodec_send_packet(m.audio, nullptr) >= 0) ok = drain();
    avcodec_flush_buffers(m.audio);
    av_frame_free(&frame);
    if (!ok) track.clear();
    return track;
}

bool isSoundRateSane(int rate) {
    return rate >= kMinSoundRate && rate <= kMaxSoundRate;
}

// Demuxes the whole file into the movie's packets and opens its decoders. NotAMovie when the
// content is no movie FFmpeg reads or holds no decodable picture; the other outcomes refuse it.
Opened openDecodable(const uint8_t* data, std::size_t size, const OpenRequest& request, OpenBudget& budget,
                     FfmpegMovie& m, OpenInfo& info, int& sourceW, int& sourceH) {
    int claimedW = 0, claimedH = 0;
    const Opened scanned = scanFlv1Pictures(data, size, budget, claimedW, claimedH);
    if (scanned != Opened::Movie) return scanned;
    if (static_cast<long long>(claimedW) * claimedH > kMaxDecodePixels) {
        info.claimedWidth = claimedW;
        info.claimedHeight = claimedH;
        return Opened::PicturesTooLarge;
    }
    MemoryDemuxer demuxer(data, size, &budget);
    AVFormatContext* fmt = demuxer.get();
    // Why a step that failed failed, when it is one of the bounds.
    const auto bound = [&](int result) {
        if (budget.check()) return Opened::OverTime;
        if (result == AVERROR(ENOMEM))
            return fmt && fmt->nb_streams >= static_cast<unsigned>(kMaxStreams) ? Opened::TooManyStreams
                                                                                : Opened::OverMemory;
        return Opened::NotAMovie;
    };
    if (!fmt) return bound(demuxer.result());
    {
        // The probe decodes pictures too: no larger than any movie may have.
        std::vector<AVDictionary*> probeOptions(fmt->nb_streams, nullptr);
        for (AVDictionary*& o : probeOptions) av_dict_set_int(&o, "max_pixels", kMaxDecodePixels, 0);
        const int r = avformat_find_stream_info(fmt, probeOptions.empty() ? nullptr : probeOptions.data());
        for (AVDictionary*& o : probeOptions) av_dict_free(&o);
        if (budget.check()) return Opened::OverTime;
        if (fmt->nb_streams > static_cast<unsigned>(kMaxStreams)) return Opened::TooManyStreams;
        if (r < 0) return bound(r);
    }
    m.videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m.videoIndex < 0) return bound(m.videoIndex);
    const AVStream* vs = fmt->streams[m.videoIndex];
    const long long declared = static_cast<long long>(vs->codecpar->width) * vs->codecpar->height;
    if (declared > kMaxDecodePixels) {
        info.claimedWidth = vs->codecpar->width;
        info.claimedHeight = vs->codecpar->height;
        return Opened::PicturesTooLarge;
    }
    // The size it is shown at: the one asked for, or its own as bounded where it is shown.
    int shownW = request.width, shownH = request.height;
    if (shownW <= 0 || shownH <= 0) {
        shownW = vs->codecpar->width;
        shownH = vs->codecpar->height;
        boundOwnSize(shownW, shownH, request.areaWidth, request.areaHeight);
    }
    const long long outputPixels = static_cast<long long>(shownW) * shownH;
    m.video = openDecoder(vs, videoDecoderFor(vs), decodePixelLimit(declared, outputPixels), shownW, shownH);
    if (!m.video || vs->codecpar->width <= 0 || vs->codecpar->height <= 0) return bound(0);
    m.videoTb = vs->time_base;
    sourceW = vs->codecpar->width;
    sourceH = vs->codecpar->height;
    const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    m.frameDurUs = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q) : 0;
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (ai >= 0) {
        const AVStream* as = fmt->streams[ai];
        if (!isSoundRateSane(as->codecpar->sample_rate)) {
            info.silencedRate = std::max(1, as->codecpar->sample_rate);
        } else {
            m.audio = openDecoder(as, avcodec_find_decoder(as->codecpar->codec_id), kMaxDecodePixels);
            if (m.audio) m.audioIndex = ai;
        }
    }
    // Only the streams played are read on: the demuxer drops the others' packets.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != m.videoIndex && static_cast<int>(i) != m.audioIndex)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    int64_t firstPts = std::numeric_limits<int64_t>::max();
    int64_t lastEnd = std::numeric_limits<int64_t>::min();
    const int64_t defaultDur = m.frameDurUs > 0 ? av_rescale_q(m.frameDurUs, AV_TIME_BASE_Q, m.videoTb) : 0;
    std::size_t bytes = 0;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return Opened::OverMemory;
    Opened why = Opened::Movie;
    for (;;) {
        const int r = av_read_frame(fmt, pkt);
        if (budget.check()) {
            why = Opened::OverTime;
            break;
        }
        if (r < 0) {
            if (r == AVERROR(ENOMEM)) why = bound(r);
            break;
        }
        if (pkt->stream_index != m.videoIndex && pkt->stream_index != m.audioIndex) {
            av_packet_unref(pkt);
            continue;
        }
        if (pkt->stream_index == m.videoIndex) {
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (ts != AV_NOPTS_VALUE) {
                firstPts = std::min(firstPts, ts);
                lastEnd = std::max(lastEnd, ts + (pkt->duration > 0 ? pkt->duration : defaultDur));
            }
        }
        bytes += static_cast<std::size_t>(pkt->size);
        if (m.packets.size() >= kMaxPackets) {
            why = Opened::TooManyPackets;
            break;
        }
        if (bytes > kMaxPacketBytes) {
            why = Opened::PacketsTooLarge;
            break;
        }
        m.packets.push_back(pkt);
        pkt = av_packet_alloc();
        if (!pkt) {
            why = Opened::OverMemory;
            break;
        }
    }
    av_packet_free(&pkt);
    if (why != Opened::Movie) return why;
    m.startPts = firstPts == std::numeric_limits<int64_t>::max() ? 0 : firstPts;
    const int64_t lengthUs =
        lastEnd > m.startPts ? av_rescale_q(lastEnd - m.startPts, m.videoTb, AV_TIME_BASE_Q) : 0;
    info.frameCount = gridFrameCount(lengthUs);
    m.current = av_frame_alloc();
    m.pending = av_frame_alloc();
    m.audioFrame = av_frame_alloc();
    if (!m.current || !m.pending || !m.audioFrame) return Opened::OverMemory;
    return Opened::Movie;
}

}  // namespace

std::unique_ptr<MovieDecoder> openMovie(const uint8_t* data, std::size_t size, const OpenRequest& request,
                                        OpenInfo& info, std::vector<int16_t>& track) {
    info = OpenInfo{};
    track.clear();
    OpenBudget budget;
    budget.budgetMs = request.budgetMs;
    auto m = std::make_unique<FfmpegMovie>();
    int sourceW = 0, sourceH = 0;
    Opened opened = data && size > 0 ? openDecodable(data, size, request, budget, *m, info, sourceW, sourceH)
                                     : Opened::NotAMovie;
    if (opened == Opened::Movie && m->audio) {
        track = decodeTrack(*m, budget);
        if (budget.check()) opened = Opened::OverTime;
        // A track shorter than the movie's frames is made as long, with quiet: looping, it then
        // comes round with the picture. Never past a minute: the movie's length is what its file
        // claims.
        const auto loopSamples = static_cast<std::size_t>(static_cast<long long>(info.frameCount) *
                                                          kFrameStepUs * kWaveRate / 1000000);
        if (!track.empty() && track.size() < loopSamples && loopSamples <= kMaxPaddedTrackSamples)
            track.resize(loopSamples, 0);
    }
    if (opened == Opened::NotAMovie) {
        // An SWF made of vector shapes only: it plays, transparent, for as long as its header says.
        m.reset();
        const SwfHeader swf = parseSwfHeader(data, size);
        if (swf.valid) {
            opened = Opened::Transparent;
            info.frameCount = gridFrameCount(swf.lengthUs);
            sourceW = swf.width;
            sourceH = swf.height;
        }
    }
    if (opened == Opened::Movie || opened == Opened::Transparent) {
        int width = request.width, height = request.height;
        if (width <= 0 || height <= 0) {
            // Its own size, no more than where it is shown needs: a stage of 16000 x 4000 behind a
            // view of 640 x 480 is made at 1920 x 480.
            width = sourceW;
            height = sourceH;
            boundOwnSize(width, height, request.areaWidth, request.areaHeight);
            if (width != sourceW || height != sourceH) {
                info.ownWidth = sourceW;
                info.ownHeight = sourceH;
            }
        }
        info.width = width;
        info.height = height;
        if (!sizeOk(width, height)) opened = Opened::BadSize;
        if (m) m->width = width, m->height = height;
    }
    info.opened = opened;
    info.spentMs = threadCpuMs() - budget.startMs;
    if (opened != Opened::Movie) {
        track.clear();
        return nullptr;
    }
    return m;
}

}  // namespace quandel::movie
