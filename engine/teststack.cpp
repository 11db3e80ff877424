// The run's MN stack: its creation with the engine's record and the MN
// configuration, the callback that queues every stack event and answers it,
// and the tear-down.
//
// The skip flag that keeps the configuration manager away from the device is
// read on the stack's event thread while the test thread changes it, so it
// is atomic. A destroy that fails is still followed by plk_exit: the next
// run's plk_initialize needs the stack left.
//
// The stack's own diagnostic lines go to the debug log with their level from
// the set-up on until the stack is gone; its warnings about a device's frames
// that it drops (too short to read) also go to the test log, since the run
// may end on them and the test log is what the user reads. So does each
// answer the stack could not judge because the tester read the wire too late:
// the tester's fault, held against no device.
//
// The tear-down never waits without end: the drain of the stack's last
// events has a deadline from the switch-off on, and the driver gives up its
// capture thread after a deadline of its own. Past either, the stack is shut
// down all the same; both logs name what was still busy, and the run's end
// (OnRunFinished) says it was late. The shut-down itself runs under one
// deadline (StopStack): past it the stack is left behind, never called
// again, and no later run starts. A thread of it that the stop left behind
// by its own deadline holds every start (RunTests, a restart) until it ends.
// Once the stack is left behind its lines go to the debug log alone: a
// finished run's test log gets none of them.
#include "engine/testcasemanagement.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "engine/stackanswers.h"
#include "engine/stackinit.h"
#include "foundation/logrepeat.h"

namespace Quarvel
{

namespace
{

// Set while the configuration manager must leave the device alone.
std::atomic<bool> s_skipConfigCheck{true};

tPlkError dummysync()
{
    return kErrorOk;
}

constexpr unsigned int kProcessImageSize = 1500;

// One empty wait of the drain ("No Events ... waiting"), and how many of
// them, counted over the whole drain, make the stack quiet.
constexpr std::int64_t kDrainWaitMs = 1000;
constexpr int kEmptyWaitsForQuiet = 2;
constexpr std::int64_t kNsPerMs = 1000000;

// The test log of the run whose stack is up; null between runs.
std::atomic<LogTest*> s_stackLinesTestLog{nullptr};
// Set when the stack said that its tear-down gave up waiting for a thread.
std::atomic<bool> s_stackTearDownLate{false};

// Stack lines that also go to the test log (WARN), the one the user reads:
// the stack's once-per-reset warnings about a frame of the device it drops
// (the reason the device then looks silent to the test), the driver's word
// that frames pass a stuck frame hook by, the word of the driver and the
// stack's stop that they left a thread or a lock behind (the tear-down was
// late), and a start refused for such a thread.
struct TestLogStackLine
{
    const char* start;
    const char* contains;
    bool tearDownLate;
};
constexpr TestLogStackLine kTestLogStackLines[] = {
    {"IdentResponse of node ", " ignored: ", false},
    {"StatusResponse of node ", " ignored: ", false},
    {"Ethernet driver: the capture thread of ", " left behind", true},
    {"Ethernet driver: a frame hook ", " pass the hooks by", false},
    {"Stack stop: ", " left behind", true},
    {"Stack start: ", " stuck ", false},
};

const TestLogStackLine* TestLogLineOf(const char* text)
{
    for (const TestLogStackLine& line : kTestLogStackLines)
        if (std::strncmp(text, line.start, std::strlen(line.start)) == 0 && std::strstr(text, line.contains) != nullptr)
            return &line;
    return nullptr;
}

// The same line at the same level, repeated, is held to one a second, as the
// stack's repeated events are: whatever the stack says per frame cannot fill
// the disk. One filter per level, so that each line keeps its own.
class StackLineFilters
{
public:
    void Log(std::uint32_t level, const std::string& text)
    {
        LogRepeatFilter* filter = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::unique_ptr<LogRepeatFilter>& slot = m_filters[level];
            if (!slot)
                slot = std::make_unique<LogRepeatFilter>(
                    [level](const std::string& line) { LogDebug::Log(level, line); });
            filter = slot.get();
        }
        filter->Log(text, text);
    }
    void Flush()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_filters)
            entry.second->Flush();
    }

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, std::unique_ptr<LogRepeatFilter>> m_filters;
};

