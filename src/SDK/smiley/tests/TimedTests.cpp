// Timed playback on the recording engine: the build from the timeline, windows, the
// speed factor, blends and their key frames, animations and Flash frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "SmileyTestSupport.h"
#include "dsound/SoundManager.h"
#include "support/FakeGraphicAccessory.h"

using namespace smileytest;

namespace {

// set3DBlend calls as (index, weight).
std::vector<std::pair<int, double>> blends(const dova::test::FakeEngine& engine) {
    std::vector<std::pair<int, double>> out;
    // The order of the calls is kept, so the tests can take back() as the weight the engine was
    // given last.
    for (const auto& c : engine.callsOf("set3DBlend"))
        out.emplace_back(static_cast<int>(c.numbers[0]), c.numbers[1]);
    return out;
}

// Eight controls come down to two items. Controls of one name merge, and the types 4, 5 and 6 as
// well as the control without an accessory leave nothing behind.
TEST(TimedSmiley, TheTimelineBuildsOneItemPerNameWithKeyFramesAndWindows) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Build", "TIMEBASED");
    addAccessory(d, "Beep", "WAV", "beep.wav");
    addControl(d, 0, "3", CSmiley::ITEM_BLEND, 0, 0);
    addControl(d, 500, "3", CSmiley::ITEM_BLEND, 0, 80);
    addControl(d, 200, "Beep", CSmiley::ITEM_ACCESSORY, 300);
    addControl(d, 900, "beep", CSmiley::ITEM_ACCESSORY, 10);  // same name in another case
    addControl(d, 0, "cam", 4);
    addControl(d, 0, "bg", 5);
    addControl(d, 0, "light", 6);
    addControl(d, 0, "Missing", CSmiley::ITEM_ACCESSORY, 100);  // no such accessory: dropped

    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_EQ(s->getItems().size(), 2u);
    struct Expect {
        const char* name;
        int type;
        double start, end, duration;
        size_t keyFrames;
    };
    // An item's end is the time of its last control, without that control's duration: "Beep" ends
    // at 900 and not at 910. Its duration of 300 comes from the first control, and the second one,
    // at 900, adds no key frame.
    const Expect expected[] = {
        {"3", CSmiley::ITEM_BLEND, 0, 500, 0, 2},
        {"Beep", CSmiley::ITEM_ACCESSORY, 200, 900, 300, 1},
    };
    for (size_t i = 0; i < 2; ++i) {
        const CSmileyControlItem* item = s->getItems()[i];
        EXPECT_STREQ(item->getName().GetString(), expected[i].name);
        EXPECT_EQ(item->getType(), expected[i].type);
        EXPECT_EQ(item->getStart(), expected[i].start);
        EXPECT_EQ(item->getEnd(), expected[i].end);
        EXPECT_EQ(item->getDuration(), expected[i].duration);
        EXPECT_EQ(item->getKeyFrames().size(), expected[i].keyFrames);
    }
    EXPECT_STREQ(s->getItems()[1]->getAccessoryType().GetString(), "WAV");
    delete s;
}

// The same kind of control builds an item when the avatar is tracked, as the tests of "Wave" on
// w.avatar show. The dummy is no 3D object that could play it, so the item is dropped at the
// build.
TEST(TimedSmiley, AnAnimationItemNeedsATracked3DObject) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Anim", "TIMEBASED");
    addControl(d, 0, "Wave", CSmiley::ITEM_ANIMATION, 400);
    CSmiley* onDummy = w.makeSmiley(d, &w.dummy);
    EXPECT_TRUE(onDummy->getItems().empty());
    delete onDummy;
}

// Play time is t = (now - start time) * factor, with the factor 2 by default. From the start at
// 100, the tick at 600 gives t = 1000, which is not yet past the duration, and 600.5 gives 1001,
// which is.
TEST(TimedSmiley, DurationOneThousandAtFactorTwoEndsAfterFiveHundredMilliseconds) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Short", "TIMEBASED", "STANDARD", 1000.0f);
    addAccessory(d, "Beep", "WAV", "beep.wav");
    addControl(d, 0, "Beep", CSmiley::ITEM_ACCESSORY, 1000);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    s->update(100.0);  // takes the start time
    EXPECT_TRUE(s->isRunning());
    s->update(600.0);  // t = 1000: still inside
    EXPECT_TRUE(s->isRunning());
    s->update(600.5);  // more than 500 ms
    EXPECT_FALSE(s->isRunning());
    // A stop puts the start time back to 0, and the next start relies on that to take a fresh one
    // from its first tick.
    EXPECT_EQ(s->getStartTime(), 0.0);
    // Started again it replays from time 0.
    s->start();
    s->update(5000.0);
    // Counted from the new start at 5000 this is t = 800, inside the 1000. Counted from the old
    // start at 100 it would be 10600 and the play would have ended.
    s->update(5400.0);
    EXPECT_TRUE(s->isRunning());
    delete s;
}

