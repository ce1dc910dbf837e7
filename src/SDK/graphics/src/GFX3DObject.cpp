/*
 * Wraps one object and its instance in the 3D engine: most calls check their handles and arguments
 * and then pass on to the engine. From the model definition the constructor builds the
 * expression-to-blend map, the calibration and filter banks, and the channel limits. Offsets,
 * status, channels and view are stored by the setters here and read later by the per-frame
 * tracking update. m_instanceMutex keeps status, view, filter banks and the listener list from
 * changing in the middle of such an update, while the animation list has a mutex of its own.
 */
#include "graphics/GFX3DObject.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "base/Path.h"
#include "dvcrypt/DVCrypto.h"
#include "engine/GraphicsPrimitiveInterface.h"
#include "graphics/GFXAnimation.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXTrackingState.h"
#include "graphics/GFXView.h"

// The order matters: index i here is also the slot of the value array that applyExpressions reads,
// so "Mouth Ah-shaped" takes values[8]. Moving an entry would drive the wrong blends.
const char* const GFX3DObject::kExpressionNames[kExpressionCount] = {
    "Eye Close",           "Right Eye Close",      "Left Eye Close",     "Eye Open Wide",
    "Eyebrow Raise",       "Right Eyebrow Raise",  "Left Eyebrow Raise", "Eyebrow Furrow",
    "Mouth Ah-shaped",     "Mouth Disgust",        "Mouth Downward",     "Mouth Oh-shaped",
    "Mouth Eh-shaped",     "Mouth Smile",          "Mouth Open Smile",   "Mouth Frown",
    "Left Mouth Pulldown", "Right Mouth Pulldown",
};

namespace {

// Effect accessories smooth position and rotation with this level and jump threshold.
constexpr int kAccessorySmoothingLevel = 15;
constexpr float kAccessoryJumpThreshold = 2.0f;

// Texts go to the engine in 260-byte buffers: longer ones are refused, never cut.
bool textFits(const char* text, const char* what) {
    // A null text is refused without a log line.
    if (!text) return false;
    // A text of exactly kMaxText characters still fits, because the callers' buffers have one more
    // byte for the terminator.
    if (std::strlen(text) <= GFX3DObject::kMaxText) return true;
    logError("GFX3DObject: %s longer than %zu characters refused", what, GFX3DObject::kMaxText);
    return false;
}

// A level of the table as a bank of `channels` filters; false when the table lacks it.
bool bankOfLevel(PSmoothings* table, int level, int channels, bool jumpCheck, float threshold,
                 GFXSmoothingBank& bank) {
    PSmoothings::PSmoothing* smoothing = table ? table->getSmoothing(level) : nullptr;
    // The bank is left as it was, so a caller that ignores the result goes on with a bank to which
    // no filters were added.
    if (!smoothing) return false;
    float* factors = nullptr;
    int count = 0;
    smoothing->getLevel()->getFactors(factors, count);
    bank.addFilters(factors, count, channels, jumpCheck, threshold);
    return true;
}

}  // namespace

// A null definition is accepted: the expression map stays empty, no calibration is set and the
// position channels get their disabled defaults.
GFX3DObject::GFX3DObject(GraphicsPrimitiveInterface* engine, void* object, void* instance, CStringA name,
                         P3DO* def, PSmoothings* smoothings)
    : m_pDef(def),
      m_pEngine(engine),
      m_hInstance(instance),
      m_hObject(object),
      m_pTrackingState(std::make_unique<GFXTrackingState>()),
      m_strInstName(name) {
    buildExpressionMap();
    // Writes into m_pTrackingState, which the initialiser list has already created.
    setExpressionPositionCalibration(def, smoothings);
    loadPositioning();
    std::strcpy(m_szName, "GFX3DObject");
}

GFX3DObject::~GFX3DObject() {
    // Must run while m_pEngine and m_hObject are still set, since releaseFace needs both to detach
    // the face's optimisation from the model before freeing it.
    releaseFace();
    releaseFaceAccessoryMesh();
    m_pEngine = nullptr;
    m_hInstance = nullptr;
    m_hObject = nullptr;
}

