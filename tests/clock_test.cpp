// The virtual clock, the periodic timer on both clocks, and waits that go through the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "movie/internal.h"
#include "platform/clock.h"
#include "tests/global_state.h"
#include "tests/test_support.h"

namespace {

// Runs each test on the virtual clock and switches back afterwards, since the RealClockTimer tests
// in the same program need real time to pass.
struct VirtualClock : testsupport::GlobalStateTest {
    void SetUp() override { PlatformSetVirtualClock(true); }
    void TearDown() override { PlatformSetVirtualClock(false); }
};

TEST_F(VirtualClock, StandsStillAndSleepMovesItExactly) {
    EXPECT_TRUE(PlatformClockIsVirtual());
    const uint32_t t0 = PlatformClock();
    EXPECT_EQ(t0, 10000u);
    // Real time passes here, and the virtual clock must not notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(PlatformClock(), t0);
    PlatformSleep(0);
    PlatformSleep(37);
    EXPECT_EQ(PlatformClock(), t0 + 37);
    {
        // A driven clock moves as it is read; waiting on it takes no time.
        testsupport::DrivenClock driven;
        PlatformSleep(100000);
        EXPECT_EQ(PlatformClock(), 1000u);
    }
    // The long sleep under the driven clock must not have leaked into the virtual one.
    EXPECT_EQ(PlatformClock(), t0 + 37);
}

TEST_F(VirtualClock, TimersRunInsideSleepAtTheirDueTimes) {
    // Static so that the callback can reach it without a capture; cleared because it outlives a
    // single run of the test.
    static std::vector<std::pair<int, uint32_t>> calls;
    calls.clear();
    auto record = [](void* c) { calls.push_back({*static_cast<int*>(c), PlatformClock()}); };
    int a = 1, b = 2;
    const uint32_t t0 = PlatformClock();
    const uint32_t ta = PlatformStartTimer(75, 25, record, &a);
    PlatformSleep(30);
    // Started at t0 + 30 with a period of 20, so it falls due at t0 + 50, 70 and so on up to 150,
    // while the first timer is due at t0 + 75 and 150.
    const uint32_t tb = PlatformStartTimer(20, 5, record, &b);
    EXPECT_EQ(PlatformTimerCount(), 2u);
    PlatformSleep(130);  // up to t0 + 160
    // Each call must read its own due time, not the end of the sleep. At t0 + 150 both are due,
    // and the timer started first is expected first.
    const std::vector<std::pair<int, uint32_t>> expected = {
        {2, t0 + 50}, {2, t0 + 70}, {1, t0 + 75}, {2, t0 + 90}, {2, t0 + 110},
        {2, t0 + 130}, {1, t0 + 150}, {2, t0 + 150}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(PlatformClock(), t0 + 160);
    PlatformKillTimer(ta);
    PlatformKillTimer(tb);
    PlatformKillTimer(tb);  // already gone
    calls.clear();
    PlatformSleep(500);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(PlatformTimerCount(), 0u);
}

TEST(RealClockTimer, CallsBackOnItsOwnThreadUntilKilled) {
    static std::atomic<int> calls{0};
    static std::thread::id thread;
    calls = 0;
    const uint32_t id = PlatformStartTimer(5, 1, [](void*) {
        thread = std::this_thread::get_id();
        calls.fetch_add(1);
    }, nullptr);
    ASSERT_NE(id, 0u);
    // Gives up after about a second of waiting, so a timer that never fires fails the test instead
    // of hanging it.
    for (int i = 0; i < 200 && calls.load() < 3; ++i) PlatformSleep(5);
    PlatformKillTimer(id);
    const int after = calls.load();
    EXPECT_GE(after, 3);
    // The thread id is not atomic, so it is read only after the kill has returned and no callback
    // can be writing it.
    EXPECT_NE(thread, std::this_thread::get_id());
    PlatformSleep(30);
    EXPECT_EQ(calls.load(), after);
    EXPECT_EQ(PlatformStartTimer(5, 1, nullptr, nullptr), 0u);
}

// After PlatformKillTimer returns, no callback runs or starts; one that is running is waited for.
TEST(RealClockTimer, KillWaitsForARunningCallbackAndNoneStartsAfter) {
    // Lives on the test's stack while the timer thread uses it, which relies on the kill waiting
    // for a running callback.
    struct Calls {
        std::atomic<bool> inside{false};
        std::atomic<int> count{0};
    } calls;
    const uint32_t id = PlatformStartTimer(2, 1, [](void* context) {
        auto& c = *static_cast<Calls*>(context);
        c.inside = true;
        // Staying inside for 20 ms lets the loop below, which looks about every 5 ms, catch a
        // callback in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.count.fetch_add(1);
        c.inside = false;
    }, &calls);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 400 && !calls.inside.load(); ++i) PlatformSleep(5);
    const bool wasInside = calls.inside.load();
    PlatformKillTimer(id);
    EXPECT_TRUE(wasInside);
    EXPECT_FALSE(calls.inside.load());
    const int after = calls.count.load();
    // Some 25 periods of 2 ms, ample time for a late callback to show.
    PlatformSleep(50);
    EXPECT_FALSE(calls.inside.load());
    EXPECT_EQ(calls.count.load(), after);
}

TEST(RealClockTimer, KilledFromItsOwnCallbackStopsLaterCalls) {
    struct Calls {
        std::atomic<uint32_t> id{0};
        std::atomic<int> count{0};
    } calls;
    // Compared as a baseline at the end, so timers left by others do not matter.
    const uint32_t before = PlatformTimerCount();
    calls.id = PlatformStartTimer(3, 1, [](void* context) {
        auto& c = *static_cast<Calls*>(context);
        // fetch_add returns the old count, so 1 means the second call. Waiting for it gives the
        // starting thread time to store id, which a first call might still read as 0.
        if (c.count.fetch_add(1) == 1) PlatformKillTimer(c.id.load());
    }, &calls);
    ASSERT_NE(calls.id.load(), 0u);
    for (int i = 0; i < 400 && calls.count.load() < 2; ++i) PlatformSleep(5);
    PlatformSleep(40);
    EXPECT_EQ(calls.count.load(), 2);
    EXPECT_EQ(PlatformTimerCount(), before);
}

}  // namespace

namespace {

TEST_F(VirtualClock, TheSimulatedReadSpeedWaitsThroughSleep) {
    testsupport::RawMovie raw;
    for (int i = 0; i < 4; ++i) raw.frames.push_back(testsupport::Filler(5000, uint8_t(i)));
    testsupport::TempFile file(testsupport::Build(raw));
    QuapSetReadSpeed(10000);  // bytes a second: the whole file takes about two seconds
    const uint32_t t0 = PlatformClock();
    Quap* m = QuapOpen(file.path.c_str(), kOpenSimulateSpeed | kOpenPreload, -1);
    ASSERT_NE(m, nullptr);
    // Each read waited its bytes' time at the speed, on the clock that only sleeping moves.
    const uint32_t bytes = 104 + 5 * 4 + 4 + 20000;
    // At 10 bytes a millisecond, 20128 bytes come to 2012 ms, so from 2008 to 2013 ms is accepted.
    EXPECT_GE(PlatformClock() - t0, bytes / 10 - 4);
    EXPECT_LE(PlatformClock() - t0, bytes / 10 + 1);
    // Only sleeping moves this clock, so all the time that passed must have been booked as
    // reading.
    EXPECT_EQ(m->ReadTime, PlatformClock() - t0);
    QuapClose(m);
}

}  // namespace