TEST(TimedSmiley, EdgesOfThePlayStopIt) {
    struct Case {
        const char* what;
        float duration;
        int itemStart;
        bool runningAfterSecondTick;
    };
    const Case cases[] = {
        {"duration 0 stops at the first tick", 0.0f, 0, false},
        {"an item whose window starts later stops it", 1000.0f, 300, false},
        {"an item from 0 keeps it running", 1000.0f, 0, true},
    };
    // The flag is compared after the second tick, at t = (20 - 10) * 2 = 20. The window that opens
    // at 300 is still ahead then and no other item is running, which stops the play; an item from
    // 0 is running.
    for (const Case& c : cases) {
        PlayerWorld w;
        auto* d = addSmiley(w.smileys, "Edge", "TIMEBASED", "STANDARD", c.duration);
        addAccessory(d, "Beep", "WAV", "beep.wav");
        addControl(d, c.itemStart, "Beep", CSmiley::ITEM_ACCESSORY, 1000);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        s->start();
        s->update(10.0);
        s->update(20.0);
        EXPECT_EQ(s->isRunning(), c.runningAfterSecondTick) << c.what;
        delete s;
    }
    // Without items nothing ends it.
    PlayerWorld w;
    // A control of type 4 builds no item. The last tick below, at 4501, gives t = 9000, nine times
    // the duration, so the duration alone does not stop a play without items.
    auto* d = addSmiley(w.smileys, "Empty", "TIMEBASED", "STANDARD", 1000.0f);
    addControl(d, 0, "cam", 4);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    for (double now = 1; now < 5000; now += 500) s->update(now);
    EXPECT_TRUE(s->isRunning());
    delete s;
}

// Key frames hold percent and the engine gets fractions: at t = 200, half-way from 0 to 100, the
// weight is 50 and 0.5 is sent.
TEST(TimedSmiley, BlendFollowsItsKeyFramesThenGivesTheFaceBackToTracking) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Smile", "TIMEBASED", "STANDARD", 2000.0f);
    addControl(d, 0, "3", CSmiley::ITEM_BLEND, 0, 0);
    addControl(d, 400, "3", CSmiley::ITEM_BLEND, 0, 100);
    addControl(d, 800, "3", CSmiley::ITEM_BLEND, 0, 0);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    s->update(1000.0);  // t = 0: activation (weight 0) and the first update
    // While the blend runs, the avatar's expressions are switched away from tracking, so that
    // tracker events do not compete with the blend's weights.
    EXPECT_FALSE(w.avatar->isExpressionsFromTracking());
    // The calls of the first tick are dropped, and the loop clears again after each tick, so each
    // check sees exactly the one call of its own tick.
    w.engine.clearCalls();
    const double ticks[] = {1100.0, 1200.0, 1300.0};  // t = 200, 400, 600
    const double weights[] = {0.5, 1.0, 0.5};
    for (int i = 0; i < 3; ++i) {
        s->update(ticks[i]);
        auto b = blends(w.engine);
        ASSERT_EQ(b.size(), 1u) << i;
        EXPECT_EQ(b[0].first, 3);
        EXPECT_NEAR(b[0].second, weights[i], 1e-6) << "t = " << (ticks[i] - 1000) * 2;
        w.engine.clearCalls();
    }
    s->update(1400.0);  // t = 800: the blend ends
    auto b = blends(w.engine);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back(), std::make_pair(3, 0.0));
    EXPECT_TRUE(w.avatar->isExpressionsFromTracking());
    // The blend was the one item, so its end at the last key frame ends the play, although the
    // duration of 2000 is not used up.
    EXPECT_FALSE(s->isRunning());
    delete s;
}

