// The cycle-frame loss tests: the frame-drop plan run from the MN's transmit
// hook, the counters and the history read by SDO, and the verdicts.
//
// Counters are read as they are and never guessed: a read or a required
// write the device aborts is an unexpected error rather than a value 0, so a
// device without a threshold counter cannot pass the check that wants 0, and
// a history the test could not clear cannot pass on a stale entry. The
// history entry is read into a zeroed buffer and judged only when the device
// sent its type and code.
#include "testcases/cycleframelosstest.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/runtimeaccount.h"
#include "engine/stackport.h"
#include "result/convert.h"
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

constexpr LogDebug::LogLevel kLogCdcErr = 0x1000;
constexpr LogDebug::LogLevel kLogCdcMsg = 0x3000;

// Message-type values compared with byte kMessageType of each transmitted frame; FilterBit maps
// the same values to filter bits.
constexpr std::int32_t kTypeSoc = 1;
constexpr std::int32_t kTypePreq = 3;
constexpr std::int32_t kTypeSoa = 5;
// Byte offset of the message type in a raw frame, read in OnFrameTransmit.
constexpr std::size_t kMessageType = 14;

// SDO type passed to every read and write of this test.
constexpr std::uint32_t kSdoTypeAsnd = 2;
constexpr int kReadTimeoutMs = 40000;
constexpr std::uint16_t kHistoryIndex = 0x1003;
// Buffer size for the first history entry; only its first 4 bytes (type and code) are judged.
constexpr std::uint32_t kHistoryEntrySize = 20;
// The one abort code CheckHistory accepts as "no entry" and reports as F4; any other abort is an
// unexpected error.
constexpr std::uint32_t kAbortNoSubIndex = 0x06090011;
// Threshold written by the negative and positive groups; the disabled group writes 0 instead.
constexpr std::uint32_t kThreshold = 15;
// Value the low 12 bits of a history entry's type must have.
constexpr std::uint16_t kProfile = 2;
// 400 polls of 100 ms give the plan up to 40 s, on top of the one-second pauses before and after
// it.
constexpr int kPlanPolls = 400;
constexpr int kPlanPollMs = 100;

// Chooses the drop plan, the expected NMT state, the expected cumulative count and whether the
// history is checked.
enum class Group
{
    Negative,
    Positive,
    Disabled
};

// The nine variants, n = 1..9 in order.
struct Variant
{
    Group group;
    std::int32_t type;
    std::uint16_t source;     // error-source object
    std::uint16_t code;       // history code of the negative test
    const char* notSupported; // label when the description lacks the source; null: never checked
    const ResultDescriptionFormatString* notSupportedText;
};

// Indexed by n - 1. T1, T2 and T7 have a null label, so Prepare never asks whether 0x1C0B exists.
// Every other variant is reported not supported when its source object is absent.
const Variant kVariants[] = {
    {Group::Negative, kTypeSoc, 0x1C0B, 0x8245, nullptr, nullptr},
    {Group::Positive, kTypeSoc, 0x1C0B, 0, nullptr, nullptr},
    {Group::Negative, kTypeSoa, 0x1C0C, 0x8244, "F7", &ERR_TC_3_3_1_1_T3_T5_F7},
    {Group::Positive, kTypeSoa, 0x1C0C, 0, "F3", &ERR_TC_3_3_1_1_T4_T6_F3},
    {Group::Negative, kTypePreq, 0x1C0D, 0x8242, "F7", &ERR_TC_3_3_1_1_T3_T5_F7},
    {Group::Positive, kTypePreq, 0x1C0D, 0, "F3", &ERR_TC_3_3_1_1_T4_T6_F3},
    {Group::Disabled, kTypeSoc, 0x1C0B, 0, nullptr, nullptr},
    {Group::Disabled, kTypeSoa, 0x1C0C, 0, "F4", &ERR_TC_3_3_1_1_T8_T9_F4},
    {Group::Disabled, kTypePreq, 0x1C0D, 0, "F4", &ERR_TC_3_3_1_1_T8_T9_F4},
};

// The plans as (drop, count) steps of the variant's frame type. The negative
// one reaches 15 with its second loss (8, 7, 15); the positive one never
// passes 14 (8, 6, 14, 6, 14, 6, 14).
struct Step
{
    bool drop;
    std::int32_t count;
};
// The drops per plan are 2 (negative), 4 (positive) and 2 (disabled), which are exactly the
// cumulative counts Run expects.
const std::vector<Step> kNegativePlan = {{true, 1}, {false, 1}, {true, 1}};
const std::vector<Step> kPositivePlan = {{true, 1}, {false, 2}, {true, 1}, {false, 8},
                                         {true, 1}, {false, 8}, {true, 1}};
