// Callers on two threads start, stop, release, mute and retarget smileys while the
// player ticks on the real clock and a tracker thread fans out to the accessories.
// Run under ThreadSanitizer by `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SmileyTestSupport.h"
#include "smiley/EmoteRunner.h"
#include "support/FakeGraphicAccessory.h"

using namespace smileytest;

namespace {

// Each caller goes through its three definitions in every round, which makes 900 initSmiley calls
// per thread.
constexpr int kRounds = 300;

// The result checks are few because the point is the interleaving: two callers share one runner,
// one view and one avatar while its player and the tracker work on the same smileys.
TEST(EmoteRunnerThreads, CallersPlayerAndTrackerTogether) {
    PlayerWorld w;
    dova::test::FakeGraphicAccessory fakes;
    fakes.setDefault({16, 16, 4, false, false});
    write3DO(w.root + "/Avatars/DefaultObject", "3DO.xml", "DefaultObject");
    for (const char* name : {"Hat0", "Hat1"}) {
        write3DO(w.root + "/Avatars/" + name, "3DO.XML", name, 1, 2, 3, 1);
        writeBytes(w.root + "/Avatars/" + name + "/t.png", "png");
    }
    writeBytes(w.root + "/Smileys/Fun/m.swf", "FWS");
    ASSERT_TRUE(w.view->startRender());

    CEmoteRunner::SmileysList list;
    list.Add(&w.smileys);
    auto runner = std::make_unique<CEmoteRunner>(&w.manager, 5);
    runner->setDefault3DAceessoryPath("DefaultObject");
    ASSERT_TRUE(runner->initialize(&list, &w.smoothings, nullptr));

    // Per caller thread: a looping movie on its own layer, a tracking 3D accessory and
    // a timed blend.
    std::vector<PSmileys::PSmiley*> defs[2];
    // Movies get layers 1 and 2, hats 3 and 4, so the callers share no layer. The collection is
    // filled before the callers start, and after that they only read their own entry of defs.
    for (int t = 0; t < 2; ++t) {
        const std::string n = std::to_string(t);
        auto* movie = addSmiley(w.smileys, ("Movie" + n).c_str(), "MANUAL", "STANDARD");
        addAccessory(movie, "M", "FLASH", "m.swf", 1.0f + t, "FOREGROUND", "Yes");
        addControl(movie, 0, "M", CSmiley::ITEM_ACCESSORY, -1.0f);
        auto* hat = addSmiley(w.smileys, ("Hat" + n).c_str(), "MANUAL", "ACCESSORY");
        addAccessory(hat, "H", "3DO", ("Hat" + n).c_str(), 3.0f + t, "FOREGROUND", "Yes");
        addControl(hat, 0, "H", CSmiley::ITEM_ACCESSORY);
        auto* smile = addSmiley(w.smileys, ("Smile" + n).c_str(), "TIMEBASED", "STANDARD", 400.0f);
        addControl(smile, 0, "2", CSmiley::ITEM_BLEND, 0, 0);
        addControl(smile, 200, "2", CSmiley::ITEM_BLEND, 0, 100);
        addControl(smile, 400, "2", CSmiley::ITEM_BLEND, 0, 0);
        defs[t] = {movie, hat, smile};
    }

    std::atomic<bool> tracking{true};
    // The lambda uses w and the flag by reference, so the thread must be joined before either goes
    // away. The frame buffer holds 16 * 16 pixels of 3 bytes, matching the 24 bits passed below.
    std::thread tracker([&] {
        float expressions[18] = {}, mapping[6] = {0.5f, 0.5f, 1, 0, 0, 0}, positions[6] = {};
        POINT points[22] = {};
        unsigned char frame[16 * 16 * 3] = {};
        while (tracking.load()) {
            w.avatar->trackingEvent(frame, sizeof frame, 16, 16, 24, expressions, 18, mapping, 6, positions,
                                    6, points, 22);
            w.dummy.trackingEvent(frame, sizeof frame, 16, 16, 24, expressions, 18, mapping, 6, positions, 6,
                                  points, 22);
            std::this_thread::yield();
        }
    });
    const auto caller = [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            for (PSmileys::PSmiley* d : defs[t]) {
                CSmiley* s = runner->initSmiley(d, &w.scene, w.view, w.avatar);
                // A failure here returns from the lambda and so ends this caller alone; the other
                // thread and the checks after the joins still run.
                ASSERT_NE(s, nullptr);
                runner->startSmiley(s);
                runner->isRunning(s);
                // Rounds 0, 21, 42 and so on both stop and release; in rounds such as 1 and 2 the
                // smiley is left as it is, and the next round calls initSmiley for the same
                // definition again. After a release s must not be used.
                if (round % 3 == 0) runner->stopSmiley(s);
                if (round % 7 == 0) runner->releaseSmiley(s);
            }
            runner->SetSoundMute(round % 2 == 0);
            // The target belongs to the shared runner, so one caller's switch to the dummy also
            // meets the smileys of the other. The cast gives both branches a common pointer type.
            runner->updateGFXObject(round % 5 == 0 ? static_cast<GFXObject*>(&w.dummy) : w.avatar);
            runner->getSize();
        }
    };
    std::thread a(caller, 0), b(caller, 1);
    a.join();
    b.join();
    runner->updateGFXObject(w.avatar);
    // With both callers joined nothing adds smileys any more, so the size of 0 is stable. The
    // tracker still runs, which puts the release itself under concurrent tracking events.
    EXPECT_TRUE(runner->releaseAllSmiley());
    EXPECT_EQ(runner->getSize(), 0);
    tracking.store(false);
    tracker.join();
    // The runner goes while the view still renders and the world still exists, because it was
    // given the world's manager, view and lists.
    runner.reset();
    w.view->stopRender();
}

}  // namespace
