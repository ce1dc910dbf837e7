// The per-frame update of a 3D object from the tracker's results: three placement
// paths chosen by the object's status, skeleton, blends, and the objects that follow it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/GraphicsPrimitiveInterface.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXTrackingState.h"
#include "graphics/GFXView.h"

namespace {

// Facial points the placement uses.
constexpr int kPointLeftEye = 0;
// The distance between points 0 and 1 gives the face size in placeOnFace; which eye is which makes
// no difference to it.
constexpr int kPointRightEye = 1;
// The point on which placeOverVideo centres the object.
constexpr int kPointEyeMidpoint = 2;
// The point from which placeOnFace measures the object's offset.
constexpr int kPointFaceAnchor = 9;
// The eye distance of a face at scale 1, in pixels.
constexpr float kEyeDistanceAtScaleOne = 45.0f;
// The tracker's face scale is relative to a frame this many pixels wide.
constexpr float kScaleReferenceWidth = 320.0f;

// Takes a pixel of a width by height picture through perspective and camera space to a world point
// at the given camera depth. The order is fixed, as each step works on the result of the one
// before.
void toWorld(GFXView* view, float sx, float sy, int width, int height, float depth, float& wx, float& wy,
             float& wz) {
    float px = 0, py = 0, cx = 0, cy = 0, cz = depth;
    view->convertScreenToPerspective(sx, sy, static_cast<float>(width), static_cast<float>(height), px, py);
    view->convertPerspectiveToCamera(px, py, cx, cy, cz);
    view->convertCameraToWorld(cx, cy, cz, wx, wy, wz);
}

template <typename T>
void keepCopy(std::vector<T>& copy, int& storedCount, const T* values, int count) {
    // Missing input resets the count but keeps the storage. The vector grows and does not shrink,
    // so the stored count, not size(), tells how many entries are current.
    if (!values || count <= 0) {
        storedCount = 0;
        return;
    }
    if (copy.size() < static_cast<std::size_t>(count)) copy.resize(static_cast<std::size_t>(count));
    std::memcpy(copy.data(), values, sizeof(T) * static_cast<std::size_t>(count));
    storedCount = count;
}

}  // namespace

// A nonzero value in any slot but the depth makes the mapping valid. If those are all zero, it
// must have exactly kMappingCount values and a depth other than -1: 0, 0, -1, 0, 0, 0 is rejected,
// while six zeros are accepted. The count is tested first, so values[2] is not read from a shorter
// array.
bool GFX3DObject::isMappingValid(const float* values, int count) {
    if (!values || count <= 0) return false;
    for (int i = 0; i < count; ++i)
        if (i != 2 && values[i] != 0.0f) return true;
    return count == kMappingCount && values[2] != -1.0f;
}

void GFX3DObject::computeWorldPerPixel(GFXView* view, int width, int height) {
    if (!view) return;
    float ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
    toWorld(view, 0.0f, 0.0f, width, height, 0.0f, ax, ay, az);
    toWorld(view, 100.0f, 0.0f, width, height, 0.0f, bx, by, bz);
    const float dx = bx - ax, dy = by - ay, dz = bz - az;
    // The two points lie 100 pixels apart, so a hundredth of their distance is the size of one
    // pixel at depth 0. Points 2.5 units apart give 0.025.
    m_fWorldPerPixel = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.01f;
}

void GFX3DObject::applyExpressions(const float* values, int count) {
    if (!m_pDef || !values) return;
    auto* blends = m_pDef->getBlendList();
    // Sends value i to each blend mapped to expression i: with entry 13 holding {2, 5}, a
    // values[13] of 0.6 sets both blends to 0.6. Shorter arrays leave the remaining blends as they
    // are, and longer ones are cut at kExpressionCount.
    for (int i = 0; i < count && i < kExpressionCount; ++i)
        for (int j : m_expressionMap[static_cast<std::size_t>(i)])
            if (j < blends->GetSize() && blends->GetAt(j)) setBlend(blends->GetAt(j)->getID(), values[i]);
}

