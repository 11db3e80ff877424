// The engine's single object: it owns the registered test cases and their
// selection, the event queue, the test log, the network model and the result
// list, and runs a test run on a worker thread of its own, with the MN stack
// it creates for the run and tears down at its end.
//
// The hard decision: the stack callback answers the stack so that the MN
// never advances on its own where a test case must decide (after a reset it
// goes by itself only as far as MN not-active; every later step, the
// configuration of the device and any reset of it are the test case's). Every
// stack event is queued for the test thread whatever the answer.
//
// The user interface drives the engine from its thread and learns what
// happens through the virtual notification hooks, which are called on the
// worker threads and must not block.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/network.h"
#include "engine/benchwatch.h"
#include "engine/eventqueue.h"
#include "engine/sendwatch.h"
#include "engine/silencewatch.h"
#include "engine/stackport.h"
#include "engine/testcasebase.h"
#include "engine/testcasereport.h"
#include "foundation/logtest.h"
#include "result/testresultlist.h"
#include "stack/user/api.h"

namespace Quarvel
{

class OSWrapper;

enum TestRunState : std::int32_t
{
    RUN_IDLE = 0,       // no run since start-up, or its results discarded
    RUN_PREPARING = 1,  // network and stack being set up
    RUN_RUNNING = 2,    // test cases running
    RUN_DONE = 3,
    RUN_ABORTED = 4     // ended by the user or by a set-up failure
};

// The working-folder file of the MN's description, read at every run.
inline constexpr char kMnDescriptionFile[] = "00000000_POWERLINK_CiA302-4_MN.xdd";
// The text form of the MN configuration, written at every stack set-up.
inline constexpr char kMnConfigTextFile[] = "mnodb.txt";

// Ranges the engine takes for its timing settings (milliseconds). The cycle
// time goes to the stack in microseconds, a 32-bit field.
constexpr std::uint32_t kMinCycleTimeMs = 1;
constexpr std::uint32_t kMaxCycleTimeMs = 0xFFFFFFFFu / 1000;
constexpr std::uint32_t kMinPowerDownUpTimeMs = 1;

// A device description read from its file, not yet the engine's.
struct DeviceDescriptionFile
{
    std::string path;
    bool read = false;
    std::string error;  // why it was not read, in one line
    NodeDescription description;
};

// How long the tear-down waits for the stack to go quiet, from the
// switch-off command on (milliseconds). A stack switched off stops its cycle
// at once, its last events (the state changes down to GsOff) follow within a
// few hundred milliseconds, and the drain then waits for two empty seconds:
// about 2 s in all. A stack that keeps sending events would hold the run
// busy, and the window's commands grey, for good: past this time it is shut
// down all the same. Five times the usual tear-down, so that a busy PC that
// holds the last events back for a second or two never meets it; short
// enough that the user is not left waiting without a word.
constexpr std::int64_t kStackQuietDeadlineMs = 10000;
// What OnRunFinished carries when the tear-down passed a deadline (the
// stack's or the driver's capture); the test log names what was still busy.
inline constexpr char kTearDownLateText[] =
    "the POWERLINK stack did not stop in time and was shut down anyway (see the test log)";
// What OnRunFinished carries when a stop of the run missed its deadline and
// left the stack behind: no later run is taken.
inline constexpr char kStackLeftBehindRunText[] =
    "the POWERLINK stack did not stop and was left behind: restart Quarvel to run tests again";

// One entry of the test list.
struct TestObject
{
    bool enabled = false;
    std::unique_ptr<TestCaseBase> test;
};

class TestCaseManagement
{
public:
    // Creates the test cases and hands each to AddTestCase, in run order.
    using Registration = std::function<void(TestCaseManagement&)>;

    TestCaseManagement(OSWrapper* osWrapper, const Registration& registerTestCases,
                       StackPort& stack = RealStackPort());
    // Aborts a running test and joins every worker before anything goes.
    virtual ~TestCaseManagement();
    TestCaseManagement(const TestCaseManagement&) = delete;
    TestCaseManagement& operator=(const TestCaseManagement&) = delete;

