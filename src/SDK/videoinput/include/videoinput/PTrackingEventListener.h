// Receives the tracking worker's results, once per processed frame, on the
// worker's thread. Arrays and frame are lent for the call.
#pragma once

#include "base/Win32Types.h"

class PTrackingEventListener {
public:
    virtual void trackingStatusEvent(unsigned char* frame, int size, int width, int height, int bitCount,
                                     int warningCode) = 0;
    virtual void trackingEvent(unsigned char* frame, int size, int width, int height, int format,
                               float* expressions, int expressionCount, float* mappingPositions,
                               int mappingCount, float* trackingPositions, int trackingCount, POINT* points,
                               int pointCount) = 0;
    virtual ~PTrackingEventListener() = default;
};