// Collects, for each expression, the list positions of the blends that carry its name, ignoring
// case. One expression may drive several blends: with "Mouth Smile" at positions 2 and 5, entry 13
// becomes {2, 5}. A blend whose name is not in the table gets no entry and is not driven by
// tracking.
void GFX3DObject::buildExpressionMap() {
    if (!m_pDef) return;
    auto* blends = m_pDef->getBlendList();
    for (int i = 0; i < kExpressionCount; ++i) {
        m_expressionMap[static_cast<std::size_t>(i)].clear();
        for (INT_PTR j = 0; j < blends->GetSize(); ++j) {
            P3DO::PBlend* blend = blends->GetAt(j);
            if (blend && strcasecmp(blend->getExpression().GetString(), kExpressionNames[i]) == 0)
                m_expressionMap[static_cast<std::size_t>(i)].push_back(static_cast<int>(j));
        }
    }
}

void GFX3DObject::loadPositioning() {
    // Channels the model does not supply stay disabled with limits that never clamp.
    for (PositionChannel& c : m_channels) {
        c.enable = false;
        c.factor = 1.0f;
        c.minimum = -FLT_MAX;
        c.maximum = FLT_MAX;
    }
    if (!m_pDef) return;
    P3DO::PPositioning* positioning = m_pDef->getPositioning();
    auto* list = positioning->getPositionList();
    // Advances for non-null entries alone, so a list of A, null, B fills channels 0 and 1 without
    // a gap. Entries beyond the last channel are ignored.
    std::size_t next = 0;
    for (INT_PTR i = 0; i < list->GetSize() && next < m_channels.size(); ++i) {
        P3DO::PPositioning::PPosition* p = list->GetAt(i);
        if (!p) continue;
        PositionChannel& c = m_channels[next++];
        // The flag governs just the factor: placeAvatar clamps to minimum and maximum even when
        // the channel is disabled.
        c.enable = p->getEnable();
        c.factor = p->getFactor();
        c.minimum = p->getMinimum();
        c.maximum = p->getMaximum();
    }
    if (P3DO::PPositioning::PRootOffset* root = positioning->getRootOffset())
        setPositioningRootOffset(root->getX(), root->getY(), root->getZ());
}

// --- engine pass-throughs ---

void GFX3DObject::setBlend(int id, float weight) {
    if (m_pEngine) m_pEngine->set3DBlend(m_hInstance, id, weight);
}

// Fewer than three values are ignored, and those after the third are not read, so the six-value
// placement array can be passed as it is.
void GFX3DObject::setPosition(const float* values, int count) {
    if (m_pEngine && values && count >= 3)
        m_pEngine->set3DPosition(m_hInstance, values[0], values[1], values[2]);
}

void GFX3DObject::setScale(float x, float y, float z) {
    if (m_pEngine) m_pEngine->set3DScale(m_hInstance, x, y, z);
}

void GFX3DObject::setRotation(float x, float y, float z) {
    // The z angle is negated here, so callers pass it with the tracker's sign. Code that calls
    // set3DRotation on the engine directly has to negate it itself.
    if (m_pEngine && m_hInstance) m_pEngine->set3DRotation(m_hInstance, x, y, -z);
}

void GFX3DObject::setPositionOffset(float x, float y, float z) {
    if (m_pEngine) m_pEngine->set3DPositionOffset(m_hInstance, x, y, z);
}

void GFX3DObject::update() {
    // A hidden object is not updated in the engine.
    if (m_pEngine && m_bVisible) m_pEngine->update3DObject(m_hInstance);
}

void GFX3DObject::mirror() {
    if (m_pEngine && m_hObject) m_pEngine->mirrorObject(m_hObject);
}

float GFX3DObject::getRadius() {
    if (!m_pEngine || !m_hObject) return 0.0f;
    // Zero is also the answer when the engine writes nothing.
    float radius = 0.0f;
    m_pEngine->getObjectRadius(m_hObject, &radius);
    return radius;
}

void GFX3DObject::resetObject() {
    if (m_pEngine && m_hObject) m_pEngine->resetObject(m_hObject);
}

