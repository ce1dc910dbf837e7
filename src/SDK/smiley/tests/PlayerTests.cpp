// The player: start banner, registry, the background rule, the player thread on a
// manual clock (processing switched off and on), bounded stops at release and
// shutdown, the default 3D accessory object and combined accessories.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "SmileyTestSupport.h"
#include "base/Clock.h"
#include "markup/PXML.h"
#include "smiley/EmoteRunner.h"
#include "support/FakeGraphicAccessory.h"

using namespace smileytest;
using namespace std::chrono_literals;

namespace {

constexpr int kPeriod = 30;

// A player on a manual clock, stepped one pass at a time.
struct ManualPlayer {
    explicit ManualPlayer(PlayerWorld& w) : runner(&w.manager, kPeriod, clock) { list.Add(&w.smileys); }
    ~ManualPlayer() { list.RemoveAll(); }

    bool start(PlayerWorld& w) { return runner.initialize(&list, &w.smoothings, nullptr); }
    // Advances the clock by ms once the thread sleeps and waits for its next pass.
    void step(DWORD ms) {
        ASSERT_TRUE(clock.waitForWaiters(1));
        const unsigned before = runner.getPassCount();
        clock.advance(ms);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (runner.getPassCount() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no pass of the player";
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(clock.waitForWaiters(1));
    }

    dova::ManualClock clock{5000};
    CEmoteRunner::SmileysList list;
    CEmoteRunner runner;
};

// Runs f on another thread and reports whether it ended within the bound.
template <typename F>
bool endsWithin(std::chrono::milliseconds bound, F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(bound) == std::future_status::ready;
}

TEST(EmoteRunner, InitializeStartsTheThreadOnceWithOneBanner) {
    PlayerWorld w;
    ManualPlayer p(w);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.runner.initialize(&p.list, nullptr, nullptr));
    EXPECT_FALSE(p.runner.isInited());
    EXPECT_TRUE(p.runner.initialize(&p.list, &w.smoothings, nullptr));
    EXPECT_TRUE(p.runner.initialize(&p.list, &w.smoothings, nullptr));
    EXPECT_TRUE(p.runner.startPlayer());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string border = "|" + std::string(62, '-') + "|\n";
    const std::string blank = "|" + std::string(62, ' ') + "|\n";
    const std::string text =
        "|" + std::string(21, ' ') + "EMOTE RUNNER STARTED" + std::string(21, ' ') + "|\n";
    EXPECT_EQ(out, "\n" + border + blank + text + blank + border);
}

TEST(EmoteRunner, RegistryKeepsOneSmileyPerNameInAnyCase) {
    PlayerWorld w;
    ManualPlayer p(w);
    auto* upper = addSmiley(w.smileys, "Party", "MANUAL");
    addControl(upper, 0, "1", CSmiley::ITEM_BLEND);
    PSmileys other;
    auto* lower = addSmiley(other, "PARTY", "MANUAL");
    addControl(lower, 0, "1", CSmiley::ITEM_BLEND);

    CSmiley* first = p.runner.initSmiley(upper, &w.scene, w.view, w.avatar);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p.runner.initSmiley(lower, nullptr, nullptr, nullptr), first)
        << "the second call's arguments are unused";
    EXPECT_EQ(p.runner.getSize(), 1);
    EXPECT_TRUE(p.runner.isInitedSmiley(lower));

    auto* fresh = addSmiley(w.smileys, "Fresh", "MANUAL");
    addControl(fresh, 0, "1", CSmiley::ITEM_BLEND);
    EXPECT_EQ(p.runner.initSmiley(fresh, nullptr, w.view, w.avatar), nullptr);
    EXPECT_EQ(p.runner.initSmiley(fresh, &w.scene, nullptr, w.avatar), nullptr);
    EXPECT_EQ(p.runner.initSmiley(fresh, &w.scene, w.view, nullptr), nullptr);
    EXPECT_EQ(p.runner.initSmiley(nullptr, &w.scene, w.view, w.avatar), nullptr);
    EXPECT_EQ(p.runner.initSmiley(fresh, nullptr, &w.scene, w.view, w.avatar, "k"), nullptr)
        << "no collection";
    EXPECT_EQ(
        p.runner.initSmiley(fresh, &w.smileys, &w.scene, w.view, w.avatar, std::string(260, 'k').c_str()),
        nullptr)
        << "a key over 259 characters";
    EXPECT_FALSE(p.runner.playDefaultSmiley(&w.scene, w.view, w.avatar));
    EXPECT_TRUE(p.runner.stopSmiley(nullptr));
    EXPECT_TRUE(p.runner.stopSmiley(nullptr, &w.scene));
    EXPECT_FALSE(p.runner.startSmiley(nullptr));
    EXPECT_FALSE(p.runner.releaseSmiley(nullptr));
    EXPECT_FALSE(p.runner.isRunning(nullptr));

