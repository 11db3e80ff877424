// High-resolution timers: firing times, handles and their error codes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "stack/os/hrestimer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the timer thread delivered; one record per callback.
struct Tick
{
    tHresTimerEventArg arg;
    Clock::time_point at;
};

std::mutex g_ticksLock;
std::vector<Tick> g_ticks;

tPlkError recordTick(const tHresTimerEventArg* pArg)
{
    std::lock_guard<std::mutex> guard(g_ticksLock);
    g_ticks.push_back({*pArg, Clock::now()});
    return kErrorOk;
}

std::vector<Tick> ticks()
{
    std::lock_guard<std::mutex> guard(g_ticksLock);
    return g_ticks;
}

bool waitForTicks(std::size_t count, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (ticks().size() < count && Clock::now() < end)
        std::this_thread::sleep_for(200us);
    return ticks().size() >= count;
}

class HresTimer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ticks.clear();
        ASSERT_EQ(hrestimer_init(), kErrorOk);
    }
    void TearDown() override { hrestimer_exit(); }
};

// The upper limits only catch a timer that never fires or fires on the wrong
// scale; a loaded machine may wake the thread late.
TEST_F(HresTimer, OneShotNeverFiresBeforeItsTimeNorBeforeOneMillisecond)
{
    struct Row
    {
        std::uint64_t timeNs;
        std::chrono::microseconds earliest;
    };
    const Row rows[] = {
        {300000, 1000us},   // below the floor: 1 ms
        {2500000, 2500us},  // above it: as asked
        {0, 1000us},
    };
    for (const Row& row : rows)
    {
        g_ticks.clear();
        tTimerHdl handle = 0;
        auto start = Clock::now();
        ASSERT_EQ(hrestimer_modifyTimer(&handle, row.timeNs, recordTick, 7, false), kErrorOk);
        ASSERT_TRUE(waitForTicks(1, 500ms)) << row.timeNs;
        Tick tick = ticks().front();
        EXPECT_GE(tick.at - start, row.earliest) << row.timeNs;
        EXPECT_LT(tick.at - start, row.earliest + 200ms) << row.timeNs;
        EXPECT_EQ(tick.arg.timerHdl, handle);
        EXPECT_EQ(tick.arg.argument, 7u);
        EXPECT_EQ(tick.arg.rearmError, kErrorOk);
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(ticks().size(), 1u) << "a one-shot timer fires once";
        EXPECT_EQ(hrestimer_deleteTimer(&handle), kErrorOk);
        EXPECT_EQ(handle, 0u);
    }
}

TEST_F(HresTimer, HandlesCarryIndexAndGeneration)
{
    tTimerHdl first = 0;
    tTimerHdl second = 0;
    tTimerHdl third = 0;
    ASSERT_EQ(hrestimer_modifyTimer(&first, 50000000, recordTick, 0, false), kErrorOk);
    ASSERT_EQ(hrestimer_modifyTimer(&second, 50000000, recordTick, 0, false), kErrorOk);
    EXPECT_EQ(first, 0x10000001u);
    EXPECT_EQ(second, 0x20000001u);
    EXPECT_EQ(hrestimer_modifyTimer(&third, 50000000, recordTick, 0, false), kErrorTimerNoTimerCreated);
    EXPECT_EQ(third, 0u);

    // Resetting a timer gives it the next generation.
    ASSERT_EQ(hrestimer_modifyTimer(&first, 50000000, recordTick, 0, false), kErrorOk);
    EXPECT_EQ(first, 0x10000002u);

    // A freed timer is taken again by the next new one, one generation on.
    ASSERT_EQ(hrestimer_deleteTimer(&second), kErrorOk);
    EXPECT_EQ(second, 0u);
    ASSERT_EQ(hrestimer_modifyTimer(&third, 50000000, recordTick, 0, false), kErrorOk);
    EXPECT_EQ(third, 0x20000002u);
}

