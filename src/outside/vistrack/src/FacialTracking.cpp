/*
 * Hands each call to one tracking engine, chosen at construction from the process-wide factory or,
 * when that is empty, the built-in one. Frames and results pass only after Initialize has
 * succeeded; until then frames are dropped, the result code is 1 and the result arrays are
 * returned as they stand. Calibration, mode, duration and size calls need only an engine. A newly
 * installed factory affects only objects made later.
 */
#include "vistrack/FacialTracking.h"

#include "ZamoEngine.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace dova::vistrack {
namespace {

std::mutex g_factoryMutex;
EngineFactory g_factory;

}  // namespace

void setEngineFactory(EngineFactory factory) {
    std::lock_guard lk(g_factoryMutex);
    g_factory = std::move(factory);
}

// Returns a copy, so the caller runs the factory after the lock is released; a factory may then
// call setEngineFactory itself without a deadlock.
EngineFactory engineFactory() {
    std::lock_guard lk(g_factoryMutex);
    return g_factory;
}

}  // namespace dova::vistrack

using namespace dova::vistrack;

// An installed factory that returns null leaves m_engine null; the built-in engine is not tried in
// its place.
CFacialTracking::CFacialTracking(int width, int height) : m_width(width), m_height(height) {
    // The tracker library unless a factory (a test's scripted engine) is installed.
    if (EngineFactory factory = engineFactory())
        m_engine = factory(width, height);
    else
        m_engine = makeZamoEngine(width, height);
}

CFacialTracking::~CFacialTracking() = default;

bool CFacialTracking::Initialize() {
    if (!m_engine) {
        std::printf("[CFacialTracking::Initialize] no tracking engine for %dx%d\n", m_width, m_height);
        return false;
    }
    m_ready = m_engine->initialize();
    return m_ready;
}

bool CFacialTracking::ResetTrackingFrame(int width, int height) {
    m_width = width;
    m_height = height;
    return m_engine && m_engine->resetTrackingFrame(width, height);
}

void CFacialTracking::ProcessFrame(unsigned char* frame) {
    if (m_ready && frame) m_engine->processFrame(frame);
}

void CFacialTracking::ProcessFrame(unsigned char* frame, const dova::image::AveragedFrame& averaged) {
    if (m_ready && frame) m_engine->processAveragedFrame(frame, averaged);
}

int CFacialTracking::IsResultValid() {
    // Any code but 0 means no tracked face, so 1 answers for an engine that is not ready.
    return m_ready ? m_engine->resultCode() : 1;
}

int CFacialTracking::GetWarningInfor() {
    return m_ready ? m_engine->warning() : 0;
}

// The results are copied so callers always get the engine's full counts, even
// from an engine that has none yet.
float* CFacialTracking::GetMapping() {
    // A null from the engine skips the copy and leaves the previous values in place.
    if (const float* m = m_ready ? m_engine->mapping() : nullptr) std::memcpy(m_mapping, m, sizeof m_mapping);
    return m_mapping;
}

float* CFacialTracking::GetTrackingProperties() {
    if (const float* p = m_ready ? m_engine->trackingProperties() : nullptr)
        std::memcpy(m_properties, p, sizeof m_properties);
    return m_properties;
}

POINT* CFacialTracking::GetTrackingPoints() {
    if (const POINT* p = m_ready ? m_engine->trackingPoints() : nullptr)
        std::memcpy(m_points, p, sizeof m_points);
    return m_points;
}

void CFacialTracking::EnableCalibrate() {
    if (m_engine) m_engine->enableCalibrate();
}

bool CFacialTracking::SetNoFaceDuration(int duration) {
    return m_engine && m_engine->setNoFaceDuration(duration);
}

void CFacialTracking::SetTrackingMode(int mode) {
    if (m_engine) m_engine->setTrackingMode(mode);
}
