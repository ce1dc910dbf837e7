// Tracking fan-out nodes, calibration and smoothing, and 3D object instances on the
// recording engine: pass-throughs, placement from tracking, animations and the
// manager's instance operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsTestSupport.h"
#include "dvcrypt/DVCrypto.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXAnimation.h"
#include "graphics/GFXObject.h"
#include "graphics/GFXTrackingState.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "support/FakeEngine.h"

using dova::test::EngineCall;
using dova::test::FakeEngine;

namespace {

// ---------------------------------------------------------------- fan-out

// Records what it hears in a shared journal; may act on its parent from inside the handler.
struct Recorder : PTrackingEventListener {
    std::string tag;
    std::vector<std::string>* journal;
    std::function<void()> onEvent;
    Recorder(std::string t, std::vector<std::string>* j) : tag(std::move(t)), journal(j) {}
    // A status event is written with its warning, such as "a:s7", and a tracking event with its
    // size, such as "a:2", so the journal shows who heard which event and in what order.
    void trackingStatusEvent(unsigned char*, int, int, int, int, int warning) override {
        journal->push_back(tag + ":s" + std::to_string(warning));
        // The entry is written before the action runs, so a listener that removes itself still
        // appears for that event.
        if (onEvent) onEvent();
    }
    void trackingEvent(unsigned char*, int size, int, int, int, float*, int, float*, int, float*, int, POINT*,
                       int) override {
        journal->push_back(tag + ":" + std::to_string(size));
        if (onEvent) onEvent();
    }
};

// size serves as the number of the event. The null pointers do no harm because Recorder reads
// nothing through them.
void sendEvent(GFXObject& o, int size) {
    o.trackingEvent(nullptr, size, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
}

// Delivery goes from the last listener added to the first. A removal during a round counts at once
// for a listener not yet served and makes nobody be skipped or served twice: when b removes c,
// already served, a still hears event 1. A listener added during a round waits for the next one,
// and is then served first.
TEST(FanOut, DeliveryTable) {
    struct Row {
        const char* name;
        // Steps on the node with listeners a, b, c: "+a" add, "-a" remove, "0" add null,
        // "e" event, "s" status event, "a-self" a removes itself when it hears,
        // "c-a" c removes a (a lower, not yet served entry), "b-c" b removes c (served),
        // "b+d" b adds d during the round.
        std::vector<std::string> steps;
        std::vector<std::string> heard;
    } rows[] = {
        {"last added hears first", {"+a", "+b", "+c", "e"}, {"c:1", "b:1", "a:1"}},
        {"duplicate and null leave one entry", {"+a", "+a", "0", "e"}, {"a:1"}},
        {"removal keeps the others' order", {"+a", "+b", "+c", "-b", "e"}, {"c:1", "a:1"}},
        {"removing a stranger changes nothing", {"+a", "-c", "e"}, {"a:1"}},
        {"empty list", {"e"}, {}},
        {"status events too", {"+a", "+b", "s"}, {"b:s7", "a:s7"}},
        {"self-removal", {"+a", "+b", "+c", "b-self", "e", "e"}, {"c:1", "b:1", "a:1", "c:2", "a:2"}},
        {"removal of a lower entry", {"+a", "+b", "+c", "c-a", "e"}, {"c:1", "b:1"}},
        {"removal of a served entry",
         {"+a", "+b", "+c", "b-c", "e", "e"},
         {"c:1", "b:1", "a:1", "b:2", "a:2"}},
        {"added during a round hears the next one",
         {"+a", "+b", "b+d", "e", "e"},
         {"b:1", "a:1", "d:2", "b:2", "a:2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> journal;
        GFXDummyObject node;
        Recorder a("a", &journal), b("b", &journal), c("c", &journal), d("d", &journal);
        // Every letter other than a, b and c stands for d.
        auto pick = [&](char n) -> Recorder* { return n == 'a' ? &a : n == 'b' ? &b : n == 'c' ? &c : &d; };
        int events = 0;
        bool added = false;
        // The steps are told apart by their form, and the order of the tests matters. "b-self"
        // also has a minus as its second character, so its length of six must be checked before
        // the test for a middle minus, which would take the 's' for a listener and remove d. What
        // is left over at the end is the form "b+d".
        for (const std::string& s : row.steps) {
            if (s == "e")
                sendEvent(node, ++events);
            else if (s == "s")
                node.trackingStatusEvent(nullptr, 0, 0, 0, 0, 7);
            else if (s == "0")
                node.addTrackingEventListener(nullptr);
            else if (s[0] == '+')
                node.addTrackingEventListener(pick(s[1]));
            else if (s[0] == '-')
                node.removeTrackingEventListener(pick(s[1]));
            else if (s.size() == 6)  // "x-self"
                pick(s[0])->onEvent = [&node, r = pick(s[0])] { node.removeTrackingEventListener(r); };
            else if (s[1] == '-')
                pick(s[0])->onEvent = [&node, r = pick(s[2])] { node.removeTrackingEventListener(r); };
            else
                pick(s[0])->onEvent = [&node, &added, r = pick(s[2])] {
                    // b hears both events, and the flag limits it to one addition, in the first
                    // round.
                    if (!added) node.addTrackingEventListener(r);
                    added = true;
                };
        }
        EXPECT_EQ(journal, row.heard);
    }
}

// The type values are compared as plain numbers, so giving the types a new order breaks this test.
// The 3D object needs neither handles nor a smoothing table to answer.
TEST(FanOut, TypesAndNames) {
    FakeEngine engine;
    P3DO def;
    GFXObject base;
    GFXDummyObject dummy;
    GFX3DObject object(&engine, nullptr, nullptr, "o", &def, nullptr);
    EXPECT_EQ(base.getType(), 0);
    EXPECT_EQ(dummy.getType(), 1);
    EXPECT_EQ(object.getType(), 2);
    EXPECT_STREQ(dummy.getName(), "GFXDummyObject");
    EXPECT_STREQ(object.getName(), "GFX3DObject");
}

// Listeners change on other threads while the tracker's thread delivers (run under TSan).
TEST(FanOut, ChangesWhileDeliveringFromAnotherThread) {
    GFXDummyObject node;
    std::vector<std::string> journal;  // only the delivering thread writes it
    Recorder a("a", &journal), b("b", &journal);
    node.addTrackingEventListener(&a);
    // b comes and goes 2000 times while 2000 events are sent. a must hear each event once whatever
    // happens to the entry beside it; how often b hears one depends on timing and is not checked.
    std::thread changer([&] {
        for (int i = 0; i < 2000; ++i) {
            node.addTrackingEventListener(&b);
            node.removeTrackingEventListener(&b);
        }
    });
    for (int i = 0; i < 2000; ++i) sendEvent(node, 1);
    // The thread uses node and b by reference and must be finished before they go. A std::thread
    // destroyed while still joinable would also end the program.
    changer.join();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "a:1"), 2000);
}

// ---------------------------------------------------------------- calibration and smoothing

TEST(Smoothing, FilterCases) {
    // The output is the sum of weight times input, newest first, over a history that starts at 0:
    // halves on 1, 1 give 0.5 and then 1. With the jump check, an input further from the one
    // before than the threshold is returned raw but still enters the history. So 3, more than 2
    // away from 0, passes, and 3.5 then gives 0.5 * 3.5 + 0.5 * 3 = 3.25.
    struct Row {
        const char* name;
        std::vector<float> weights;
        bool jumpCheck;
        float threshold;
        std::vector<float> inputs, outputs;
    } rows[] = {
        {"two halves fill up", {0.5f, 0.5f}, false, 0.0f, {1.0f, 1.0f}, {0.5f, 1.0f}},
        {"weights not normalised", {1.0f, 1.0f}, false, 0.0f, {1.0f, 1.0f}, {1.0f, 2.0f}},
        {"weight 0 is the newest", {1.0f, 0.0f}, false, 0.0f, {3.0f, 5.0f}, {3.0f, 5.0f}},
        {"jump passes raw, then filtered", {0.5f, 0.5f}, true, 2.0f, {3.0f, 3.5f}, {3.0f, 3.25f}},
        {"threshold 0 switches the check off", {0.5f, 0.5f}, true, 0.0f, {3.0f}, {1.5f}},
        {"no factors: single weight 1", {}, true, 2.0f, {4.0f, 4.5f}, {4.0f, 4.5f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GFXSmoothingFilter f;
        // The row without factors passes a count of 0, perhaps with a null pointer, and must still
        // work as one weight of 1.
        f.setWeights(row.weights.data(), static_cast<int>(row.weights.size()));
        f.jumpCheck = row.jumpCheck;
        f.threshold = row.threshold;
        for (std::size_t i = 0; i < row.inputs.size(); ++i)
            EXPECT_FLOAT_EQ(f.filter(row.inputs[i]), row.outputs[i]) << "input " << i;
        // The history keeps the raw input with the newest at the back, not the filtered result,
        // even for an input that passed as a jump.
        EXPECT_FLOAT_EQ(f.history().back(), row.inputs.back());
    }
}

// Records are matched to values by position. Each multiplies by its factor and then limits the
// result: 0.7 * 2 = 1.4 becomes 1, and -1.4 becomes -1. For "d", with the minimum 0.8 above the
// maximum 0.5, the maximum decides and 0.6 ends at 0.5.
TEST(Smoothing, CalibrationRecords) {
    GFXCalibrationSet set;
    set.add(GFXCalibrationRecord("a", true, 2.0f, -1.0f, 1.0f));
    set.add(GFXCalibrationRecord("b", true, 2.0f, -1.0f, 1.0f));
    set.add(GFXCalibrationRecord("c", false, 2.0f, -1.0f, 1.0f));
    set.add(GFXCalibrationRecord("d", true, 1.0f, 0.8f, 0.5f));  // minimum above maximum
    float v[5] = {0.7f, -0.7f, 0.7f, 0.6f, 9.0f};
    set.apply(v, 5);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], -1.0f);
    EXPECT_FLOAT_EQ(v[2], 0.7f);  // disabled: not even clamped
    EXPECT_FLOAT_EQ(v[3], 0.5f);
    EXPECT_FLOAT_EQ(v[4], 9.0f);  // no record
}

TEST(Smoothing, BanksAndExpressionProcessing) {
    const float halves[2] = {0.5f, 0.5f};
    GFXSmoothingBank bank;
    // Three filters with two halves as weights: the first three values become 0.5 * 2 + 0.5 * 0 =
    // 1, while the other three have no filter and stay 2.
    bank.addFilters(halves, 2, 3, false, 0.0f);
    float six[6] = {2, 2, 2, 2, 2, 2};
    bank.process(six, 6);
    EXPECT_EQ(std::vector<float>(six, six + 6), (std::vector<float>{1, 1, 1, 2, 2, 2}));

    GFXSmoothingBank copy(bank);  // fresh history, enabled
    float again[3] = {2, 2, 2};
    copy.process(again, 3);
    // Had the copy kept the 2 that the first bank has already seen, this would be 0.5 * 2 + 0.5 *
    // 2 = 2.
    EXPECT_FLOAT_EQ(again[0], 1.0f);

    GFXTrackingState state;
    // 0 and 5 are outside the range of bank numbers and give null, not a neighbouring bank. The
    // tests here use 1 to 4.
    EXPECT_EQ(state.getBank(0), nullptr);
    EXPECT_EQ(state.getBank(5), nullptr);
    GFXCalibrationSet cal;
    for (int i = 0; i < 5; ++i) cal.add(GFXCalibrationRecord("x", true, 2.0f, -10.0f, 10.0f));
    state.setCalibration(cal);
    // bank has processed 2s by now, yet value 0 comes out as 1 further down, so the state's
    // filters start without that history.
    state.setBank(1, bank);
    state.setBank(2, bank);

    float zeros[18] = {};
    state.processExpressions(zeros, 18);  // all zero: nothing, not even history
    EXPECT_FLOAT_EQ(state.getBank(1)->filterAt(0)->history().back(), 0.0f);

    // 5 records calibrate values 0..4; bank 1 smooths 0..2 of the eyes, bank 2 8..10 of the mouth.
    // A count above 18 works on the first 18 values only.
    float values[20];
    std::fill(values, values + 20, 1.0f);
    state.processExpressions(values, 20);
    EXPECT_FLOAT_EQ(values[0], 1.0f);  // 2.0 calibrated, halved by the fresh filter
    EXPECT_FLOAT_EQ(values[4], 2.0f);  // calibrated, no filter
    EXPECT_FLOAT_EQ(values[5], 1.0f);
    // Value 8 has no calibration record, so the first mouth filter halves the plain 1 to 0.5.
    // Value 11 lies just behind the three filters and keeps its 1.
    EXPECT_FLOAT_EQ(values[8], 0.5f);
    EXPECT_FLOAT_EQ(values[11], 1.0f);
    EXPECT_FLOAT_EQ(values[18], 1.0f);
    EXPECT_FLOAT_EQ(values[19], 1.0f);
}

// ---------------------------------------------------------------- 3D objects

void addLevel(PSmoothings& table, int level, std::vector<float> factors) {
    auto* s = new PSmoothings::PSmoothing();
    s->getLevel()->setValue(level);
    s->getLevel()->setFactors(factors.data(), static_cast<int>(factors.size()));
    table.getSmoothingList()->Add(s);
}

// Works on one loaded model and one view. The view is made directly and not by the manager, hence
// the plain delete in TearDown. made lists the instances still to be released; a test that
// releases one itself has to clear the list first, or TearDown would pass on a pointer that is
// already gone.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = gfxtest::makeTempDir("object");
        def.setFolderPath(dir.c_str());
        def.setName("Head");
        // The manager makes instances of loaded models only, so make() depends on this step.
        ASSERT_TRUE(manager.loadObject(&def));
        view = GFXViewTestAccess::make(&engine, reinterpret_cast<void*>(0x7700), 0.0f, nullptr, &scene);
    }
    void TearDown() override {
        // Instances go before the view: releasing one that is still shown takes it out of its
        // view, which must then still exist.
        for (GFX3DObject*& o : made) manager.releaseGFX3DObjectInstance(o);
        delete view;
        gfxtest::removeTree(dir);
    }
    GFX3DObject* make(PSmoothings* table = nullptr) {
        GFX3DObject* o = manager.createGFX3DObjectInstance("inst", &def, table);
        made.push_back(o);
        return o;
    }
    void addBlend(int id, const char* expression) {
        auto* b = new P3DO::PBlend();
        b->setID(id);
        b->setExpression(expression);
        def.getBlendList()->Add(b);
    }
    void addBone(const char* name, bool enable, float fx, float fy, float fz) {
        auto* s = new P3DO::PSkeleton();
        s->setName(name);
        s->setEnable(enable);
        s->getFactor()->setX(fx);
        s->getFactor()->setY(fy);
        s->getFactor()->setZ(fz);
        def.getSkeletonList()->Add(s);
    }
    void addChannel(bool enable, float factor, float minimum, float maximum) {
        auto* p = new P3DO::PPositioning::PPosition();
        p->setEnable(enable);
        p->setFactor(factor);
        p->setMinimum(minimum);
        p->setMaximum(maximum);
        def.getPositioning()->getPositionList()->Add(p);
    }
    // The numbers of the latest call of a slot. Without a call the list is empty, so a comparison
    // fails with a message where back() on an empty list would be undefined.
    std::vector<double> last(const std::string& slot) {
        auto calls = engine.callsOf(slot);
        return calls.empty() ? std::vector<double>{} : calls.back().numbers;
    }

