/*
 * Tests the clocks, events, recursive mutex and thread wrapper. Most timed cases run on a
 * ManualClock: a second thread starts to wait, waitForWaiters(1) confirms that it is blocked, and
 * only then does the test advance time or signal. Advancing earlier would let the thread set its
 * deadline from the later time and wait on. Results travel through atomics, in which -1 means that
 * the thread has not finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/Clock.h"
#include "base/Event.h"
#include "base/RecursiveTimedMutex.h"
#include "base/ThreadOwner.h"

using dova::Event;
using dova::ManualClock;
using dova::MutexGuard;
using dova::RecursiveTimedMutex;
using dova::ThreadOwner;

TEST(ManualClock, TickCountWrapsAt32Bits) {
    ManualClock clock(0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 = 0x100000010, of which 32 bits keep 0x10. Unsigned subtraction wraps the
    // same way and gives 0x20 back.
    clock.advance(0x20);
    EXPECT_EQ(clock.tickCount(), 0x10u);
    // Elapsed time computed the Win32 way survives the wrap.
    EXPECT_EQ(clock.tickCount() - 0xFFFFFFF0u, 0x20u);
}

TEST(ManualClock, SleepEndsOnlyWhenTimeIsAdvancedPastDeadline) {
    ManualClock clock(100);
    std::atomic<bool> woke{false};
    // The lambda holds references to clock and woke. The thread is declared after them, so it is
    // joined before they are destroyed.
    ThreadOwner t([&] {
        clock.sleep(50);
        woke = true;
    });
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(49);
    // Real time for a wrong wake-up to show: the deadline is 150 and the clock stands at 149.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(1);
    t.join();
    EXPECT_TRUE(woke);
}

TEST(Event, AutoResetWaitConsumesSignalManualResetKeepsIt) {
    ManualClock clock;
    // The first flag selects manual reset, the second the initial state. This event starts
    // signalled, and the first wait uses the signal up.
    Event autoEv(false, true, clock);
    EXPECT_TRUE(autoEv.wait(0));
    EXPECT_FALSE(autoEv.wait(0));
    EXPECT_EQ(autoEv.waitResult(0), WAIT_TIMEOUT);

    Event manualEv(true, false, clock);
    EXPECT_FALSE(manualEv.wait(0));
    manualEv.set();
    EXPECT_TRUE(manualEv.wait(0));
    EXPECT_EQ(manualEv.waitResult(0), WAIT_OBJECT_0);
    manualEv.reset();
    EXPECT_FALSE(manualEv.isSet());
}

TEST(Event, TimedWaitTimesOutOnDrivenClock) {
    ManualClock clock;
    Event ev(false, false, clock);
    std::atomic<int> result{-1};
    ThreadOwner t([&] { result = ev.wait(1000) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result, -1);
    clock.advance(1);
    t.join();
    EXPECT_EQ(result, 0);
}

TEST(Event, SetWakesWaiterBeforeTimeout) {
    ManualClock clock;
    Event ev(false, false, clock);
    std::atomic<int> result{-1};
    ThreadOwner t([&] { result = ev.wait(1000) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForWaiters(1));
    // The clock is not advanced, so a result of 1 can come only from the signal.
    ev.set();
    t.join();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(ev.isSet());  // auto reset consumed it
}

TEST(Event, ManualResetReleasesAllWaitersOnSystemClock) {
    Event ev(true, false);
    std::atomic<int> woke{0};
    {
        ThreadOwner a([&] { woke += ev.wait(10000) ? 1 : 0; });
        ThreadOwner b([&] { woke += ev.wait(10000) ? 1 : 0; });
        // May run before either thread waits. The event stays set until it is reset, so late
        // waiters pass too, and the end of the block joins both before woke is read.
        ev.set();
    }
    EXPECT_EQ(woke, 2);
}

TEST(RecursiveTimedMutex, ReentrantForOwnerAndTimedForOthers) {
    ManualClock clock;
    RecursiveTimedMutex m(clock);
    m.lock();
    EXPECT_TRUE(m.tryLockFor(0));  // re-entry
    EXPECT_TRUE(m.ownedByCurrentThread());

    std::atomic<int> result{-1};
    ThreadOwner other([&] {
        result = m.tryLockFor(500) ? 1 : 0;
        // A refused unlock must leave the owner's count at 2, or the unlock sequence below would
        // come out one short.
        EXPECT_FALSE(m.unlock());  // not the owner
    });
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(500);
    other.join();
    EXPECT_EQ(result, 0);

    // Released only after as many unlocks as locks.
    EXPECT_TRUE(m.unlock());
    // One of two locks is still held here, so another thread must fail. After the next unlock the
    // mutex is free, and one more unlock has nothing to release.
    ThreadOwner second([&] { result = m.tryLock() ? 1 : 0; });
    second.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(m.unlock());
    EXPECT_FALSE(m.unlock());

    ThreadOwner third([&] {
        MutexGuard g(m, 0);
        result = g.locked() ? 1 : 0;
    });
    third.join();
    EXPECT_EQ(result, 1);
}

TEST(RecursiveTimedMutex, WaiterGetsLockWhenOwnerReleases) {
    ManualClock clock;
    RecursiveTimedMutex m(clock);
    m.lock();
    std::atomic<int> result{-1};
    ThreadOwner t([&] {
        MutexGuard g(m, 1000);
        result = g.locked() ? 1 : 0;
    });
    ASSERT_TRUE(clock.waitForWaiters(1));
    // The guard's 1000 ms never pass on this clock, so only the release can let it in.
    m.unlock();
    t.join();
    EXPECT_EQ(result, 1);
}

TEST(ThreadOwner, DestructorJoinsRunningThread) {
    std::atomic<bool> finished{false};
    Event go(true, false);
    {
        ThreadOwner t([&] {
            go.wait(10000);
            // Keeps the thread busy after the signal, so the block is likely to end while it still
            // runs and the destructor really has to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        EXPECT_TRUE(t.running());
        go.set();
    }
    EXPECT_TRUE(finished);
}

TEST(ThreadOwner, StartAgainJoinsPreviousThread) {
    std::atomic<int> count{0};
    ThreadOwner t;
    EXPECT_FALSE(t.running());
    t.start([&] { ++count; });
    t.start([&] { ++count; });
    t.join();
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(t.running());
    t.join();  // harmless when nothing runs
}

TEST(SystemClock, GetTickCountAdvancesWithSleep) {
    const DWORD start = GetTickCount();
    Sleep(15);
    // The bound of 10 for a sleep of 15 leaves slack for a coarse tick, and the unsigned
    // difference survives a counter wrap.
    EXPECT_GE(GetTickCount() - start, 10u);
}
