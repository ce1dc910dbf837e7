/*
 * Makes the movies the tests play and reads a frame's number back from its decoded pixels.
 * Ordinary movies go through FFmpeg's encoders and muxers, held together by Encoder; odd or
 * oversized SWF files are put together byte by byte from tags. The number is painted as black and
 * white bars by numberedRgba and read by frameNumberOf, so those two must keep the same layout.
 * The SWF tag makers return loose tags, which swfFile joins into a file in the order given.
 */
#include "MovieFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace quandel::test {

namespace {

// Six bars give the numbers 0 to 63; frame 64 of a longer movie reads as 0 again.
constexpr int kBits = 6;

// Paints frame n with its top row first. The upper three quarters hold the number as upright bars,
// the highest bit at the left; the bottom quarter is fully transparent when the format has alpha
// and opaque red otherwise, which also shows whether the rows arrive the right way up.
std::vector<uint8_t> numberedRgba(int n, int w, int h, bool alpha) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            if (y >= h * 3 / 4) {
                p[0] = alpha ? 0 : 255;
                p[1] = 0;
                p[2] = 0;
                p[3] = alpha ? 0 : 255;
            } else {
                // With w = 96 a bar is 16 pixels wide: x = 48 gives bit 2 and x = 80 gives bit 0,
                // so n = 5 is white at 48 to 63 and 80 to 95.
                const int bit = kBits - 1 - x * kBits / w;
                const uint8_t v = (n >> bit) & 1 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
    }
    return rgba;
}

// Owns what one output file needs, so that a writer may return at any failed step. The streams
// belong to fmt and go with it; the one packet is used again for picture and sound.
struct Encoder {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    AVPacket* pkt = av_packet_alloc();

    ~Encoder() {
        // Freeing the format context does not close its file, so the file is closed first, while
        // fmt is still there to reach it.
        if (fmt && fmt->pb) avio_closep(&fmt->pb);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        avformat_free_context(fmt);
        av_packet_free(&pkt);
    }

    // Writes out the packets the encoder has ready. Both "needs more input" and "end of stream"
    // end the loop and count as success; a failed write is what returns false. Call it after each
    // frame sent, and once more after the null frame that flushes the encoder.
    bool drain(AVCodecContext* enc, AVStream* st) {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            // The muxer may have picked a time base of its own when the header was written.
            // Matroska counts in milliseconds, so picture 3 at 10 frames a second goes from 3 to
            // 300.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, pkt) < 0) return false;
        }
        return true;
    }

    // Adds a stream to fmt and opens its encoder, with setup filling in the fields that must be
    // set before the opening. Returns null on failure, also when codec is null because this FFmpeg
    // has no such encoder. The caller stores the result in venc or aenc, whose destructor frees
    // it.
    AVCodecContext* open(const AVCodec* codec, AVStream*& st,
                         const std::function<void(AVCodecContext*)>& setup, AVDictionary** opts) {
        if (!codec) return nullptr;
        st = avformat_new_stream(fmt, nullptr);
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        if (!st || !enc) return nullptr;
        setup(enc);
        // Containers that keep the codec's setup data in their header need it from the encoder at
        // opening, so the flag has to be set before avcodec_open2; the parameters copied below
        // then carry it to the stream.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(enc, codec, opts) < 0 || avcodec_parameters_from_context(st->codecpar, enc) < 0) {
            avcodec_free_context(&enc);
            return nullptr;
        }
        // A wish only: avformat_write_header may replace it, which is why drain reads
        // st->time_base anew for each packet.
        st->time_base = enc->time_base;
        return enc;
    }
};

}  // namespace

bool hasAlpha(MovieKind kind) {
    return kind == MovieKind::Apng || kind == MovieKind::Vp9AlphaWebm;
}

const char* kindName(MovieKind kind) {
    switch (kind) {
        case MovieKind::Apng:
            return "apng";
        case MovieKind::Vp9AlphaWebm:
            return "webm";
        case MovieKind::Gif:
            return "gif";
        case MovieKind::SwfFlv:
            return "swf";
        case MovieKind::Ffv1Mkv:
            return "mkv";
    }
    return "?";
}

