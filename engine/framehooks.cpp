// Frame hooks of the test-case base and the two checks built on them: an NMT
// command followed by StatusResponses until the device reports the expected
// state, and the capture of the device's next StatusResponse.
//
// The hard decision: a check runs as a chain of stages on the capture and
// transmit threads; each stage only writes the hook fields, moves the filter
// and at its end posts one test event (2 matched, 1 gave up). Before a check
// is armed the queue's stale test events are dropped, and the wait ends only
// on those two values, so an event a test case's own hook left behind is
// never taken for the device's answer.
#include "engine/testcasebase.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/eventqueue.h"
#include "engine/stackport.h"
#include "result/protocolresults.h"
#include "result/testcaseresultbase.h"
#include "stack/common/debugstr.h"
#include "stack/os/edrvraw.h"

namespace Quarvel
{

namespace
{

// Frame bytes the stages read.
constexpr std::size_t kMessageType = 14;
// Offsets into the raw frame, counted from the frame's first byte. Offset 20 is read as the
// requested service in an SoA and as the NMT status in a StatusResponse, so each stage checks the
// message type first.
constexpr std::size_t kDestination = 15;
constexpr std::size_t kSource = 16;
constexpr std::size_t kServiceId = 17;      // ASnd
constexpr std::size_t kCommandId = 18;      // ASnd NMTCommand
constexpr std::size_t kRequestedService = 20;  // SoA
constexpr std::size_t kRequestedTarget = 21;   // SoA
constexpr std::size_t kNmtStatus = 20;         // StatusResponse

constexpr std::uint8_t kTypeSoc = 0x01;
constexpr std::uint8_t kTypeSoa = 0x05;
constexpr std::uint8_t kTypeAsnd = 0x06;
constexpr std::uint8_t kServiceStatusResponse = 0x02;
constexpr std::uint8_t kServiceNmtCommand = 0x04;
constexpr std::uint8_t kRequestStatus = 0x02;
constexpr std::uint8_t kStoppedState = 0x4D;  // NMT_CS_STOPPED's state byte
constexpr std::uint8_t kPreOp2State = 0x5D;   // NMT_CS_PRE_OPERATIONAL_2's

// Responses within this many SoCs after the command are not counted.
constexpr std::uint32_t kNmtStateTolerance = 4;
// Bounds a single Next call in WaitOnStageEvent. Each unrelated event restarts it, so a whole wait
// can last longer than this.
constexpr int kStageTimeoutMs = 10000;
// StageGetStatusResponse copies only this many leading bytes of the device's StatusResponse into
// m_statusResponse.
constexpr std::size_t kStatusCopySize = 60;

// 0x1F9F, the MN's NMT request record.
constexpr unsigned int kNmtRequestIndex = 0x1F9F;
// The release flag 0x1F9F:1 is read at most this many times before a request is written.
constexpr int kReleaseReads = 10;
// The trigger write is tried up to this many times, 10 ms apart, so it gives up after roughly one
// second.
constexpr int kReleaseWrites = 100;

// The kept IdentResponse is file-static, so it is shared by every test case of the run rather than
// owned by one instance.
tPlkFrame s_identFrame{};
std::atomic<bool> s_identHeld{false};

const std::uint8_t* Bytes(const tPlkFrame* frame)
{
    return reinterpret_cast<const std::uint8_t*>(frame);
}

bool FromMn(const std::uint8_t* b)
{
    return b[kSource] == kMnNodeId;
}

// NMT commands after which the device resets its communication.
bool IsResetCommand(std::uint8_t command)
{
    return (command >= 0x28 && command <= 0x2B) || (command >= 0x48 && command <= 0x4B);
}

// NMT commands that move the device to another state.
bool IsStateCommand(std::uint8_t command)
{
    return (command >= 0x21 && command <= 0x24) || (command >= 0x41 && command <= 0x44);
}

// Whether a command names the device: sent to it or to all, or, extended,
// with the device in its node list (node n: byte n / 8, bit n % 8).
bool NamesDevice(std::uint8_t command, std::uint8_t node, const std::uint8_t* data, std::uint32_t dataSize)
{
    if (command < 0x40)
        return node == kDutNodeId || node == 0xFF;
    return data != nullptr && dataSize > kDutNodeId / 8 && (data[kDutNodeId / 8] >> (kDutNodeId % 8) & 1) != 0;
}

} // namespace

// ---- plumbing -------------------------------------------------------------

int TestCaseBase::AttachEdrvCallbacks(unsigned int filter)
{
    // The filter is set before the callbacks attach, so the first frame a callback sees is already
    // filtered.
    m_stack->RawSetFilter(filter);
    m_stack->RawAttach(&TestCaseBase::EdrvRXCallback, &TestCaseBase::EdrvTXCallback, this);
    return 1;
}

void TestCaseBase::SetFilter(unsigned int filter)
{
    m_stack->RawSetFilter(filter);
}

int TestCaseBase::DetachEdrvCallbacks()
{
    // The dummy frame is reset after detaching, once no callback can still be using it.
    m_stack->RawDetach();
    m_stack->RawResetDummyFrame();
    return 1;
}

tPlkFrame* TestCaseBase::GetDummyFrame(int length)
{
    // A negative length is clamped to zero before reaching the stack.
    return reinterpret_cast<tPlkFrame*>(m_stack->RawGetDummyFrame(length < 0 ? 0u : static_cast<std::uint32_t>(length)));
}

// With no test or no frame the frame passes unchanged. While a hook is armed it replaces
// OnFrameReceived entirely, and an armed flag with a null hook also lets the frame pass.
int TestCaseBase::EdrvRXCallback(tPlkFrame* frame, void* arg)
{
    auto* test = static_cast<TestCaseBase*>(arg);
    if (test == nullptr || frame == nullptr)
        return kEdrvRawSend;
    if (test->m_hookArmed.load())
    {
        const FrameHook hook = test->m_armedHook.load();
        return hook != nullptr ? static_cast<int>(hook(test, frame, true)) : kEdrvRawSend;
    }
    return static_cast<int>(test->OnFrameReceived(frame));
}

int TestCaseBase::EdrvTXCallback(tPlkFrame* frame, void* arg)
{
    auto* test = static_cast<TestCaseBase*>(arg);
    if (test == nullptr || frame == nullptr)
        return kEdrvRawSend;
    if (test->m_hookArmed.load())
    {
        const FrameHook hook = test->m_armedHook.load();
        return hook != nullptr ? static_cast<int>(hook(test, frame, false)) : kEdrvRawSend;
    }
    return static_cast<int>(test->OnFrameTransmit(frame));
}

// Zero when no stack is attached.
std::uint32_t TestCaseBase::ReceivedFrameSize()
{
    return m_stack != nullptr ? m_stack->RawReceivedSize() : 0;
}

tPlkFrame* TestCaseBase::GetIdentFrameHdl()
{
    return &s_identFrame;
}

void TestCaseBase::KeepIdentFrame(const tPlkFrame* frame)
{
    // Copies only kIdentFrameCopySize bytes; the held flag is stored after the copy.
    std::memcpy(&s_identFrame, frame, kIdentFrameCopySize);
    s_identHeld.store(true);
}

void TestCaseBase::ClearIdentFrame()
{
    // The flag drops before the bytes are zeroed, so IdentFrameHeld reports false while the frame
    // is being cleared.
    s_identHeld.store(false);
    std::memset(&s_identFrame, 0, sizeof(s_identFrame));
}

bool TestCaseBase::IdentFrameHeld()
{
    return s_identHeld.load();
}

bool TestCaseBase::RequireIdentFrame(TestCaseResultBase& result)
{
    // When no IdentResponse is held, an unexpected error is recorded in `result` and the caller
    // should stop.
    if (IdentFrameHeld())
        return true;
    UnexpectedError(result, "No IdentResponse of the device kept in this run (Testcase_3_2_1_T1 got none)");
    return false;
}

void TestCaseBase::ArmHook(FrameHook hook, unsigned int filter)
{
    // The stage is stored and the flag set before attaching, so the very first callback already
    // runs the stage.
    m_armedHook.store(hook);
    m_hookArmed.store(true);
    AttachEdrvCallbacks(filter);
}

void TestCaseBase::DisarmHook()
{
    // Detaching takes the driver's hook lock: no stage runs after it, and
    // what the stages wrote is visible here.
    DetachEdrvCallbacks();
    m_hookArmed.store(false);
    m_armedHook.store(nullptr);
}

// ---- stages -----------------------------------------------------------------

std::uint32_t TestCaseBase::StageNmtCommandSent(TestCaseBase* t, tPlkFrame* frame, bool received)
{
    // Matches only the MN's own transmitted ASnd NMTCommand carrying the awaited command and
    // addressed to the device's node id. On a match it stamps the command time, lets SoC and SoA
    // through, and hands over to the status-request stage. Like every stage, it passes each frame
    // on unchanged.
    const std::uint8_t* b = Bytes(frame);
    if (received || !FromMn(b) || b[kMessageType] != kTypeAsnd || b[kServiceId] != kServiceNmtCommand
        || b[kCommandId] != t->m_awaitedCommand || b[kDestination] != kDutNodeId)
        return kEdrvRawSend;
    t->m_commandTimeNs = GetTimeInNS();
    t->m_stack->RawSetFilter(kEdrvRawFilterSoc | kEdrvRawFilterSoa);
    t->m_armedHook.store(&TestCaseBase::StageStatusRequestSent);
    LogDebug::Log(kLogTcxMsg, "WaitForMNTReq done");
    return kEdrvRawSend;
}

std::uint32_t TestCaseBase::StageStatusRequestSent(TestCaseBase* t, tPlkFrame* frame, bool received)
{
    const std::uint8_t* b = Bytes(frame);
    if (received || !FromMn(b))
        return kEdrvRawSend;
    // An SoA asking the device for its status moves the chain to the response stage. Every SoC
    // counted on the way measures how many cycles have passed since the command.
    if (b[kMessageType] == kTypeSoa && b[kRequestedService] == kRequestStatus && b[kRequestedTarget] == kDutNodeId)
    {
        t->m_requestTimeNs = GetTimeInNS();
        t->m_stack->RawSetFilter(kEdrvRawFilterAsnd);
        t->m_armedHook.store(&TestCaseBase::StageStatusResponse);
        LogDebug::Log(kLogTcxMsg, "WaitForIdentReq done");
    }
    else if (b[kMessageType] == kTypeSoc)
        ++t->m_socCount;
    return kEdrvRawSend;
}

std::uint32_t TestCaseBase::StageStatusResponse(TestCaseBase* t, tPlkFrame* frame, bool received)
{
    const std::uint8_t* b = Bytes(frame);
    if (!received)
    {
        // Never seen in effect: this stage's filter lets no SoC through.
        if (FromMn(b) && b[kMessageType] == kTypeSoc)
            ++t->m_socCount;
        return kEdrvRawSend;
    }
    // Only the device's own StatusResponse is considered here; the frame filter already limits
    // this stage to ASnd.
    if (b[kSource] != kDutNodeId || b[kMessageType] != kTypeAsnd || b[kServiceId] != kServiceStatusResponse)
        return kEdrvRawSend;
    // Responses arriving within the first kNmtStateTolerance SoCs are not counted toward the retry
    // limit, but their state is still read. For example, m_socCount 3 is not counted, while 5 adds
    // one to m_responseCount.
    if (t->m_socCount <= kNmtStateTolerance)
        LogDebug::Log(kLogTcxMsg, "Response received before C_NMT_STATE_TOLERANCE");
    else
        ++t->m_responseCount;
    t->m_lastState = b[kNmtStatus];
    // On a match the stage clears the filter and disarms itself before posting MATCHED, so no
    // later frame runs a stage. The logged latency is truncated to 32 bits.
    if (t->m_lastState == t->m_expectedState)
    {
        t->m_responseTimeNs = GetTimeInNS();
        LogDebug::Log(kLogTcxMsg, "WaitForIdentRes done:(loop:%d,soc:%d) (%d ns) ", static_cast<int>(t->m_responseCount),
                      static_cast<int>(t->m_socCount),
                      static_cast<int>(static_cast<std::uint32_t>(t->m_responseTimeNs - t->m_commandTimeNs)));
        t->m_stack->RawSetFilter(0);
        t->m_hookArmed.store(false);
        t->m_armedHook.store(nullptr);
        t->TestEvent(TEST_EVENT_MATCHED);
    }
    else if (t->m_retryLimit == 0 || t->m_responseCount < t->m_retryLimit)
    {
        t->m_stack->RawSetFilter(kEdrvRawFilterSoc | kEdrvRawFilterSoa);
        t->m_armedHook.store(&TestCaseBase::StageStatusRequestSent);
        LogDebug::Log(kLogTcxMsg, "Wrong mntStatus=(epx:%s,cur:%s) (loop:%d,soc:%d) ",
                      debugstr_getNmtStateStr(static_cast<tNmtState>(0x100 | t->m_expectedState)),
                      debugstr_getNmtStateStr(static_cast<tNmtState>(0x100 | t->m_lastState)),
                      static_cast<int>(t->m_responseCount), static_cast<int>(t->m_socCount));
    }
    else
    {
        LogDebug::Log(kLogTcxErr, "NmtStatusReq max retry");
        // Giving up disarms the hook the same way a match does, then posts GAVE_UP instead of
        // MATCHED.
        t->m_stack->RawSetFilter(0);
        t->m_hookArmed.store(false);
        t->m_armedHook.store(nullptr);
        t->TestEvent(TEST_EVENT_GAVE_UP);
    }
    return kEdrvRawSend;
}

std::uint32_t TestCaseBase::StageGetStatusRequest(TestCaseBase* t, tPlkFrame* frame, bool received)
{
    const std::uint8_t* b = Bytes(frame);
    // Matches the MN's transmitted SoA requesting the device's status, stamps the request time,
    // and switches to ASnd frames for the response.
    if (received || !FromMn(b) || b[kMessageType] != kTypeSoa || b[kRequestedService] != kRequestStatus
        || b[kRequestedTarget] != kDutNodeId)
        return kEdrvRawSend;
    t->m_requestTimeNs = GetTimeInNS();
    t->m_stack->RawSetFilter(kEdrvRawFilterAsnd);
    t->m_armedHook.store(&TestCaseBase::StageGetStatusResponse);
    LogDebug::Log(kLogTcxMsg, "WaitForStatusReq done");
    return kEdrvRawSend;
}

std::uint32_t TestCaseBase::StageGetStatusResponse(TestCaseBase* t, tPlkFrame* frame, bool received)
{
    const std::uint8_t* b = Bytes(frame);
    // The response is copied before the event is posted, so the test thread reads a complete copy
    // once it takes MATCHED.
    if (!received || b[kSource] != kDutNodeId || b[kMessageType] != kTypeAsnd
        || b[kServiceId] != kServiceStatusResponse)
        return kEdrvRawSend;
    t->m_responseTimeNs = GetTimeInNS();
    LogDebug::Log(kLogTcxMsg, "WaitForStatusRes done:%d ns",
                  static_cast<int>(static_cast<std::uint32_t>(t->m_responseTimeNs - t->m_requestTimeNs)));
    t->m_stack->RawSetFilter(0);
    t->m_hookArmed.store(false);
    t->m_armedHook.store(nullptr);
    std::memcpy(&t->m_statusResponse, frame, kStatusCopySize);
    t->TestEvent(TEST_EVENT_MATCHED);
    return kEdrvRawSend;
}

// ---- services -----------------------------------------------------------------

int TestCaseBase::WaitOnStageEvent(int& value, const char* /*failedLine*/)
{
    // Each event is logged and deleted. A timed-out Next gives FAILED, an abort (an interruption
    // of the queue also arrives as one) gives USER_ABORT, and a stage event stores its value in
    // `value` and gives OK. Any other event is dropped, and the wait starts over.
    for (;;)
    {
        Event* event = m_queue->Next(kStageTimeoutMs);
        if (event == nullptr)
            return TC_RET_FAILED;
        LogEvent(event);
        const bool abort = event->kind == EVENT_USER && event->value == USER_EVENT_ABORT;
        const bool stage = event->kind == EVENT_TEST
                           && (event->value == TEST_EVENT_MATCHED || event->value == TEST_EVENT_GAVE_UP);
        if (stage)
            value = static_cast<int>(event->value);
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
        if (stage)
            return TC_RET_OK;
    }
}

// Sequence on the MN's record 0x1F9F: wait until sub 1 reads 0, write the command to sub 2, the
// node to sub 3 and any data to sub 4. Then note the driver's previous stamp for the device, and
// finally set sub 1 to 1 to send the request.
int TestCaseBase::NMTCommandReqEx(std::uint8_t command, std::uint8_t node, const std::uint8_t* data,
                                  std::uint32_t dataSize, bool pollFast, NmtStateInfo* info)
{
    // A reset ends the device's SDO connection; ours must not outlive it.
    if (IsResetCommand(command))
        ReleaseSdoChannel();

    bool released = false;
    // With pollFast the reads run back to back; otherwise each read that is not 0 is followed by
    // up to 1 s of waiting on the queue. An event taken during that wait is logged and deleted,
    // unless it is an abort, which ends the request.
    for (int read = 0; read < kReleaseReads && !released; ++read)
    {
        std::uint8_t release = 0;
        unsigned int size = sizeof(release);
        const tPlkError ret = m_stack->ReadLocalObject(kNmtRequestIndex, 1, &release, &size);
        if (info != nullptr)
        {
            info->sentNmtCommand = command;
            info->errorCode = ret;
        }
        // A failed read or an empty read is an internal error; the logged code and size are 0 when
        // only the size was empty.
        if (ret != kErrorOk || size == 0)
        {
            LogDebug::Log(kLogTcxErr, "plk_readLocalObject(0x1F9F:1) failed: %d (size:%d)",
                          ret != kErrorOk ? static_cast<int>(ret) : 0, ret != kErrorOk ? static_cast<int>(size) : 0);
            return TC_RET_INTERNAL_ERROR;
        }
        if (release == 0)
        {
            released = true;
            break;
        }
        // On the last read a value of 1 still fails, while any other non-zero value is let through
        // to the writes.
        if (read == kReleaseReads - 1)
        {
            if (release == 1)
            {
                LogDebug::Log(kLogTcxErr, "NMT_RequestCmd_REC.Release_BOOL is not cleared");
                return TC_RET_INTERNAL_ERROR;
            }
            // Any other value lets the request go on.
            break;
        }
        if (!pollFast)
        {
            Event* event = m_queue->Next(1000);
            if (event != nullptr)
            {
                const bool abort = event->kind == EVENT_USER && event->value == USER_EVENT_ABORT;
                if (!abort)
                    LogEvent(event);
                delete event;
                if (abort)
                {
                    LogDebug::Log(kLogTcxErr, "internal error or canceled:%d", TC_RET_USER_ABORT);
                    return TC_RET_USER_ABORT;
                }
            }
        }
    }

    tPlkError ret = m_stack->WriteLocalObject(kNmtRequestIndex, 2, &command, 1);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "plk_writeLocalObject(0x1F9F:2) failed: %d", static_cast<int>(ret));
        return TC_RET_INTERNAL_ERROR;
    }
    ret = m_stack->WriteLocalObject(kNmtRequestIndex, 3, &node, 1);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "plk_writeLocalObject(0x1F9F:3) failed: %d", static_cast<int>(ret));
        return TC_RET_INTERNAL_ERROR;
    }
    if (data != nullptr && dataSize != 0)
    {
        ret = m_stack->WriteLocalObject(kNmtRequestIndex, 4, data, dataSize);
        if (ret != kErrorOk)
        {
            LogDebug::Log(kLogTcxErr, "plk_writeLocalObject(0x1F9F:4) failed: %d (%s)", static_cast<int>(ret),
                          debugstr_getRetValStr(ret));
            return TC_RET_INTERNAL_ERROR;
        }
    }
    // The driver's record of the device's latest command of this kind, read
    // before the request can go out: the first newer one is this command.
    const bool moves = IsResetCommand(command) || IsStateCommand(command);
    // Records the command, whether it resets, and the driver's last stamp of that kind before the
    // trigger write. A later, newer stamp then identifies this command. Only reset and state
    // commands that name the device are recorded.
    if (moves && NamesDevice(command, node, data, dataSize))
    {
        const tEdrvNodeSilence record = m_stack->NodeSilence(kDutNodeId);
        const bool reset = IsResetCommand(command);
        m_deviceCommand = {command, reset, reset ? record.lastResetNs : record.lastStateCommandNs};
    }
    const std::uint8_t one = 1;
    // Returns OK on the first successful trigger write; after kReleaseWrites failures the last
    // error is logged.
    for (int write = 1;; ++write)
    {
        ret = m_stack->WriteLocalObject(kNmtRequestIndex, 1, &one, 1);
        if (ret == kErrorOk)
            return TC_RET_OK;
        if (write >= kReleaseWrites)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    LogDebug::Log(kLogTcxErr, "plk_writeLocalObject(0x1F9F:1) failed: %d", static_cast<int>(ret));
    return TC_RET_INTERNAL_ERROR;
}

