/*
 * Feeds tagged frames to a PTracker that runs on a scripted fake engine, then checks what the
 * engine received and what the listeners were told. Tests that pass false as the last argument of
 * initialize call processFrame themselves, so each step happens on the test thread; with true a
 * worker thread takes the frames and the test has to wait for its effects. The script records
 * tags, settings and engine counts, and is created before the tracker so that it outlives it.
 * Recorders append to one log under a shared mutex because they are called from the worker.
 * Timeouts run on a manual clock that the test advances.
 */
#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeTrackingEngine.h"
#include "base/Clock.h"
#include "dshow/DeliveredFrame.h"
#include "videoinput/PTracker.h"

using dova::test::FakeTrackingResult;
using dova::test::ScopedFakeTracking;

namespace {

// Three bytes per pixel and no row padding: 320 * 240 * 3 = 230400 bytes.
constexpr int W = 320, H = 240, kSize = W * H * 3;

// Fills the whole frame with one byte so that the script's tags show which frame reached the
// engine. The tag is cut to a byte, so tags of one test must stay within 0 to 255 to be told
// apart.
std::vector<unsigned char> tagged(int tag) {
    return std::vector<unsigned char>(kSize, static_cast<unsigned char>(tag));
}

// A result with a face, in which each value tells its index, so an assertion can see which element
// was copied where. For example mapping[17] is 0.18 and mapping[18] is 0.19, the border between
// the 18 expressions and the 6 mapping values the tracker hands out.
FakeTrackingResult tracked() {
    FakeTrackingResult r;
    for (int i = 0; i < 24; ++i) r.mapping[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i + 1);
    for (int i = 0; i < 6; ++i) r.properties[static_cast<std::size_t>(i)] = 100.f + static_cast<float>(i);
    for (int i = 0; i < 26; ++i) r.points[static_cast<std::size_t>(i)] = {i * 10, i * 10 + 1};
    // These four points replace the regular pattern because the tracker derives output points 2
    // and 3 from pairs of them. Their sums are odd, which makes the rounding visible.
    r.points[0] = {10, 20};
    r.points[1] = {21, 31};
    r.points[8] = {-3, 0};
    r.points[19] = {0, 0};
    r.warning = 9;
    return r;
}

// A result without a face; the code is what listeners later receive as the warning.
FakeTrackingResult lost(int code) {
    FakeTrackingResult r;
    r.code = code;
    return r;
}

// One listener call, flattened so that both kinds fit in one log. Fields that a kind does not
// receive stay zero or empty: an 'S' entry has no counts, a 'T' entry no warning or bits.
struct Event {
    int listener;
    char kind;  // 'T' trackingEvent, 'S' trackingStatusEvent
    int format, expressions, mapping, tracking, points, warning, bits;
    std::vector<float> expr;
    std::vector<POINT> pts;
};

// Logs the calls under the given id. Several recorders share one log, which keeps the order across
// listeners as well as within one. The log and the mutex belong to the test and must outlive the
// calls.
class Recorder : public PTrackingEventListener {
public:
    Recorder(int id, std::vector<Event>* log, std::mutex* m) : m_id(id), m_log(log), m_mutex(m) {}
    void trackingStatusEvent(unsigned char*, int, int, int, int bitCount, int warningCode) override {
        std::lock_guard lk(*m_mutex);
        m_log->push_back({m_id, 'S', 0, 0, 0, 0, 0, warningCode, bitCount, {}, {}});
    }
    void trackingEvent(unsigned char*, int size, int width, int height, int format, float* e, int ec, float*,
                       int mc, float*, int tc, POINT* p, int pc) override {
        EXPECT_EQ(size, kSize);
        // Checks both dimensions in one comparison: 320 * 1000 + 240 = 320240.
        EXPECT_EQ(width * 1000 + height, 320240);
        std::lock_guard lk(*m_mutex);
        // Copies 18 expressions and 22 points whatever the counts say, because the arrays are only
        // valid for certain during the call. On a lost frame the counts are 0 while the arrays are
        // still read here, which lets the test see the values that stayed.
        m_log->push_back({m_id, 'T', format, ec, mc, tc, pc, 0, 0, std::vector<float>(e, e + 18),
                          std::vector<POINT>(p, p + 22)});
    }

private:
    int m_id;
    std::vector<Event>* m_log;
    std::mutex* m_mutex;
};

// Collects the lost-tracking notifications under its own mutex, as they arrive from the worker
// thread while the test thread reads them later.
struct LostNotes : INotifyLostTracking {
    std::vector<int> notes;
    std::mutex m;
    void onLostTracking(int l) override {
        std::lock_guard lk(m);
        notes.push_back(l);
    }
};

// Polls every 2 ms, so the default 5000 ms gives up to 2500 sleeps. The condition is tested once
// more at the end, so one that came true during the last sleep still counts. A predicate that
// reads a log must take the log's mutex itself.
bool waitUntil(const std::function<bool()>& pred, int ms = 5000) {
    for (int i = 0; i < ms / 2 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

}  // namespace

// Checks that a wrong depth or a size one byte short stores nothing, which shows as processFrame
// returning 0 where a tracked frame gives 1.
TEST(Tracker, AcceptsOnlyTwentyFourBitFramesOfTheExactSize) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked()});
    PTracker tracker;
    ASSERT_TRUE(tracker.initialize(W, H, 24, false));
    struct Case {
        int bits, size;
        bool stored;
    };
    auto frame = tagged(1);
    // The accepted case comes last, so a 1 can't come from a frame left over by an earlier case.
    for (Case c : {Case{32, kSize, false}, Case{24, kSize - 1, false}, Case{24, kSize, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.size << " bytes");
        tracker.frameUpdated(frame.data(), c.size, 640, 480, c.bits);  // width/height are not looked at
        EXPECT_EQ(tracker.processFrame(), c.stored ? 1 : 0);
    }
    testing::internal::CaptureStdout();
    // putFrame applies the same size rule but reports the outcome to its caller and prints the
    // reason.
    EXPECT_FALSE(tracker.putFrame(frame.data(), kSize - 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dataSize is incorrect\n");
    EXPECT_TRUE(tracker.putFrame(frame.data(), kSize));
    EXPECT_EQ(tracker.processFrame(), 1);
}

// A second initialize is refused and leaves the tracker running; uninitialize drops both the
// engine and the listeners, so a caller that starts again has to add its listeners again.
TEST(Tracker, InitialiseOnceUntilUninitialised) {
    ScopedFakeTracking fake;
    PTracker tracker;
    std::vector<Event> log;
    std::mutex m;
    Recorder r(1, &log, &m);
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    tracker.addTrackingEventListener(&r);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(tracker.initialize(W, H, 24, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Must uninit first.");
    EXPECT_TRUE(tracker.uninitialize());
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    EXPECT_EQ(fake.script().engines(), 2);  // a new engine after uninitialize
    auto frame = tagged(5);
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    // This says that the engine got the frame, not that the round of listener calls is over. The
    // short sleep after it gives a listener wrongly kept the time to write to the log.
    ASSERT_TRUE(fake.script().waitProcessed(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lk(m);
    EXPECT_TRUE(log.empty());  // the listener went with uninitialize
}

// The engine made ahead (its models read) serves the first initialize, which only sets the frame
// size; one that fails to start leaves initialize to try again.
TEST(Tracker, AnEngineLoadedAheadServesTheFirstInitialise) {
    ScopedFakeTracking fake;
    PTracker tracker;
    ASSERT_TRUE(tracker.loadEngine(320, 240));
    EXPECT_TRUE(tracker.loadEngine(320, 240));  // already there
    EXPECT_EQ(fake.script().engines(), 1);
    ASSERT_TRUE(tracker.initialize(W, H, 24, false));
    EXPECT_EQ(fake.script().engines(), 1);
    // The engine loaded ahead is reset once instead of being made again, so the engine count stays
    // at 1.
    EXPECT_EQ(fake.script().resets(), 1);
    auto frame = tagged(3);
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    EXPECT_EQ(tracker.processFrame(), 1);

    // The second script takes over for trackers made from here on, while the first stays alive for
    // the tracker above.
    ScopedFakeTracking failing;
    failing.script().setInitializeResult(false);
    PTracker other;
    EXPECT_FALSE(other.loadEngine(320, 240));
    EXPECT_FALSE(other.loadEngine(0, 240));
    failing.script().setInitializeResult(true);
    // The failed loads leave nothing behind that blocks a later start: initialize makes its own
    // attempt and succeeds.
    EXPECT_TRUE(other.initialize(W, H, 24, false));
}

// After a failed initialize the tracker has no engine, yet its methods can still be called: a
// frame leads to 0 from processFrame, and the settings report false.
TEST(Tracker, AFailingEngineRefusesInitialiseAndFrames) {
    ScopedFakeTracking fake;
    fake.script().setInitializeResult(false);
    PTracker tracker;
    EXPECT_FALSE(tracker.initialize(W, H, 24, false));
    auto frame = tagged(1);
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    EXPECT_EQ(tracker.processFrame(), 0);
    EXPECT_FALSE(tracker.SetNoFaceDuration(3));
    EXPECT_FALSE(tracker.isValidTracking());
}

// Runs one tracked and one lost frame past three listeners and checks the order of calls, the
// counts, the mapping of the points and the lost-tracking notes.
TEST(Tracker, FansOutThreeTwoOneWithCountsWhenTrackedAndZeroWhenLost) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked(), lost(10)});
    PTracker tracker;
    LostNotes notes;
    tracker.setEventNotifyLostTracking(&notes);
    std::vector<Event> log;
    std::mutex m;
    Recorder first(1, &log, &m), second(2, &log, &m), third(3, &log, &m);
    tracker.addTrackingEventListener(&first);
    tracker.addTrackingEventListener(&second);
    // Added twice on purpose: a duplicate must not be called twice, so one round stays at three
    // listeners times two events, six entries.
    tracker.addTrackingEventListener(&second);
    tracker.addTrackingEventListener(&third);
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    auto frame = tagged(1);
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    // Waiting for the first round before storing the next frame ties each scripted result to its
    // own round. The mutex is held only while the size is read, so the worker can go on logging.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(m);
        return log.size() >= 6;
    }));
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(m);
        return log.size() >= 12;
    }));
    // Stops the worker before the log is counted, so that a surplus call shows up as more than 12
    // entries instead of arriving after the check.
    tracker.uninitialize();

    std::lock_guard lk(m);
    ASSERT_EQ(log.size(), 12u);
    // The last listener added is called first, and each gets its 'T' and then its 'S' before the
    // next listener has its turn.
    const int ids[] = {3, 3, 2, 2, 1, 1};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 6; ++i) {
            const Event& e = log[static_cast<std::size_t>(round * 6 + i)];
            EXPECT_EQ(e.listener, ids[i]);
            EXPECT_EQ(e.kind, i % 2 == 0 ? 'T' : 'S');
        }
    }
    const Event& t = log[0];
    EXPECT_EQ(t.format, 8);
    EXPECT_EQ(t.expressions, 18);
    EXPECT_EQ(t.mapping, 6);
    EXPECT_EQ(t.tracking, 6);
    EXPECT_EQ(t.points, 22);
    // Index 17 is the last of the 18 expressions: 0.01 * (17 + 1) = 0.18.
    EXPECT_FLOAT_EQ(t.expr[17], 0.18f);
    EXPECT_EQ(log[1].warning, 9);  // the engine's warning for a tracked frame
    EXPECT_EQ(log[1].bits, 24);
    // Output points picked from the engine's 26.
    const int pick[22] = {0, 1, -1, -1, 24, 25, 10, 21, 15, 16, 5, 4, 11, 22, 12, 23, 2, 13, 9, 20, 3, 14};
    auto engine = tracked().points;
    for (int k = 0; k < 22; ++k) {
        // Outputs 2 and 3 are computed from two engine points each and are checked separately
        // below.
        if (pick[k] < 0) continue;
        EXPECT_EQ(t.pts[static_cast<std::size_t>(k)].x, engine[static_cast<std::size_t>(pick[k])].x) << k;
        EXPECT_EQ(t.pts[static_cast<std::size_t>(k)].y, engine[static_cast<std::size_t>(pick[k])].y) << k;
    }
    // The middle of engine points 0 and 1 in whole numbers: (10 + 21) / 2 = 15 and (20 + 31) / 2 =
    // 25.
    EXPECT_EQ(t.pts[2].x, 15);
    EXPECT_EQ(t.pts[2].y, 25);
    // The half is cut toward zero, not down: (-3 + 0) / 2 = -1, where a shift or a floor would
    // give -2.
    EXPECT_EQ(t.pts[3].x, -1);
    EXPECT_EQ(t.pts[3].y, 0);

    const Event& l = log[6];
    EXPECT_EQ(l.format, 24);
    EXPECT_EQ(l.expressions + l.mapping + l.tracking + l.points, 0);
    EXPECT_FLOAT_EQ(l.expr[17], 0.18f);  // the last tracked values stay
    EXPECT_EQ(log[7].warning, 10);
    std::lock_guard nl(notes.m);
    // The tracked frame was reported as 0 and the lost one as 1.
    EXPECT_EQ(notes.notes, (std::vector<int>{0, 1}));
}

