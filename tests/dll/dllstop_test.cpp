// The data link layer's stop and start never wait for good on the handler
// lock: a thread stuck with it (in a frame handler or a test's frame hook)
// leaves the layer, its queues and the cyclic list behind as they were, by
// the deadline and said in the stack's log, and a new start is refused with
// its reason until that thread returns; then it frees what was left.
#include "dlltest.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/common/stacklog.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"

namespace DllTest
{
namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::mutex linesLock_l;
std::vector<std::string> lines_l;

void takeLine(std::uint32_t, const char* pText)
{
    std::lock_guard<std::mutex> guard(linesLock_l);
    lines_l.emplace_back(pText);
}

std::vector<std::string> stackLines()
{
    std::lock_guard<std::mutex> guard(linesLock_l);
    return lines_l;
}

// A thread that holds the handler lock until it is let go, as a receive
// handler stuck in a hook does.
class StuckHandler
{
public:
    StuckHandler()
        : thread_([this] {
              edrv_lockHandler();
              held_.set_value();
              released_.get_future().wait();
              edrv_unlockHandler();
          })
    {
        held_.get_future().wait();
    }
    ~StuckHandler()
    {
        release();
        thread_.join();
    }
    void release()
    {
        if (!released)
        {
            released = true;
            released_.set_value();
        }
    }

private:
    bool released = false;
    std::promise<void> held_;
    std::promise<void> released_;
    std::thread thread_;
};

// Runs `step` on a thread of its own and waits up to `limit` for it: the
// milliseconds it took, or -1 when it had not returned by then (the stuck
// thread is then let go, so the step can end and the test fail, not hang).
template <typename Step>
long long msTaken(Step step, std::chrono::milliseconds limit, StuckHandler& stuck, tPlkError& result)
{
    const Clock::time_point start = Clock::now();
    std::future<tPlkError> done = std::async(std::launch::async, step);
    if (done.wait_for(limit) != std::future_status::ready)
    {
        stuck.release();
        result = done.get();
        return -1;
    }
    result = done.get();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class DllStop : public Dll
{
protected:
    void SetUp() override
    {
        Dll::SetUp();
        lines_l.clear();
        stacklog_setHook(takeLine);
    }
    void TearDown() override
    {
        stacklog_setHook(nullptr);
        Dll::TearDown();
    }
};

TEST_F(DllStop, AHandlerLockHeldByAStuckThreadLeavesTheLayerBehindByItsDeadline)
{
    bootToFullCycle();
    {
        StuckHandler stuck;
        tPlkError result = kErrorOk;
        const long long stopMs = msTaken(dllk_exit, 6000ms, stuck, result);
        ASSERT_GE(stopMs, 0) << "dllk_exit waited for the stuck thread past 6 s";
        EXPECT_GE(stopMs, 1900);
        EXPECT_LT(stopMs, 4000);
        EXPECT_EQ(result, kErrorOk);
        ASSERT_EQ(stackLines().size(), 1u);
        EXPECT_EQ(stackLines()[0],
                  "Stack stop: the data link layer's handler lock was still held 2000 ms after the stop (a thread "
                  "stuck in a frame handler or hook); the data link layer was left behind as it was");

        // Left as it was: the cycle's state and frames are the stuck
        // thread's to come back to.
        EXPECT_EQ(dllkInstance_g.nmtState, kNmtMsPreOperational2);
        EXPECT_NE(dllkInstance_g.ppTxBufferList, nullptr);

        // The modules stopped after it keep what the stuck thread may use,
        // and wait no more: the lock's holder is known to be stuck.
        for (tPlkError (*pfnExit)(void) : {dllkcal_exit, edrvcyclic_exit})
        {
            const long long exitMs = msTaken(pfnExit, 6000ms, stuck, result);
            ASSERT_GE(exitMs, 0) << "a stop waited for the stuck thread past 6 s";
            EXPECT_LT(exitMs, 500);
        }
        ASSERT_EQ(stackLines().size(), 3u);
        EXPECT_EQ(stackLines()[1], "Stack stop: the data link layer's queues were left behind to a thread stuck with "
                                   "its handler lock");
        EXPECT_EQ(stackLines()[2],
                  "Stack stop: the cyclic frame list was left behind to a thread stuck with the handler lock");

        // A new start while the thread is still stuck is refused and says why.
        const long long startMs = msTaken(dllk_init, 6000ms, stuck, result);
        ASSERT_GE(startMs, 0) << "dllk_init waited for the stuck thread past 6 s";
        EXPECT_LT(startMs, 4000);
        EXPECT_EQ(result, kErrorNoResource);
        ASSERT_EQ(stackLines().size(), 4u);
        EXPECT_EQ(stackLines()[3], "Stack start: the data link layer's handler lock is still held by a thread of "
                                   "the last stack stuck in a frame handler or hook; no new start until it returns");
    }
    // The thread returned: the layer starts (what was left behind freed)
    // and stops as ever.
    ASSERT_EQ(edrvcyclic_init(), kErrorOk);
    ASSERT_EQ(dllkcal_init(), kErrorOk);
    ASSERT_EQ(dllk_init(), kErrorOk);
    EXPECT_EQ(dllkInstance_g.nmtState, kNmtGsOff);
    EXPECT_EQ(dllk_exit(), kErrorOk);
    EXPECT_EQ(dllkcal_exit(), kErrorOk);
    EXPECT_EQ(stackLines().size(), 4u);
    ASSERT_EQ(dllkcal_init(), kErrorOk);
    ASSERT_EQ(dllk_init(), kErrorOk);
}

} // namespace
} // namespace DllTest
