// The PRes frame tests: the hook state machines (isochronous path: the MN's
// PReq, then the device's PRes; async-only path and STOPPED: a dummy PReq
// after an SoC, then any PRes is unexpected), and the judgement of a PRes.
#include "testcases/presframetests.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/runtimeaccount.h"
#include "result/convert.h"
#include "result/errorcatalogue.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

// Message-type values compared with byte 14 of a frame.
constexpr std::uint8_t kTypeSoc = 0x01;
constexpr std::uint8_t kTypePReq = 0x03;
constexpr std::uint8_t kTypePRes = 0x04;
// NMT state the device is brought to in TC3_2_5T1::Prepare and must then report at byte 20 of its
// StatusResponse.
constexpr std::uint8_t kStateStopped = 0x4D;
constexpr std::uint32_t kIsochronous = 0x01; // 0x1F82 bit 0
// Upper bound for the PRes size check; a larger PResActPayloadLimit from the XDD is cut down to
// this.
constexpr std::uint32_t kIsochronousMaxPayload = 1490;
// Milliseconds Run waits for a hook event: 2000 in the state tests, 10000 for STOPPED.
constexpr int kPResWaitMs = 2000;
constexpr int kSocWaitMs = 10000;
// Size asked of GetDummyFrame; ArmDummyPReq writes bytes 0 to 5, 14, 22 and 23 of it.
constexpr int kDummyPReqSize = 60;

const std::uint8_t* Bytes(const tPlkFrame* frame)
{
    return reinterpret_cast<const std::uint8_t*>(frame);
}

// Only source, destination, type and state are set; the other expected fields keep PResFrameInfo's
// defaults.
PResFrameInfo Expected(std::uint8_t source, std::uint8_t destination, std::uint8_t state)
{
    PResFrameInfo info;
    info.srcNodeId = source;
    info.dstNodeId = destination;
    info.messageType = kTypePRes;
    info.nmtState = state;
    return info;
}

} // namespace

// clang-format off
const PResTestRow kPResPreOperational2 = {
    "Testcase_3_2_2_T1", 0x5D, 0x5D, 0x5D, false, true, kLogTcxMsg, kLogTcxMsg, kLogTcxErr, "", "",
    false, false, "F1", "F3", "F2", "", "", "", "", "", "", "",
    &ERR_TC_3_2_2_T1_F1, &ERR_TC_3_2_2_T1_F3, &ERR_TC_3_2_2_T1_F2, nullptr, nullptr, nullptr};

// Rows are positional and follow the field order of PResTestRow, so a field added there must be
// added at the same place in all three rows.
const PResTestRow kPResReadyToOperate = {
    "Testcase_3_2_3_T1", 0x6D, 0x6D, 0x6D, true, true, kLogTcmMsg, kLogTcmMsg, kLogTcmErr,
    "PRes[size] <= maxsize", "nmtStatus == 0x6D (CS_READY_TO_OPERATE)", true, false,
    "F1", "F3", "F2", "F4", "F5", "F7", "F6", "F8", "F9", "F10",
    &ERR_TC_3_2_3_T1_F1, &ERR_TC_3_2_3_T1_F3, &ERR_TC_3_2_3_T1_F2, &ERR_TC_3_2_3_T1_Fxn, &ERR_TC_3_2_3_T1_Fxs,
    &ERR_TC_3_2_3_T1_F9};

// judgeRd is false and allFields true, so the empty rd label and null rdText are not reached;
// msPdovToTestLog false keeps the MS and pdov pass lines in the debug log, and pdovDetailLine adds
// the F7 detail line.
const PResTestRow kPResOperational = {
    "Testcase_3_2_4_T1", 0xFD, 0xFD, 0xFD, true, false, kLogTcxMsg, kLogTcxMsg, kLogTcxErr,
    "PRes[size] < maxsize", "nmtStatus == 0xFD (OPERATIONAL)", false, true,
    "F1", "F3", "", "F2", "F4", "F6", "F5", "F7", "F8", "F9",
    &ERR_TC_3_2_4_T1_F1, &ERR_TC_3_2_4_T1_F3, nullptr, &ERR_TC_3_2_4_T1_Fxn, &ERR_TC_3_2_4_T1_Fxs,
    &ERR_TC_3_2_4_T1_F8};
// clang-format on