void GFX3DObject::setParentObject(GFX3DObject* parent) {
    if (m_pEngine && m_hInstance && parent && parent->getInstanceHandle())
        m_pEngine->setParentInstObject(m_hInstance, parent->getInstanceHandle());
}

bool GFX3DObject::restoreAllPart() {
    if (!m_pEngine) return false;
    m_pEngine->restoreObject(m_hObject);
    return true;
}

bool GFX3DObject::showPart(const char* partName) {
    if (!m_pEngine || !textFits(partName, "part name")) return false;
    char name[kMaxText + 1] = {};
    std::strcpy(name, partName);
    // Both calls are made before their results are combined. Joined directly with ||, a successful
    // automatic show would skip the named part.
    bool autoShown = m_pEngine->autoShowObjectPart(m_hObject);
    bool shown = m_pEngine->showObjectPart(m_hObject, name);
    return autoShown || shown;
}

void GFX3DObject::setVisible(bool visible) {
    if (!m_pEngine || !m_hObject) return;
    // The flag is kept even when no view is attached, because the tracking update reads it.
    // Attaching to a view later sets it to true again.
    m_bVisible = visible;
    if (GFXView* view = m_pView.load())
        m_pEngine->visible3DObjectInstanceInView(view->getViewHandle(), m_hInstance, visible);
}

// --- animations ---