// Checks which stored frame is taken next, which depends on the result before it. The tags seen by
// the engine are the evidence, since processFrame returns 1 for a tracked frame and 2 for a lost
// one without telling which frame it was.
TEST(Tracker, AfterALostFrameTheNewestSlotIsTakenWhileTrackingTakesOldestFirst) {
    ScopedFakeTracking fake;
    fake.script().setResults({lost(1), tracked()});
    PTracker tracker;
    ASSERT_TRUE(tracker.initialize(W, H, 24, false));
    // The frame is a local that dies when the lambda returns, so this also relies on the tracker
    // copying frames that are not delivered by the grabber.
    auto put = [&](int tag) {
        auto f = tagged(tag);
        tracker.frameUpdated(f.data(), kSize, W, H, 24);
    };
    put(1);
    EXPECT_EQ(tracker.processFrame(), 2);
    put(2);
    put(3);
    put(4);
    EXPECT_EQ(tracker.processFrame(), 1);  // lost before: the newest, 4
    put(5);
    put(6);
    EXPECT_EQ(tracker.processFrame(), 1);  // tracked: oldest first
    EXPECT_EQ(tracker.processFrame(), 1);
    // Frames 2 and 3 are missing because taking the newest skips the older ones for good. After
    // the hit on 4 the tracker is back to storage order, so 5 comes before 6.
    EXPECT_EQ(fake.script().tags(), (std::vector<int>{1, 4, 5, 6}));
    float* e = nullptr;
    POINT* p = nullptr;
    EXPECT_EQ(tracker.getExpressions(e), 18);
    EXPECT_EQ(tracker.getFacialTrackingPoints(p), 22);
    EXPECT_EQ(p[2].x, 15);
    float* mp = nullptr;
    int ec = 0, mc = 0, pc = 0;
    tracker.getTrackingInfo(e, ec, mp, mc, p, pc);
    // Packs three counts into one number: 18 * 10000 + 6 * 100 + 22 = 180622.
    EXPECT_EQ(ec * 10000 + mc * 100 + pc, 180622);
    // The mapping values start right after the 18 expressions, at engine index 18, hence 0.19.
    EXPECT_FLOAT_EQ(mp[0], 0.19f);
    EXPECT_TRUE(tracker.isValidTracking());
}