    // A definition without a time line builds nothing: handed out, never registered.
    auto* empty = addSmiley(w.smileys, "Empty", "MANUAL");
    CSmiley* unregistered = p.runner.initSmiley(empty, &w.scene, w.view, w.avatar);
    ASSERT_NE(unregistered, nullptr);
    EXPECT_EQ(p.runner.getSize(), 1);
    EXPECT_FALSE(p.runner.isInitedSmiley(empty));
    EXPECT_TRUE(p.runner.releaseSmiley(unregistered));
    EXPECT_TRUE(p.runner.releaseSmiley(first));
    EXPECT_EQ(p.runner.getSize(), 0);
    EXPECT_FALSE(p.runner.releaseSmiley(first)) << "a released handle is not found again";
}

TEST(EmoteRunner, OneImageBackgroundSmileyOfTheAccessoryGroupPlaysAtATime) {
    PlayerWorld w;
    ManualPlayer p(w);
    const auto background = [&](const char* name) {
        auto* d = addSmiley(w.smileys, name, "MANUAL", "ACCESSORY");
        addAccessory(d, name, "IMAGE", "bg.png", 0.0f, "BACKGROUND");
        addControl(d, 0, name, CSmiley::ITEM_ACCESSORY);
        return p.runner.initSmiley(d, &w.scene, w.view, w.avatar);
    };
    CSmiley* a = background("A");
    CSmiley* b = background("B");
    ASSERT_TRUE(p.runner.startSmiley(a));
    ASSERT_TRUE(p.runner.startSmiley(a));
    EXPECT_EQ(p.runner.getPlayingSmileys(), (std::vector<CSmiley*>{a})) << "started twice, listed once";
    ASSERT_TRUE(p.runner.startSmiley(b));
    EXPECT_FALSE(a->isRunning());
    EXPECT_TRUE(b->isRunning());
    EXPECT_EQ(p.runner.getPlayingSmileys(), (std::vector<CSmiley*>{a, b})) << "the stopped one stays listed";
    ASSERT_TRUE(p.runner.startSmiley(a));
    EXPECT_TRUE(a->isRunning());
    EXPECT_FALSE(b->isRunning());
}

TEST(EmoteRunner, TimeGoesOnThroughAPauseWhileSmileysStartedInItBeginAfterIt) {
    PlayerWorld w;
    ManualPlayer p(w);
    const auto blend = [&](const char* name) {
        auto* d = addSmiley(w.smileys, name, "TIMEBASED", "STANDARD", 100000.0f);
        addControl(d, 0, "1", CSmiley::ITEM_BLEND, 0, 0);
        addControl(d, 90000, "1", CSmiley::ITEM_BLEND, 0, 90);
        return p.runner.initSmiley(d, &w.scene, w.view, w.avatar);
    };
    CSmiley* early = blend("Early");
    CSmiley* late = blend("Late");
    ASSERT_TRUE(p.start(w));
    ASSERT_TRUE(p.runner.startSmiley(early));
    p.step(kPeriod);  // now = 30: start time taken
    p.step(kPeriod);
    EXPECT_EQ(early->getStartTime(), 30.0);

    p.runner.SetEnableProcess(false);
    p.step(kPeriod);  // the pass already asleep ends; then passes of 50 ms without updates
    w.engine.clearCalls();
    ASSERT_TRUE(p.runner.startSmiley(late));
    for (int i = 0; i < 4; ++i) p.step(50);
    EXPECT_EQ(w.engine.count("set3DBlend"), 0) << "nothing is updated while processing is off";
    EXPECT_EQ(late->getStartTime(), 0.0);

    p.runner.SetEnableProcess(true);
    p.step(50);
    const double resumedAt = static_cast<double>(p.clock.tickCount() - 5000);
    EXPECT_EQ(early->getStartTime(), 30.0) << "the pause counts";
    EXPECT_EQ(late->getStartTime(), resumedAt) << "its time line begins after the pause";
    EXPECT_TRUE(early->isRunning());
    EXPECT_TRUE(late->isRunning());
}

