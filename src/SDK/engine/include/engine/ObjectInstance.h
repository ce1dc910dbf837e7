// One placement of a model in the render views: position, rotation, scale, offset,
// blend weights, animation slots, skeleton controls, a parent, and mouse dragging.
// The model's frames are shared, so the instance poses them right before each draw.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9/d3dx9.h"
#include "engine/ArcBall.h"
#include "engine/MeshFrame.h"

class C3DObject;
class CObjectAnimation;
class CViewWnd;

constexpr int kBlendShapeCount = 32;

struct AnimationSlot {
    enum Kind : uint32_t { Framed = 0, Added = 1 };
    CObjectAnimation* animation = nullptr;
    float frame = 0.0f;
    float weight = 0.0f;
    uint32_t kind = Framed;
};

struct SkeletonControl {
    std::string boneName;
    int axis1 = 0, axis2 = 0, axis3 = 0;
    float angle1 = 0, angle2 = 0, angle3 = 0;
    bool enabled = false;
    MeshFrame* bone = nullptr;
    int vertical = 0;
};

// Yaw, pitch and roll a record's axis codes give its angles (the sign rules of the codes).
void skeletonAngles(const SkeletonControl& c, float* yaw, float* pitch, float* roll);
// The frame named name: root itself, else its next sibling's subtree, else its first child's.
MeshFrame* findBone(D3DXFRAME* root, const char* name);

class C3DObjectInstance {
public:
    explicit C3DObjectInstance(C3DObject* model);
    ~C3DObjectInstance();
    C3DObjectInstance(const C3DObjectInstance&) = delete;
    C3DObjectInstance& operator=(const C3DObjectInstance&) = delete;

    C3DObject* model() const { return m_model.load(); }
    void setModel(C3DObject* model) { m_model = model; }

    // Value setters: any thread, no engine lock; they take effect at the next draw.
    void setPosition(float x, float y, float z);
    void setPositionOffset(float x, float y, float z);
    void setRotation(float x, float y, float z);  // radians: pitch, yaw, roll
    void setScale(float x, float y, float z);
    // False (nothing stored) for a shape number outside 0..31.
    bool setBlend(int shape, float weight);
    float blendWeight(int shape) const;
    void setParent(C3DObjectInstance* parent) { m_parent = parent; }
    C3DObjectInstance* parent() const { return m_parent.load(); }

    // Skeleton controls. updateSkeletonControl changes an existing record of that name
    // (false when there is none); addSkeletonControl makes one (structural: the caller
    // holds the engine lock). controlSkeleton does whichever applies.
    bool updateSkeletonControl(const char* bone, int a1, int a2, int a3, float b1, float b2, float b3,
                               bool enable);
    void addSkeletonControl(const char* bone, int a1, int a2, int a3, float b1, float b2, float b3,
                            bool enable, D3DXFRAME* root, int vertical);
    std::vector<SkeletonControl> skeletonControls() const;  // newest first

    // Animation slots. setAnimationFrame/addAnimation return false when they would need a
    // new slot (structural: call the *Slot forms under the engine lock).
    bool setAnimationFrame(CObjectAnimation* animation, float frame, float weight);
    void setAnimationFrameSlot(CObjectAnimation* animation, float frame, float weight);
    bool resetAddedAnimation(CObjectAnimation* animation);
    void addAnimationSlot(CObjectAnimation* animation);
    void removeAnimation(CObjectAnimation* animation);
    std::vector<AnimationSlot> animationSlots() const;

    // Drawing (under the engine lock, on the render thread).
    void buildWorldMatrix();
    D3DXMATRIX getWorldMatrix() const;
    void update();
    void render();
    // Poses frames without the model: animations, then skeleton controls.
    void poseFrames();

    // Views holding this instance.
    void addView(CViewWnd* view);
    void removeView(CViewWnd* view);
    const std::vector<CViewWnd*>& views() const { return m_views; }

    // Mouse dragging and picking.
    void setViewSize(UINT width, UINT height);
    void setWindow(HWND window);
    void setDragDistance(float cameraZ);
    int handleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void resetArcball();
    void clearArcballPan();
    CArcBall& arcballInUse();
    CArcBall& arcball(int i) { return *m_arcballs[i & 1]; }
    CMousePicker& picker() { return *m_picker; }

private:
    struct Transform {
        D3DXVECTOR3 scale{1, 1, 1};
        D3DXVECTOR3 rotation{0, 0, 0};
        D3DXVECTOR3 position{0, 0, 0};
        D3DXVECTOR3 offset{0, 0, 0};
    };

    std::atomic<C3DObject*> m_model;
    D3DXMATRIX m_world;
    // Guards the transform, weights, slots and skeleton records against the tracking
    // thread. A leaf lock: nothing else is waited for while it is held.
    mutable std::mutex m_state;
    Transform m_transform;
    float m_blendWeights[kBlendShapeCount] = {};
    std::vector<AnimationSlot> m_slots;
    std::vector<SkeletonControl> m_controls;  // newest first
    std::vector<CViewWnd*> m_views;
    std::unique_ptr<CArcBall> m_arcballs[2];
    std::unique_ptr<CMousePicker> m_picker;
    std::atomic<C3DObjectInstance*> m_parent{nullptr};
};