StackLineFilters& StackLines()
{
    static StackLineFilters filters;
    return filters;
}

// Runs on the stack's threads: the logs and the filters take their own locks.
void StackLogLine(std::uint32_t level, const char* text)
{
    if (text == nullptr)
        return;
    StackLines().Log(level, text);
    const TestLogStackLine* line = TestLogLineOf(text);
    if (line == nullptr)
        return;
    if (line->tearDownLate)
        s_stackTearDownLate.store(true);
    LogTest* testLog = s_stackLinesTestLog.load();
    if (testLog != nullptr)
        testLog->Log(LogTestLevel::WARN, std::string(text));
}

// What the drain of a stack that would not go quiet saw: the test log names
// what was still busy.
struct DrainSeen
{
    unsigned events = 0;
    unsigned eventsInLastWait = 0;  // in the last kDrainWaitMs before the deadline
    bool gsOff = false;
    std::string lastEvent;
};

std::string BusyText(const DrainSeen& seen, std::int64_t commandMs)
{
    char text[160];
    if (seen.events == 0)
    {
        // Nothing came, yet no two empty waits passed: the switch-off itself held it.
        std::snprintf(text, sizeof(text), "the switch-off command took %lld ms",
                      static_cast<long long>(commandMs));
        return text;
    }
    std::snprintf(text, sizeof(text), "events still arriving: %u in the last %lld ms, %u since the switch-off; ",
                  seen.eventsInLastWait, static_cast<long long>(kDrainWaitMs), seen.events);
    return text + std::string(seen.gsOff ? "the MN reported GsOff" : "the MN never reported GsOff")
           + "; the last: " + seen.lastEvent;
}

} // namespace

void TestCaseManagement::SetSkipConfig(bool skip)
{
    s_skipConfigCheck.store(skip);
}

bool TestCaseManagement::GetSkipConfig() const
{
    return s_skipConfigCheck.load();
}

tPlkError TestCaseManagement::EventCallback(tPlkApiEventType code, const tPlkApiEventArg* arg, void* user)
{
    auto* self = static_cast<TestCaseManagement*>(user);
    return self != nullptr ? self->OnStackEvent(code, arg) : kErrorOk;
}

tPlkError TestCaseManagement::OnStackEvent(tPlkApiEventType code, const tPlkApiEventArg* arg)
{
    // Queued whatever the answer: the stack never waits for the test thread.
    m_queue.Push(Event::Stack(code, arg));
    if (arg == nullptr)
        return kErrorOk;
    if (code == kPlkApiEventNmtStateChange)
        m_sendWatch.NoteMnState(arg->nmtStateChange.newNmtState, TestCaseBase::GetTimeInNS());
    if (code == kPlkApiEventWarning && arg->internalError.errorCode == kErrorDllAnswerNotJudged)
        LogAnswerNotJudged(arg->internalError);
    return ApiEventAnswer(code, *arg, s_skipConfigCheck.load());
}

void TestCaseManagement::LogAnswerNotJudged(const tEventError& error)
{
    // The DLL's argument: node id, then the SoA service of the awaited answer (0: a PRes).
    static const std::map<std::uint8_t, const char*> kAnswers = {
        {0, "PRes"}, {1, "IdentResponse"}, {2, "StatusResponse"}, {6, "SyncResponse"}};
    const auto found = kAnswers.find(error.aErrorArg[1]);
    const unsigned node = error.aErrorArg[0];
    const char* answer = found != kAnswers.end() ? found->second : "answer";
    char text[256];
    std::snprintf(text, sizeof(text),
                  "The tester read the wire too late to judge whether node %u's %s came in time: not held "
                  "against the device (the tester's fault)",
                  node, answer);
    LogDebug::Log(kLogTcmWrn, "%s", text);
    m_testLog.Log(LogTestLevel::WARN, "%s", text);
}

