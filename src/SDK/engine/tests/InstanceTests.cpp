// Instances: world matrix composition, skeleton controls, animation slots and their
// playback on a model's frames, blend weights.
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/SceneObjects.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

// Compares the 16 floats in memory order from _11, so a reported element i is row i / 4, column i
// % 4, counted from 0: element 12 is _41, the x translation.
void expectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], (&b._11)[i], eps) << "element " << i;
}

// Transforms the point as a row vector with w = 1, so translation counts, and in a product the
// left matrix acts first. The order checks below rest on that.
D3DXVECTOR3 apply(const D3DXMATRIX& m, float x, float y, float z) {
    const D3DXVECTOR3 p(x, y, z);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

// A small hand-made frame tree: Root -> (child) Neck -> (child) Head; Root's sibling Other
// with a child "Head" too (found first: siblings are searched before children).
struct Skeleton {
    Skeleton() {
        for (const char* n : {"Root", "Neck", "Head", "Other", "Head"}) {
            frames.emplace_back();
            MeshFrame& f = frames.back();
            std::memset(static_cast<D3DXFRAME*>(&f), 0, sizeof(D3DXFRAME));
            names.emplace_back(n);
            // The y translations run from 1 to 5 in order of creation (Neck has 2), so a pose
            // taken from the wrong frame does not compare equal.
            D3DXMatrixTranslation(&f.asLoadedMatrix, 0, static_cast<float>(frames.size()), 0);
            f.TransformationMatrix = f.savedPoseMatrix = f.combinedMatrix = f.asLoadedMatrix;
        }
        // Name points into the strings of this object, so it is valid only while this Skeleton
        // lives.
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i].Name = names[i].data();
        frames[0].pFrameFirstChild = &frames[1];
        frames[1].pFrameFirstChild = &frames[2];
        frames[0].pFrameSibling = &frames[3];
        frames[3].pFrameFirstChild = &frames[4];
    }
    MeshFrame* root() { return &frames[0]; }
    // Tests call this before posing, since poses are written into the frames and an earlier one
    // would otherwise remain.
    void resetPose() {
        for (MeshFrame& f : frames) f.TransformationMatrix = f.savedPoseMatrix = f.asLoadedMatrix;
    }
    std::deque<MeshFrame> frames;
    std::deque<std::string> names;
};

RotationKey rotKey(uint32_t time, uint32_t hold, float yaw) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, 0, 0);
    return RotationKey{time, hold, q.x, q.y, q.z, q.w};
}

// An animation with one rotation track on "Neck": yaw 0 held from 0 to 40, yaw 1 at 100.
void fillNeckAnimation(CObjectAnimation& a, Skeleton& s) {
    AnimSet set;
    AnimTrack track;
    track.name = "Neck";
    track.rotationKeys = {rotKey(0, 40, 0.0f), rotKey(100, 0, 1.0f)};
    set.tracks.push_back(track);
    set.trackCount = 1;
    a.animationSets.push_back(set);
    // The tracks must be in place before binding. Playback then writes to the bound frames
    // directly, so s has to outlive the use of a.
    a.bindToHierarchy(s.root());
}

// A pure rotation: at full weight a track with rotation keys alone replaces the frame's whole
// local matrix, so Neck's loaded y of 2 is gone as well.
D3DXMATRIX yawMatrix(float yaw) {
    D3DXMATRIX m;
    // The stored quaternions are conjugated when played: the bone turns the other way.
    D3DXMatrixRotationYawPitchRoll(&m, -yaw, 0, 0);
    return m;
}

}  // namespace

