// The test-case base: construction, logging, status texts, error ids, the
// waits on the event queue and the event line every wait writes.
//
// Waits take their time from GetTimeInNS and the queue's steady clock only,
// so a step of the wall clock changes no wait. The event line is built only
// when the debug log would write it: the waits log every event they take.
#include "engine/testcasebase.h"
#include "engine/runtimeaccount.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "configurator/valuecodec.h"
#include "device/network.h"
#include "engine/eventqueue.h"
#include "engine/stackport.h"
#include "engine/testcasemanagement.h"
#include "foundation/logformat.h"
#include "foundation/logrepeat.h"
#include "result/errorcatalogue.h"
#include "result/testcaseresultbase.h"
#include "stack/common/debugstr.h"

namespace Quarvel
{

namespace
{

// The format attribute lets the compiler check each call's arguments against its printf-style
// format string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    LogFormat::Format(text, format, args);
    va_end(args);
    return text;
}

// Byte 14 of a POWERLINK frame.
unsigned MessageType(const tPlkFrame* frame)
{
    // The byte is read straight from the raw frame, so the callers below shift it up by eight
    // bits: a byte of 0x05 is logged as 0x500.
    return reinterpret_cast<const std::uint8_t*>(frame)[14];
}

// Length of "Testcase_", the prefix GetErrorLabel drops.
constexpr std::size_t kIdPrefixLength = 9;

} // namespace

// Only the id and prerequisites are set here; Init must run before any wait, since the waits call
// the queue without checking it.
TestCaseBase::TestCaseBase(std::string id, std::vector<std::string> prerequisites)
    : m_id(std::move(id)), m_prerequisites(std::move(prerequisites))
{
}

TestCaseBase::~TestCaseBase() = default;

bool TestCaseBase::IsExternal() const
{
    return false;
}

bool TestCaseBase::NeedsUserInteraction() const
{
    return false;
}

std::uint32_t TestCaseBase::OnFrameReceived(tPlkFrame* frame)
{
    LogDebug::Log(kLogTcxMsg, "Frame Received 0x%x", MessageType(frame) << 8);
    return 1;
}

std::uint32_t TestCaseBase::OnFrameTransmit(tPlkFrame* frame)
{
    LogDebug::Log(kLogTcxMsg, "Frame Transmit 0x%x", MessageType(frame) << 8);
    return 1;
}

// The log, status callback and owner may be left null or empty, as every use of them is checked;
// the queue may not be left null for the waits.
void TestCaseBase::Init(LogTest* testLog, Network* network, EventQueue* queue, StackPort* stack,
                        TextCallback confirm, TextCallback status, TestCaseManagement* owner)
{
    m_testLog = testLog;
    m_network = network;
    m_queue = queue;
    m_stack = stack;
    m_confirm = std::move(confirm);
    m_status = std::move(status);
    m_owner = owner;
}

// The debug log always receives the text, subject to its own level, and the test log only when one
// was given to Init.
void TestCaseBase::LogBoth(LogTestLevel level, LogDebug::LogLevel debugLevel, const std::string& text)
{
    LogDebug::Log(debugLevel, text);
    if (m_testLog != nullptr)
        m_testLog->Log(level, text);
}

// The text is formatted once, so both logs get exactly the same line.
void TestCaseBase::LogBothV(LogTestLevel level, LogDebug::LogLevel debugLevel, const char* format, va_list args)
{
    std::string text;
    LogFormat::Format(text, format, args);
    LogBoth(level, debugLevel, text);
}

// Overloads that take no debug level log at kLogTclMsg.
void TestCaseBase::Log(LogTestLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogBothV(level, kLogTclMsg, format, args);
    va_end(args);
}

void TestCaseBase::Log(LogTestLevel level, const std::string& text)
{
    LogBoth(level, kLogTclMsg, text);
}

void TestCaseBase::Log(LogTestLevel level, LogDebug::LogLevel debugLevel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogBothV(level, debugLevel, format, args);
    va_end(args);
}

void TestCaseBase::Log(LogTestLevel level, LogDebug::LogLevel debugLevel, const std::string& text)
{
    LogBoth(level, debugLevel, text);
}