    // True here: tests that need the user are skipped. A window answers false.
    virtual bool SkipNonAutomatedTestcases();
    // Notifications, called on the worker threads; empty here.
    virtual void OnTestResultUpdate(const std::string& text);
    virtual void OnTestCaseConfigUpdate(const std::string& text);
    virtual void OnTestCaseUpdate(const std::string& text);
    virtual void OnTestRunStateUpdate(const std::string& text);
    virtual void OnUserConfirmationRequest(const std::string& text);
    virtual void OnErrorMessage(const std::string& text);
    virtual void OnReportReady(const std::string& text);
    virtual void OnImportReady(const std::string& text);
    // A fault of the bench that does not stop the run but makes some of its
    // verdicts doubtful (no real-time priority); at most once per run.
    virtual void OnRunWarning(const std::string& text);
    // The run's worker is done, the stack torn down: the next RunTests, an
    // XDD or a report import is taken from now on. Once per started run,
    // after its last state notification. The text is empty, or
    // kTearDownLateText when the tear-down passed a deadline, or
    // kStackLeftBehindRunText when a stop left the stack behind.
    virtual void OnRunFinished(const std::string& text);

    // Test list and selection (user-interface thread).
    void AddTestCase(std::unique_ptr<TestCaseBase> test);
    TestObject* GetTestObject(const std::string& id);
    // The test list in run order.
    const std::vector<TestObject*>& GetTestList() const { return m_testList; }
    std::string GetGroupName(const std::string& id) const;
    bool EnableTestCase(const std::string& id, bool flag);
    bool DisableTestCase(const std::string& id, int& count, bool force);

    // Settings (user-interface thread).
    bool SetNetworkInterface(const std::string& name);
    // Reads the device description at `path` aside: nothing of the engine
    // changes. The window reads a file so before it asks anything about it.
    DeviceDescriptionFile ReadXDDFile(const std::string& path) const;
    // Takes a description read aside as the device's. Refused (false) while a
    // run, a report or an import is busy, and for a file that was not read
    // (GetXDDError says why): then nothing changes, the description loaded
    // before and the results held stay. Otherwise results that the
    // description is not the device of (ResultsOfAnotherDevice) are
    // discarded first, and an imported report with no results left no
    // longer names the device: the description does.
    bool SetXDDFile(DeviceDescriptionFile file);
    bool SetXDDFile(const std::string& path) { return SetXDDFile(ReadXDDFile(path)); }
    // SetXDDFile(file) would discard the results held: a run's or
    // hand-entered ones (obtained with the description loaded now) always;
    // an imported report's when the file describes another device than the
    // report names. Never for a file that was not read, nor for an empty list.
    bool ResultsOfAnotherDevice(const DeviceDescriptionFile& file);
    bool ResultsOfAnotherDevice(const std::string& path) { return ResultsOfAnotherDevice(ReadXDDFile(path)); }
    const std::string& GetXDDFile() const { return m_xddFile; }
    // Why the last SetXDDFile failed, in one line; empty after a success.
    const std::string& GetXDDError() const { return m_xddError; }
    // Values of the description read last that are no values of their data
    // type, one line each; the import still succeeds. Also in the test log
    // at the import and at every run start.
    const std::vector<std::string>& GetXDDWarnings() const { return m_xddWarnings; }
    // False, nothing changed, outside kMinCycleTimeMs..kMaxCycleTimeMs.
    bool SetNetworkCycleTime(std::uint32_t ms);
    // False, nothing changed, below kMinPowerDownUpTimeMs. A run takes the
    // value at its start.
    bool SetPowerDownUpTime(std::uint32_t ms);
    void SetLogFilePath(const std::string& folder);
    void SetSkipConfig(bool skip);
    bool GetSkipConfig() const;
    bool EnableConsoleLog(bool on);
    // Copied to the stack at every run start.
    std::atomic<bool> skipDiagnosticNode{true};