// Builds up the world matrix in steps: own turn, scale, offset and position, then the arcball,
// then a parent. The setters only store values; buildWorldMatrix has to run before getWorldMatrix
// shows them, and values from earlier steps stay in force.
TEST_F(EngineTest, InstanceWorldMatrixComposition) {
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    ASSERT_NE(h, nullptr);
    auto* inst = static_cast<C3DObjectInstance*>(h);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    inst->buildWorldMatrix();
    expectMatrixNear(inst->getWorldMatrix(), id);

    // Radians, yaw about Y: +x turns to -z.
    engine->set3DRotation(h, 0, kPi / 2, 0);
    inst->buildWorldMatrix();
    const D3DXVECTOR3 p = apply(inst->getWorldMatrix(), 1, 0, 0);
    EXPECT_NEAR(p.x, 0, kEps);
    EXPECT_NEAR(p.z, -1, kEps);

    // The offset turns with the instance and is scaled by the x scale alone.
    engine->set3DRotation(h, 0, 0, 0);
    engine->set3DScale(h, 2, 5, 5);
    engine->set3DPositionOffset(h, 1, 0, 0);
    engine->set3DPosition(h, 0, 3, 0);
    inst->buildWorldMatrix();
    // Offset (1, 0, 0) times x scale 2 gives (2, 0, 0); the position (0, 3, 0) is added unscaled.
    EXPECT_NEAR(inst->getWorldMatrix()._41, 2, kEps);
    EXPECT_NEAR(inst->getWorldMatrix()._42, 3, kEps);
    EXPECT_NEAR(inst->getWorldMatrix()._22, 5, kEps);
    // Now the offset lies along z, where the scale is 5. A result of 2 and not 5 shows that the x
    // scale is used for it.
    engine->set3DPositionOffset(h, 0, 0, 1);
    engine->set3DRotation(h, 0, kPi / 2, 0);
    inst->buildWorldMatrix();
    EXPECT_NEAR(inst->getWorldMatrix()._41, 2, kEps);  // (0, 0, 1) turned to (1, 0, 0), times 2
    EXPECT_NEAR(inst->getWorldMatrix()._43, 0, kEps);

    // These change nothing that is drawn.
    const D3DXMATRIX before = inst->getWorldMatrix();
    engine->set3DMovement(h, 9, 9, 9);
    engine->set2DPosition(h, 9, 9);
    engine->setOffset(h, 9, 9, 9);
    inst->buildWorldMatrix();
    expectMatrixNear(inst->getWorldMatrix(), before);

    // The arcball's turn comes after the instance's, its pan and zoom after the placement.
    void* c = nullptr;
    engine->create3DObjectInstance(&model, &c);
    auto* child = static_cast<C3DObjectInstance*>(c);
    D3DXQuaternionRotationYawPitchRoll(&child->arcballInUse().rotation, kPi / 2, 0, 0);
    D3DXMatrixTranslation(&child->arcballInUse().translation, 0, 0, 4);
    engine->set3DPosition(c, 1, 0, 0);
    child->buildWorldMatrix();
    D3DXVECTOR3 q = apply(child->getWorldMatrix(), 1, 0, 0);
    EXPECT_NEAR(q.x, 1, kEps);
    EXPECT_NEAR(q.z, 3, kEps);  // (1,0,0) -> (0,0,-1) -> +(1,0,0) -> +(0,0,4)
    child->arcballInUse().reset();

    // Parent x own, with the parent's matrix from its last build; the picker keeps its own.
    engine->setParentInstObject(c, h);
    engine->set3DPosition(h, 0, 0, 0);
    engine->set3DScale(h, 1, 1, 1);
    engine->set3DPositionOffset(h, 0, 0, 0);
    // The parent has to be built before the child, which reads the parent's last built matrix. Its
    // yaw is still the quarter turn set above.
    inst->buildWorldMatrix();  // parent: yaw a quarter turn
    child->buildWorldMatrix();
    // In the other order the child's (1, 0, 0) would be turned to (0, 0, -1), giving _41 = 0 and
    // _43 = -1.
    EXPECT_NEAR(child->getWorldMatrix()._41, 1, kEps);  // parent applied first: its turn moves no origin
    EXPECT_NEAR(child->getWorldMatrix()._43, 0, kEps);
    q = apply(child->getWorldMatrix(), 1, 0, 0);
    EXPECT_NEAR(q.z, -1, kEps);
    // The picker's matrix leaves the parent out: with it, _11 would be the cosine of a quarter
    // turn, 0.
    EXPECT_NEAR(child->picker().world._11, 1, kEps);
    engine->setParentInstObject(c, nullptr);
    child->buildWorldMatrix();
    EXPECT_NEAR(child->getWorldMatrix()._11, 1, kEps);

    engine->destroy3DObjectInstance(&model, c);
    engine->destroy3DObjectInstance(&model, h);
}