// Writes count pictures at fps frames a second, and with tone a 440 Hz sound about as long. The
// streams are opened first, then the header, all pictures, all sound and the trailer are written;
// ok carries the first failure through, so that later steps are skipped. A false result may leave
// a partial file behind.
bool writeNumberedMovie(const std::string& path, MovieKind kind, int width, int height, int count, int fps,
                        bool tone) {
    const char* muxer = "matroska";
    const AVCodec* vcodec = nullptr;
    AVPixelFormat pix = AV_PIX_FMT_YUV444P;
    AVDictionary* vopts = nullptr;
    // Each kind must keep black and white apart well enough for frameNumberOf. The default pixel
    // format and muxer above are those of the FFV1 case.
    switch (kind) {
        case MovieKind::Apng:
            muxer = "apng";
            vcodec = avcodec_find_encoder(AV_CODEC_ID_APNG);
            pix = AV_PIX_FMT_RGBA;
            break;
        case MovieKind::Vp9AlphaWebm:
            muxer = "webm";
            vcodec = avcodec_find_encoder_by_name("libvpx-vp9");
            pix = AV_PIX_FMT_YUVA420P;
            av_dict_set(&vopts, "lossless", "1", 0);
            av_dict_set(&vopts, "deadline", "realtime", 0);
            av_dict_set(&vopts, "cpu-used", "8", 0);
            break;
        case MovieKind::Gif:
            muxer = "gif";
            vcodec = avcodec_find_encoder(AV_CODEC_ID_GIF);
            // 3, 3 and 2 bits of colour are enough: black, white and full red all survive
            // unchanged.
            pix = AV_PIX_FMT_RGB8;
            break;
        case MovieKind::SwfFlv:
            muxer = "swf";
            vcodec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
            pix = AV_PIX_FMT_YUV420P;
            av_dict_set(&vopts, "qscale", "2", 0);
            // An SWF gets its sound even when the caller asked for none.
            tone = true;
            break;
        case MovieKind::Ffv1Mkv:
            vcodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
            break;
    }
    Encoder e;
    bool ok = avformat_alloc_output_context2(&e.fmt, nullptr, muxer, path.c_str()) >= 0;
    if (ok) {
        e.venc = e.open(
            vcodec, e.vst,
            [&](AVCodecContext* c) {
                c->width = width;
                c->height = height;
                c->pix_fmt = pix;
                c->time_base = AVRational{1, fps};
                c->framerate = AVRational{fps, 1};
                c->thread_count = 1;
                if (kind == MovieKind::SwfFlv) {
                    // FLV1 is lossy; a fixed low quantiser keeps the bars within frameNumberOf's
                    // limits. The quality is given in lambda units, hence the factor.
                    c->flags |= AV_CODEC_FLAG_QSCALE;
                    c->global_quality = FF_QP2LAMBDA * 2;
                }
            },
            &vopts);
        ok = e.venc != nullptr;
    }
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the encoder opened.
    av_dict_free(&vopts);
    const int rate = 44100;
    // The sound stream has to exist before the header is written, though its samples come after
    // the last picture.
    if (ok && tone) {
        const AVCodec* acodec =
            avcodec_find_encoder(kind == MovieKind::SwfFlv ? AV_CODEC_ID_MP3 : AV_CODEC_ID_PCM_S16LE);
        e.aenc = e.open(
            acodec, e.ast,
            [&](AVCodecContext* c) {
                c->sample_rate = rate;
                c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
                // The encoder's first format is taken, which differs between MP3 encoders, so the
                // sample loop below handles several. If acodec is null, open returns before it
                // calls this function.
                c->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
                c->time_base = AVRational{1, rate};
                c->bit_rate = 64000;
            },
            nullptr);
        ok = e.aenc != nullptr;
    }
    ok = ok && avio_open(&e.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(e.fmt, nullptr) >= 0;

    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    if (ok) {
        frame->format = pix;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // Source and target have the same size, so this converts the pixel format alone.
        sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, pix, SWS_POINT, nullptr, nullptr,
                             nullptr);
        ok = ok && sws;
    }
    for (int n = 0; ok && n < count; ++n) {
        const std::vector<uint8_t> rgba = numberedRgba(n, width, height, hasAlpha(kind));
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own rather than painting over that one.
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t* src[1] = {rgba.data()};
        const int srcStride[1] = {width * 4};
        sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
        frame->pts = n;
        ok = ok && avcodec_send_frame(e.venc, frame) >= 0 && e.drain(e.venc, e.vst);
    }
    // A null frame makes the encoder give up the pictures it holds back; without it the movie
    // could lack its last ones.
    if (ok) ok = avcodec_send_frame(e.venc, nullptr) >= 0 && e.drain(e.venc, e.vst);
    av_frame_free(&frame);
    sws_freeContext(sws);

    if (ok && e.aenc) {
        AVFrame* a = av_frame_alloc();
        // PCM has no fixed frame size and reports 0, so blocks of 1024 are used; MP3 insists on
        // its own size.
        const int per = e.aenc->frame_size > 0 ? e.aenc->frame_size : 1024;
        // The last block is not cut short: 10 pictures at 10 a second ask for 44100 samples, and
        // 44 blocks of 1024 give 45056.
        const long long total = static_cast<long long>(rate) * count / fps;
        for (long long at = 0; ok && at < total; at += per) {
            a->format = e.aenc->sample_fmt;
            a->nb_samples = per;
            a->sample_rate = rate;
            av_channel_layout_copy(&a->ch_layout, &e.aenc->ch_layout);
            ok = av_frame_get_buffer(a, 0) >= 0;
            for (int i = 0; ok && i < per; ++i) {
                // Counting from at rather than from the block's start keeps the wave unbroken from
                // block to block.
                const double s = 0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(at + i) / rate);
                // With one channel, planar and packed samples lie the same way in data[0], so each
                // pair shares a branch.
                if (a->format == AV_SAMPLE_FMT_FLTP || a->format == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(a->data[0])[i] = static_cast<float>(s);
                else if (a->format == AV_SAMPLE_FMT_S32P || a->format == AV_SAMPLE_FMT_S32)
                    reinterpret_cast<int32_t*>(a->data[0])[i] = static_cast<int32_t>(s * 2147483647.0);
                else
                    reinterpret_cast<int16_t*>(a->data[0])[i] = static_cast<int16_t>(s * 32767);
            }
            a->pts = at;
            ok = ok && avcodec_send_frame(e.aenc, a) >= 0 && e.drain(e.aenc, e.ast);
            // This clears the frame's fields along with its buffer, so they are set afresh on each
            // round.
            av_frame_unref(a);
        }
        av_frame_free(&a);
        if (ok) ok = avcodec_send_frame(e.aenc, nullptr) >= 0 && e.drain(e.aenc, e.ast);
    }
    // The trailer also writes out packets still queued for interleaving, so it must follow both
    // flushes. The file itself is closed by e's destructor, after this result is worked out.
    return ok && av_write_trailer(e.fmt) >= 0;
}

