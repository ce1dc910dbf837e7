// The tracking engine as the tracking worker drives it: construct for a frame
// size, Initialize, then ProcessFrame per frame and read the results.
#pragma once

#include <memory>

#include "base/Win32Types.h"
#include "vistrack/TrackingEngine.h"

class CFacialTracking {
public:
    CFacialTracking(int width, int height);
    virtual ~CFacialTracking();
    CFacialTracking(const CFacialTracking&) = delete;
    CFacialTracking& operator=(const CFacialTracking&) = delete;

    bool Initialize();
    bool ResetTrackingFrame(int width, int height);
    void ProcessFrame(unsigned char* frame);
    // The frame with its block average, made as it was stored (BlockAverage.h).
    void ProcessFrame(unsigned char* frame, const dova::image::AveragedFrame& averaged);
    // 0: a face was tracked in the last frame; otherwise the frame's warning code.
    int IsResultValid();
    int GetWarningInfor();
    float* GetMapping();             // 18 expression values, then 6 placement values
    float* GetTrackingProperties();  // 6 values
    POINT* GetTrackingPoints();      // 26 points
    void EnableCalibrate();
    bool SetNoFaceDuration(int duration);
    void SetTrackingMode(int mode);

private:
    int m_width;
    int m_height;
    std::unique_ptr<dova::vistrack::TrackingEngine> m_engine;
    bool m_ready = false;
    float m_mapping[dova::vistrack::kMappingCount] = {};
    float m_properties[dova::vistrack::kPropertyCount] = {};
    POINT m_points[dova::vistrack::kPointCount] = {};
};
