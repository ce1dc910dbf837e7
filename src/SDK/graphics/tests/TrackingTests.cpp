// The tracking-driven update of a 3D object on the recording engine: the update's
// conditions, the three placement paths (statuses 0, 1/3/5 and 2), skeleton, blends
// and the objects that follow the placement.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "GraphicsTestSupport.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "support/FakeEngine.h"

using dova::test::EngineCall;
using dova::test::FakeEngine;

namespace {

// Feeds synthetic tracker data to a 3D object and compares the engine calls recorded by FakeEngine
// with hand-derived numbers. The fixture loads one definition, builds a view over the fake engine
// and hands out objects whose setup calls are already cleared, so what a test reads afterwards
// comes from its own steps. A typical test extends the definition, makes an object, sends one
// Inputs record and reads calls by slot name. The order matters: clearing the calls must come
// after the last setup step and before the step under test.
constexpr int kWidth = 320, kHeight = 240;

// One complete tracker delivery that meets the update's conditions; tests spoil single fields to
// see what is refused. Values differ per index so that a mix-up shows in the result: expression i
// is 0.05 x (i + 1), so the first is 0.05 and index 17 is 0.9. The arrays hold 20 expressions
// while the count says 18, and the last two stay zero.
struct Inputs {
    float expressions[20] = {};
    float mapping[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    float tracking[6] = {160, 120, 1.5f, 0, 0, 0};
    POINT points[22] = {};
    int expressionCount = 18, mappingCount = 6, trackingCount = 6, pointCount = 22;
    int width = kWidth, height = kHeight;
    Inputs() {
        for (int i = 0; i < 18; ++i) expressions[i] = 0.05f * float(i + 1);
        points[0] = {100, 100};
        // The distance between points 0 and 1 gives the face path its size factor.
        points[1] = {190, 100};  // 90 pixels apart: S0 = 2
        // Point 2 is where the over-video path puts the object; OverVideoPath expects the world
        // point of (145, 100).
        points[2] = {145, 100};
        // Point 9 is the anchor of the face path, to which the rotated positioning offset is
        // added.
        points[9] = {150, 160};
    }
};

// Counts deliveries, so a test can tell an event that was passed on from one that also moved the
// object.
struct Heard : PTrackingEventListener {
    int events = 0;
    void trackingStatusEvent(unsigned char*, int, int, int, int, int) override {}
    void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                       int) override {
        ++events;
    }
};

class TrackingTest : public ::testing::Test {
protected:
    // If the definition does not load, gtest skips the test body but still runs TearDown. That
    // works out because made is then empty and view is still null, which delete accepts.
    void SetUp() override {
        dir = gfxtest::makeTempDir("tracking");
        def.setFolderPath(dir.c_str());
        ASSERT_TRUE(manager.loadObject(&def));
        view = GFXViewTestAccess::make(&engine, reinterpret_cast<void*>(0x7700), 0.0f, nullptr, &scene);
    }
    // Takes objects out of the view before releasing them, and deletes the view last, since
    // removal goes through it. The getView() check is needed because some tests make objects that
    // were never attached.
    void TearDown() override {
        for (GFX3DObject*& o : made) {
            if (o->getView()) view->removeGFX3DObject(o);
            manager.releaseGFX3DObjectInstance(o);
        }
        delete view;
        gfxtest::removeTree(dir);
    }
    // Makes an object with a neutral offset and scale 1, and registers it for release in TearDown.
    // It also wipes the calls recorded so far, so a test that makes two objects sees nothing from
    // before the second. Tests that need an object without a positioning offset, or with a
    // smoothing table, create theirs directly.
    GFX3DObject* make(int status, bool attach = true) {
        GFX3DObject* o = manager.createGFX3DObjectInstance("inst", &def, nullptr);
        made.push_back(o);
        o->set3DObjectStatus(status);
        o->setPositioningOffset(0.0f, 0.0f, 0.0f, 1.0f);
        if (attach) view->addGFX3DObject(o, 0);
        engine.clearCalls();
        return o;
    }
    // Passes the counts separately from the arrays, so a test can shorten a count without touching
    // the data.
    static void send(GFX3DObject* o, Inputs& in) {
        o->trackingEvent(nullptr, 0, in.width, in.height, 0, in.expressions, in.expressionCount, in.mapping,
                         in.mappingCount, in.tracking, in.trackingCount, in.points, in.pointCount);
    }
    // Adds an enabled control with flags (1, 0, 1). They are the first three numbers of the
    // expected controlSkeleton call, followed by the three angles times the factors. The zero y
    // flag is only passed along: the y angle still arrives, as 3 x 0.5 = 1.5.
    void addBone(const char* name, float fx, float fy, float fz) {
        auto* s = new P3DO::PSkeleton();
        s->setName(name);
        s->setEnable(true);
        s->getFlag()->setX(1);
        s->getFlag()->setY(0);
        s->getFlag()->setZ(1);
        s->getFactor()->setX(fx);
        s->getFactor()->setY(fy);
        s->getFactor()->setZ(fz);
        def.getSkeletonList()->Add(s);
    }
    void addBlend(int id, const char* expression) {
        auto* b = new P3DO::PBlend();
        b->setID(id);
        b->setExpression(expression);
        def.getBlendList()->Add(b);
    }
    // The position in the list decides the channel: x, y, z, then the three angles. A value
    // without a channel passes through unchanged, as the last two angles do in AvatarPath.
    void addChannel(bool enable, float factor, float minimum, float maximum) {
        auto* p = new P3DO::PPositioning::PPosition();
        p->setEnable(enable);
        p->setFactor(factor);
        p->setMinimum(minimum);
        p->setMaximum(maximum);
        def.getPositioning()->getPositionList()->Add(p);
    }
    // The world point of a screen point at a depth, through the view's own conversions.
    std::vector<float> world(float sx, float sy, float depth) const {
        // cz goes in holding the wanted depth, while the other variables are filled by the
        // conversions.
        float px, py, cx, cy, cz = depth, wx, wy, wz;
        view->convertScreenToPerspective(sx, sy, kWidth, kHeight, px, py);
        view->convertPerspectiveToCamera(px, py, cx, cy, cz);
        view->convertCameraToWorld(cx, cy, cz, wx, wy, wz);
        return {wx, wy, wz};
    }
    // Measures 100 pixels at depth 0 and divides by 100, giving the world length of one pixel with
    // less rounding error than measuring a single one.
    float worldPerPixel() const {
        auto a = world(0, 0, 0), b = world(100, 0, 0);
        return std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]) * 0.01f;
    }
    // Slot names in call order, with blend calls left out so that the placement sequence can be
    // compared alone.
    std::vector<std::string> slots() { return engine.slotNames({"set3DBlend"}); }
    // A size mismatch returns from this helper before any index is used, but the calling test
    // carries on.
    static void expectNear(const std::vector<double>& got, const std::vector<float>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "value " << i;
    }

    // Declared before the manager that holds its address, so it is destroyed after it.
    FakeEngine engine;
    GFXViewManager manager{&engine};
    P3DO def;
    PScene scene;
    GFXView* view = nullptr;
    std::string dir;
    std::vector<GFX3DObject*> made;
};