tStackInitParam* TestCaseManagement::GetInitParam()
{
    FillStackInitParam(m_initParam, m_runInterfaceName.c_str(), &TestCaseManagement::EventCallback, this,
                       &dummysync);
    return &m_initParam;
}

void TestCaseManagement::ConnectStackLog()
{
    s_stackLinesTestLog.store(&m_testLog);
    m_stack.SetLogHook(&StackLogLine);
}

void TestCaseManagement::DisconnectStackLog()
{
    m_stack.SetLogHook(nullptr);
    s_stackLinesTestLog.store(nullptr);
    StackLines().Flush();
}

bool TestCaseManagement::SetupStack()
{
    ConnectStackLog();
    // The failing step is kept: the error box names it where the driver gives no reason.
    const auto failed = [this](const char* format, tPlkError code) {
        char line[128];
        std::snprintf(line, sizeof(line), format, static_cast<unsigned>(code));
        m_setupFailure = line;
        LogDebug::Log(kLogTcmErr, m_setupFailure);
    };
    m_setupFailure.clear();
    tPlkError ret = m_stack.InitObd(&m_initParam.obdInitParam);
    if (ret != kErrorOk)
    {
        failed("Could not initialize object dictionary (PlkError = 0x%X)", ret);
        DisconnectStackLog();
        return false;
    }
    ret = m_stack.Initialize();
    if (ret != kErrorOk)
    {
        failed("Could not initialize POWERLINK stack (PlkError = 0x%X)", ret);
        m_stack.Exit();
        DisconnectStackLog();
        return false;
    }
    ret = m_stack.Create(GetInitParam());
    if (ret != kErrorOk)
    {
        failed("Could not create POWERLINK stack (PlkError = 0x%X)", ret);
        m_stack.Exit();
        DisconnectStackLog();
        return false;
    }
    if (m_writeMnConfigText)
    {
        // A working folder that takes no file just gets none.
        std::ofstream text(kMnConfigTextFile, std::ios::out | std::ios::trunc);
        if (text.is_open())
            text << m_network.GetConfigurationText() << "\n" << std::flush;
    }
    const std::vector<std::uint8_t>& cdc = m_network.GetConciseDeviceConfiguration();
    ret = m_stack.SetCdcBuffer(cdc.data(), static_cast<std::uint32_t>(cdc.size()));
    if (ret != kErrorOk)
        failed("Could not set CDC buffer (PlkError = 0x%X)", ret);
    else
    {
        ret = m_stack.AllocProcessImage(kProcessImageSize, kProcessImageSize);
        if (ret == kErrorOk)
        {
            m_stackUp.store(true);
            return true;
        }
        failed("Failed to allocate ProcessImag (PlkError = 0x0%X", ret);
    }
    ShutDownStack(false);
    return false;
}

bool TestCaseManagement::WaitonStackFinished()
{
    const std::int64_t limitMs = m_stackQuietDeadlineMs.load();
    const std::int64_t startNs = TestCaseBase::GetTimeInNS();
    const std::int64_t deadlineNs = startNs + limitMs * kNsPerMs;
    const tPlkError ret = m_stack.ExecNmtCommand(kNmtEventSwitchOff);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcmMsg, "plk_execNmtCommand(evt = %u) failed, ret = %u",
                      static_cast<unsigned>(kNmtEventSwitchOff), static_cast<unsigned>(ret));
        return true;
    }
    const std::int64_t commandMs = (TestCaseBase::GetTimeInNS() - startNs) / kNsPerMs;
    DrainSeen seen;
    int emptyWaits = 0;
    for (;;)
    {
        const std::int64_t leftMs = (deadlineNs - TestCaseBase::GetTimeInNS()) / kNsPerMs;
        if (leftMs <= 0)
            break;
        const std::int64_t waitMs = std::min(kDrainWaitMs, leftMs);
        Event* event = m_queue.Next(waitMs);
        if (event == nullptr)
        {
            // A wait the deadline cut short is no empty second.
            if (waitMs < kDrainWaitMs)
                continue;
            LogDebug::Log(kLogTcmMsg, "No Events ... waiting");
            if (++emptyWaits >= kEmptyWaitsForQuiet)
            {
                LogDebug::Log(kLogTcmMsg, "No Events ... done");
                return true;
            }
            continue;
        }
        ++seen.events;
        if (deadlineNs - TestCaseBase::GetTimeInNS() <= kDrainWaitMs * kNsPerMs)
            ++seen.eventsInLastWait;
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventNmtStateChange
            && event->apiArg.nmtStateChange.newNmtState == kNmtGsOff)
        {
            LogDebug::Log(kLogTcmMsg, "Found GsOff event while consuming events");
            seen.gsOff = true;
        }
        seen.lastEvent = TestCaseBase::EventLine(*event, m_stack.GetFrameCount());
        delete event;
    }
    const std::string busy = BusyText(seen, commandMs);
    LogDebug::Log(kLogTcmErr, "Stack not quiet %lld ms after the switch-off (%s): shut down anyway",
                  static_cast<long long>(limitMs), busy.c_str());
    m_testLog.Log(LogTestLevel::WARN,
                  "The POWERLINK stack did not go quiet within %lld ms of its switch-off (%s); it was shut down "
                  "anyway",
                  static_cast<long long>(limitMs), busy.c_str());
    return false;
}

