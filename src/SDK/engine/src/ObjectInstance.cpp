/*
 * Keeps the state of one placed instance of a model and uses it to pose and draw that model.
 * Setters store the transform, blend weights, bone controls and animation slots under m_state.
 * Each render resets the pose, plays the slots, turns the bones, applies the weights and draws
 * with m_world. That matrix changes only in buildWorldMatrix, so a new transform shows after the
 * next build, and a parent must be built before its children. Mouse input goes through the picker
 * to one of two arcballs.
 */
#include "engine/ObjectInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ModelBridge.h"
#include "engine/ObjectAnimation.h"
#include "engine/ViewWnd.h"

// The size of each code picks the angle (1 yaw, 2 pitch, 3 roll) and its sign the direction: axis1
// of -1 with angle1 of 0.5 gives a yaw of -0.5. Angles without a code are left untouched, so the
// caller must set them first. If two codes name the same angle, the later one wins.
void skeletonAngles(const SkeletonControl& c, float* yaw, float* pitch, float* roll) {
    const int codes[3] = {c.axis1, c.axis2, c.axis3};
    const float angles[3] = {c.angle1, c.angle2, c.angle3};
    for (int i = 0; i < 3; ++i) {
        const float a = angles[i];
        switch (codes[i]) {
            case 1:
                *yaw = a;
                break;
            case -1:
                *yaw = -a;
                break;
            // Pitch runs against the code's sign, unlike yaw: code 2 negates the angle and code -2
            // keeps it.
            case 2:
                *pitch = -a;
                break;
            case -2:
                *pitch = a;
                break;
            // The direction of roll also depends on the control's vertical flag, which flips it
            // for both signs.
            case 3:
                *roll = c.vertical ? a : -a;
                break;
            case -3:
                *roll = c.vertical ? -a : a;
                break;
            default:
                break;
        }
    }
}

// Exact, case-sensitive search that looks through a frame's siblings before its children. With
// repeated names, the first in that order is returned.
MeshFrame* findBone(D3DXFRAME* root, const char* name) {
    if (!root || !name) return nullptr;
    if (root->Name && std::strcmp(root->Name, name) == 0) return static_cast<MeshFrame*>(root);
    if (MeshFrame* f = findBone(root->pFrameSibling, name)) return f;
    return findBone(root->pFrameFirstChild, name);
}

// A null model is allowed; the picker then gets no target.
C3DObjectInstance::C3DObjectInstance(C3DObject* model) : m_model(model) {
    D3DXMatrixIdentity(&m_world);
    m_arcballs[0] = std::make_unique<CArcBall>();
    m_arcballs[1] = std::make_unique<CArcBall>();
    m_picker = std::make_unique<CMousePicker>(model ? scene_model::pickTarget(model) : nullptr);
}

C3DObjectInstance::~C3DObjectInstance() {
    // Cleared first, so that an update or render arriving while the views let go finds no model
    // and does nothing.
    m_model = nullptr;
    // A copy of the list is walked, so the loop stays valid if removeInstance leads back to
    // removeView, which erases from m_views.
    for (CViewWnd* v : std::vector<CViewWnd*>(m_views)) v->removeInstance(this);
    m_views.clear();
}

void C3DObjectInstance::setPosition(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_state);
    m_transform.position = D3DXVECTOR3(x, y, z);
}
// The offset is not simply added to the position: buildWorldMatrix first turns it with the
// rotation and multiplies it by the x scale.
void C3DObjectInstance::setPositionOffset(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_state);
    m_transform.offset = D3DXVECTOR3(x, y, z);
}
// Angles are in radians, as they go to D3DX without conversion.
void C3DObjectInstance::setRotation(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_state);
    m_transform.rotation = D3DXVECTOR3(x, y, z);
}
void C3DObjectInstance::setScale(float x, float y, float z) {
    std::lock_guard<std::mutex> g(m_state);
    m_transform.scale = D3DXVECTOR3(x, y, z);
}

// An index outside the range is refused; the weight itself is stored without clamping.
bool C3DObjectInstance::setBlend(int shape, float weight) {
    if (shape < 0 || shape >= kBlendShapeCount) return false;
    std::lock_guard<std::mutex> g(m_state);
    m_blendWeights[shape] = weight;
    return true;
}

float C3DObjectInstance::blendWeight(int shape) const {
    if (shape < 0 || shape >= kBlendShapeCount) return 0.0f;
    std::lock_guard<std::mutex> g(m_state);
    return m_blendWeights[shape];
}

// ---- skeleton controls ----

bool C3DObjectInstance::updateSkeletonControl(const char* bone, int a1, int a2, int a3, float b1, float b2,
                                              float b3, bool enable) {
    // A null name counts as handled, while false is kept for a bone that has no control yet.
    if (!bone) return true;
    std::lock_guard<std::mutex> g(m_state);
    for (SkeletonControl& c : m_controls) {
        // Controls are matched by name. The found bone pointer and the vertical flag stay as they
        // were when the control was added.
        if (c.boneName != bone) continue;
        c.axis1 = a1, c.axis2 = a2, c.axis3 = a3;
        c.angle1 = b1, c.angle2 = b2, c.angle3 = b3;
        c.enabled = enable;
        return true;
    }
    return false;
}