void TestCaseBase::UpdateStatus(const char* format, ...)
{
    // Without a status callback it returns before formatting, so unused status texts cost nothing.
    if (!m_status)
        return;
    std::string text;
    va_list args;
    va_start(args, format);
    LogFormat::Format(text, format, args);
    va_end(args);
    m_status(text);
}

std::string TestCaseBase::GetErrorLabel(const std::string& label) const
{
    // The first nine characters are dropped whether or not they spell the prefix: id "Testcase_12"
    // with label "TIMEOUT" gives "E12_TIMEOUT", and an id of nine characters or fewer gives
    // "E_TIMEOUT".
    const std::string rest = m_id.size() > kIdPrefixLength ? m_id.substr(kIdPrefixLength) : std::string();
    return "E" + rest + "_" + label;
}

int TestCaseBase::UnexpectedError(TestCaseResultBase& result, const std::string& text)
{
    // The generic catalogue error is filled with the caller's text through its placeholder, and
    // the finished description is logged as fatal; the result is always 1.
    ErrorDescription* description = result.AddError(GetErrorLabel("UNKNOWN_ERROR"))->Add(FATAL, ERR_GENERIC);
    description->SetArgument("{62}", text);
    Log(LogTestLevel::FATAL, kLogTcxErr, description->GetDescription());
    return 1;
}

void TestCaseBase::TestEvent(int value)
{
    // Without a queue the test event is dropped.
    if (m_queue != nullptr)
        m_queue->Push(Event::Test(value));
}

int TestCaseBase::WaitOnEvent(Event*& event, int timeoutMs)
{
    // On TC_RET_OK the caller owns the event and must delete it; on abort it is deleted here and
    // the pointer nulled, and on timeout it is null.
    event = m_queue->Next(timeoutMs);
    if (event == nullptr)
        return TC_RET_FAILED;
    // Logging comes before the abort check, so every taken event reaches the log, aborts included.
    LogEvent(event);
    if (IsAbort(event))
    {
        delete event;
        event = nullptr;
        return TC_RET_USER_ABORT;
    }
    return TC_RET_OK;
}

int TestCaseBase::WaitOnTestEvent(int& value, int timeoutMs)
{
    // Events other than test events are logged and deleted, and each one restarts the timeout, so
    // the whole wait can run longer than timeoutMs while other events keep coming.
    for (;;)
    {
        Event* event = m_queue->Next(timeoutMs);
        if (event == nullptr)
            return TC_RET_FAILED;
        LogEvent(event);
        const bool abort = IsAbort(event);
        const bool test = event->kind == EVENT_TEST;
        // value is written only when a test event arrives; a timeout or abort leaves it unchanged.
        if (test)
            value = static_cast<int>(event->value);
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
        if (test)
            return TC_RET_OK;
    }
}

int TestCaseBase::SleepFlushEvents(int ms)
{
    // The account is made before the early return, so even a zero sleep is counted as fixed sleep.
    RunTimeAccount account(RunTimePart::FixedSleep);
    if (ms <= 0)
        return TC_RET_OK;
    // The product is taken in 64 bits, as ms times a million overflows an int beyond about two
    // seconds.
    const std::int64_t deadline = GetTimeInNS() + static_cast<std::int64_t>(ms) * 1000000;
    for (;;)
    {
        const std::int64_t leftNs = deadline - GetTimeInNS();
        if (leftNs <= 0)
            return TC_RET_OK;
        // Steps of at most 10 ms, never 0 (which would wait without limit).
        const std::int64_t stepMs = std::min<std::int64_t>(10, std::max<std::int64_t>(1, leftNs / 1000000));
        Event* event = m_queue->Next(stepMs);
        if (event == nullptr)
            continue;
        LogEvent(event);
        const bool abort = IsAbort(event);
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
    }
}

