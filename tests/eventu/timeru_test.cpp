// User timers: expiry order, deletion and modification, the pool's limits,
// stale handles, and the module's start and stop.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "eventu/eventu_fixture.h"
#include "stack/user/timeru.h"

using namespace eventutest;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLongMs = 100000;  // never expires within a test

tTimerArg toNmtu(std::uint32_t argument)
{
    return {EventSinkNmtu, argument};
}

tTimerEventArg timerEventArg(const Seen& seen)
{
    EXPECT_EQ(seen.type, EventTypeTimer);
    EXPECT_EQ(seen.argSize, sizeof(tTimerEventArg));
    return seen.ArgAs<tTimerEventArg>();
}

std::vector<std::uint32_t> arguments()
{
    std::vector<std::uint32_t> args;
    for (const Seen& seen : recorder().Events())
        args.push_back(timerEventArg(seen).argument);
    return args;
}

std::uint32_t slotOf(tTimerHdl handle)
{
    return handle & 0xFFFF;
}

class UserTimers : public testing::Test
{
protected:
    void SetUp() override
    {
        recorder().Reset();
        registerUserHandlers();
        ASSERT_EQ(eventk_init(), kErrorOk);
        ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
        ASSERT_EQ(timeru_init(), kErrorOk);
    }

    void TearDown() override
    {
        timeru_exit();
        eventu_exit();
        eventk_exit();
        unregisterUserHandlers();
    }
};

struct Start
{
    std::uint32_t timeoutMs;
    std::uint32_t argument;
};

TEST_F(UserTimers, ExpireInTimeOrderStartOrderOnTiesNeverEarly)
{
    const Start starts[] = {{30, 1}, {10, 2}, {20, 3}, {0, 4}, {10, 5}};
    const std::vector<std::uint32_t> expectedOrder = {4, 2, 5, 3, 1};
    std::vector<tTimerHdl> handles(std::size(starts));
    std::vector<Clock::time_point> started(std::size(starts));
    for (std::size_t i = 0; i < std::size(starts); ++i)
    {
        tTimerArg arg = toNmtu(starts[i].argument);
        started[i] = Clock::now();
        ASSERT_EQ(timeru_setTimer(&handles[i], starts[i].timeoutMs, &arg), kErrorOk);
        ASSERT_NE(handles[i], 0u);
    }

    ASSERT_TRUE(recorder().WaitFor(std::size(starts)));
    EXPECT_EQ(arguments(), expectedOrder);
    for (const Seen& seen : recorder().Events())
    {
        tTimerEventArg event = timerEventArg(seen);
        std::size_t i = event.argument - 1;
        EXPECT_EQ(seen.handlerSink, EventSinkNmtu);
        EXPECT_EQ(event.timerHdl, handles[i]) << "argument " << event.argument;
        EXPECT_EQ(event.reserved1, 0u);
        EXPECT_EQ(event.reserved2, 0u);
        EXPECT_GE(seen.when - started[i], std::chrono::milliseconds(starts[i].timeoutMs))
            << "argument " << event.argument << " expired early";
    }
}

// A deleted timer never arrives; a modified one arrives once, with its new
// time-out and argument. The last timer marks the end of the test.
TEST_F(UserTimers, DeletedTimerNeverArrivesModifiedOneArrivesAsModified)
{
    tTimerHdl deleted = 0, modified = 0, plain = 0, last = 0;
    tTimerArg arg = toNmtu(1);
    ASSERT_EQ(timeru_setTimer(&deleted, 20, &arg), kErrorOk);
    arg = toNmtu(2);
    ASSERT_EQ(timeru_setTimer(&modified, 40, &arg), kErrorOk);
    arg = toNmtu(3);
    ASSERT_EQ(timeru_setTimer(&plain, 10, &arg), kErrorOk);
    arg = toNmtu(9);
    ASSERT_EQ(timeru_setTimer(&last, 60, &arg), kErrorOk);

    EXPECT_EQ(timeru_deleteTimer(&deleted), kErrorOk);
    EXPECT_EQ(deleted, 0u);
    tTimerHdl before = modified;
    arg = toNmtu(4);
    EXPECT_EQ(timeru_modifyTimer(&modified, 5, &arg), kErrorOk);
    EXPECT_NE(modified, before);

    ASSERT_TRUE(recorder().WaitFor(3));
    EXPECT_EQ(arguments(), (std::vector<std::uint32_t>{4, 3, 9}));
    EXPECT_EQ(timerEventArg(recorder().Events()[0]).timerHdl, modified);
}

