// Turns one camera buffer (MJPEG, YUYV or BGR24) into a 24-bit frame in the
// graph's sample format: blue-green-red, rows bottom-up, no row padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/BlockAverage.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace dova::dshow {

// swscale's vector code may write past the last row of its destination picture (seen: up to 60 bytes
// for yuv420p 424 pixels wide into BGRA, 18 for YUYV 2 wide into BGR24): a buffer it scales into is
// this much longer than the picture.
inline constexpr std::size_t kScaleWriteSlack = 256;

// Where a conversion also writes the frame's block average for the tracker (see
// image/BlockAverage.h: the average of the layout of the frame's size), band by band as it
// writes the frame's rows, while they are still in cache: the tracker then need not read the
// frame again. Only the vector YUYV rows make it; made says whether this conversion did.
struct FrameAverage {
    dova::image::AveragingCopier* copier = nullptr;
    unsigned char* pixels = nullptr;  // blockLayout(width, height).bytes()
    bool made = false;
};

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    static bool supports(std::uint32_t fourcc);

    // bytesPerLine: the driver's row stride of the source (0: tightly packed).
    bool configure(std::uint32_t fourcc, int width, int height, int bytesPerLine);
    // dst holds width x height x 3 bytes. False for a short or undecodable buffer. average: where
    // the frame's block average goes too, when this conversion can make it.
    bool convert(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                 FrameAverage* average = nullptr);

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void reset();
    bool scale(const std::uint8_t* const planes[], const int strides[], int format, std::uint8_t* dst);

    std::uint32_t m_fourcc = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<std::uint8_t> m_scaled;  // the scaler's picture, with its slack
    AVCodecContext* m_decoder = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_swsFormat = -1;
    int m_swsWidth = 0;
    int m_swsHeight = 0;
};

// Sets up ctx (reused when it fits) to turn a width x height picture of the given
// FFmpeg pixel format into BGR24 at outWidth x outHeight. The JPEG full-range
// formats are mapped onto their plain twins with full range kept.
SwsContext* bgrScaler(SwsContext* ctx, int width, int height, int format, int outWidth, int outHeight);

// Converts YUYV rows (top-down, srcStride bytes apart, an even width) into packed BGR rows stored
// bottom-up in dst, with OpenCV's studio-range conversion bit for bit (swscale's default one is up to
// two levels off and costs twice as much): our vector rows where the processor has AVX2, else
// OpenCV's own. False (the frame dropped) for an odd width or when OpenCV fails. The vector rows
// also make the frame's block average when average asks for it (and the size reduces).
bool yuyvToBgrBottomUp(const std::uint8_t* src, std::size_t srcStride, int width, int height,
                       std::uint8_t* dst, FrameAverage* average = nullptr);

// Copies packed BGR rows of srcStride bytes into dst bottom-up (flipped).
void flipRowsBgr24(const std::uint8_t* src, int srcStride, int width, int height, std::uint8_t* dst);

}  // namespace dova::dshow
