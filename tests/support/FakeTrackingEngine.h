// A scripted tracking engine for tests of the tracking worker: it answers each
// processed frame with the next scripted result, records what it was asked and
// can hold frames to play a slow engine.
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vistrack/TrackingEngine.h"

namespace dova::test {

struct FakeTrackingResult {
    int code = 0;  // 0: face tracked
    int warning = 0;
    std::array<float, dova::vistrack::kMappingCount> mapping{};
    std::array<float, dova::vistrack::kPropertyCount> properties{};
    std::array<POINT, dova::vistrack::kPointCount> points{};
};

class FakeTrackingScript {
public:
    // Results answered in order; the last one repeats.
    void setResults(std::vector<FakeTrackingResult> results);
    void setInitializeResult(bool ok);
    // Tag recorded for each processed frame (default: its first byte).
    void setFrameTag(std::function<int(const unsigned char*)> tag);
    // While held, processFrame waits (at most 5 s) until released.
    void hold(bool held);

    int engines() const;
    int processed() const;
    std::vector<int> tags() const;
    int calibrations() const;
    int lastMode() const;
    int lastNoFaceDuration() const;
    int resets() const;
    // The block average that came with the last frame handed over with one (empty: none did).
    std::vector<unsigned char> lastAveraged() const;
    // Waits (real time, bounded) until n frames were processed or one is being held.
    bool waitProcessed(int n, int timeoutMs = 5000) const;
    bool waitHeld(int timeoutMs = 5000) const;

private:
    friend class FakeTrackingEngine;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<FakeTrackingResult> m_results{FakeTrackingResult{}};
    bool m_initialize = true;
    std::function<int(const unsigned char*)> m_tag = [](const unsigned char* f) { return int(f[0]); };
    bool m_held = false;
    bool m_inHold = false;
    int m_engines = 0, m_processed = 0, m_calibrations = 0, m_mode = -1, m_noFace = -1, m_resets = 0;
    std::vector<int> m_tags;
    std::vector<unsigned char> m_averaged;
};

class FakeTrackingEngine final : public dova::vistrack::TrackingEngine {
public:
    explicit FakeTrackingEngine(std::shared_ptr<FakeTrackingScript> script);

    bool initialize() override;
    bool resetTrackingFrame(int width, int height) override;
    void processFrame(const unsigned char* frame) override;
    void processAveragedFrame(const unsigned char* frame,
                              const dova::image::AveragedFrame& averaged) override;
    int resultCode() const override { return m_current.code; }
    int warning() const override { return m_current.warning; }
    const float* mapping() const override { return m_current.mapping.data(); }
    const float* trackingProperties() const override { return m_current.properties.data(); }
    const POINT* trackingPoints() const override { return m_current.points.data(); }
    void enableCalibrate() override;
    bool setNoFaceDuration(int duration) override;
    void setTrackingMode(int mode) override;

private:
    std::shared_ptr<FakeTrackingScript> m_script;
    FakeTrackingResult m_current;
    int m_next = 0;
};

// Makes every CFacialTracking of the scope run a FakeTrackingEngine on script().
class ScopedFakeTracking {
public:
    ScopedFakeTracking();
    ~ScopedFakeTracking();
    FakeTrackingScript& script() { return *m_script; }

private:
    std::shared_ptr<FakeTrackingScript> m_script;
};

}  // namespace dova::test