// Stores far more frames than the ring holds before reading again, then checks that an empty ring
// makes processFrame wait.
TEST(Tracker, AWriterThatLapsTheReaderKeepsTheNewestAndTheWorkerWaitsInsteadOfSpinning) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked()});
    dova::ManualClock clock;
    PTracker tracker(clock);
    ASSERT_TRUE(tracker.initialize(W, H, 24, false));
    // Tag 100 lies outside the 0 to 24 used below, so this frame can't be mistaken for one of
    // them.
    auto first = tagged(100);
    tracker.frameUpdated(first.data(), kSize, W, H, 24);
    ASSERT_EQ(tracker.processFrame(), 1);  // a face: frames are now taken oldest first
    for (int tag = 0; tag < 25; ++tag) {
        auto f = tagged(tag);
        tracker.frameUpdated(f.data(), kSize, W, H, 24);
    }
    // Of the 25 frames the nine newest can still be read; 0 to 15 were overwritten. They come out
    // in order, 16 first, without a gap or a repeat at the point where the writer passed the
    // reader.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(tracker.processFrame(), 1);
    auto tags = fake.script().tags();
    EXPECT_EQ(std::vector<int>(tags.begin() + 1, tags.end()),
              (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 24}));
    // Drained: the next step waits for a frame on the clock rather than returning at once.
    auto step = std::async(std::launch::async, [&] { return tracker.processFrame(); });
    // The step must be waiting before the clock moves. If the clock were advanced earlier, the
    // wait would begin at the later time and nothing would end it.
    ASSERT_TRUE(clock.waitForWaiters(1));
    EXPECT_EQ(step.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(100);
    // The wait ran out without a frame, which gives the same 0 as a refused frame.
    EXPECT_EQ(step.get(), 0);
}

