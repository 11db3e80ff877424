// Test run control: construction, settings, the worker threads and the test
// run itself.
//
// Every worker thread is joined before its object goes, whether the owner
// waited for it or not, and the run-busy flag is cleared as the very last
// thing a run does, so no other worker can start while the run still writes.
// A run starts with an empty queue: an abort or confirmation left over from
// the last run must not end the first test of this one. While the test list
// runs, two watchers may end it early (engine/runwatchers.cpp): the driver's
// fault hook (a pulled link, a capture that fell behind) and the device
// watch (a device that fell silent on its own); the test is then cancelled
// with that cause, none of its findings kept, and no later test starts. A run
// whose thread the system refuses is no run: its busy flag goes at once, with
// the reason.
#include "engine/testcasemanagement.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <utility>

#include "device/xddvaluecheck.h"
#include "engine/benchwatch.h"
#include "engine/devicesilence.h"
#include "engine/testcatalogue.h"
#include "foundation/oswrapper.h"

namespace Quarvel
{

namespace
{

CancelReason ReasonOf(int status, bool preparing)
{
    switch (status)
    {
    case TC_RET_USER_ABORT: return CancelReason::USER_ABORT;
    case TC_RET_FAILED: return preparing ? CancelReason::PREPARATION_FAILED : CancelReason::INTERNAL_ERROR;
    default: return CancelReason::INTERNAL_ERROR;
    }
}

constexpr char kNoAnswerText[] = "node 1 does not answer: check power, cable and node ID";
constexpr char kCheckDeviceText[] = "Check the device's power, its cable and its node ID.";
constexpr char kNoResetToldText[] =
    "A test's own wait met this silence, and no reset since told a dead device from one that is only mute.";

constexpr char kNothingToRunText[] =
    "No test case enabled: nothing to run.\nEnable at least one test case that is not external.";
constexpr char kSevereErrorText[] = "A severe error occured!";
constexpr char kSetupFailedText[] = "Setup POWERLINK Stack failed! (Test aborted)";
constexpr char kCdcFailedText[] = "Error generating CDC (Test aborted)";
constexpr char kMnDescriptionFailedText[] = "MN description failure! (Test aborted)";
constexpr char kTearDownLateBoxText[] = "The POWERLINK stack did not stop in time and was shut down anyway.";
constexpr char kRestartToRunText[] = "No test can run until Quarvel is restarted: close it and start it again.";
constexpr char kThreadsLeftBehindText[] =
    "Try again once it has ended, or restart Quarvel: close it and start it again.";
constexpr char kResultsDiscardedText[] = "Results discarded";
constexpr char kXddSetAsideText[] =
    "The results shown were imported from a test report of another device than the device description "
    "last imported.\nImport the XDD file of the device to test, then run the tests.";
constexpr char kNoXddText[] =
    "No device description is loaded.\nImport the XDD file of the device to test, then run the tests.";
constexpr char kNoRunThreadText[] = "The test run could not be started: the system gave it no thread.";
constexpr std::uint8_t kCdcUnsupportedDataType = 95;

} // namespace

TestCaseManagement::TestCaseManagement(OSWrapper* osWrapper, const Registration& registerTestCases,
                                       StackPort& stack)
    : m_osWrapper(osWrapper), m_stack(stack)
{
    m_testLog.Init(osWrapper);
    SetSkipConfig(true);
    if (registerTestCases)
        registerTestCases(*this);
}

TestCaseManagement::~TestCaseManagement()
{
    AbortTests();
    JoinWorker(m_testThread);
    JoinWorker(m_reportThread);
    JoinWorker(m_importThread);
}

void TestCaseManagement::JoinWorker(std::unique_ptr<std::thread>& worker)
{
    if (!worker)
        return;
    // A notification hook that waits from the worker itself must not join it.
    if (worker->get_id() == std::this_thread::get_id())
        return;
    if (worker->joinable())
        worker->join();
    worker.reset();
}

void TestCaseManagement::WorkerEnded()
{
    std::lock_guard<std::mutex> guard(m_workersLock);
    --m_workersRunning;
    m_workersEnded.notify_all();
}

bool TestCaseManagement::StartCountedWorker(std::unique_ptr<std::thread>& worker, std::atomic<bool>& busy,
                                            const char* what, std::function<void()> body)
{
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        ++m_workersRunning;
    }
    try
    {
        worker = StartWorkerThread([this, body = std::move(body)] {
            body();
            WorkerEnded();
        });
    }
    catch (const std::exception& error)
    {
        // Nothing runs: the next click must be taken, not refused as busy.
        WorkerEnded();
        busy.store(false);
        LogDebug::Log(kLogTcmErr, "The %s was not started: no thread for it (%s)", what, error.what());
        OnErrorMessage(std::string("The ") + what + " could not be started: the system gave it no thread.\n"
                       + error.what() + "\nPlease try again.");
        return false;
    }
    return true;
}

std::unique_ptr<std::thread> TestCaseManagement::StartWorkerThread(std::function<void()> body)
{
    return std::make_unique<std::thread>(std::move(body));
}