int TestCaseBase::Pause(int ms)
{
    RunTimeAccount account(RunTimePart::FixedSleep);
    if (ms <= 0)
        return TC_RET_OK;
    if (m_queue == nullptr)
    {
        SleepAccounted(ms);
        return TC_RET_OK;
    }
    // Unlike SleepFlushEvents, this leaves the queue's events in place and returns early only when
    // the queue reports an abort.
    return m_queue->WaitForAbort(ms) ? TC_RET_USER_ABORT : TC_RET_OK;
}

// With on false the guard does nothing; otherwise the owner's silence flag is set for exactly the
// guard's lifetime.
TestCaseBase::SilenceIsTheTest::SilenceIsTheTest(TestCaseBase& test, bool on) : m_test(on ? &test : nullptr)
{
    if (m_test != nullptr && m_test->m_owner != nullptr)
        m_test->m_owner->NoteTestJudgesSilence(true);
}

TestCaseBase::SilenceIsTheTest::~SilenceIsTheTest()
{
    if (m_test != nullptr && m_test->m_owner != nullptr)
        m_test->m_owner->NoteTestJudgesSilence(false);
}

// The user's answers go to the test log with the question asked, so that a
// run can be judged afterwards (a device switched off too late, or not at all).
int TestCaseBase::WaitOnUserConfirmation(const std::string& text, unsigned short state, int timeoutMs)
{
    if (m_testLog != nullptr)
        m_testLog->Log(LogTestLevel::INFO, "User confirmation asked: \"" + text + "\"");
    if (m_confirm)
        m_confirm(text);
    bool confirmed = false;
    bool stateSeen = false;
    // Reset first, so a caller sees 0 unless this call got an Ok; it then holds the steady-clock
    // time of the first Ok.
    m_userConfirmedNs = 0;
    // Success needs both the Ok and the device's NMT state event, in either order; each timeout
    // counts only from the last event taken.
    for (;;)
    {
        Event* event = m_queue->Next(timeoutMs);
        if (event == nullptr)
        {
            // The user may take as long as needed; only the device is timed.
            if (!confirmed)
                continue;
            LogDebug::Log(kLogTcxErr, "WaitOnUserConfirmation failed");
            return TC_RET_FAILED;
        }
        LogEvent(event);
        if (IsAbort(event))
        {
            delete event;
            // The owner hears of an answer once: at the first Ok, or at an abort that came before
            // any Ok.
            if (m_owner != nullptr && !confirmed)
                m_owner->NoteUserAnswered();
            if (m_testLog != nullptr)
                m_testLog->Log(LogTestLevel::INFO, std::string(confirmed ? "User aborted the run after confirming: \""
                                                                         : "User answered abort: \"")
                                                       + text + "\"");
            return TC_RET_USER_ABORT;
        }
        if (event->kind == EVENT_USER && event->value == USER_EVENT_CONFIRM)
        {
            LogDebug::Log(kLogTcxMsg, "WaitOnUserConfirmation confirmation set");
            // Repeated Ok events are logged to the debug log only, and keep the time of the first.
            if (m_testLog != nullptr && !confirmed)
                m_testLog->Log(LogTestLevel::INFO, "User answered Ok: \"" + text + "\"");
            if (!confirmed)
            {
                m_userConfirmedNs = GetTimeInNS();
                if (m_owner != nullptr)
                    m_owner->NoteUserAnswered();
            }
            confirmed = true;
        }
        else if (event->kind == EVENT_STACK && event->value == kPlkApiEventNode
                 && event->apiArg.nodeEvent.nodeEvent == kNmtNodeEventNmtState
                 && event->apiArg.nodeEvent.nmtState == state)
        {
            LogDebug::Log(kLogTcxMsg, "WaitOnUserConfirmation state %d set", state);
            stateSeen = true;
        }
        delete event;
        if (confirmed && stateSeen)
            return TC_RET_OK;
    }
}

namespace
{

// A device can make the stack repeat a warning with every frame it sends
// (thousands a second in a StatusRequest loop): such lines would fill the
// disk in one night's run. One filter for the process, as the log is one.
LogRepeatFilter& StackEventLines()
{
    // A function-local static is built once, on first use, and that is safe across threads; every
    // test case shares it.
    static LogRepeatFilter filter([](const std::string& line) { LogDebug::Log(kLogTcxMsg, line); });
    return filter;
}

} // namespace