// A rate of 0 stops the worker from taking frames but not frameUpdated from storing them, so the
// frame is processed once the rate changes.
TEST(Tracker, FrameRateZeroPausesTheWorkerWhileFramesAreStored) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked()});
    PTracker tracker;
    std::vector<Event> log;
    std::mutex m;
    Recorder r(1, &log, &m);
    tracker.addTrackingEventListener(&r);
    tracker.setFrameRate(0);
    EXPECT_EQ(tracker.getFrameRate(), 0);
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    auto frame = tagged(7);
    tracker.frameUpdated(frame.data(), kSize, W, H, 24);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(fake.script().processed(), 0);
    // Any negative rate tried here is read back as -1, and the worker resumes.
    tracker.setFrameRate(-5);
    EXPECT_EQ(tracker.getFrameRate(), -1);
    ASSERT_TRUE(fake.script().waitProcessed(1));
    EXPECT_EQ(fake.script().tags(), (std::vector<int>{7}));
    // One listener gets two calls for the frame, 'T' and 'S'.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(m);
        return log.size() >= 2;
    }));
}

// Calls the setters from the test thread while a feeder keeps the worker busy in the engine. The
// final counts show that no call was lost on the way.
TEST(Tracker, SettingsFromAnotherThreadReachTheEngineWhileTheWorkerRuns) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked()});
    PTracker tracker;
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        auto f = tagged(1);
        while (!done.load()) {
            tracker.frameUpdated(f.data(), kSize, W, H, 24);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 20; ++i) {
        tracker.calibrate();
        tracker.SetTrackingMode(i % 2 + 1);
        EXPECT_TRUE(tracker.SetNoFaceDuration(i));
        tracker.isValidTracking();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Makes sure that the worker really processed frames during the test; otherwise the settings
    // would not have met a running engine.
    ASSERT_TRUE(fake.script().waitProcessed(5));
    done = true;
    feeder.join();
    tracker.uninitialize();
    // The last turn is i = 19, so the mode ends at 19 % 2 + 1 = 2 and the duration at 19.
    EXPECT_EQ(fake.script().calibrations(), 20);
    EXPECT_EQ(fake.script().lastMode(), 2);
    EXPECT_EQ(fake.script().lastNoFaceDuration(), 19);
}