// The smiley only lends its interpolateWeight here; each case passes an item of its own that is
// not part of the play.
TEST(TimedSmiley, WeightInterpolation) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "W", "TIMEBASED");
    addControl(d, 0, "1", CSmiley::ITEM_BLEND);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    struct Case {
        const char* what;
        std::vector<std::pair<double, int>> frames;
        double t;
        double weight;
    };
    // Inside a segment the weight is linear and divided by 100: at 100 of 400 towards 80 it is 20,
    // so 0.2. A weight of -1 switches off both segments that touch it, and a time that lies in no
    // segment gives 0, as does an item with a single key frame.
    const Case cases[] = {
        {"between (0,0) and (400,80)", {{0, 0}, {400, 80}}, 100, 0.2},
        {"at the last frame", {{0, 0}, {400, 80}}, 400, 0.8},
        {"one key frame", {{0, 50}}, 0, 0.0},
        {"outside every segment", {{0, 0}, {400, 80}}, 500, 0.0},
        {"weight -1 before", {{0, 0}, {400, -1}, {800, 50}}, 200, 0.0},
        {"weight -1 after", {{0, 0}, {400, -1}, {800, 50}}, 600, 0.0},
        {"two frames of one time: the later weight", {{400, 20}, {400, 80}}, 400, 0.8},
    };
    for (const Case& c : cases) {
        CSmileyControlItem item(CSmiley::ITEM_BLEND, "1");
        for (auto [time, weight] : c.frames) item.addKeyFrame(time, weight);
        const double got = s->interpolateWeight(c.t, &item);
        // Two key frames at 400 span no time, so dividing by the span would be 0 / 0. The separate
        // check names that failure clearly.
        EXPECT_FALSE(std::isnan(got)) << c.what;
        EXPECT_NEAR(got, c.weight, 1e-9) << c.what;
    }
    delete s;
}

TEST(TimedSmiley, FactorAndBlendIndexRules) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "F", "TIMEBASED");
    addControl(d, 0, "1", CSmiley::ITEM_BLEND);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    // 1.0, 0.5 and NAN all give the default of 2, while 1.5 and 3.0 are taken as they are. These
    // values are exact in float and double, so EXPECT_EQ can compare them.
    const std::pair<float, double> factors[] = {
        {1.0f, 2.0}, {1.5f, 1.5}, {0.5f, 2.0}, {NAN, 2.0}, {3.0f, 3.0}};
    for (auto [in, out] : factors) {
        s->setFactor(in);
        EXPECT_EQ(s->getFactor(), out) << in;
    }
    // Leading blanks are skipped, a sign is accepted and reading ends at the first character that
    // is no digit, so "  7x" gives 7. Without digits the index is 0, the same as for a real blend
    // 0.
    const std::pair<const char*, int> names[] = {{"12", 12}, {"  7x", 7}, {"-3", -3},
                                                 {"+4", 4},  {"abc", 0},  {"", 0}};
    for (auto [name, index] : names) EXPECT_EQ(CSmiley::blendIndexOf(name), index) << name;
    delete s;
}

TEST(TimedSmiley, FlashFramesLoopUntilHalfTheDurationHasPassed) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    dova::test::FakeMovieScript held{64, 48, 10, false, false};
    held.openBlockMs = 60000;  // opens once the first tick is over, however slow this build is
    fakes.setDefault(held);
    writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
    auto* d = addSmiley(w.smileys, "Movie", "TIMEBASED", "STANDARD", 10000.0f);
    addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
    addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, 1000);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_TRUE(w.view->startRender());  // frames are drawn while the view renders
    s->start();
    s->update(1.0);  // shown: its movie opens on the accessory's thread
    // The release waits until the fake reports one held open. The first tick is then over before
    // the movie can show, whatever the speed of the machine.
    ASSERT_TRUE(waitUntil([&] { return fakes.opensBlocked() == 1; }));
    fakes.releaseOpens();
    ASSERT_TRUE(waitForMovies(s));
    // Frames asked for up to here depend on when the movie opened, so they are counted and cut off
    // the list below.
    const size_t before = fakes.framesAsked().size();
    for (int i = 1; i <= 11; ++i) s->update(1.0 + i);  // t = 2 .. 22
    std::vector<int> asked = fakes.framesAsked();
    asked.erase(asked.begin(), asked.begin() + static_cast<long>(before));
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));  // the last tick draws nothing
    EXPECT_TRUE(s->isRunning());
    // (251 - 1) * 2 = 500, half of the item's 1000. The play's own 10000 is far off, so it is the
    // movie's end that stops it.
    s->update(251.0);  // t = 500 = duration / factor
    EXPECT_FALSE(s->isRunning());
    delete s;
}

