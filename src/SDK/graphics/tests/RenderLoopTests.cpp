// The render loop paced by the stopwatch on a manual clock, and start/stop of a
// view's render thread from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/FakeEngine.h"
#include "base/Clock.h"
#include "graphics/GFXTimer.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"

using dova::test::FakeEngine;

namespace {

// A manual clock that records every sleep.
class SleepRecordingClock : public dova::ManualClock {
public:
    SleepRecordingClock() : dova::ManualClock(1000) {}
    DWORD tickCount() const override {
        const DWORD now = dova::ManualClock::tickCount();
        t_lastRead = now;
        return now;
    }
    // The time the calling thread last read: in the engine's render, when the loop decided to
    // render, whatever the test's thread has moved the clock by since.
    static DWORD lastReadHere() { return t_lastRead; }
    void sleep(DWORD ms) override {
        {
            std::lock_guard lk(m_mutex);
            m_sleeps.push_back(ms);
        }
        m_changed.notify_all();
        dova::ManualClock::sleep(ms);
    }
    // Waits (real time, bounded) until n sleeps have begun; the sleeps so far.
    std::vector<DWORD> waitForSleeps(std::size_t n) {
        std::unique_lock lk(m_mutex);
        m_changed.wait_for(lk, std::chrono::seconds(5), [&] { return m_sleeps.size() >= n; });
        return m_sleeps;
    }
    // Sleepers must really wait before the clock moves.
    void advanceWhenWaiting(DWORD ms) {
        ASSERT_TRUE(waitForWaiters(1));
        advance(ms);
    }

private:
    static thread_local DWORD t_lastRead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DWORD> m_sleeps;
};
thread_local DWORD SleepRecordingClock::t_lastRead = 0;

// One view on the recording engine, its loop paced by a manual clock. Each render
// takes the next scripted time (then none) on that clock.
struct LoopRig {
    explicit LoopRig(float rate) {
        GFXTimer::setClock(&clock);
        GFXTimer::instance().reset();
        engine.setRenderHook([this](void*) {
            DWORD ms = 0;
            {
                std::lock_guard lk(scriptMutex);
                decisionTimes.push_back(SleepRecordingClock::lastReadHere());
                renderTimes.push_back(clock.tickCount());
                if (!renderMs.empty()) {
                    ms = renderMs.front();
                    renderMs.pop_front();
                }
            }
            if (ms) clock.advance(ms);
        });
        view = manager.createView(&scene, "v", rate, nullptr);
    }
    ~LoopRig() {
        // The loop may sleep on the manual clock: keep time moving until it has stopped.
        std::atomic<bool> stopped{false};
        std::thread ticker([&] {
            while (!stopped) {
                clock.advance(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        view->stopRender();
        stopped = true;
        ticker.join();
        manager.releaseView(view);
        GFXTimer::setClock(nullptr);
    }
    void script(std::deque<DWORD> ms) {
        std::lock_guard lk(scriptMutex);
        renderMs = std::move(ms);
    }
    std::vector<DWORD> rendersAt() {
        std::lock_guard lk(scriptMutex);
        return renderTimes;
    }
    // When the loop decided each render (its last reading of the clock before it).
    std::vector<DWORD> rendersDecidedAt() {
        std::lock_guard lk(scriptMutex);
        return decisionTimes;
    }
    // Waits (real time, bounded) until n renders have begun.
    std::vector<DWORD> waitForRenders(std::size_t n) {
        for (int i = 0; i < 5000 && rendersAt().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return rendersAt();
    }
    // Starts the loop and moves the stopwatch off zero so the first frame renders.
    void start() {
        ASSERT_TRUE(view->startRender());
        clock.advance(1);
    }

    SleepRecordingClock clock;
    FakeEngine engine;
    GFXViewManager manager{&engine};
    PScene scene;
    GFXView* view = nullptr;
    std::mutex scriptMutex;
    std::deque<DWORD> renderMs;
    std::vector<DWORD> renderTimes;
    std::vector<DWORD> decisionTimes;
};

TEST(RenderLoop, SleepsTheRestOfThePeriodTruncated) {
    struct Row {
        float rate;
        DWORD renderMs;
        DWORD sleep;
    } rows[] = {
        {20, 10, 40},  // 50 ms period
        {30, 10, 23},  // 33.33 ms period: 23.33 truncated
        {25, 0, 39},   // 0.04 in single precision is a hair below 40 ms
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        LoopRig rig(row.rate);
        rig.script({row.renderMs, row.renderMs});
        rig.start();
        auto sleeps = rig.clock.waitForSleeps(1);
        ASSERT_EQ(sleeps.size(), 1u);
        EXPECT_EQ(sleeps[0], row.sleep);
        rig.clock.advanceWhenWaiting(row.sleep);
        sleeps = rig.clock.waitForSleeps(2);
        ASSERT_EQ(sleeps.size(), 2u);
        EXPECT_EQ(sleeps[1], row.sleep);
        EXPECT_EQ(rig.rendersAt(), (std::vector<DWORD>{1001, 1001 + row.renderMs + row.sleep}));
    }
}

TEST(RenderLoop, NoSleepAfterARenderLongerThanThePeriod) {
    LoopRig rig(25);
    rig.script({60, 60});
    rig.start();
    auto sleeps = rig.clock.waitForSleeps(1);
    EXPECT_EQ(sleeps, (std::vector<DWORD>{39}));
    EXPECT_EQ(rig.rendersAt(), (std::vector<DWORD>{1001, 1061, 1121}));
}

TEST(RenderLoop, RateZeroWakesEvery50msWithoutRendering) {
    for (float rate : {0.0f, -5.0f}) {
        LoopRig rig(rate);
        EXPECT_EQ(rig.view->getFrameRate(), 0.0f);
        rig.start();
        EXPECT_EQ(rig.clock.waitForSleeps(1), (std::vector<DWORD>{50}));
        rig.clock.advanceWhenWaiting(50);
        EXPECT_EQ(rig.clock.waitForSleeps(2), (std::vector<DWORD>{50, 50}));
        EXPECT_EQ(rig.engine.renders(), 0);
    }
}

TEST(RenderLoop, AThrowingRenderDoesNotEndTheThread) {
    LoopRig rig(20);
    rig.engine.setThrowOnRender(true);
    rig.script({10, 10});
    rig.start();
    EXPECT_EQ(rig.clock.waitForSleeps(1), (std::vector<DWORD>{40}));
    rig.clock.advanceWhenWaiting(40);
    rig.clock.waitForSleeps(2);
    EXPECT_EQ(rig.engine.renders(), 2);
    EXPECT_TRUE(rig.view->isRunning());
    for (const auto& call : rig.engine.callsOf("renderView")) {
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.handles[0], rig.view->getViewHandle());
    }
}

// While tracked frames come, each is rendered as it arrives, paid from a budget that grows one
// frame a period up to one and a half: never sooner than the budget allows, and without a
// frame the picture is rendered anyway once the budget is full.
TEST(RenderLoop, TrackedFramesAreRenderedAsTheyArrive) {
    LoopRig rig(20);  // 50 ms period
    rig.start();
    EXPECT_EQ(rig.clock.waitForSleeps(1), (std::vector<DWORD>{50}));  // no tracked frame yet
    rig.view->trackedFrameArrived();
    rig.clock.advanceWhenWaiting(50);
    ASSERT_EQ(rig.waitForRenders(2).size(), 2u);  // 1051; frames flow from here on
    // A frame 40 ms after the last render waits for the budget's whole frame (10 ms more).
    ASSERT_TRUE(rig.clock.waitForWaiters(1));
    rig.clock.advance(40);
    rig.view->trackedFrameArrived();
    EXPECT_EQ(rig.clock.waitForSleeps(2), (std::vector<DWORD>{50, 10}));
    rig.clock.advanceWhenWaiting(10);
    ASSERT_EQ(rig.waitForRenders(3).size(), 3u);  // 1101
    // No frame: rendered when the budget is full, one and a half periods on.
    ASSERT_TRUE(rig.clock.waitForWaiters(1));
    rig.clock.advance(75);
    ASSERT_EQ(rig.waitForRenders(4).size(), 4u);  // 1176, half a frame left over
    // A frame 30 ms later is rendered at once, 20 ms before the period would have ended.
    ASSERT_TRUE(rig.clock.waitForWaiters(1));
    rig.clock.advance(30);
    rig.view->trackedFrameArrived();
    EXPECT_EQ(rig.waitForRenders(5), (std::vector<DWORD>{1001, 1051, 1101, 1176, 1206}));
}

TEST(RenderLoop, TrackedFramesFasterThanTheRateAreCapped) {
    LoopRig rig(20);
    rig.start();
    rig.clock.waitForSleeps(1);
    // A tracked frame every 5 ms for one second of the clock.
    for (int i = 0; i < 200; ++i) {
        rig.view->trackedFrameArrived();
        rig.clock.advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // (The test's thread moves the clock while a render is on its way to the engine.)
    const std::vector<DWORD> at = rig.rendersDecidedAt();
    // At most one render a period, and the budget's half frame.
    EXPECT_LE(at.size(), 1u + 20u + 1u);
    EXPECT_GE(at.size(), 5u);
    for (std::size_t k = 1; k < at.size(); ++k) EXPECT_GE(at[k] - at[k - 1], 25u) << k;
}

TEST(RenderLoop, StartAndStopAreAnsweredOnce) {
    LoopRig rig(20);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(rig.view->stopRender());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(rig.view->startRender());
    EXPECT_FALSE(rig.view->startRender());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nStart startRender\nEnd startRender\n");
    EXPECT_TRUE(rig.view->isRunning());
}

TEST(Stopwatch, CommandsOnAManualClock) {
    dova::ManualClock clock(2000);
    GFXTimer::setClock(&clock);
    GFXTimer& t = GFXTimer::instance();
    t.reset();
    // Stopped with stop time 0: the clock is read.
    EXPECT_DOUBLE_EQ(t.elapsedTime(), 2.0);
    t.start();
    clock.advance(5);
    EXPECT_NEAR(t.elapsedTime(), 0.005, 1e-9);
    EXPECT_DOUBLE_EQ(t.elapsedTime(), 0.0);
    clock.advance(7);
    t.stop();
    clock.advance(30);
    // Stopped: elapsed time stands still, absolute time does not.
    EXPECT_DOUBLE_EQ(t.elapsedTime(), 0.0);
    EXPECT_NEAR(t.absoluteTime(), 2.042, 1e-9);
    t.stop();  // a second stop changes nothing
    EXPECT_DOUBLE_EQ(t.elapsedTime(), 0.0);
    t.start();
    clock.advance(1);
    EXPECT_NEAR(t.elapsedTime(), 0.001, 1e-9);
    GFXTimer::setClock(nullptr);
    t.reset();
}

// Start and stop from the user-interface thread and the smiley player's thread at once
// (ThreadSanitizer run): one thread at most, always joined.
TEST(RenderThread, StartAndStopFromTwoThreads) {
    GFXTimer::setClock(nullptr);
    FakeEngine engine;
    GFXViewManager manager(&engine);
    PScene scene;
    GFXView* view = manager.createView(&scene, "v", 1000, nullptr);
    ::testing::internal::CaptureStdout();
    auto worker = [view](int seed) {
        for (int i = 0; i < 200; ++i) {
            if ((i + seed) % 3 == 0)
                view->stopRender();
            else
                view->startRender();
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    view->stopRender();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(view->isRunning());
    const int renders = engine.renders();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(engine.renders(), renders);
    EXPECT_TRUE(manager.releaseView(view));
}

}  // namespace
