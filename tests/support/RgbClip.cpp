/*
 * Encodes pictures from a callback into a Matroska file with FFmpeg; the two public functions
 * differ only in the codec and pixel format they pass to one shared writer. Each picture is
 * fetched as packed RGB, converted, encoded and muxed before the next is asked for. One success
 * flag carries a failed step past the remaining work to a common cleanup.
 */
#include "support/RgbClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace dova::test {
namespace {

bool writeClip(const std::string& path, int width, int height, int count, int fps,
               const std::function<std::vector<std::uint8_t>(int)>& frameRgb, AVCodecID codecId,
               AVPixelFormat pixelFormat) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "matroska", path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVStream* st = codec ? avformat_new_stream(fmt, nullptr) : nullptr;
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = st && enc;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws = nullptr;
    if (ok) {
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = pixelFormat;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        enc->thread_count = 1;
        // Has to be set before the encoder opens: the setup data then lands in the extradata,
        // which is copied to the stream for the file header.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    }
    if (ok) ok = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) ok = avformat_write_header(fmt, nullptr) >= 0;
    if (ok) {
        frame->format = enc->pix_fmt;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, enc->pix_fmt, SWS_POINT, nullptr,
                             nullptr, nullptr);
        ok = ok && sws;
    }
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            // Writing the header may replace the stream's time base, and Matroska counts
            // milliseconds: at 30 fps, frame 1 goes in with pts 1 and becomes 33.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(fmt, pkt);
        }
    };
    for (int n = 0; ok && n < count; ++n) {
        const std::vector<std::uint8_t> rgb = frameRgb(n);
        // The encoder may still hold a reference to the last picture's buffer, so the frame must
        // be made writable before it is overwritten.
        ok = rgb.size() == static_cast<std::size_t>(width) * height * 3 && av_frame_make_writable(frame) >= 0;
        if (!ok) break;
        const std::uint8_t* src[1] = {rgb.data()};
        int srcStride[1] = {width * 3};
        sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
        frame->pts = n;
        ok = avcodec_send_frame(enc, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame ends the input; packets the encoder held back come out in this drain, ahead
        // of the trailer.
        avcodec_send_frame(enc, nullptr);
        drain();
        ok = av_write_trailer(fmt) >= 0;
    }
    // Freeing the format context does not close the file, so this comes first.
    if (fmt && fmt->pb) avio_closep(&fmt->pb);
    sws_freeContext(sws);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
    return ok;
}

}  // namespace

bool writeRgbClip(const std::string& path, int width, int height, int count, int fps,
                  const std::function<std::vector<std::uint8_t>(int)>& frameRgb) {
    // 4:4:4 keeps chroma for each pixel, but converting RGB to YUV rounds, so colours come back
    // close rather than bit-exact.
    return writeClip(path, width, height, count, fps, frameRgb, AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV444P);
}

bool writeCameraClip(const std::string& path, int width, int height, int count, int fps,
                     const std::function<std::vector<std::uint8_t>(int)>& frameRgb) {
    return writeClip(path, width, height, count, fps, frameRgb, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422);
}

}  // namespace dova::test
