// The engine bridge: hook forwarding, predicates, look-ups and the external
// results. The result list's lock is held only around list work and released
// before any hook is called, since a hook may lead straight back into a
// look-up on the same thread.
#include "gui/testcasemanagementgui.h"

#include <algorithm>
#include <mutex>

#include "engine/testcatalogue.h"
#include "gui/actionrules.h"
#include "gui/displaytexts.h"
#include "gui/enginenotificationreceiver.h"
#include "testcases/registration.h"

namespace Quarvel
{

namespace
{

// Maps a result column text to a verdict. Any text other than the passed and failed texts,
// including an empty one, gives NOT_SUPPORTED.
TCResult VerdictOf(const QString& text)
{
    if (text == RESULT_PASSED)
        return PASSED;
    if (text == RESULT_FAILED)
        return FAILED;
    return NOT_SUPPORTED;
}

// Maps a severity text to a severity. Any text other than the info and warn texts gives FATAL.
Severity SeverityOf(const QString& text)
{
    if (text == SEVERITY_INFO)
        return INFO;
    if (text == SEVERITY_WARN)
        return WARN;
    return FATAL;
}

// Verdict and, unless it is a plain pass, one error description.
void ApplyRow(TestCaseResultBase& result, const TestResultTableItem& item)
{
    // Each call that does not return early appends one more error, so applying the same row twice
    // gives the result two errors with the same id.
    const TCResult verdict = VerdictOf(item.result);
    result.SetResult(verdict);
    if (verdict == PASSED && item.severity == SEVERITY_NONE)
        return;
    TestError* error = result.AddError(item.error.toStdString());
    error->Add(SeverityOf(item.severity), item.description.toStdString(), item.details.toStdString());
}

// Both conditions must hold. A result of another type with the same name never matches, so only
// external results are removed or dropped.
bool IsExternalNamed(const TestCaseResultBase& result, const std::string& id)
{
    return result.GetType() == RESULT_TYPE_EXTERNAL && result.name == id;
}

} // namespace

// Delegates to the full constructor, passing the program's test case registration.
TestCaseManagementGUI::TestCaseManagementGUI(OSWrapper* osWrapper, EngineNotificationReceiver* window)
    : TestCaseManagementGUI(osWrapper, window, RegisterTestCases)
{
}

TestCaseManagementGUI::TestCaseManagementGUI(OSWrapper* osWrapper, EngineNotificationReceiver* window,
                                             const Registration& registerTestCases, StackPort& stack)
    : TestCaseManagement(osWrapper, registerTestCases, stack), m_window(window)
{
}

TestCaseManagementGUI::~TestCaseManagementGUI() = default;

// The shared lock is held while the call runs, so several threads may notify at once.
// DetachWindow's exclusive lock waits until every running notification has returned, so after
// DetachWindow returns no hook reaches the window.
template <typename Call>
void TestCaseManagementGUI::Notify(Call call)
{
    std::shared_lock<std::shared_mutex> guard(m_windowLock);
    if (m_window != nullptr)
        call(*m_window);
}

// After this, every Notify does nothing: the hooks are still called but reach no window.
void TestCaseManagementGUI::DetachWindow()
{
    std::unique_lock<std::shared_mutex> guard(m_windowLock);
    m_window = nullptr;
}

bool TestCaseManagementGUI::HasWindow()
{
    std::shared_lock<std::shared_mutex> guard(m_windowLock);
    return m_window != nullptr;
}

bool TestCaseManagementGUI::SkipNonAutomatedTestcases()
{
    return false;
}

void TestCaseManagementGUI::OnTestResultUpdate(const std::string& text)
{
    // The lambda holds `text` by reference, which works because Notify calls it before returning.
    // The same holds for each hook below.
    Notify([&](EngineNotificationReceiver& window) { window.TestResultUpdate(text); });
}

void TestCaseManagementGUI::OnTestCaseConfigUpdate(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.TestCaseConfigUpdate(text); });
}