    // Queries.
    TestCaseResultBase* GetTestResult(const std::string& id);
    const ProfileBodyDevice* GetDeviceProfile() const;
    TestRunState GetRunState() const { return m_runState.load(); }
    std::uint32_t GetTestsDone() const { return m_testsDone.load(); }
    std::uint32_t GetTestsToRun() const { return m_testsToRun.load(); }
    std::string GetCurrentTestId() const;
    TestResultList& GetResultList() { return m_results; }
    // The stack threads of the last run that were refused real-time
    // priority, joined by ", "; empty when all got it.
    std::string GetRefusedPriorityThreads() const;
    // How the last run ended: the tests it had enabled, those of them that
    // got no result, and the cause when the run ended otherwise than by
    // going through its list with the device answering (the cancelled test
    // and its reason, or the device's silence after a test that kept its
    // verdict, in the words of the run's box); the cause is empty then, and
    // before the first run's end.
    struct RunEnding
    {
        std::uint32_t enabled = 0;
        std::uint32_t notRun = 0;
        std::string cause;
        // Something the user did not ask for ended it (the device's
        // silence, a fault of the bench or of the tester, a failed test
        // step); `cause` names it. False for the user's Stop and a whole run.
        bool endedEarly = false;
    };
    // Known from the run's last state notification on.
    RunEnding GetRunEnding() const;

    // Run control (user-interface thread).
    bool RunTests();
    bool AbortTests();
    bool ConfirmUserInteraction();
    bool WaitonTests();
    bool IsRunBusy() const { return m_runBusy.load(); }
    // The run's POWERLINK stack exists: from a SetupStack that succeeded to
    // the end of its tear-down. Set before the run's last state notification,
    // so a window that reads it then knows the tear-down is still to come.
    bool IsStackUp() const { return m_stackUp.load(); }
    bool IsReportBusy() const { return m_reportBusy.load(); }
    bool IsImportBusy() const { return m_importBusy.load(); }
    // True on the thread of the run in progress (its notifications come
    // from there); false on every other thread and between runs.
    bool IsRunThread() const { return m_runThreadId.load() == std::this_thread::get_id(); }
    // The result list holds an imported report (an import sets it, a run clears it).
    bool HasImportedReport() const { return m_importedReport.load(); }
    // The device description last given to SetXDDFile was read, and not set
    // aside by an import of another device's report.
    bool IsXDDLoaded() const { return m_xddLoaded.load(); }
    // The device an imported report names; empty fields without one.
    ReportDevice GetImportedDevice() const;
    // There is a device that results can be entered by hand for: a loaded
    // XDD's or an imported report's.
    bool HasDevice() const { return m_xddLoaded.load() || m_importedReport.load(); }
    // The list holds results of the device described now (a run's, or
    // entered by hand), which a report names that device for. An imported
    // report's results keep the device the report names.
    bool HasDeviceResults();
    // The XML report that holds the results as they are now: the one last
    // generated or imported, when the list has not changed since; empty
    // when no report holds them.
    std::string GetReportOfResults() const;
    // The result list changed by a hand of the caller's (an external
    // result entered, edited or removed); the engine's own changes count
    // themselves.
    void NoteResultsChanged() { ++m_resultsRevision; }

