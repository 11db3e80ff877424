// The NMT command tests: the rows of both families and their runs.
#include "testcases/nmtcommandtests.h"

#include <chrono>
#include <optional>
#include <thread>

#include "engine/runtimeaccount.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"

namespace Quarvel
{

namespace
{

// Passed as the retry limit to NMTCommandReqWaitForStatusEx.
constexpr int kRetryLimit = 5;
// The cycle count decides the verdict. A state change seen at 0 or 1 cycles passes, 2 to 5 is late
// and gives F1, and above 5 gives F3.
constexpr int kLastLateCount = 5; // a change at count 2 to this is late
// Timeout for WaitForCNState once a command has passed, in milliseconds.
constexpr std::uint32_t kStateWaitMs = 10000;
// The one-byte node list sent with the command only by rows whose withNodeList is set.
constexpr std::uint8_t kNodeListNode1 = 0x02;
// Mask tested against the device description's default of 0x1F82 before any extended command is
// sent.
constexpr std::uint32_t kExtendedCommands = 0x20; // 0x1F82 bit 5
// Rows whose MN state equals this value keep the device held back while the precondition is set.
constexpr std::uint8_t kStatePreOperational2 = 0x5D;

// The state information is kept only when the result object is an NmtCommandResult; any other
// result type drops it silently.
void StoreInfo(TestCaseResultBase& result, const NmtStateInfo& info)
{
    if (auto* nmt = dynamic_cast<NmtCommandResult*>(&result))
        nmt->AddNMTInfo(info);
}

} // namespace

// ---- chapters 3.2.3 to 3.2.5 --------------------------------------------------------

// clang-format off
const NmtStateCommandRow kNmtStartNode = {
    "Testcase_3_2_3_T2", 0x6D, 0x6D, true, 0x21, 0xFD, "Request NmtCmdStartNode (Send by MN stack)",
    "Request NmtCmdStartNode failed", "MNTStartNode", "CS_READY_TO_OPERATE", "CS_OPERATIONAL", "5", false, true,
    &ERR_TC_3_2_3_T2_F1, &ERR_TC_3_2_3_T2_F2, &ERR_TC_3_2_3_T2_F3};

const NmtStateCommandRow kNmtStopNode = {
    "Testcase_3_2_4_T3", 0xFD, 0xFD, false, 0x22, 0x4D, "Request kNmtCmdStopNode", "Request kNmtCmdStopNode failed",
    "NMTStopNode", "CS_OPERATIONAL", "CS_STOPPED", "5", true, false,
    &ERR_TC_3_2_4_T3_F1, &ERR_TC_3_2_4_T3_F2, &ERR_TC_3_2_4_T3_F3};

const NmtStateCommandRow kNmtEnterPreOperational2 = {
    "Testcase_3_2_5_T2", 0x6D, 0x4D, false, 0x23, 0x5D, "Request kNmtCmdEnterPreOperational2",
    "Request kNmtCmdEnterPreOperational2 failed", "NMTEnterPreOperational2", "CS_STOPPED", "CS_PRE_OPERATIONAL_2", "1",
    false, false, &ERR_TC_3_2_5_T2_F1, &ERR_TC_3_2_5_T2_F2, &ERR_TC_3_2_5_T2_F3};
// clang-format on

NmtStateCommandTest::NmtStateCommandTest(const NmtStateCommandRow& row, std::vector<std::string> prerequisites)
    : TestCaseBase(row.id, std::move(prerequisites)), m_row(row)
{
}

std::uint32_t NmtStateCommandTest::GetResultType() const
{
    return RESULT_TYPE_NMT_COMMAND;
}

int NmtStateCommandTest::Prepare(TestCaseResultBase& /*result*/)
{
    // Both start states come from the row.
    return SetToPreConditionState(m_row.mnState, m_row.cnState, false);
}

void NmtStateCommandTest::Finish()
{
    // A row with finishSleeps pauses one second instead of detaching the hooks.
    if (m_row.finishSleeps)
        Pause(1000);
    else
        DetachEdrvCallbacks();
}

int NmtStateCommandTest::Run(TestCaseResultBase& result)
{
    // A failed switch of the MN to MS operational is an internal error; abort and other statuses
    // are returned as they are.
    if (m_row.enterMsOperational)
    {
        LogDebug::Log(kLogTcxMsg, "Request kNmtEventEnterMsOperational");
        const int status = TransitStateWithEvent(kNmtEventEnterMsOperational, kNmtMsOperational);
        if (status == TC_RET_FAILED)
        {
            LogDebug::Log(kLogTcxErr, "kNmtEventEnterMsOperational failed");
            return TC_RET_INTERNAL_ERROR;
        }
        if (status != TC_RET_OK)
            return status;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, m_row.requestLine);
    int cycles = 0;
    NmtStateInfo info;
    // cycles and info are filled by the call even when it fails; the verdict below reads both.
    const int status = NMTCommandReqWaitForStatusEx(m_row.command, kDutNodeId, m_row.expected, nullptr, 0, &cycles,
                                                    kRetryLimit, &info);
    StoreInfo(result, info);

    // Builds one error from the row. F2 leaves out the command and from-state arguments, and names
    // the target state only when f2NamesState is set. F1 adds its cycle count, and F3 the row's
    // cycle text and the state actually seen. It always returns TC_RET_FAILED.
    const auto record = [&](const std::string& label)
    {
        const ResultDescriptionFormatString& text = label == "F1" ? *m_row.f1 : label == "F2" ? *m_row.f2 : *m_row.f3;
        ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, text);
        if (label != "F2")
        {
            d->SetArgument("{60}", m_row.commandName);
            d->SetArgument("{51}", m_row.fromState);
        }
        if (label != "F2" || m_row.f2NamesState)
            d->SetArgument("{52}", m_row.toState);
        if (label == "F1")
        {
            d->SetArgument("{11}", "1");
            d->SetArgument("{10}", std::to_string(cycles));
        }
        else if (label == "F3")
        {
            d->SetArgument("{11}", m_row.f3Cycles);
            d->SetArgument("{50}", Convert::XMLGetNmtCNState(info.actualState));
        }
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        return TC_RET_FAILED;
    };

