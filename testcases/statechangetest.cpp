// The PRE_OPERATIONAL_1 to PRE_OPERATIONAL_2 test: the transmit hook starts
// the count at the MN's first request SoA in PRE_OPERATIONAL_2, the receive
// hook counts the device's StatusResponses and posts one test event.
#include "testcases/statechangetest.h"

#include "result/errorcatalogue.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

constexpr std::uint8_t kStatePreOp2 = 0x5D;
constexpr int kMaxCount = 5;
constexpr int kEventWaitMs = 10000;
constexpr int kTakenEventWaitMs = 100;  // the hook is done: its event is there or was taken

} // namespace

TC3_2_1T2::TC3_2_1T2(std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_2_1_T2", std::move(prerequisites))
{
}

std::uint32_t TC3_2_1T2::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_2_1T2::Prepare(TestCaseResultBase& /*result*/)
{
    m_watch.store(0);
    m_count.store(0);
    m_outcome.store(0);
    return WaitOnConfigDoneEvent();
}

void TC3_2_1T2::Finish()
{
    DetachEdrvCallbacks();
}

std::uint32_t TC3_2_1T2::OnFrameTransmit(tPlkFrame* frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame);
    if (m_watch.load() != 0 || b == nullptr || b[16] != kMnNodeId || b[14] != 0x05 || (b[20] != 1 && b[20] != 2) ||
        b[17] != kStatePreOp2)
        return kEdrvRawSend;
    LogDebug::Log(kLogTcxMsg, "first SOA with MN PREOP2");
    m_watch.store(1);
    SetFilter(kEdrvRawFilterSoa | kEdrvRawFilterAsnd);
    return kEdrvRawSend;
}

std::uint32_t TC3_2_1T2::OnFrameReceived(tPlkFrame* frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame);
    if (m_watch.load() != 1 || b == nullptr || b[16] != kDutNodeId || b[14] != 0x06 || b[17] != 0x02)
        return kEdrvRawSend;
    const int count = m_count.fetch_add(1) + 1;
    if (b[20] == kStatePreOp2)
    {
        LogDebug::Log(kLogTcxMsg, "CN is PreOP2");
        m_outcome.store(0);
        m_watch.store(2);
        SetFilter(0);
        TestEvent(0);
    }
    else if (count > kMaxCount)
    {
        LogDebug::Log(kLogTcxMsg, "MAX_COUNT reached");
        m_outcome.store(1);
        m_watch.store(2);
        SetFilter(0);
        TestEvent(1);
    }
    return kEdrvRawSend;
}

int TC3_2_1T2::Run(TestCaseResultBase& result)
{
    const auto fail = [&](const char* label, const ResultDescriptionFormatString& constant)
    {
        ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, constant);
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        return TC_RET_FAILED;
    };

    AttachEdrvCallbacks(kEdrvRawFilterSoa);
    Log(LogTestLevel::INFO, "Wait for MS_PRE_OPERATION_2");
    int status = TransitStateWithEvent(kNmtEventTimerMsPreOp2, kNmtMsPreOperational2);
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxErr, "MN transition to PreOP2 failed");
        return TC_RET_INTERNAL_ERROR;
    }
    if (status != TC_RET_OK)
        return status;
    Log(LogTestLevel::INFO, "MN reached MS_PRE_OPERATION_2");
    Log(LogTestLevel::INFO, kLogTcxMsg, "Wait for test event from framehandler");

    // A device that answers at once may have given its answers before the
    // MN's own state change reached this thread; the wait for that change
    // then took the hook's test event. The hook's outcome stands for it.
    const bool fHookDone = m_watch.load() == 2;
    int value = 0;
    {
        // The device's StatusResponses are this wait's subject: none at all
        // is its own finding (F2), as with a device silent in
        // PRE_OPERATIONAL_2, where the MN asks it for nothing else.
        const SilenceIsTheTest judged(*this);
        status = WaitOnTestEvent(value, fHookDone ? kTakenEventWaitMs : kEventWaitMs);
    }
    if (status == TC_RET_FAILED && fHookDone)
    {
        value = m_outcome.load();
        status = TC_RET_OK;
    }
    if (status == TC_RET_FAILED)
    {
        Log(LogTestLevel::WARN, kLogTcxWrn, "event timeout error");
        return fail("F2", ERR_TC_3_2_1_T2_F2);
    }
    if (status != TC_RET_OK)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "wait on failed with %d", status);
        return status;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "Test event received");
    const int count = m_count.load();
    if (count == 0)
        return fail("F2", ERR_TC_3_2_1_T2_F2);
    if (value != 0)
        return fail("F3", ERR_TC_3_2_1_T2_F3);
    if (count <= 2)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Device changed state within timeout.");
        return TC_RET_OK;
    }
    return fail("F1", ERR_TC_3_2_1_T2_F1);
}

} // namespace Quarvel
