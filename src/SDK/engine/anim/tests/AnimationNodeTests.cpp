/*
 * Tests playback and the key arithmetic behind it, without any window or device. Most tests build
 * a node through oneTrack, give the track keys, call evaluate and compare the matrix left in a
 * TestFrame with one made by D3DX. Others call findBracketingKeys, findHeldKeys, compactKeys and
 * matrixToYawPitchRoll directly, or let the node build or bind the frames its tracks drive. A node
 * has to be started, not paused, and its track has to have a frame before evaluate changes
 * anything there.
 */
#include <gtest/gtest.h>

#include "AnimTestSupport.h"

using namespace animtest;

namespace {

struct Node : CAnimationNode {};

// A started node with one track driving `frame`.
AnimTrack& oneTrack(Node& node, MeshFrame* frame) {
    // Callers fill in the keys through the returned reference after start(), so evaluate has to
    // read the keys afresh. The reference is good only as long as the node lives.
    AnimSet& set = node.animationSets.emplace_front();
    AnimTrack& t = set.tracks.emplace_front();
    t.name = "Neck";
    t.frame = frame;
    set.trackCount = 1;
    node.start();
    return t;
}

TEST(AnimationNode, PlaybackSwitches) {
    Node n;
    EXPECT_FALSE(n.isPlaying());
    EXPECT_EQ(n.nextFrame(), 0);
    EXPECT_TRUE(n.start());
    EXPECT_TRUE(n.isPlaying());  // frameCount plays no part
    // Pausing is a flag of its own beside the playing state; stop() ends playing and puts
    // currentFrame back to 0.
    EXPECT_TRUE(n.setPaused(true));
    EXPECT_TRUE(n.paused);
    EXPECT_TRUE(n.stop());
    EXPECT_FALSE(n.isPlaying());
    EXPECT_EQ(n.currentFrame, 0);
}

TEST(AnimationNode, ViewsWithoutNullOrDuplicates) {
    Node n;
    // These addresses point to no window, so the node may store and compare them but must not
    // follow them.
    auto* a = reinterpret_cast<CViewWnd*>(0x10);
    auto* b = reinterpret_cast<CViewWnd*>(0x20);
    n.addView(a);
    n.addView(a);
    n.addView(nullptr);
    n.addView(b);
    EXPECT_EQ(n.views(), (std::vector<CViewWnd*>{a, b}));
    // Removing a view that was not added, or null, leaves the list as it is.
    n.removeView(reinterpret_cast<CViewWnd*>(0x30));
    n.removeView(nullptr);
    EXPECT_EQ(n.views().size(), 2u);
    n.removeView(a);
    EXPECT_EQ(n.views(), (std::vector<CViewWnd*>{b}));
}

// Rotation keys at 0 and 100: identity, then a quarter turn about y (stored as in the
// files, so the node turns the other way: the keys are conjugated).
TEST(AnimationNode, SlerpSamplingTable) {
    // A turn about y has w = cos and y = sin of half its angle. For 90 degrees both are the cosine
    // of 45 degrees, sqrt(0.5).
    const float half = std::sqrt(0.5f);
    struct Case {
        uint32_t time;
        uint32_t firstKeyTime;
        float turned;  // fraction of the quarter turn
    };
    // Time 25 lies a quarter of the way from 0 to 100, which is a turn of 22.5 degrees. In the
    // last case 40 + 10 = 50 is sampled, hence one half.
    const Case cases[] = {
        {0, 0, 0.0f},   {25, 0, 0.25f}, {50, 0, 0.5f},
        {100, 0, 1.0f}, {150, 0, 1.0f},  // after the last: the last
        {40, 10, 0.5f},                  // firstKeyTime is added
    };
    for (const Case& c : cases) {
        // A new node and frame for each case, so that no pose carries over from the one before.
        Node n;
        TestFrame frame;
        AnimTrack& t = oneTrack(n, &frame);
        t.rotationKeys = {rot(0, 1, 0, 0, 0), rot(100, half, 0, half, 0)};
        n.firstKeyTime = c.firstKeyTime;
        n.evaluate(c.time, 1.0f);
        D3DXMATRIX expected;
        // The minus sign is the conjugation: the stored quarter turn comes out as a turn of -90
        // degrees.
        D3DXMatrixRotationY(&expected, -D3DX_PI / 2 * c.turned);
        EXPECT_TRUE(matrixNear(frame.TransformationMatrix, expected)) << "t=" << c.time;
        // With weight 1 the same pose has to reach the frame's matrix, its saved pose and the
        // node's currentMatrix.
        EXPECT_TRUE(matrixNear(n.currentMatrix, expected));
        EXPECT_TRUE(matrixNear(frame.savedPoseMatrix, expected));
    }
}

TEST(AnimationNode, LinearScalePositionAndComposition) {
    struct Case {
        uint32_t time;
        float value;
    };
    // Keys at 10 (1) and 30 (3); two keys with equal times take the earlier one.
    const Case cases[] = {{0, 1}, {10, 1}, {20, 2}, {25, 2.5f}, {30, 3}, {99, 3}};
    for (const Case& c : cases) {
        Node n;
        TestFrame frame;
        AnimTrack& t = oneTrack(n, &frame);
        t.scaleKeys = {vec(10, 1, 1, 1), vec(30, 3, 3, 3)};
        // The position is (v, 2v, 3v) for the value v of the table, so mixed-up axes would show.
        t.positionKeys = {vec(10, 1, 2, 3), vec(30, 3, 6, 9)};
        n.evaluate(c.time, 1.0f);
        // The order matters: at time 20 scaling first leaves _41 at 2, while translating first
        // would scale the offset too and give 4.
        D3DXMATRIX s, tr, expected;
        D3DXMatrixScaling(&s, c.value, c.value, c.value);
        D3DXMatrixTranslation(&tr, c.value, 2 * c.value, 3 * c.value);
        D3DXMatrixMultiply(&expected, &s, &tr);  // scale first, then translate
        EXPECT_TRUE(matrixNear(frame.TransformationMatrix, expected)) << "t=" << c.time;
    }
    Node n;
    TestFrame frame;
    // Keys out of order: the later key in the list bounds an empty span (f = 0: the earlier key).
    oneTrack(n, &frame).positionKeys = {vec(5, 1, 0, 0), vec(9, 4, 0, 0), vec(9, 9, 0, 0)};
    // Time 7 is halfway from 5 to 9, so x = 1 + 0.5 * 3 = 2.5. The second key at 9 takes over only
    // when time 9 is reached.
    n.evaluate(7, 1.0f);
    EXPECT_FLOAT_EQ(frame.TransformationMatrix._41, 2.5f);
    n.evaluate(9, 1.0f);
    EXPECT_FLOAT_EQ(frame.TransformationMatrix._41, 9.0f);  // on or after the last key: the last
}

TEST(AnimationNode, MatrixKeysInterpolateAndHoldBeforeTheFirst) {
    D3DXMATRIX a, b;
    D3DXMatrixTranslation(&a, 0, 0, 0);
    D3DXMatrixTranslation(&b, 10, 0, 0);
    struct Case {
        uint32_t time;
        float x;
    };
    // Times 0 and 100 both give the first matrix, 150 the midpoint x = 5, and from 200 on the last
    // matrix stays.
    const Case cases[] = {{0, 0}, {100, 0}, {150, 5}, {200, 10}, {500, 10}};
    for (const Case& c : cases) {
        Node n;
        TestFrame frame;
        oneTrack(n, &frame).matrixKeys = {matKey(100, a), matKey(200, b)};
        n.evaluate(c.time, 1.0f);
        EXPECT_FLOAT_EQ(frame.TransformationMatrix._41, c.x) << "t=" << c.time;
        // Shares of the two keys that did not add up to 1 would show in _44.
        EXPECT_FLOAT_EQ(frame.TransformationMatrix._44, 1.0f);
    }
}

TEST(AnimationNode, WeightPauseAndStop) {
    Node n;
    TestFrame frame;
    AnimTrack& t = oneTrack(n, &frame);
    t.positionKeys = {vec(0, 0, 0, 0), vec(100, 10, 20, 30)};
    // The position at 50 is (5, 10, 15). The weight multiplies the whole matrix, so _41 becomes
    // 2.5 and the ones on the diagonal, _44 included, become 0.5.
    n.evaluate(50, 0.5f);
    EXPECT_FLOAT_EQ(frame.TransformationMatrix._41, 2.5f);
    EXPECT_FLOAT_EQ(frame.TransformationMatrix._11, 0.5f);
    EXPECT_FLOAT_EQ(frame.TransformationMatrix._44, 0.5f);

    n.evaluate(50, 1.0f);
    const D3DXMATRIX held = frame.TransformationMatrix;
    n.setPaused(true);
    // Unpaused, this would move x from 5 to 10; a paused node must leave both the frame and
    // currentMatrix untouched.
    n.evaluate(100, 1.0f);
    EXPECT_EQ(frame.TransformationMatrix, held);
    EXPECT_EQ(n.currentMatrix, held);

    n.setPaused(false);
    n.stop();
    // A stopped node ignores evaluate as well, and stopping does not reset the frame's pose.
    n.evaluate(100, 1.0f);
    EXPECT_EQ(frame.TransformationMatrix, held);

    // A track without a frame is skipped; so is a node without sets.
    Node empty;
    empty.start();
    empty.evaluate(10, 1.0f);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    // With nothing to sample, currentMatrix is the identity and not leftover memory.
    EXPECT_EQ(empty.currentMatrix, id);
}

// prev and next are indexes and f is the share of next. A time exactly on a key opens the span
// after it, so 20 gives (1, 2, 0), and 30 gives (30 - 20) / (40 - 20) = 0.5. Outside the keys both
// indexes name the same end key and f is 0.
TEST(AnimationNode, BracketingKeysTable) {
    const VectorKey keys[] = {vec(10, 0, 0, 0), vec(20, 0, 0, 0), vec(40, 0, 0, 0)};
    struct Case {
        uint32_t t, prev, next;
        float f;
    };
    const Case cases[] = {{0, 0, 0, 0.0f},  {10, 0, 1, 0.0f}, {15, 0, 1, 0.5f}, {20, 1, 2, 0.0f},
                          {30, 1, 2, 0.5f}, {40, 2, 2, 0.0f}, {90, 2, 2, 0.0f}};
    for (const Case& c : cases) {
        const KeySpan s = findBracketingKeys(keys, 3, c.t);
        EXPECT_EQ(s.prev, c.prev) << c.t;
        EXPECT_EQ(s.next, c.next) << c.t;
        EXPECT_FLOAT_EQ(s.f, c.f) << c.t;
    }
}

// A key with a holdUntil keeps its value up to that tick, and interpolation to the next key starts
// there, not at the key's own time. A holdUntil of 0 means no hold.
TEST(AnimationNode, HeldKeysTable) {
    // Key 0 at 0 held until 40, key 1 at 100 (alone), key 2 at 200 held until 260.
    const VectorKey keys[] = {{0, 40, 0, 0, 0}, {100, 0, 0, 0, 0}, {200, 260, 0, 0, 0}};
    struct Case {
        uint32_t t, prev, next;
        float f;
    };
    // At 70 the span runs from 40 to 100, so f = 30 / 60 = 0.5; measured from the key's time 0 it
    // would be 0.7. At 230 key 2 is within its hold, so prev and next are both 2.
    const Case cases[] = {
        {0, 0, 0, 0.0f},   {20, 0, 0, 0.0f},  {40, 0, 0, 0.0f},  {70, 0, 1, 0.5f},  // from the hold's end
        {100, 1, 2, 0.0f},  // a lone key does not hold: interpolation from it starts at 0
        {150, 1, 2, 0.5f}, {230, 2, 2, 0.0f}, {300, 2, 2, 0.0f},
    };
    for (const Case& c : cases) {
        const KeySpan s = findHeldKeys(keys, 3, c.t);
        EXPECT_EQ(s.prev, c.prev) << c.t;
        EXPECT_EQ(s.next, c.next) << c.t;
        EXPECT_FLOAT_EQ(s.f, c.f) << c.t;
    }
    // A lone key at 0 holds only at 0.
    const VectorKey lone[] = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}};
    // Here time 0 and holdUntil 0 coincide, so tick 0 counts as held and next stays 0, whereas
    // findBracketingKeys would already name key 1. At 5 the span is the plain 0 to 10.
    EXPECT_EQ(findHeldKeys(lone, 2, 0).next, 0u);
    EXPECT_FLOAT_EQ(findHeldKeys(lone, 2, 5).f, 0.5f);
}