// Takes y from the top although the rows are stored bottom-up: with height 64, y = 62 is the
// second row in memory. x and y must lie inside the picture; nothing checks them.
const uint8_t* pixelAt(const uint8_t* bgra, int width, int height, int x, int y) {
    return bgra + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
}

// Reads the number at the middle of each bar, halfway down the bars' three quarters, so blurred
// edges and scaling do little harm. At width 96 the samples are at x = 8, 24 and so on to 88. A
// colour that is neither nearly black nor nearly white gives -1, so a blank or grey picture is not
// taken for a number.
int frameNumberOf(const uint8_t* bgra, int width, int height) {
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (2 * bit + 1) * width / (2 * kBits);
        const uint8_t* p = pixelAt(bgra, width, height, x, height * 3 / 8);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200)
            n = n * 2 + 1;
        else if (p[0] < 55 && p[1] < 55 && p[2] < 55)
            n = n * 2;
        else
            return -1;
    }
    return n;
}

// Builds an uncompressed SWF with a background colour and empty frames, but no video or sound
// stream. fps must fit a byte and frames 16 bits, as the header has no more room for them.
std::vector<uint8_t> vectorOnlySwf(int width, int height, int frames, int fps) {
    // RECT in twips with signed fields wide enough for the larger side (16 bits for the usual sizes).
    const uint32_t most = static_cast<uint32_t>(std::max(width, height)) * 20;
    // The top bit is the sign, so 16 bits reach 32767 twips, or 1638 pixels. A side of 2000 pixels
    // is 40000 twips and takes 17 bits. The width is itself stored in 5 bits, hence the stop at
    // 31.
    int field = 16;
    while (field < 31 && most >= (1u << (field - 1))) ++field;
    // Five bits for the width and four fields, rounded up to whole bytes: 16-bit fields make 69
    // bits, so 9 bytes. The unused bits stay 0.
    std::vector<uint8_t> rect((5 + 4 * static_cast<std::size_t>(field) + 7) / 8, 0);
    std::size_t bit = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bit)
            if ((v >> i) & 1) rect[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    };
    put(static_cast<uint32_t>(field), 5);
    put(0, field);
    put(static_cast<uint32_t>(width * 20), field);
    put(0, field);
    put(static_cast<uint32_t>(height * 20), field);
    std::vector<uint8_t> body = rect;
    body.push_back(0);  // frame rate, 8.8 fixed point
    body.push_back(static_cast<uint8_t>(fps));
    body.push_back(static_cast<uint8_t>(frames & 0xff));
    body.push_back(static_cast<uint8_t>(frames >> 8));
    // Short tag form: the code in the upper 10 bits, the length in the lower 6. It holds for data
    // under 63 bytes, and at most 3 are passed here.
    auto tag = [&](int type, const std::vector<uint8_t>& data) {
        const uint16_t head = static_cast<uint16_t>(type << 6 | static_cast<int>(data.size()));
        body.push_back(static_cast<uint8_t>(head & 0xff));
        body.push_back(static_cast<uint8_t>(head >> 8));
        body.insert(body.end(), data.begin(), data.end());
    };
    // Nothing FFmpeg decodes: a background colour and empty frames, as a movie of shapes shows it.
    tag(9, {0x20, 0x40, 0x60});
    for (int i = 0; i < frames; ++i) tag(1, {});  // ShowFrame
    tag(0, {});
    std::vector<uint8_t> file(8 + body.size());
    const uint8_t signature[4] = {'F', 'W', 'S', 6};
    std::memcpy(file.data(), signature, 4);
    std::memcpy(file.data() + 8, body.data(), body.size());
    // The length counts the whole file, its 8-byte signature and length included, lowest byte
    // first.
    const auto len = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(len >> (8 * i));
    return file;
}

