/*
 * Makes pictures that carry their frame number as a gray level, reads that number back from a
 * captured frame, and encodes single JPEGs. The red and blue bands let the reader check
 * orientation before it trusts the gray. Writer and reader share one formula, so a change to the
 * gray steps or the band layout must be made on both sides.
 */
#include "support/TestClip.h"

#include "support/RgbClip.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace dova::test {

int numberedGray(int n) {
    // Runs from 16 to 238 and repeats after 38 frames: frames 0 and 38 both give 16, so a reader
    // recovers n modulo 38.
    return 16 + 6 * (n % 38);
}

std::vector<std::uint8_t> numberedFrameRgb(int n, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const int g = numberedGray(n);
    for (int y = 0; y < height; ++y) {
        std::uint8_t r, gg, b;
        if (y < height / 4) {
            r = 255, gg = 0, b = 0;
        } else if (y >= height - height / 4) {
            r = 0, gg = 0, b = 255;
        } else {
            r = gg = b = static_cast<std::uint8_t>(g);
        }
        for (int x = 0; x < width; ++x) {
            auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = r, p[1] = gg, p[2] = b;
        }
    }
    return rgb;
}

int frameNumberOfBottomUpBgr(const std::uint8_t* bgr, int width, int height) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // Rows must be packed without padding. Memory row 2 is near the picture's bottom; a height of
    // at least 12 keeps both edge samples inside their bands.
    const std::uint8_t* bottom = bgr + row * 2 + (width / 2) * 3;          // near the bottom
    const std::uint8_t* top = bgr + row * (height - 3) + (width / 2) * 3;  // near the top
    const std::uint8_t* mid = bgr + row * (height / 2) + (width / 2) * 3;
    if (!(bottom[0] > 180 && bottom[2] < 70)) return -1;  // blue at the bottom
    if (!(top[2] > 180 && top[0] < 70)) return -1;        // red at the top
    int g = (mid[0] + mid[1] + mid[2]) / 3;
    // Steps of 6 with rounding absorb an error of up to 2 levels: frame 5 is gray 46, and a
    // reading of 48 gives 5.33, so still 5.
    return static_cast<int>(std::lround((g - 16) / 6.0));
}

bool writeNumberedClip(const std::string& path, int width, int height, int count, int fps) {
    return writeRgbClip(path, width, height, count, fps,
                        [width, height](int n) { return numberedFrameRgb(n, width, height); });
}

std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::vector<std::uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return out;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ422P;
    enc->time_base = AVRational{1, 30};
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * 2;
    // With one thread the encoder returns the packet right after its frame; frame threading could
    // delay it, and the single receive below would get nothing.
    enc->thread_count = 1;
    if (avcodec_open2(enc, codec, nullptr) >= 0) {
        frame->format = enc->pix_fmt;
        frame->width = width;
        frame->height = height;
        frame->quality = enc->global_quality;
        av_frame_get_buffer(frame, 0);
        // Full-range 4:2:2, as the JPEG pixel format means.
        SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV422P,
                                         SWS_POINT, nullptr, nullptr, nullptr);
        int *inv = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, bri = 0, con = 0, sat = 0;
        sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &bri, &con, &sat);
        // Only the output range changes; the other settings are passed back as read. With limited
        // range, gray 16 would be stored as about 30 and look washed out to a JPEG decoder.
        sws_setColorspaceDetails(sws, inv, srcRange, table, 1, bri, con, sat);
        const std::uint8_t* src[1] = {rgb.data()};
        int srcStride[1] = {width * 3};
        sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
        sws_freeContext(sws);
        frame->pts = 0;
        // If either call fails, the result stays empty, as it does when no encoder is found.
        if (avcodec_send_frame(enc, frame) >= 0 && avcodec_receive_packet(enc, pkt) >= 0)
            out.assign(pkt->data, pkt->data + pkt->size);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return out;
}

}  // namespace dova::test