bool TestCaseManagement::WaitonWorkersWithin(std::int64_t limitMs)
{
    {
        std::unique_lock<std::mutex> lock(m_workersLock);
        if (!m_workersEnded.wait_for(lock, std::chrono::milliseconds(limitMs),
                                     [this] { return m_workersRunning == 0; }))
        {
            LogDebug::Log(kLogTcmErr,
                          "Workers still running %lld ms after they were asked to end (run %s, report %s, import "
                          "%s): left running",
                          static_cast<long long>(limitMs), m_runBusy.load() ? "busy" : "done",
                          m_reportBusy.load() ? "busy" : "done", m_importBusy.load() ? "busy" : "done");
            return false;
        }
    }
    JoinWorker(m_testThread);
    JoinWorker(m_reportThread);
    JoinWorker(m_importThread);
    return true;
}

bool TestCaseManagement::SkipNonAutomatedTestcases()
{
    return true;
}

void TestCaseManagement::OnTestResultUpdate(const std::string&) {}
void TestCaseManagement::OnTestCaseConfigUpdate(const std::string&) {}
void TestCaseManagement::OnTestCaseUpdate(const std::string&) {}
void TestCaseManagement::OnTestRunStateUpdate(const std::string&) {}
void TestCaseManagement::OnUserConfirmationRequest(const std::string&) {}
void TestCaseManagement::OnErrorMessage(const std::string&) {}
void TestCaseManagement::OnReportReady(const std::string&) {}
void TestCaseManagement::OnImportReady(const std::string&) {}
void TestCaseManagement::OnRunWarning(const std::string&) {}
void TestCaseManagement::OnRunFinished(const std::string&) {}

bool TestCaseManagement::SetNetworkInterface(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_interfaceName = name;
    return true;
}

DeviceDescriptionFile TestCaseManagement::ReadXDDFile(const std::string& path) const
{
    DeviceDescriptionFile file;
    file.path = path;
    file.read = ReadDescription(file.description, path, &file.error);
    if (!file.read && file.error.empty())
        file.error = "the file is no device description";
    return file;
}

bool TestCaseManagement::SetXDDFile(DeviceDescriptionFile file)
{
    const std::string& path = file.path;
    // The test thread writes the test log and walks the device's objects;
    // the report thread copies the device's data from the same model.
    if (m_runBusy.load() || m_reportBusy.load())
    {
        LogDebug::Log(kLogTcmErr, m_runBusy.load() ? "Device description not changed during a test run (%s)"
                                                   : "Device description not changed while a report is written (%s)",
                      path.c_str());
        m_xddError = m_runBusy.load() ? "a test run is using the current device description"
                                      : "a test report is being written from the current device description; "
                                        "try again when it is done";
        return false;
    }
    // The import decides whether the list holds a report's results.
    if (m_importBusy.load())
    {
        LogDebug::Log(kLogTcmErr, "Device description not changed while a report is imported (%s)", path.c_str());
        m_xddError = "a test report is being imported; try again when it is done";
        return false;
    }
    // A file that cannot be read changes nothing: the description loaded
    // before, its test log and the results stay.
    if (!file.read)
    {
        m_xddError = file.error;
        LogDebug::Log(kLogTcmErr, "Could not extrace required CN information from '%s'! (%s)", path.c_str(),
                      m_xddError.c_str());
        return false;
    }
    if (ResultsOfAnotherDevice(file))
        DiscardDeviceResults();
    else
        EndEmptyImportedReport();
    m_xddFile = path;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        folder = m_logFolder;
    }
    m_testLog.Reset(folder);
    m_network.SetCNDescription(std::move(file.description));
    m_xddLoaded.store(true);
    m_xddSetAside.store(false);
    m_xddError.clear();
    m_xddWarnings = CheckObjectValues(m_network.GetDictionaryObjects());
    LogXDDWarnings();
    return true;
}

void TestCaseManagement::EndEmptyImportedReport()
{
    if (!m_importedReport.load())
        return;
    {
        const TestResultListAccess access(m_results);
        if (!m_results.results.empty())
            return;
    }
    // Every row of the report was removed: nothing of it is left to name
    // its device, so the description read now names the next results.
    m_importedReport.store(false);
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_importedDevice = ReportDevice();
}

bool TestCaseManagement::ResultsOfAnotherDevice(const DeviceDescriptionFile& file)
{
    // SetXDDFile takes no file that was not read.
    if (!file.read)
        return false;
    {
        const TestResultListAccess access(m_results);
        if (m_results.results.empty())
            return false;
    }
    // A run's or hand-entered results were obtained with the description
    // loaded now, all of it: any other file, even of the same device (its
    // objects may differ), asks first, as before. An imported report only
    // names its device.
    if (!m_importedReport.load())
        return true;
    const ReportDevice held = GetImportedDevice();
    return !held.SameDevice(ReportDevice::Of(file.description.deviceDescription.profileBodyDevice));
}

ReportDevice TestCaseManagement::GetImportedDevice() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_importedDevice;
}

std::string TestCaseManagement::GetReportOfResults() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_savedRevision == m_resultsRevision.load() ? m_savedReport : std::string();
}