namespace {

// Adds a tag in the short form, or in the long one from 63 bytes on, as a length of 0x3f announces
// a 32-bit length after the head. Code 19 with 4000 bytes starts ff 04 a0 0f 00 00.
void appendTag(std::vector<uint8_t>& out, int code, const std::vector<uint8_t>& data) {
    const std::size_t len = data.size();
    if (len < 63) {
        const auto head = static_cast<uint16_t>(code << 6 | static_cast<int>(len));
        out.push_back(static_cast<uint8_t>(head & 0xff));
        out.push_back(static_cast<uint8_t>(head >> 8));
    } else {
        const auto head = static_cast<uint16_t>(code << 6 | 0x3f);
        out.push_back(static_cast<uint8_t>(head & 0xff));
        out.push_back(static_cast<uint8_t>(head >> 8));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
    }
    out.insert(out.end(), data.begin(), data.end());
}

// Keeps the low 16 bits; 65535 is the largest value that goes through whole.
void le16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

}  // namespace

// Declares a video stream that swfVideoFrame tags refer to by the same id. Its frame count stays 1
// however many pictures follow.
SwfTag swfVideoStream(int id, int width, int height) {
    std::vector<uint8_t> d;
    le16(d, id);
    le16(d, 1);  // frames
    le16(d, width);
    le16(d, height);
    d.push_back(0);  // flags
    d.push_back(2);  // Sorenson H.263 (FLV1)
    return {60, d};
}

// Carries one coded picture for stream id, shown at the given movie frame. Frame numbers may leave
// gaps, which is how a tiny file can claim a long running time.
SwfTag swfVideoFrame(int id, int frame, const std::vector<uint8_t>& picture) {
    std::vector<uint8_t> d;
    le16(d, id);
    le16(d, frame);
    d.insert(d.end(), picture.begin(), picture.end());
    return {61, d};
}

