// What stands behind CFacialTracking: one face tracker working on 24-bit
// bottom-up frames. CFacialTracking forwards to the engine the process's
// factory makes, so the tracker library (or a test's scripted engine) can be
// put behind it without touching its callers.
#pragma once

#include <functional>
#include <memory>

#include "base/Win32Types.h"
#include "image/BlockAverage.h"

namespace dova::vistrack {

inline constexpr int kMappingCount = 24;  // 18 expression values, 6 placement values
inline constexpr int kPropertyCount = 6;  // head pose
inline constexpr int kPointCount = 26;    // tracked points, image pixels, y downwards

class TrackingEngine {
public:
    virtual ~TrackingEngine() = default;

    // Loads what the engine needs; false: unusable.
    virtual bool initialize() = 0;
    virtual bool resetTrackingFrame(int width, int height) = 0;
    // One frame of width x height x 3 bytes, rows bottom-up.
    virtual void processFrame(const unsigned char* frame) = 0;
    // The same with the frame's block average made as the frame was stored (see BlockAverage.h);
    // an engine that does not read it takes the frame alone.
    virtual void processAveragedFrame(const unsigned char* frame, const image::AveragedFrame& /*averaged*/) {
        processFrame(frame);
    }
    // 0: a face was tracked in the last frame; otherwise the frame's code.
    virtual int resultCode() const = 0;
    virtual int warning() const = 0;
    virtual const float* mapping() const = 0;             // kMappingCount floats
    virtual const float* trackingProperties() const = 0;  // kPropertyCount floats
    virtual const POINT* trackingPoints() const = 0;      // kPointCount points
    virtual void enableCalibrate() = 0;
    virtual bool setNoFaceDuration(int duration) = 0;
    virtual void setTrackingMode(int mode) = 0;
};

using EngineFactory = std::function<std::unique_ptr<TrackingEngine>(int width, int height)>;

// Installs the factory every new CFacialTracking uses; null restores the
// built-in one.
void setEngineFactory(EngineFactory factory);
// The factory in force (empty when there is none).
EngineFactory engineFactory();

}  // namespace dova::vistrack
