// The face detector holder: finds the face box and the two eye centres in a
// bottom-up 24-bit frame.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "tracker/CascadeDetector.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

struct FaceDetection {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    Point2D32 eyeA{0, 0};
    Point2D32 eyeB{0, 0};
    // The eyes are the centres of dark glasses' lenses.
    bool eyesFromLenses = false;
};

class ZamoFD {
public:
    ZamoFD();
    ~ZamoFD();

    bool Initialize(const char* faceCascadePath, const char* eyeClassifierPath);
    // frame: width x height x 3 bytes, rows bottom-up, first byte red.
    bool Detect(const unsigned char* frame, int height, int width, FaceDetection& result);

    CascadeDetector& detector() { return *m_detector; }

private:
    std::unique_ptr<CascadeDetector> m_detector;
    cv::Mat m_colour, m_gray;
};

}  // namespace tracker