void C3DObjectInstance::addSkeletonControl(const char* bone, int a1, int a2, int a3, float b1, float b2,
                                           float b3, bool enable, D3DXFRAME* root, int vertical) {
    if (!bone) return;
    // Must run before the lock is taken below: the call locks m_state itself, and a std::mutex
    // cannot be locked twice by one thread. For an existing control, root and vertical are
    // ignored.
    if (updateSkeletonControl(bone, a1, a2, a3, b1, b2, b3, enable)) return;
    SkeletonControl c;
    c.boneName = bone;
    c.axis1 = a1, c.axis2 = a2, c.axis3 = a3;
    c.angle1 = b1, c.angle2 = b2, c.angle3 = b3;
    c.enabled = enable;
    // May be null when the tree has no such bone; the control is still stored, and poseFrames
    // skips it.
    c.bone = findBone(root, bone);
    c.vertical = vertical;
    std::lock_guard<std::mutex> g(m_state);
    m_controls.insert(m_controls.begin(), std::move(c));
}

// Returns a copy, so the caller can read it without holding the lock.
std::vector<SkeletonControl> C3DObjectInstance::skeletonControls() const {
    std::lock_guard<std::mutex> g(m_state);
    return m_controls;
}

// ---- animation slots ----

namespace {
// Call with m_state held. The pointer is good only until the lock is released or the vector
// changes.
AnimationSlot* findSlot(std::vector<AnimationSlot>& slots, CObjectAnimation* a) {
    for (AnimationSlot& s : slots)
        if (s.animation == a) return &s;
    return nullptr;
}
}  // namespace

bool C3DObjectInstance::setAnimationFrame(CObjectAnimation* animation, float frame, float weight) {
    std::lock_guard<std::mutex> g(m_state);
    AnimationSlot* s = findSlot(m_slots, animation);
    if (!s) return false;
    s->frame = frame;
    s->weight = weight;
    return true;
}

// An existing slot gets the new frame and weight but keeps its kind, so one made by
// addAnimationSlot stays Added and is still not played by poseFrames.
void C3DObjectInstance::setAnimationFrameSlot(CObjectAnimation* animation, float frame, float weight) {
    std::lock_guard<std::mutex> g(m_state);
    if (AnimationSlot* s = findSlot(m_slots, animation)) {
        s->frame = frame;
        s->weight = weight;
        return;
    }
    m_slots.push_back(AnimationSlot{animation, frame, weight, AnimationSlot::Framed});
}

bool C3DObjectInstance::resetAddedAnimation(CObjectAnimation* animation) {
    std::lock_guard<std::mutex> g(m_state);
    AnimationSlot* s = findSlot(m_slots, animation);
    if (!s) return false;
    s->frame = 0.0f;
    s->weight = 1.0f;
    return true;
}

// Makes a slot of kind Added, or rewinds an existing one to frame 0 and weight 1 without changing
// its kind.
void C3DObjectInstance::addAnimationSlot(CObjectAnimation* animation) {
    std::lock_guard<std::mutex> g(m_state);
    if (AnimationSlot* s = findSlot(m_slots, animation)) {
        s->frame = 0.0f;
        s->weight = 1.0f;
        return;
    }
    m_slots.push_back(AnimationSlot{animation, 0.0f, 1.0f, AnimationSlot::Added});
}

void C3DObjectInstance::removeAnimation(CObjectAnimation* animation) {
    std::lock_guard<std::mutex> g(m_state);
    // Erasing one entry is enough, as both adding methods look for an existing slot under the lock
    // before they push.
    auto it = std::find_if(m_slots.begin(), m_slots.end(),
                           [&](const AnimationSlot& s) { return s.animation == animation; });
    if (it != m_slots.end()) m_slots.erase(it);
}

std::vector<AnimationSlot> C3DObjectInstance::animationSlots() const {
    std::lock_guard<std::mutex> g(m_state);
    return m_slots;
}

// ---- drawing ----

CArcBall& C3DObjectInstance::arcballInUse() {
    // Loaded once into a local, so the null test and the use below see the same pointer.
    C3DObject* m = m_model.load();
    // A detached instance keeps using its first arcball.
    return *m_arcballs[m && scene_model::partsShown(m) == 1 ? 1 : 0];
}

