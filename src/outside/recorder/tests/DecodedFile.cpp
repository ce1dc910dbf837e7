/*
 * Decodes a whole media file into memory: video frames as packed RGB24 and audio as mono 16-bit
 * samples at the stream's own rate. Packets are read in file order and sent to the matching
 * decoder, whose output is collected at once by one of two lambdas sharing a single frame. After
 * the last packet both decoders are drained, video first. Audio is optional, but a file without
 * decodable video ends early with an error.
 */
#include "DecodedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

struct Decoder {
    AVCodecContext* ctx = nullptr;
    // Also runs on early returns; freeing a null context is harmless, so a decoder that was never
    // opened needs no special case.
    ~Decoder() { avcodec_free_context(&ctx); }
    bool open(AVStream* st) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return false;
        ctx = avcodec_alloc_context3(codec);
        return ctx && avcodec_parameters_to_context(ctx, st->codecpar) >= 0 &&
               avcodec_open2(ctx, codec, nullptr) >= 0;
    }
};

}  // namespace

DecodedFile decodeFile(const std::string& path) {
    DecodedFile out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    avformat_find_stream_info(fmt, nullptr);
    out.container = fmt->iformat->name;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Decoder video, audio;
    // A missing stream and a codec that cannot be opened give the same error text.
    if (vi < 0 || !video.open(fmt->streams[vi])) {
        out.error = "no video stream";
        avformat_close_input(&fmt);
        return out;
    }
    out.videoCodec = fmt->streams[vi]->codecpar->codec_id;
    if (ai >= 0) {
        out.audioCodec = fmt->streams[ai]->codecpar->codec_id;
        // A null context is the marker for "no audio" that the read loop, takeAudio and the final
        // drain all test. The codec id stays recorded even when opening fails.
        if (!audio.open(fmt->streams[ai])) avcodec_free_context(&audio.ctx);
    }
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    auto takeVideo = [&] {
        while (avcodec_receive_frame(video.ctx, frame) >= 0) {
            out.width = frame->width;
            out.height = frame->height;
            // Reuses the scaler while size and pixel format stay the same, and replaces it if they
            // change mid-stream.
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
            std::uint8_t* dst[1] = {rgb.data()};
            // Rows are tightly packed without padding: a 4x2 frame has a stride of 12 and fills 24
            // bytes.
            const int dstStride[1] = {frame->width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            out.frames.push_back(std::move(rgb));
        }
    };
    auto takeAudio = [&] {
        while (audio.ctx && avcodec_receive_frame(audio.ctx, frame) >= 0) {
            // Created on the first frame, which supplies the actual layout, format and rate. Input
            // and output rates are equal, so only layout and sample format change.
            if (!swr) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                    nullptr);
                swr_init(swr);
                out.sampleRate = frame->sample_rate;
            }
            std::vector<std::int16_t> buf(frame->nb_samples + 256);
            std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(buf.data())};
            const int got =
                swr_convert(swr, dst, static_cast<int>(buf.size()),
                            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            // The buffer has spare room, so only the samples actually written are appended.
            if (got > 0) out.samples.insert(out.samples.end(), buf.begin(), buf.begin() + got);
        }
    };

    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            avcodec_send_packet(video.ctx, pkt);
            takeVideo();
        } else if (pkt->stream_index == ai && audio.ctx) {
            avcodec_send_packet(audio.ctx, pkt);
            takeAudio();
        }
        av_packet_unref(pkt);
    }
    // A null packet signals end of stream, releasing frames the decoder still holds back, for
    // instance for reordering; without it the last ones would be lost.
    avcodec_send_packet(video.ctx, nullptr);
    takeVideo();
    if (audio.ctx) {
        avcodec_send_packet(audio.ctx, nullptr);
        takeAudio();
    }
    sws_freeContext(sws);
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    out.ok = true;
    return out;
}