void TestCaseManagement::NoteResultsSaved(const std::string& path, std::uint64_t revision)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_savedReport = path;
    m_savedRevision = revision;
}

bool TestCaseManagement::HasDeviceResults()
{
    if (m_importedReport.load() || !m_xddLoaded.load())
        return false;
    const TestResultListAccess access(m_results);
    return !m_results.results.empty();
}

void TestCaseManagement::DiscardDeviceResults()
{
    m_results.FlushList(false);
    ++m_resultsRevision;
    m_importedReport.store(false);
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_importedDevice = ReportDevice();
    }
    ClearPriorityNote();
    m_runState.store(RUN_IDLE);
    m_testsDone.store(0);
    m_testsToRun.store(0);
    OnTestResultUpdate("");
    OnTestRunStateUpdate(kResultsDiscardedText);
}

bool TestCaseManagement::SetNetworkCycleTime(std::uint32_t ms)
{
    if (ms < kMinCycleTimeMs || ms > kMaxCycleTimeMs)
    {
        LogDebug::Log(kLogTcmErr, "Cycle time %u ms refused (%u to %u ms)", ms, kMinCycleTimeMs, kMaxCycleTimeMs);
        return false;
    }
    m_cycleTime.store(ms);
    return true;
}

bool TestCaseManagement::SetPowerDownUpTime(std::uint32_t ms)
{
    if (ms < kMinPowerDownUpTimeMs)
    {
        LogDebug::Log(kLogTcmErr, "Power-down/up time %u ms refused (at least %u ms)", ms, kMinPowerDownUpTimeMs);
        return false;
    }
    m_powerDownUpTime.store(ms);
    return true;
}

void TestCaseManagement::SetLogFilePath(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_logFolder = folder;
}

bool TestCaseManagement::EnableConsoleLog(bool on)
{
    m_testLog.EnableStdout(on);
    return true;
}

TestCaseResultBase* TestCaseManagement::GetTestResult(const std::string& id)
{
    return m_results.GetResult(id);
}

const ProfileBodyDevice* TestCaseManagement::GetDeviceProfile() const
{
    return m_network.GetDeviceProfile();
}

std::string TestCaseManagement::GetCurrentTestId() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_currentTestId;
}

std::uint32_t TestCaseManagement::CountTestsToRun() const
{
    std::uint32_t count = 0;
    for (const TestObject* entry : m_testList)
        if (entry->enabled && !entry->test->IsExternal())
            ++count;
    return count;
}

bool TestCaseManagement::RunTests()
{
    // An import writes the result list the run flushes and fills.
    if (m_importBusy.load())
        return false;
    if (m_runBusy.exchange(true))
        return false;
    // A stack left behind is never called again: it may hold its locks.
    const std::string leftBehind = m_stack.LeftBehind();
    if (!leftBehind.empty())
    {
        m_runBusy.store(false);
        LogDebug::Log(kLogTcmErr, "Test run refused: %s", leftBehind.c_str());
        OnErrorMessage("Test run refused: " + leftBehind + " in an earlier run.\n" + kRestartToRunText);
        return false;
    }
    // Nor is it set up again under a thread of it still inside its module.
    const int threads = m_stack.ThreadsLeftBehind();
    if (threads > 0)
    {
        m_runBusy.store(false);
        const std::string why = StackThreadsLeftBehindText(threads);
        LogDebug::Log(kLogTcmErr, "Test run refused: %s", why.c_str());
        OnErrorMessage("Test run refused: " + why + ".\n" + kThreadsLeftBehindText);
        return false;
    }
    // Without a description read there is nothing to run against; one set
    // aside by an import is not the device of the results shown, and a run
    // of it would name no device in its report.
    if (!m_xddLoaded.load())
    {
        m_runBusy.store(false);
        const bool aside = m_xddSetAside.load();
        LogDebug::Log(kLogTcmErr, aside ? "Test run refused: the device description was set aside by a report import"
                                        : "Test run refused: no device description read");
        OnErrorMessage(aside ? kXddSetAsideText : kNoXddText);
        return false;
    }
    // A run without a test would only empty the result list and end as if
    // all had passed; the user is told instead, and the list stays.
    if (CountTestsToRun() == 0)
    {
        m_runBusy.store(false);
        LogDebug::Log(kLogTcmErr, "Test run refused: no test case enabled");
        OnErrorMessage(kNothingToRunText);
        return false;
    }
    JoinWorker(m_testThread);
    // Nothing consumes the queue between runs: what is left there belongs
    // to the last run.
    const std::size_t stale = m_queue.Clear();
    if (stale != 0)
        LogDebug::Log(kLogTcmMsg, "%zu events of the last run dropped", stale);
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        ++m_workersRunning;
    }
    try
    {
        m_testThread = StartRunThread([this] {
            RunTestThread();
            WorkerEnded();
        });
    }
    catch (const std::exception& error)
    {
        // Nothing runs: the next click must be taken, not refused as busy.
        WorkerEnded();
        m_runBusy.store(false);
        LogDebug::Log(kLogTcmErr, "Test run not started: no thread for it (%s)", error.what());
        OnErrorMessage(std::string(kNoRunThreadText) + "\n" + error.what() + "\nPlease try again.");
        return false;
    }
    return true;
}

