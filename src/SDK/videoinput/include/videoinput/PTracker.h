// The tracking worker: takes camera frames into a ring of 10 slots and feeds
// them, one at a time on its own thread, to the tracking engine; hands the
// results to the tracking listeners.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/Event.h"
#include "base/RecursiveTimedMutex.h"
#include "base/ThreadOwner.h"
#include "base/Win32Types.h"
#include "dshow/DeliveredFrame.h"
#include "image/BlockAverage.h"
#include "videoinput/INotifyLostTracking.h"
#include "videoinput/PTrackingEventListener.h"
#include "videoinput/PVideoInputEventListener.h"

class CFacialTracking;

class PTracker : public PVideoInputEventListener {
public:
    static constexpr int kRingSlots = 10;
    static constexpr int kExpressionCount = 18;
    static constexpr int kMappingCount = 6;
    static constexpr int kTrackingCount = 6;
    static constexpr int kPointCount = 22;

    PTracker();
    // Waits and sleeps follow clock (tests drive it).
    explicit PTracker(dova::Clock& clock);
    ~PTracker() override;
    PTracker(const PTracker&) = delete;
    PTracker& operator=(const PTracker&) = delete;

    bool initialize(int width, int height, int bitCount, bool startThread);
    // Makes the tracking engine and reads its models ahead of initialize (which then only sets
    // the frame size), so that a start-up can load them on a worker meanwhile. False when the
    // engine does not start; initialize then tries again.
    bool loadEngine(int width, int height);
    bool uninitialize();

    void frameUpdated(unsigned char* data, int size, int width, int height, int bitCount) override;
    bool putFrame(unsigned char* data, int size);
    // One worker step: 0 nothing done, 1 face tracked, 2 no face.
    int processFrame();

    void addTrackingEventListener(PTrackingEventListener* listener);
    void removeTrackingEventListener(PTrackingEventListener* listener);
    void removeAllTrackingEventListener();

    void calibrate();
    bool SetNoFaceDuration(int duration);
    void SetTrackingMode(int mode);
    void setFrameRate(int rate);
    int getFrameRate() { return m_frameRate.load(); }
    void setEventNotifyLostTracking(INotifyLostTracking* notifier) { m_notifier.store(notifier); }
    bool isValidTracking();

    int getExpressions(float*& values);
    int getMappingPositions(float*& values);
    int getTrackingPositions(float*& values);
    int getFacialTrackingPoints(POINT*& points);
    void getTrackingInfo(float*& expressions, int& expressionCount, float*& mapping, int& mappingCount,
                         POINT*& points, int& pointCount);

private:
    using Listeners = std::vector<PTrackingEventListener*>;

    static void storeFrame(PTracker* tracker, const unsigned char* data);
    bool takeFrame(DWORD timeoutMs);
    static unsigned trackingThreadProc(PTracker* tracker);
    void fanOut(int result);
    std::shared_ptr<const Listeners> listeners();
    void applyPendingRemovals();

    dova::Clock& m_clock;
    std::unique_ptr<float[]> m_expressions;
    int m_expressionCount = kExpressionCount;
    std::unique_ptr<float[]> m_mappingPositions;
    int m_mappingCount = kMappingCount;
    std::unique_ptr<float[]> m_trackingPositions;
    int m_trackingCount = kTrackingCount;
    std::unique_ptr<POINT[]> m_points;
    int m_pointCount = kPointCount;

    // Listeners: a fan-out holds m_listenerMutex for its round and reads the
    // published copy; adding replaces the copy, removal does so under the
    // listener mutex (or, when that can't be had in time, leaves the removal
    // for the worker to do before its next round).
    dova::RecursiveTimedMutex m_listenerMutex;
    std::mutex m_listMutex;
    std::shared_ptr<const Listeners> m_listeners;
    Listeners m_pendingRemovals;
    bool m_pendingClear = false;

    dova::RecursiveTimedMutex m_ringMutex;
    dova::Event m_frameEvent;
    // Per slot the grabber's delivered frame, held by reference, or (for frames handed in
    // otherwise) a copy in a buffer of the slot's own, sized when first needed.
    std::array<dova::dshow::SharedFrame, kRingSlots> m_ringShared;
    std::array<std::vector<unsigned char>, kRingSlots> m_ring;
    bool m_ringReady = false;
    int m_readIndex = 0;
    int m_writeIndex = 0;
    // For frames the tracker reads reduced: each slot's block average, made as the frame is
    // stored (the worker then does not read the whole frame again), and m_current's.
    dova::image::BlockLayout m_layout;
    dova::image::AveragingCopier m_copier;
    std::array<std::vector<unsigned char>, kRingSlots> m_ringAverage;
    std::vector<unsigned char> m_currentAverage;
    // The average that came with a delivered frame (the source made it while writing the frame),
    // in that frame's buffer, instead of the slot's own; null when there was none.
    std::array<const unsigned char*, kRingSlots> m_ringDeliveredAverage{};
    const unsigned char* m_currentDeliveredAverage = nullptr;
    // Source frame numbers of the ring slots and of m_current, for the delay measurement.
    std::array<std::uint64_t, kRingSlots> m_ringFrame{};
    std::uint64_t m_currentFrame = 0;
    dova::ThreadOwner m_worker;

    // The engine is called from the worker and, for settings, from the UI thread.
    std::mutex m_engineMutex;
    std::unique_ptr<CFacialTracking> m_engine;
    int m_width = 0;
    int m_height = 0;
    int m_bitCount = 0;
    std::atomic<bool> m_initialised{false};
    std::vector<unsigned char> m_current;
    dova::dshow::SharedFrame m_currentShared;  // when set, the current frame (else m_current)
    // The engine and the tracking listeners read the frame (as the grabber's listeners read its
    // buffer), through interfaces that take it unqualified.
    unsigned char* currentFrame() {
        return m_currentShared ? const_cast<unsigned char*>(m_currentShared->data()) : m_current.data();
    }
    int m_frameSize = 0;      // 0 while uninitialised
    int m_initFrameSize = 0;  // of the last initialize
    std::atomic<int> m_frameRate{-1};
    std::atomic<INotifyLostTracking*> m_notifier{nullptr};
};