    FakeEngine engine;
    GFXViewManager manager{&engine};
    P3DO def;
    PScene scene;
    GFXView* view = nullptr;
    std::string dir;
    std::vector<GFX3DObject*> made;
};

// Follows the values on their way to the engine. The third rotation angle changes its sign, 3 to
// -3. setPosition needs at least three values and uses the first three of a longer array.
TEST_F(ObjectTest, PassThroughs) {
    GFX3DObject* o = make();
    void* inst = o->getInstanceHandle();
    o->setRotation(1, 2, 3);
    EXPECT_EQ(last("set3DRotation"), (std::vector<double>{1, 2, -3}));
    const float p[6] = {1, 2, 3, 4, 5, 6};
    o->setPosition(p, 2);  // fewer than three values: nothing
    EXPECT_EQ(engine.count("set3DPosition"), 0);
    o->setPosition(p, 6);
    EXPECT_EQ(last("set3DPosition"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(engine.callsOf("set3DPosition").back().handles[0], inst);

    engine.setFailing("showObjectPart");  // only the automatic choice changes something
    EXPECT_TRUE(o->showPart("Hat"));
    // showPart fails now although its first step is no different from before, so its result comes
    // from the automatic choice alone.
    engine.setFailing("autoShowObjectPart");
    EXPECT_FALSE(o->showPart("Hat"));
    EXPECT_FALSE(o->showPart(std::string(300, 'p').c_str()));  // refused, not cut
    // The latest name is still "Hat", so the name of 300 characters did not get as far as the
    // engine.
    EXPECT_EQ(engine.callsOf("showObjectPart").back().texts[0], "Hat");

    o->setVisible(true);  // no view yet: only the flag
    EXPECT_TRUE(o->isVisible());
    EXPECT_EQ(engine.count("visible3DObjectInstanceInView"), 0);
    o->update();
    EXPECT_EQ(engine.count("update3DObject"), 1);
}

// Only the engine is null; both handles have a value, so the handles alone must not be taken as a
// sign that calls are possible. setVisible leaves the flag false, and the calls with a result
// return false or 0.
TEST_F(ObjectTest, WithoutEngineEverythingReturnsAtOnce) {
    GFX3DObject o(nullptr, reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20), "n", &def, nullptr);
    o.setVisible(true);
    EXPECT_FALSE(o.isVisible());
    EXPECT_FALSE(o.restoreAllPart());
    EXPECT_FALSE(o.showPart("x"));
    EXPECT_FALSE(o.preloadTexture("t", "a.png"));
    EXPECT_FALSE(o.releaseTexture("t"));
    EXPECT_FLOAT_EQ(o.getRadius(), 0.0f);
    EXPECT_FALSE(o.applyFace("someone"));
    o.startAnimation("Nod");
    EXPECT_TRUE(engine.calls().size() == engine.count("load3DObject") + 0u);
}

// Blends are found by expression name without regard to case, and several may share one. Value 0
// drives "Eye Close" and value 13 "Mouth Smile", so blend 13 gets 0.25 and blends 11 and 12 both
// get 0.75. Calls come in the order of the values, not of the blend list. Blend 14 matches no
// expression and gets none. That 13 is both a blend id and a value index here is chance.
TEST_F(ObjectTest, ExpressionMapAndPositioning) {
    addBlend(11, "mouth smile");
    addBlend(12, "Mouth Smile");
    addBlend(13, "Eye Close");
    addBlend(14, "nothing of the tracker");
    for (int i = 0; i < 8; ++i) addChannel(true, float(i + 1), -100, 100);  // only six are taken
    def.getPositioning()->getRootOffset()->setX(0.5f);
    GFX3DObject* o = make();
    float values[18] = {};
    values[0] = 0.25f;
    values[13] = 0.75f;
    o->applyExpressions(values, 18);
    auto blends = engine.callsOf("set3DBlend");
    ASSERT_EQ(blends.size(), 3u);
    EXPECT_EQ(blends[0].numbers, (std::vector<double>{13, 0.25}));
    EXPECT_EQ(blends[1].numbers, (std::vector<double>{11, 0.75}));
    EXPECT_EQ(blends[2].numbers, (std::vector<double>{12, 0.75}));
    engine.clearCalls();
    o->resetExpressions();
    for (const EngineCall& c : engine.callsOf("set3DBlend")) EXPECT_EQ(c.numbers[1], 0.0);
    // The loop above would also pass with no calls at all, so the resets are counted too, one for
    // each mapped blend.
    EXPECT_EQ(engine.count("set3DBlend"), 3);

    // Status 0 rescales at once; other statuses only store.
    o->setPositioningOffset(1, 2, 3, 4);
    EXPECT_EQ(last("set3DScale"), (std::vector<double>{4, 4, 4}));
    // In status 2 the new scale of 9 is kept, as getPositioningOffset shows, but the last one sent
    // to the engine is still 4.
    o->set3DObjectStatus(2);
    o->setPositioningOffset(1, 2, 3, 9);
    EXPECT_EQ(last("set3DScale"), (std::vector<double>{4, 4, 4}));
    float x, y, z, s;
    o->getPositioningOffset(&x, &y, &z, &s);
    EXPECT_EQ(std::vector<float>({x, y, z, s}), (std::vector<float>{1, 2, 3, 9}));
}

// Attaching is tried three times: refused by the engine, accepted, and repeated. Only the accepted
// one lists the object, makes it visible and places it. A second object with status 1 then shows
// the other way of placing, which goes through a point on the screen.
TEST_F(ObjectTest, AttachToViewPlacesOnce) {
    addChannel(false, 1, -1, 1);
    addChannel(false, 1, -1, 1);
    addChannel(true, 3.0f, -1, 1);  // depth channel: d = 3 - 1
    def.getPositioning()->getRootOffset()->setX(10);
    def.getPositioning()->getRootOffset()->setZ(20);
    GFX3DObject* o = make();
    o->setPositioningOffset(1, 2, 3, 1);
    engine.setResult("add3DObjectInstanceToView", 1);  // the engine refuses: not listed, not attached
    EXPECT_FALSE(view->addGFX3DObject(o, 0));
    EXPECT_FALSE(view->has3DObject(o));
    EXPECT_EQ(o->getView(), nullptr);
    engine.setResult("add3DObjectInstanceToView", 0);
    ASSERT_TRUE(view->addGFX3DObject(o, 0));
    EXPECT_FALSE(view->addGFX3DObject(o, 0));
    // Two engine calls for three attempts: the repeat is turned down by the view before the engine
    // is asked.
    EXPECT_EQ(engine.count("add3DObjectInstanceToView"), 2);
    EXPECT_TRUE(o->isVisible());
    // Offset and root offset are added, and the depth channel adds its 2 to z: 1 + 10 = 11, 2 + 0
    // = 2 and 3 + 20 + 2 = 25.
    EXPECT_EQ(last("set3DPosition"), (std::vector<double>{11, 2, 25}));

    GFX3DObject* accessory = make();
    accessory->set3DObjectStatus(1);
    accessory->setPositioningOffset(0, 0, 5, 1);
    ASSERT_TRUE(view->addGFX3DObject(accessory, 0));
    // Screen (100, 100) of 200 x 200 is slightly off centre; depth 5 + 10 from the default camera at -1.
    float px, py, cx, cy, cz = 15, wx, wy, wz;
    // The expected place is worked out with the view's own conversions. Their order is fixed, as
    // each needs the result of the one before: screen to perspective, perspective to camera at
    // depth cz, camera to world.
    view->convertScreenToPerspective(100, 100, 200, 200, px, py);
    view->convertPerspectiveToCamera(px, py, cx, cy, cz);
    view->convertCameraToWorld(cx, cy, cz, wx, wy, wz);
    auto at = last("set3DPosition");
    EXPECT_FLOAT_EQ(float(at[0]), wx);
    EXPECT_FLOAT_EQ(float(at[2]), wz);
    EXPECT_FLOAT_EQ(float(at[2]), 15.0f);

    EXPECT_TRUE(view->removeGFX3DObject(o));
    EXPECT_FALSE(o->isVisible());
    EXPECT_TRUE(view->removeGFX3DObject(o));  // not in the view: still detached and removed
    EXPECT_EQ(engine.count("remove3DObjectInstanceFromView"), 2);
    view->removeGFX3DObject(accessory);
}

// Releasing an object that a view still shows, or a view that still shows objects, leaves
// nothing pointing at what is gone.
TEST_F(ObjectTest, ReleasesWhileShown) {
    // The managed view gets a scene of its own, apart from the one the fixture's view was made
    // with.
    PScene otherScene;
    GFXView* managed = manager.createView(&otherScene, "v", 0.0f, nullptr);
    ASSERT_NE(managed, nullptr);
    GFX3DObject* o = make();
    ASSERT_TRUE(managed->addGFX3DObject(o, 0));
    // Read now, because the release sets o to null.
    void* instance = o->getInstanceHandle();
    engine.clearCalls();
    // o is released by hand below, so TearDown must not find it in the list. The instance made
    // afterwards is entered again and left to TearDown.
    made.clear();
    ASSERT_TRUE(manager.releaseGFX3DObjectInstance(o));
    // The order counts: the instance leaves the view before it is destroyed, so the engine has no
    // view that still shows a destroyed instance.
    EXPECT_EQ(engine.slotNames(),
              (std::vector<std::string>{"remove3DObjectInstanceFromView", "destroy3DObjectInstance"}));
    EXPECT_EQ(engine.callsOf("remove3DObjectInstanceFromView")[0].handles[1], instance);

    GFX3DObject* shown = make();
    ASSERT_TRUE(managed->addGFX3DObject(shown, 0));
    ASSERT_TRUE(manager.releaseView(managed));
    // shown outlives its view. Its view pointer must be null by now, or its own release in
    // TearDown would reach into the deleted view.
    EXPECT_EQ(shown->getView(), nullptr);
    EXPECT_FALSE(shown->isVisible());
}

// Status 1 gives the position and rotation banks, 3 and 4, new filters with the weights of level
// 15, the jump check on and a threshold of 2. If the table has no such level, the banks stay as
// they were made. Going back to status 0 does not bring the old filters back.
TEST_F(ObjectTest, AccessoryStatusRetunesSmoothingOnlyWithLevel15) {
    PSmoothings table;
    addLevel(table, 1, {0.5f, 0.5f});
    def.getSmoothing()->setPositionLevel(1);
    def.getSmoothing()->setRotationLevel(1);
    GFX3DObject* o = make(&table);
    o->set3DObjectStatus(1);  // no level 15: old banks stay
    GFXSmoothingBank* position = o->getTrackingState()->getBank(3);
    ASSERT_EQ(position->size(), 3);
    EXPECT_FALSE(position->filterAt(0)->jumpCheck);

    // The level is added after the instance was made and is still found, so the table is read when
    // the status is set. Setting the same status once more is not skipped as no change.
    addLevel(table, 15, {0.25f, 0.75f});
    o->set3DObjectStatus(1);
    for (int n : {3, 4}) {
        GFXSmoothingBank* b = o->getTrackingState()->getBank(n);
        ASSERT_EQ(b->size(), 3);
        EXPECT_TRUE(b->filterAt(2)->jumpCheck);
        EXPECT_FLOAT_EQ(b->filterAt(2)->threshold, 2.0f);
        EXPECT_EQ(b->filterAt(2)->weights(), (std::vector<float>{0.25f, 0.75f}));
    }
    o->set3DObjectStatus(0);  // not restored
    EXPECT_TRUE(o->getTrackingState()->getBank(3)->filterAt(0)->jumpCheck);
}

// Animation names are matched without regard to case, and of two equal names the later entry
// counts, so "WALK" leads to walk2.x. The test goes from a plain file to a keyed one, then to
// another folder, and unloads everything at the end.
TEST_F(ObjectTest, AnimationsThroughTheManager) {
    auto add = [&](const char* name, const char* source) {
        auto* a = new P3DO::PAnimation();
        a->setName(name);
        a->setSource(source);
        def.getAnimationList()->Add(a);
    };
    add("Walk", "walk.x");
    add("walk", "walk2.x");  // the last listed wins
    add("Nod", "nod.x");
    GFX3DObject* o = make();
    EXPECT_EQ(o->getAnimationSourcePath("WALK").str(), dir + "\\walk2.x");
    EXPECT_TRUE(o->getAnimationSourcePath("Jump").IsEmpty());

    GFXAnimation* walk = manager.loadAnimation("Walk", o, nullptr);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(last("load3DAnimation"), (std::vector<double>{0, 1}));  // plain: binary file
    EXPECT_EQ(manager.loadAnimation("WALK", o, nullptr), nullptr);    // already loaded
    EXPECT_EQ(engine.count("load3DAnimation"), 1);
    EXPECT_EQ(manager.loadAnimation("Jump", o, nullptr), nullptr);  // the model lists none
    EXPECT_EQ(manager.getAnimation("walk", o), walk);
    EXPECT_EQ(manager.getAnimation("walk", nullptr), nullptr);

    o->startAnimation("walk");
    o->setAnimationFrame("Walk", 12.5f);
    o->stopAnimation("WALK");
    o->startAnimation("Jump");
    // These are the start and the stop of the loaded animation. startAnimation("Jump") adds no
    // call, as no animation of that name is loaded.
    auto enables = engine.callsOf("enable3DAnimation");
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables[0].handles[0], walk->getAnimationHandle());
    EXPECT_EQ(enables[0].numbers[0], 1.0);
    EXPECT_EQ(enables[1].numbers[0], 0.0);
    EXPECT_EQ(last("set3DAnimationFrame"), (std::vector<double>{12.5, 1.0}));

    // A keyed animation is looked for under ".dav"; the engine's binary form fails, the
    // protected text is tried and fails too (no file): nothing loaded.
    engine.setFailing("load3DAnimation");
    EXPECT_EQ(manager.loadAnimation("Nod", o, ""), nullptr);
    // The model lists nod.x; with a key given, the extension is exchanged before the engine is
    // asked.
    EXPECT_EQ(engine.callsOf("load3DAnimation").back().texts[0], dir + "/nod.dav");
    EXPECT_EQ(o->getAnimationCount(), 1);

    // Protected animation text: the binary attempt fails, the decrypted text goes in memory.
    engine.setFailing("load3DAnimation", false);
    gfxtest::writeBytes(dir + "/nod.plain", "AnimationSet Nod {}");
    CDVCrypto crypto;
    ASSERT_TRUE(crypto.DoEncryptFile((dir + "/nod.plain").c_str(), (dir + "/nod.dav").c_str(),
                                     reinterpret_cast<const unsigned char*>("k")));
    // Lets just the binary attempt fail, so the next call, the one with the decrypted text,
    // succeeds and becomes loads.back().
    engine.failNext("load3DAnimation", 1);
    GFXAnimation* nod = manager.loadAnimation("Nod", o, "k");
    ASSERT_NE(nod, nullptr);
    auto loads = engine.callsOf("load3DAnimation");
    // The reverse of the 0, 1 of a plain binary file: 1, 0 marks text handed over in memory.
    EXPECT_EQ(loads.back().numbers, (std::vector<double>{1, 0}));
    EXPECT_EQ(loads.back().texts[0], "AnimationSet Nod {}");
    // getFile gives the path with a backslash before the file name, while the engine calls above
    // were recorded with a slash.
    EXPECT_EQ(nod->getFile().str(), dir + "\\nod.dav");
    EXPECT_TRUE(manager.unloadAnimation("nod", o));

    // Only the file name changes: a folder named "pack.x" stays.
    def.setFolderPath((dir + "/pack.x").c_str());
    // The folder path is taken from def at the time of the load, so a change reaches an existing
    // instance. No pack.x folder is made here; the load succeeds because the recording engine
    // accepts the binary attempt.
    ASSERT_NE(manager.loadAnimation("Nod", o, "k"), nullptr);
    EXPECT_EQ(engine.callsOf("load3DAnimation").back().texts[0], dir + "/pack.x/nod.dav");
    EXPECT_TRUE(manager.unloadAnimation("Nod", o));
    def.setFolderPath(dir.c_str());

    EXPECT_FALSE(manager.unloadAnimation("Nod", o));
    EXPECT_TRUE(manager.unloadAnimation("walk", o));
    // The three are nod, Nod from pack.x and walk. Unloading Nod once more returned false without
    // a call to the engine.
    EXPECT_EQ(engine.count("unload3DAnimation"), 3);
    EXPECT_EQ(o->getAnimationCount(), 0);
}