void TestCaseBase::LogEvent(const Event* event)
{
    // Checking the level first means EventLine is built only when the line would be written.
    if (event == nullptr || !LogDebug::LogAllowed(kLogTcxMsg))
        return;
    // Without a stack the frame counter shows as 0.
    const std::uint32_t frameCounter = m_stack != nullptr ? m_stack->GetFrameCount() : 0;
    const std::string line = EventLine(*event, frameCounter);
    if (event->kind == EVENT_STACK
        && (event->value == kPlkApiEventWarning || event->value == kPlkApiEventCriticalError))
    {
        const tEventError& error = event->apiArg.internalError;
        // Repeats are keyed by event value, error code and low byte of the source, in hex: value
        // 0x5, code 0x1001 and source 0x123 give "5/1001/23".
        StackEventLines().Log(Printf("%X/%X/%X", event->value, static_cast<unsigned>(error.errorCode),
                                     error.eventSource & 0xFFu),
                              line);
    }
    else
        LogDebug::Log(kLogTcxMsg, line);
}

void TestCaseBase::FlushRepeatedEventLines()
{
    // The filter is process-wide, so this flushes lines held back for all test cases, not only
    // this one.
    StackEventLines().Flush();
}

std::string TestCaseBase::EventLine(const Event& event, std::uint32_t frameCounter)
{
    // User events carry no value in the line, and unknown kinds show only their number.
    switch (event.kind)
    {
    case EVENT_USER:
        return "USEREVT: ";
    case EVENT_TEST:
        return Printf("TESTEVT(%d)", static_cast<int>(event.value));
    case EVENT_STACK:
        break;
    default:
        return Printf("EVTTYPE(%d)", event.kind);
    }

    const tPlkApiEventArg& arg = event.apiArg;
    std::string line =
        Printf("PLKEVT(%04u): 0x%02X %s", frameCounter, event.value, debugstr_getApiEventStr(event.value));
    switch (event.value)
    {
    case kPlkApiEventNmtStateChange:
    {
        const tEventNmtStateChange& c = arg.nmtStateChange;
        line += Printf(", old: 0x%04X %-23s, new: 0x%04X %-23s, Event: 0x%02X %s", c.oldNmtState,
                       debugstr_getNmtStateStr(c.oldNmtState), c.newNmtState, debugstr_getNmtStateStr(c.newNmtState),
                       c.nmtEvent, debugstr_getNmtEventStr(c.nmtEvent));
        break;
    }
    case kPlkApiEventCriticalError:
        line += Printf(" (ERR) %X", arg.internalError.errorCode);
        break;
    case kPlkApiEventWarning:
        line += Printf(" (WRN) 0x%X (%s) source : 0x%X", arg.internalError.errorCode,
                       debugstr_getRetValStr(arg.internalError.errorCode), arg.internalError.eventSource & 0xFFu);
        break;
    case kPlkApiEventNode:
    {
        const tPlkApiEventNode& n = arg.nodeEvent;
        const bool error = n.nodeEvent == kNmtNodeEventError;
        line += Printf(", Event: 0x%02X %-23s, State: 0x%04X ", n.nodeEvent,
                       debugstr_getNmtNodeEventTypeStr(n.nodeEvent), n.nmtState);
        // An error node event adds the padded state name followed by the error code; any other
        // node event ends with the plain state name.
        if (error)
            line += Printf("%-23sError: 0x%04X %s", debugstr_getNmtStateStr(n.nmtState), n.errorCode,
                           debugstr_getEmergErrCodeStr(n.errorCode));
        else
            line += debugstr_getNmtStateStr(n.nmtState);
        break;
    }
    case kPlkApiEventBoot:
    {
        const tPlkApiEventBoot& b = arg.boot;
        line += Printf(" State: 0x%04X %-23s Event: 0x%08X %-20s", b.nmtState, debugstr_getNmtStateStr(b.nmtState),
                       b.bootEvent, debugstr_getNmtBootEventTypeStr(b.bootEvent));
        // The error code is added only for boot error events.
        if (b.bootEvent == kNmtBootEventError)
            line += Printf("Error: 0x%04X", b.errorCode);
        break;
    }
    case kPlkApiEventSdo:
    {
        const tSdoComFinished& s = arg.sdoInfo;
        line += Printf(" NodeID: %X sdoComConState: 0x%X sdoComConHdl: 0x%X SDO AbortCode: %X %-23s", s.nodeId,
                       s.sdoComConState, s.sdoComConHdl, s.abortCode, debugstr_getAbortCodeStr(s.abortCode));
        break;
    }
    case kPlkApiEventCfmProgress:
    {
        const tCfmEventCnProgress& p = arg.cfmProgress;
        line += Printf(" NodeID: %X Object: 0x%X:%X Progress(%X/%X) SDO AbortCode: %X %-23s", p.nodeId, p.objectIndex,
                       p.objectSubIndex, p.totalNumberOfBytes, p.bytesDownloaded, p.sdoAbortCode,
                       debugstr_getAbortCodeStr(p.sdoAbortCode));
        break;
    }
    case kPlkApiEventCfmResult:
        line += Printf(" NodeID: %X CmdID: %X %-23s", arg.cfmResult.nodeId, arg.cfmResult.nodeCommand,
                       debugstr_getNmtNodeCommandTypeStr(arg.cfmResult.nodeCommand));
        break;
    case kPlkApiEventReceivedPres:
        // The frame itself is gone by now; the byte was copied with the event.
        line += Printf(" (PRES): 0x%02X", event.presMessageType);
        break;
    // Other stack events show only the header.
    default:
        break;
    }
    return line;
}

