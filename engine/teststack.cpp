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
#include "engine/testcasemanagement.h"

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

// The test log of the run whose stack is up; null between runs.
std::atomic<LogTest*> s_stackLinesTestLog{nullptr};

// The stack's once-per-reset warnings about a frame of the device it drops:
// the reason the device then looks silent to the test.
bool IsDroppedFrameWarning(const char* text)
{
    static const char* const kFrames[] = {"IdentResponse of node ", "StatusResponse of node "};
    for (const char* frame : kFrames)
        if (std::strncmp(text, frame, std::strlen(frame)) == 0 && std::strstr(text, " ignored: ") != nullptr)
            return true;
    return false;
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
    LogTest* testLog = s_stackLinesTestLog.load();
    if (testLog != nullptr && IsDroppedFrameWarning(text))
        testLog->Log(LogTestLevel::WARN, std::string(text));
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
    m_testLog.Log(LogTestLevel::WARN,
                  "The tester read the wire too late to judge whether node %u's %s came in time: not held against "
                  "the device (the tester's fault)",
                  static_cast<unsigned>(error.aErrorArg[0]), found != kAnswers.end() ? found->second : "answer");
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
            return true;
        failed("Failed to allocate ProcessImag (PlkError = 0x0%X", ret);
    }
    WaitonStackFinished();
    m_stack.Destroy();
    m_stack.Exit();
    DisconnectStackLog();
    return false;
}

void TestCaseManagement::WaitonStackFinished()
{
    const tPlkError ret = m_stack.ExecNmtCommand(kNmtEventSwitchOff);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcmMsg, "plk_execNmtCommand(evt = %u) failed, ret = %u",
                      static_cast<unsigned>(kNmtEventSwitchOff), static_cast<unsigned>(ret));
        return;
    }
    int emptySeconds = 0;
    for (;;)
    {
        Event* event = m_queue.Next(1000);
        if (event == nullptr)
        {
            LogDebug::Log(kLogTcmMsg, "No Events ... waiting");
            if (++emptySeconds >= 2)
            {
                LogDebug::Log(kLogTcmMsg, "No Events ... done");
                return;
            }
            continue;
        }
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventNmtStateChange
            && event->apiArg.nmtStateChange.newNmtState == kNmtGsOff)
            LogDebug::Log(kLogTcmMsg, "Found GsOff event while consuming events");
        delete event;
    }
}

void TestCaseManagement::CleanupStack()
{
    WaitonStackFinished();
    tPlkError ret = m_stack.FreeProcessImage();
    if (ret != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not free ProcessImage (PlkError = 0x%X)", ret);
    ret = m_stack.Destroy();
    if (ret != kErrorOk)
        LogDebug::Log(kLogTcmErr, "Could not destroy POWERLINK stack (PlkError = 0x%X)", ret);
    m_stack.Exit();
    DisconnectStackLog();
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