// Each run of equal neighbours becomes one key with the time of its first member and holdUntil set
// to the time of its last. A run of one gets holdUntil 0.
TEST(AnimationNode, CompactKeysKeepsEveryRun) {
    const RotationKey A = rot(0, 1, 0, 0, 0), B = rot(0, 0, 1, 0, 0), C = rot(0, 0, 0, 1, 0);
    auto at = [](RotationKey k, uint32_t t) {
        k.time = t;
        return k;
    };
    struct Case {
        std::vector<RotationKey> in;
        std::vector<std::pair<uint32_t, uint32_t>> out;  // (time, holdUntil)
        std::vector<float> xs;                           // x of each emitted key
    };
    // In the first case A at 0 and 10 gives (0, 10), B at 20 and 30 gives (20, 30), and C alone
    // gives (40, 0). In the last, the two A keys stay apart because B lies between them: only
    // neighbours are compared.
    const Case cases[] = {
        {{at(A, 0), at(A, 10), at(B, 20), at(B, 30), at(C, 40)}, {{0, 10}, {20, 30}, {40, 0}}, {0, 1, 0}},
        {{at(A, 0), at(A, 10), at(A, 20)}, {{0, 20}}, {0}},
        {{at(A, 0), at(B, 10)}, {{0, 0}, {10, 0}}, {0, 1}},
        {{at(A, 7)}, {{7, 0}}, {0}},
        {{}, {}, {}},
        {{at(A, 0), at(B, 10), at(A, 20)}, {{0, 0}, {10, 0}, {20, 0}}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const auto out = compactKeys(c.in);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].time, c.out[i].first);
            EXPECT_EQ(out[i].holdUntil, c.out[i].second);
            EXPECT_EQ(out[i].x, c.xs[i]);
        }
    }
    // A NaN on either side counts as equal; matrices compare by their bytes.
    const float nan = std::nanf("");
    EXPECT_EQ(compactKeys(std::vector<VectorKey>{vec(0, nan, 0, 0), vec(5, 1, 0, 0)}).size(), 1u);
    // 0.0 and -0.0 are equal as floats but differ in the sign bit, so comparing bytes keeps both
    // keys.
    MatrixKey z{0, 0, {}}, nz{5, 0, {}};
    nz.m[3] = -0.0f;
    EXPECT_EQ(compactKeys(std::vector<MatrixKey>{z, nz}).size(), 2u);
    // The run ends at tick 0, so its holdUntil of 0 looks the same as that of a lone key.
    EXPECT_EQ(compactKeys(std::vector<MatrixKey>{z, z}).front().holdUntil, 0u);  // both at tick 0
}

