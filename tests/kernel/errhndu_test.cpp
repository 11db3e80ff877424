// Error counters seen through the object dictionary: reads show the kernel's
// live values, writes of thresholds and cumulative counts reach the kernel.
#include <gtest/gtest.h>

#include "stack/kernel/errhndkcal.h"
#include "stack/user/errhndu.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

namespace
{

// The stack's access callback routes the error objects this way.
tPlkError routeErrorObjects(tObdCbParam* pParam, std::uint32_t)
{
    // Record objects go to the triplet handler and per-node objects to the loss-of-PRes handler;
    // any other object is accepted with no action, and the second argument is unused.
    if (errhndu_isRecordObject(pParam->index))
        return errhndu_cbObdAccess(pParam);
    if (errhndu_isNodeObject(pParam->index))
        return errhndu_mnCnLossPresCbObdAccess(pParam);
    return kErrorOk;
}

std::uint32_t readU32(std::uint32_t index, std::uint32_t subIndex)
{
    // A sentinel start value, so a read that writes nothing fails the comparison instead of
    // matching 0.
    std::uint32_t value = 0xDEADBEEF;
    tObdSize size = sizeof(value);
    EXPECT_EQ(obdu_readEntry(index, subIndex, &value, &size), kErrorOk);
    return value;
}

void writeU32(std::uint32_t index, std::uint32_t subIndex, std::uint32_t value)
{
    EXPECT_EQ(obdu_writeEntry(index, subIndex, &value, sizeof(value)), kErrorOk);
}

class ErrhnduTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kernel counter memory comes first, then the dictionary and user-side access with the
        // router, and the error handler last; TearDown releases them in reverse order.
        errhndkcal_init();
        tObdInitParam initParam{};
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, routeErrorObjects), kErrorOk);
        ASSERT_EQ(errhndu_init(), kErrorOk);
        pKernel = errhndkcal_getMemPtr();
    }
    void TearDown() override
    {
        errhndu_exit();
        obdu_exit();
        errhndkcal_exit();
    }
    tErrorCounterObjects* pKernel = nullptr;
};

TEST_F(ErrhnduTest, ReadsShowKernelValues)
{
    pKernel->aMnCnLossPres[0].cumulativeCnt = 3;
    pKernel->aMnCnLossPres[0].thresholdCnt = 14;
    pKernel->aMnCnLossPres[253].thresholdCnt = 7;
    pKernel->cnLossSoc.cumulativeCnt = 5;
    pKernel->cnLossSoc.thresholdCnt = 16;
    pKernel->mnCycTimeExceed.thresholdCnt = 9;
    struct tCase
    {
        std::uint32_t index;
        std::uint32_t subIndex;
        std::uint32_t value;
    };
    // Per-node objects use the node id as subindex, so 254 reads the last array element; 0x1C02
    // subindex 2 is the cycle-time threshold count.
    const tCase cases[] = {
        {0x1C07, 1, 3}, {0x1C08, 1, 14}, {0x1C08, 254, 7}, {0x1C0B, 1, 5}, {0x1C0B, 2, 16}, {0x1C02, 2, 9},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(readU32(c.index, c.subIndex), c.value) << std::hex << c.index << "/" << c.subIndex;
    // Live: a later kernel change shows on the next read.
    pKernel->aMnCnLossPres[0].thresholdCnt = 13;
    EXPECT_EQ(readU32(0x1C08, 1), 13u);
}

TEST_F(ErrhnduTest, WritesReachKernelWhereAllowed)
{
    pKernel->aMnCnLossPres[0].cumulativeCnt = 3;
    // Writes of cumulative counts and thresholds reach the kernel counters at once.
    writeU32(0x1C07, 1, 0);
    EXPECT_EQ(pKernel->aMnCnLossPres[0].cumulativeCnt, 0u);
    writeU32(0x1C09, 1, 15);
    EXPECT_EQ(pKernel->aMnCnLossPres[0].threshold, 15u);
    writeU32(0x1C0D, 3, 24);
    EXPECT_EQ(pKernel->cnLossPreq.threshold, 24u);
    writeU32(0x1C02, 1, 0);
    EXPECT_EQ(pKernel->mnCycTimeExceed.cumulativeCnt, 0u);
    // Threshold counts belong to the kernel: a local write does not reach it.
    pKernel->aMnCnLossPres[0].thresholdCnt = 6;
    writeU32(0x1C08, 1, 99);
    EXPECT_EQ(pKernel->aMnCnLossPres[0].thresholdCnt, 6u);
    // A read after the refused write still shows the kernel's 6, not the 99 that was written.
    EXPECT_EQ(readU32(0x1C08, 1), 6u);
    pKernel->cnCrcErr.thresholdCnt = 2;
    writeU32(0x1C0F, 2, 99);
    EXPECT_EQ(pKernel->cnCrcErr.thresholdCnt, 2u);
}

TEST_F(ErrhnduTest, RestoredDefaultsSetKernelThresholds)
{
    // After both CRC thresholds are set to 1, restoring the general part writes its defaults into
    // the kernel: 15 for both CRC thresholds and 0 for loss of SoC.
    writeU32(0x1C00, 3, 1);
    writeU32(0x1C0F, 3, 1);
    ASSERT_EQ(obdu_accessOdPart(kObdPartGen, kObdDirRestore), kErrorOk);
    EXPECT_EQ(pKernel->mnCrcErr.threshold, 15u);
    EXPECT_EQ(pKernel->cnCrcErr.threshold, 15u);
    EXPECT_EQ(pKernel->cnLossSoc.threshold, 0u);
}

} // namespace