void GFX3DObject::copyInputs(float* expressions, int expressionCount, float* mapping, int mappingCount,
                             float* tracking, int trackingCount, POINT* points, int pointCount, int width,
                             int height) {
    // These copies keep the raw input for the getters, while m_P and m_E below are working copies
    // that the placement changes in place.
    keepCopy(m_lastExpressions, m_nLastExpressions, expressions, expressionCount);
    keepCopy(m_lastMapping, m_nLastMapping, mapping, mappingCount);
    keepCopy(m_lastTracking, m_nLastTracking, tracking, trackingCount);
    keepCopy(m_lastPoints, m_nLastPoints, points, pointCount);
    m_nFrameWidth = width;
    m_nFrameHeight = height;
    // Fixed sizes are copied from here on, so the arrays must be full length; trackingEvent checks
    // that before calling.
    std::memcpy(m_P, mapping, sizeof m_P);
    std::memcpy(m_E, expressions, sizeof m_E);
    std::memcpy(m_Q, points, sizeof m_Q);
    // Tracking values are optional outside the over-video status. When they are absent m_T keeps
    // older numbers, which is harmless to the other two placements because they do not read it.
    if (tracking && trackingCount >= kTrackingCount) std::memcpy(m_T, tracking, sizeof m_T);
}

// Filters expressions, position and angles in place, each through its own bank. Call it once per
// frame after m_P has its units settled, since the filters carry history from one call to the
// next.
void GFX3DObject::smoothPlacement() {
    m_pTrackingState->processExpressions(m_E, kExpressionCount);
    m_pTrackingState->getBank(3)->process(m_P, 3);
    m_pTrackingState->getBank(4)->process(m_P + 3, 3);
}

// Sends every usable bone to the engine and tells whether there was one. The callers turn the
// object as a whole when the answer is false, so a model without a skeleton still follows the
// head.
bool GFX3DObject::driveSkeleton(bool withAngles, bool resetRotation, bool rotationAfterEach) {
    if (!m_pDef || !m_pEngine) return false;
    const float rx = m_P[3], ry = m_P[4], rz = m_P[5];
    bool sent = false;
    auto* skeleton = m_pDef->getSkeletonList();
    for (INT_PTR i = 0; i < skeleton->GetSize(); ++i) {
        P3DO::PSkeleton* bone = skeleton->GetAt(i);
        if (!bone || !bone->getEnable()) continue;
        // A name too long for the buffer is skipped and does not count as sent.
        if (static_cast<std::size_t>(bone->getName().GetLength()) > kMaxText) continue;
        char name[kMaxText + 1] = {};
        std::strcpy(name, bone->getName().GetString());
        P3DO::PSkeleton::PFlag* flag = bone->getFlag();
        P3DO::PSkeleton::PFactor* factor = bone->getFactor();
        // Each bone takes its own share of the head's turn: with an x factor of 0.5 and rx at 0.4
        // it gets -0.2. Without angles the bone is sent zeros.
        const float ax = withAngles ? factor->getX() * -rx : 0.0f;
        const float ay = withAngles ? factor->getY() * ry : 0.0f;
        const float az = withAngles ? factor->getZ() * rz : 0.0f;
        m_pEngine->controlSkeleton(m_hInstance, name, static_cast<float>(flag->getX()),
                                   static_cast<float>(flag->getY()), static_cast<float>(flag->getZ()), ax, ay,
                                   az, true);
        // The avatar's bones carry the turn, so the object's own rotation is cleared to keep it
        // from being applied twice.
        if (resetRotation) m_pEngine->set3DRotation(m_hInstance, 0.0f, 0.0f, 0.0f);
        // Used over the video, where the bones get zero angles and the whole object turns instead.
        if (rotationAfterEach) m_pEngine->set3DRotation(m_hInstance, -rx, ry, -rz);
        sent = true;
    }
    return sent;
}

void GFX3DObject::placeAvatar(GFXView*) {
    for (int i = 0; i < 6; ++i) {
        const PositionChannel& c = m_channels[static_cast<std::size_t>(i)];
        // Scaling comes before the limits, and both before smoothing: a value of 7 with factor 2
        // and maximum 10 becomes 14 and then 10.
        if (c.enable) m_P[i] *= c.factor.load();
        if (m_P[i] < c.minimum)
            m_P[i] = c.minimum;
        else if (m_P[i] > c.maximum)
            m_P[i] = c.maximum;
    }
    smoothPlacement();
    // Root and offset are added after smoothing, so a changed offset shows at once instead of
    // drifting in through the filters.
    m_P[0] = m_fRootX + m_fOffsetX + m_P[0];
    m_P[1] = m_fRootY + m_fOffsetY - m_P[1];
    // A depth of -1 is the resting value and leaves the object at root plus offset; a depth of 0
    // moves it to one unit less. The y value above is subtracted because its sign is opposite to
    // the world's.
    m_P[2] = m_fRootZ + m_fOffsetZ - (m_P[2] + 1.0f);
    // A hidden avatar still runs its filters and fills m_P, from which the listeners are placed.
    if (!m_bVisible) return;
    setPosition(m_P, 3);
    // Clears an offset that placeOverVideo may have left in the engine; here the offset is already
    // part of the position.
    if (m_pEngine) m_pEngine->set3DPositionOffset(m_hInstance, 0.0f, 0.0f, 0.0f);
    if (!driveSkeleton(true, true, false) && m_pEngine)
        m_pEngine->set3DRotation(m_hInstance, -m_P[3], m_P[4], -m_P[5]);
    if (m_bExpressionsFromTracking) applyExpressions(m_E, kExpressionCount);
}