TEST(AnimationNode, YawPitchRollFromMatrix) {
    D3DXMATRIX m;
    // Three different angles, so that swapped outputs would be noticed.
    D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0.2f, 0.1f);
    float yaw, pitch, roll;
    matrixToYawPitchRoll(m, &yaw, &pitch, &roll);
    EXPECT_NEAR(yaw, 0.3f, 1e-5);
    EXPECT_NEAR(pitch, 0.2f, 1e-5);
    EXPECT_NEAR(roll, 0.1f, 1e-5);

    D3DXMatrixIdentity(&m);
    // In a D3DX rotation _32 is minus the sine of the pitch, so -1 means a pitch of 90 degrees.
    // There yaw and roll turn about the same axis, and roll is reported as 0.
    m._32 = -1.0f;
    matrixToYawPitchRoll(m, &yaw, &pitch, &roll);
    EXPECT_FLOAT_EQ(pitch, 1.570796f);
    EXPECT_EQ(roll, 0.0f);
}

TEST(AnimationNode, FirstKeyTimeFromTheFirstSetOfTheFile) {
    Node n;
    AnimSet& older = n.animationSets.emplace_front();  // read first: the tail
    older.tracks.emplace_front().scaleKeys = {vec(30, 1, 1, 1)};
    AnimSet& newer = n.animationSets.emplace_front();
    AnimTrack& t = newer.tracks.emplace_front();
    t.rotationKeys = {rot(7, 1, 0, 0, 0)};
    t.positionKeys = {vec(3, 0, 0, 0)};
    // Sets are added at the head, so the first one of the file is at the tail and its 30 wins,
    // although the newer set has earlier keys.
    n.computeFirstKeyTime();
    EXPECT_EQ(n.firstKeyTime, 30u);
    n.animationSets.pop_back();
    n.computeFirstKeyTime();
    // The kind of key decides, not the smallest time: the position key at 3 is passed over for the
    // rotation key at 7.
    EXPECT_EQ(n.firstKeyTime, 7u);  // rotation keys come first
}