// Two separate one-frame drop entries drop two consecutive frames of the variant's type.
const std::vector<Step> kDisabledPlan = {{true, 1}, {true, 1}};

// Returns null outside 1..9. Prepare and Run stop on null before any helper that dereferences the
// result runs.
const Variant* VariantOf(int n)
{
    return n >= 1 && n <= 9 ? &kVariants[n - 1] : nullptr;
}

std::string Hex(std::uint32_t value, std::uint32_t bytes)
{
    return Convert::ValueToHex(value, bytes);
}

// These two statuses end a test as they are and are never turned into findings.
bool Stopping(int status)
{
    return status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR;
}

} // namespace

// For example, n = 3 gives the id "Testcase_3_3_1_1_T3". The plan is owned here and deleted in the
// destructor, and its flag starts as done.
TC3_3_1_1TX::TC3_3_1_1TX(int n, std::vector<std::string> prerequisites)
    : TestCaseBase("Testcase_3_3_1_1_T" + std::to_string(n), std::move(prerequisites)), m_n(n),
      m_plan(new FrameDropPlan)
{
}

TC3_3_1_1TX::~TC3_3_1_1TX()
{
    delete m_plan;
}

std::uint32_t TC3_3_1_1TX::GetResultType() const
{
    return RESULT_TYPE_DEFAULT;
}

void TC3_3_1_1TX::Finish()
{
    // Removes the hooks so that no frame reaches the plan after the test.
    DetachEdrvCallbacks();
}

std::uint32_t TC3_3_1_1TX::OnFrameReceived(tPlkFrame* /*frame*/)
{
    // Received frames always pass unchanged; only transmitted frames follow the plan.
    return kEdrvRawSend;
}

// Accepts the message types 1, 3, 4, 5 and 6; any other value selects all filter bits.
unsigned int TC3_3_1_1TX::FilterBit(std::int32_t type)
{
    switch (type)
    {
        case 1:
            return kEdrvRawFilterSoc;
        case 3:
            return kEdrvRawFilterPreq;
        case 4:
            return kEdrvRawFilterPres;
        case 5:
            return kEdrvRawFilterSoa;
        case 6:
            return kEdrvRawFilterAsnd;
        default:
            return 0x1F;
    }
}

// Runs on the sending thread, one call per MN frame. With the negative SoC plan, the first SoC is
// dropped and the filter stays on SoC. The next SoC passes and its entry is popped. The third SoC
// is dropped, the queue runs empty, the filter goes to 0 and done is set.
std::uint32_t TC3_3_1_1TX::OnFrameTransmit(tPlkFrame* frame)
{
    std::deque<FrameFilterEntry>& queue = m_plan->queue;
    // Once done is set, every frame passes untouched and the test thread may refill the queue.
    if (m_plan->done.load(std::memory_order_acquire))
        return kEdrvRawSend;
    // Reached after a pass entry was popped as the last one. This frame completes the plan, and
    // the release on done publishes the empty queue.
    if (queue.empty())
    {
        m_plan->done.exchange(true, std::memory_order_acq_rel);
        return kEdrvRawSend;
    }
    FrameFilterEntry& head = queue.front();
    const std::int32_t type = reinterpret_cast<const std::uint8_t*>(frame)[kMessageType];
    // Frames of another type are neither counted nor dropped; an entry queued with count 0 is
    // discarded here.
    if (type != head.type)
    {
        if (head.count == 0)
            queue.pop_front();
        return kEdrvRawSend;
    }
    // Only frames of the head's type use up its count.
    --head.count;
    if (!head.drop)
    {
        if (head.count == 0)
            queue.pop_front();
        return kEdrvRawSend;
    }
    // While drops remain, the filter keeps the head's type; after the last drop it moves to the
    // next entry's type.
    if (head.count != 0)
        SetFilter(FilterBit(head.type));
    else
    {
        queue.pop_front();
        if (queue.empty())
        {
            // After the last step the filter is cleared, and done is set with acq_rel so the
            // polling thread sees the finished queue.
            SetFilter(0);
            m_plan->done.exchange(true, std::memory_order_acq_rel);
        }
        else
            SetFilter(FilterBit(queue.front().type));
    }
    LogDebug::Log(kLogTcxMsg, "Frame dropped (%4d)", static_cast<int>(m_stack->GetFrameCount()));
    return kEdrvRawDrop;
}