// A busy machine opens a timed play's movie late: the play's clock waits for the open, so that the
// movie is seen for the play's whole length once it shows, not cut short or never seen at all.
TEST(TimedSmiley, ThePlaysClockWaitsWhileItsMovieOpens) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    dova::test::FakeMovieScript slow;
    slow.openBlockMs = 60000;  // until released
    fakes.setDefault(slow);
    writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
    auto* d = addSmiley(w.smileys, "Movie", "TIMEBASED", "STANDARD", 1000.0f);
    addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
    // The factor halves the 2000 to 1000, which is the play's own length, so the movie does not
    // end the play early.
    addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, 2000);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    s->start();
    double now = 1.0;
    s->update(now);  // shown: its open begins and blocks
    ASSERT_TRUE(waitUntil([&] { return fakes.opensBlocked() == 1; }));
    // Twice the play's length (1000 at factor 2: 500 ms) goes by while the movie opens.
    for (int tick = 0; tick < 100; ++tick) s->update(now += 10.0);
    EXPECT_TRUE(s->isRunning()) << "the play ended while its movie was still opening";
    fakes.releaseOpens();
    ASSERT_TRUE(waitForMovies(s));
    // The clock reads 1001 here. The loop gives up 2000 ms later, so a play that does not end
    // fails the next check and does not hang the test.
    const double opened = now;
    while (s->isRunning() && now < opened + 2000.0) s->update(now += 10.0);
    EXPECT_FALSE(s->isRunning());
    // It ran its length from where its clock stood when the movie showed: at most the tick that
    // came between the show and the block, and the tick after it ended.
    EXPECT_GE(now - opened, 500.0 - 20.0);
    EXPECT_LE(now - opened, 500.0 + 10.0);
    delete s;
}

}  // namespace