// A keyed movie smiley, started and shown by the player.
// The fakes must outlive the player (declare them first).
struct KeyedMovie {
    KeyedMovie(PlayerWorld& w, ManualPlayer& p) {
        writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
        writeBytes(w.root + "/Smileys/Fun/movie.dxv", "FWS");
        auto* d = addSmiley(w.smileys, "Movie", "MANUAL", "STANDARD");
        addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
        addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, -1.0f);
        smiley = p.runner.initSmiley(d, &w.smileys, &w.scene, w.view, w.avatar, "k3y");
    }
    CSmiley* smiley = nullptr;
};

TEST(EmoteRunner, AKeyedMovieIsStoppedByTheNextTick) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    ManualPlayer p(w);
    KeyedMovie movie(w, p);
    ASSERT_NE(movie.smiley, nullptr);
    ASSERT_TRUE(p.start(w));
    ASSERT_TRUE(p.runner.startSmiley(movie.smiley));
    p.step(kPeriod);
    ASSERT_TRUE(movie.smiley->isRunning());
    EXPECT_TRUE(p.runner.stopSmiley(movie.smiley));
    EXPECT_TRUE(movie.smiley->isRunning()) << "the mark waits for the player's tick";
    p.step(kPeriod);
    EXPECT_FALSE(movie.smiley->isRunning());
}

TEST(EmoteRunner, ReleaseWithProcessingOffDoesNotWaitForATick) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    ManualPlayer p(w);
    KeyedMovie movie(w, p);
    ASSERT_TRUE(p.start(w));
    ASSERT_TRUE(p.runner.startSmiley(movie.smiley));
    p.step(kPeriod);
    ASSERT_TRUE(p.runner.stopSmiley(movie.smiley));  // marked while the player ticks
    p.runner.SetEnableProcess(false);
    bool released = false;
    EXPECT_TRUE(endsWithin(5s, [&] { released = p.runner.releaseSmiley(movie.smiley); }));
    EXPECT_TRUE(released);
    EXPECT_EQ(p.runner.getSize(), 0);
}

TEST(EmoteRunner, ShutdownWithAKeyedMovieSmileyPlayingEnds) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    auto p = std::make_unique<ManualPlayer>(w);
    KeyedMovie movie(w, *p);
    ASSERT_TRUE(p->start(w));
    ASSERT_TRUE(p->runner.startSmiley(movie.smiley));
    p->step(kPeriod);
    ASSERT_TRUE(movie.smiley->isRunning());
    EXPECT_TRUE(endsWithin(5s, [&] { p.reset(); }));
}

TEST(EmoteRunner, DefaultAccessoryObjectIsReadFromTheProgramsAvatarsFolder) {
    struct Case {
        const char* what;
        const char* defaultPath;
        const char* collectionFolder;  // below the program folder
        const char* group;
        const char* documentFolder;  // where the 3DO document is written
        bool loaded;
    };
    const Case cases[] = {
        {"set path", "Default\\3DAccessories\\DefaultObject", "Smileys/Fun", "STANDARD",
         "Avatars/Default/3DAccessories/DefaultObject", true},
        {"from the collection", "", "Smileys/Basic/Pack1", "ACCESSORY", "Avatars/Basic/Hat", true},
        {"collection one level down", "", "Smileys/Basic", "ACCESSORY", "Avatars/Hat", true},
        {"other group", "", "Smileys/Basic", "FUN", "Avatars/Hat", false},
    };
    for (const Case& c : cases) {
        PlayerWorld w;
        ManualPlayer p(w);
        w.smileys.setFolderPath((w.root + "/" + c.collectionFolder).c_str());
        write3DO(w.root + "/" + c.documentFolder, "3DO.xml", "DefaultObject");
        p.runner.setDefault3DAceessoryPath(c.defaultPath);
        ASSERT_TRUE(p.start(w));
        auto* d = addSmiley(w.smileys, "Hatty", "MANUAL", c.group);
        addAccessory(d, "HatAcc", "WAV", "Hat");
        addControl(d, 0, "HatAcc", CSmiley::ITEM_ACCESSORY);
        ASSERT_NE(p.runner.initSmiley(d, &w.scene, w.view, w.avatar), nullptr) << c.what;
        GFX3DObject* object = p.runner.getDefault3DAccessory();
        EXPECT_EQ(object != nullptr, c.loaded) << c.what;
        if (object) {
            EXPECT_EQ(object->get3DObjectStatus(), 1);
        }
        EXPECT_TRUE(p.runner.releaseAllSmiley());
        EXPECT_EQ(p.runner.getDefault3DAccessory(), nullptr) << c.what;
    }
}

