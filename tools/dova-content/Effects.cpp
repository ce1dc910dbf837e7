/*
 * Draws and encodes the moving and protected pieces of the default content. writeMovie is the
 * shared end of both movie writers: they paint a vector of equally sized images, and it encodes
 * them, then an optional sound track, through FFmpeg into one Matroska file. Its order is fixed:
 * open the encoders, describe the streams, write the header, send frames, flush, write the
 * trailer. The other writers stand alone: a JPEG encrypted by way of a temporary file, an
 * animation built as text and saved as binary by the engine's own node, and a square model with
 * its picture and description.
 */
#include "Effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ContentImages.h"
#include "XModel.h"
#include "dvcrypt/DVCrypto.h"
#include "engine/AnimationNode.h"
#include "image/ImageIO.h"
#include "markup/P3DO.h"
#include "markup/PXML.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace content {

namespace fs = std::filesystem;
using dova::image::Image;

namespace {

constexpr int kSoundRate = 44100;
constexpr double kPi = 3.14159265358979;

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// A muxer with its streams; the file is closed and freed with it.
struct Output {
    AVFormatContext* fmt = nullptr;
    bool opened = false;
    ~Output() {
        if (opened) avio_closep(&fmt->pb);
        avformat_free_context(fmt);
    }
};

// Returns an open encoder, or null if the FFmpeg build lacks the codec, memory runs out or the
// settings are refused. setUp runs between allocation and opening because size, format and time
// base are fixed once the encoder is open.
CodecPtr openEncoder(AVCodecID id, const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return nullptr;
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) return nullptr;
    // Bit-exact output and a single thread keep the bytes the same from run to run. The global
    // header flag makes the encoder put its set-up data in extradata, where Matroska expects it,
    // instead of in the packets.
    c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = 1;
    setUp(c.get());
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}