    // Reports (user-interface thread).
    void SetReportUserName(std::string name);
    // False while a generation or an import is busy; allowed during a run.
    bool GenerateReport(std::string basePath);
    // Joins the report worker when there is one; true when a generation was busy.
    bool WaitonReport();
    // Waits up to `limitMs` for a report being written to be done: true
    // when none is being written by then (the worker is not joined).
    bool WaitonReportWithin(std::int64_t limitMs);
    // False while an import, a generation or a run is busy. Reads the file
    // on the import worker, which replaces the results held by a whole
    // report; a file that is not one changes nothing and is said.
    bool ImportReport(std::string path);
    // The same for a report read aside first (ReadReportFile): the window
    // reads and checks the file, asks before unsaved results would go, and
    // only then hands it over. A file that was not read is said as above.
    bool ImportReport(ReportFile file);
    // Reads a stored report aside: nothing of the engine changes.
    ReportFile ReadReportFile(const std::string& path) const { return TestCaseReport::ReadFile(path); }
    // The list holds results that no report holds as they are now (a run's
    // or hand entries not written since, an imported report changed since):
    // replacing them must be asked first.
    bool HasUnsavedResults();
    // Joins the import worker when there is one; true when an import was busy.
    bool WaitonImport();
    // Waits up to `limitMs` for every worker (run, report, import) to end,
    // and joins them: true. False when one still runs by then: it is left
    // running, the debug log names it, and this engine must then never be
    // destroyed (the worker uses it).
    bool WaitonWorkersWithin(std::int64_t limitMs);

    // Stack side.
    static tPlkError EventCallback(tPlkApiEventType code, const tPlkApiEventArg* arg, void* user);
    tPlkError OnStackEvent(tPlkApiEventType code, const tPlkApiEventArg* arg);
    void LogAnswerNotJudged(const tEventError& error);
    // The stack record, filled for a creation (the OD tables stay as set up).
    tStackInitParam* GetInitParam();
    StackPort& GetStackPort() { return m_stack; }
    Network& GetNetwork() { return m_network; }
    EventQueue& GetEventQueue() { return m_queue; }
    LogTest& GetTestLog() { return m_testLog; }

    bool SetupStack();
    // Switches the MN off and drains its events until two empty seconds
    // passed (true), or until the tear-down's deadline (false: the debug log
    // and the test log say what was still busy). True without a drain when
    // the switch-off is refused.
    bool WaitonStackFinished();
    void CleanupStack();
    // A stop of this run (its tear-down or a restart inside it) missed its
    // deadline: the test log says so, and the run's end names it.
    void NoteStackLeftBehind();
    // kStackQuietDeadlineMs unless a test shortens it; read at each tear-down.
    void SetStackQuietDeadline(std::int64_t ms) { m_stackQuietDeadlineMs.store(ms); }

    // A wait that is itself the test (its subject is the device's answer,
    // with an error of its own for none) begins or ends: a silence it meets
    // is its verdict, not the watch's (engine/silencewatch.h). Test thread.
    void NoteTestJudgesSilence(bool on);
    // The user answered a question of the running test (confirmed or
    // aborted): the device is out of the user's hands. Test thread.
    void NoteUserAnswered();
    // The silence rule's verdict on the driver's record now, with what the
    // run knows (its start, a power-off the user confirmed, a silence a
    // test judged). Any thread.
    SilenceWatch::Verdict JudgeDeviceSilence(const tEdrvNodeSilence& silence);

protected:
    void RunTestThread();
    // Starts the run's worker thread. Throws as std::thread does when the
    // system gives no thread (std::system_error); a seam for that test.
    virtual std::unique_ptr<std::thread> StartRunThread(std::function<void()> body);
    // Starts a report or import worker; throws like StartRunThread (a seam).
    virtual std::unique_ptr<std::thread> StartWorkerThread(std::function<void()> body);
    void GenerateReportThread(std::string basePath);
    // `read` gives the report, read aside on this worker or before it.
    void ImportReportThread(const std::function<ReportFile()>& read);