void TestCaseManagementGUI::OnTestCaseUpdate(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.TestCaseUpdate(text); });
}

void TestCaseManagementGUI::OnTestRunStateUpdate(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.TestRunStateUpdate(text); });
}

void TestCaseManagementGUI::OnUserConfirmationRequest(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.UserConfirmationRequest(text); });
}

void TestCaseManagementGUI::OnErrorMessage(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.ErrorMessage(text); });
}

void TestCaseManagementGUI::OnReportReady(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.ReportReady(text); });
}

void TestCaseManagementGUI::OnImportReady(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.ImportReady(text); });
}

void TestCaseManagementGUI::OnRunWarning(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.RunWarning(text); });
}

void TestCaseManagementGUI::OnRunFinished(const std::string& text)
{
    Notify([&](EngineNotificationReceiver& window) { window.RunFinished(text); });
}

// Each predicate reads the run state once and leaves the decision to ActionRules, so the rules
// stay in one place.
bool TestCaseManagementGUI::CanImportXDD() const
{
    return ActionRules::CanImportXDD(GetRunState());
}

bool TestCaseManagementGUI::CanChangeSettings() const
{
    return ActionRules::CanChangeSettings(GetRunState());
}

bool TestCaseManagementGUI::CanImportResult() const
{
    return ActionRules::CanImportResult(GetRunState());
}

bool TestCaseManagementGUI::IsTestRunning() const
{
    return ActionRules::IsTestRunning(GetRunState());
}

bool TestCaseManagementGUI::IsTestCompleted() const
{
    return ActionRules::IsTestCompleted(GetRunState());
}

bool TestCaseManagementGUI::CanGenerateReport()
{
    // Only runState, importedReport, importBusy and hasResults are set; the other members keep the
    // values State gives them.
    ActionRules::State state;
    state.runState = GetRunState();
    state.importedReport = HasImportedReport();
    state.importBusy = IsImportBusy();
    {
        // The list lock is taken only for the emptiness check and is released before ActionRules
        // is asked.
        TestResultList& list = GetResultList();
        TestResultListAccess lock(list);
        state.hasResults = !list.results.empty();
    }
    return ActionRules::CanGenerateReport(state);
}

bool TestCaseManagementGUI::CanStartStopTestRun() const
{
    ActionRules::State state;
    state.runState = GetRunState();
    state.xddLoaded = IsXDDLoaded();
    return ActionRules::CanStartStopTestRun(state);
}

// A loaded XDD wins over an imported report when both are present.
TestCaseManagementGUI::ShownDevice TestCaseManagementGUI::GetShownDevice() const
{
    if (IsXDDLoaded())
        return ShownDevice::XDD;
    if (HasImportedReport())
        return ShownDevice::REPORT;
    return ShownDevice::NONE;
}

bool TestCaseManagementGUI::IsRunOrImportBusy() const
{
    return IsRunBusy() || IsImportBusy();
}

// Copies the state while the list is locked. On an unknown id it returns false and leaves `state`
// as it was.
bool TestCaseManagementGUI::GetTestCaseState(const std::string& id, TCState& state)
{
    TestResultList& list = GetResultList();
    TestResultListAccess lock(list);
    const TestCaseResultBase* result = list.GetResult(id);
    if (!result)
        return false;
    state = result->state;
    return true;
}

// Same as GetTestCaseState, but for the verdict.
bool TestCaseManagementGUI::GetTestCaseResult(const std::string& id, TCResult& verdict)
{
    TestResultList& list = GetResultList();
    TestResultListAccess lock(list);
    const TestCaseResultBase* result = list.GetResult(id);
    if (!result)
        return false;
    verdict = result->result;
    return true;
}

std::string TestCaseManagementGUI::GetLogfileName()
{
    return GetTestLog().GetLogfileName();
}