// The lone -1 in third place, with zeros elsewhere, is the one six-value pattern refused here; one
// further non-zero value makes it valid, and so do six zeros. More than six values are refused,
// but fewer can pass: {0.2f} is valid, although the update itself turns down five values in the
// next test.
TEST(MappingValid, Cases) {
    struct Row {
        std::vector<float> values;
        bool valid;
    } rows[] = {
        {{0, 0, -1, 0, 0, 0}, false},   {{0, 0, 0.5f, 0, 0, 0}, true},     {{0, 0, 0, 0, 0, 0}, true},
        {{0, 0, -1, 0, 0, 0.1f}, true}, {{0, 0, 0.5f, 0, 0, 0, 0}, false}, {{0.2f}, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GFX3DObject::isMappingValid(row.values.data(), int(row.values.size())), row.valid)
            << ::testing::PrintToString(row.values);
    EXPECT_FALSE(GFX3DObject::isMappingValid(nullptr, 6));
}

// Events that do not meet the conditions leave the pose alone and still reach the listeners.
TEST_F(TrackingTest, NoUpdateWithoutCompleteInputs) {
    struct Row {
        const char* name;
        int status;
        void (*spoil)(Inputs&);
        bool updates;
    } rows[] = {
        {"complete", 0, [](Inputs&) {}, true},
        {"invalid mapping", 0,
         [](Inputs& in) {
             // Builds the pattern {0, 0, -1, 0, 0, 0} that MappingValid shows to be refused.
             for (float& v : in.mapping) v = 0;
             in.mapping[2] = -1;
         },
         false},
        {"five mapping values", 0, [](Inputs& in) { in.mappingCount = 5; }, false},
        {"no points", 0, [](Inputs& in) { in.pointCount = 0; }, false},
        {"21 points", 1, [](Inputs& in) { in.pointCount = 21; }, false},
        {"17 expressions", 0, [](Inputs& in) { in.expressionCount = 17; }, false},
        {"width 1", 1, [](Inputs& in) { in.width = 1; }, false},
        {"height 0", 1, [](Inputs& in) { in.height = 0; }, false},
        {"over the video, 5 tracking values", 2, [](Inputs& in) { in.trackingCount = 5; }, false},
        {"avatar needs no tracking values", 0, [](Inputs& in) { in.trackingCount = 0; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GFX3DObject* o = make(row.status);
        Heard heard;
        o->addTrackingEventListener(&heard);
        Inputs in;
        row.spoil(in);
        send(o, in);
        // make() cleared the calls, so a set3DPosition found here comes from this row's send.
        EXPECT_EQ(engine.count("set3DPosition") > 0, row.updates);
        EXPECT_EQ(heard.events, 1);
    }
    // Inputs are complete here; the missing view alone must stop the update.
    GFX3DObject* detached = make(0, false);
    Inputs in;
    send(detached, in);
    EXPECT_EQ(engine.count("set3DPosition"), 0);
}

TEST_F(TrackingTest, AvatarPath) {
    addChannel(true, 2.0f, -10, 10);    // x doubled
    addChannel(false, 5.0f, -1, 0.1f);  // y disabled, still clamped to 0.1
    addChannel(true, 1.0f, -10, 10);
    addChannel(true, -1.0f, -10, 10);  // rx negated
    def.getPositioning()->getRootOffset()->setX(100);
    def.getPositioning()->getRootOffset()->setY(200);
    def.getPositioning()->getRootOffset()->setZ(300);
    addBlend(7, "Eye Close");
    GFX3DObject* o = make(0);
    o->setPositioningOffset(1, 2, 3, 1);
    engine.clearCalls();
    Inputs in;
    send(o, in);
    // x = 100 + 1 + 0.2; y = 200 + 2 - 0.1; z = 300 + 3 - (0.3 + 1); angles (-0.4, 0.5, 0.6).
    expectNear(engine.callsOf("set3DPosition").back().numbers, {101.2f, 201.9f, 301.7f});
    EXPECT_EQ(slots(), (std::vector<std::string>{"set3DPosition", "set3DPositionOffset", "set3DRotation"}));
    // The x and z angles change sign on the way to the engine: processed (-0.4, 0.5, 0.6) is sent
    // as (0.4, 0.5, -0.6).
    expectNear(engine.callsOf("set3DRotation").back().numbers, {0.4f, 0.5f, -0.6f});
    // "Eye Close" is driven by expression 0, whose value is 0.05.
    expectNear(engine.callsOf("set3DBlend").back().numbers, {7, 0.05f});
    float p[6];
    int n = 0;
    o->getProcessedPosition(p, &n);
    EXPECT_EQ(n, 6);
    // The processed position holds the angle after its channel but before the sign change for the
    // engine, hence -0.4 here and 0.4 in the rotation call.
    EXPECT_NEAR(p[3], -0.4f, 1e-6);

    // Skeleton controls replace the whole-object rotation; expressions can be switched off.
    addBone("Bone_Head", 2.0f, 3.0f, 4.0f);
    // Never enabled, so it must not add a second controlSkeleton call.
    auto* off = new P3DO::PSkeleton();
    off->setName("Bone_Off");
    def.getSkeletonList()->Add(off);
    o->enableExpressionsFromTracking(false);
    engine.clearCalls();
    send(o, in);
    // The unfiltered list is used on purpose: it would show a set3DBlend call if expressions were
    // still driving blends.
    EXPECT_EQ(engine.slotNames(), (std::vector<std::string>{"set3DPosition", "set3DPositionOffset",
                                                            "controlSkeleton", "set3DRotation"}));
    auto control = engine.callsOf("controlSkeleton")[0];
    EXPECT_EQ(control.texts[0], "Bone_Head");
    // Only x changes sign for a bone: -(-0.4) x 2 = 0.8, while z stays positive at 0.6 x 4 = 2.4,
    // unlike in the whole-object rotation.
    expectNear(control.numbers, {1, 0, 1, 2.0f * 0.4f, 3.0f * 0.5f, 4.0f * 0.6f, 1});
    // The rotation is still sent, but as zero, so the head angles are not applied twice.
    expectNear(engine.callsOf("set3DRotation")[0].numbers, {0, 0, 0});
}

// The first six position entries of the definition are the channels; later ones are left out.
TEST_F(TrackingTest, SixPositionChannels) {
    // Falling factors 10, 9, 8 and so on make a swapped or shifted channel visible; the wide
    // limits keep clamping out of it.
    for (int i = 0; i < 8; ++i) addChannel(true, float(10 - i), -100, 100);
    GFX3DObject* o = make(0);
    o->setPositioningOffset(0, 0, 0, 1);
    engine.clearCalls();
    Inputs in;
    send(o, in);
    // x = 0.1 x 10, y = -(0.2 x 9), z = -(0.3 x 8 + 1); angles (0.4 x 7, 0.5 x 6, 0.6 x 5).
    expectNear(engine.callsOf("set3DPosition").back().numbers, {1.0f, -1.8f, -3.4f});
    expectNear(engine.callsOf("set3DRotation").back().numbers, {-2.8f, 3.0f, -3.0f});
}

TEST_F(TrackingTest, InvisibleAvatarMovesOnlyItsFollowers) {
    GFX3DObject* o = make(0);
    GFX3DObject* follower = make(0, false);
    o->addPositioningEventListener(follower);
    o->setVisible(false);
    engine.clearCalls();
    Inputs in;
    send(o, in);
    // The follower is the only handle allowed in any call, so the hidden object itself must stay
    // untouched while its placement is still worked out and passed on.
    for (const EngineCall& c : engine.calls())
        EXPECT_EQ(c.handles[0], follower->getInstanceHandle()) << c.slot;
    EXPECT_EQ(engine.count("set3DPosition"), 1);
}

// Statuses 1, 3 and any other value (5) place the object on the face in the camera picture.
TEST_F(TrackingTest, FacePathForStatuses1And3And5) {
    const char* logPath = nullptr;
    std::string log = dir + "/rotation.log";
    for (int status : {1, 3, 5}) {
        SCOPED_TRACE(status);
        GFX3DObject* o = make(status);
        // In this path the offset's x and y are distances in the picture, z is the depth and the
        // last value scales.
        o->setPositioningOffset(2.0f, 1.0f, 4.0f, 0.5f);
        // Set just around the send, so that each of the three statuses adds one rotation line to
        // the same file.
        setenv("DOVA_3D_LOG", log.c_str(), 1);
        logPath = log.c_str();
        engine.clearCalls();
        Inputs in;
        send(o, in);
        unsetenv("DOVA_3D_LOG");
        const float s0 = 2.0f, rx = 0.4f, ry = 0.5f, rz = 0.6f;
        // The offset (2, 1) is turned by rz, shortened by the cosine of the head's turn and scaled
        // by s0. With these inputs sx is about 150 + 3.89 and sy about 160 + 0.56.
        const float sx = 150 + s0 * std::cos(ry) * (2.0f * std::cos(rz) + 1.0f * std::sin(rz));
        const float sy = 160 + s0 * std::cos(rx) * (2.0f * std::sin(rz) - 1.0f * std::cos(rz));
        const float scale = s0 * worldPerPixel() * 0.5f;
        expectNear(engine.callsOf("set3DPosition").back().numbers, world(sx, sy, 4.0f));
        // Only x and y follow the face size; z keeps scale 1.
        expectNear(engine.callsOf("set3DScale").back().numbers, {scale, scale, 1.0f});
        expectNear(engine.callsOf("set3DRotation").back().numbers, {-rx, ry, -rz});
        EXPECT_NEAR(o->getProcessedScale(), scale, 1e-6);
        EXPECT_EQ(slots(), (std::vector<std::string>{"set3DPosition", "set3DScale", "set3DRotation"}));
    }
    std::string line = "x:-0.400000 y:0.500000 z:-0.600000\n";
    EXPECT_EQ(gfxtest::readBytes(logPath), line + line + line);

    // With a skeleton control: the control's angles, no whole-object rotation, no log line.
    addBone("Bone_Jaw", 2.0f, 3.0f, 4.0f);
    GFX3DObject* withBone = make(1);
    engine.clearCalls();
    Inputs in;
    send(withBone, in);
    EXPECT_EQ(engine.count("set3DRotation"), 0);
    // The mapping has no channels here, so rx is 0.4 and reaches the bone as -0.4 x 2 = -0.8.
    expectNear(engine.callsOf("controlSkeleton")[0].numbers, {1, 0, 1, -0.8f, 1.5f, 2.4f, 1});
}

TEST_F(TrackingTest, OverVideoPath) {
    addBone("Bone_Head", 2.0f, 3.0f, 4.0f);
    GFX3DObject* o = make(2);
    o->setPositioningOffset(7, 8, 9, 2.0f);
    o->setVisible(false);  // this path does not look at the flag
    engine.clearCalls();
    Inputs in;
    send(o, in);
    // Tracking value 2 is the face's size: 320 x 0.003125 = 1, so s = 1.5 / 1 x 2 = 3, used on all
    // three axes.
    const float s = 1.5f / (kWidth * 0.003125f) * 2.0f;
    EXPECT_EQ(slots(), (std::vector<std::string>{"set3DPosition", "set3DPositionOffset", "set3DScale",
                                                 "controlSkeleton", "set3DRotation"}));
    expectNear(engine.callsOf("set3DPosition")[0].numbers, world(145, 100, 0.0f));
    expectNear(engine.callsOf("set3DPositionOffset")[0].numbers, {7, 8, 9});
    expectNear(engine.callsOf("set3DScale")[0].numbers, {s, s, s});
    // The reverse of the avatar path: the bones are set to zero angles and the whole object
    // carries the head rotation.
    expectNear(engine.callsOf("controlSkeleton")[0].numbers, {1, 0, 1, 0, 0, 0, 1});
    expectNear(engine.callsOf("set3DRotation")[0].numbers, {-0.4f, 0.5f, -0.6f});
}

// Over the live video the face sizes the object; back in its own scene it is as its scene placed it.
TEST_F(TrackingTest, BackFromOverTheVideoTheAvatarHasItsOwnSizeAgain) {
    struct Case {
        const char* what;
        bool positioned;  // the scene gave it a positioning offset
        float scale;      // its size in its own scene
    } cases[] = {{"placed by its scene", true, 0.8f}, {"never placed", false, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not built with make(), which would give every object a positioning offset and hide the
        // "never placed" case.
        GFX3DObject* o = manager.createGFX3DObjectInstance("inst", &def, nullptr);
        made.push_back(o);
        view->addGFX3DObject(o, 0);
        if (c.positioned) o->setPositioningOffset(0, 0, 0, c.scale);
        // The second round shows that the own size survives repeated trips over the video.
        for (int round = 0; round < 2; ++round) {
            o->set3DObjectStatus(2);
            o->setVisible(false);
            Inputs in;
            send(o, in);
            // Guards the rest of the test: without a changed size, getting the old one back would
            // prove nothing. For the placed case the video size is 1.5 x 0.8 = 1.2, well away from
            // 0.8.
            ASSERT_GT(std::abs(o->getProcessedScale() - c.scale), 0.05f) << "the face did not size it";
            engine.clearCalls();
            o->set3DObjectStatus(0);
            o->setVisible(true);
            send(o, in);
            // An ordinary avatar update sends no scale, as AvatarPath shows, so this single call
            // belongs to the return from the video.
            ASSERT_EQ(engine.count("set3DScale"), 1);
            expectNear(engine.callsOf("set3DScale")[0].numbers, {c.scale, c.scale, c.scale});
            if (c.positioned) {
                EXPECT_NEAR(o->getProcessedScale(), c.scale, 1e-6);
            }
        }
        // A status set again to the one it has changes nothing.
        engine.clearCalls();
        o->set3DObjectStatus(0);
        EXPECT_EQ(engine.count("set3DScale"), 0);
    }
}

// The effect flag on a follower blocks the placement of a status 0 object but not that of a status
// 1 object. A status 0 follower also gets a scale, which the leading object does not send for
// itself.
TEST_F(TrackingTest, FollowersCopyThePlacement) {
    struct Row {
        int status;
        bool effectFlag;
        std::vector<std::string> followerSlots;
    } rows[] = {
        {0, false, {"set3DPosition", "set3DScale", "set3DPositionOffset", "set3DRotation"}},
        {0, true, {}},
        {1, true, {"set3DPosition", "set3DScale", "set3DRotation"}},
        {2, false, {"set3DPosition", "set3DScale", "set3DRotation", "set3DPositionOffset"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.status << (row.effectFlag ? " effect" : ""));
        GFX3DObject* follower = make(1, false);
        follower->setEnabled3DEffect(row.effectFlag);
        GFX3DObject* o = make(row.status);
        o->setPositioningOffset(3, 4, 5, 1.0f);
        o->addPositioningEventListener(follower);
        // Registered twice on purpose: the expected slots hold each call once, so a duplicate must
        // not be notified again.
        o->addPositioningEventListener(follower);
        engine.clearCalls();
        Inputs in;
        send(o, in);
        std::vector<std::string> got;
        std::vector<double> rotation, offset;
        for (const EngineCall& c : engine.calls()) {
            if (c.handles.empty() || c.handles[0] != follower->getInstanceHandle()) continue;
            got.push_back(c.slot);
            if (c.slot == "set3DRotation") rotation = c.numbers;
            if (c.slot == "set3DPositionOffset") offset = c.numbers;
        }
        EXPECT_EQ(got, row.followerSlots);
        if (!rotation.empty()) expectNear(rotation, {-0.4f, 0.5f, -0.6f});
        if (row.status == 2) expectNear(offset, {3, 4, 5});
        // The follower comes before o in made and is released first, so the link between them is
        // ended here.
        o->removePositioningEventListener(follower);
    }
}

// A definition with more expressions than the tracker delivers and a count above 18: only
// the first 18 values are worked on and drive blends.
TEST_F(TrackingTest, ExpressionCountsAbove18) {
    for (int i = 0; i < 20; ++i) {
        auto* e = new P3DO::PExpression();
        e->setEnable(true);
        // Factor 2 with wide limits makes a worked value differ from the raw one without clamping.
        e->setFactor(2.0f);
        e->setMinimum(-10);
        e->setMaximum(10);
        def.getExpressionList()->Add(e);
    }
    addBlend(3, "Right Mouth Pulldown");
    PSmoothings table;
    GFX3DObject* o = manager.createGFX3DObjectInstance("inst", &def, &table);
    made.push_back(o);
    view->addGFX3DObject(o, 0);
    engine.clearCalls();
    Inputs in;
    in.expressionCount = 20;
    send(o, in);
    auto blends = engine.callsOf("set3DBlend");
    ASSERT_EQ(blends.size(), 1u);
    // This blend follows expression 17, the last one worked on: 0.9 doubled by its factor is 1.8.
    expectNear(blends[0].numbers, {3, 2.0f * 0.9f});
    float* copy = nullptr;
    int count = 0;
    o->getCurrentExpression(&copy, &count);
    // The stored copy keeps the full delivered count and the raw values, so index 17 is still 0.9
    // and not 1.8.
    EXPECT_EQ(count, 20);
    EXPECT_FLOAT_EQ(copy[17], 0.9f);
}

}  // namespace