std::uint32_t TestCaseBase::GetNetworkCycleTime() const
{
    // The network's value is scaled by 1000, so 400 becomes 400000; without a network the result
    // is 0.
    return m_network != nullptr ? m_network->GetNetworkCycleTime() * 1000 : 0;
}

std::uint32_t TestCaseBase::GetDeviceResetTimeout() const
{
    return m_network != nullptr ? m_network->GetDevicePowerDownUpTime() : 0;
}

std::int64_t TestCaseBase::GetTimeInNS()
{
    // The steady clock never steps back, but its epoch is arbitrary, so only differences between
    // two calls have meaning.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint16_t TestCaseBase::GetCNState()
{
    std::uint8_t state = 0;
    unsigned int size = sizeof(state);
    // A failed read leaves 0: the MN's own object does not fail in practice.
    if (m_stack != nullptr)
        m_stack->ReadLocalObject(0x1F8E, kDutNodeId, &state, &size);
    // The byte read is put under 0x100: 0x1D gives 0x11D, and a failed read or a missing stack
    // gives 0x100.
    return static_cast<std::uint16_t>(0x100 | state);
}

bool TestCaseBase::ParseXddNumber(const std::string& text, std::uint64_t& value)
{
    if (text.find("$NODEID") != std::string::npos)
    {
        // Texts naming $NODEID are evaluated with the DUT's node id and must come out between 0
        // and UINT64_MAX.
        const auto number = Configurator::EvaluateNumber(text, kDutNodeId);
        if (!number || *number < 0 || *number > static_cast<__int128>(UINT64_MAX))
            return false;
        value = static_cast<std::uint64_t>(*number);
        return true;
    }
    // An x anywhere selects base 16, and strtoull then accepts an optional 0x prefix: "0x1A" gives
    // 26 and "42" gives 42.
    const int base = text.find_first_of("xX") != std::string::npos ? 16 : 10;
    const char* start = text.c_str();
    char* end = nullptr;
    // errno is cleared so that an ERANGE left by an earlier call does not reject this one.
    errno = 0;
    const unsigned long long number = std::strtoull(start, &end, base);
    // strtoull skips leading white space, so the sign test looks at the first character that is
    // not white space.
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
    // strtoull would take "-1" as the largest value.
    if (end == start || errno == ERANGE || (first != std::string::npos && text[first] == '-'))
        return false;
    value = number;
    return true;
}

} // namespace Quarvel