    // Set by the starter of a worker, cleared by the worker as its last step.
    std::atomic<bool> m_runBusy{false};
    std::atomic<bool> m_reportBusy{false};
    std::atomic<bool> m_importBusy{false};
    // The run thread's id while it runs; none (the default id) otherwise.
    std::atomic<std::thread::id> m_runThreadId{};

private:
    bool EnableTestCaseInternal(const std::string& id, bool flag);
    bool DisableTestCaseInternal(const std::string& id, int& count, bool force);
    // Steps of the run before the test cases; false ends the run.
    bool PrepareRun();
    void RunTestList(int& lastStatus);
    // True when every enabled test had its turn (none ended the run early).
    bool RunEnabledTests(int& lastStatus);
    // The end of a test that ran: a fault of the bench met by then, a
    // silence still under way (waited on to its span's end, a reset to its
    // time-out) that the test's own wait did not meet, or the user's Stop
    // cancels it. True, with the result's cancel reason set, when it does.
    bool CancelledAtItsEnd(TestCaseBase& test, TestCaseResultBase& result);
    // With nothing left to run: a silence a test's own wait met and no later
    // preparation reset the device out of is judged (SilenceAtRunEnd).
    // `carrier`: that test's result, not yet in the list.
    void SettleRunEnd(TestCaseResultBase* carrier = nullptr);
    // That silence, still on at the run's end, on the row of the test `id`
    // whose wait met it: the test keeps its verdict and the run is complete;
    // the note names the command after which the device fell silent. Only a
    // reset not answered within its time-out tells a dead device from a
    // mute one: then a box sends the user to the device.
    void SilenceAtRunEnd(TestCaseResultBase& result, const tEdrvNodeSilence& silence);
    // Whether a test after the one at `index` of the test list will be
    // prepared in this run (and so may reset the device).
    bool PreparationFollows(std::size_t index);
    void FinishRun(int lastStatus);
    // A test that ends the run: its reason and what failed into the result,
    // the FATAL line into both logs. A device that left a request of this run
    // unanswered for a second is lost when it was heard in this run; one
    // never heard failed the set-up.
    void RecordRunEnd(TestCaseBase& test, TestCaseResultBase& result, int status, bool preparing);
    void RecordCancelledFirstTest();
    // The stack's diagnostic lines into the debug log, its warnings about the
    // device's frames also into the test log; from SetupStack to the end of
    // CleanupStack (or of a failed SetupStack).
    void ConnectStackLog();
    void DisconnectStackLog();
    // The stack's tear-down: the switch-off and its drain, then the stack
    // shut down whatever the drain found (the process image freed when it
    // was allocated); notes when a deadline passed (m_tearDownLate).
    void ShutDownStack(bool freeProcessImage);
    // Enabled test cases that a run executes (not the external ones).
    std::uint32_t CountTestsToRun() const;
    // Adds a result of this run to the list and counts it.
    void AddRunResult(std::unique_ptr<TestCaseResultBase> result);
    void LogXDDWarnings();
    // Empties the list of the described device's results (or an imported
    // report's); the run state goes back to idle, as no run's results are left.
    void DiscardDeviceResults();
    // An imported report whose rows were all removed lends its device no
    // longer: called when a description is taken.
    void EndEmptyImportedReport();
    // The report at `path` holds the list as it was at `revision`.
    void NoteResultsSaved(const std::string& path, std::uint64_t revision);
    // The device, XDD and cycle-time fields of the report for the results
    // held: an imported report's stay, all others name the device described now.
    void SetReportIdentity(TestRunState state);
    // Asks the stack whether a thread was refused real-time priority; the
    // first time in a run it finds one it says so (test log, debug log,
    // OnRunWarning). ClearPriorityNote starts a run without a note.
    void CheckRealTimePriority();
    void ClearPriorityNote();
    // The run's fault of the bench nobody excused, not yet in this run's
    // test log, goes there (FATAL) and to the debug log; returns its text.
    std::string LogDriverFault();
    // The driver's faults go to the bench watch while the test list runs.
    void WatchDriver(bool on);
    // The running test asked the user to act at the device (a power cycle):
    // until the device is heard again, or the test ends, a lost carrier is
    // no fault of the bench, nor a silence of the device.
    void NoteUserAtDevice();
    // The bench watch's lost carrier, checked (BenchWatch::CheckLostCarrier).
    bool CheckLostCarrier();
    // While the test list runs, a thread of the engine asks the driver's
    // record every 50 ms whether the device has fallen silent on its own
    // (SilenceWatch, read from the MN's frames on the wire); the first time
    // it has, the loss is kept and every wait of the running test is
    // interrupted, as after a fault of the bench. The watchers live in
    // engine/runwatchers.cpp.
    void WatchDevice(bool on);
    void WatchDeviceThread();
    // Keeps and logs the run's first loss of the device ("no StatusResponse
    // since hh:mm:ss"), unless a fault of the bench came first (it silences
    // every device); true when it is this one.
    bool RecordDeviceLoss(const tEdrvNodeSilence& silence);
    std::string DeviceLoss();
    // After a test's step: a request of this run that the device still
    // leaves unanswered is waited for until it is answered or the device
    // counts as not answering (a span at most), so that no verdict rests on
    // a silence shorter than that.
    // `untilBack`: a device resetting is waited for too, until it is heard
    // or its reset time-out is over (no test body starts on a device not
    // heard since its last reset).
    // False when the user's Stop ended the wait first.
    bool SettleDeviceSilence(bool untilBack = false);
    // A test cancelled for the bench or the device's silence: what it found
    // is no verdict; the test log keeps its error ids ("Not judged, <cause>
    // during the test: ...").
    void DropFindings(TestCaseResultBase& result, const char* cause);
    // A test whose own wait met the device's silence keeps its verdict; when
    // that silence is the device's already at its end (its reset's time-out
    // over) and tests follow, the run ends after it (the result gets its
    // note). Otherwise the next preparation resets the device, or, with none
    // to follow, the run's end judges it (SettleRunEnd).
    bool EndedBySilenceItJudged(TestCaseResultBase& result);
    // The run's device loss, with the test it began in when that is not the
    // test `id` ("no StatusResponse since 10:00:01 in Testcase_3_2_4_T3").
    std::string LossText(const std::string& id);
    // The test of this run that was running at `ns` (steady clock); empty
    // before the first.
    std::string TestRunningAt(std::int64_t ns) const;
    // True, with the result's cancel reason set, when the device was lost
    // by the time the test's `step` ("prepare", "run") ended: nothing the
    // test found counts. `status` is what the step returned: a run's end and
    // a failed preparation are settled first, a user's abort is not.
    bool CancelledBySilence(TestCaseResultBase& result, const char* step, int status);
    // The fault of the bench seen so far in this run that nobody excused
    // (BenchWatch::Unexcused); empty when there is none.
    std::string BenchFault();
    // True, with the result's cancel reason set, when a fault of the bench
    // was seen by the time the test's `step` ("prepare", "run") ended:
    // whatever the step returned says nothing about the device.
    bool CancelledByBench(TestCaseResultBase& result, const char* step);
    // An error box: its first line, the cause, and where to read more.
    void RaiseErrorMessage(const std::string& firstLine, const std::string& cause);
    static void JoinWorker(std::unique_ptr<std::thread>& worker);
    // Sets the import-busy flag and starts the worker; false while a run, a
    // generation or an import is busy.
    bool StartImport(std::function<ReportFile()> read);
    // Starts a worker counted by WaitonWorkersWithin; `busy` is cleared and
    // the user told when no thread could be had (`what`: "report
    // generation", "report import"). False then.
    bool StartCountedWorker(std::unique_ptr<std::thread>& worker, std::atomic<bool>& busy, const char* what,
                            std::function<void()> body);
    void WorkerEnded();