int TestCaseBase::NMTCommandReqWaitForStatusEx(std::uint8_t command, std::uint8_t node, std::uint8_t expectedState,
                                               const std::uint8_t* data, std::uint32_t dataSize, int* loops,
                                               int maxRetries, NmtStateInfo* info)
{
    // All per-check state is reset before arming, because the stages read and update these fields
    // from the capture and transmit threads.
    m_lastState = 0;
    m_commandTimeNs = m_requestTimeNs = m_responseTimeNs = 0;
    m_responseCount = 0;
    m_socCount = 0;
    m_awaitedCommand = command;
    m_commandTarget = node;
    m_expectedState = expectedState;
    // A negative maxRetries becomes 0, which StageStatusResponse treats as no limit.
    m_retryLimit = maxRetries < 0 ? 0u : static_cast<std::uint32_t>(maxRetries);
    if (info != nullptr)
    {
        info->sentNmtCommand = command;
        info->expectedState = expectedState;
        info->expectedCycles = maxRetries;
    }

    // Stale test events are dropped before arming, so WaitOnStageEvent can only take events posted
    // by this chain.
    m_queue->RemoveTestEvents();
    ArmHook(&TestCaseBase::StageNmtCommandSent, kEdrvRawFilterAsnd);
    // pollFast is chosen by whether `info` is given. `info` itself is not handed on, so the
    // request never writes its errorCode.
    int status = NMTCommandReqEx(command, node, data, dataSize, info != nullptr, nullptr);
    // NMTCommandReqEx returns only OK, INTERNAL_ERROR or USER_ABORT, so any other path continues
    // to the wait.
    if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
    {
        DisarmHook();
        return status;
    }

    int value = 0;
    {
        // In STOPPED, and in PRE_OPERATIONAL_2 until the MN has seen the
        // device there, the StatusResponse is the only frame due: its
        // absence is this wait's own finding.
        const SilenceIsTheTest judged(*this, expectedState == kStoppedState || expectedState == kPreOp2State);
        status = WaitOnStageEvent(value, nullptr);
    }
    DisarmHook();
    LogDebug::Log(kLogTcxMsg, "NMTCommandReqWaitForStatusEx done.");
    // After an abort, `loops` and `info` are left unfilled; a timeout or a gave-up result fills
    // them before returning FAILED.
    if (status == TC_RET_USER_ABORT)
        return status;
    if (loops != nullptr)
        *loops = static_cast<int>(m_responseCount);
    if (info != nullptr)
    {
        info->actualState = m_lastState;
        info->actualCycles = static_cast<std::int32_t>(m_responseCount);
    }
    if (status != TC_RET_OK || value == TEST_EVENT_GAVE_UP)
        return TC_RET_FAILED;
    return TC_RET_OK;
}