    if (status == TC_RET_FAILED)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, m_row.failedLine);
        // A failure before any cycle was counted is F2; a failure after at least one is F3.
        return cycles == 0 ? record("F2") : record("F3");
    }
    if (status != TC_RET_OK)
        return status;
    // Trace: cycles 3 gives F1, cycles 6 gives F3, and 0 or 1 fall through to pass.
    if (cycles >= 2 && cycles <= kLastLateCount)
        return record("F1");
    if (cycles > kLastLateCount)
        return record("F3");
    return TC_RET_OK;
}

// ---- chapter 3.2.7 -------------------------------------------------------------------------

const NmtCommandRow kNmtCommandTests[8] = {
    {"Testcase_3_2_7_T2_1", 2, 0x5D, 0x5D, 0x22, false, 0x4D, "T3_2_7_T2_", "MNTStopNode", nullptr, "CS_STOPPED"},
    {"Testcase_3_2_7_T2_2", 2, 0x6D, 0x6D, 0x22, false, 0x4D, "T3_2_7_T2_", "MNTStopNode", nullptr, "CS_STOPPED"},
    {"Testcase_3_2_7_T3_1", 3, 0x5D, 0x5D, 0x42, true, 0x4D, "T3_2_7_T3_", "MNTStopNodeEx", nullptr, "CS_STOPPED"},
    {"Testcase_3_2_7_T3_2", 3, 0x6D, 0x6D, 0x42, true, 0x4D, "T3_2_7_T3_", "MNTStopNodeEx", nullptr, "CS_STOPPED"},
    {"Testcase_3_2_7_T3_3", 3, 0xFD, 0xFD, 0x42, true, 0x4D, "T3_2_7_T3_", "MNTStopNodeEx", nullptr, "CS_STOPPED"},
    {"Testcase_3_2_7_T4", 4, 0xFD, 0x4D, 0x43, true, 0x5D, "T3_2_7_T4_", "NMTEnterPreOperational2Ex", "CS_STOPPED",
     "CS_PRE_OPERATIONAL_2"},
    {"Testcase_3_2_7_T5_1", 5, 0xFD, 0xFD, 0x23, true, 0x5D, "E3_2_7_T5_", nullptr, "CS_OPERATIONAL",
     "CS_PRE_OPERATIONAL_2"},
    {"Testcase_3_2_7_T5_2", 5, 0xFD, 0xFD, 0x43, true, 0x5D, "E3_2_7_T5_", nullptr, "CS_OPERATIONAL",
     "CS_PRE_OPERATIONAL_2"},
};

NmtCommandTest::NmtCommandTest(const NmtCommandRow& row, std::vector<std::string> prerequisites)
    : TestCaseBase(row.id, std::move(prerequisites)), m_row(row)
{
}

