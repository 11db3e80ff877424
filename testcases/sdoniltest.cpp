// The SDO NIL-command tests: the transmit hooks that turn the MN's read
// request (and, in T8, the abort that closes it) into NIL frames, the
// receive hooks that watch the device's SDO frames, and the judgement.
//
// Frame bytes used: 14 message type, 16 source node, 17 ASnd service, 18
// receive sequence number (bits 7-2) and connection state (bits 1-0), 19
// the same for sending, 24 command flags, 25 command id, 30 on command data.
#include "testcases/sdoniltest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/stackport.h"
#include "result/errorcatalogue.h"
#include "result/resulttypes.h"
#include "result/testcaseresultbase.h"
#include "result/testerror.h"
#include "stack/common/debugstr.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

// Value of byte 14 that marks an ASnd frame.
constexpr std::uint8_t kAsnd = 0x06;
// Value of byte 17 that marks the SDO service.
constexpr std::uint8_t kSdoService = 0x05;
// Command id at byte 25 of a Read-By-Index request, the one request each test rewrites.
constexpr std::uint8_t kReadByIndex = 0x02;
// Command id written into byte 25 to make the request a NIL command.
constexpr std::uint8_t kNil = 0x00;
// Bytes kept of the NIL frame and of the answer in T9. Sixty bytes cover offsets 0 to 59, so bytes
// 18 and 19 are always inside.
constexpr std::size_t kCopySize = 60;
// A reported size of 0 is not filtered by this limit; the hooks treat it as an unknown size.
constexpr std::uint32_t kSequenceBytes = 20;  // a frame shorter than this carries no sequence layer
// Event the T8 transmit hook raises; T8's Run accepts its first wait only when this value comes
// back.
constexpr int kTxEvent = 10;
// Event the T9 receive hook raises once it has stored an answer.
constexpr int kRxEvent = 1;
constexpr int kListenMs = 5000;
constexpr int kReadWaitMs = 40000;

// Matches frames from node kDutNodeId that carry SDO by ASnd.
bool IsDeviceSdoFrame(const std::uint8_t* b)
{
    return b[16] == kDutNodeId && b[14] == kAsnd && b[17] == kSdoService;
}

// "NILFRM" (or "NILFRM2") and its terminating zero at byte 30, command NIL.
void MakeNil(std::uint8_t* b, const char* marker)
{
    // Worked example: "NILFRM" fills bytes 30 to 35 with its zero at 36. "NILFRM2" fills 30 to 36
    // with its zero at 37.
    const std::size_t length = std::strlen(marker);
    std::memcpy(b + 30, marker, length);
    b[30 + length] = 0;
    b[25] = kNil;
}

} // namespace

// True only for a non-null frame from the MN that carries SDO by ASnd with the given command id in
// byte 25.
bool IsMnSdoCommand(const std::uint8_t* b, std::uint8_t command)
{
    return b != nullptr && b[16] == kMnNodeId && b[14] == kAsnd && b[17] == kSdoService && b[25] == command;
}

// ===== T8: no answer on the command layer ===================================