// ---- shared -------------------------------------------------------------------

PResTestBase::PResTestBase(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t PResTestBase::GetResultType() const
{
    return RESULT_TYPE_POLL_RESPONSE;
}

void PResTestBase::Finish()
{
    // Also puts the driver's own dummy frame back.
    DetachEdrvCallbacks();
}

// Reads fixed offsets of the copied frame: 14 type, 15 destination, 16 source, 17 state, 18 flags,
// 19 priority and RS, 20 pdov, 22 and 23 size. Example: b[19] = 0x1B gives priority 3 and RS 1;
// b[22] = 0x28 with b[23] = 0x01 gives size 296.
PollResponseInfo PResTestBase::Decode(const std::uint8_t* b, const PResFrameInfo& expected)
{
    PollResponseInfo info;
    PResFrameInfo& r = info.received;
    r.srcNodeId = b[16];
    r.dstNodeId = b[15];
    r.EN = (b[18] & 0x10) != 0;
    r.MS = (b[18] & 0x20) != 0;
    r.RD = (b[18] & 0x01) != 0;
    r.messageType = b[14];
    r.nmtState = b[17];
    r.priority = static_cast<std::uint8_t>((b[19] >> 3) & 0x07);
    // RS is reduced to 0 or 1: any of the three low bits set counts as 1.
    r.RS = (b[19] & 0x07) != 0 ? 1 : 0;
    r.size = static_cast<std::uint16_t>(b[22] | (b[23] << 8));
    info.expected = expected;
    return info;
}

bool PResTestBase::ArmDummyPReq(TestCaseResultBase& result)
{
    if (!RequireIdentFrame(result))
        return false;
    auto* dummy = reinterpret_cast<std::uint8_t*>(GetDummyFrame(kDummyPReqSize));
    if (dummy == nullptr)
    {
        UnexpectedError(result, "No dummy frame of the driver");
        return false;
    }
    // Bytes 6 to 11 of the kept IdentResponse, its Ethernet source address, become the dummy's
    // destination address.
    std::memcpy(dummy, Bytes(GetIdentFrameHdl()) + 6, 6);
    dummy[14] = kTypePReq;
    // Size field zero: the dummy PReq carries no payload.
    dummy[22] = 0;
    dummy[23] = 0;
    // The state is set before the hook is attached, so the first SoC the hook sees already finds
    // HOOK_WAIT_SOC.
    m_hookState.store(HOOK_WAIT_SOC);
    AttachEdrvCallbacks(kEdrvRawFilterSoc);
    return true;
}

bool PResTestBase::ReadFeatureFlags(TestCaseResultBase& result, std::uint32_t& flags)
{
    if (GetOBDDefaultValue("1F82", flags))
        return true;
    LogDebug::Log(kLogTcxErr, "GetOBDDefaultValue(1F82) failed");
    UnexpectedError(result, "Read Object 0x1F82 default (from XDD) failed");
    return false;
}

void PResTestBase::Deliver(int from, const tPlkFrame* frame, int value)
{
    // from is a copy, so a failed exchange changes nothing shared; of two hook calls racing, only
    // the one still finding the expected state posts, and a later frame cannot overwrite the copy.
    if (!m_hookState.compare_exchange_strong(from, HOOK_IDLE))
        return;
    // A null frame, as from the second SoC in STOPPED, leaves m_frame as it was.
    if (frame != nullptr)
        std::memcpy(m_frame.data(), frame, kCopySize);
    SetFilter(0);
    TestEvent(value);
}

void PResTestBase::AddFrames(TestCaseResultBase& result, const PollResponseInfo& info)
{
    // Frames are added only when the result is a PollResponseResult; any other result is left
    // without them.
    if (auto* pres = dynamic_cast<PollResponseResult*>(&result))
        pres->AddResponseFrames(info);
}

// ---- PRE_OPERATIONAL_2, READY_TO_OPERATE, OPERATIONAL ---------------------------

PResStateTest::PResStateTest(const PResTestRow& row, std::vector<std::string> prerequisites)
    : PResTestBase(row.id, std::move(prerequisites)), m_row(row)
{
}

int PResStateTest::Prepare(TestCaseResultBase& /*result*/)
{
    // Reset so a hook state left by an earlier run cannot match a frame before Run arms the hooks.
    m_hookState.store(HOOK_IDLE);
    return SetToPreConditionState(m_row.mnState, m_row.cnState, false);
}

std::uint32_t PResStateTest::OnFrameTransmit(tPlkFrame* frame)
{
    const std::uint8_t* b = Bytes(frame);
    int state = m_hookState.load();
    // The first SoC after arming answers kEdrvRawSendDummy and moves to HOOK_DUMMY_SENT; the
    // filter then passes PRes frames so OnFrameReceived can catch an answer.
    if (state == HOOK_WAIT_SOC && b[14] == kTypeSoc)
    {
        if (!m_hookState.compare_exchange_strong(state, HOOK_DUMMY_SENT))
            return kEdrvRawSend;
        SetFilter(kEdrvRawFilterPres);
        LogDebug::Log(m_row.hookLevel, "SOC received tail dummy PReq");
        return kEdrvRawSendDummy;
    }
    // Only PRE_OPERATIONAL_2 takes any PReq (node 1 is the only node polled).
    if (state == HOOK_WAIT_PREQ && b[14] == kTypePReq && (!m_row.allFields || b[15] == kDutNodeId))
    {
        // Taken before the exchange; only a row with allFields false logs the delay from it.
        m_preqSentNs = GetTimeInNS();
        if (!m_hookState.compare_exchange_strong(state, HOOK_WAIT_PRES))
            return kEdrvRawSend;
        SetFilter(kEdrvRawFilterPres);
        LogDebug::Log(m_row.hookLevel, m_row.allFields ? "PReq send by MN => wait for PRes" : "PReq send");
    }
    return kEdrvRawSend;
}

std::uint32_t PResStateTest::OnFrameReceived(tPlkFrame* frame)
{
    const std::uint8_t* b = Bytes(frame);
    const int state = m_hookState.load();
    if (b[14] != kTypePRes)
        return kEdrvRawSend;
    // A PRes from the device after the dummy posts 1 for allFields rows and 2 otherwise; with
    // allFields false Run does not read the value and judges by the isochronous flag.
    if (state == HOOK_DUMMY_SENT && b[16] == kDutNodeId)
    {
        LogDebug::Log(m_row.hookLevel, "unexpected PRes received");
        Deliver(state, frame, m_row.allFields ? 1 : 2);
    }
    // READY_TO_OPERATE and OPERATIONAL take any PRes after the PReq.
    else if (state == HOOK_WAIT_PRES && (m_row.allFields || b[16] == kDutNodeId))
    {
        if (m_row.allFields)
            LogDebug::Log(m_row.hookLevel, "PRes received");
        else
            LogDebug::Log(m_row.hookLevel, "PRes received: %dns",
                          static_cast<int>(static_cast<std::uint32_t>(GetTimeInNS() - m_preqSentNs)));
        Deliver(state, frame, 2);
    }
    return kEdrvRawSend;
}

void PResStateTest::AddError(TestCaseResultBase& result, const char* label, const ResultDescriptionFormatString& text)
{
    // FATAL entry under the row's label, its description copied to the test log.
    ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, text);
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

void PResStateTest::NumberError(TestCaseResultBase& result, const char* label, const char* name, std::uint32_t received,
                                std::uint32_t receivedWidth, std::uint32_t expected, std::uint32_t expectedWidth)
{
    // The size check is told apart by comparing the label text with m_row.size: in
    // kPResOperational label F8 takes sizeText, F2 takes numberText.
    const ResultDescriptionFormatString& text =
        std::strcmp(label, m_row.size) == 0 ? *m_row.sizeText : *m_row.numberText;
    ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, text);
    // Placeholders: {0} field name, {1} and {2} received and expected in decimal, {3} and {4} in
    // hex at the given widths; a source of 5 gives {1} 5 and {2} 1.
    d->SetArgument("{0}", name);
    d->SetArgument("{3}", Convert::ValueToHex(received, receivedWidth));
    d->SetArgument("{1}", std::to_string(received));
    d->SetArgument("{4}", Convert::ValueToHex(expected, expectedWidth));
    d->SetArgument("{2}", std::to_string(expected));
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

int PResStateTest::Run(TestCaseResultBase& result)
{
    std::uint32_t features = 0;
    // ReadFeatureFlags has already recorded the unexpected error.
    if (!ReadFeatureFlags(result, features))
        return TC_RET_FAILED;
    // Bit 0 of the XDD default of 0x1F82 chooses the path: wait for the MN's PReq, or send a dummy
    // PReq after an SoC.
    const bool isochronous = (features & kIsochronous) != 0;
    if (isochronous)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Device is 'isochronous CN' (Waiting for PReq)");
        m_hookState.store(HOOK_WAIT_PREQ);
        AttachEdrvCallbacks(kEdrvRawFilterPreq);
    }
    else
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Device is 'async-only CN' (Waiting for SoC)");
        if (!ArmDummyPReq(result))
            return TC_RET_FAILED;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "Wait for test event from framehandler");
    int value = 0;
    const int status = WaitOnTestEvent(value, kPResWaitMs);
    // A user abort is passed on as it is.
    if (status == TC_RET_USER_ABORT)
        return status;
    // No event in time: an error for an isochronous device, a pass for an async-only one, which
    // must stay silent.
    if (status != TC_RET_OK)
    {
        LogDebug::Log(m_row.passLevel, m_row.allFields ? "no PRes received" : "No event received");
        if (isochronous)
            AddError(result, m_row.noPres, *m_row.noPresText);
        else
            Log(LogTestLevel::INFO, kLogTcxMsg, "No frame received (as expected for async-only CN)");
        return TC_RET_OK;
    }

    // Expected values: source 1, destination 0xFF, the row's NMT state.
    const PollResponseInfo info = Decode(m_frame.data(), Expected(1, 0xFF, m_row.nmtState));
    // A row with allFields false judges only two things: whether an async-only device answered at
    // all, or whether an isochronous device set RD. Frames go into the report only when the result
    // holds an error.
    if (!m_row.allFields)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Test event received");
        if (!isochronous)
            AddError(result, m_row.asyncAnswered, *m_row.asyncAnsweredText);
        else if (!info.received.RD)
            Log(LogTestLevel::INFO, kLogTcxMsg, "RD flag is not set (as expected)");
        else
            AddError(result, m_row.rd, *m_row.rdText);
        if (!result.errors.empty())
            AddFrames(result, info);
        return TC_RET_OK;
    }

    Log(LogTestLevel::INFO, kLogTcxMsg, "Test event received: %d", value);
    // 1 comes only from a PRes after the dummy PReq, that is, an async-only device answered.
    if (value == 1)
    {
        AddError(result, m_row.asyncAnswered, *m_row.asyncAnsweredText);
        return TC_RET_OK;
    }
    // The hooks post only 1 or 2, so any other value is an internal error.
    if (value != 2)
    {
        LogDebug::Log(m_row.failLevel, "unknown event:%d", value);
        return TC_RET_INTERNAL_ERROR;
    }
    // Frames are added before judging, so the report holds the PRes even when every field passes.
    AddFrames(result, info);
    return JudgeAllFields(result);
}