// Kinds 4 and 5 address the history object, which is the same for all variants, so they are
// answered before the variant lookup.
int TC3_3_1_1TX::GetTestSDOInfo(int kind, std::uint16_t& index, std::uint8_t& subIndex, std::uint32_t& size) const
{
    if (kind == 4 || kind == 5)
    {
        index = kHistoryIndex;
        subIndex = kind == 4 ? 0 : 1;
        size = kind == 4 ? 1 : kHistoryEntrySize;
        return TC_RET_OK;
    }
    if (kind < 1 || kind > 3)
    {
        LogDebug::Log(kLogTcxErr, "TestSDO undefined");
        return TC_RET_INTERNAL_ERROR;
    }
    const Variant* variant = VariantOf(m_n);
    if (variant == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Testcase undefined");
        return TC_RET_INTERNAL_ERROR;
    }
    index = variant->source;
    subIndex = static_cast<std::uint8_t>(4 - kind); // 1 threshold (3), 2 counter (2), 3 cumulative (1)
    size = 4;
    return TC_RET_OK;
}

// Assembles up to size bytes little-endian; a 2-byte reply {0x0F, 0x00} gives 15. A failed
// transfer or any abort gives TC_RET_FAILED, never a guessed value.
int TC3_3_1_1TX::ReadTestSDO(int kind, std::uint32_t& value)
{
    value = 0;
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint32_t size = 0;
    int status = GetTestSDOInfo(kind, index, subIndex, size);
    if (status != TC_RET_OK)
        return status;
    std::uint8_t buffer[4] = {};
    std::uint32_t readSize = 0;
    std::uint32_t abortCode = 0;
    status = WaitOnReadSDOObject(index, subIndex, kSdoTypeAsnd, buffer, sizeof(buffer), readSize, abortCode, kDutNodeId,
                                 nullptr, false, nullptr, kReadTimeoutMs);
    if (Stopping(status))
        return status;
    if (status != TC_RET_OK || abortCode != 0)
    {
        LogDebug::Log(kLogTcxErr, "SDO read failed 0x%04X:%02X: abortcode: 0x%08X", index, subIndex, abortCode);
        return TC_RET_FAILED;
    }
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(readSize, size); ++i)
        value |= static_cast<std::uint32_t>(buffer[i]) << (8 * i);
    return TC_RET_OK;
}

int TC3_3_1_1TX::WriteTestSDO(int kind, std::uint32_t value)
{
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint32_t size = 0;
    int status = GetTestSDOInfo(kind, index, subIndex, size);
    if (status != TC_RET_OK)
        return status;
    std::uint8_t buffer[4] = {};
    // Kind 5's 20 bytes are capped to the 4-byte buffer. Kind 1 with value 15 sends {0x0F, 0, 0,
    // 0}, and kind 4 sends one byte.
    size = std::min<std::uint32_t>(size, sizeof(buffer));
    for (std::uint32_t i = 0; i < size; ++i)
        buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
    std::uint32_t abortCode = 0;
    status = WaitOnWriteSDOObject(index, subIndex, kSdoTypeAsnd, buffer, size, abortCode, kDutNodeId, nullptr, false,
                                  nullptr);
    if (Stopping(status))
        return status;
    if (status != TC_RET_OK || abortCode != 0)
    {
        LogDebug::Log(kLogTcxErr, "SDO write failed 0x%04X:%02X: abortcode: 0x%08X", index, subIndex, abortCode);
        return TC_RET_FAILED;
    }
    return TC_RET_OK;
}

void TC3_3_1_1TX::AppendPlan()
{
    // Called only after Run has rejected a null variant; the group picks which plan is copied into
    // the queue.
    const Variant* variant = VariantOf(m_n);
    const std::vector<Step>& plan = variant->group == Group::Negative   ? kNegativePlan
                                    : variant->group == Group::Positive ? kPositivePlan
                                                                        : kDisabledPlan;
    // The hook sees no frame while the plan is done: the queue is ours.
    for (const Step& step : plan)
    {
        m_plan->queue.push_back(FrameFilterEntry{step.drop, variant->type, step.count});
        // Done is cleared once a step is queued, so the hook starts consuming as soon as frames
        // reach it.
        m_plan->done.exchange(false, std::memory_order_acq_rel);
    }
}