    std::map<std::string, TestObject*> m_idMap;
    std::vector<TestObject*> m_testList;
    std::vector<std::unique_ptr<TestObject>> m_testObjects;

    LogTest m_testLog;
    OSWrapper* m_osWrapper;
    std::string m_xddFile;
    std::string m_xddError;                 // user-interface thread
    std::vector<std::string> m_xddWarnings; // written only while no run is busy
    std::atomic<bool> m_xddLoaded{false};
    std::atomic<bool> m_xddSetAside{false};  // an imported report of another device put it aside
    std::atomic<TestRunState> m_runState{RUN_IDLE};
    std::atomic<bool> m_importedReport{false};
    ReportDevice m_importedDevice;  // under m_settingsLock; written by the import worker
    // Counts the changes of the result list. The report that holds the list
    // as it was at m_savedRevision; these two under m_settingsLock.
    std::atomic<std::uint64_t> m_resultsRevision{0};
    std::string m_savedReport;
    std::uint64_t m_savedRevision = 0;

    std::unique_ptr<std::thread> m_testThread;
    std::unique_ptr<std::thread> m_reportThread;
    std::unique_ptr<std::thread> m_importThread;
    // Workers started whose body has not returned yet.
    std::mutex m_workersLock;
    std::condition_variable m_workersEnded;
    int m_workersRunning = 0;  // under m_workersLock