int PResStateTest::JudgeAllFields(TestCaseResultBase& result)
{
    const std::uint8_t* b = m_frame.data();
    // Decoded again for the received fields; each check below records its own error and goes on,
    // so one PRes can produce several errors.
    const PResFrameInfo& r = Decode(b, PResFrameInfo{}).received;
    // Pass lines go to the test log as INFO when toTestLog is set, to the debug log at the row's
    // passLevel otherwise.
    const auto passed = [this](bool toTestLog, const char* line)
    {
        if (toTestLog)
            Log(LogTestLevel::INFO, kLogTcxMsg, line);
        else
            LogDebug::Log(m_row.passLevel, line);
    };

    if (r.srcNodeId == kDutNodeId)
        passed(false, "srcNodeId == 1");
    else
        NumberError(result, m_row.src, "src", static_cast<std::uint32_t>(r.srcNodeId), 4, 1, 4);
    if (r.dstNodeId == 0xFF)
        passed(false, "dstNodeId == 0xff");
    else
        NumberError(result, m_row.dest, "dest", static_cast<std::uint32_t>(r.dstNodeId), 4, 0xFF, 4);
    if (r.messageType == kTypePRes)
        passed(false, "messageType == 0x4");
    else
        NumberError(result, m_row.mtyp, "mtyp", r.messageType, 1, kTypePRes, 1);
    if (m_row.judgeRd)
    {
        if (!r.RD)
            Log(LogTestLevel::INFO, kLogTcxMsg, "RD flag is not set (as expected)");
        else
            AddError(result, m_row.rd, *m_row.rdText);
    }
    if (!r.MS)
        passed(m_row.msPdovToTestLog, "MS flag is not set");
    else
    {
        // MS set: received 1/true against expected 0/false in the flag text's placeholders.
        ErrorDescription* d = result.AddError(GetErrorLabel(m_row.ms))->Add(FATAL, *m_row.flagText);
        d->SetArgument("{0}", "MS");
        d->SetArgument("{1}", "1");
        d->SetArgument("{5}", "true");
        d->SetArgument("{2}", "0");
        d->SetArgument("{6}", "false");
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    }

    std::uint32_t pdov = 0;
    // pdov is judged against the XDD default of 0x1800:02; a failed look-up ends the test as an
    // unexpected error, keeping the errors recorded above.
    if (!GetOBDDefaultSubValue("1800", "02", pdov))
    {
        const char* line = "PDO_TxCommParam_00h_REC.MappingVersion_U8 (0x1800:02) failed";
        LogDebug::Log(m_row.failLevel, line);
        return UnexpectedError(result, line);
    }
    if (b[20] == pdov)
        passed(m_row.msPdovToTestLog, "pdov == (0x1800:02)");
    else
    {
        // Received byte shown with width 1, expected with width 4.
        NumberError(result, m_row.pdov, "pdov", b[20], 1, pdov, 4);
        if (m_row.pdovDetailLine)
            LogDebug::Log(kLogTcxErr,
                          "3.2.4.T1.F7: PRes[pdov]=%d shall be equal to PDO_TxCommParam_00h_REC.MappingVersion_U8=%d",
                          static_cast<int>(b[20]), static_cast<int>(pdov));
    }

    std::uint32_t limit = 0;
    if (!GetOBDDefaultSubValue("1F98", "05", limit))
    {
        const char* line = "NMT_CycleTiming_REC.PResActPayloadLimit_U16 (0x1F98:05) failed";
        LogDebug::Log(m_row.failLevel, line);
        return UnexpectedError(result, line);
    }
    // Example: an XDD limit of 1500 becomes 1490, so a PRes of size 1495 fails while 1490 passes.
    if (limit > kIsochronousMaxPayload)
    {
        LogDebug::Log(m_row.passLevel, "maxsize[%d] > C_DLL_ISOCHR_MAX_PAYL", static_cast<int>(limit));
        limit = kIsochronousMaxPayload;
    }
    if (r.size <= limit)
        passed(false, m_row.sizeLine);
    else
        NumberError(result, m_row.size, "size", r.size, 2, limit, 4);

    if (r.nmtState == m_row.nmtState)
        passed(false, m_row.stateLine);
    else
        NumberError(result, m_row.stat, "stat", r.nmtState, 1, m_row.nmtState, 1);
    return TC_RET_OK;
}