// A code's size picks the angle (1 yaw, 2 pitch, 3 roll) and its sign flips it. Pitch and roll are
// negated for positive codes, and vertical flips roll once more. The codes 0 and 7 are ignored,
// and when codes repeat the last one wins: {1, 1, 1} gives yaw c.
TEST(SkeletonControl, AxisCodesSetYawPitchAndRoll) {
    const float a = 0.1f, b = 0.2f, c = 0.3f;
    struct Case {
        int c1, c2, c3, vertical;
        float yaw, pitch, roll;
    } cases[] = {
        {1, 2, 3, 0, a, -b, -c},    {1, 2, 3, 1, a, -b, c},  {-1, -2, -3, 0, -a, b, c},
        {-1, -2, -3, 1, -a, b, -c}, {3, 1, 2, 0, b, -c, -a}, {7, 0, 1, 0, c, 0, 0},
        {1, 1, 1, 0, c, 0, 0},
    };
    for (const Case& k : cases) {
        SkeletonControl s;
        s.axis1 = k.c1, s.axis2 = k.c2, s.axis3 = k.c3;
        s.angle1 = a, s.angle2 = b, s.angle3 = c;
        s.vertical = k.vertical;
        float yaw = 0, pitch = 0, roll = 0;
        skeletonAngles(s, &yaw, &pitch, &roll);
        EXPECT_FLOAT_EQ(yaw, k.yaw) << k.c1 << k.c2 << k.c3 << " vertical " << k.vertical;
        EXPECT_FLOAT_EQ(pitch, k.pitch) << k.c1 << k.c2 << k.c3;
        EXPECT_FLOAT_EQ(roll, k.roll) << k.c1 << k.c2 << k.c3;
    }
}

// A control looks up its bone when it is first added; poseFrames then writes turn times saved pose
// into that bone's TransformationMatrix.
TEST(SkeletonControl, RecordsTurnTheirBoneFromTheSavedPose) {
    Skeleton s;
    EXPECT_EQ(findBone(s.root(), "Root"), &s.frames[0]);
    EXPECT_EQ(findBone(s.root(), "Head"), &s.frames[4]);  // the sibling's subtree first
    EXPECT_EQ(findBone(s.root(), "Nope"), nullptr);
    EXPECT_EQ(findBone(nullptr, "Root"), nullptr);

    C3DObjectInstance inst(nullptr);
    inst.addSkeletonControl("Neck", 1, 2, 3, 0.1f, 0.2f, 0.3f, true, s.root(), 0);
    // No frame has this name. The record is still kept, as the count of 2 below shows, but it has
    // no frame to turn.
    inst.addSkeletonControl("Ghost", 1, 2, 3, 0.5f, 0.5f, 0.5f, true, s.root(), 0);
    inst.poseFrames();
    D3DXMATRIX turn, expected;
    D3DXMatrixRotationYawPitchRoll(&turn, 0.1f, -0.2f, -0.3f);
    D3DXMatrixMultiply(&expected, &turn, &s.frames[1].savedPoseMatrix);
    expectMatrixNear(s.frames[1].TransformationMatrix, expected);

    // Same name: the record changes, its bone is not looked up again (another tree given).
    Skeleton other;
    // The last argument asks for vertical 1, yet the record keeps 0: a repeated add changes codes
    // and angles, but neither vertical nor the bone.
    inst.addSkeletonControl("Neck", -1, 0, 0, 0.4f, 0, 0, true, other.root(), 1);
    ASSERT_EQ(inst.skeletonControls().size(), 2u);
    EXPECT_EQ(inst.skeletonControls().back().bone, &s.frames[1]);
    EXPECT_EQ(inst.skeletonControls().back().vertical, 0);
    s.resetPose();
    inst.poseFrames();
    D3DXMatrixRotationYawPitchRoll(&turn, -0.4f, 0, 0);
    D3DXMatrixMultiply(&expected, &turn, &s.frames[1].savedPoseMatrix);
    expectMatrixNear(s.frames[1].TransformationMatrix, expected);
    expectMatrixNear(other.frames[1].TransformationMatrix, other.frames[1].asLoadedMatrix);

    // Disabled: the bone keeps the reset pose.
    EXPECT_TRUE(inst.updateSkeletonControl("Neck", 1, 2, 3, 1, 1, 1, false));
    EXPECT_FALSE(inst.updateSkeletonControl("Spine", 1, 2, 3, 1, 1, 1, true));
    // Without this reset the turn from the previous pose would still be in the frame, as a
    // disabled record writes nothing over it.
    s.resetPose();
    inst.poseFrames();
    expectMatrixNear(s.frames[1].TransformationMatrix, s.frames[1].asLoadedMatrix);
}