// Writes an inter picture that changes nothing, at one bit for each 16 x 16 block, so a huge
// picture costs few bytes: 3840 x 2160 has 32400 blocks and, with 74 bits of header, takes 4060
// bytes.
std::vector<uint8_t> flv1NotCodedPicture(int width, int height) {
    std::vector<uint8_t> bits;
    std::size_t at = 0;
    std::vector<uint8_t> out(16, 0);
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++at) {
            if (at / 8 >= out.size()) out.push_back(0);
            if ((v >> i) & 1) out[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
        }
    };
    put(1, 17);  // picture start code
    put(0, 5);   // version
    put(0, 8);   // picture number
    put(1, 3);   // sizes of 16 bits follow
    put(static_cast<uint32_t>(width), 16);
    put(static_cast<uint32_t>(height), 16);
    put(1, 2);  // inter picture
    put(0, 1);  // no deblocking
    put(8, 5);  // quantiser
    put(0, 1);  // no extra information
    const long long blocks = static_cast<long long>((width + 15) / 16) * ((height + 15) / 16);
    for (long long b = 0; b < blocks; ++b) put(1, 1);  // not coded
    while (at % 8) put(0, 1);
    // The padding above ends on a whole byte, so this cuts the buffer to what was written: 16 x 16
    // pixels use 10 of the first 16 bytes.
    out.resize(at / 8);
    return out;
}

// Encodes a single mid-grey picture. Being the encoder's first, it is coded whole and needs no
// earlier picture to decode. The result is empty if a step fails; sizes should be even, as the
// colour planes have half the width and height.
std::vector<uint8_t> flv1GreyPicture(int width, int height) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (enc && frame && pkt) {
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 25};
        if (avcodec_open2(enc, codec, nullptr) >= 0) {
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = width;
            frame->height = height;
            if (av_frame_get_buffer(frame, 0) >= 0) {
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < (p ? height / 2 : height); ++y)
                        std::memset(frame->data[p] + y * frame->linesize[p], 128, p ? width / 2 : width);
                frame->pts = 0;
                // The flush comes before the packet is asked for, so that the encoder cannot hold
                // the picture back.
                if (avcodec_send_frame(enc, frame) >= 0 && avcodec_send_frame(enc, nullptr) >= 0 &&
                    avcodec_receive_packet(enc, pkt) == 0)
                    out.assign(pkt->data, pkt->data + pkt->size);
            }
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return out;
}

// Joins header, tags, repeat copies of repeatedTag and the end tag. fps256 is in 1/256 frames a
// second, so 25 * 256 is 25 and 1 is a frame every 256 seconds. The caller keeps the tags in a
// sensible order, a stream before its frames.
std::vector<uint8_t> swfFile(const std::vector<SwfTag>& tags, bool compressed, int fps256,
                             const SwfTag& repeatedTag, long long repeat) {
    // Stage 320 x 240: RECT of 5 + 4 x 15 bits.
    std::vector<uint8_t> head;
    {
        std::vector<uint8_t> rect(9, 0);
        std::size_t bit = 0;
        auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i, ++bit)
                if ((v >> i) & 1) rect[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        };
        put(15, 5);
        put(0, 15);
        put(320 * 20, 15);
        put(0, 15);
        put(240 * 20, 15);
        head = rect;
        le16(head, fps256);
        le16(head, 1);  // frame count
    }
    for (const SwfTag& t : tags) appendTag(head, t.code, t.data);
    std::vector<uint8_t> one;
    // A negative code means there is no tag to repeat; one then stays empty and the loop below is
    // skipped.
    if (repeatedTag.code >= 0) appendTag(one, repeatedTag.code, repeatedTag.data);
    std::vector<uint8_t> end;
    appendTag(end, 0, {});
    // The length stands before the body, so it is worked out beforehand, and for the body as it is
    // before compression. A negative repeat counts as 0.
    const unsigned long long bodyBytes =
        head.size() + one.size() * static_cast<unsigned long long>(std::max(0LL, repeat)) + end.size();
    std::vector<uint8_t> file = {static_cast<uint8_t>(compressed ? 'C' : 'F'), 'W', 'S', 10};
    const auto total = static_cast<uint32_t>(std::min<unsigned long long>(8 + bodyBytes, 0xffffffffULL));
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(total >> (8 * i)));
    // The body a block at a time.
    std::vector<uint8_t> block;
    z_stream z{};
    if (compressed) deflateInit(&z, 1);
    // Appends bytes to the file, through the one deflate stream if compressed, whose state carries
    // over from call to call. A full output buffer may mean that more is waiting, hence another
    // round. The call with last set ends the stream and must be the final one.
    auto emit = [&](const std::vector<uint8_t>& bytes, bool last) {
        if (!compressed) {
            file.insert(file.end(), bytes.begin(), bytes.end());
            return;
        }
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = static_cast<uInt>(bytes.size());
        uint8_t out[1 << 16];
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            file.insert(file.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
    };
    emit(head, false);
    constexpr std::size_t kBlock = 1 << 20;
    // Repeats in blocks of at most 1 MB, so a compressed file's body is never in memory whole: 256
    // << 20 empty tags of 2 bytes go out as 512 blocks of 524288 tags. The repeated tag must fit
    // into a block for left to go down.
    for (long long left = repeat; left > 0 && !one.empty();) {
        block.clear();
        while (left > 0 && block.size() + one.size() <= kBlock) {
            block.insert(block.end(), one.begin(), one.end());
            --left;
        }
        emit(block, false);
    }
    emit(end, true);
    if (compressed) deflateEnd(&z);
    return file;
}