int TC3_3_1_1TX::RunFilterWaitForDoneReturnState(std::uint16_t& state)
{
    // Lets pending events settle before the hook is attached.
    int status = SleepFlushEvents(1000);
    if (Stopping(status))
        return status;
    unsigned int filter = 0;
    // An empty plan is marked done at once, so the poll loop does not wait for it.
    if (m_plan->queue.empty())
        m_plan->done.exchange(true, std::memory_order_acq_rel);
    else
        filter = FilterBit(m_plan->queue.front().type);
    // Attaches the hook with the filter of the first step's type, so frames of that type reach
    // OnFrameTransmit.
    AttachEdrvCallbacks(filter);
    bool done = m_plan->done.load(std::memory_order_acquire);
    for (int poll = 0; poll < kPlanPolls && !done; ++poll)
    {
        status = SleepFlushEvents(kPlanPollMs);
        if (Stopping(status))
            return status;
        done = m_plan->done.load(std::memory_order_acquire);
    }
    if (!done)
    {
        LogDebug::Log(kLogTcxErr, "Frame drop simulation timout");
        return TC_RET_INTERNAL_ERROR;
    }
    // Gives the device a second to react to the last drop before its state is read.
    status = SleepFlushEvents(1000);
    if (Stopping(status))
        return status;
    state = GetCNState();
    return TC_RET_OK;
}

int TC3_3_1_1TX::PreOP1toOP()
{
    LogDebug::Log(kLogCdcMsg, "DUT kNmtCmdResetNode");
    // Resets the device, waits one second, then waits for the two states with the device reset
    // timeout, with configuration done in between. Only TC_RET_FAILED is logged; other statuses
    // are returned silently.
    int status = NMTCommandReqEx(0x28, kDutNodeId, nullptr, 0, false, nullptr);
    if (status != TC_RET_OK)
    {
        Log(LogTestLevel::FATAL, kLogCdcErr, "NMTCommandReq(kNmtCmdResetNode) failed:%d", status);
        return status;
    }
    if ((status = Pause(1000)) != TC_RET_OK)
        return status;
    status = WaitForCNState(0x015D, GetDeviceResetTimeout());
    if (status != TC_RET_OK)
    {
        if (status == TC_RET_FAILED)
            Log(LogTestLevel::FATAL, kLogCdcErr, " WaitForCNState(kNmtCsPreOperational2) failed:%d", status);
        return status;
    }
    status = WaitOnConfigDoneEvent();
    if (status != TC_RET_OK)
    {
        Log(LogTestLevel::FATAL, kLogCdcErr, "WaitOnConfigDoneEvent() failed:%d", status);
        return status;
    }
    status = WaitForCNState(0x01FD, GetDeviceResetTimeout());
    if (status == TC_RET_FAILED)
        Log(LogTestLevel::FATAL, kLogCdcErr, "WaitForCNState(kNmtCsOperational) failed:%d", status);
    return status;
}

int TC3_3_1_1TX::Prepare(TestCaseResultBase& result)
{
    const Variant* variant = VariantOf(m_n);
    if (variant == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "TestSDO undefined");
        return TC_RET_INTERNAL_ERROR;
    }
    // Only variants with a label are checked for their source object; the error names that object.
    if (variant->notSupported != nullptr && !ExistsODObject(variant->source, 0))
    {
        ErrorDescription* d =
            result.AddError(GetErrorLabel(variant->notSupported))->Add(INFO, *variant->notSupportedText);
        d->SetArgument("{20}", Hex(variant->source, 2));
        Log(LogTestLevel::INFO, kLogTcxMsg, d->GetDescription());
        return TC_RET_NOT_SUPPORTED;
    }
    // Only TC_RET_FAILED and the stopping statuses end Prepare; any other status goes on to the
    // precondition state.
    const int status = RestoreDefaults(true);
    if (status == TC_RET_FAILED || Stopping(status))
        return status;
    return SetToPreConditionState(0xFD, 0xFD, false);
}