std::unique_ptr<std::thread> TestCaseManagement::StartRunThread(std::function<void()> body)
{
    return std::make_unique<std::thread>(std::move(body));
}

bool TestCaseManagement::AbortTests()
{
    if (!m_runBusy.load())
        return false;
    m_queue.Push(Event::User(USER_EVENT_ABORT));
    return true;
}

bool TestCaseManagement::ConfirmUserInteraction()
{
    if (!m_runBusy.load())
        return false;
    m_queue.Push(Event::User(USER_EVENT_CONFIRM));
    return true;
}

bool TestCaseManagement::WaitonTests()
{
    const bool busy = m_runBusy.load();
    JoinWorker(m_testThread);
    return busy;
}

void TestCaseManagement::RunTestThread()
{
    m_runThreadId.store(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_runLogFolder = m_logFolder;
        m_runInterfaceName = m_interfaceName;
    }
    m_testLog.Reset(m_runLogFolder);
    m_testsDone.store(0);
    m_testsToRun.store(0);
    m_runEnabledCount.store(CountTestsToRun());
    m_runRecordedCount.store(0);
    // Results the user entered by hand for external tests stay: a run
    // never produces them. An imported report's stay only when it names the
    // device described now; another device's never join this run.
    const bool keepExternal = !m_importedReport.load()
        || (m_xddLoaded.load()
            && GetImportedDevice().SameDevice(ReportDevice::Of(*m_network.GetDeviceProfile())));
    m_results.FlushList(keepExternal);
    ++m_resultsRevision;
    m_importedReport.store(false);
    m_bench.Clear();
    ClearPriorityNote();
    m_runStartNs = TestCaseBase::GetTimeInNS();
    // An earlier run's unanswered request is no reason for this one.
    m_stack.ResetNodeSilence();
    m_runEnd = RunEnd{};
    m_testStarts.clear();
    PublishRunEnd();
    m_tearDownLate = false;
    m_stackLeftBehindInRun = false;
    m_stack.SetSkipDiagnosticNode(skipDiagnosticNode.load());
    // The device's IdentResponse of an earlier run is no evidence for this one.
    TestCaseBase::ClearIdentFrame();

    OnTestCaseUpdate("");
    OnTestResultUpdate("reset");
    m_runState.store(RUN_PREPARING);
    OnTestRunStateUpdate("Generate Network");

    if (PrepareRun())
    {
        int lastStatus = TC_RET_OK;
        RunTestList(lastStatus);
        FinishRun(lastStatus);
    }
    PublishRunEnd();
    // Last: until here the run writes results, the log and the stack.
    const bool tearDownLate = m_tearDownLate;
    const bool leftBehind = m_stackLeftBehindInRun;
    if (leftBehind)
    {
        std::string first = m_stack.LeftBehind() + ".";
        first[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
        RaiseErrorMessage(first, kRestartToRunText);
    }
    else if (tearDownLate)
        RaiseErrorMessage(kTearDownLateBoxText, "");
    m_runBusy.store(false);
    OnRunFinished(leftBehind ? kStackLeftBehindRunText : tearDownLate ? kTearDownLateText : "");
    m_runThreadId.store(std::thread::id());
}

bool TestCaseManagement::PrepareRun()
{
    if (!m_network.SetMNDescription(kMnDescriptionFile))
    {
        m_testLog.Log(LogTestLevel::FATAL, kMnDescriptionFailedText);
        const std::string cause = std::string("The MN's description ") + kMnDescriptionFile
                                  + " could not be read.";
        m_testLog.Log(LogTestLevel::FATAL, cause);
        m_runEnd.cause = kMnDescriptionFailedText;
        m_runState.store(RUN_ABORTED);
        OnTestRunStateUpdate(kMnDescriptionFailedText);
        RaiseErrorMessage(kMnDescriptionFailedText, cause);
        return false;
    }

    // Read once: the user interface may change them while the run goes on.
    const std::uint32_t cycleTime = m_cycleTime.load();
    m_network.SetNetworkCycleTime(cycleTime);
    m_network.SetDevicePowerDownUpTime(m_powerDownUpTime.load());
    m_testsToRun.store(CountTestsToRun());

    std::string reason;
    const std::uint8_t code = m_network.GenerateConciseDeviceConfiguration(reason);
    if (code != 0)
    {
        m_runEnd.cause = kCdcFailedText;
        m_runState.store(RUN_ABORTED);
        OnTestRunStateUpdate(kCdcFailedText);
        const std::string line =
            std::string(kCdcFailedText) + " (" + std::to_string(code) + ") \"" + reason + "\"";
        LogDebug::Log(kLogTcmErr, line);
        m_testLog.Log(LogTestLevel::FATAL, line);
        std::string message = std::string(kCdcFailedText) + "\nReason:\n" + reason;
        if (code == kCdcUnsupportedDataType)
        {
            LogDebug::Log(kLogTcmErr, ">>> Please check the manual if datatype is supported, or change datatype!");
            message += "\nPlease check the manual if datatype is supported, or change datatype!";
        }
        OnErrorMessage(message);
        RecordCancelledFirstTest();
        return false;
    }

    OnTestRunStateUpdate("Setup POWERLINK stack");
    if (!SetupStack())
    {
        m_testLog.Log(LogTestLevel::FATAL, kSetupFailedText);
        std::string cause = LogDriverFault();
        if (cause.empty())
        {
            cause = m_setupFailure;
            m_testLog.Log(LogTestLevel::FATAL, cause);
        }
        m_runEnd.cause = kSetupFailedText;
        m_runState.store(RUN_ABORTED);
        OnTestRunStateUpdate(kSetupFailedText);
        RaiseErrorMessage(kSetupFailedText, cause);
        return false;
    }

    m_runState.store(RUN_RUNNING);
    m_testLog.Log(LogTestLevel::INFO, "Start of Quarvel Test Run");
    LogDebug::Log(kLogTcmMsg, "Start of Quarvel Test Run");
    std::string config = "Config Cycletime: " + std::to_string(cycleTime) + "ms";
    if (!skipDiagnosticNode.load())
        config += "; Skip Diagnostic Node: false";
    m_testLog.Log(LogTestLevel::INFO, config);
    LogDebug::Log(kLogTcmMsg, config);
    LogXDDWarnings();
    CheckRealTimePriority();
    OnTestRunStateUpdate("Start of Quarvel Test Run");
    m_stack.ResetFrameCount();
    return true;
}

void TestCaseManagement::LogXDDWarnings()
{
    for (const std::string& warning : m_xddWarnings)
    {
        m_testLog.Log(LogTestLevel::WARN, "Device description: %s", warning.c_str());
        LogDebug::Log(kLogTcmWrn, "Device description: %s", warning.c_str());
    }
}

void TestCaseManagement::RaiseErrorMessage(const std::string& firstLine, const std::string& cause)
{
    std::string message = firstLine;
    if (!cause.empty())
        message += "\n" + cause;
    OnErrorMessage(message + "\n" + LogDebug::DetailsPointer());
}

void TestCaseManagement::RecordCancelledFirstTest()
{
    for (const TestObject* entry : m_testList)
    {
        if (!entry->enabled || entry->test->IsExternal())
            continue;
        const std::string& id = entry->test->GetId();
        std::unique_ptr<TestCaseResultBase> result =
            TestResultList::CreateTestResult(entry->test->GetResultType(), id, FindTestGroup(id));
        if (!result)
            result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, id, FindTestGroup(id));
        result->SetResult(FAILED);
        result->cancelReason = CancelReason::PREPARATION_FAILED;
        result->FinishResult(CANCELLED);
        AddRunResult(std::move(result));
        return;
    }
}

