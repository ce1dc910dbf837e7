/*
 * Keeps a list of tracking listeners and passes each tracking event on to them. Both event methods
 * copy the list, then call each entry that is still listed, holding m_listenerMutex throughout.
 * Handlers may change the list from inside a call, so that mutex must be recursive. The list
 * stores plain pointers and deletes none, so a listener must be removed before it is destroyed.
 */
#include "graphics/GFXObject.h"

#include <algorithm>
#include <cstring>

GFXObject::GFXObject() = default;

GFXObject::~GFXObject() = default;

GFXObject::OBJECT_TYPE GFXObject::getType() {
    return GFX_OBJECT;
}

// Null and listeners already present are ignored, so one removal is enough.
void GFXObject::addTrackingEventListener(PTrackingEventListener* listener) {
    std::lock_guard lk(m_listenerMutex);
    if (!listener) return;
    if (std::find(m_arrListeners.begin(), m_arrListeners.end(), listener) != m_arrListeners.end()) return;
    m_arrListeners.push_back(listener);
}

void GFXObject::removeTrackingEventListener(PTrackingEventListener* listener) {
    std::lock_guard lk(m_listenerMutex);
    m_arrListeners.erase(std::remove(m_arrListeners.begin(), m_arrListeners.end(), listener),
                         m_arrListeners.end());
}

void GFXObject::removeAllTrackingEventListener() {
    std::lock_guard lk(m_listenerMutex);
    m_arrListeners.clear();
    m_arrListeners.shrink_to_fit();
}

// Copies in reverse, so the latest added hears first: A, B, C are called as C, B, A. The caller
// must hold m_listenerMutex, as for stillListed.
std::vector<PTrackingEventListener*> GFXObject::snapshotForRound() {
    return std::vector<PTrackingEventListener*>(m_arrListeners.rbegin(), m_arrListeners.rend());
}

bool GFXObject::stillListed(PTrackingEventListener* listener) const {
    return std::find(m_arrListeners.begin(), m_arrListeners.end(), listener) != m_arrListeners.end();
}

// A handler may remove entries (itself or others) or add new ones: the round walks the
// list as it was when it began, skipping what left meanwhile, so nobody hears an event twice.
void GFXObject::trackingStatusEvent(unsigned char* frame, int size, int width, int height, int bitCount,
                                    int warningCode) {
    // Held for the whole round: a removal from another thread waits until the round ends, and its
    // listener is not called after that removal returns.
    std::lock_guard lk(m_listenerMutex);
    for (PTrackingEventListener* listener : snapshotForRound())
        if (stillListed(listener))
            listener->trackingStatusEvent(frame, size, width, height, bitCount, warningCode);
}

void GFXObject::trackingEvent(unsigned char* frame, int size, int width, int height, int format,
                              float* expressions, int expressionCount, float* mappingPositions,
                              int mappingCount, float* trackingPositions, int trackingCount, POINT* points,
                              int pointCount) {
    std::lock_guard lk(m_listenerMutex);
    for (PTrackingEventListener* listener : snapshotForRound())
        if (stillListed(listener))
            listener->trackingEvent(frame, size, width, height, format, expressions, expressionCount,
                                    mappingPositions, mappingCount, trackingPositions, trackingCount, points,
                                    pointCount);
}

GFXDummyObject::GFXDummyObject() {
    // m_szName needs room for 15 characters, the terminator included.
    std::strcpy(m_szName, "GFXDummyObject");
}

GFXDummyObject::~GFXDummyObject() = default;

GFXObject::OBJECT_TYPE GFXDummyObject::getType() {
    return GFX_DUMMY_OBJECT;
}