std::uint32_t NmtCommandTest::GetResultType() const
{
    return RESULT_TYPE_NMT_COMMAND;
}

// Only kind-2 rows restore defaults here. Every kind sets its precondition inside Run, after the
// optional hold.
int NmtCommandTest::Prepare(TestCaseResultBase& /*result*/)
{
    return m_row.kind == 2 ? RestoreDefaults(true) : TC_RET_OK;
}

void NmtCommandTest::Finish()
{
    // Kind-2 rows keep their hooks attached at the end.
    if (m_row.kind != 2)
        DetachEdrvCallbacks();
}

// All three labels share the chapter texts. Kind 3 also writes a fixed debug line with the
// expected state as a number. A missing command name or from-state is derived from the command or
// the CN state, so the T2 and T3 rows name the state they started in.
void NmtCommandTest::AddError(TestCaseResultBase& result, const char* label, const NmtStateInfo& info, int cycles)
{
    const std::string name = label;
    const ResultDescriptionFormatString& text = name == "F1"   ? ERR_TC_3_2_7_T2to5_F1
                                                : name == "F2" ? ERR_TC_3_2_7_T2to5_F2
                                                               : ERR_TC_3_2_7_T2to5_F3;
    if (m_row.kind == 3)
    {
        const char* line = name == "F1"   ? "<FAIL> 3.2.7.T3.F1: Device shall change its state to %d within t1 + t3, "
                                            "upon MN sending command kNmtCmdStopNodeEx."
                           : name == "F2" ? "<FAIL> 3.2.7.T3.F2: Device shall respond to StatusRequests after MN "
                                            "issues command kNmtCmdStopNodeEx."
                                          : "<FAIL> 3.2.7.T3.F3: Device shall change its state to %d upon MN sending "
                                            "command kNmtCmdStopNodeEx.";
        LogDebug::Log(kLogTcxMsg, line, static_cast<int>(m_row.expected));
    }
    ErrorDescription* d = result.AddError(m_row.errorPrefix + name)->Add(FATAL, text);
    if (name != "F2")
    {
        d->SetArgument("{60}", m_row.commandName != nullptr ? m_row.commandName
                                                            : Convert::XMLGetNmtCommandState(m_row.command));
        d->SetArgument("{51}", m_row.fromState != nullptr ? m_row.fromState : Convert::XMLGetNmtCNState(m_row.cnState));
        d->SetArgument("{52}", m_row.toState);
    }
    if (name == "F1")
    {
        d->SetArgument("{11}", "1");
        d->SetArgument("{10}", std::to_string(cycles));
    }
    else if (name == "F3")
    {
        // The F3 text always cites five cycles, unlike the rows of the other family.
        d->SetArgument("{11}", "5");
        d->SetArgument("{50}", Convert::XMLGetNmtCNState(info.actualState));
    }
    // The StopNodeEx test records its F2 without a test-log line.
    if (m_row.kind == 3 && name == "F2")
        LogDebug::Log(kLogTcxErr, d->GetDescription());
    else
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

int NmtCommandTest::Run(TestCaseResultBase& result)
{
    // Bit 0x40 marks the Ex commands: 0x42 and 0x43 are checked, 0x22 and 0x23 are not.
    const bool extended = (m_row.command & 0x40) != 0;
    if (extended)
    {
        std::uint32_t features = 0;
        // The default comes from the device description, not from the device; a read failure ends
        // the run as an unexpected error.
        if (!GetOBDDefaultValue("1F82", features))
        {
            LogDebug::Log(kLogTcxErr, "GetOBDDefaultValue(1F82) failed");
            return UnexpectedError(result, "Read Object 0x1F82 default (from XDD) failed");
        }
        // Without bit 5 the device does not claim the Ex commands, so an INFO F4 is recorded and
        // the test counts as not supported.
        if ((features & kExtendedCommands) == 0)
        {
            ErrorDescription* d = result.AddError(m_row.errorPrefix + std::string("F4"))->Add(INFO, ERR_TC_3_2_7_Tn_F4);
            Log(LogTestLevel::INFO, kLogTcxMsg, d->GetDescription());
            return TC_RET_NOT_SUPPORTED;
        }
    }

    // An MN in MS_PRE_OPERATIONAL_2 would send EnableReadyToOperate by itself
    // as soon as the device joins its cycle, and the command would meet the
    // device on its way to READY_TO_OPERATE. Held back, the device stays in
    // PRE_OPERATIONAL_2 until the command comes.
    std::optional<DeviceBootStep2Hold> hold;
    // Applies only to the rows starting in 0x5D (T2_1 and T3_1). The hold lives until Run returns.
    if (m_row.mnState == kStatePreOperational2)
        hold.emplace(*this);
    if (m_row.kind == 2)
        Log(LogTestLevel::INFO, kLogTcxMsg, "SetMNtoPreConditionState");
    else
        LogDebug::Log(kLogTcxMsg, "SetMNtoPreConditionState");
    // Only TC_RET_FAILED lets the run go on; any other non-OK status is returned at once.
    int status = SetToPreConditionState(m_row.mnState, m_row.cnState, false);
    // A failed start condition still sends the command, but can no longer pass.
    const bool preconditionFailed = status == TC_RET_FAILED;
    if (preconditionFailed)
        LogDebug::Log(kLogTcxErr, "SetMNtoPreConditionState failed");
    else if (status != TC_RET_OK)
        return status;

    static const char* const kRequestLines[] = {"Request kNmtCmdStopNode", "Request kNmtCmdStopNodeEx",
                                                "Request NMTEnterPreOperational2Ex",
                                                "Request NMTEnterPreOperational2."};
    // kind 2..5 maps to index 0..3, so every row's kind must lie in that range.
    const char* request = kRequestLines[m_row.kind - 2];
    Log(LogTestLevel::INFO, kLogTcxMsg, request);
    const std::uint8_t nodeList = kNodeListNode1;
    int cycles = 0;
    NmtStateInfo info;
    status = NMTCommandReqWaitForStatusEx(m_row.command, kDutNodeId, m_row.expected,
                                          m_row.withNodeList ? &nodeList : nullptr, m_row.withNodeList ? 1 : 0, &cycles,
                                          kRetryLimit, &info);
    StoreInfo(result, info);

    // As in the other family, zero cycles gives F2 and anything more gives F3. Only the log line
    // differs by kind.
    if (status == TC_RET_FAILED)
    {
        switch (m_row.kind)
        {
            case 2:
                Log(LogTestLevel::FATAL, kLogTcxErr, "Request kNmtCmdStopNode failed:%d", status);
                break;
            case 3:
                Log(LogTestLevel::FATAL, kLogTcxErr, "Request kNmtCmdStopNodeEx failed");
                break;
            default:
                LogDebug::Log(kLogTcxErr, "%s failed", request);
                break;
        }
        AddError(result, cycles == 0 ? "F2" : "F3", info, cycles);
        return TC_RET_FAILED;
    }
    if (status != TC_RET_OK)
    {
        if (m_row.kind == 2)
            LogDebug::Log(kLogTcxErr, "Request kNmtCmdStopNode failed:%d", status);
        return status;
    }
    // Trace: cycles 0 gives F2 even after a failed precondition. A failed precondition with cycles
    // 1 gives F3. Otherwise cycles 3 gives F1 and cycles 7 gives F3.
    if (preconditionFailed || cycles > 1)
    {
        const char* label = cycles == 0 ? "F2" : preconditionFailed || cycles > kLastLateCount ? "F3" : "F1";
        AddError(result, label, info, cycles);
        return TC_RET_FAILED;
    }

    // Passed: let the MN's view catch up; only an abort changes the outcome.
    if (m_row.kind == 5)
        return TC_RET_OK;
    // Kinds 2 and 3 expect 0x4D, which counts as stopped; kind 4 expects 0x5D.
    const bool stopped = m_row.expected == 0x4D;
    const char* waitLine = stopped ? "wait for stack to regognize that the DUT is stopped"
                                   : "wait for stack to regognize that the DUT is PreOp2";
    if (m_row.kind == 3)
        Log(LogTestLevel::INFO, kLogTcxMsg, waitLine);
    else
        LogDebug::Log(kLogTcxMsg, waitLine);
    // The state word is 0x100 ORed with the byte, for example 0x4D gives 0x014D.
    status = WaitForCNState(static_cast<unsigned short>(0x100 | m_row.expected), kStateWaitMs);
    if (status == TC_RET_USER_ABORT)
        return status;
    // A wait that fails without an abort is only logged; the test still passes.
    if (status != TC_RET_OK)
        LogDebug::Log(kLogTcxErr,
                      stopped ? "WaitForCNState(kNmtCsStopped) failed:%d"
                              : "WaitForCNState(kNmtCsPreOperational2) failed:%d",
                      status);
    return TC_RET_OK;
}

} // namespace Quarvel