void TestCaseManagement::AddRunResult(std::unique_ptr<TestCaseResultBase> result)
{
    m_results.AddResult(std::move(result));
    ++m_resultsRevision;
    m_runRecordedCount.fetch_add(1);
}

void TestCaseManagement::RunTestList(int& lastStatus)
{
    WatchDriver(true);
    WatchDevice(true);
    if (RunEnabledTests(lastStatus))
        SettleRunEnd();
    // Before the queue resumes: the watch interrupts it no more.
    WatchDevice(false);
    WatchDriver(false);
}

bool TestCaseManagement::RunEnabledTests(int& lastStatus)
{
    m_silenceCarriedBy.clear();
    m_untoldSilenceNs = 0;
    for (std::size_t index = 0; index < m_testList.size(); ++index)
    {
        TestObject* entry = m_testList[index];
        TestCaseBase& test = *entry->test;
        const std::string& id = test.GetId();
        if (!entry->enabled)
        {
            LogDebug::Log(kLogTcmMsg, "Testcase '%s' skipped (not enabled)", id.c_str());
            continue;
        }
        if (test.IsExternal())
            continue;
        // After a fault of the bench no test starts: none would be judged.
        if (!BenchFault().empty())
            return false;

        m_testStarts.emplace_back(TestCaseBase::GetTimeInNS(), id);
        m_testLog.Log(LogTestLevel::INFO, "Start of Testcase '%s'", id.c_str());
        LogDebug::Log(kLogTcxMsg, "Start of Testcase '%s' (Frame counter:%d)", id.c_str(),
                      static_cast<int>(m_stack.GetFrameCount()));
        {
            std::lock_guard<std::mutex> guard(m_settingsLock);
            m_currentTestId = id;
        }
        OnTestCaseUpdate("");
        std::unique_ptr<TestCaseResultBase> result =
            TestResultList::CreateTestResult(test.GetResultType(), id, FindTestGroup(id));
        if (!result)
        {
            // A test case naming no result class still gets a result to fail.
            LogDebug::Log(kLogTcxErr, "Testcase '%s': unknown result type %u", id.c_str(), test.GetResultType());
            result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, id, FindTestGroup(id));
        }

        bool runEnds = false;
        if (SkipNonAutomatedTestcases() && test.NeedsUserInteraction())
        {
            m_testLog.Log(LogTestLevel::INFO, "Testcase skipped (userinteraction required but not supported)");
            LogDebug::Log(kLogTcmMsg, "Testcase skipped (userinteraction required but not supported)");
            result->SetResult(NOT_SUPPORTED);
            result->FinishResult(COMPLETED);
        }
        else
        {
            test.ClearFailure();
            // A silence still under way is judged at its span's end, before
            // this preparation tears the stack down (the capture stops with
            // it, and the silence with the capture).
            if (DeviceLoss().empty())
                SettleDeviceSilence();
            // A device lost between two tests, or the user's Stop: the next
            // one does not start.
            int status = DeviceLoss().empty() && !m_queue.AbortWaiting() ? test.Prepare(*result) : TC_RET_USER_ABORT;
            lastStatus = status;
            // A silence the last test judged was the preparation's to reset
            // the device out of: from here on it is the device's.
            if (status == TC_RET_OK)
            {
                // A preparation that did not reset the device out of the
                // silence a test's own wait met tells nothing of it: the
                // device may only be mute.
                const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
                if (m_silenceWatch.Carries(silence) && SilenceWatch::HeardSinceReset(silence))
                    m_untoldSilenceNs = silence.firstUnansweredNs;
                m_silenceWatch.EndPreparation(silence, TestCaseBase::GetTimeInNS());
            }
            if (CancelledByBench(*result, "prepare") || CancelledBySilence(*result, "prepare", status))
                runEnds = true;
            else if (status == TC_RET_FAILED || status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
            {
                RecordRunEnd(test, *result, status, true);
                runEnds = true;
            }
            else if (status == TC_RET_NOT_SUPPORTED)
            {
                result->SetResult(NOT_SUPPORTED);
                m_testLog.Log(LogTestLevel::INFO, "Testcase '%s' (not supported)", id.c_str());
            }
            else
            {
                // The user's Stop in the preparation's last wait: no body runs.
                status = m_queue.AbortWaiting() ? TC_RET_USER_ABORT : test.Run(*result);
                lastStatus = status;
                // A verdict of a wait that was itself the test stands.
                const bool judged = m_silenceWatch.TestJudged() && status != TC_RET_USER_ABORT
                                    && status != TC_RET_INTERNAL_ERROR;
                if (CancelledByBench(*result, "run") || (!judged && CancelledBySilence(*result, "run", status)))
                    runEnds = true;
                else if (status == TC_RET_USER_ABORT || status == TC_RET_INTERNAL_ERROR)
                {
                    RecordRunEnd(test, *result, status, false);
                    runEnds = true;
                }
                else if (status == TC_RET_NOT_SUPPORTED)
                    result->SetResult(NOT_SUPPORTED);
            }
            // A test that stopped part-way leaves no SDO transfer to the next.
            test.ReleaseSdoChannel();
            if (!runEnds)
            {
                test.Finish();
                runEnds = CancelledAtItsEnd(test, *result);
            }
            if (runEnds)
            {
                result->FinishResult(CANCELLED);
                m_runEnd.text = "Testcase '" + id + "' " + result->CancelText();
                m_runEnd.cause = m_runEnd.text;
            }
            else
                result->FinishResult(COMPLETED);
        }

        // A silence the test's own wait judged, still on at its end, is the
        // next preparation's to reset the device out of; one its reset's
        // time-out already tells ends the run after it. With no test to
        // follow, the run's end judges it, before the row is shown.
        bool lastTest = false;
        if (m_silenceWatch.EndTest(m_stack.NodeSilence(kDutNodeId), TestCaseBase::GetTimeInNS()) && !runEnds)
        {
            m_silenceCarriedBy = id;
            if (!PreparationFollows(index))
            {
                SettleRunEnd(result.get());
                lastTest = true;
            }
            else
                lastTest = EndedBySilenceItJudged(*result);
        }
        AddRunResult(std::move(result));
        TestCaseBase::FlushRepeatedEventLines();
        LogDriverFault();
        LogDebug::Log(kLogTcxMsg, "End of Testcase '%s' (Frame counter:%d)", id.c_str(),
                      static_cast<int>(m_stack.GetFrameCount()));
        m_testLog.Log(LogTestLevel::INFO, "End of Testcase '%s'", id.c_str());
        if (!runEnds)
            m_testsDone.fetch_add(1);
        OnTestCaseUpdate("");
        OnTestResultUpdate("Result");
        if (runEnds)
            return false;
        if (lastTest)
            return m_runEnd.reason == CancelReason::NONE;
    }
    return true;
}