// ---- STOPPED ----------------------------------------------------------------------

TC3_2_5T1::TC3_2_5T1(std::vector<std::string> prerequisites)
    : PResTestBase("Testcase_3_2_5_T1", std::move(prerequisites))
{
}

int TC3_2_5T1::Prepare(TestCaseResultBase& /*result*/)
{
    // Reset as in PResStateTest::Prepare, so no stale state meets the first frames.
    m_hookState.store(HOOK_IDLE);
    return SetToPreConditionState(0xFD, kStateStopped, false);
}

std::uint32_t TC3_2_5T1::OnFrameTransmit(tPlkFrame* frame)
{
    const std::uint8_t* b = Bytes(frame);
    int state = m_hookState.load();
    // Only SoC frames drive this hook.
    if (b[14] != kTypeSoc)
        return kEdrvRawSend;
    if (state == HOOK_WAIT_SOC)
    {
        if (!m_hookState.compare_exchange_strong(state, HOOK_DUMMY_SENT))
            return kEdrvRawSend;
        // SoC stays in the filter beside PRes, so the next SoC reaches this hook and ends the
        // wait.
        SetFilter(kEdrvRawFilterSoc | kEdrvRawFilterPres);
        LogDebug::Log(kLogTcmMsg, "SOC received tail dummy PReq");
        return kEdrvRawSendDummy;
    }
    // A second SoC without a PRes from the device posts 2 with no frame copied.
    if (state == HOOK_DUMMY_SENT)
    {
        LogDebug::Log(kLogTcmMsg, "Second SOC received => PRes was not send ");
        Deliver(state, nullptr, 2);
    }
    return kEdrvRawSend;
}