TC3_2_6T8::TC3_2_6T8(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t TC3_2_6T8::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_2_6T8::Prepare(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

// Detaches the hooks first, so no later frame is rewritten, then waits 1000 ms through
// SleepFlushEvents.
void TC3_2_6T8::Finish()
{
    DetachEdrvCallbacks();
    SleepFlushEvents(1000);
}

// Worked example: a NIL receive byte of 0x14 gives number 5. A device send byte of 0x16 gives
// number 5 with bit 1 set, so ahead is 0 and the frame is an acknowledgement. Number 6 gives ahead
// 1, so the device moved on. Number 4 gives (4-5)&0x3F = 63, which counts as not ahead.
bool TC3_2_6T8::IsAcknowledgement(std::uint8_t recv, std::uint8_t send, std::uint8_t nilRecv)
{
    const bool valid = (send & 0x02) != 0 && (recv & 0x03) == 2;
    // Ahead: 1 to 31 numbers on, modulo 64.
    const unsigned ahead = ((send >> 2) - (nilRecv >> 2)) & 0x3F;
    return valid && (ahead == 0 || ahead >= 32);
}

// State 1 turns the first Read-By-Index into the NIL frame. States 2 and 3 turn each later one,
// which is how the abort is caught, into the second NIL frame. Every frame is still sent.
std::uint32_t TC3_2_6T8::OnFrameTransmit(tPlkFrame* frame)
{
    auto* b = reinterpret_cast<std::uint8_t*>(frame);
    if (!IsMnSdoCommand(b, kReadByIndex))
        return kEdrvRawSend;
    const int state = m_state.load();
    if (state == 1)
    {
        LogDebug::Log(kLogTcxMsg, "manipulate command to NIL (%d)", static_cast<int>(m_stack->GetFrameCount()));
        MakeNil(b, "NILFRM");
        // The sequence bytes of the frame actually sent are what OnFrameReceived compares the
        // device's replies against.
        m_nilRecv.store(b[18]);
        m_nilSend.store(b[19]);
        // State 2 is set before the event, so the receive hook is already judging when Run wakes
        // on kTxEvent.
        m_state.store(2);
        TestEvent(kTxEvent);
        SetFilter(kEdrvRawFilterAsnd);
    }
    else if (state == 2 || state == 3)
    {
        // The abort of the open transfer carries the read's command id too.
        LogDebug::Log(kLogTcxMsg, "manipulate abort command to NIL (%d)",
                      static_cast<int>(m_stack->GetFrameCount()));
        MakeNil(b, "NILFRM2");
        // The command flags are cleared as well, so the abort goes out as a plain NIL.
        b[24] = 0;
        // From now on, replies are judged against the second NIL frame's numbers.
        m_nilRecv.store(b[18]);
        m_nilSend.store(b[19]);
        TestEvent(kTxEvent);
    }
    return kEdrvRawSend;
}

std::uint32_t TC3_2_6T8::OnFrameReceived(tPlkFrame* frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame);
    // Judges only in state 2. After a failure sets state 3, further device frames are no longer
    // examined.
    if (m_state.load() != 2 || !IsDeviceSdoFrame(b))
        return kEdrvRawSend;
    const std::uint32_t size = ReceivedFrameSize();
    if (size != 0 && size < kSequenceBytes)
        return kEdrvRawSend;
    const std::uint8_t nilRecv = m_nilRecv.load();
    const std::uint8_t nilSend = m_nilSend.load();
    const bool valid = (b[19] & 0x02) != 0 && (b[18] & 0x03) == 2;
    LogDebug::Log(kLogTcxMsg, "received ASND frame(%d): send%d/%d recv:%d/%d valid:%d",
                  static_cast<int>(m_stack->GetFrameCount()), nilSend >> 2, b[19] >> 2, nilRecv >> 2, b[18] >> 2,
                  valid ? 1 : 0);
    // Any reply whose send number ran ahead of the NIL frame's receive number, or whose connection
    // bits are not valid, counts as an answer to the NIL. Such a reply makes the test fail.
    if (!IsAcknowledgement(b[18], b[19], nilRecv))
    {
        LogDebug::Log(kLogTcxErr, "CN send answered or closed channel => failed");
        m_state.store(3);
    }
    return kEdrvRawSend;
}

int TC3_2_6T8::Fail(TestCaseResultBase& result)
{
    ErrorDescription* d = result.AddError("E3_2_6_T8_F1")->Add(FATAL, ERR_TC_3_2_6_T8_F1);
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    return TC_RET_FAILED;
}

// Order of the run: rewrite the request to NIL, listen 5 s, send the abort (also rewritten), then
// read 0x1018:01 to show that the SDO channel still works.
int TC3_2_6T8::Run(TestCaseResultBase& result)
{
    if (GetSDOType() == kSdoTypeUdp)
    {
        LogDebug::Log(kLogTcxErr, "Not supported by MN");
        return TC_RET_INTERNAL_ERROR;
    }
    // State 1 is set before the hooks attach, so the very first Read-By-Index sent is the one
    // rewritten.
    m_state.store(1);
    AttachEdrvCallbacks(kEdrvRawFilterAsnd);
    Log(LogTestLevel::INFO, kLogTcxMsg, "Request SDO transfer => manipulated to NIL");
    int value = 0;
    int status = SendDummySDOAndWaitOnTestEvent(kDutNodeId, value, GetSDOType(), false);
    // A time-out, or a wake-up by some other event, means the rewrite never signalled, which is
    // counted against the tester.
    if (status == TC_RET_FAILED || (status == TC_RET_OK && value != kTxEvent))
    {
        LogDebug::Log(kLogTcxErr, "SendDummySDOAndWaitOnTestEvent() timeout error");
        return TC_RET_INTERNAL_ERROR;
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "abort or fatal");
        return status;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "NIL frame send, wait for 5 seconds and listen for CN answers");
    // During these 5 s, OnFrameReceived judges every SDO frame the device sends.
    status = SleepFlushEvents(kListenMs);
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "SleepFlushEvents() abort or fatal");
        return status;
    }
    // Still in state 1: no Read-By-Index was seen to rewrite.
    if (m_state.load() == 1)
    {
        LogDebug::Log(kLogTcxErr, "Sdo Command for Manipulation was not send");
        return TC_RET_INTERNAL_ERROR;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "Sent second NIL frame");
    status = SendSDOAbortAndWaitOnTestEvent(false);
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxErr, "SendDummySDOAndWaitOnTestEvent() timeout error");
        return TC_RET_INTERNAL_ERROR;
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "abort or fatal");
        return status;
    }
    // The hooks must go before the VendorID read. In states 2 and 3 they would turn that
    // Read-By-Index into a NIL as well.
    DetachEdrvCallbacks();
    if (m_state.load() == 3)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "CN answered on NIL");
        return Fail(result);
    }

    Log(LogTestLevel::INFO, kLogTcxMsg, "Read SDO object 0x1018:01 (VendorID)");
    std::uint8_t buffer[4] = {};
    std::uint32_t readSize = 0;
    std::uint32_t abortCode = 0;
    status = WaitOnReadSDOObject(0x1018, 0x01, GetSDOType(), buffer, sizeof(buffer), readSize, abortCode, kDutNodeId,
                                 nullptr, true, nullptr, kReadWaitMs);
    // A read that got no answer or was aborted (by the device, or by the
    // MN's own time-out when the device fell silent) says nothing about the
    // NIL command: it is an unexpected error naming the abort, not F1.
    if (status == TC_RET_FAILED)
    {
        Log(LogTestLevel::FATAL, kLogTcxErr, "WaitOnReadSDOObject() failed");
        return UnexpectedError(result, "Read of 0x1018:01 (VendorID) after the NIL command got no answer");
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "abort or fatal");
        return status;
    }
    if (abortCode != 0)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "Read of 0x1018:01 (VendorID) after the NIL command aborted (0x%08X: %s)",
                      abortCode, debugstr_getAbortCodeStr(abortCode));
        return UnexpectedError(result, text);
    }
    std::uint32_t expected = 0;
    // If the description has no default, expected stays 0 and the comparison below goes on
    // regardless.
    if (!GetOBDDefaultSubValue("1018", "01", expected))
        Log(LogTestLevel::FATAL, kLogTcxErr, "Unable to read Object 1018.01 from XDD");
    std::uint32_t actual = 0;
    // Little-endian, at most 4 bytes. Bytes 0x78 0x56 0x34 0x12 give 0x12345678, and a shorter
    // read fills only the low bytes.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(readSize, sizeof(buffer)); ++i)
        actual |= static_cast<std::uint32_t>(buffer[i]) << (8 * i);
    if (actual == expected)
        return TC_RET_OK;
    Log(LogTestLevel::FATAL, kLogTcxErr, "Vendor ID is not matching (exp:0x%08X/act:0x%08X)", expected, actual);
    return Fail(result);
}