TEST_F(UserTimers, RefusalsAndThePoolOf762)
{
    tTimerArg arg = toNmtu(0);
    tTimerHdl handle = 0x12345;
    EXPECT_EQ(timeru_setTimer(nullptr, 10, &arg), kErrorTimerInvalidHandle);
    EXPECT_EQ(timeru_modifyTimer(nullptr, 10, &arg), kErrorTimerInvalidHandle);
    EXPECT_EQ(timeru_deleteTimer(nullptr), kErrorTimerInvalidHandle);
    for (std::uint32_t timeout : {0x80000000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(timeru_setTimer(&handle, timeout, &arg), kErrorTimerNoTimerCreated) << timeout;
        EXPECT_EQ(handle, 0x12345u) << "a refused start leaves the handle alone";
    }
    EXPECT_EQ(timeru_setTimer(&handle, 10, nullptr), kErrorTimerNoTimerCreated);
    handle = 0xFFFF;  // no pool entry has this number
    EXPECT_EQ(timeru_deleteTimer(&handle), kErrorTimerInvalidHandle);
    handle = 0;
    EXPECT_EQ(timeru_deleteTimer(&handle), kErrorOk) << "nothing to delete";

    // A modify without a timer starts one; the longest time-out is accepted.
    std::vector<tTimerHdl> handles(kTimeruPoolSize, 0);
    ASSERT_EQ(timeru_modifyTimer(&handles[0], kLongMs, &arg), kErrorOk);
    ASSERT_EQ(timeru_setTimer(&handles[1], 0x7FFFFFFF, &arg), kErrorOk);
    for (std::size_t i = 2; i < handles.size(); ++i)
        ASSERT_EQ(timeru_setTimer(&handles[i], kLongMs + static_cast<std::uint32_t>(i), &arg), kErrorOk) << i;
    EXPECT_EQ(std::set<tTimerHdl>(handles.begin(), handles.end()).size(), kTimeruPoolSize);
    EXPECT_EQ(std::count(handles.begin(), handles.end(), 0u), 0);

    tTimerHdl extra = 0;
    EXPECT_EQ(timeru_setTimer(&extra, 10, &arg), kErrorTimerNoTimerCreated) << "timer 763";
    EXPECT_EQ(extra, 0u);
    ASSERT_EQ(timeru_deleteTimer(&handles[400]), kErrorOk);
    EXPECT_EQ(timeru_setTimer(&extra, kLongMs, &arg), kErrorOk) << "a deleted timer is free again";

    // A modify whose new start is refused has still deleted the old timer.
    EXPECT_EQ(timeru_modifyTimer(&handles[5], 0x80000000u, &arg), kErrorTimerNoTimerCreated);
    EXPECT_EQ(handles[5], 0u);
    EXPECT_EQ(timeru_setTimer(&handles[5], kLongMs, &arg), kErrorOk);
}

// An entry goes back to the pool and is taken again at once; the handles of
// its old and new timer still differ, so neither a late event of the old
// timer nor a stale copy of its handle touches the new one.
TEST_F(UserTimers, StaleHandlesNeverMatchANewTimer)
{
    tTimerHdl handle = 0;
    tTimerArg arg = toNmtu(1);
    ASSERT_EQ(timeru_setTimer(&handle, 0, &arg), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(1));
    tTimerHdl expired = timerEventArg(recorder().Events()[0]).timerHdl;
    ASSERT_EQ(expired, handle);

    tTimerHdl staleCopy = handle;
    ASSERT_EQ(timeru_deleteTimer(&handle), kErrorOk);
    arg = toNmtu(2);
    ASSERT_EQ(timeru_setTimer(&handle, 30, &arg), kErrorOk);
    EXPECT_EQ(slotOf(handle), slotOf(expired)) << "the same entry serves the new timer";
    EXPECT_NE(handle, expired);

    EXPECT_EQ(timeru_deleteTimer(&staleCopy), kErrorOk);
    EXPECT_EQ(staleCopy, 0u);
    ASSERT_TRUE(recorder().WaitFor(2)) << "the stale delete cancelled the new timer";
    EXPECT_EQ(timerEventArg(recorder().Events()[1]).timerHdl, handle);

    // The timer is modified after its event was posted but before the owner
    // handled it: the event carries the old handle.
    std::future<void> busy = recorder().HoldNext();
    tStackEvent hold = makeEvent(EventSinkNmtMnu, EventTypeApiUserDef, nullptr, 0);
    ASSERT_EQ(eventu_postEvent(&hold), kErrorOk);
    busy.wait();
    arg = toNmtu(3);
    ASSERT_EQ(timeru_modifyTimer(&handle, 0, &arg), kErrorOk);
    tTimerHdl firstHandle = handle;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (eventucal_getEventCountCircbuf(kEventQueueUserInternal) == 0 && Clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(timeru_modifyTimer(&handle, kLongMs, &arg), kErrorOk);
    recorder().Open();
    ASSERT_TRUE(recorder().WaitFor(4));
    tTimerEventArg late = timerEventArg(recorder().Events()[3]);
    EXPECT_EQ(late.timerHdl, firstHandle);
    EXPECT_NE(late.timerHdl, handle) << "the owner would take a late event for its new timer";
}

// With the thread stopped, each call of timeru_process expires at most one
// due timer.
TEST_F(UserTimers, ProcessExpiresOneDueTimerPerCall)
{
    timeru_stopThread();
    tTimerHdl first = 0, second = 0, later = 0;
    tTimerArg arg = toNmtu(1);
    ASSERT_EQ(timeru_setTimer(&first, 0, &arg), kErrorOk);
    arg = toNmtu(2);
    ASSERT_EQ(timeru_setTimer(&second, 0, &arg), kErrorOk);
    arg = toNmtu(3);
    ASSERT_EQ(timeru_setTimer(&later, kLongMs, &arg), kErrorOk);

    EXPECT_EQ(timeru_process(), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(1));
    EXPECT_EQ(arguments(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(timeru_process(), kErrorOk);
    EXPECT_EQ(timeru_process(), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(2));
    EXPECT_EQ(eventucal_getEventCountCircbuf(kEventQueueUserInternal), 0u);
    EXPECT_EQ(arguments(), (std::vector<std::uint32_t>{1, 2}));
}

// Exit makes every handle stale and refuses new timers; a new start works and
// never hands out a handle of before.
TEST_F(UserTimers, ExitEndsEveryTimerAndAStartAfterItWorks)
{
    EXPECT_EQ(timeru_init(), kErrorNoResource) << "second start while running";
    constexpr auto kOldDue = std::chrono::milliseconds(200);
    tTimerHdl old = 0;
    tTimerArg arg = toNmtu(1);
    const Clock::time_point oldSet = Clock::now();
    ASSERT_EQ(timeru_setTimer(&old, kOldDue.count(), &arg), kErrorOk);
    ASSERT_EQ(timeru_exit(), kErrorOk);
    // A machine that stalled this thread past the due time saw the old
    // timer expire before the exit, as it should.
    const bool exitBeforeDue = Clock::now() - oldSet < kOldDue * 3 / 4;

    tTimerHdl refused = 0;
    EXPECT_EQ(timeru_setTimer(&refused, 0, &arg), kErrorTimerNoTimerCreated);
    ASSERT_EQ(timeru_init(), kErrorOk);
    tTimerHdl renewed = 0;
    arg = toNmtu(2);
    ASSERT_EQ(timeru_setTimer(&renewed, 0, &arg), kErrorOk);
    EXPECT_EQ(slotOf(renewed), slotOf(old));
    EXPECT_NE(renewed, old);
    tTimerHdl staleCopy = old;
    EXPECT_EQ(timeru_deleteTimer(&staleCopy), kErrorOk);

    ASSERT_TRUE(recorder().WaitFor(1));
    // Past the old timer's due time nothing more arrives.
    std::this_thread::sleep_until(oldSet + kOldDue + std::chrono::milliseconds(100));
    if (!exitBeforeDue)
        GTEST_SKIP() << "the old timer was due before the exit";
    EXPECT_EQ(arguments(), std::vector<std::uint32_t>{2}) << "the timer of before the exit fired";
}

} // namespace