bool TestCaseManagementGUI::AddExternalResult(const TestResultTableItem& item)
{
    // A report would name no device beside it.
    if (!HasDevice())
    {
        // Logged, and false is returned, so the caller can tell a refusal from a recorded row.
        LogDebug::Log(kLogTcmErr, "External result for %s refused: no device (no XDD loaded, no report imported)",
                      item.testCase.toStdString().c_str());
        return false;
    }
    const std::string id = item.testCase.toStdString();
    TestResultList& list = GetResultList();
    bool recorded = false;
    {
        // An existing result is updated in place under the lock. The lock ends with this block, so
        // the hook below runs unlocked.
        TestResultListAccess lock(list);
        if (TestCaseResultBase* result = list.GetResult(id))
        {
            ApplyRow(*result, item);
            recorded = true;
        }
    }
    if (!recorded)
    {
        // With no existing result, a new one is built from the catalogue entry. An unknown id, an
        // entry without a test, or a result type the list cannot create returns true without
        // recording anything and without notifying.
        const TestObject* entry = GetTestObject(id);
        if (!entry || !entry->test)
            return true;
        std::unique_ptr<TestCaseResultBase> result =
            TestResultList::CreateTestResult(entry->test->GetResultType(), id, FindTestGroup(id));
        if (!result)
            return true;
        // Complete before it joins the list: no other thread sees it half made.
        ApplyRow(*result, item);
        list.AddResult(std::move(result));
    }
    // Reached only when a row was recorded. The run-state hook is called with an empty text.
    NoteResultsChanged();
    OnTestRunStateUpdate("");
    return true;
}

bool TestCaseManagementGUI::RemoveExternalResult(const TestResultTableItem& item)
{
    // The texts are converted before RemoveExternalRow takes the lock.
    const std::string id = item.testCase.toStdString();
    const std::string errorId = item.error.toStdString();
    const std::string description = item.description.toStdString();
    const std::string details = item.details.toStdString();

    // Returns true whether or not any row matched, and the change is noted in either case.
    RemoveExternalRow(id, errorId, description, details);
    // Only once the list changed: a report written before holds the row, and
    // must not count as holding the list without it.
    NoteResultsChanged();
    return true;
}

void TestCaseManagementGUI::RemoveExternalRow(const std::string& id, const std::string& errorId,
                                              const std::string& description, const std::string& details)
{
    TestResultList& list = GetResultList();
    TestResultListAccess lock(list);
    // Erasing invalidates the iterator in use, so each erase is followed by break. At most one
    // error per matching result and one result per call are erased. Later results with the same id
    // are scanned only while earlier ones keep some errors.
    for (auto result = list.results.begin(); result != list.results.end(); ++result)
    {
        if (!IsExternalNamed(**result, id))
            continue;
        auto& errors = (*result)->errors;
        for (auto error = errors.begin(); error != errors.end(); ++error)
        {
            if ((*error)->id != errorId)
                continue;
            auto& descriptions = (*error)->descriptions;
            const auto match = std::find_if(descriptions.begin(), descriptions.end(), [&](const auto& entry) {
                return entry->GetDescription() == description && entry->GetDetails() == details;
            });
            // Only the first description matching both texts is removed.
            if (match != descriptions.end())
                descriptions.erase(match);
            // Example: an error with two descriptions keeps one after the first removal. The
            // second removal empties it, so the error goes, and if it was the result's only error,
            // the result leaves the list too.
            if (descriptions.empty())
            {
                errors.erase(error);
                break;
            }
        }
        // A matching result left without errors, or one that had none, is erased from the list.
        if (errors.empty())
        {
            list.results.erase(result);
            break;
        }
    }
}

// Clears every error of each external result with this id but keeps the results themselves in the
// list. The lock scope ends before NoteResultsChanged is called.
void TestCaseManagementGUI::DropExternalResults(const std::string& id)
{
    {
        TestResultList& list = GetResultList();
        TestResultListAccess lock(list);
        for (const auto& result : list.results)
            if (IsExternalNamed(*result, id))
                result->errors.clear();
    }
    // After the change, as for a removal.
    NoteResultsChanged();
}

} // namespace Quarvel