TEST(EmoteRunner, CombinedAccessoriesCopyWhatTheRunningSmileysShow) {
    PlayerWorld w;
    dova::ManualClock clock(1);
    CEmoteRunner runner(&w.manager, kPeriod, clock);
    std::vector<CSmiley*> started;
    for (const char* name : {"One", "Two"}) {
        auto* d = addSmiley(w.smileys, name, "MANUAL", "ACCESSORY");
        auto* a =
            addAccessory(d, (std::string(name) + "A").c_str(), "WAV", "a.wav", 1.5f, "FOREGROUND", "Yes");
        a->getSize()->setWidth(77);
        addAccessory(d, (std::string(name) + "B").c_str(), "WAV", "b.wav");
        addControl(d, 0, (std::string(name) + "A").c_str(), CSmiley::ITEM_ACCESSORY);
        CSmiley* s = runner.initSmiley(d, &w.scene, w.view, w.avatar);
        ASSERT_TRUE(runner.startSmiley(s));
    }
    PSmileys mine;
    bool result = false;
    auto done = std::async(std::launch::async,
                           [&] { result = runner.generateCombined3DAccessories(&mine, w.view, "Mix"); });
    ASSERT_TRUE(clock.waitForWaiters(1));  // the capture's wait for the render thread
    clock.advance(1000);
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(result);
    ASSERT_EQ(mine.getSmileyList()->GetSize(), 1);
    PSmileys::PSmiley* c = mine.getSmileyList()->GetAt(0);
    EXPECT_STREQ(c->getName().GetString(), "Mix");
    EXPECT_STREQ(c->getMode().GetString(), "MANUAL");
    EXPECT_STREQ(c->getGroup().GetString(), "ACCESSORY");
    EXPECT_STREQ(c->getCategory().GetString(), "My Accessories");
    EXPECT_STREQ(c->getDescription().GetString(), "Automatically generated by Emote Runner");
    EXPECT_STREQ(c->getThumbnail().GetString(), "Image\\Mix.jpg");
    auto* accessories = c->getDefinition()->getAccessoryList();
    ASSERT_EQ(accessories->GetSize(), 4);
    const char* names[] = {"OneA", "OneB", "TwoA", "TwoB"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(accessories->GetAt(i)->getName().GetString(), names[i]);
    EXPECT_EQ(accessories->GetAt(0)->getSize()->getWidth(), 77);
    EXPECT_EQ(accessories->GetAt(1)->getSize()->getHeight(), 24);
    EXPECT_EQ(accessories->GetAt(0)->getLayer(), 1.5f);
    EXPECT_STREQ(accessories->GetAt(0)->getMode()->getTracking().GetString(), "Yes");
    auto* lines = c->getControl()->getTimeLineList();
    ASSERT_EQ(lines->GetSize(), 1);
    EXPECT_EQ(lines->GetAt(0)->getTime(), 0);
    auto* controls = lines->GetAt(0)->getObjectControlList();
    ASSERT_EQ(controls->GetSize(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(controls->GetAt(i)->getType(), 1);
        EXPECT_STREQ(controls->GetAt(i)->getName().GetString(), names[i]);
        EXPECT_EQ(controls->GetAt(i)->getDuration(), 0.0f);
    }
}

TEST(EmoteRunner, CaptureRefusesNamesThatLeaveTheImageFolder) {
    PlayerWorld w;
    dova::ManualClock clock(1);
    CEmoteRunner runner(&w.manager, kPeriod, clock);
    EXPECT_FALSE(runner.captureImage("a.jpg", nullptr));
    for (const char* name : {"a/b.jpg", "..\\x.jpg", "..", "", "C:\\x.jpg"}) {
        bool result = true;
        EXPECT_TRUE(endsWithin(5s, [&] { result = runner.captureImage(name, w.view); })) << name;
        EXPECT_FALSE(result) << name;
    }
    PSmileys mine;
    EXPECT_FALSE(runner.generateCombined3DAccessories(nullptr, w.view, "x"));
}

}  // namespace

namespace {

TEST(EmoteRunner, StopsByTheKindOfTheFirstDecidingAccessory) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    writeBytes(w.root + "/Smileys/Fun/m.swf", "FWS");
    ManualPlayer p(w);
    ASSERT_TRUE(p.start(w));
    auto* d = addSmiley(w.smileys, "Movie", "MANUAL", "STANDARD");
    addAccessory(d, "Beep", "WAV", "b.wav");
    addAccessory(d, "M", "FLASH", "m.swf", 1.0f);
    addControl(d, 0, "M", CSmiley::ITEM_ACCESSORY, -1.0f);
    CSmiley* s = p.runner.initSmiley(d, &w.scene, w.view, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    ASSERT_TRUE(p.runner.startSmiley(s));
    // Without a key the movie's smiley stops at once, whether or not the player ticks.
    EXPECT_TRUE(p.runner.stopSmiley(s));
    EXPECT_FALSE(s->isRunning());
    EXPECT_FALSE(s->isStopFlash());
    EXPECT_TRUE(p.runner.releaseAllSmiley());
    EXPECT_TRUE(p.runner.releaseAllSmiley()) << "an empty player";
}

TEST(EmoteRunner, MuteReachesTheMoviesOfPlayingSmileys) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    writeBytes(w.root + "/Smileys/Fun/m.swf", "FWS");
    ManualPlayer p(w);
    auto* d = addSmiley(w.smileys, "Movie", "MANUAL", "STANDARD");
    addAccessory(d, "M", "FLASH", "m.swf", 1.0f);
    addControl(d, 0, "M", CSmiley::ITEM_ACCESSORY, -1.0f);
    ASSERT_TRUE(p.start(w));  // the collection list names the movie's folder
    CSmiley* s = p.runner.initSmiley(d, &w.scene, w.view, w.avatar);
    ASSERT_EQ(s->getItems().size(), 1u);
    ASSERT_TRUE(p.runner.startSmiley(s));
    p.step(kPeriod);  // shown: the movie opens on its accessory's thread
    ASSERT_TRUE(waitForMovies(s));
    p.runner.SetSoundMute(true);
    const auto calls = fakes.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSoundMute 1"), calls.end())
        << testing::PrintToString(calls);
}

// Polls for at most five seconds.
// A movie slow to open opens on its accessory's thread: the player's ticks go on meanwhile, and a
// stop or a release from the caller's thread (the window's in the program) aborts the open instead
// of waiting for it. Each open ends by the abort, none by its eight seconds.
TEST(EmoteRunner, LeavingAMovieThatStillOpensAbortsItsOpen) {
    struct Case {
        const char* key;
        bool releaseAll;
    };
    for (const Case& c : {Case{"", false}, Case{"k3y", false}, Case{"", true}}) {
        SCOPED_TRACE(std::string("key [") + c.key + "] release all " + (c.releaseAll ? "yes" : "no"));
        PlayerWorld w;
        dova::test::FakeGraphicAccessory fakes;
        dova::test::FakeMovieScript slow;
        slow.openBlockMs = 8000;
        fakes.setDefault(slow);
        writeBytes(w.root + "/Smileys/Fun/movie.swf", "FWS");
        writeBytes(w.root + "/Smileys/Fun/movie.dxv", "FWS");
        ManualPlayer p(w);
        auto* d = addSmiley(w.smileys, "Movie", "MANUAL", "STANDARD");
        addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f);
        addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, -1.0f);
        ASSERT_TRUE(p.start(w));
        CSmiley* s = p.runner.initSmiley(d, &w.smileys, &w.scene, w.view, w.avatar, c.key);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(p.runner.startSmiley(s));
        p.step(kPeriod);  // shown: its open begins
        ASSERT_TRUE(waitUntil([&] { return fakes.opensBlocked() == 1; }));
        for (int i = 0; i < 3; ++i) p.step(kPeriod);
        EXPECT_EQ(fakes.opensBlocked(), 1) << "the ticks came while the movie opened";
        if (c.releaseAll) {
            EXPECT_TRUE(p.runner.releaseAllSmiley());
        } else {
            EXPECT_TRUE(p.runner.stopSmiley(s));
            if (c.key[0] != '\0') p.step(kPeriod);  // a keyed movie is stopped by the next tick
            EXPECT_FALSE(s->isRunning());
        }
        const auto calls = fakes.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenAborted"), 1) << testing::PrintToString(calls);
        EXPECT_EQ(fakes.opensBlocked(), 0);
        EXPECT_EQ(fakes.openHandles(), 0);
    }
}

