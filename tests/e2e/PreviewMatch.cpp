// preview-match: does a rectangle of X window grabs show the source clip's picture?
//
//   preview-match <clip> <x> <y> <w> <h> <grab.xwd>...
//
// Every frame of the clip (any FFmpeg-readable video) and the rectangle of every grab (xwd files
// of one window, 24 or 32 bits a pixel) are reduced to a small grey picture; for each grab it
// prints one line "<grab> <difference> <change>": the mean difference (grey levels, 0-255) to the
// clip frame it resembles most, also mirrored or upside down, as a camera preview may show it,
// and the mean difference of the rectangle to the same rectangle of the grab before (0 for the
// first). A rectangle that shows the clip differs by a few levels; one that shows anything else
// (a scene drawn over it) by tens. With "-" for the clip only the change is measured (the
// difference prints as -1). Exit status 2 when a file cannot be read.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kSmallW = 32, kSmallH = 24;
using Small = std::array<float, kSmallW * kSmallH>;

// Box-averages a grey picture of w x h (row-major, top row first) into the small grid.
Small reduce(const std::vector<float>& grey, int w, int h) {
    Small out{};
    std::array<int, kSmallW * kSmallH> count{};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cell = (y * kSmallH / h) * kSmallW + x * kSmallW / w;
            out[cell] += grey[static_cast<size_t>(y) * w + x];
            ++count[cell];
        }
    for (size_t i = 0; i < out.size(); ++i) out[i] = count[i] ? out[i] / count[i] : 0;
    return out;
}

float difference(const Small& a, const Small& b) {
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / a.size();
}

Small mirrored(const Small& s) {
    Small out{};
    for (int y = 0; y < kSmallH; ++y)
        for (int x = 0; x < kSmallW; ++x) out[y * kSmallW + x] = s[y * kSmallW + kSmallW - 1 - x];
    return out;
}

Small upsideDown(const Small& s) {
    Small out{};
    for (int y = 0; y < kSmallH; ++y)
        for (int x = 0; x < kSmallW; ++x) out[y * kSmallW + x] = s[(kSmallH - 1 - y) * kSmallW + x];
    return out;
}

// Every frame of the clip as a small grey picture.
bool clipFrames(const char* path, std::vector<Small>& frames) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int stream = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    const AVCodec* codec =
        stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = decoder && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0 &&
         avcodec_open2(decoder, codec, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::vector<uint8_t> grey(kSmallW * kSmallH * 16);
    auto take = [&]() {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            // To 4x the small grid in grey, then box-averaged.
            const int w = kSmallW * 4, h = kSmallH * 4;
            scale = sws_getCachedContext(scale, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_GRAY8,
                                         SWS_AREA, nullptr, nullptr, nullptr);
            if (!scale) return false;
            uint8_t* planes[1] = {grey.data()};
            int pitch[1] = {w};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, pitch);
            frames.push_back(reduce(std::vector<float>(grey.begin(), grey.end()), w, h));
        }
        return true;
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) ok = take();
        av_packet_unref(packet);
    }
    if (ok && avcodec_send_packet(decoder, nullptr) >= 0) ok = take();
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return ok && !frames.empty();
}

uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// The rectangle of an xwd file (Z pixmap, true colour, 24 or 32 bits a pixel) as grey.
bool grabRect(const char* path, int rx, int ry, int rw, int rh, std::vector<float>& grey) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 100) return false;
    const uint32_t headerSize = bigEndian(b, 0), format = bigEndian(b, 8), width = bigEndian(b, 16),
                   height = bigEndian(b, 20), byteOrder = bigEndian(b, 28), bpp = bigEndian(b, 44),
                   pitch = bigEndian(b, 48), redMask = bigEndian(b, 56), greenMask = bigEndian(b, 60),
                   blueMask = bigEndian(b, 64), colours = bigEndian(b, 76);
    if (format != 2 || (bpp != 32 && bpp != 24) || rx < 0 || ry < 0 || rw <= 0 || rh <= 0 ||
        uint32_t(rx + rw) > width || uint32_t(ry + rh) > height)
        return false;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (start + size_t(pitch) * height > b.size()) return false;
    auto channel = [](uint32_t pixel, uint32_t mask) {
        if (!mask) return 0.0f;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const uint32_t top = mask >> shift;
        return float((pixel >> shift) & top) * 255.0f / float(top);
    };
    const size_t bytes = bpp / 8;
    grey.assign(size_t(rw) * rh, 0);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
            const uint8_t* p = &b[start + size_t(ry + y) * pitch + size_t(rx + x) * bytes];
            uint32_t pixel = 0;
            for (size_t i = 0; i < bytes; ++i)
                pixel |= uint32_t(p[byteOrder == 0 ? i : bytes - 1 - i]) << (8 * i);
            grey[size_t(y) * rw + x] = 0.299f * channel(pixel, redMask) + 0.587f * channel(pixel, greenMask) +
                                       0.114f * channel(pixel, blueMask);
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: preview-match <clip> <x> <y> <w> <h> <grab.xwd>...\n");
        return 2;
    }
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    std::vector<Small> frames;
    if (std::string(argv[1]) != "-" && !clipFrames(argv[1], frames)) {
        std::fprintf(stderr, "preview-match: cannot read the frames of %s\n", argv[1]);
        return 2;
    }
    Small before{};
    for (int i = 6; i < argc; ++i) {
        std::vector<float> grey;
        if (!grabRect(argv[i], x, y, w, h, grey)) {
            std::fprintf(stderr, "preview-match: cannot read %dx%d+%d+%d of %s\n", w, h, x, y, argv[i]);
            return 2;
        }
        const Small shown = reduce(grey, w, h);
        float best = frames.empty() ? -1.0f : std::numeric_limits<float>::max();
        for (const Small& f : frames)
            for (const Small& seen : {f, mirrored(f), upsideDown(f), upsideDown(mirrored(f))})
                best = std::min(best, difference(shown, seen));
        std::printf("%s %.1f %.1f\n", argv[i], best, i == 6 ? 0.0f : difference(shown, before));
        before = shown;
    }
    return 0;
}