TEST_F(EngineTest, ControlSkeletonTruncatesAxisCodesAndNeedsAModel) {
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    auto* inst = static_cast<C3DObjectInstance*>(h);
    // The codes arrive as floats and lose their fraction toward zero: -2.9 becomes -2, where
    // rounding down would give -3.
    engine->controlSkeleton(h, const_cast<char*>("Neck"), 1.9f, -2.9f, 3.5f, 0.1f, 0.2f, 0.3f, true);
    ASSERT_EQ(inst->skeletonControls().size(), 1u);
    const SkeletonControl c = inst->skeletonControls().front();
    EXPECT_EQ(c.axis1, 1);
    EXPECT_EQ(c.axis2, -2);
    EXPECT_EQ(c.axis3, 3);
    EXPECT_EQ(c.angle3, 0.3f);
    // Neither this call nor the one for Jaw adds a record: one has no bone name, the other comes
    // after the instance was taken off its model.
    engine->controlSkeleton(h, nullptr, 1, 2, 3, 0, 0, 0, true);
    engine->detachInsttoObject(&model, h);
    engine->controlSkeleton(h, const_cast<char*>("Jaw"), 1, 2, 3, 0, 0, 0, true);
    EXPECT_EQ(inst->skeletonControls().size(), 1u);
    engine->destroy3DObjectInstance(&model, h);
}

TEST_F(EngineTest, BlendWeightsAreRangeChecked) {
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    auto* inst = static_cast<C3DObjectInstance*>(h);
    for (int s = 0; s < kBlendShapeCount; ++s) EXPECT_EQ(inst->blendWeight(s), 0.f);
    engine->set3DBlend(h, 0, 0.25f);
    engine->set3DBlend(h, 31, 0.5f);
    // Out of range on both ends: valid indices are 0 to 31. setBlend below shows the refusal by
    // returning false.
    engine->set3DBlend(h, 32, 1.f);
    engine->set3DBlend(h, -1, 1.f);
    EXPECT_EQ(inst->blendWeight(0), 0.25f);
    EXPECT_EQ(inst->blendWeight(31), 0.5f);
    EXPECT_FALSE(inst->setBlend(32, 1.f));
    EXPECT_FALSE(inst->setBlend(-1, 1.f));
    engine->destroy3DObjectInstance(&model, h);
}