// A model cannot be unloaded while an instance of it exists. After the instance is released, the
// same unloadObject call succeeds.
TEST_F(ObjectTest, InstancesHoldTheirModel) {
    GFX3DObject* o = make();
    EXPECT_FALSE(manager.unloadObject(&def));
    // No object lives at this address, so the manager must compare the pointer with those it knows
    // before reading through it. A refusal leaves the caller's variable unchanged, whereas a
    // successful release sets it to null.
    GFX3DObject* stranger = reinterpret_cast<GFX3DObject*>(0x1234);
    EXPECT_FALSE(manager.releaseGFX3DObjectInstance(stranger));
    EXPECT_EQ(stranger, reinterpret_cast<GFX3DObject*>(0x1234));
    made.clear();
    ASSERT_TRUE(manager.releaseGFX3DObjectInstance(o));
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(engine.count("destroy3DObjectInstance"), 1);
    EXPECT_TRUE(manager.unloadObject(&def));
    // def itself is still intact; what is missing is the loaded model, unloaded one step earlier.
    EXPECT_EQ(manager.createGFX3DObjectInstance("x", &def, nullptr), nullptr);  // not loaded

    P3DO other;
    EXPECT_FALSE(manager.duplicate3DObject(nullptr, &other));
}

}  // namespace
