// The engine as the window owns it: the engine subclass that forwards every
// notification to the window, lets tests that need the user take part in a
// run, answers the window's "may I" questions and turns rows of the result
// table into results of external tests and back.
//
// The hard decision: nothing here holds the result list's lock while it calls
// out, and nothing the window reads from another thread is a plain member:
// the run state, busy flags and counters are the engine's atomics, the
// current test id is read under the engine's lock, and each notification
// carries its own text. External results entered by hand are built complete
// before they join the list, so a half-made result is never visible.
#pragma once

#include <shared_mutex>
#include <string>

#include "engine/testcasemanagement.h"
#include "gui/testresulttableitem.h"

namespace Quarvel
{

class EngineNotificationReceiver;
class OSWrapper;

class TestCaseManagementGUI : public TestCaseManagement
{
public:
    // `window` gets every notification; not owned. The test cases and the
    // stack are the program's own unless a test hands in others.
    TestCaseManagementGUI(OSWrapper* osWrapper, EngineNotificationReceiver* window);
    TestCaseManagementGUI(OSWrapper* osWrapper, EngineNotificationReceiver* window,
                          const Registration& registerTestCases, StackPort& stack = RealStackPort());
    ~TestCaseManagementGUI() override;

    // False: the window asks the user, so these tests run.
    bool SkipNonAutomatedTestcases() override;
    void OnTestResultUpdate(const std::string& text) override;
    void OnTestCaseConfigUpdate(const std::string& text) override;
    void OnTestCaseUpdate(const std::string& text) override;
    void OnTestRunStateUpdate(const std::string& text) override;
    void OnUserConfirmationRequest(const std::string& text) override;
    void OnErrorMessage(const std::string& text) override;
    void OnReportReady(const std::string& text) override;
    void OnRunWarning(const std::string& text) override;
    void OnImportReady(const std::string& text) override;
    void OnRunFinished(const std::string& text) override;

    // Predicates the window enables its actions by (see ActionRules).
    bool CanImportXDD() const;
    bool CanChangeSettings() const;
    bool CanImportResult() const;
    bool IsTestRunning() const;
    bool IsTestCompleted() const;
    bool CanGenerateReport();
    bool CanStartStopTestRun() const;
    // While a run or an import works on the results and the selection, the
    // check boxes and the context menus do nothing.
    bool IsRunOrImportBusy() const;

    // State and verdict of the result named id, under the list's lock; false
    // (reference untouched) when there is none.
    bool GetTestCaseState(const std::string& id, TCState& state);
    bool GetTestCaseResult(const std::string& id, TCResult& result);
    // The current test log, opened by the window at the end of a run.
    std::string GetLogfileName();

    // Where "Device information" takes the device it shows from: the loaded
    // XDD (the results, if any, are of its device), else an imported
    // report, else nowhere. A run is offered exactly when it is the XDD.
    enum class ShownDevice
    {
        NONE,
        XDD,
        REPORT
    };
    ShownDevice GetShownDevice() const;

    // One row of an external result: creates the result when needed, sets
    // its verdict and adds the row's error description. False, nothing
    // entered, without a device (HasDevice); true otherwise.
    bool AddExternalResult(const TestResultTableItem& item);
    // Removes the row's description, its error when emptied, and the result
    // when it has no error left. Always true.
    bool RemoveExternalResult(const TestResultTableItem& item);
    // Every error of the external results named id; verdicts stay.
    void DropExternalResults(const std::string& id);

    // The window goes while a worker it could not wait for still runs: no
    // notification reaches it after this returns (one in progress is waited
    // for; each only queues a call).
    void DetachWindow();
    // Notifications still reach a window (none after DetachWindow).
    bool HasWindow();

private:
    // The list part of RemoveExternalResult, under the list's lock.
    void RemoveExternalRow(const std::string& id, const std::string& errorId, const std::string& description,
                           const std::string& details);

    template <typename Call>
    void Notify(Call call);

    // Shared by the notifications: one on the window's own thread may open
    // a box and wait in it without holding up a worker's.
    std::shared_mutex m_windowLock;
    EngineNotificationReceiver* m_window;  // under m_windowLock
};

} // namespace Quarvel
