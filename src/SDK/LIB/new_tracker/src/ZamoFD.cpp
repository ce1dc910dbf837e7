/*
 * Finds one face and its eyes in a raw frame. Detect flips the frame vertically into a colour
 * buffer, derives a grey one, and copies out what the cascade detector reports for the pair. Both
 * buffers are members, reused between calls.
 */
#include "tracker/ZamoFD.h"

#include <opencv2/imgproc.hpp>

namespace tracker {

ZamoFD::ZamoFD() : m_detector(std::make_unique<CascadeDetector>()) {}
ZamoFD::~ZamoFD() = default;

bool ZamoFD::Initialize(const char* faceCascadePath, const char* eyeClassifierPath) {
    return m_detector->Load(faceCascadePath, eyeClassifierPath);
}

bool ZamoFD::Detect(const unsigned char* frame, int height, int width, FaceDetection& result) {
    if (frame == nullptr || width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
    m_colour.create(height, width, CV_8UC3);
    // Rows must be packed without padding: 640 pixels take exactly 1920 bytes.
    const size_t row = static_cast<size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        // With height 480, row 0 lands in row 479, so the detector works in flipped coordinates.
        std::copy(frame + static_cast<size_t>(r) * row, frame + static_cast<size_t>(r + 1) * row,
                  m_colour.ptr<uint8_t>(height - 1 - r));
    }
    // The first byte of a pixel is red here.
    cv::cvtColor(m_colour, m_gray, cv::COLOR_RGB2GRAY);
    if (!m_detector->Detect(m_colour, m_gray)) return false;
    const cv::Rect box = m_detector->faceBox();
    result.left = box.x;
    result.top = box.y;
    result.right = box.x + box.width;
    result.bottom = box.y + box.height;
    result.eyeA = {static_cast<float>(m_detector->eyeA().x), static_cast<float>(m_detector->eyeA().y)};
    result.eyeB = {static_cast<float>(m_detector->eyeB().x), static_cast<float>(m_detector->eyeB().y)};
    result.eyesFromLenses = m_detector->eyesFromLenses();
    // An eye at x 0 or less fails the call, though result is already overwritten by then.
    return result.eyeA.x > 0 && result.eyeB.x > 0;
}

}  // namespace tracker