bool TestCaseManagement::PreparationFollows(std::size_t index)
{
    for (std::size_t later = index + 1; later < m_testList.size(); ++later)
    {
        const TestObject* entry = m_testList[later];
        if (entry->enabled && !entry->test->IsExternal()
            && !(SkipNonAutomatedTestcases() && entry->test->NeedsUserInteraction()))
            return true;
    }
    return false;
}

bool TestCaseManagement::CancelledAtItsEnd(TestCaseBase& test, TestCaseResultBase& result)
{
    if (CancelledByBench(result, "finish"))
        return true;
    // A silence its own wait met is the test's (SettleDeviceSilence does not
    // take it for a loss, and the next preparation's reset, or the run's
    // end, tells the rest); any other one under way is waited on, a reset
    // the device is not back from to its time-out.
    const bool settled = !DeviceLoss().empty() || SettleDeviceSilence(!m_silenceWatch.TestJudged());
    if (CancelledByBench(result, "finish") || CancelledBySilence(result, "finish", TC_RET_USER_ABORT))
        return true;
    if (settled && !m_queue.AbortWaiting())
        return false;
    RecordRunEnd(test, result, TC_RET_USER_ABORT, false);
    return true;
}

void TestCaseManagement::SettleRunEnd(TestCaseResultBase* carrier)
{
    // A fault of the bench met after the last test (a carrier still down
    // once the power-off it was excused for is over) ends the run as ever.
    if (!BenchFault().empty() || !DeviceLoss().empty() || m_silenceCarriedBy.empty())
        return;
    if (!m_silenceWatch.Carries(m_stack.NodeSilence(kDutNodeId)))
        return;
    // No preparation follows to reset the device out of it: from here the
    // silence is the device's, judged at its span's end or, when the device
    // is not heard since a reset, at that reset's time-out.
    m_silenceWatch.EndPreparation(m_stack.NodeSilence(kDutNodeId), TestCaseBase::GetTimeInNS());
    if (!SettleDeviceSilence(true))
    {
        m_runEnd.reason = CancelReason::USER_ABORT;
        return;
    }
    if (!BenchFault().empty() || DeviceLoss().empty())
        return;
    const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
    if (carrier != nullptr)
    {
        SilenceAtRunEnd(*carrier, silence);
        return;
    }
    {
        const TestResultListAccess access(m_results);
        TestCaseResultBase* shown = m_results.GetResult(m_silenceCarriedBy);
        if (shown != nullptr)
            SilenceAtRunEnd(*shown, silence);
    }
    ++m_resultsRevision;
    OnTestResultUpdate("Result");
}