void TestCaseManagement::CleanupStack()
{
    ShutDownStack(true);
}

void TestCaseManagement::ShutDownStack(bool freeProcessImage)
{
    // A stack left behind (by a restart inside the run) is not called again.
    if (!m_stack.LeftBehind().empty())
    {
        m_stackUp.store(false);
        return;
    }
    s_stackTearDownLate.store(false);
    const bool quiet = WaitonStackFinished();
    const StackStop stop = StopStack(m_stack, freeProcessImage);
    if (!stop.ended)
    {
        NoteStackLeftBehind();
        m_tearDownLate = true;
        m_stackUp.store(false);
        return;
    }
    if (stop.freed != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not free ProcessImage (PlkError = 0x%X)", stop.freed);
    if (stop.destroyed != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not destroy POWERLINK stack (PlkError = 0x%X)", stop.destroyed);
    DisconnectStackLog();
    m_tearDownLate = m_tearDownLate || !quiet || s_stackTearDownLate.load();
    m_stackUp.store(false);
}

void TestCaseManagement::NoteStackLeftBehind()
{
    m_testLog.Log(LogTestLevel::WARN,
                  "Stack stop: " + m_stack.LeftBehind() + "; no test can run until Quarvel is restarted");
    // Its threads may still log, after this run too: the lines go on to the
    // debug log alone, never into a finished run's test log.
    s_stackLinesTestLog.store(nullptr);
    StackLines().Flush();
    m_stackLeftBehindInRun = true;
}

namespace
{

// A run whose stack threads were refused real-time priority: its cycle
// jitters and, on a busy PC, loses frames, which the timing and frame-loss
// tests count against the device. The user learns it from the run itself
// (test log, a warning, the report), not only from the error output. The
// threads ask for their priority as they start, which may be just after the
// stack's creation returned: the run asks at its start and once more at its
// end, and warns the first time it finds a refusal.
constexpr char kNoRealTimePriorityText[] =
    "Run without real-time priority: timing and frame-loss verdicts are not reliable";

} // namespace

std::string TestCaseManagement::GetRefusedPriorityThreads() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_refusedPriority;
}

void TestCaseManagement::ClearPriorityNote()
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_refusedPriority.clear();
}

void TestCaseManagement::CheckRealTimePriority()
{
    const std::string threads = m_stack.RefusedPriorityThreads();
    if (threads.empty())
        return;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        first = m_refusedPriority.empty();
        m_refusedPriority = threads;
    }
    if (!first)
        return;
    const std::string line =
        std::string(kNoRealTimePriorityText) + " (threads without real-time priority: " + threads + ")";
    m_testLog.Log(LogTestLevel::WARN, line);
    LogDebug::Log(kLogTcmWrn, line);
    OnRunWarning(std::string(kNoRealTimePriorityText) + ".\nThreads without real-time priority: " + threads
                 + ".\nGive the program the capability cap_sys_nice (see the user manual) and run again.");
}

} // namespace Quarvel
