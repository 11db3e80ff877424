// Cyclic transmission without a network: list checks and what each tick
// reports to the error handler when it has nothing it may send.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"
#include "stack/os/hrestimer.h"

namespace {

using namespace std::chrono_literals;

// The data link layer's side, as far as the cyclic module sees it.
struct FakeDll
{
    std::mutex lock;
    std::vector<tPlkError> errors;
    std::vector<tTxFrameBuffer*> errorBuffers;
    int syncCalls = 0;
    std::vector<tTxFrameBuffer*> refill;  // handed over for the next cycle at each sync

    std::vector<tPlkError> takeErrors()
    {
        std::lock_guard<std::mutex> guard(lock);
        return errors;
    }
};

FakeDll* g_dll = nullptr;

tPlkError cbError(tPlkError errorCode, tTxFrameBuffer* pTxBuffer)
{
    std::lock_guard<std::mutex> guard(g_dll->lock);
    g_dll->errors.push_back(errorCode);
    g_dll->errorBuffers.push_back(pTxBuffer);
    return kErrorOk;
}

tPlkError cbSync(void)
{
    std::lock_guard<std::mutex> guard(g_dll->lock);
    ++g_dll->syncCalls;
    if (!g_dll->refill.empty())
        edrvcyclic_setNextTxBufferList(g_dll->refill.data(), static_cast<std::uint32_t>(g_dll->refill.size()));
    return kErrorOk;
}

class EdrvCyclic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_dll = &dll;
        ASSERT_EQ(hrestimer_init(), kErrorOk);
        ASSERT_EQ(edrvcyclic_init(), kErrorOk);
        edrvcyclic_regErrorHandler(cbError);
        edrvcyclic_regSyncHandler(cbSync);
        ASSERT_EQ(edrvcyclic_setMaxTxBufferListSize(4), kErrorOk);
    }
    void TearDown() override
    {
        edrvcyclic_stopCycle(false);
        hrestimer_exit();
        edrvcyclic_exit();
        g_dll = nullptr;
    }

    // Runs the cycle until the error handler has heard `reports` times, then
    // stops it; a list given is handed over for the first tick, as the data
    // link layer does right after the start. Waiting for the reports rather
    // than for a fixed time keeps the test right on a loaded machine, where
    // the timer thread can miss many ticks.
    void runCycles(std::uint32_t cycleUs, std::size_t reports, std::vector<tTxFrameBuffer*> firstList = {})
    {
        ASSERT_EQ(edrvcyclic_setCycleTime(cycleUs), kErrorOk);
        ASSERT_EQ(edrvcyclic_startCycle(true), kErrorOk);
        if (!firstList.empty())
        {
            ASSERT_EQ(edrvcyclic_setNextTxBufferList(firstList.data(), firstList.size()), kErrorOk);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (dll.takeErrors().size() < reports && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(edrvcyclic_stopCycle(false), kErrorOk);
    }

    FakeDll dll;
};

TEST_F(EdrvCyclic, StartWithoutCycleTimeIsRefused)
{
    EXPECT_EQ(edrvcyclic_startCycle(true), kErrorEdrvInvalidCycleLen);
}

TEST_F(EdrvCyclic, NextListChecks)
{
    tTxFrameBuffer a{};
    tTxFrameBuffer b{};
    struct Row
    {
        std::vector<tTxFrameBuffer*> list;
        std::uint32_t count;
        tPlkError expected;
    };
    const Row rows[] = {
        {{&a, &b}, 2, kErrorEdrvInvalidParam},                       // last entry not empty
        {{&a, nullptr}, 0, kErrorEdrvInvalidParam},                  // no entries
        {{&a, &b, &a, &b, nullptr}, 5, kErrorEdrvInvalidParam},      // longer than a list
        {{&a, &b, nullptr}, 3, kErrorOk},
        {{&b, nullptr}, 2, kErrorEdrvNextTxListNotEmpty},            // second in one cycle
    };
    for (const Row& row : rows)
    {
        std::vector<tTxFrameBuffer*> list = row.list;
        EXPECT_EQ(edrvcyclic_setNextTxBufferList(list.data(), row.count), row.expected) << row.count;
    }
}

TEST_F(EdrvCyclic, TickWithoutNextListReportsItAndCycleGoesOn)
{
    runCycles(2000, 3);
    std::vector<tPlkError> errors = dll.takeErrors();
    ASSERT_GE(errors.size(), 3u) << "one report per tick, the cycle keeps running";
    for (std::size_t i = 0; i < errors.size(); ++i)
    {
        EXPECT_EQ(errors[i], kErrorEdrvCurTxListEmpty);
        EXPECT_EQ(dll.errorBuffers[i], nullptr);
    }
    EXPECT_EQ(dll.syncCalls, 0);
}

TEST_F(EdrvCyclic, TickWhileListUnfinishedReportsItAndSendsNothing)
{
    // The frame waits for its slot far beyond the cycle, so every later tick
    // finds the list unfinished.
    tTxFrameBuffer late{};
    late.txFrameSize = 60;
    late.timeOffsetNs = 500000000;
    ASSERT_EQ(edrv_allocTxBuffer(&late), kErrorOk);
    runCycles(2000, 3, {&late, nullptr});
    std::vector<tPlkError> errors = dll.takeErrors();
    ASSERT_GE(errors.size(), 3u);
    for (tPlkError error : errors)
        EXPECT_EQ(error, kErrorEdrvTxListNotFinishedYet);
    EXPECT_FALSE(late.fAwaitsLoopback) << "nothing was sent";
    EXPECT_EQ(dll.syncCalls, 0) << "the first frame had an offset: no sync this cycle";
    edrv_freeTxBuffer(&late);
}

// A frame that could not be sent used to stay at the head of the list, and
// every later tick found the list unfinished: the cycle was over for good.
TEST_F(EdrvCyclic, FailedSendEndsOnlyThisCyclesList)
{
    struct Row
    {
        std::uint32_t offset;    // 0: sent by the cycle tick, else by the slot tick
        tPlkError laterTicks;    // what the ticks after the first report
    };
    // The sync handler refills the list; it runs after the first frame, also
    // when that failed, but not when the first frame waits for its slot.
    const Row rows[] = {{0, kErrorInvalidOperation}, {1000000, kErrorEdrvCurTxListEmpty}};
    for (const Row& row : rows)
    {
        dll.errors.clear();
        dll.errorBuffers.clear();
        tTxFrameBuffer frame{};
        frame.txFrameSize = 60;
        frame.timeOffsetNs = row.offset;
        ASSERT_EQ(edrv_allocTxBuffer(&frame), kErrorOk);  // the driver is down: sending fails
        dll.refill = {&frame, nullptr};
        // A long cycle: the slot tick 1 ms in must come before the next
        // cycle tick, also when the machine is busy.
        runCycles(20000, 3, dll.refill);
        std::vector<tPlkError> errors = dll.takeErrors();
        ASSERT_GE(errors.size(), 3u) << row.offset;
        EXPECT_EQ(errors.front(), kErrorInvalidOperation) << row.offset;
        EXPECT_EQ(dll.errorBuffers.front(), &frame);
        for (std::size_t i = 1; i < errors.size(); ++i)
            EXPECT_EQ(errors[i], row.laterTicks) << row.offset << " tick " << i;
        dll.refill.clear();
        edrv_freeTxBuffer(&frame);
    }
}

// A re-arm the system refuses used to end the cycle without a word.
TEST_F(EdrvCyclic, RefusedRearmOfCycleTimerGoesToErrorHandler)
{
    hrestimer_failNextRearms(1);
    runCycles(2000, 2);
    std::vector<tPlkError> errors = dll.takeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), kErrorTimerNoTimerCreated);
    EXPECT_EQ(errors.back(), kErrorEdrvCurTxListEmpty) << "the cycle runs on after the refusal";
}

TEST_F(EdrvCyclic, StoppedCycleReportsNothingMore)
{
    runCycles(2000, 1);
    std::size_t before = dll.takeErrors().size();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(dll.takeErrors().size(), before);
}

}  // namespace