TEST(AnimationNode, StandaloneFramesInTheirBasePose) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    AnimTrack& m = set.tracks.emplace_front();
    m.name = "M";
    D3DXMATRIX base;
    D3DXMatrixTranslation(&base, 1, 2, 3);
    m.matrixKeys = {matKey(0, base)};
    AnimTrack& srt = set.tracks.emplace_front();
    srt.name = "SRT";
    srt.scaleKeys = {vec(0, 2, 2, 2)};
    srt.rotationKeys = {rot(0, std::sqrt(0.5f), 0, std::sqrt(0.5f), 0)};
    srt.positionKeys = {vec(0, 4, 5, 6)};
    // No start() or evaluate() is needed: building the frames already puts each in the pose of its
    // keys, and the matrices of M all receive it.
    ASSERT_TRUE(n.buildTrackFrames());
    ASSERT_NE(m.frame, nullptr);
    EXPECT_STREQ(m.frame->Name, "M");
    EXPECT_EQ(m.frame->TransformationMatrix, base);
    EXPECT_EQ(m.frame->asLoadedMatrix, base);
    EXPECT_EQ(m.frame->savedPoseMatrix, base);
    D3DXMATRIX s, r, t, expected;
    D3DXMatrixScaling(&s, 2, 2, 2);
    // The stored rotation is conjugated here too, hence the negative angle, and it goes between
    // scale and translation.
    D3DXMatrixRotationY(&r, -D3DX_PI / 2);
    D3DXMatrixTranslation(&t, 4, 5, 6);
    expected = s * r * t;
    EXPECT_TRUE(matrixNear(srt.frame->TransformationMatrix, expected));

    // Built again: the earlier frames are replaced (and released by the node).
    MeshFrame* before = m.frame;
    ASSERT_TRUE(n.buildTrackFrames());
    EXPECT_NE(m.frame, before);

    // With frame records every track needs one of its name.
    FrameRecord& rec = n.frames.emplace_front();
    rec.name = "M";
    D3DXMatrixTranslation(&rec.matrix, 7, 8, 9);
    before = m.frame;
    // No record is called SRT, so the build fails as a whole, and M keeps its frame although its
    // own record exists.
    EXPECT_FALSE(n.buildTrackFrames());
    EXPECT_EQ(m.frame, before);
    // Two tracks may share a name and then take their pose from the same record.
    srt.name = "M";
    ASSERT_TRUE(n.buildTrackFrames());
    // The record's matrix replaces the pose from the keys: the scale of 2 and the rotation are
    // gone.
    EXPECT_EQ(srt.frame->TransformationMatrix, rec.matrix);
    EXPECT_EQ(n.findFrameRecord("M"), &rec);
    // Names are matched with regard to case.
    EXPECT_EQ(n.findFrameRecord("m"), nullptr);
}

TEST(AnimationNode, BindsTracksToAHierarchyByName) {
    TestFrame root, child, sibling;
    // The frame's Name is a pointer to writable chars, so arrays are used in place of literals.
    // They have to outlive the frames.
    char rootName[] = "Root", childName[] = "Neck", siblingName[] = "Jaw";
    root.Name = rootName;
    child.Name = childName;
    sibling.Name = siblingName;
    // Neck hangs below the root and Jaw beside Neck, so the search has to follow both child and
    // sibling links to find them.
    root.pFrameFirstChild = &child;
    child.pFrameSibling = &sibling;
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    set.tracks.emplace_front().name = "Jaw";
    set.tracks.emplace_front().name = "Nose";
    set.tracks.emplace_front().name = "Neck";
    n.bindToHierarchy(&root);
    // The list runs opposite to the order of adding: Neck, Nose, Jaw. No frame is called Nose, so
    // that track stays without one.
    auto it = set.tracks.begin();
    EXPECT_EQ(it++->frame, &child);
    EXPECT_EQ(it++->frame, nullptr);
    EXPECT_EQ(it->frame, &sibling);
}

}  // namespace