// ===== T9: acknowledgement on the sequence layer ============================

TC3_2_6T9::TC3_2_6T9(std::string id, std::vector<std::string> prerequisites)
    : TestCaseBase(std::move(id), std::move(prerequisites))
{
}

std::uint32_t TC3_2_6T9::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

int TC3_2_6T9::Prepare(TestCaseResultBase& /*result*/)
{
    return TC_RET_OK;
}

void TC3_2_6T9::Finish()
{
    DetachEdrvCallbacks();
}

// Only the first Read-By-Index is rewritten. No event is raised here; the only event T9 raises is
// kRxEvent from OnFrameReceived.
std::uint32_t TC3_2_6T9::OnFrameTransmit(tPlkFrame* frame)
{
    auto* b = reinterpret_cast<std::uint8_t*>(frame);
    if (m_state.load() != 1 || !IsMnSdoCommand(b, kReadByIndex))
        return kEdrvRawSend;
    LogDebug::Log(kLogTcxMsg, "manipulate command to NIL (%d)", static_cast<int>(m_stack->GetFrameCount()));
    MakeNil(b, "NILFRM");
    // Keeps the rewritten frame, including its sequence bytes 18 and 19, for Run's comparison.
    std::memcpy(m_nilFrame.data(), b, kCopySize);
    m_state.store(2);
    SetFilter(kEdrvRawFilterAsnd);
    return kEdrvRawSend;
}

