// The picture the tracker reads from a camera frame. The tracker's models are made for a webcam's
// 320 x 240: a larger frame is tracked scaled down to cover that size (a face then spans about as
// many pixels as the models expect), and the points are given back in the frame's own pixels.
#pragma once

#include <opencv2/core.hpp>

#include "image/BlockAverage.h"

#include <cstddef>

namespace dova::vistrack {

// Area averaging (no aliasing of the fine texture the tracker's filters read) in steps that cost
// little: first by a whole number n, which averages n x n blocks, then, only when that leaves the
// picture more than a tenth above the covering size, a fractional step on the small picture.
// Columns and rows that fill no block are left out on the right and at the bottom (frames are
// stored bottom-up: their first rows), so points need no shift.
class TrackedPicture {
public:
    // Frames of width x height pixels, 3 bytes each, rows bottom-up and packed.
    void setFrameSize(int width, int height);
    int width() const { return m_trackedWidth; }
    int height() const { return m_trackedHeight; }
    // Frame pixels per tracked pixel.
    double toFrameX() const { return m_toFrameX; }
    double toFrameY() const { return m_toFrameY; }
    // The frame itself at the tracked size, else the scaled copy (valid until the next call, or
    // averaged's pixels when they are the picture); null when it cannot be made. averaged: the
    // frame's block average when it came with the frame (used when made for this frame size).
    const unsigned char* from(const unsigned char* frame, const image::AveragedFrame& averaged = {});

private:
    int m_width = 0, m_height = 0;
    int m_trackedWidth = 0, m_trackedHeight = 0;
    int m_step = 1;                         // the whole-number reduction
    int m_usedWidth = 0, m_usedHeight = 0;  // the part of the frame it covers
    bool m_fractional = false;              // a fractional step follows it
    double m_toFrameX = 1.0, m_toFrameY = 1.0;
    cv::Mat m_whole, m_scaled;
};

}  // namespace dova::vistrack
