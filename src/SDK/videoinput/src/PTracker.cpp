/*
 * Turns incoming camera frames into face tracking results. Frames enter through frameUpdated or
 * putFrame, storeFrame puts them in the ring, and the worker loop in trackingThreadProc takes one
 * out, runs the engine on it in processFrame and passes the outcome to the listeners in fanOut.
 * The ring, the engine and the listener list each have their own locking; the ring mutex and the
 * engine mutex are not held together, so storing a frame does not wait for the engine. initialize
 * must succeed before frames are accepted, and uninitialize ends the worker before it releases the
 * engine and the buffers.
 */
#include "videoinput/PTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/FrameDelay.h"
#include "vistrack/FacialTracking.h"

namespace {

// Shared by every tracker of the process.
std::atomic<bool> g_faceFound{false};
// Written by processFrame and read by fanOut: the engine's non-zero validity code after a lost
// frame, its warning information after a tracked one.
std::atomic<int> g_lastWarning{0};

// Longest wait of a removal for a running listener round; after it the removal is queued instead.
constexpr DWORD kRemoveWaitMs = 2048;
constexpr long long kMaxFrameBytes = 64ll << 20;

// Output point k is engine point kPick[k]; -1 marks the two midpoints.
constexpr int kPick[PTracker::kPointCount] = {0, 1,  -1, -1, 24, 25, 10, 21, 15, 16, 5,
                                              4, 11, 22, 12, 23, 2,  13, 9,  20, 3,  14};

// Integer halves drop the fraction: x values 3 and 6 give 4.
POINT midpoint(const POINT& a, const POINT& b) {
    return POINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

}  // namespace

PTracker::PTracker() : PTracker(dova::Clock::system()) {}

// The result arrays are allocated once, zeroed, and stay at the same address for the tracker's
// life, so pointers from the getters remain usable across initialize and uninitialize. m_listeners
// starts as an empty list rather than null because the code dereferences it unchecked.
PTracker::PTracker(dova::Clock& clock)
    : m_clock(clock),
      m_expressions(new float[kExpressionCount]()),
      m_mappingPositions(new float[kMappingCount]()),
      m_trackingPositions(new float[kTrackingCount]()),
      m_points(new POINT[kPointCount]()),
      m_listenerMutex(clock),
      m_listeners(std::make_shared<const Listeners>()),
      m_ringMutex(clock),
      m_frameEvent(true, false, clock) {}

PTracker::~PTracker() {
    uninitialize();
}

// Prepares engine, then ring, then thread. An engine already made by loadEngine is kept and only
// told the new frame size. On failure m_initialised stays false, so the call can be repeated.
bool PTracker::initialize(int width, int height, int bitCount, bool startThread) {
    if (m_initialised.load()) {
        std::printf("Must uninit first.");
        return false;
    }
    // Widened before multiplying so that large sizes cannot overflow int. The size assumes 3 bytes
    // per pixel whatever bitCount says: 640 x 480 gives 921600. The 64 MiB cap also guarantees
    // that the later cast to int fits.
    const long long frameSize = static_cast<long long>(width) * height * 3;
    if (width <= 0 || height <= 0 || frameSize > kMaxFrameBytes) {
        std::printf("[PTracker::initialize] unusable frame size %dx%d\n", width, height);
        return false;
    }
    {
        std::lock_guard lk(m_engineMutex);
        m_bitCount = bitCount;
        m_width = width;
        m_height = height;
        if (!m_engine) {
            // Held in a local until Initialize succeeds, so m_engine is either null or a started
            // engine.
            auto engine = std::make_unique<CFacialTracking>(width, height);
            if (!engine->Initialize()) return false;
            m_engine = std::move(engine);
        } else {
            m_engine->ResetTrackingFrame(width, height);
        }
    }
    {
        dova::MutexGuard ring(m_ringMutex);
        m_readIndex = 0;
        m_writeIndex = 0;
        m_frameSize = static_cast<int>(frameSize);
        m_initFrameSize = m_frameSize;
        m_current.clear();
        m_currentShared.reset();
        m_currentDeliveredAverage = nullptr;
        m_ringDeliveredAverage.fill(nullptr);
        for (auto& slot : m_ring) slot.clear();
        for (auto& slot : m_ringShared) slot.reset();
        m_layout = dova::image::blockLayout(width, height);
        const std::size_t averageBytes = m_layout.reduces() ? m_layout.bytes() : 0;
        m_currentAverage.assign(averageBytes, 0);
        for (auto& slot : m_ringAverage) slot.assign(averageBytes, 0);
        m_ringReady = true;
        m_frameEvent.reset();
        // Set last, under the ring mutex: frameUpdated checks it under the same mutex and so finds
        // the ring fully set up.
        m_initialised.store(true);
    }
    // Must follow the store to m_initialised, since the worker loop ends as soon as it reads
    // false.
    if (startThread) m_worker.start([this] { trackingThreadProc(this); });
    return true;
}

bool PTracker::loadEngine(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // Held for the whole model load, so an initialize that comes meanwhile waits and then finds
    // the engine instead of making a second one.
    std::lock_guard lk(m_engineMutex);
    if (m_engine) return true;
    auto engine = std::make_unique<CFacialTracking>(width, height);
    if (!engine->Initialize()) return false;
    m_engine = std::move(engine);
    return true;
}

// The order matters: clearing the flag lets the worker loop end, the join waits for it, and only
// then do the engine and the frame buffers it uses go. Calling it again, as the destructor may,
// finds everything already empty.
bool PTracker::uninitialize() {
    m_initialised.store(false);
    removeAllTrackingEventListener();
    m_worker.join();
    {
        std::lock_guard lk(m_engineMutex);
        m_engine.reset();
    }
    dova::MutexGuard ring(m_ringMutex);
    m_ringReady = false;
    m_current.clear();
    m_current.shrink_to_fit();
    m_currentShared.reset();
    m_currentDeliveredAverage = nullptr;
    m_ringDeliveredAverage.fill(nullptr);
    for (auto& slot : m_ringShared) slot.reset();
    for (auto& slot : m_ring) {
        slot.clear();
        slot.shrink_to_fit();
    }
    for (auto& slot : m_ringAverage) {
        slot.clear();
        slot.shrink_to_fit();
    }
    m_currentAverage.clear();
    m_currentAverage.shrink_to_fit();
    m_frameSize = 0;
    return true;
}

// Frames that are not 24-bit or whose size differs from the initialised one are dropped silently.
void PTracker::frameUpdated(unsigned char* data, int size, int /*width*/, int /*height*/, int bitCount) {
    if (bitCount != 24 || !data) return;
    dova::MutexGuard ring(m_ringMutex);
    if (!m_initialised.load() || !m_ringReady || size != m_frameSize) return;
    storeFrame(this, data);
}

// True means that the size matches the last initialize, not that the frame was stored:
// m_initFrameSize outlives uninitialize, so a matching frame handed in afterwards is dropped and
// still returns true.
bool PTracker::putFrame(unsigned char* data, int size) {
    {
        dova::MutexGuard ring(m_ringMutex);
        if (data && size == m_initFrameSize && size > 0) {
            if (m_ringReady && size == m_frameSize) storeFrame(this, data);
            return true;
        }
    }
    std::printf("dataSize is incorrect\n");
    return false;
}

// Fills the slot at m_writeIndex and moves the index on. The callers already hold the ring mutex;
// it is recursive, so locking again here is harmless.
void PTracker::storeFrame(PTracker* t, const unsigned char* data) {
    dova::MutexGuard ring(t->m_ringMutex);
    if (!t->m_ringReady) return;
    const auto slot = static_cast<std::size_t>(t->m_writeIndex);
    const auto bytes = static_cast<std::size_t>(t->m_frameSize);
    const bool reduces = t->m_layout.reduces();
    // A frame the grabber delivers is kept by reference, with the average that came with it or
    // else one made here; others are copied.
    t->m_ringShared[slot] = dova::dshow::deliveredFrame(data, bytes);
    // Cleared first because the slot may still carry the pointer of an earlier frame that was
    // skipped or overwritten.
    t->m_ringDeliveredAverage[slot] = nullptr;
    if (t->m_ringShared[slot]) {
        if (reduces) {
            t->m_ringDeliveredAverage[slot] = dova::dshow::deliveredAverage(data, bytes, t->m_layout.bytes());
            if (!t->m_ringDeliveredAverage[slot])
                t->m_copier.average(data, t->m_layout, t->m_ringAverage[slot].data());
        }
    } else {
        std::vector<unsigned char>& own = t->m_ring[slot];
        // Allocates only when the slot has no buffer of this size yet; takeFrame may have swapped
        // in an empty one.
        if (own.size() != bytes) own.assign(bytes, 0);
        if (!reduces || !t->m_copier.copy(data, t->m_layout, own.data(), t->m_ringAverage[slot].data()))
            std::memcpy(own.data(), data, bytes);
    }
    t->m_ringFrame[static_cast<std::size_t>(t->m_writeIndex)] = dova::framedelay::newestSource();
    // With write at 3 and read at 4, write becomes 4, meets read, and read moves to 5. One slot
    // thus stays free and at most 9 of the 10 hold waiting frames.
    t->m_writeIndex = (t->m_writeIndex + 1) % kRingSlots;
    // A writer that laps the reader pushes it on: the oldest waiting frame goes,
    // and read = write keeps meaning "nothing waits".
    if (t->m_writeIndex == t->m_readIndex) t->m_readIndex = (t->m_readIndex + 1) % kRingSlots;
    // Set while the ring mutex is held, so it cannot fall between takeFrame's check for an empty
    // ring and its reset of the event.
    t->m_frameEvent.set();
}

// Waits without the ring mutex so that frames can be stored meanwhile, then moves one frame out of
// the ring into the current-frame members.
bool PTracker::takeFrame(DWORD timeoutMs) {
    if (!m_frameEvent.wait(timeoutMs)) return false;
    dova::MutexGuard ring(m_ringMutex);
    if (!m_ringReady || m_frameSize == 0 || m_readIndex == m_writeIndex) {
        m_frameEvent.reset();  // nothing waits: don't come back before the next frame
        return false;
    }
    // Without a face there is no motion to follow, so older frames are skipped for the newest:
    // write 4 reads slot 3, write 0 wraps to slot 9. With a face, frames are taken in order.
    if (!g_faceFound.load()) m_readIndex = m_writeIndex == 0 ? kRingSlots - 1 : m_writeIndex - 1;
    // The slot's frame becomes the current one by swapping buffers (the slot takes the one of the
    // frame tracked before, which nothing reads any more: the worker is past its fan-out; a frame
    // the grabber shared goes back to it).
    m_current.swap(m_ring[static_cast<std::size_t>(m_readIndex)]);
    m_currentShared.swap(m_ringShared[static_cast<std::size_t>(m_readIndex)]);
    m_ringShared[static_cast<std::size_t>(m_readIndex)].reset();
    m_currentAverage.swap(m_ringAverage[static_cast<std::size_t>(m_readIndex)]);
    // This pointer leads into the buffer of the shared frame, so it moves together with the
    // reference in m_currentShared that keeps that buffer alive.
    m_currentDeliveredAverage = m_ringDeliveredAverage[static_cast<std::size_t>(m_readIndex)];
    m_ringDeliveredAverage[static_cast<std::size_t>(m_readIndex)] = nullptr;
    m_currentFrame = m_ringFrame[static_cast<std::size_t>(m_readIndex)];
    m_readIndex = (m_readIndex + 1) % kRingSlots;
    // The event stays set while more frames wait, so the next call returns at once.
    if (m_readIndex == m_writeIndex) m_frameEvent.reset();
    return true;
}

// Takes one frame, runs the engine on it and, if a face was tracked, copies the results into the
// tracker's arrays for fanOut and the getters. The engine mutex is released before the notifier is
// called.
int PTracker::processFrame() {
    {
        std::lock_guard lk(m_engineMutex);
        if (!m_engine) return 0;
    }
    // The wait is bounded so that the worker loop regularly looks at m_initialised again. The
    // engine mutex is free meanwhile, which is why m_engine is tested again afterwards.
    if (!takeFrame(100)) return 0;
    std::unique_lock lk(m_engineMutex);
    if (!m_engine) return 0;
    // The same choice as in storeFrame: the average delivered with the frame if there was one,
    // else the one made when it was stored.
    if (m_layout.reduces())
        m_engine->ProcessFrame(
            currentFrame(), {m_currentDeliveredAverage ? m_currentDeliveredAverage : m_currentAverage.data(),
                             m_width, m_height});
    else
        m_engine->ProcessFrame(currentFrame());
    // Zero means a valid result, despite the name; any other value counts as a lost face.
    const int v = m_engine->IsResultValid();
    g_lastWarning.store(v);
    if (v != 0) {
        // Released before the sleep so that settings calls from other threads don't wait the extra
        // 100 ms. Frames arriving meanwhile are mostly skipped, as takeFrame goes to the newest
        // once g_faceFound is false.
        lk.unlock();
        m_clock.sleep(100);
        g_faceFound.store(false);
        if (INotifyLostTracking* n = m_notifier.load()) n->onLostTracking(1);
        return 2;
    }
    g_lastWarning.store(m_engine->GetWarningInfor());
    const float* mapping = m_engine->GetMapping();
    const float* properties = m_engine->GetTrackingProperties();
    const POINT* p = m_engine->GetTrackingPoints();
    // The engine's mapping array holds both sets back to back: values 0 to 17 are the expressions,
    // 18 to 23 the mapping positions. They are copied before the engine mutex is released.
    std::copy(mapping, mapping + kExpressionCount, m_expressions.get());
    std::copy(mapping + kExpressionCount, mapping + kExpressionCount + kMappingCount,
              m_mappingPositions.get());
    std::copy(properties, properties + kTrackingCount, m_trackingPositions.get());
    // The highest index in kPick is 25, so the engine must supply at least 26 points. Entries
    // marked -1 are zeroed here and filled by the two midpoint lines below.
    for (int k = 0; k < kPointCount; ++k) m_points[k] = kPick[k] >= 0 ? p[kPick[k]] : POINT{};
    m_points[2] = midpoint(p[0], p[1]);
    m_points[3] = midpoint(p[8], p[19]);
    lk.unlock();
    g_faceFound.store(true);
    if (INotifyLostTracking* n = m_notifier.load()) n->onLostTracking(0);
    return 1;
}

// A frame rate of 0 pauses tracking, with a look every 50 ms for a change; other values do not
// pace the loop. A step that returns 0 took no result, so listeners hear nothing.
unsigned PTracker::trackingThreadProc(PTracker* t) {
    if (!t) return 0;
    while (t->m_initialised.load()) {
        if (t->m_frameRate.load() == 0) {
            t->m_clock.sleep(50);
            continue;
        }
        int r = t->processFrame();
        if (r == 1 || r == 2) {
            t->fanOut(r);
            dova::framedelay::tracked(t->m_currentFrame);
        }
    }
    return 0;
}

// Runs one round over a snapshot of the list, from the last added listener to the first. After a
// lost frame the counts are 0 while the arrays still hold the values of the last tracked frame, so
// listeners must go by the counts.
void PTracker::fanOut(int result) {
    dova::MutexGuard guard(m_listenerMutex);
    applyPendingRemovals();
    std::shared_ptr<const Listeners> round = listeners();
    const bool tracked = result == 1;
    const int warning = g_lastWarning.load();
    for (auto i = round->size(); i-- > 0;) {
        PTrackingEventListener* l = (*round)[i];
        l->trackingEvent(currentFrame(), m_frameSize, m_width, m_height, tracked ? 8 : m_bitCount,
                         m_expressions.get(), tracked ? kExpressionCount : 0, m_mappingPositions.get(),
                         tracked ? kMappingCount : 0, m_trackingPositions.get(), tracked ? kTrackingCount : 0,
                         m_points.get(), tracked ? kPointCount : 0);
        l->trackingStatusEvent(currentFrame(), m_frameSize, m_width, m_height, m_bitCount, warning);
    }
}

std::shared_ptr<const PTracker::Listeners> PTracker::listeners() {
    std::lock_guard lk(m_listMutex);
    return m_listeners;
}

// Called by fanOut with m_listenerMutex held, before it takes its snapshot. The published list is
// not edited in place but replaced by a changed copy, because a round may still be reading the old
// one.
void PTracker::applyPendingRemovals() {
    std::lock_guard lk(m_listMutex);
    if (!m_pendingClear && m_pendingRemovals.empty()) return;
    auto next = std::make_shared<Listeners>(*m_listeners);
    if (m_pendingClear) next->clear();
    for (auto* gone : m_pendingRemovals)
        next->erase(std::remove(next->begin(), next->end(), gone), next->end());
    m_pendingRemovals.clear();
    m_pendingClear = false;
    m_listeners = std::move(next);
}

void PTracker::addTrackingEventListener(PTrackingEventListener* listener) {
    if (!listener) return;
    // Needs only the list mutex, so adding does not wait for a running round; the new listener is
    // first called in the next one. Adding the same listener twice has no effect.
    std::lock_guard lk(m_listMutex);
    if (std::find(m_listeners->begin(), m_listeners->end(), listener) != m_listeners->end()) return;
    auto next = std::make_shared<Listeners>(*m_listeners);
    next->push_back(listener);
    m_listeners = std::move(next);
    // Registered again after a removal that still waits: keep it.
    m_pendingRemovals.erase(std::remove(m_pendingRemovals.begin(), m_pendingRemovals.end(), listener),
                            m_pendingRemovals.end());
}

// Getting m_listenerMutex means that no round runs on another thread, so the listener is no longer
// in use on return. If called from within a callback, the round goes on with its snapshot: a
// listener removing itself in trackingEvent still gets that round's trackingStatusEvent.
void PTracker::removeTrackingEventListener(PTrackingEventListener* listener) {
    dova::MutexGuard guard(m_listenerMutex, kRemoveWaitMs);
    std::lock_guard lk(m_listMutex);
    if (!guard.locked()) {
        // A round of listeners still runs: the worker drops it before its next round.
        m_pendingRemovals.push_back(listener);
        std::printf("[PTracker::removeTrackingEventListener] listeners busy, removal left to the worker\n");
        return;
    }
    auto next = std::make_shared<Listeners>(*m_listeners);
    next->erase(std::remove(next->begin(), next->end(), listener), next->end());
    m_listeners = std::move(next);
}

void PTracker::removeAllTrackingEventListener() {
    dova::MutexGuard guard(m_listenerMutex, kRemoveWaitMs);
    std::lock_guard lk(m_listMutex);
    if (!guard.locked()) {
        m_pendingClear = true;
        // The queued clear covers the single removals, so they need not be kept.
        m_pendingRemovals.clear();
        std::printf(
            "[PTracker::removeAllTrackingEventListener] listeners busy, removal left to the worker\n");
        return;
    }
    m_listeners = std::make_shared<const Listeners>();
}

void PTracker::calibrate() {
    std::lock_guard lk(m_engineMutex);
    if (m_engine) m_engine->EnableCalibrate();
}

// False also when no engine exists; the setting is not remembered for a later one.
bool PTracker::SetNoFaceDuration(int duration) {
    std::lock_guard lk(m_engineMutex);
    return m_engine && m_engine->SetNoFaceDuration(duration);
}

void PTracker::SetTrackingMode(int mode) {
    std::lock_guard lk(m_engineMutex);
    if (m_engine) m_engine->SetTrackingMode(mode);
}

void PTracker::setFrameRate(int rate) {
    // Negative rates all become -1, which lets the worker run like a positive rate does.
    m_frameRate.store(rate < 0 ? -1 : rate);
}

bool PTracker::isValidTracking() {
    std::lock_guard lk(m_engineMutex);
    return m_engine && m_engine->IsResultValid() == 0;
}

// Lends the tracker's own array, which the worker overwrites with each tracked frame. The count is
// fixed, with or without a face, unlike the counts passed to listeners. The getters below work the
// same way.
int PTracker::getExpressions(float*& values) {
    values = m_expressions.get();
    return kExpressionCount;
}

int PTracker::getMappingPositions(float*& values) {
    values = m_mappingPositions.get();
    return kMappingCount;
}

int PTracker::getTrackingPositions(float*& values) {
    values = m_trackingPositions.get();
    return kTrackingCount;
}

int PTracker::getFacialTrackingPoints(POINT*& points) {
    points = m_points.get();
    return kPointCount;
}

void PTracker::getTrackingInfo(float*& expressions, int& expressionCount, float*& mapping, int& mappingCount,
                               POINT*& points, int& pointCount) {
    expressions = m_expressions.get();
    expressionCount = kExpressionCount;
    mapping = m_mappingPositions.get();
    mappingCount = kMappingCount;
    points = m_points.get();
    pointCount = kPointCount;
}