int GFX3DObject::findAnimation(const char* name, GFXAnimation** animation) {
    // Cleared first, so a failed lookup cannot leave an old pointer with the caller.
    if (animation) *animation = nullptr;
    if (!name) return -1;
    // The lock ends with this call while the returned pointer is still in use, so an animation
    // must stay alive until its caller is done with it.
    std::lock_guard lk(m_animationMutex);
    for (std::size_t i = 0; i < m_arrAnimations.size(); ++i) {
        GFXAnimation* a = m_arrAnimations[i];
        if (a && strcasecmp(a->getAnimationName().GetString(), name) == 0) {
            if (animation) *animation = a;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void GFX3DObject::addAnimation(GFXAnimation* animation) {
    if (!animation) return;
    std::lock_guard lk(m_animationMutex);
    // The pointer is stored without taking ownership, and duplicates are not filtered: an
    // animation added twice has to be removed twice.
    m_arrAnimations.push_back(animation);
}

void GFX3DObject::removeAnimation(GFXAnimation* animation) {
    std::lock_guard lk(m_animationMutex);
    // Compares pointers, not names, and takes out the first occurrence. An unknown or null pointer
    // changes nothing.
    auto it = std::find(m_arrAnimations.begin(), m_arrAnimations.end(), animation);
    if (it != m_arrAnimations.end()) m_arrAnimations.erase(it);
}

int GFX3DObject::getAnimationCount() {
    std::lock_guard lk(m_animationMutex);
    return static_cast<int>(m_arrAnimations.size());
}

void GFX3DObject::startAnimation(const char* name) {
    GFXAnimation* a = nullptr;
    // A null or unknown name ends here, as findAnimation answers -1 for both.
    if (!m_pEngine || findAnimation(name, &a) < 0) return;
    m_pEngine->enable3DAnimation(a->getAnimationHandle(), true);
}

void GFX3DObject::stopAnimation(const char* name) {
    GFXAnimation* a = nullptr;
    if (!m_pEngine || findAnimation(name, &a) < 0) return;
    m_pEngine->enable3DAnimation(a->getAnimationHandle(), false);
}

void GFX3DObject::setAnimationFrame(const char* name, float frame) {
    GFXAnimation* a = nullptr;
    if (!m_pEngine || findAnimation(name, &a) < 0) return;
    m_pEngine->set3DAnimationFrame(m_hInstance, a->getAnimationHandle(), frame, 1.0f);
}

CStringA GFX3DObject::getAnimationSourcePath(const char* name) {
    if (!m_pDef || !name) return CStringA();
    auto* list = m_pDef->getAnimationList();
    // Searches from the end, so the last definition wins when a name occurs twice. findAnimation
    // works the other way round and returns the first match.
    for (INT_PTR i = list->GetSize() - 1; i >= 0; --i) {
        P3DO::PAnimation* a = list->GetAt(i);
        if (a && strcasecmp(a->getName().GetString(), name) == 0)
            return m_pDef->getFolderPath() + "\\" + a->getSource();
    }
    return CStringA();
}

// --- textures ---

bool GFX3DObject::preloadTexture(const char* name, const char* path) {
    if (!m_pEngine || !textFits(name, "texture name") || !textFits(path, "texture path")) return false;
    char n[kMaxText + 1] = {}, p[kMaxText + 1] = {};
    std::strcpy(n, name);
    std::strcpy(p, path);
    // The engine reports success as 0. The two trailing zeros go with a file path;
    // preloadEncryptedTexture passes the byte count and 1 there because it hands over the
    // picture's bytes.
    return m_pEngine->preloadTexture(m_hObject, n, p, 0, 0) == 0;
}

bool GFX3DObject::preloadEncryptedTexture(const char* name, const char* path, const char* key) {
    if (!m_pEngine || !textFits(name, "texture name") || !textFits(path, "texture path") ||
        !textFits(key, "texture key"))
        return false;
    DWORD size = getFileSize(path);
    // The size is narrowed to long and int further down, so anything above the signed 32-bit
    // maximum is refused, as is an empty file.
    if (size == 0 || size > 0x7fffffff) return false;
    // The picture is decrypted into this buffer and given to the engine from memory, so this
    // method writes no plain file to disk.
    std::vector<char> buffer(static_cast<std::size_t>(size));
    CDVCrypto crypto;
    if (!crypto.DecryptBinaryFileToString(dova::resolvePath(path).c_str(), buffer.data(),
                                          static_cast<long>(size),
                                          reinterpret_cast<const unsigned char*>(key)))
        return false;
    char n[kMaxText + 1] = {};
    std::strcpy(n, name);
    return m_pEngine->preloadTexture(m_hObject, n, buffer.data(), static_cast<int>(size), 1) == 0;
}

bool GFX3DObject::swapTexture(const char* materialName, const char* textureName) {
    if (!m_pEngine || !textFits(materialName, "material name") || !textFits(textureName, "texture name"))
        return false;
    char a[kMaxText + 1] = {}, b[kMaxText + 1] = {};
    std::strcpy(a, materialName);
    std::strcpy(b, textureName);
    m_pEngine->swapTexture(m_hObject, a, b);
    // True means that both names fitted and the engine was asked; the engine's own outcome is not
    // looked at.
    return true;
}

bool GFX3DObject::releaseTexture(const char* name) {
    if (!m_pEngine || !textFits(name, "texture name")) return false;
    char n[kMaxText + 1] = {};
    std::strcpy(n, name);
    return m_pEngine->releaseTexture(m_hObject, n) == 0;
}

// --- tracking configuration ---

void GFX3DObject::setExpressionPositionCalibration(P3DO* def, PSmoothings* smoothings) {
    // Without a definition or a smoothing table the present calibration and banks stay in force.
    if (!def || !smoothings) return;
    GFXCalibrationSet calibration;
    auto* expressions = def->getExpressionList();
    for (INT_PTR i = 0; i < expressions->GetSize(); ++i) {
        P3DO::PExpression* e = expressions->GetAt(i);
        if (!e) continue;
        calibration.add(GFXCalibrationRecord(e->getName().str(), e->getEnable(), e->getFactor(),
                                             e->getMinimum(), e->getMaximum()));
    }
    P3DO::PSmoothing* levels = def->getSmoothing();
    // The order is eyes, mouth, position, rotation. A level missing from the table leaves its bank
    // without filters, and that bank is installed all the same.
    GFXSmoothingBank banks[4];
    bankOfLevel(smoothings, levels->getEyeLevel(), GFXTrackingState::kEyeChannels, false, 0.0f, banks[0]);
    bankOfLevel(smoothings, levels->getMouthLevel(), GFXTrackingState::kMouthChannels, false, 0.0f, banks[1]);
    bankOfLevel(smoothings, levels->getPositionLevel(), 3, false, 0.0f, banks[2]);
    bankOfLevel(smoothings, levels->getRotationLevel(), 3, false, 0.0f, banks[3]);

    // Everything above is built before locking, so a tracking update waits for the hand-over alone
    // and sees calibration and banks change together.
    std::lock_guard lk(m_instanceMutex);
    // Kept because set3DObjectStatus looks up the accessory level in it later, so the table must
    // outlive this object's use of it.
    m_pSmoothings = smoothings;
    m_pTrackingState->setCalibration(calibration);
    // The tracking state counts banks from 1 and the array from 0: bank 3, which smooths
    // positions, comes from banks[2].
    for (int n = 1; n <= 4; ++n) m_pTrackingState->setBank(n, banks[n - 1]);
}

void GFX3DObject::resetExpressions() {
    // Sets the blends mapped to expressions to weight 0. The copy of the last tracked values is
    // untouched, and the next tracked frame may set the blends again.
    const float zeros[kExpressionCount] = {};
    applyExpressions(zeros, kExpressionCount);
}

void GFX3DObject::set3DObjectStatus(int status) {
    std::lock_guard lk(m_instanceMutex);
    // The exchange returns the former status, so setting the avatar status again does not reapply
    // the size.
    const int before = m_nStatus.exchange(status);
    if (status == STATUS_AVATAR && before != STATUS_AVATAR) {
        // Over the live video the tracked face sized the object (hidden or not), and the avatar's
        // own placement never sets the size: without this it came back as big as the face was.
        // Under the lock, so that a tracking result placed for the old status cannot follow.
        const float scale = m_fAvatarScale;
        // m_fProcessedScale is what the listeners receive. It changes only if setPositioningOffset
        // gave a scale in avatar status, while the object itself is resized either way.
        if (m_bAvatarScaleSet) m_fProcessedScale = scale;
        setScale(scale, scale, scale);
    }
    if (status != STATUS_3D_ACCESSORY) return;
    GFXSmoothingBank bank;
    // If there is no table or no such level, the present position and rotation banks stay.
    if (!bankOfLevel(m_pSmoothings, kAccessorySmoothingLevel, 3, true, kAccessoryJumpThreshold, bank)) return;
    // The same filters serve position and rotation. They stay after a later status change, until
    // setExpressionPositionCalibration installs the model's own levels again.
    m_pTrackingState->setBank(3, bank);
    m_pTrackingState->setBank(4, bank);
}

void GFX3DObject::setPosProperty(int channel, bool enable, float factor, float minimum, float maximum) {
    // Channels 0 to 2 scale and limit the position values and 3 to 5 the angles, in the order
    // placeAvatar applies them. An index outside that range is ignored.
    if (channel < 0 || channel >= static_cast<int>(m_channels.size())) return;
    PositionChannel& c = m_channels[static_cast<std::size_t>(channel)];
    c.enable = enable;
    c.factor = factor;
    c.minimum = minimum;
    c.maximum = maximum;
}

void GFX3DObject::setPositioningOffset(float x, float y, float z, float scale) {
    m_fOffsetX = x;
    m_fOffsetY = y;
    m_fOffsetZ = z;
    m_fOffsetScale = scale;
    // placeAvatar does not set a size, so in avatar status the scale has to be applied here. In
    // the other statuses the next tracked frame multiplies its own scale by m_fOffsetScale.
    if (m_nStatus == STATUS_AVATAR) {
        // Remembered so that set3DObjectStatus can restore it when the object returns from another
        // status.
        m_fAvatarScale = scale;
        m_bAvatarScaleSet = true;
        m_fProcessedScale = scale;
        setScale(scale, scale, scale);
    }
    std::printf("[%s] OffsetZ: %lf\n", m_pDef ? m_pDef->getName().GetString() : "", static_cast<double>(z));
    std::fflush(stdout);
}

void GFX3DObject::getPositioningOffset(float* x, float* y, float* z, float* scale) const {
    if (x) *x = m_fOffsetX;
    if (y) *y = m_fOffsetY;
    if (z) *z = m_fOffsetZ;
    if (scale) *scale = m_fOffsetScale;
}

void GFX3DObject::setPositioningRootOffset(float x, float y, float z) {
    // Used for the avatar placement, where it is added to the positioning offset. The two
    // placements tied to the video picture do not read it.
    m_fRootX = x;
    m_fRootY = y;
    m_fRootZ = z;
}

void GFX3DObject::getCurrentExpression(float** values, int* count) {
    // The pointer leads into storage that the next tracked frame overwrites and may reallocate, so
    // callers must copy what they want to keep. Before the first accepted frame it is null and the
    // count is 0.
    if (values) *values = m_nLastExpressions ? m_lastExpressions.data() : nullptr;
    if (count) *count = m_nLastExpressions;
}

void GFX3DObject::getCurrentPosition(float** values, int* count) {
    // These are the tracker's values as they arrived; getProcessedPosition gives the result after
    // limits, smoothing and placement.
    if (values) *values = m_nLastMapping ? m_lastMapping.data() : nullptr;
    if (count) *count = m_nLastMapping;
}

void GFX3DObject::getCurrentFacialTracking(POINT** points, int* count) {
    if (points) *points = m_nLastPoints ? m_lastPoints.data() : nullptr;
    if (count) *count = m_nLastPoints;
}

void GFX3DObject::getProcessedPosition(float* values, int* count) {
    if (!values || !count) return;
    std::lock_guard lk(m_instanceMutex);
    // The caller must provide room for six floats: the placed position, then the three smoothed
    // angles with the tracker's signs. The count is written, not read, so it cannot announce a
    // smaller buffer.
    std::copy_n(m_P, 6, values);
    *count = 6;
}

void GFX3DObject::attachToView(GFXView* view) {
    std::lock_guard lk(m_instanceMutex);
    m_pView = view;
    // A null view detaches the object and marks it hidden, which also stops update().
    if (!view) {
        m_bVisible = false;
        return;
    }
    m_bVisible = true;
    float at[3];
    if (m_nStatus == STATUS_AVATAR) {
        const PositionChannel& depth = m_channels[2];
        // This is where placeAvatar would put a mapping of 0, 0, -1 before limits and smoothing.
        // With a depth factor of 3 it computes -(-1 * 3 + 1) = 2, the same as 3 - 1 here, so the
        // avatar starts at its resting place before any face is tracked.
        const float d = depth.enable ? depth.factor - 1.0f : 0.0f;
        at[0] = m_fRootX + m_fOffsetX;
        at[1] = m_fRootY + m_fOffsetY;
        at[2] = m_fRootZ + m_fOffsetZ + d;
    } else {
        float px = 0, py = 0, cx = 0, cy = 0, cz = m_fOffsetZ + 10.0f;
        // Point 100, 100 in a 200 by 200 picture is its centre, so the starting place needs no
        // real frame size.
        view->convertScreenToPerspective(100.0f, 100.0f, 200.0f, 200.0f, px, py);
        view->convertPerspectiveToCamera(px, py, cx, cy, cz);
        view->convertCameraToWorld(cx, cy, cz, at[0], at[1], at[2]);
    }
    setPosition(at, 3);
}

void GFX3DObject::addPositioningEventListener(GFX3DObject* listener) {
    if (!listener) return;
    std::lock_guard lk(m_instanceMutex);
    // A listener stored twice would be placed twice for each frame.
    if (std::find(m_arrPositioningListeners.begin(), m_arrPositioningListeners.end(), listener) !=
        m_arrPositioningListeners.end())
        return;
    // The pointer is not owned: a listener must be removed before it is destroyed, because
    // propagatePlacement calls through it.
    m_arrPositioningListeners.push_back(listener);
}

void GFX3DObject::removePositioningEventListener(GFX3DObject* listener) {
    // Waits for a running update to finish, so once this returns propagatePlacement no longer
    // reaches the listener.
    std::lock_guard lk(m_instanceMutex);
    m_arrPositioningListeners.erase(
        std::remove(m_arrPositioningListeners.begin(), m_arrPositioningListeners.end(), listener),
        m_arrPositioningListeners.end());
}

void GFX3DObject::removeAllPositioningEventListener() {
    std::lock_guard lk(m_instanceMutex);
    m_arrPositioningListeners.clear();
}
