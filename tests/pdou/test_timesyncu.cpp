// Time synchronisation, user side: the sync callback, the one hand-over of
// the PC's time and the SoC time.
#include <gtest/gtest.h>

#include "stack/kernel/timesynckcal.h"
#include "stack/user/timesyncu.h"

namespace
{

int appCalls;
tPlkError appAnswer;

tPlkError appSync(void)
{
    ++appCalls;
    return appAnswer;
}

class Timesyncu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appCalls = 0;
        appAnswer = kErrorOk;
        ASSERT_EQ(timesynckcal_init(), kErrorOk);
        ASSERT_EQ(timesyncu_init(appSync), kErrorOk);
        pShm = timesynckcal_getSharedMemory();
    }
    void TearDown() override
    {
        timesyncu_exit();
        timesynckcal_exit();
    }

    // The kernel's side of one cycle: the SoC time of the cycle.
    void kernelPublishesSoc(std::uint32_t sec, std::uint64_t relTime)
    {
        tTimesyncSocTimeRecord& rec = pShm->aSocTime[pShm->socTime.writeIdx];
        rec = tTimesyncSocTimeRecord{sec, 7, relTime, 1, {}};
        timesyncshm_publish(pShm->socTime);
    }

    tTimesyncSharedMemory* pShm = nullptr;
};

TEST_F(Timesyncu, SystemTimeGoesToTheKernelOnceAfterTheFirstGoodSync)
{
    appAnswer = kErrorReject;
    EXPECT_EQ(timesynckcal_sendSyncEvent(), kErrorReject);
    EXPECT_FALSE(timesyncshm_take(pShm->sysTime)) << "a refused sync hands nothing over";

    appAnswer = kErrorOk;
    EXPECT_EQ(timesynckcal_sendSyncEvent(), kErrorOk);
    ASSERT_TRUE(timesyncshm_take(pShm->sysTime));
    EXPECT_GT(pShm->aSysTime[pShm->sysTime.readIdx].sec, 1700000000u);

    EXPECT_EQ(timesynckcal_sendSyncEvent(), kErrorOk);
    EXPECT_FALSE(timesyncshm_take(pShm->sysTime));
    EXPECT_EQ(appCalls, 3);

    // Stopped: the kernel no longer reaches the application.
    timesyncu_exit();
    EXPECT_EQ(timesynckcal_sendSyncEvent(), kErrorOk);
    EXPECT_EQ(appCalls, 3);
}

TEST_F(Timesyncu, SocTime)
{
    tPlkApiSocTimeInfo info{};
    EXPECT_EQ(timesyncu_getSocTime(nullptr), kErrorNoResource);

    kernelPublishesSoc(10, 100);
    kernelPublishesSoc(11, 200);
    ASSERT_EQ(timesyncu_getSocTime(&info), kErrorOk);
    EXPECT_EQ(info.netTime.sec, 11u) << "the newest cycle wins";
    EXPECT_EQ(info.netTime.nsec, 7u);
    EXPECT_EQ(info.relTime, 200u);
    EXPECT_EQ(info.fValidRelTime, 1u);

    // No new cycle: the same time again. A cycle right after a read is
    // never lost.
    ASSERT_EQ(timesyncu_getSocTime(&info), kErrorOk);
    EXPECT_EQ(info.netTime.sec, 11u);
    kernelPublishesSoc(12, 300);
    ASSERT_EQ(timesyncu_getSocTime(&info), kErrorOk);
    EXPECT_EQ(info.netTime.sec, 12u);

    timesyncu_exit();
    EXPECT_EQ(timesyncu_getSocTime(&info), kErrorNoResource);
}

TEST(TimesyncuStart, NeedsTheKernelMemory)
{
    EXPECT_EQ(timesyncu_init(nullptr), kErrorNoResource);
    timesyncu_exit();
}

} // namespace