void GFX3DObject::placeOnFace(GFXView* view, int width, int height) {
    const POINT& a = m_Q[kPointLeftEye];
    const POINT& b = m_Q[kPointRightEye];
    const float ex = static_cast<float>(a.x - b.x), ey = static_cast<float>(a.y - b.y);
    // Eyes 90 pixels apart give a scale of 2.
    const float s0 = std::sqrt(ex * ex + ey * ey) * (1.0f / kEyeDistanceAtScaleOne);
    computeWorldPerPixel(view, width, height);
    float s = s0 * m_fWorldPerPixel;
    const float offScale = m_fOffsetScale, offX = m_fOffsetX, offY = m_fOffsetY;
    // An offset scale of 0 counts as not set; multiplying by it would shrink the object to
    // nothing.
    if (offScale != 0.0f) s *= offScale;
    // The raw angles, before calibration and smoothing.
    const float rx = m_P[3], ry = m_P[4], rz = m_P[5];
    // The offset is in pixels of a face at scale 1, so it grows with the face, turns with the roll
    // angle and shortens as the head turns away. With all angles 0, s0 at 2 and an offset of 10,
    // 5, the point lies 20 pixels right of the anchor and 10 above it, as screen y runs downward.
    const float sx = static_cast<float>(m_Q[kPointFaceAnchor].x) +
                     s0 * std::cos(ry) * (offX * std::cos(rz) + offY * std::sin(rz));
    const float sy = static_cast<float>(m_Q[kPointFaceAnchor].y) +
                     s0 * std::cos(rx) * (offX * std::sin(rz) - offY * std::cos(rz));
    float wx = 0, wy = 0, wz = 0;
    toWorld(view, sx, sy, width, height, m_fOffsetZ, wx, wy, wz);
    // The scale rides in the third slot so that it is smoothed with the position.
    m_P[0] = wx;
    m_P[1] = wy;
    m_P[2] = s;
    smoothPlacement();
    // The smoothed scale is taken out of the third slot before the depth goes back in; setPosition
    // would otherwise use the scale as depth.
    s = m_P[2];
    m_P[2] = wz;
    if (!m_bVisible) return;
    setPosition(m_P, 3);
    m_fProcessedScale = s;
    setScale(s, s, 1.0f);
    if (!driveSkeleton(true, false, false)) {
        writeRotationLog(-m_P[3], m_P[4], -m_P[5]);
        if (m_pEngine) m_pEngine->set3DRotation(m_hInstance, -m_P[3], m_P[4], -m_P[5]);
    }
    if (m_bExpressionsFromTracking) applyExpressions(m_E, kExpressionCount);
}

void GFX3DObject::placeOverVideo(GFXView* view, int width, int height) {
    // Brings the scale to the reference width: a tracked scale of 1 in a frame 640 wide gives 0.5
    // before the offset scale is applied.
    const float s = m_T[2] / (static_cast<float>(width) * (1.0f / kScaleReferenceWidth)) * m_fOffsetScale;
    // Overwrites the position part of m_P with the world point between the eyes; the angles from
    // the mapping stay in slots 3 to 5.
    toWorld(view, static_cast<float>(m_Q[kPointEyeMidpoint].x), static_cast<float>(m_Q[kPointEyeMidpoint].y),
            width, height, 0.0f, m_P[0], m_P[1], m_P[2]);
    smoothPlacement();
    setPosition(m_P, 3);
    // The offset goes to the engine separately and is not part of m_P, which is why
    // propagatePlacement has to send it to the listeners as well.
    if (m_pEngine) m_pEngine->set3DPositionOffset(m_hInstance, m_fOffsetX, m_fOffsetY, m_fOffsetZ);
    m_fProcessedScale = s;
    setScale(s, s, s);
    if (!driveSkeleton(false, false, true) && m_pEngine)
        m_pEngine->set3DRotation(m_hInstance, -m_P[3], m_P[4], -m_P[5]);
    if (m_bExpressionsFromTracking) applyExpressions(m_E, kExpressionCount);
}