std::uint32_t TC3_2_6T9::OnFrameReceived(tPlkFrame* frame)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(frame);
    if (m_state.load() != 2 || !IsDeviceSdoFrame(b))
        return kEdrvRawSend;
    const std::uint32_t size = ReceivedFrameSize();
    if (size != 0 && size < kSequenceBytes)
        return kEdrvRawSend;
    LogDebug::Log(kLogTcxMsg, "received SDO answer");
    m_answer.fill(0);
    // Worked example: a 40-byte frame copies 40 bytes over the zeroed buffer. Size 0 copies the
    // full 60.
    std::memcpy(m_answer.data(), b, size == 0 ? kCopySize : std::min<std::size_t>(size, kCopySize));
    // Back to state 0, so only the first qualifying answer is kept.
    m_state.store(0);
    TestEvent(kRxEvent);
    SetFilter(0);
    return 0;
}

int TC3_2_6T9::Fail(TestCaseResultBase& result)
{
    ErrorDescription* d = result.AddError("E3_2_6_T9_F1")->Add(FATAL, ERR_TC_3_2_6_T9_F1);
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    return TC_RET_FAILED;
}

int TC3_2_6T9::Run(TestCaseResultBase& result)
{
    if (GetSDOType() == kSdoTypeUdp)
    {
        LogDebug::Log(kLogTcxErr, "Not supported by MN");
        return TC_RET_INTERNAL_ERROR;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "request SDO transfer => manipulated to NIL => wait for response frame");
    // Both copies are cleared and state 1 is set before the hooks attach, so no stale bytes reach
    // the comparison.
    m_answer.fill(0);
    m_nilFrame.fill(0);
    m_state.store(1);
    AttachEdrvCallbacks(kEdrvRawFilterAsnd);
    int value = 0;
    int status = SendDummySDOAndWaitOnTestEvent(kDutNodeId, value, GetSDOType(), true);
    if (status == TC_RET_FAILED)
    {
        LogDebug::Log(kLogTcxErr, "SendDummySDOAndWaitOnTestEvent timeout error");
        // The NIL frame went out and the device stayed silent: its fault.
        // A request never rewritten is the tester's.
        if (m_state.exchange(0) == 2)
            return Fail(result);
        return TC_RET_INTERNAL_ERROR;
    }
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "abort or fatal");
        return status;
    }
    status = SleepFlushEvents(1000);
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "SleepFlushEvents() abort or fatal");
        return status;
    }
    // Passes when the answer's receive byte equals the NIL frame's send byte, or its send byte
    // equals the NIL frame's receive byte. Whole bytes are compared, so the connection-state bits
    // must match too. For example, NIL byte 19 = 0x16 with answer byte 18 = 0x16 passes.
    if (m_answer[18] == m_nilFrame[19] || m_answer[19] == m_nilFrame[18])
        return TC_RET_OK;
    return Fail(result);
}

} // namespace Quarvel