void TestCaseManagement::SilenceAtRunEnd(TestCaseResultBase& result, const tEdrvNodeSilence& silence)
{
    const std::string& id = result.name;
    const std::string command = CommandBeforeSilence(silence);
    const std::string after = command.empty() ? std::string() : " after " + command;
    // The device not heard since a reset within its time-out: dead, or cut
    // off. Otherwise it may only be mute: only a reset would tell.
    const bool resetTells = !SilenceWatch::HeardSinceReset(silence) && silence.lastResetNs >= m_runStartNs;
    std::string note;
    if (resetTells)
    {
        char timeout[32];
        std::snprintf(timeout, sizeof(timeout), "%g s", static_cast<double>(m_powerDownUpTime.load()) / 1000.0);
        note = std::string(AbortText(CancelReason::DEVICE_LOST)) + after + " (" + LossText(id)
               + "): not back within its reset time-out of " + timeout;
        m_runEnd.reason = CancelReason::DEVICE_LOST;
        m_runEnd.deviceSilent = true;
        m_runEnd.text = "After Testcase '" + id + "': " + note;
    }
    else
        note = "the device fell silent" + after + " (" + LossText(id)
               + "); no later test reset it to tell a mute device from a dead one";
    LogDebug::Log(kLogTcmErr, "Testcase '%s': %s", id.c_str(), note.c_str());
    m_testLog.Log(resetTells ? LogTestLevel::FATAL : LogTestLevel::WARN, "Testcase '%s': %s", id.c_str(),
                  note.c_str());
    result.runEndNote = note;
}

std::string TestCaseManagement::TestRunningAt(std::int64_t ns) const
{
    std::string running;
    for (const auto& [startNs, id] : m_testStarts)
    {
        if (startNs > ns)
            break;
        running = id;
    }
    return running;
}

std::string TestCaseManagement::LossText(const std::string& id)
{
    std::int64_t sinceNs = 0;
    std::string loss;
    {
        std::lock_guard<std::mutex> guard(m_deviceLossLock);
        loss = m_deviceLoss;
        sinceNs = m_deviceLossSinceNs;
    }
    // A silence carried over from an earlier test is named with it: the
    // test cancelled for it is not where the device fell silent.
    const std::string began = TestRunningAt(sinceNs);
    if (!loss.empty() && !began.empty() && began != id)
        loss += " in " + began;
    return loss;
}

TestCaseManagement::RunEnding TestCaseManagement::GetRunEnding() const
{
    RunEnding ending;
    ending.enabled = m_runEnabledCount.load();
    ending.notRun = ending.enabled - std::min(m_runRecordedCount.load(), ending.enabled);
    std::lock_guard<std::mutex> guard(m_settingsLock);
    ending.cause = m_runEndCause;
    ending.endedEarly = m_runEndedEarly;
    return ending;
}

void TestCaseManagement::PublishRunEnd()
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_runEndCause = m_runEnd.cause;
    m_runEndedEarly = !m_runEnd.cause.empty() && m_runEnd.reason != CancelReason::USER_ABORT;
}

