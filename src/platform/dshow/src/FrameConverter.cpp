/*
 * Turns camera pictures into packed blue-green-red rows stored bottom-up. configure() fixes the
 * source format, size and row stride and opens a decoder for the JPEG formats. convert() then
 * checks each picture's length and takes one of three ways: a plain row flip, the YUYV conversion,
 * or FFmpeg's scaler through scale(). FilePlayer also uses bgrScaler() and yuyvToBgrBottomUp(), so
 * a change to them affects files as well as cameras.
 */
#include "FrameConverter.h"

#include "YuyvRows.h"

#include <linux/videodev2.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace dova::dshow {

FrameConverter::~FrameConverter() {
    reset();
}

bool FrameConverter::supports(std::uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG || fourcc == V4L2_PIX_FMT_YUYV ||
           fourcc == V4L2_PIX_FMT_BGR24;
}

void FrameConverter::reset() {
    if (m_decoder) avcodec_free_context(&m_decoder);
    if (m_frame) av_frame_free(&m_frame);
    if (m_packet) av_packet_free(&m_packet);
    if (m_sws) sws_freeContext(m_sws);
    // The FFmpeg calls above null the pointers they are given, but sws_freeContext() cannot, so
    // m_sws is cleared by hand. Otherwise a second reset() would free it twice.
    m_sws = nullptr;
    m_swsFormat = -1;
}

bool FrameConverter::configure(std::uint32_t fourcc, int width, int height, int bytesPerLine) {
    reset();
    if (!supports(fourcc) || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    m_fourcc = fourcc;
    m_width = width;
    m_height = height;
    int packed = fourcc == V4L2_PIX_FMT_YUYV ? width * 2 : width * 3;
    // The given stride counts only if it covers a packed row. For YUYV at 640 pixels a row needs
    // 1280 bytes, so 0 becomes 1280 while 1344 stays and its padding is skipped.
    m_stride = bytesPerLine >= packed ? bytesPerLine : packed;
    if (fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec) return false;
        m_decoder = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_decoder || !m_frame || !m_packet) return false;
        // A decoder with frame threads returns pictures some packets late, whereas convert()
        // expects one straight after each packet.
        m_decoder->thread_count = 1;
        if (avcodec_open2(m_decoder, codec, nullptr) < 0) return false;
    }
    return true;
}

bool FrameConverter::scale(const std::uint8_t* const planes[], const int strides[], int format,
                           std::uint8_t* dst) {
    // The pixel format may differ from one JPEG picture to the next, so the scaler is looked up
    // again when it changes. After a failure m_sws is null, which makes the next picture try
    // again.
    if (!m_sws || m_swsFormat != format) {
        m_sws = bgrScaler(m_sws, m_width, m_height, format, m_width, m_height);
        m_swsFormat = format;
        if (!m_sws) return false;
    }
    // Writing the last row first with a negative stride stores the picture bottom-up. The scaler may
    // write past the picture's end, so it writes into a picture of our own that has room for it.
    const int rowBytes = m_width * 3;
    const std::size_t bytes = static_cast<std::size_t>(rowBytes) * m_height;
    m_scaled.resize(bytes + kScaleWriteSlack);
    std::uint8_t* dstPlanes[4] = {m_scaled.data() + static_cast<std::size_t>(m_height - 1) * rowBytes,
                                  nullptr, nullptr, nullptr};
    int dstStrides[4] = {-rowBytes, 0, 0, 0};
    if (sws_scale(m_sws, planes, strides, 0, m_height, dstPlanes, dstStrides) != m_height) return false;
    // Only the picture itself is copied, so dst needs exactly width * 3 * height bytes and no
    // slack.
    std::memcpy(dst, m_scaled.data(), bytes);
    return true;
}

bool FrameConverter::convert(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                             FrameAverage* average) {
    if (average) average->made = false;
    if (!src || !dst || m_width <= 0) return false;
    switch (m_fourcc) {
        case V4L2_PIX_FMT_BGR24: {
            // The last row may come without its padding: 640x480 with a stride of 2048 needs 2048
            // * 479 + 1920 = 982912 bytes.
            if (length < static_cast<std::size_t>(m_stride) * (m_height - 1) + m_width * 3) return false;
            flipRowsBgr24(src, m_stride, m_width, m_height, dst);
            return true;
        }
        case V4L2_PIX_FMT_YUYV: {
            if (length < static_cast<std::size_t>(m_stride) * (m_height - 1) + m_width * 2) return false;
            // Two neighbouring YUYV pixels share their colour values, and yuyvToBgrBottomUp()
            // refuses odd widths. Those go through the scaler and come without an average.
            if (m_width % 2 == 0)
                return yuyvToBgrBottomUp(src, static_cast<std::size_t>(m_stride), m_width, m_height, dst,
                                         average);
            const std::uint8_t* planes[4] = {src, nullptr, nullptr, nullptr};
            int strides[4] = {m_stride, 0, 0, 0};
            return scale(planes, strides, AV_PIX_FMT_YUYV422, dst);
        }
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG: {
            // The upper limit keeps the length within int for the cast below.
            if (!m_decoder || length == 0 || length > (1u << 28)) return false;
            av_packet_unref(m_packet);
            // The bytes are copied because FFmpeg's decoders may read a little past the data, and
            // av_new_packet() allocates the padding for that.
            if (av_new_packet(m_packet, static_cast<int>(length)) < 0) return false;
            std::memcpy(m_packet->data, src, length);
            if (avcodec_send_packet(m_decoder, m_packet) < 0) return false;
            int r = avcodec_receive_frame(m_decoder, m_frame);
            if (r < 0) return false;
            // scale() reads rows by the configured size, so a decoded picture of another size is
            // dropped instead of being read past its end.
            bool ok = m_frame->width == m_width && m_frame->height == m_height &&
                      scale(m_frame->data, m_frame->linesize, m_frame->format, dst);
            av_frame_unref(m_frame);
            return ok;
        }
        default:
            return false;
    }
}