TEST(EmoteRunner, PlayersOnOneClockShareItsFirstTick) {
    PlayerWorld w;
    ManualPlayer first(w);
    ASSERT_TRUE(first.start(w));
    first.step(kPeriod);
    first.step(kPeriod);
    // A second player on the same clock starts with the time already gone.
    CEmoteRunner second(&w.manager, kPeriod, first.clock);
    auto* d = addSmiley(w.smileys, "Late", "TIMEBASED", "STANDARD", 100000.0f);
    addControl(d, 0, "1", CSmiley::ITEM_BLEND, 0, 0);
    addControl(d, 90000, "1", CSmiley::ITEM_BLEND, 0, 90);
    CSmiley* s = second.initSmiley(d, &w.scene, w.view, w.avatar);
    ASSERT_TRUE(second.startSmiley(s));
    const unsigned before = second.getPassCount();
    ASSERT_TRUE(second.initialize(&first.list, &w.smoothings, nullptr));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (second.getPassCount() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s->getStartTime(), 60.0);
}

TEST(EmoteRunner, SmallSmileyOperations) {
    PlayerWorld w;
    ASSERT_NE(w.loadDefaultPlane(), nullptr);
    write3DO(w.root + "/Avatars/Hat", "3DO.XML", "Hat");
    auto* one = addSmiley(w.smileys, "One", "MANUAL", "ACCESSORY");
    addAccessory(one, "Hat", "3DO", "Hat");
    addControl(one, 0, "Hat", CSmiley::ITEM_ACCESSORY);
    auto* two = addSmiley(w.smileys, "Two", "MANUAL", "ACCESSORY");
    addAccessory(two, "Hat", "3DO", "Hat");
    addAccessory(two, "Beep", "WAV", "b.wav");
    addControl(two, 0, "Hat", CSmiley::ITEM_ACCESSORY);
    addControl(two, 0, "Beep", CSmiley::ITEM_ACCESSORY);
    auto* none = addSmiley(w.smileys, "None", "MANUAL");
    addControl(none, 0, "cam", 4);
    CSmiley* a = w.makeSmiley(one, w.avatar);
    CSmiley* b = w.makeSmiley(two, w.avatar);
    CSmiley* c = w.makeSmiley(none, w.avatar);
    EXPECT_NE(a->get3DAccessoryInstanceInSmiley(), nullptr);
    EXPECT_EQ(b->get3DAccessoryInstanceInSmiley(), nullptr) << "a 3D item and one more";
    EXPECT_EQ(c->get3DAccessoryInstanceInSmiley(), nullptr);
    c->setSmoothingLevel(3);  // no items: nothing happens
    a->setSmoothingLevel(3);
    P3DO* def = a->get3DAccessoryInstanceInSmiley()->get3DODef();
    EXPECT_EQ(def->getSmoothing()->getEyeLevel(), 3);
    EXPECT_EQ(def->getSmoothing()->getRotationLevel(), 3);
    EXPECT_EQ(c->getDefinition(), nullptr) << "no accessories";
    EXPECT_STREQ(c->getName().GetString(), "None");
    delete a;
    delete b;
    delete c;
}

}  // namespace
