// GFXObject: a node of the tracking fan-out tree. The tracker's worker thread calls
// the root objects; each node hands every event on to the listeners attached to it,
// the one added last first. GFXDummyObject is a node without a model, for callers
// that only need a place to hang listeners.
//
// Threads: events arrive on the tracker's worker thread; listeners are added and
// removed on other threads. The listener lock is held while a round is delivered and
// may be re-entered by the delivering thread, so a handler may add or remove listeners
// of the object that calls it. A round walks the list as it was when the round began
// and skips entries removed meanwhile; a listener added during a round hears the next one.
#pragma once

#include <mutex>
#include <vector>

#include "videoinput/PTrackingEventListener.h"

class GFXObject : public PTrackingEventListener {
public:
    enum OBJECT_TYPE { GFX_OBJECT = 0, GFX_DUMMY_OBJECT = 1, GFX_3D_OBJECT = 2 };

    GFXObject();

    // Fan-out of the listener interface: every listener gets the values unchanged.
    void trackingStatusEvent(unsigned char* frame, int size, int width, int height, int bitCount,
                             int warningCode) override;
    void trackingEvent(unsigned char* frame, int size, int width, int height, int format, float* expressions,
                       int expressionCount, float* mappingPositions, int mappingCount,
                       float* trackingPositions, int trackingCount, POINT* points, int pointCount) override;
    virtual OBJECT_TYPE getType();
    // Listeners are borrowed: they are neither told nor deleted.
    ~GFXObject() override;

    // Null or an entry already present changes nothing.
    void addTrackingEventListener(PTrackingEventListener* listener);
    // Removes every entry equal to the pointer; the others keep their order.
    void removeTrackingEventListener(PTrackingEventListener* listener);
    void removeAllTrackingEventListener();

    const char* getName() const { return m_szName; }

protected:
    char m_szName[256] = {};

private:
    GFXObject(const GFXObject&) = delete;
    GFXObject& operator=(const GFXObject&) = delete;

    // The round's listeners, last added first; null when none.
    std::vector<PTrackingEventListener*> snapshotForRound();
    bool stillListed(PTrackingEventListener* listener) const;

    std::vector<PTrackingEventListener*> m_arrListeners;
    mutable std::recursive_mutex m_listenerMutex;
};

class GFXDummyObject : public GFXObject {
public:
    GFXDummyObject();
    ~GFXDummyObject() override;
    OBJECT_TYPE getType() override;
};
