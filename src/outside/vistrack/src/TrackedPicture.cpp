/*
 * Works out once per frame size how frames are reduced, then makes the reduced picture for each
 * frame. setFrameSize has to come first, as from relies on the sizes, step and fractional flag it
 * leaves. A frame passes through at most two reductions, a block average by the whole step and an
 * area resize to the tracked size, and a matching average that came with the frame replaces the
 * first.
 */
#include "TrackedPicture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace dova::vistrack {

namespace {

// A whole-number reduction may leave this much more than the covering size (1920 x 1080 by 4 is
// 480 x 270, a fractional step follows; 1280 x 720 by 3 is 426 x 240, none follows).
constexpr double kWholeStepSlack = 1.1;

}  // namespace

void TrackedPicture::setFrameSize(int width, int height) {
    m_width = width;
    m_height = height;
    const image::BlockLayout l = image::blockLayout(width, height);
    m_step = l.step;
    m_fractional = false;
    m_usedWidth = l.usedWidth;
    m_usedHeight = l.usedHeight;
    m_trackedWidth = l.width();
    m_trackedHeight = l.height();
    if (width > image::kModelWidth || height > image::kModelHeight) {
        // The smaller ratio keeps both sides at the model size or above: 1920 x 1080 gives min(6,
        // 4.5) = 4.5. Against a step of 4 that is 1.125, over the slack, so the tracked size
        // becomes 427 x 240.
        const double cover =
            std::max(1.0, std::min(double(width) / image::kModelWidth, double(height) / image::kModelHeight));
        if (cover / m_step > kWholeStepSlack) {
            m_fractional = true;
            m_trackedWidth = std::max(1, static_cast<int>(std::lround(width / cover)));
            m_trackedHeight = std::max(1, static_cast<int>(std::lround(height / cover)));
        }
    }
    // Only the used part counts: 722 rows by 3 use 720, and 720 / 240 gives exactly 3.
    m_toFrameX = m_trackedWidth > 0 ? double(m_usedWidth) / m_trackedWidth : 1.0;
    m_toFrameY = m_trackedHeight > 0 ? double(m_usedHeight) / m_trackedHeight : 1.0;
    // Pointers that from returned into these buffers end here.
    m_whole.release();
    m_scaled.release();
}

const unsigned char* TrackedPicture::from(const unsigned char* frame, const image::AveragedFrame& averaged) {
    if (!frame || m_width <= 0 || m_height <= 0) return nullptr;
    if (m_trackedWidth == m_width && m_trackedHeight == m_height) return frame;
    const std::size_t stride = static_cast<std::size_t>(m_width) * 3;
    // Skips the left-over bottom rows, which are stored first: two of them for 722 rows with 720
    // used.
    const unsigned char* used = frame + static_cast<std::size_t>(m_height - m_usedHeight) * stride;
    const bool ready =
        m_step > 1 && averaged.pixels && averaged.frameWidth == m_width && averaged.frameHeight == m_height;
    try {
        cv::Mat source(m_usedHeight, m_usedWidth, CV_8UC3, const_cast<unsigned char*>(used), stride);
        if (ready) {
            // The block average came with the frame.
            if (!m_fractional) return averaged.pixels;
            source = cv::Mat(m_usedHeight / m_step, m_usedWidth / m_step, CV_8UC3,
                             const_cast<unsigned char*>(averaged.pixels));
        } else if (m_step > 1) {
            // A block average that is already the final picture goes straight to m_scaled;
            // otherwise m_whole holds it, so the resize has separate input and output.
            cv::Mat& whole = m_fractional ? m_whole : m_scaled;
            whole.create(m_usedHeight / m_step, m_usedWidth / m_step, CV_8UC3);
            if (!image::averageBlocks(used, stride, m_usedWidth, m_usedHeight, m_step, whole.data))
                return nullptr;
            if (!m_fractional) return m_scaled.data;
            source = m_whole;
        }
        cv::resize(source, m_scaled, cv::Size(m_trackedWidth, m_trackedHeight), 0, 0, cv::INTER_AREA);
    } catch (const cv::Exception&) {
        return nullptr;
    }
    return m_scaled.isContinuous() ? m_scaled.data : nullptr;
}

}  // namespace dova::vistrack
