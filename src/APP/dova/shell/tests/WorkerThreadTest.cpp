#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Event.h"
#include "shell/WorkerThread.h"

namespace {

// Counts its loops until asked to stop.
class PollingWorker : public CWorkerThread {
public:
    ~PollingWorker() override { stop(5000); }
    std::atomic<int> runs{0};
    dova::Event started{true, false};

protected:
    int run() override {
        ++runs;
        started.set();
        while (isStopRequested() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
};

// Ignores the stop request until released.
class StubbornWorker : public CWorkerThread {
public:
    ~StubbornWorker() override {
        release.set();
        stop(5000);
    }
    dova::Event release{true, false};
    dova::Event started{true, false};

protected:
    int run() override {
        started.set();
        release.wait(10000);
        return 0;
    }
};

}  // namespace

TEST(WorkerThread, StopWithoutStartDoesNothing) {
    PollingWorker w;
    EXPECT_EQ(w.stop(100), 0);
    EXPECT_EQ(w.runs.load(), 0);
    EXPECT_EQ(w.isStopRequested(), 0);
}

TEST(WorkerThread, SecondStartIsRefusedAndAStoppedWorkerStartsAgain) {
    PollingWorker w;
    ASSERT_EQ(w.start(), 0);
    EXPECT_EQ(w.start(), -1);
    ASSERT_TRUE(w.started.wait(5000));
    EXPECT_EQ(w.stop(5000), 0);
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_FALSE(w.isRunning());
    // Each start resets the stop request.
    w.started.reset();
    ASSERT_EQ(w.start(), 0);
    ASSERT_TRUE(w.started.wait(5000));
    EXPECT_EQ(w.isStopRequested(), 0);
    EXPECT_EQ(w.stop(5000), 0);
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(WorkerThread, TimedOutStopKeepsRunningUntilALaterStopSucceeds) {
    StubbornWorker w;
    ASSERT_EQ(w.start(), 0);
    ASSERT_TRUE(w.started.wait(5000));
    EXPECT_EQ(w.stop(100), -1);
    EXPECT_TRUE(w.isRunning());
    EXPECT_EQ(w.isStopRequested(), 1);
    EXPECT_EQ(w.start(), -1);  // refused until a stop succeeds
    w.release.set();
    EXPECT_EQ(w.stop(5000), 0);
    EXPECT_FALSE(w.isRunning());
}

TEST(WorkerThread, FailedCreationReturnsMinusOne) {
    PollingWorker w;
    dova::shell::failWorkerThreadCreation(1);
    EXPECT_EQ(w.start(), -1);
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(w.stop(100), 0);
    EXPECT_EQ(w.start(), 0);  // the next creation works
    ASSERT_TRUE(w.started.wait(5000));
    EXPECT_EQ(w.stop(5000), 0);
}

namespace {
// State outside the object: the run below outlives its derived part.
std::atomic<bool> g_forgetfulStarted{false}, g_forgetfulEnded{false};
}  // namespace

TEST(WorkerThread, DestructorOfARunningWorkerStopsAndJoins) {
    // The base alone: a derived destructor that forgot to stop.
    struct Forgetful : CWorkerThread {
        int run() override {
            g_forgetfulStarted = true;
            while (isStopRequested() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            g_forgetfulEnded = true;
            return 0;
        }
    };
    // Fresh flags: a run left set from an earlier run of this test would let the object go
    // before its thread is in run().
    g_forgetfulStarted = false;
    g_forgetfulEnded = false;
    {
        Forgetful f;
        ASSERT_EQ(f.start(), 0);
        for (int i = 0; i < 5000 && !g_forgetfulStarted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(g_forgetfulStarted.load());
    }
    EXPECT_TRUE(g_forgetfulEnded.load());
}