// Writes one second of grey pictures beside a sound that claims the given rate, however unlikely.
// The samples are the same whatever the rate, so 44100 of them at 1 Hz claim over 12 hours.
bool writeMovieWithSoundRate(const std::string& path, int rate, int samples) {
    Encoder e;
    const int width = 32, height = 24, count = 10, fps = 10;
    bool ok = avformat_alloc_output_context2(&e.fmt, nullptr, "matroska", path.c_str()) >= 0;
    if (ok) {
        e.venc = e.open(
            avcodec_find_encoder(AV_CODEC_ID_FFV1), e.vst,
            [&](AVCodecContext* c) {
                c->width = width;
                c->height = height;
                c->pix_fmt = AV_PIX_FMT_YUV444P;
                c->time_base = AVRational{1, fps};
                c->framerate = AVRational{fps, 1};
                c->thread_count = 1;
            },
            nullptr);
        e.aenc = e.open(
            avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE), e.ast,
            [&](AVCodecContext* c) {
                c->sample_rate = rate;
                c->ch_layout = AV_CHANNEL_LAYOUT_MONO;
                c->sample_fmt = AV_SAMPLE_FMT_S16;
                c->time_base = AVRational{1, rate};
            },
            nullptr);
        ok = e.venc && e.aenc;
    }
    ok = ok && avio_open(&e.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(e.fmt, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    for (int n = 0; ok && n < count; ++n) {
        frame->format = AV_PIX_FMT_YUV444P;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // The grey lies between frameNumberOf's limits, so these pictures carry no number.
        for (int p = 0; ok && p < 3; ++p)
            for (int y = 0; y < height; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, width);
        frame->pts = n;
        ok = ok && avcodec_send_frame(e.venc, frame) >= 0 && e.drain(e.venc, e.vst);
        av_frame_unref(frame);
    }
    ok = ok && avcodec_send_frame(e.venc, nullptr) >= 0 && e.drain(e.venc, e.vst);
    constexpr int kPer = 4096;
    for (int at = 0; ok && at < samples; at += kPer) {
        frame->format = AV_SAMPLE_FMT_S16;
        // PCM takes blocks of any size, so the last is cut to fit: 44100 samples are ten blocks of
        // 4096 and one of 3140.
        frame->nb_samples = std::min(kPer, samples - at);
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &e.aenc->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // A square wave with a period of 100 samples, counted from the sound's start so that it
        // runs on across blocks.
        for (int i = 0; ok && i < frame->nb_samples; ++i)
            reinterpret_cast<int16_t*>(frame->data[0])[i] =
                static_cast<int16_t>((at + i) % 100 < 50 ? 12000 : -12000);
        frame->pts = at;
        ok = ok && avcodec_send_frame(e.aenc, frame) >= 0 && e.drain(e.aenc, e.ast);
        av_frame_unref(frame);
    }
    ok = ok && avcodec_send_frame(e.aenc, nullptr) >= 0 && e.drain(e.aenc, e.ast);
    av_frame_free(&frame);
    return ok && av_write_trailer(e.fmt) >= 0;
}

}  // namespace quandel::test