// An animation has one slot in an instance, and the call that created the slot fixes its kind:
// set3DAnimationFrame makes a framed slot, addAnimationtoObjectInstance an added one with frame 0
// and weight 1. Later calls for the same animation change frame and weight alone.
TEST_F(EngineTest, AnimationSlotsKeepTheirKind) {
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    auto* inst = static_cast<C3DObjectInstance*>(h);
    CObjectAnimation a, b;
    engine->set3DAnimationFrame(h, &a, 12.5f, 0.5f);
    engine->addAnimationtoObjectInstance(h, &b);
    // auto makes a copy here, so the slots have to be read again after each change.
    auto slots = inst->animationSlots();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].animation, &a);
    EXPECT_EQ(slots[0].kind, AnimationSlot::Framed);
    EXPECT_EQ(slots[0].frame, 12.5f);
    EXPECT_EQ(slots[0].weight, 0.5f);
    EXPECT_EQ(slots[1].kind, AnimationSlot::Added);
    EXPECT_EQ(slots[1].frame, 0.f);
    EXPECT_EQ(slots[1].weight, 1.f);

    engine->set3DAnimationFrame(h, &b, 30, 0.7f);  // stays an added slot
    engine->addAnimationtoObjectInstance(h, &a);   // stays a framed slot, frame and weight reset
    slots = inst->animationSlots();
    EXPECT_EQ(slots[1].kind, AnimationSlot::Added);
    EXPECT_EQ(slots[1].frame, 30.f);
    EXPECT_EQ(slots[0].kind, AnimationSlot::Framed);
    EXPECT_EQ(slots[0].frame, 0.f);
    EXPECT_EQ(slots[0].weight, 1.f);

    engine->removeAnimationfromObjectInstance(h, &a);
    // The second removal finds no slot and leaves the one for b alone.
    engine->removeAnimationfromObjectInstance(h, &a);
    slots = inst->animationSlots();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].animation, &b);
    engine->destroy3DObjectInstance(&model, h);
}

TEST(ObjectAnimation, HeldSamplingOnTheModelsFrames) {
    Skeleton s;
    CObjectAnimation a;
    fillNeckAnimation(a, s);
    C3DObjectInstance inst(nullptr);
    inst.setAnimationFrameSlot(&a, 0, 1);
    MeshFrame& neck = s.frames[1];

    // Stopped: the bone stays as loaded.
    inst.setAnimationFrame(&a, 70, 1);
    inst.poseFrames();
    expectMatrixNear(neck.TransformationMatrix, neck.asLoadedMatrix);

    a.start();
    // Frame 20.9 falls in the hold of 40 ticks; frame 70 is halfway from 40 to 100, (70 - 40) / 60
    // = 0.5; frame 150 stays at the last key.
    struct Case {
        float frame;
        float yaw;
    } cases[] = {{0, 0}, {20.9f, 0}, {40, 0}, {70, 0.5f}, {100, 1}, {150, 1}};
    for (const Case& c : cases) {
        s.resetPose();
        inst.setAnimationFrame(&a, c.frame, 0.25f);  // the slot's weight is not used
        inst.poseFrames();
        expectMatrixNear(neck.TransformationMatrix, yawMatrix(c.yaw), 1e-4f);
        // The saved pose follows the animation too; it is the matrix that skeleton controls turn
        // from.
        expectMatrixNear(neck.savedPoseMatrix, neck.TransformationMatrix);
    }
    // firstKeyTime shifts the frame: frame 20 is tick 70.
    a.firstKeyTime = 50;
    s.resetPose();
    a.evaluateOnFrames(20, 1);
    expectMatrixNear(neck.TransformationMatrix, yawMatrix(0.5f), 1e-4f);

    // A weight blends from the as-loaded pose.
    a.firstKeyTime = 0;
    s.resetPose();
    a.evaluateOnFrames(100, 0.5f);
    D3DXMATRIX expected;
    const D3DXMATRIX target = yawMatrix(1);
    // The blend is linear per matrix element, not a partial rotation: Neck's y translation, 2 as
    // loaded and 0 in the target, ends at 1.
    for (int i = 0; i < 16; ++i)
        (&expected._11)[i] =
            (&neck.asLoadedMatrix._11)[i] + ((&target._11)[i] - (&neck.asLoadedMatrix._11)[i]) * 0.5f;
    expectMatrixNear(neck.TransformationMatrix, expected, 1e-4f);

    // Paused: every evaluation restores the saved pose that the update reset.
    a.setPaused(true);
    s.resetPose();
    inst.setAnimationFrame(&a, 100, 1);
    inst.poseFrames();
    expectMatrixNear(neck.TransformationMatrix, neck.asLoadedMatrix);

    // An added slot is never evaluated.
    a.setPaused(false);
    C3DObjectInstance added(nullptr);
    added.addAnimationSlot(&a);
    s.resetPose();
    added.poseFrames();
    expectMatrixNear(neck.TransformationMatrix, neck.asLoadedMatrix);
}