int TestCaseBase::GetStatusFrm(tPlkFrame* frame, long long* latencyNs)
{
    m_requestTimeNs = m_responseTimeNs = 0;
    m_queue->RemoveTestEvents();
    // The chain starts at the status-request stage with only SoA frames let through. Silence is
    // treated as this wait's own finding only when the driver's record shows the device STOPPED.
    ArmHook(&TestCaseBase::StageGetStatusRequest, kEdrvRawFilterSoa);
    LogDebug::Log(kLogTcxMsg, "Wait for frame handler event");
    int value = 0;
    int status = TC_RET_OK;
    {
        const SilenceIsTheTest judged(
            *this, SilenceWatch::StateOf(m_stack->NodeSilence(kDutNodeId)) == SilenceWatch::DeviceState::STOPPED);
        status = WaitOnStageEvent(value, nullptr);
    }
    LogDebug::Log(kLogTcxMsg, "event or timeout received");
    DisarmHook();
    // Only a captured response counts: a match without its time stamp is none.
    if (status == TC_RET_OK && (value != TEST_EVENT_MATCHED || m_responseTimeNs == 0))
        status = TC_RET_FAILED;
    if (status == TC_RET_FAILED)
        LogDebug::Log(kLogTcxErr, "GetStatusFrm failed");
    if (status != TC_RET_OK)
        return status;
    if (latencyNs != nullptr)
        *latencyNs = m_responseTimeNs - m_requestTimeNs;
    // Copies a whole tPlkFrame out of m_statusResponse, of which the response stage wrote only the
    // first kStatusCopySize bytes.
    if (frame != nullptr)
        std::memcpy(frame, &m_statusResponse, sizeof(tPlkFrame));
    return TC_RET_OK;
}

} // namespace Quarvel