// The YUVJ formats are ordinary YUV layouts with full-range values, so they are renamed to the
// plain format and the range is set separately. ctx may be null; otherwise sws_getCachedContext()
// reuses or frees it, so the caller must replace its own pointer with the result, even when that
// is null.
SwsContext* bgrScaler(SwsContext* ctx, int width, int height, int format, int outWidth, int outHeight) {
    bool fullRange = false;
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ444P:
            format = AV_PIX_FMT_YUV444P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ440P:
            format = AV_PIX_FMT_YUV440P, fullRange = true;
            break;
        case AV_PIX_FMT_YUVJ411P:
            format = AV_PIX_FMT_YUV411P, fullRange = true;
            break;
        default:
            break;
    }
    ctx = sws_getCachedContext(ctx, width, height, static_cast<AVPixelFormat>(format), outWidth, outHeight,
                               AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (ctx && fullRange) {
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The current settings are read first so that only the source range changes, to 1 for full
        // range. Without it luma 16 would already turn black and 235 white.
        if (sws_getColorspaceDetails(ctx, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(ctx, inv, 1, table, dstRange, brightness, contrast, saturation);
    }
    return ctx;
}

bool yuyvToBgrBottomUp(const std::uint8_t* src, std::size_t srcStride, int width, int height,
                       std::uint8_t* dst, FrameAverage* average) {
    if (average) average->made = false;
    if (!src || !dst || width <= 0 || height <= 0 || width % 2 != 0) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    if (yuyvVectorRows()) {
        const dova::image::BlockLayout layout = dova::image::blockLayout(width, height);
        const bool averaging = average && average->copier && average->pixels && layout.reduces();
        // Each row straight into its place in the bottom-up frame: no picture in between to copy.
        // The top rows come first and are the last stored: each step rows fill the block row of
        // the average below the one before, averaged as soon as it is whole.
        for (int y = 0; y < height; ++y) {
            yuyvRowToBgr(src + static_cast<std::size_t>(y) * srcStride, width,
                         dst + static_cast<std::size_t>(height - 1 - y) * row);
            // With a step of 4 and a layout height of 120, y = 3 completes block row 119 and y =
            // 479 block row 0. Rows from usedHeight on belong to no block.
            if (averaging && (y + 1) % layout.step == 0 && y < layout.usedHeight)
                average->copier->averageRow(dst, layout, layout.height() - 1 - y / layout.step,
                                            average->pixels);
        }
        if (averaging) average->made = true;
        return true;
    }
    // Slices of at most 64 K pixels: OpenCV converts a slice that small on the calling thread
    // (a larger picture would wake its worker pool for every frame).
    const int sliceRows = std::max(1, 65536 / std::max(1, width));
    try {
        cv::Mat slice;
        // At a width of 640 a slice has 65536 / 640 = 102 rows, so 480 rows take four full slices
        // and one of 72.
        for (int y0 = 0; y0 < height; y0 += sliceRows) {
            const int rows = std::min(sliceRows, height - y0);
            // The Mat only wraps the source rows without copying them. The const_cast is needed by
            // its constructor, and the pixels are only read.
            const cv::Mat yuyv(rows, width, CV_8UC2, const_cast<std::uint8_t*>(src + y0 * srcStride),
                               srcStride);
            cv::cvtColor(yuyv, slice, cv::COLOR_YUV2BGR_YUYV);
            // The slice is top-down, so each row is copied to its mirrored place: source row 0
            // becomes the last row of dst.
            for (int r = 0; r < rows; ++r)
                std::memcpy(dst + static_cast<std::size_t>(height - 1 - (y0 + r)) * row, slice.ptr(r), row);
        }
    } catch (const cv::Exception&) {
        return false;  // no memory for the slice: the frame is dropped
    }
    return true;
}

// Copies only the pixels of each row, so padding in the source stride is dropped and dst is
// packed. The two buffers must not overlap, as memcpy() requires.
void flipRowsBgr24(const std::uint8_t* src, int srcStride, int width, int height, std::uint8_t* dst) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + (height - 1 - y) * row, src + static_cast<std::size_t>(y) * srcStride, row);
}

}  // namespace dova::dshow