    EventQueue m_queue;
    StackPort& m_stack;

    // Texts the user interface may change while a run reads its own copies.
    mutable std::mutex m_settingsLock;
    std::string m_interfaceName;
    std::string m_logFolder;
    std::string m_runInterfaceName;  // the run's copy, named in the stack record
    std::string m_runLogFolder;

    tStackInitParam m_initParam{};
    const bool m_writeMnConfigText = true;
    std::string m_setupFailure;       // the step of SetupStack that failed (test thread)
    std::atomic<bool> m_stackUp{false};
    std::atomic<std::int64_t> m_stackQuietDeadlineMs{kStackQuietDeadlineMs};
    bool m_tearDownLate = false;  // test thread: this run's tear-down passed a deadline
    bool m_stackLeftBehindInRun = false;  // test thread: a stop of this run left the stack behind
    // What ended the run, for its closing box (test thread).
    struct RunEnd
    {
        CancelReason reason = CancelReason::NONE;
        bool deviceSilent = false;
        std::string text;  // "Testcase '<id>' cancelled: ..."
        std::string cause;  // for GetRunEnding
    };
    RunEnd m_runEnd;
    std::int64_t m_runStartNs = 0;  // steady clock
    // The test whose own wait met the silence the watch carries (test thread).
    std::string m_silenceCarriedBy;
    // That silence's first unanswered request, when a preparation after it
    // did not reset the device (no reset told it dead); 0: none (test thread).
    std::int64_t m_untoldSilenceNs = 0;

    // When each test of the run started (steady clock), in run order (test thread).
    std::vector<std::pair<std::int64_t, std::string>> m_testStarts;
    std::string m_runEndCause;  // under m_settingsLock; the last run's RunEnd::cause
    bool m_runEndedEarly = false;  // under m_settingsLock; the last run's RunEnding::endedEarly
    // Makes the run's end known to GetRunEnding (run thread).
    void PublishRunEnd();

    SilenceWatch m_silenceWatch;
    SendWatch m_sendWatch;  // the MN's sends, judged beside the device's silence
    BenchWatch m_bench{m_stack, m_silenceWatch, m_testLog, m_queue};
    std::mutex m_deviceLossLock;
    std::string m_deviceLoss;  // under m_deviceLossLock; the first of the run
    std::int64_t m_deviceLossSinceNs = 0;  // under m_deviceLossLock: its first request unanswered
    std::thread m_deviceWatcher;
    std::mutex m_watcherLock;
    std::condition_variable m_watcherWake;
    bool m_watchingDevice = false;  // under m_watcherLock

    Network m_network;
    std::atomic<std::uint32_t> m_testsDone{0};
    std::atomic<std::uint32_t> m_testsToRun{0};
    // The last run's enabled tests and the results it recorded, for the
    // report's count of tests that did not run.
    std::atomic<std::uint32_t> m_runEnabledCount{0};
    std::atomic<std::uint32_t> m_runRecordedCount{0};
    std::string m_currentTestId;  // under m_settingsLock
    std::string m_refusedPriority;  // under m_settingsLock
    std::atomic<std::uint32_t> m_cycleTime{40};
    std::atomic<std::uint32_t> m_powerDownUpTime{10000};

    TestResultList m_results;
    // The one report model, made last; used by one worker at a time.
    std::unique_ptr<TestCaseReport> m_report = std::make_unique<TestCaseReport>();
};

} // namespace Quarvel