TEST_F(HresTimer, BadPlacesAndHandles)
{
    struct Row
    {
        tTimerHdl handle;
        tPlkError modify;
        tPlkError remove;
    };
    const Row rows[] = {
        {0x30000001, kErrorTimerInvalidHandle, kErrorTimerInvalidHandle},
        {0x00000005, kErrorTimerInvalidHandle, kErrorTimerInvalidHandle},
        {0xF0000001, kErrorTimerInvalidHandle, kErrorTimerInvalidHandle},
        {0, kErrorOk, kErrorOk},
    };
    for (const Row& row : rows)
    {
        tTimerHdl handle = row.handle;
        EXPECT_EQ(hrestimer_modifyTimer(&handle, 50000000, recordTick, 0, false), row.modify) << std::hex << row.handle;
        tTimerHdl other = row.handle;
        EXPECT_EQ(hrestimer_deleteTimer(&other), row.remove) << std::hex << row.handle;
        hrestimer_deleteTimer(&handle);
    }
    EXPECT_EQ(hrestimer_modifyTimer(nullptr, 1000000, recordTick, 0, false), kErrorTimerInvalidHandle);
    EXPECT_EQ(hrestimer_deleteTimer(nullptr), kErrorTimerInvalidHandle);
}

TEST_F(HresTimer, StaleDeleteLeavesRunningTimerAndCallersHandle)
{
    tTimerHdl current = 0;
    ASSERT_EQ(hrestimer_modifyTimer(&current, 100000000, recordTick, 0, false), kErrorOk);
    tTimerHdl stale = current;
    ASSERT_EQ(hrestimer_modifyTimer(&current, 3000000, recordTick, 0, false), kErrorOk);
    ASSERT_NE(stale, current);

    EXPECT_EQ(hrestimer_deleteTimer(&stale), kErrorOk);
    EXPECT_NE(stale, 0u) << "the caller's stale handle stays as it was";
    ASSERT_TRUE(waitForTicks(1, 500ms)) << "the running timer was touched";
    EXPECT_EQ(ticks().front().arg.timerHdl, current);
}

TEST_F(HresTimer, DeletedTimerDoesNotFire)
{
    tTimerHdl handle = 0;
    ASSERT_EQ(hrestimer_modifyTimer(&handle, 2000000, recordTick, 0, true), kErrorOk);
    ASSERT_EQ(hrestimer_deleteTimer(&handle), kErrorOk);
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ticks().empty());
}

TEST_F(HresTimer, PeriodicTimerKeepsFiringOnItsGrid)
{
    // Long enough that the grid outweighs any delay of single ticks: the
    // last tick is due after 200 ms; a period twice as long ends 200 ms
    // later, far beyond what a loaded machine adds to one tick.
    constexpr int kTicks = 100;
    constexpr auto kPeriod = 2ms;
    tTimerHdl handle = 0;
    auto start = Clock::now();
    ASSERT_EQ(hrestimer_modifyTimer(&handle, 2000000, recordTick, 0, true), kErrorOk);
    const tTimerHdl set = handle;
    ASSERT_TRUE(waitForTicks(kTicks, 5s));
    hrestimer_deleteTimer(&handle);
    std::vector<Tick> all = ticks();
    for (int k = 0; k < kTicks; ++k)
    {
        EXPECT_EQ(all[k].arg.periodNs, 2000000);
        EXPECT_EQ(all[k].arg.timerHdl, set) << "one setting, many ticks";
        // Tick k is due (k + 1) periods after the start, never sooner.
        EXPECT_GE(all[k].at - start, (k + 1) * kPeriod) << "tick " << k;
    }
    // Late by less than half the grid: a period half as long again or more
    // ends later than that.
    const auto gridEnd = kTicks * kPeriod;
    EXPECT_LT(all[kTicks - 1].at - start, gridEnd + gridEnd / 2) << "the period stays on the grid";
}

// A refused re-arm used to be skipped silently, which ended the cycle.
TEST_F(HresTimer, RefusedRearmIsReportedAndRetried)
{
    tTimerHdl handle = 0;
    ASSERT_EQ(hrestimer_modifyTimer(&handle, 2000000, recordTick, 0, true), kErrorOk);
    hrestimer_failNextRearms(3);
    ASSERT_TRUE(waitForTicks(8, 2s)) << "the timer died after a failed re-arm";
    hrestimer_deleteTimer(&handle);
    std::vector<Tick> all = ticks();
    int reported = 0;
    for (const Tick& tick : all)
        if (tick.arg.rearmError == kErrorTimerNoTimerCreated)
            ++reported;
    // Retries may use up some of the refusals before a tick is due.
    EXPECT_GE(reported, 1);
    EXPECT_EQ(all.back().arg.rearmError, kErrorOk);
}

}  // namespace