void TC3_3_1_1TX::StateError(TestCaseResultBase& result, const char* expectedText, std::uint16_t state)
{
    const Variant* variant = VariantOf(m_n);
    // Negative variants use the text of T1, T3 and T5; all others share the text of T2, T4 and T6
    // to T9.
    ErrorDescription* d = result.AddError(GetErrorLabel("F1"))
                              ->Add(FATAL, variant->group == Group::Negative ? ERR_TC_3_3_1_1_T1_T3_T5_F1
                                                                             : ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F1);
    d->SetArgument("{6}", expectedText);
    d->SetArgument("{5}", debugstr_getNmtStateStr(state));
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

void TC3_3_1_1TX::CounterError(TestCaseResultBase& result, const char* label, int kind, std::uint32_t value,
                               std::uint32_t expected)
{
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint32_t size = 0;
    // The return is ignored because kinds 2 and 3 succeed for any variant that passed Run's check.
    GetTestSDOInfo(kind, index, subIndex, size);
    const Variant* variant = VariantOf(m_n);
    // Non-negative groups use the F2 text for any counter. Negative ones use F2 for the threshold
    // counter (kind 2) and F3 for the cumulative counter.
    const ResultDescriptionFormatString& text = variant->group != Group::Negative ? ERR_TC_3_3_1_1_T2_T4_T6_T7_T8_T9_F2
                                                : kind == 2                       ? ERR_TC_3_3_1_1_T1_T3_T5_F2
                                                                                  : ERR_TC_3_3_1_1_T1_T3_T5_F3;
    ErrorDescription* d = result.AddError(GetErrorLabel(label))->Add(FATAL, text);
    d->SetArgument("{20}", Hex(index, 2));
    d->SetArgument("{21}", Hex(subIndex, 1));
    d->SetArgument("{3}", Hex(value, 4));
    d->SetArgument("{4}", Hex(expected, 4));
    Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
}

int TC3_3_1_1TX::Required(TestCaseResultBase& result, int status, const char* text)
{
    // Run treats any result of 0 or more as final; -1 means go on.
    if (Stopping(status))
        return status;
    if (status != TC_RET_OK)
        return UnexpectedError(result, text);
    return -1;
}

int TC3_3_1_1TX::Run(TestCaseResultBase& result)
{
    const Variant* variant = VariantOf(m_n);
    if (variant == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Undefined TestCase");
        return TC_RET_INTERNAL_ERROR;
    }
    const Group group = variant->group;
    const bool negative = group == Group::Negative;
    // The positive group never reads the history; the others read it only when the description has
    // 0x1003.
    const bool history = group != Group::Positive && ExistsODObject(kHistoryIndex, 0);
    const auto required = [&](int status, const char* text) { return Required(result, status, text); };

    const char* thresholdLine = group == Group::Disabled ? "Disable threshold" : "Set threshold to default value";
    Log(LogTestLevel::INFO, kLogTcxMsg, thresholdLine);
    const std::string thresholdFailed = std::string(thresholdLine) + " failed";
    // Counting is switched off in the disabled group by writing 0. The failure text reuses the log
    // line.
    if (const int stop = required(WriteTestSDO(1, group == Group::Disabled ? 0 : kThreshold), thresholdFailed.c_str());
        stop >= 0)
        return stop;
    if (history)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Clear Histroy");
        if (const int stop = required(WriteTestSDO(4, 0), "Clear Histroy failed"); stop >= 0)
            return stop;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "Reset cumulative counter");
    // Threshold, history and cumulative counter are set before the plan runs, so the counts after
    // it come only from its drops.
    if (const int stop = required(WriteTestSDO(3, 0), "Reset cumulative counter failed"); stop >= 0)
        return stop;

    // Queued before the hook is attached, while done still holds.
    AppendPlan();
    Log(LogTestLevel::INFO, kLogTcxMsg,
        negative                   ? "Simulate Frame drops => expect CN switch to PreOperational1"
        : group == Group::Positive ? "Simulate Frame drops => expect CN to remain in Operational"
                                   : "Simulate Frame drops => expect no error (check is disabled)");
    std::uint16_t state = 0;
    const int status = RunFilterWaitForDoneReturnState(state);
    if (status != TC_RET_OK)
        return status;
    // PRE_OPERATIONAL_2 passes too: the next SoC may have taken the device on.
    if (negative && (state & ~0x0040) != 0x011D)
        StateError(result, debugstr_getNmtStateStr(0x011D), state);
    else if (!negative && state != 0x01FD)
        StateError(result, "NmtCsOperational", state);

    std::uint32_t value = 0;
    if (negative)
    {
        Log(LogTestLevel::INFO, kLogTcxMsg, "Wait for CN to reach Operational again");
        // The negative group brings the device back to OPERATIONAL through a reset, and the
        // threshold counter read afterwards must be 0.
        if (const int stop = required(PreOP1toOP(), "PreOperational1 => Operational failed"); stop >= 0)
            return stop;
        Log(LogTestLevel::INFO, kLogTcxMsg, "Check error counter");
        if (const int stop = required(ReadTestSDO(2, value), "SDO Read O2 failed"); stop >= 0)
            return stop;
        if (value != 0)
        {
            CounterError(result, "F2", 2, value, 0);
            return TC_RET_FAILED;
        }
    }
    else if (group == Group::Disabled)
        Log(LogTestLevel::INFO, kLogTcxMsg, "Check error counter");
    // All groups read the cumulative counter, which was reset to 0 before the plan.
    if (const int stop = required(ReadTestSDO(3, value), "SDO Read O3 failed"); stop >= 0)
        return stop;
    const std::uint32_t expected = group == Group::Positive ? 4 : 2;
    if (value != expected)
    {
        CounterError(result, negative ? "F3" : "F2", 3, value, expected);
        return TC_RET_FAILED;
    }
    // The history is judged last, and only after both counters matched.
    return history ? CheckHistory(result, group == Group::Disabled) : TC_RET_OK;
}