void TestCaseManagement::RecordRunEnd(TestCaseBase& test, TestCaseResultBase& result, int status, bool preparing)
{
    result.cancelReason = ReasonOf(status, preparing);
    bool silent = false;
    // A fault of the interface silences every device: it is never the device's.
    if (status != TC_RET_USER_ABORT && BenchFault().empty())
    {
        const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
        const std::int64_t now = TestCaseBase::GetTimeInNS();
        const auto msAgo = [now](std::int64_t ns) { return ns == 0 ? -1LL : (now - ns) / 1000000; };
        LogDebug::Log(kLogTcmMsg, "Node %u: last frame %lld ms ago, asked in vain since %lld ms ago (-1: never)",
                      static_cast<unsigned>(kDutNodeId), static_cast<long long>(msAgo(silence.lastHeardNs)),
                      static_cast<long long>(msAgo(silence.firstUnansweredNs)));
        // The silence rule says whose the silence is: a reset running or a
        // power-off the user confirmed excuses it, as it does for the watch.
        const SilenceWatch::Verdict verdict = JudgeDeviceSilence(silence);
        const bool heardInRun = silence.lastHeardNs >= m_runStartNs;
        silent = heardInRun ? verdict == SilenceWatch::Verdict::LOST || verdict == SilenceWatch::Verdict::TEST_JUDGES
                            : DeviceSilent(silence, now, SilenceSpanNs(m_cycleTime.load()))
                                  && silence.lastAskedNs >= m_runStartNs;
        if (silent && heardInRun)
        {
            result.cancelReason = CancelReason::DEVICE_LOST;
            result.cancelDetail = SilenceText(silence);
        }
        else
        {
            result.cancelDetail = test.LastFailure();
            // A device never heard in this run: the set-up could not reach it.
            if (silent && result.cancelDetail.empty() && status == TC_RET_FAILED)
                result.cancelDetail = kNoAnswerText;
        }
    }
    const char* phase = preparing ? "prepare" : "run";
    std::string line = std::string("Testcase ") + phase + " aborted (" + AbortText(result.cancelReason) + ")";
    if (!result.cancelDetail.empty())
        line += ": " + result.cancelDetail;
    LogDebug::Log(kLogTcmErr, line);
    m_testLog.Log(LogTestLevel::FATAL, line);
    m_runEnd.reason = result.cancelReason;
    m_runEnd.deviceSilent = silent;
}

void TestCaseManagement::FinishRun(int lastStatus)
{
    const BenchWatch::Fault benchFault = m_bench.Unexcused();
    if (!benchFault.None())
    {
        // The same end as the user's Stop, with the cause in the box.
        m_bench.Log(benchFault);
        const char* box = NamesOf(benchFault.kind).box;
        RaiseErrorMessage(box, benchFault.text);
        // Met between two tests, it cancelled none.
        if (m_runEnd.cause.empty())
            m_runEnd.cause = std::string(box) + ": " + benchFault.text;
        m_runState.store(RUN_ABORTED);
    }
    else if (m_runEnd.deviceSilent &&
             (m_runEnd.reason == CancelReason::DEVICE_LOST || m_runEnd.reason == CancelReason::PREPARATION_FAILED))
    {
        // The bench's fault, not the tester's: say what the device did. (A
        // device lost by the watch ends the test's waits as an abort would.)
        std::int64_t lossSinceNs = 0;
        {
            std::lock_guard<std::mutex> guard(m_deviceLossLock);
            lossSinceNs = m_deviceLossSinceNs;
        }
        const bool untold = m_untoldSilenceNs != 0 && lossSinceNs == m_untoldSilenceNs;
        RaiseErrorMessage(m_runEnd.text, m_runEnd.reason != CancelReason::DEVICE_LOST ? ""
                                         : untold                                     ? kNoResetToldText
                                                                                      : kCheckDeviceText);
        m_runState.store(RUN_DONE);
    }
    else if (m_runEnd.reason == CancelReason::USER_ABORT)
        // The user's own Stop, or a confirmation the user cancelled: no box.
        m_runState.store(RUN_ABORTED);
    else
    {
        // A restart that left the stack behind has its own box at the end.
        if (m_stackLeftBehindInRun)
            LogDebug::Log(kLogTcmErr, "Testcase '%s' stopped: the stack was left behind", GetCurrentTestId().c_str());
        else if (lastStatus == TC_RET_INTERNAL_ERROR)
        {
            // The interface is the usual cause: a pulled link ends the stack's restart.
            std::string cause = BenchFault();
            if (cause.empty())
            {
                cause = "Testcase '" + GetCurrentTestId() + "' stopped on an internal error";
                m_testLog.Log(LogTestLevel::FATAL, cause);
            }
            RaiseErrorMessage(kSevereErrorText, cause);
        }
        else if (m_runEnd.reason != CancelReason::NONE)
            // Any other test that ended the run (a failed preparation): the
            // user learns of it in a box as of every end not asked for.
            RaiseErrorMessage(m_runEnd.text, "");
        m_runState.store(RUN_DONE);
    }
    TestCaseBase::FlushRepeatedEventLines();
    // A thread that started late is still named before the run ends.
    CheckRealTimePriority();
    m_testLog.Log(LogTestLevel::INFO, "End of Quarvel Test Run");
    // Before the notification: the window reads the end from it.
    PublishRunEnd();
    OnTestRunStateUpdate("End of Quarvel Test Run");
    CleanupStack();
}

} // namespace Quarvel