std::uint32_t TC3_2_5T1::OnFrameReceived(tPlkFrame* frame)
{
    const std::uint8_t* b = Bytes(frame);
    const int state = m_hookState.load();
    // A PRes from the device after the dummy posts 1 with the frame copied for the report.
    if (state == HOOK_DUMMY_SENT && b[14] == kTypePRes && b[16] == kDutNodeId)
    {
        LogDebug::Log(kLogTcmMsg, "unexpected PRes received");
        Deliver(state, frame, 1);
    }
    return kEdrvRawSend;
}

int TC3_2_5T1::Run(TestCaseResultBase& result)
{
    if (!ArmDummyPReq(result))
        return TC_RET_FAILED;
    Log(LogTestLevel::INFO, kLogTcxMsg, "Wait for test event from framehandler");
    // Only a value an event delivered is judged.
    int value = 0;
    int status = WaitOnTestEvent(value, kSocWaitMs);
    // A time-out comes back as TC_RET_FAILED and is no failure by itself; value is reset since
    // only a delivered value is judged.
    const bool timedOut = status == TC_RET_FAILED;
    if (timedOut)
    {
        value = 0;
        Log(LogTestLevel::INFO, kLogTcxMsg, "Timeout for test event");
    }
    else if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcmWrn, "wait on failed with %d", status);
        return status;
    }
    // After detaching no hook runs; what the hooks wrote is visible here.
    DetachEdrvCallbacks();
    const int hookState = m_hookState.load();

    std::uint32_t features = 0;
    // Feature flags are read only now; they choose F1 or F2 below.
    if (!GetOBDDefaultValue("1F82", features))
        return UnexpectedError(result, "Read Object 0x1F82 default (from XDD) failed");
    // A time-out with the hook still waiting for an SoC means the MN sent none, so the device
    // cannot be judged. A time-out in HOOK_DUMMY_SENT goes on to the status check.
    if (timedOut && hookState == HOOK_WAIT_SOC)
        return UnexpectedError(result, "No SoC send by MN");
    if (value == 1)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "PRes received");
        // Expected values all zero: only the received frame matters in this report.
        AddFrames(result, Decode(m_frame.data(), Expected(0, 0, 0)));
        const bool isochronous = (features & kIsochronous) != 0;
        // F1 for an isochronous device, F2 for an async-only one.
        ErrorDescription* d = result.AddError(GetErrorLabel(isochronous ? "F1" : "F2"))
                                  ->Add(FATAL, isochronous ? ERR_TC_3_2_5_T1_F1 : ERR_TC_3_2_5_T1_F2);
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    }

    // The status request goes on even after F1 or F2, so a device that answered is still checked
    // for STOPPED.
    Pause(1000);
    Log(LogTestLevel::INFO, kLogTcxMsg, "Request Status of DUT");
    tPlkFrame statusFrame{};
    long long latency = 0;
    status = GetStatusFrm(&statusFrame, &latency);
    // No StatusResponse: F3 is recorded and the test ends without the F4 check.
    if (status == TC_RET_FAILED)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Timeout for test event");
        ErrorDescription* d = result.AddError(GetErrorLabel("F3"))->Add(FATAL, ERR_TC_3_2_5_T1_F3);
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        return TC_RET_OK;
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcmErr, "wait on failed with %d", status);
        return status;
    }
    // Byte 20 of the StatusResponse holds the NMT state the device reports; a mismatch gives F4
    // with the state's name in {50} and its hex in {53}.
    const std::uint8_t reported = Bytes(&statusFrame)[20];
    if (reported != kStateStopped)
    {
        ErrorDescription* d = result.AddError(GetErrorLabel("F4"))->Add(FATAL, ERR_TC_3_2_5_T1_F4);
        d->SetArgument("{50}", Convert::XMLGetNmtCNState(reported));
        d->SetArgument("{53}", Convert::ValueToHex(reported, 1));
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    }
    return TC_RET_OK;
}

} // namespace Quarvel