int TC3_3_1_1TX::CheckHistory(TestCaseResultBase& result, bool disabled)
{
    Log(LogTestLevel::INFO, kLogTcxMsg, "Check History Log");
    // Zeroed so that bytes the device did not send never read as a type or code.
    std::uint8_t entry[kHistoryEntrySize] = {};
    std::uint32_t readSize = 0;
    std::uint32_t abortCode = 0;
    const int status = WaitOnReadSDOObject(kHistoryIndex, 1, kSdoTypeAsnd, entry, sizeof(entry), readSize, abortCode,
                                           kDutNodeId, nullptr, false, nullptr, kReadTimeoutMs);
    if (Stopping(status))
        return status;
    // A failed transfer is an unexpected error, while an abort is judged below.
    if (status != TC_RET_OK)
        return UnexpectedError(result, "SDO read 1003:01 failed");
    if (abortCode != 0)
    {
        // With counting off an empty history is what is wanted.
        if (disabled)
            return TC_RET_OK;
        if (abortCode != kAbortNoSubIndex)
            return UnexpectedError(result, "SDO read 1003:01 invalid abortcode");
        ErrorDescription* d = result.AddError(GetErrorLabel("F4"))->Add(FATAL, ERR_TC_3_3_1_1_T1_T3_T5_F4);
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        return TC_RET_OK;
    }
    // Fewer than 4 bytes carry no type and code, so nothing is judged.
    if (readSize < 4)
        return UnexpectedError(result,
                               "SDO read 1003:01 gave " + std::to_string(readSize) + " bytes: no entry type and code");
    // Bytes {0x02, 0x10, 0x45, 0x82} give type 0x1002, profile 0x002 and code 0x8245, which passes
    // T1.
    const std::uint16_t type = static_cast<std::uint16_t>(entry[0] | entry[1] << 8);
    const std::uint16_t code = static_cast<std::uint16_t>(entry[2] | entry[3] << 8);
    const std::uint16_t profile = type & 0x0FFF;
    if (disabled)
    {
        // With counting off, any entry whose profile is 2 is a finding (F3), whatever its code.
        if (profile == kProfile)
        {
            ErrorDescription* d = result.AddError(GetErrorLabel("F3"))->Add(FATAL, ERR_TC_3_3_1_1_T7_T8_T9_F3);
            d->SetArgument("{3}", Hex(code, 2));
            Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
        }
        return TC_RET_OK;
    }
    // The code expected from the variant, for example 0x8244 for T3. A wrong profile is reported
    // as F5 and its code is not compared.
    const std::uint16_t expected = VariantOf(m_n)->code;
    ErrorDescription* d = nullptr;
    if (profile != kProfile)
    {
        d = result.AddError(GetErrorLabel("F5"))->Add(FATAL, ERR_TC_3_3_1_1_T1_T3_T5_F5);
        d->SetArgument("{3}", Hex(profile, 2));
        d->SetArgument("{4}", Hex(kProfile, 2));
    }
    else if (code != expected)
    {
        d = result.AddError(GetErrorLabel("F6"))->Add(FATAL, ERR_TC_3_3_1_1_T1_T3_T5_F6);
        d->SetArgument("{3}", Hex(code, 2));
        d->SetArgument("{4}", Hex(expected, 2));
    }
    if (d != nullptr)
        Log(LogTestLevel::FATAL, kLogTcxErr, d->GetDescription());
    return TC_RET_OK;
}

} // namespace Quarvel