void C3DObjectInstance::buildWorldMatrix() {
    Transform tr;
    {
        // The transform is copied whole under the lock, so position, rotation and scale belong
        // together even if a setter runs meanwhile.
        std::lock_guard<std::mutex> g(m_state);
        tr = m_transform;
    }
    D3DXMATRIX r, s, t, tmp;
    D3DXMatrixRotationYawPitchRoll(&r, tr.rotation.y, tr.rotation.x, tr.rotation.z);
    D3DXMatrixScaling(&s, tr.scale.x, tr.scale.y, tr.scale.z);
    D3DXVECTOR3 o;
    // The offset turns with the instance's own rotation, before the arcball's is added. An offset
    // of (0, 0, 2) with a quarter turn about y becomes (2, 0, 0), and an x scale of 3 makes it (6,
    // 0, 0). Only the x scale is used here.
    D3DXVec3TransformCoord(&o, &tr.offset, &r);
    o *= tr.scale.x;
    const D3DXVECTOR3 p = tr.position + o;
    D3DXMatrixTranslation(&t, p.x, p.y, p.z);
    CArcBall& a = arcballInUse();
    // The arcball's rotation comes after the instance's own, so dragging turns the model about the
    // outer axes and not about its already turned ones.
    D3DXMatrixMultiply(&tmp, &r, &a.refreshRotationMatrix());
    r = tmp;
    D3DXMATRIX w;
    D3DXMatrixMultiply(&w, &s, &r);
    D3DXMatrixMultiply(&tmp, &w, &t);
    D3DXMatrixMultiply(&w, &tmp, &a.translation);
    m_picker->setWorld(w);
    if (C3DObjectInstance* parent = m_parent.load()) {
        // Uses the parent's matrix as last built. It stands on the left, so points pass through it
        // before this instance's own matrix.
        D3DXMatrixMultiply(&tmp, &parent->m_world, &w);
        w = tmp;
    }
    m_world = w;
}

D3DXMATRIX C3DObjectInstance::getWorldMatrix() const {
    return m_world;
}

void C3DObjectInstance::poseFrames() {
    std::lock_guard<std::mutex> g(m_state);
    // Framed slots are played at full weight, whatever weight they store. evaluateOnFrames starts
    // from the loaded matrix, so when two slots move the same frame, the later one replaces the
    // earlier.
    for (const AnimationSlot& s : m_slots)
        if (s.kind == AnimationSlot::Framed && s.animation)
            s.animation->evaluateOnFrames(truncateFrame(s.frame), 1.0f);
    // Controls must follow the animations, which overwrite the frame matrices and refresh the
    // saved pose used here.
    for (const SkeletonControl& c : m_controls) {
        if (!c.enabled) continue;
        float yaw = 0, pitch = 0, roll = 0;
        skeletonAngles(c, &yaw, &pitch, &roll);
        if (!c.bone) continue;
        D3DXMATRIX m, local;
        D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
        // Built on the saved pose and not on the current matrix, so the turn does not pile up from
        // one frame to the next. Being on the left, it acts before the bone's pose.
        D3DXMatrixMultiply(&local, &m, &c.bone->savedPoseMatrix);
        c.bone->TransformationMatrix = local;
    }
}

void C3DObjectInstance::update() {
    C3DObject* model = m_model.load();
    if (!model) return;
    scene_model::resetPose(model);
    poseFrames();
    float weights[kBlendShapeCount];
    {
        // The lock covers only the copy, so setters need not wait for the blending. It cannot be
        // held around poseFrames, which locks the same mutex.
        std::lock_guard<std::mutex> g(m_state);
        std::memcpy(weights, m_blendWeights, sizeof(weights));
    }
    scene_model::applyBlendWeights(model, weights);
}

void C3DObjectInstance::render() {
    update();
    if (C3DObject* model = m_model.load()) scene_model::render(model, m_world);
}

// ---- views ----

void C3DObjectInstance::addView(CViewWnd* view) {
    // Null and repeated views are ignored, so the single erase in removeView fully undoes an add.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}
void C3DObjectInstance::removeView(CViewWnd* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

// ---- mouse ----

void C3DObjectInstance::setViewSize(UINT width, UINT height) {
    arcballInUse().setSize(static_cast<int>(width), static_cast<int>(height));
    m_picker->setSize(static_cast<int>(width), static_cast<int>(height));
}
void C3DObjectInstance::setWindow(HWND window) {
    m_picker->setWindow(window);
}

void C3DObjectInstance::setDragDistance(float cameraZ) {
    float z;
    {
        std::lock_guard<std::mutex> g(m_state);
        z = m_transform.position.z;
    }
    // Only the z difference from the stored position counts; the offset and the parent's placement
    // do not enter.
    arcballInUse().dragDistance = static_cast<float>(truncateFrame(std::fabs(z - cameraZ)));
}

int C3DObjectInstance::handleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The picker must see the message first, because picked decides whether the arcball gets it.
    // When nothing is picked, the result is 0.
    m_picker->processMessage(window, message, wParam, lParam);
    if (m_picker->picked) return arcballInUse().processMessage(window, message, wParam, lParam);
    return 0;
}

void C3DObjectInstance::resetArcball() {
    arcballInUse().reset();
}
void C3DObjectInstance::clearArcballPan() {
    arcballInUse().clearPan();
}
