// The cycle on the wire: a list of frames with offsets goes out every cycle
// at its offsets, with the sync handler once per cycle right after the SoC.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "drivernet.h"
#include "stack/os/edrvcyclic.h"
#include "stack/os/hrestimer.h"

namespace drivertest {
namespace {

using namespace std::chrono_literals;

// The data link layer's cycle side: the sync handler hands over the next
// cycle's list, as the real one does one cycle ahead.
struct CycleDll
{
    std::vector<tTxFrameBuffer*> list;
    std::atomic<int> syncCalls{0};
    std::mutex lock;
    std::vector<tPlkError> errors;
};

CycleDll g_cycle;

tPlkError cbSync(void)
{
    ++g_cycle.syncCalls;
    edrvcyclic_setNextTxBufferList(g_cycle.list.data(), static_cast<std::uint32_t>(g_cycle.list.size()));
    return kErrorOk;
}

tPlkError cbError(tPlkError errorCode, tTxFrameBuffer*)
{
    std::lock_guard<std::mutex> guard(g_cycle.lock);
    g_cycle.errors.push_back(errorCode);
    return kErrorOk;
}

class EdrvCyclicNet : public DriverNet
{
protected:
    void SetUp() override
    {
        DriverNet::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(hrestimer_init(), kErrorOk);
        ASSERT_EQ(edrvcyclic_init(), kErrorOk);
        edrvcyclic_regSyncHandler(cbSync);
        edrvcyclic_regErrorHandler(cbError);
    }
    void TearDown() override
    {
        edrvcyclic_stopCycle(false);
        hrestimer_exit();
        edrvcyclic_exit();
        DriverNet::TearDown();
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

TEST_F(EdrvCyclicNet, ListGoesOutEachCycleAtItsOffsets)
{
    constexpr std::uint32_t kCycleUs = 10000;
    tTxFrameBuffer* pSoc = makeFrame(1, 36);
    tTxFrameBuffer* pPreq = makeFrame(3, 40, 1);
    tTxFrameBuffer* pSoa = makeFrame(5, 54);
    pPreq->timeOffsetNs = 2000000;
    pSoa->timeOffsetNs = 1500000;
    g_cycle.list = {pSoc, pPreq, pSoa, nullptr};

    ASSERT_EQ(edrvcyclic_setMaxTxBufferListSize(4), kErrorOk);
    ASSERT_EQ(edrvcyclic_setCycleTime(kCycleUs), kErrorOk);
    ASSERT_EQ(edrvcyclic_startCycle(true), kErrorOk);
    ASSERT_EQ(edrvcyclic_setNextTxBufferList(g_cycle.list.data(), 4), kErrorOk);
    std::this_thread::sleep_for(205ms);
    ASSERT_EQ(edrvcyclic_stopCycle(false), kErrorOk);
    std::this_thread::sleep_for(20ms);
    int syncCalls = g_cycle.syncCalls;

    auto rows = testsupport::tsharkFields(finishCapture(), "", {"epl.mtyp", "frame.time_epoch"});
    std::vector<double> socTimes;
    int lastType = 5;
    double lastTime = 0;
    for (const auto& row : rows)
    {
        int type = std::stoi(row[0]);
        double t = std::stod(row[1]);
        // Order within each cycle: SoC, PReq, SoA; each offset waited.
        int expectedType = lastType == 1 ? 3 : lastType == 3 ? 5 : 1;
        EXPECT_EQ(type, expectedType) << "at " << t;
        if (type == 1)
            socTimes.push_back(t);
        if (type == 3)
        {
            EXPECT_GE(t - lastTime, 0.0019) << "PReq offset";
        }
        if (type == 5)
        {
            EXPECT_GE(t - lastTime, 0.0014) << "SoA offset";
        }
        lastType = type;
        lastTime = t;
    }
    ASSERT_GE(socTimes.size(), 15u);
    EXPECT_EQ(syncCalls, static_cast<int>(socTimes.size())) << "one sync per cycle";
    std::vector<double> intervals;
    for (std::size_t i = 1; i < socTimes.size(); ++i)
        intervals.push_back(socTimes[i] - socTimes[i - 1]);
    EXPECT_NEAR(median(intervals), kCycleUs / 1e6, 0.0005);
    // A timer thread that the machine delays past the next tick (no real-time
    // priority on a busy machine) makes a cycle late; the driver reports that
    // and must go on. Any other error, or late cycles as the rule, is a fault.
    std::lock_guard<std::mutex> guard(g_cycle.lock);
    auto lateCycles = std::count(g_cycle.errors.begin(), g_cycle.errors.end(), kErrorEdrvTxListNotFinishedYet);
    EXPECT_EQ(lateCycles, static_cast<long>(g_cycle.errors.size()))
        << "errors other than a late cycle, first " << g_cycle.errors.front();
    EXPECT_LE(lateCycles, 2) << "late cycles in " << socTimes.size();
}

}  // namespace
}  // namespace drivertest