// Holds a round inside one listener, lets the removal of that listener time out, and checks that
// the round still reaches the other listener and that the next round leaves the removed one out.
TEST(Tracker, ARemovalThatTimesOutLeavesTheRunningRoundAloneAndTakesEffectAfterIt) {
    ScopedFakeTracking fake;
    fake.script().setResults({tracked()});
    dova::ManualClock clock;
    PTracker tracker(clock);
    std::vector<Event> log;
    std::mutex m;
    Recorder other(2, &log, &m);
    // Blocks in its first call only. The 5 second limit is real time, not the manual clock, so a
    // failing test ends instead of hanging. The count also keeps the promise from being set twice,
    // which would throw.
    struct Blocking : PTrackingEventListener {
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<int> calls{0};
        void trackingStatusEvent(unsigned char*, int, int, int, int, int) override {}
        void trackingEvent(unsigned char*, int, int, int, int, float*, int, float*, int, float*, int, POINT*,
                           int) override {
            if (++calls == 1) {
                entered.set_value();
                release.wait_for(std::chrono::seconds(5));
            }
        }
    } blocking;
    std::promise<void> go;
    blocking.release = go.get_future().share();
    tracker.addTrackingEventListener(&other);
    tracker.addTrackingEventListener(&blocking);  // called first
    ASSERT_TRUE(tracker.initialize(W, H, 24, true));
    auto f = tagged(1);
    tracker.frameUpdated(f.data(), kSize, W, H, 24);
    // From here on the worker is known to be inside the listener, so the removal below meets a
    // round in progress.
    blocking.entered.get_future().wait();
    testing::internal::CaptureStdout();
    auto removal = std::async(std::launch::async, [&] { tracker.removeTrackingEventListener(&blocking); });
    // The worker is held in the listener, so the one waiter on the clock is the removal.
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(2048);
    removal.wait();  // timed out: returns although the round still runs
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PTracker::removeTrackingEventListener] listeners busy, removal left to the worker\n");
    go.set_value();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(m);
        return log.size() >= 2;
    }));  // the round went on
    tracker.frameUpdated(f.data(), kSize, W, H, 24);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lk(m);
        return log.size() >= 4;
    }));
    // Two rounds are complete but the listener was called in the first only: the removal left to
    // the worker was done in between.
    EXPECT_EQ(blocking.calls.load(), 1);
    // The worker waits for frames on the manual clock: move it while joining.
    auto stopped = std::async(std::launch::async, [&] { tracker.uninitialize(); });
    // Each turn moves the clock by 100 and allows 1 ms for the thread to finish. The bound of 2000
    // turns keeps a worker that does not stop from hanging the test here.
    for (int i = 0; i < 2000 && stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
         ++i)
        clock.advance(100);
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// Above the tracker's 320 x 240 the ring makes each frame's block average as it stores the frame:
// the engine gets the stored frame whole and, with it, the average of the frame it was made from.
// A frame the grabber delivers is kept by reference to the grabber's buffer, other frames are
// copied: the engine gets the same either way.
TEST(Tracker, LargerFramesReachTheEngineWithTheirBlockAverage) {
    // The step is the block's edge: 1280 x 720 gives 426 x 240 with two columns left over, 642 x
    // 481 gives 321 x 240 with one row left over, and 320 x 240 needs no average.
    struct Case {
        int width, height, step;
        bool delivered;
    } cases[] = {{1280, 720, 3, false}, {642, 481, 2, false}, {320, 240, 1, false},
                 {1280, 720, 3, true},  {642, 481, 2, true},  {320, 240, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.delivered ? " delivered" : " copied"));
        ScopedFakeTracking fake;
        const std::size_t row = static_cast<std::size_t>(c.width) * 3, size = row * c.height;
        // A hash over all bytes replaces the usual tag, because the engine must get the frame
        // whole and a tag taken from one byte would miss damage elsewhere. The mask keeps the
        // result non-negative as an int.
        auto digest = [size](const unsigned char* f) {
            std::uint32_t h = 2166136261u;
            for (std::size_t i = 0; i < size; ++i) h = (h ^ f[i]) * 16777619u;
            return static_cast<int>(h & 0x7fffffff);
        };
        fake.script().setFrameTag(digest);
        PTracker tracker;
        ASSERT_TRUE(tracker.initialize(c.width, c.height, 24, false));
        std::vector<unsigned char> frame(size);
        // A fixed seed gives the same noisy picture on each run. The top byte is used because the
        // low bits of such a generator repeat after few steps.
        std::uint32_t seed = 7;
        for (auto& v : frame) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<unsigned char>(seed >> 24);
        }
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(frame);
        {
            // The inner scope ends before the count is checked, so this extra reference is gone
            // and what remains is the test's own and the ring's.
            const dova::dshow::SharedFrame shared = buffer;
            std::optional<dova::dshow::DeliveringFrame> delivering;
            if (c.delivered) delivering.emplace(shared);
            tracker.frameUpdated(buffer->data(), static_cast<int>(size), c.width, c.height, 24);
        }
        EXPECT_EQ(buffer.use_count(), c.delivered ? 2 : 1);  // held by the ring, or copied
        ASSERT_EQ(tracker.processFrame(), 1);
        EXPECT_EQ(fake.script().tags(), std::vector<int>{digest(buffer->data())});
        // The rounded mean of each block; the rows left over are the first stored.
        const int w = c.width / c.step, h = c.height / c.step, skip = c.height % c.step;
        // Stays empty for step 1, and the engine is then expected to have received no average.
        std::vector<unsigned char> expected;
        for (int y = 0; c.step > 1 && y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    int sum = 0;
                    for (int j = 0; j < c.step; ++j)
                        for (int i = 0; i < c.step; ++i)
                            sum += frame[(skip + y * c.step + j) * row + (x * c.step + i) * 3 + k];
                    const int area = c.step * c.step;
                    // Rounds halves up in whole numbers: for area 4 a sum of 10 gives (20 + 4) / 8
                    // = 3, and a sum of 9 gives (18 + 4) / 8 = 2.
                    expected.push_back(static_cast<unsigned char>((2 * sum + area) / (2 * area)));
                }
        EXPECT_EQ(fake.script().lastAveraged(), expected);
        if (c.delivered && c.step > 1) {
            // An average that came with a delivered frame (made by the source as it wrote the
            // frame) is the one the engine gets: a marked one shows it is not made again.
            auto withAverage = std::make_shared<std::vector<std::uint8_t>>(frame);
            std::vector<unsigned char> marked(expected.size());
            for (std::size_t i = 0; i < marked.size(); ++i) marked[i] = static_cast<unsigned char>(i * 7);
            // The average follows the frame in the same buffer, so its offset is the frame's size,
            // as passed to DeliveringFrame below.
            withAverage->insert(withAverage->end(), marked.begin(), marked.end());
            {
                const dova::dshow::SharedFrame shared = withAverage;
                dova::dshow::DeliveringFrame delivering(shared, size, marked.size());
                tracker.frameUpdated(withAverage->data(), static_cast<int>(size), c.width, c.height, 24);
            }
            ASSERT_EQ(tracker.processFrame(), 1);
            EXPECT_EQ(fake.script().lastAveraged(), marked);
        }
        // Once the next frame is taken the one tracked before goes back to the grabber.
        tracker.frameUpdated(frame.data(), static_cast<int>(size), c.width, c.height, 24);
        ASSERT_EQ(tracker.processFrame(), 1);
        // Only the test's own reference is left. A ring that kept its reference would hold the
        // buffer back from the grabber.
        EXPECT_EQ(buffer.use_count(), 1);
    }
}