// Gives the listeners this object's placement for the frame. It must run after the placement and
// under m_instanceMutex, which guards both m_P and the list.
void GFX3DObject::propagatePlacement(int status) {
    const float s = m_fProcessedScale;
    const float rx = m_P[3], ry = m_P[4], rz = m_P[5];
    for (GFX3DObject* l : m_arrPositioningListeners) {
        if (!l) continue;
        if (status == STATUS_AVATAR && l->isEnabled3DEffect()) continue;
        l->setPosition(m_P, 3);
        l->setScale(s, s, s);
        if (status == STATUS_AVATAR) l->setPositionOffset(0.0f, 0.0f, 0.0f);
        // rz is passed unchanged because setRotation negates it, so a listener ends up with the
        // same -rx, ry, -rz as this object.
        l->setRotation(-rx, ry, rz);
        if (status == STATUS_AVATAR_OVER_VIDEO) l->setPositionOffset(m_fOffsetX, m_fOffsetY, m_fOffsetZ);
    }
}

// The rotation diagnostic goes to the file DOVA_3D_LOG names, and nowhere without it
// (a line per tracked frame would otherwise grow a file forever).
void GFX3DObject::writeRotationLog(float x, float y, float z) {
    const char* path = std::getenv("DOVA_3D_LOG");
    if (!path || !*path) return;
    // Opened and closed for each line, so every entry is in the file as soon as the call returns.
    if (std::FILE* f = std::fopen(path, "a+")) {
        std::fprintf(f, "x:%f y:%f z:%f\n", static_cast<double>(x), static_cast<double>(y),
                     static_cast<double>(z));
        std::fclose(f);
    }
}

// Takes one tracker result: checks it, copies it, places the object by its status, places the
// listeners, hands the event to the base class and finally tells the view. A rejected result skips
// the placement and the view but still reaches the base class.
void GFX3DObject::trackingEvent(unsigned char* frame, int size, int width, int height, int format,
                                float* expressions, int expressionCount, float* mappingPositions,
                                int mappingCount, float* trackingPositions, int trackingCount, POINT* points,
                                int pointCount) {
    bool placed = false;
    {
        std::lock_guard lk(m_instanceMutex);
        GFXView* view = m_pView.load();
        // Read once, so that the checks, the chosen placement and the listeners all work with the
        // same status.
        const int status = m_nStatus;
        // The update reads 18 expressions, 6 mapping values, 22 points (and 6 tracking values
        // over the live video): shorter arrays or a degenerate frame leave the last pose.
        const bool complete =
            expressions && expressionCount >= kExpressionCount && mappingPositions && points &&
            pointCount >= kFacialPointCount && width > 1 && height > 1 &&
            (status != STATUS_AVATAR_OVER_VIDEO || (trackingPositions && trackingCount >= kTrackingCount));
        if (m_pDef && mappingCount >= kMappingCount && isMappingValid(mappingPositions, mappingCount) &&
            view && pointCount > 0 && complete) {
            try {
                copyInputs(expressions, expressionCount, mappingPositions, mappingCount, trackingPositions,
                           trackingCount, points, pointCount, width, height);
                if (status == STATUS_AVATAR)
                    placeAvatar(view);
                else if (status == STATUS_AVATAR_OVER_VIDEO)
                    placeOverVideo(view, width, height);
                else
                    placeOnFace(view, width, height);
                propagatePlacement(status);
                placed = true;
            } catch (...) {
                // The exception stops here so that it cannot leave the callback. placed stays
                // false, so the view is not told of a frame that was placed in part.
                std::puts("GFX3DObject::trackingEvent Exception");
                std::fflush(stdout);
            }
        }
    }
    // Runs outside the lock and gets the tracker's own arrays, which the placement has not altered
    // because it worked on copies.
    GFXObject::trackingEvent(frame, size, width, height, format, expressions, expressionCount,
                             mappingPositions, mappingCount, trackingPositions, trackingCount, points,
                             pointCount);
    // The object and what follows it are placed: the view can show this frame now.
    if (placed) {
        // The lock was given up for the base class call, and the object may have been detached
        // meanwhile, so the view is loaded again instead of reusing the earlier pointer.
        std::lock_guard lk(m_instanceMutex);
        if (GFXView* view = m_pView.load()) view->trackedFrameArrived();
    }
}