// Sends one frame (null: the end) and writes every packet that comes out.
bool encode(AVFormatContext* fmt, AVCodecContext* c, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(c, frame) < 0) return false;
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!pkt) return false;
    // One frame may yield no packet or several. EAGAIN means the encoder wants more input and EOF
    // that it is drained after the null frame; both are the normal end of this loop.
    for (;;) {
        const int got = avcodec_receive_packet(c, pkt.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The encoder counts in its own time base, while the muxer may have changed the stream's
        // when the header was written. Matroska counts milliseconds, so frame 3 at 8 frames a
        // second goes from 3 to 375.
        av_packet_rescale_ts(pkt.get(), c->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        if (av_interleaved_write_frame(fmt, pkt.get()) < 0) return false;
    }
}

double gauss(double dx, double sx, double dy, double sy) {
    return std::exp(-(dx / sx) * (dx / sx) - (dy / sy) * (dy / sy));
}

// Packs four channels of 0 to 1 into 0xAARRGGBB, clamping before it rounds so that an overshoot
// cannot spill into the next channel. A bubble's rim, (0.6, 0.85, 1.0) at opacity 0.95, becomes
// 0xF299D9FF.
uint32_t argbOf(double r, double g, double b, double a) {
    auto byte = [](double v) { return uint32_t(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

bool writeMovie(const std::string& path, const std::vector<Image>& frames, int fps,
                const std::vector<int16_t>& sound) {
    if (frames.empty() || fps <= 0) return false;
    const int width = frames[0].width(), height = frames[0].height();
    Output out;
    if (avformat_alloc_output_context2(&out.fmt, nullptr, "matroska", path.c_str()) < 0 || !out.fmt)
        return false;
    out.fmt->flags |= AVFMT_FLAG_BITEXACT;

    CodecPtr video = openEncoder(AV_CODEC_ID_FFV1, [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        // Rows are copied byte for byte below, so this format has to match the byte order of Image
        // in memory.
        c->pix_fmt = AV_PIX_FMT_BGRA;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->gop_size = 1;
    });
    if (!video) return false;
    AVStream* vs = avformat_new_stream(out.fmt, nullptr);
    if (!vs || avcodec_parameters_from_context(vs->codecpar, video.get()) < 0) return false;
    vs->time_base = video->time_base;

    CodecPtr audio;
    AVStream* as = nullptr;
    if (!sound.empty()) {
        audio = openEncoder(AV_CODEC_ID_PCM_S16LE, [](AVCodecContext* c) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = kSoundRate;
            av_channel_layout_default(&c->ch_layout, 1);
            c->time_base = AVRational{1, kSoundRate};
        });
        if (!audio) return false;
        as = avformat_new_stream(out.fmt, nullptr);
        if (!as || avcodec_parameters_from_context(as->codecpar, audio.get()) < 0) return false;
        as->time_base = audio->time_base;
    }

    if (avio_open(&out.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    out.opened = true;
    if (avformat_write_header(out.fmt, nullptr) < 0) return false;

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame) return false;
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Image& img = frames[i];
        // Later frames must have the first one's size. The encoder may still hold the buffer of
        // the previous frame, so the frame is made writable, which gives it a fresh buffer when
        // the old one is shared.
        if (img.width() != width || img.height() != height || av_frame_make_writable(frame.get()) < 0)
            return false;
        for (int y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], img.row(y),
                        static_cast<size_t>(img.stride()));
        frame->pts = static_cast<int64_t>(i);
        if (!encode(out.fmt, video.get(), vs, frame.get())) return false;
    }
    if (!encode(out.fmt, video.get(), vs, nullptr)) return false;

    if (audio) {
        // PCM takes any count per frame: one frame a video frame's time.
        const int chunk = kSoundRate / fps;
        std::unique_ptr<AVFrame, FrameFree> samples(av_frame_alloc());
        if (!samples) return false;
        // At 8 frames a second a chunk is 5512 samples, so the 88200 samples of a two-second sound
        // make 16 full chunks and a last one of 8. Timestamps come from the sample position, so
        // the half sample lost in the division causes no drift.
        for (size_t at = 0; at < sound.size(); at += size_t(chunk)) {
            av_frame_unref(samples.get());
            const int n = int(std::min(sound.size() - at, size_t(chunk)));
            samples->format = AV_SAMPLE_FMT_S16;
            samples->sample_rate = kSoundRate;
            samples->nb_samples = n;
            if (av_channel_layout_copy(&samples->ch_layout, &audio->ch_layout) < 0 ||
                av_frame_get_buffer(samples.get(), 0) < 0)
                return false;
            std::memcpy(samples->data[0], sound.data() + at, size_t(n) * sizeof(int16_t));
            samples->pts = static_cast<int64_t>(at);
            if (!encode(out.fmt, audio.get(), as, samples.get())) return false;
        }
        if (!encode(out.fmt, audio.get(), as, nullptr)) return false;
    }
    return av_write_trailer(out.fmt) == 0;
}

bool writeBubblesMovie(const std::string& path) {
    constexpr int kW = 320, kH = 240, kFps = 8, kFrames = 16;
    struct Bubble {
        double x, phase, radius;
    };
    const Bubble bubbles[] = {{0.12, 0.0, 14},  {0.27, 0.55, 9},  {0.4, 0.3, 12}, {0.58, 0.8, 16},
                              {0.71, 0.15, 10}, {0.86, 0.65, 13}, {0.5, 0.45, 8}, {0.2, 0.9, 11}};
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) {
        Image img(kW, kH);
        img.fill(0);
        const double t = double(f) / kFrames;  // one loop of the movie
        for (const Bubble& b : bubbles) {
            // Each bubble rises over the whole height once a loop, wobbling.
            const double rise = std::fmod(t + b.phase, 1.0);
            const double cx = b.x * kW + 8.0 * std::sin(2 * kPi * (rise * 2 + b.phase));
            // At rise 0 the bubble lies just below the picture and at rise 1 just above it (254
            // and -14 for radius 14), so the jump back to the start is out of sight.
            const double cy = kH + b.radius - rise * (kH + 2 * b.radius);
            for (int y = int(cy - b.radius - 2); y <= int(cy + b.radius + 2); ++y)
                for (int x = int(cx - b.radius - 2); x <= int(cx + b.radius + 2); ++x) {
                    if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                    // The distance from the centre in radii, measured at the middle of the pixel.
                    // The sixth power keeps the inside faint: halfway out it adds 0.7/64, so
                    // opacity is about 0.26 there, against 0.95 at the edge.
                    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / b.radius;
                    if (d > 1.0) continue;
                    // A thin bright rim, a faint inside and a highlight at the upper left.
                    double a = 0.25 + 0.7 * std::pow(d, 6);
                    double shine = gauss(x + 0.5 - (cx - b.radius * 0.35), b.radius * 0.25,
                                         y + 0.5 - (cy - b.radius * 0.35), b.radius * 0.25);
                    a = std::fmin(1.0, a + shine);
                    img.setArgb(x, y, argbOf(0.6 + 0.4 * shine, 0.85 + 0.15 * shine, 1.0, a));
                }
        }
        frames.push_back(img);
    }
    // Bubbling: short rising blips, one every 125 ms, for the length of the movie.
    std::vector<int16_t> sound(size_t(kSoundRate) * kFrames / kFps, 0);
    for (size_t i = 0; i < sound.size(); ++i) {
        const double s = double(i) / kSoundRate;
        const double local = std::fmod(s, 0.125);
        if (local > 0.06) continue;
        // Since hz is multiplied by local, the heard pitch climbs at twice the rate written here:
        // the first blip goes from 500 to 1580 Hz. Each later blip starts 150 Hz above the one
        // before, up to 2750 Hz for the sixteenth.
        const double hz = 500.0 + 9000.0 * local + 150.0 * std::floor(s / 0.125);
        const double env = std::sin(kPi * local / 0.06);
        sound[i] = int16_t(std::lround(9000.0 * env * std::sin(2 * kPi * hz * local)));
    }
    return writeMovie(path, frames, kFps, sound);
}

bool writeCloudsMovie(const std::string& path) {
    constexpr int kW = 320, kH = 240, kFps = 8, kFrames = 24;
    const Image sky = backgroundImage("outdoor", kW, kH);
    std::vector<Image> frames;
    for (int f = 0; f < kFrames; ++f) {
        Image img = sky;
        // Cloud c makes c + 1 whole crossings a loop, so it ends where it began and the movie can
        // repeat without a jump.
        for (int c = 0; c < 3; ++c) {
            // Three clouds cross the sky once a loop at different heights and speeds.
            const double cx = std::fmod(double(f) / kFrames * (c + 1) + c * 0.37, 1.0) * (kW + 120) - 60;
            const double cy = 25 + c * 22;
            for (int y = 0; y < kH * 6 / 10; ++y)
                for (int x = 0; x < kW; ++x) {
                    const double k =
                        0.85 * gauss(x - cx, 45, y - cy, 11) + 0.6 * gauss(x - cx - 25, 30, y - cy + 6, 9);
                    if (k < 0.01) continue;
                    uint8_t* p = img.pixel(x, y);
                    for (int ch = 0; ch < 3; ++ch)
                        p[ch] = uint8_t(std::lround(p[ch] + (255 - p[ch]) * std::fmin(1.0, k)));
                }
        }
        frames.push_back(img);
    }
    return writeMovie(path, frames, kFps, {});
}

bool writeProtectedJpeg(const Image& image, const std::string& path, const std::string& key) {
    // DoEncryptFile works from file to file, so the JPEG is first saved in plain beside its
    // target. It is removed again whether or not the encryption succeeds.
    const std::string plain = path + ".plain.jpg";
    const bool saved = dova::image::saveImage(image, plain) == dova::image::ImageError::None;
    CDVCrypto crypto;
    const bool ok = saved && crypto.DoEncryptFile(plain.c_str(), path.c_str(),
                                                  reinterpret_cast<const unsigned char*>(key.c_str()));
    std::error_code ec;
    fs::remove(plain, ec);
    return ok;
}

bool writeBounceAnimation(const std::string& path) {
    // Bone_Root carries the neck, head and jaw, so the whole skinned head moves with it; the
    // tracker turns the neck and head only.
    std::string s = "AnimationSet Bounce {\n Animation {\n  { Bone_Root }\n";
    // Key type 0 holds rotations: the same one, no turn, with w first, at both ends of the
    // animation.
    s += "  AnimationKey {\n   0;\n   2;\n   0;4;1.000000,0.000000,0.000000,0.000000;;,\n";
    s += "   " + std::to_string(kBounceTicks) + ";4;1.000000,0.000000,0.000000,0.000000;;;\n  }\n";
    s += "  AnimationKey {\n   2;\n   5;\n";
    // Five position keys at ticks 0, 2400, 4800, 7200 and 9600; the odd ones lift the bone by
    // 0.22. First and last are equal, so the animation can repeat without a jump. A comma follows
    // each key but the last, which takes a semicolon.
    for (int k = 0; k <= 4; ++k) {
        const float up = (k % 2) ? 0.22f : 0.0f;
        s += "   " + std::to_string(k * kBounceTicks / 4) + ";3;0.000000," + xmodel::fmt(up) + ",0.000000;;" +
             (k < 4 ? "," : ";") + "\n";
    }
    s += "  }\n }\n}\n";
    CAnimationNode node;
    return node.loadText(s.c_str(), 1) && node.writeBinaryFile(path.c_str());
}

bool writeDefaultObject(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A unit square facing the camera (-z), its picture filling it.
    xmodel::Part plane;
    plane.frame = "pPlane1";
    plane.mesh = "pPlaneShape1";
    // Must match the file name of the picture saved below.
    plane.texture = "plane.png";
    // Corners run from the top left to the right and round; uv below lists a pair for each in the
    // same order, (0, 0) for the top left, so the picture stands upright.
    plane.pos = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
    plane.nrm.assign(4, {0, 0, -1});
    plane.uv = {0, 0, 1, 0, 1, 1, 0, 1};
    plane.faces = {{0, 1, 2, 3}};
    plane.original = 4;
    plane.dup = {0, 1, 2, 3};
    plane.specular[0] = plane.specular[1] = plane.specular[2] = 0.0f;
    std::string model = "xof 0303txt 0032\n" + xmodel::extensionTemplates();
    model += "Frame DefaultObject {\n FrameTransformMatrix {\n  " + xmodel::matrix(0, 0, 0) + "\n }\n";
    model +=
        " Frame " + plane.frame + " {\n  FrameTransformMatrix {\n   " + xmodel::matrix(0, 0, 0) + "\n  }\n";
    xmodel::writeMesh(model, plane, "  ");
    model += " }\n}\n";

    P3DO o;
    o.setName("DefaultObject");
    o.setDescription("The plane every plane accessory is made from");
    o.setType("STATIC");
    o.setUpdated("20070625");
    o.getPositioning()->setRotation("HORIZONTAL");
    for (auto* offset : {o.getPositioning()->getOffset()}) {
        offset->setSX(1.0f);
        offset->setSY(1.0f);
        offset->setSZ(1.0f);
    }
    o.getPositioning()->getRootOffset()->setScale(1.0f);
    return xmodel::writeFile(folder + "/Neutral.x", model) &&
           content::saveImage(smileyImage("stars", 64), folder + "/plane.png") &&
           PXML::compose3DOXML(&o, (folder + "/3DO.xml").c_str());
}

}  // namespace content