// Both instances write to the same frames, so a pose lasts only until the next reset or pose. That
// is why an instance has to pose right before its own draw.
TEST_F(EngineTest, TwoInstancesPoseTheSharedFramesEachBeforeItsDraw) {
    Skeleton s;
    CObjectAnimation a;
    fillNeckAnimation(a, s);
    a.start();
    C3DObjectInstance one(nullptr), two(nullptr);
    one.setAnimationFrameSlot(&a, 100, 1);
    two.setAnimationFrameSlot(&a, 0, 1);
    s.resetPose();
    one.poseFrames();
    expectMatrixNear(s.frames[1].TransformationMatrix, yawMatrix(1), 1e-4f);
    s.resetPose();
    two.poseFrames();
    expectMatrixNear(s.frames[1].TransformationMatrix, yawMatrix(0), 1e-4f);

    // Without an instance the frame reaches the animation alone: no frame moves.
    s.resetPose();
    engine->set3DAnimationFrame(nullptr, &a, 100.7f, 1.f);
    expectMatrixNear(s.frames[1].TransformationMatrix, s.frames[1].asLoadedMatrix);
    // One sample matrix for the one track, held by the animation itself. Frame 100.7 is past the
    // last key and gives yaw 1.
    ASSERT_EQ(a.detachedSamples().size(), 1u);
    expectMatrixNear(a.detachedSamples()[0], yawMatrix(1), 1e-4f);
    engine->set3DAnimationFrame(nullptr, nullptr, 1, 1);
}

// No expectation checks a value here: the test passes when both threads get through without a
// crash or a hang, and it gives a thread checker something to work on.
TEST_F(EngineTest, SlotsChangeWhileAViewDraws) {
    // The tracking thread adds, frames and removes slots while the render thread draws.
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    CViewWnd* v = makeView(16, 16);
    engine->add3DObjectInstanceToView(v, h, 0);
    Skeleton s;
    // Declared after s, so the animations are destroyed before the frames they are bound to.
    std::vector<std::unique_ptr<CObjectAnimation>> anims;
    for (int i = 0; i < 4; ++i) {
        anims.push_back(std::make_unique<CObjectAnimation>());
        fillNeckAnimation(*anims.back(), s);
        anims.back()->start();
    }
    // Ends the drawing early once the changes are done; otherwise it stops after 200 frames.
    std::atomic<bool> done{false};
    std::thread render([&] {
        for (int i = 0; i < 200 && !done; ++i) engine->renderView(v);
    });
    for (int i = 0; i < 2000; ++i) {
        CObjectAnimation* a = anims[i % anims.size()].get();
        engine->set3DAnimationFrame(h, a, static_cast<float>(i % 120), 1);
        engine->set3DBlend(h, i % 32, 0.5f);
        engine->set3DPosition(h, 0, 0, static_cast<float>(i));
        // When i is a multiple of 15 the slot is removed here and comes back below as an added
        // one, so both kinds come and go during drawing.
        if (i % 3 == 0) engine->removeAnimationfromObjectInstance(h, a);
        if (i % 5 == 0) engine->addAnimationtoObjectInstance(h, a);
    }
    done = true;
    // The join has to come before the destroy, as the render thread may still be drawing the view
    // that holds the instance.
    render.join();
    engine->destroy3DObjectInstance(&model, h);
}