namespace {

std::vector<double> animationFrames(const dova::test::FakeEngine& engine) {
    std::vector<double> out;
    // The first number of the call is the animation time that the tests compare.
    for (const auto& c : engine.callsOf("set3DAnimationFrame")) out.push_back(c.numbers[0]);
    return out;
}

// The factor counts twice for an animation: t already has it, and the animation's own time is t *
// 2 again. At now = 110 that is t = 200 and frame 400, still allowed by the duration of 400; one
// millisecond later it is 404 and the play ends.
TEST(TimedSmiley, AnAnimationRunsItsDurationInItsOwnTimeThenEndsThePlay) {
    PlayerWorld w;
    auto* d = addSmiley(w.smileys, "Waving", "TIMEBASED", "STANDARD", 10000.0f);
    addControl(d, 0, "Wave", CSmiley::ITEM_ANIMATION, 400);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    s->start();
    // Cleared after start(), so the single enable counted below comes from the ticks.
    w.engine.clearCalls();
    for (double now : {10.0, 60.0, 110.0}) s->update(now);  // t = 0, 100, 200
    EXPECT_EQ(animationFrames(w.engine), (std::vector<double>{0, 200, 400}));
    EXPECT_EQ(w.engine.count("enable3DAnimation"), 1);
    EXPECT_TRUE(s->isRunning());
    s->update(111.0);  // t = 202: 404 > 400
    EXPECT_FALSE(s->isRunning());
    const auto enables = w.engine.callsOf("enable3DAnimation");
    ASSERT_EQ(enables.size(), 2u);
    // The second enable call carries 0 as its last number, which switches the animation off again.
    EXPECT_EQ(enables.back().numbers.back(), 0.0) << "stopped";
    EXPECT_EQ(w.engine.count("resetObject"), 1);
    delete s;
}

// Two ways of ending are told apart by the start time: an accessory that runs out by itself leaves
// it at 10, while a stop sets it back to 0.
TEST(TimedSmiley, AThreeDAccessoryEndsAloneAndKeepsTheStartTime) {
    PlayerWorld w;
    ASSERT_NE(w.loadDefaultPlane(), nullptr);
    write3DO(w.root + "/Avatars/Hat", "3DO.XML", "Hat");
    auto* d = addSmiley(w.smileys, "Hat", "TIMEBASED", "STANDARD", 10000.0f);
    addAccessory(d, "Hat", "3DO", "Hat");
    addControl(d, 0, "Hat", CSmiley::ITEM_ACCESSORY, 100);
    CSmiley* s = w.makeSmiley(d, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    // Kept now because the checks below look this object up in the view after the item has ended.
    GFX3DObject* hat = s->getItems()[0]->get3DObject();
    s->start();
    s->update(10.0);  // t = 0: shown
    EXPECT_TRUE(w.view->has3DObject(hat));
    s->update(35.0);  // t = 50 = duration / factor: the accessory ends by itself
    EXPECT_FALSE(s->isRunning());
    EXPECT_FALSE(w.view->has3DObject(hat));
    EXPECT_EQ(s->getStartTime(), 10.0) << "no stop ran";
    // This start does not take a new start time, as the old one was never cleared. At now = 40
    // that gives t = 60, past the accessory's 50 but inside the item's window of 100, so the play
    // runs and shows nothing.
    s->start();
    s->update(40.0);  // t = 60, counted from the old start: too late to show again
    EXPECT_TRUE(s->isRunning());
    EXPECT_EQ(s->getStartTime(), 10.0);
    EXPECT_FALSE(w.view->has3DObject(hat));
    s->update(61.0);  // t = 102: past the item's window
    EXPECT_FALSE(s->isRunning());
    EXPECT_EQ(s->getStartTime(), 0.0) << "that end was a stop";
    delete s;
}

// The same definition is played under two names, so the name is the one thing that can make the
// difference.
TEST(ManualSmileyAnimation, OnlyTheDefaultSmileyLoopsItsAnimation) {
    for (const char* name : {"DefaultSmiley", "Other"}) {
        PlayerWorld w;
        auto* d = addSmiley(w.smileys, name, "MANUAL", "STANDARD");
        addControl(d, 0, "Wave", CSmiley::ITEM_ANIMATION, 100);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        ASSERT_EQ(s->getItems().size(), 1u);
        s->start();
        w.engine.clearCalls();
        for (double now : {10.0, 20.0, 30.0, 40.0}) s->update(now);  // t = 0, 20, 40, 60
        // The first three frames are four times t. The fourth is 80 and not 240, because the
        // animation has begun again; without the loop no frame is set at all.
        const std::vector<double> expected = std::string(name) == "DefaultSmiley"
                                                 ? std::vector<double>{0, 80, 160, 80}
                                                 : std::vector<double>{};
        EXPECT_EQ(animationFrames(w.engine), expected) << name;
        delete s;
    }
}

}  // namespace

namespace {

// Items of a timed play in timeline order; all start at 0.
struct TimedItem {
    enum Kind { Blend, Movie, Beep, Hat } kind;
    int length;     // a blend's last key frame, else the item's duration
    int index = 0;  // a blend's index
};

// The first item to end stops the whole play, so the cases put it at different places in the
// order, to show that items before and after it are both cleaned up.
TEST(TimedSmiley, NothingIsActivatedAfterTheStopAndBlendsTrackingAndOverlaysAreRestored) {
    using K = TimedItem;
    struct Case {
        const char* what;
        std::vector<TimedItem> items;
    };
    // Lengths become ends by kind: a blend ends at its last key frame, a movie or a 3D accessory
    // at half its duration. The movie of 400 therefore ends at t = 200, while the blends of 800
    // and 1000 are still running.
    const Case cases[] = {
        {"short item first", {{K::Beep, 200}, {K::Blend, 800, 3}, {K::Movie, 2000}}},
        {"short item last", {{K::Blend, 800, 3}, {K::Movie, 2000}, {K::Beep, 200}}},
        {"the movie ends first, overlapping two blends",
         {{K::Movie, 400}, {K::Blend, 800, 3}, {K::Blend, 1000, 5}}},
        {"a blend ends first, before a movie and a longer blend",
         {{K::Blend, 300, 3}, {K::Movie, 2000}, {K::Blend, 1000, 5}}},
        {"a 3D accessory ends by itself first", {{K::Hat, 200}, {K::Blend, 800, 3}, {K::Movie, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerWorld w;
        dova::test::FakeGraphicAccessory fakes;
        fakes.setDefault({64, 48, 10, false, false});
        ASSERT_NE(w.loadDefaultPlane(), nullptr);
        writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
        write3DO(w.root + "/Avatars/Hat", "3DO.XML", "Hat");
        auto* d = addSmiley(w.smileys, "Mixed", "TIMEBASED", "STANDARD", 10000.0f);
        // The first pass puts each item on the line at 0 in the order of the case. Adding a
        // blend's later key frames in this pass too would mix them into the set-up of that order.
        for (const TimedItem& item : c.items) {
            switch (item.kind) {
                case K::Blend:
                    addControl(d, 0, std::to_string(item.index).c_str(), CSmiley::ITEM_BLEND, 0, 0);
                    break;
                case K::Movie:
                    addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
                    addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, static_cast<float>(item.length));
                    break;
                case K::Beep:
                    addAccessory(d, "Beep", "WAV", "beep.wav");
                    addControl(d, 0, "Beep", CSmiley::ITEM_ACCESSORY, static_cast<float>(item.length));
                    break;
                case K::Hat:
                    addAccessory(d, "Hat", "3DO", "Hat");
                    addControl(d, 0, "Hat", CSmiley::ITEM_ACCESSORY, static_cast<float>(item.length));
                    break;
            }
        }
        // The blends' later key frames: up to 100 half-way, back to 0 at the end.
        for (const TimedItem& item : c.items)
            if (item.kind == K::Blend) {
                const std::string name = std::to_string(item.index);
                // The name matches the control at 0, so these merge into the same item: a blend of
                // 800 gets 0 at 0, 100 at 400 and 0 at 800. The item count checked below depends
                // on that.
                addControl(d, item.length / 2, name.c_str(), CSmiley::ITEM_BLEND, 0, 100);
                addControl(d, item.length, name.c_str(), CSmiley::ITEM_BLEND, 0, 0);
            }
        CSmiley* s = w.makeSmiley(d, w.avatar);
        ASSERT_EQ(s->getItems().size(), c.items.size());
        // Stays null in the cases without a 3D accessory, and the view check after the play is
        // then skipped.
        GFX3DObject* hat = nullptr;
        for (CSmileyControlItem* item : s->getItems())
            if (item->get3DObject()) hat = item->get3DObject();

        s->start();
        double now = 1.0;
        s->update(now);  // t = 0: everything shown and applied
        // The play's clock waits while a movie opens, so the ticks below count fully only once it
        // has.
        ASSERT_TRUE(waitForMovies(s));
        EXPECT_FALSE(w.avatar->isExpressionsFromTracking());
        // 300 ticks reach t = 6000, more than the longest item needs and less than the play's
        // 10000, so it is an item and not the play's length that must end it.
        for (int tick = 0; tick < 300 && s->isRunning(); ++tick) s->update(now += 10.0);  // t += 20
        ASSERT_FALSE(s->isRunning());

        // The face is the tracker's again, every blend back at 0, nothing on the view.
        EXPECT_TRUE(w.avatar->isExpressionsFromTracking());
        std::map<int, double> lastWeight;
        // Later calls overwrite earlier ones, which leaves the last weight sent for each index.
        for (const auto& [index, weight] : blends(w.engine)) lastWeight[index] = weight;
        for (const TimedItem& item : c.items) {
            if (item.kind == K::Blend) {
                EXPECT_EQ(lastWeight[item.index], 0.0) << "blend " << item.index;
            }
        }
        EXPECT_EQ(fakes.liveWrappers(), 0) << "the movie overlay is gone";
        if (hat) {
            EXPECT_FALSE(w.view->has3DObject(hat));
        }
        for (CSmileyControlItem* item : s->getItems())
            EXPECT_FALSE(item->isActive()) << item->getName().GetString();

        // Later ticks of the stopped smiley change nothing.
        w.engine.clearCalls();
        for (int tick = 0; tick < 3; ++tick) s->update(now += 10.0);
        // No engine call at all is allowed here, which also rules out a late weight that would
        // take the face from the tracker again.
        EXPECT_TRUE(w.engine.calls().empty());
        delete s;
    }
}

}  // namespace

namespace {

// A mono 16-bit PCM file of a tone.
std::string toneWav(int rate, int ms) {
    std::string data;
    // Whole frames only: 150 ms at 22050 is 3307.5 and becomes 3307. The test computes its
    // expected count with the same rounding.
    const int frames = rate * ms / 1000;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        // WAV samples are little-endian, so the low byte goes first: 8000, which is 0x1F40, is
        // written as 40 and then 1F.
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>((v >> 8) & 0xFF);
    }
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The 36 counts the header bytes after the RIFF size field: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's header. One mono 16-bit frame is 2 bytes, so 3307 frames
    // give 6614 bytes of data and a RIFF size of 6650.
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(static_cast<uint32_t>(rate)) + u32(static_cast<uint32_t>(rate) * 2) + u16(2) + u16(16) +
           "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// Waits (bounded) until the device has mixed at least `frames` more than `from`.
bool mixedAtLeast(std::uint64_t from, std::uint64_t frames) {
    for (int i = 0; i < 500; ++i) {
        // The difference is unsigned, so from has to be an earlier reading of the same counter; a
        // later one would wrap to a huge number.
        if (dova::dsound::mixedFrames() - from >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What was played is measured by the device's counter of mixed frames, so the test needs no
// listening and no other sound may play meanwhile.
TEST(TimedSmiley, ASoundItemPlaysOncePerStartAndTheStopEndsIt) {
    constexpr int kRate = 22050;
    CSoundManager sound;
    ASSERT_EQ(sound.initialize(nullptr, DSSCL_PRIORITY), S_OK);
    // The tone files use the same rate as the primary buffer, so one frame of the file can be
    // compared with one mixed frame.
    ASSERT_EQ(sound.setPrimaryBufferFormat(2, kRate, 16), S_OK);
    const struct {
        const char* what;
        int toneMs;
        bool stopEarly;
    } cases[] = {
        {"a short sound plays whole, once per start", 150, false},
        {"a long sound is cut by the stop", 3000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerWorld w;
        writeBytes(w.root + "/Smileys/Fun/beep.wav", toneWav(kRate, c.toneMs));
        auto* d = addSmiley(w.smileys, "Pop", "TIMEBASED", "STANDARD", 2000.0f);
        addAccessory(d, "Beep", "WAV", "beep.wav");
        addControl(d, 0, "Beep", CSmiley::ITEM_ACCESSORY, 2000.0f);
        CSmiley* s = w.makeSmiley(d, w.avatar);
        s->setSoundManager(&sound);
        const std::uint64_t toneFrames = static_cast<std::uint64_t>(kRate) * c.toneMs / 1000;
        for (int round = 0; round < 2; ++round) {
            // Read before start(), so that frames mixed during the first ticks are counted too.
            const std::uint64_t before = dova::dsound::mixedFrames();
            s->start();
            s->update(1.0);
            s->update(50.0);  // a later tick plays nothing more
            if (c.stopEarly) {
                // Waits for the first mixed frame, so that the stop cuts a sound that is really
                // playing.
                ASSERT_TRUE(mixedAtLeast(before, 1));
                EXPECT_TRUE(s->stop());
                const std::uint64_t atStop = dova::dsound::mixedFrames();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A sound still playing would add about 2205 frames in the 100 ms of sleep, so an
                // equal count shows that it has ended.
                EXPECT_EQ(dova::dsound::mixedFrames(), atStop) << "silent after the stop";
                // The tone of 3000 ms has 66150 frames; fewer than 33075 mixed means it was cut
                // and did not run out.
                EXPECT_LT(atStop - before, toneFrames / 2);
            } else {
                ASSERT_TRUE(mixedAtLeast(before, toneFrames * 95 / 100)) << "round " << round;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // For 3307 frames the wait above ends at 3141 and this limit is 3472. A second run
                // of the sound would go past it during the sleep.
                EXPECT_LE(dova::dsound::mixedFrames() - before, toneFrames * 105 / 100) << "once";
                // The play's 2000 at factor 2 is over once now passes 1001, so the tick at 1060 is
                // late enough. The next round needs the play ended here, because it starts the
                // same smiley again.
                for (double now = 60.0; s->isRunning() && now < 5000.0; now += 100.0) s->update(now);
                EXPECT_FALSE(s->isRunning());
            }
        }
        delete s;
    }
    // Released after the loop, when each smiley that was given a pointer to it has been deleted.
    sound.release();
}

}  // namespace
