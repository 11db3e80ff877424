// The engine bridge: when each command is offered, the hooks it forwards,
// the state and verdict look-ups, and the results of external tests entered,
// replaced and removed by hand.
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "gui/actionrules.h"
#include "gui/displaytexts.h"
#include "gui/notificationpost.h"
#include "guitestsupport.h"

namespace
{

using Quarvel::ActionRules;
using Quarvel::TestResultTableItem;
using guitest::Row;
using namespace Quarvel;

// One row of the predicate table: the run state, the four flags that ActionRules::State also
// carries, and the seven expected answers in the order named in the comment on expected.
struct RuleCase
{
    TestRunState runState;
    bool importedReport;
    bool hasResults;
    bool importBusy;
    bool xddLoaded;
    // CanImportXDD, CanChangeSettings, CanImportResult, IsTestRunning,
    // IsTestCompleted, CanGenerateReport, CanStartStopTestRun
    bool expected[7];
};

// The first five predicates take only the run state, so every row with the same state expects the
// same first five answers; only CanGenerateReport and CanStartStopTestRun read the whole State.
// For example, RUN_IDLE with a result and a description read expects both true, while the first
// row, with no description read, expects CanStartStopTestRun false.
TEST(ActionRules, PredicatesPerRunStateImportedReportAndResults)
{
    const RuleCase cases[] = {
        // Fresh start: nothing to report, no description read.
        {RUN_IDLE, false, false, false, false, {true, true, true, false, false, false, false}},
        // One external result entered before any run: a report is possible.
        {RUN_IDLE, false, true, false, true, {true, true, true, false, false, true, true}},
        {RUN_PREPARING, false, false, false, true, {false, false, false, true, false, false, true}},
        // Results so far may be reported during a run.
        {RUN_RUNNING, false, true, false, true, {false, false, false, true, false, true, true}},
        {RUN_RUNNING, false, false, false, true, {false, false, false, true, false, false, true}},
        {RUN_DONE, false, false, false, true, {true, true, true, false, true, true, true}},
        {RUN_ABORTED, false, false, false, true, {true, true, true, false, true, true, true}},
        // An imported report can be reported again, but not while a run starts.
        {RUN_IDLE, true, false, false, false, {true, true, true, false, false, true, false}},
        {RUN_DONE, true, true, false, true, {true, true, true, false, true, true, true}},
        {RUN_RUNNING, true, true, false, true, {false, false, false, true, false, false, true}},
        {RUN_PREPARING, true, true, false, true, {false, false, false, true, false, false, true}},
        // No report while an import rewrites the list.
        {RUN_DONE, false, true, true, true, {true, true, true, false, true, false, true}},
        {RUN_IDLE, true, true, true, false, {true, true, true, false, false, false, false}},
        // A state the rules do not know is offered nothing but imports.
        {static_cast<TestRunState>(7), false, false, false, true, {false, false, true, false, false, false, true}},
    };
    // Each row gets a fresh State, so no flag leaks from one row into the next.
    for (const RuleCase& c : cases)
    {
        ActionRules::State state;
        state.runState = c.runState;
        state.importedReport = c.importedReport;
        state.hasResults = c.hasResults;
        state.importBusy = c.importBusy;
        state.xddLoaded = c.xddLoaded;
        // The order here must match the order of expected, since both are compared by index.
        const bool got[7] = {ActionRules::CanImportXDD(c.runState),    ActionRules::CanChangeSettings(c.runState),
                             ActionRules::CanImportResult(c.runState), ActionRules::IsTestRunning(c.runState),
                             ActionRules::IsTestCompleted(c.runState), ActionRules::CanGenerateReport(state),
                             ActionRules::CanStartStopTestRun(state)};
        // On a failure the message names the inputs and the predicate's index, so the failing row
        // and column can be found in the table.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << "state " << c.runState << " imported " << c.importedReport
                                             << " results " << c.hasResults << " importBusy " << c.importBusy
                                             << " predicate " << i;
    }
}

using EngineBridge = guitest::EngineTest;

// After ReadDevice the engine is idle and can take imports, but it has nothing to report until a
// result exists.
TEST_F(EngineBridge, IdleEngineOffersAReportOnceAnExternalResultExists)
{
    ReadDevice();
    EXPECT_FALSE(engine.IsTestRunning());
    EXPECT_TRUE(engine.CanImportResult());
    EXPECT_FALSE(engine.CanGenerateReport());
    EXPECT_FALSE(engine.IsRunOrImportBusy());

    TestResultTableItem item;
    item.testCase = "Testcase_Ext_1";
    item.result = RESULT_PASSED;
    item.severity = SEVERITY_NONE;
    // A single passed entry is enough, as in the RUN_IDLE row of the rule table that has results.
    engine.AddExternalResult(item);
    EXPECT_TRUE(engine.CanGenerateReport());
}

// A hand entry needs a device for the report to name: none before a
// description was read, nor after one that could not be read.
TEST_F(EngineBridge, HandEntryIsRefusedWithoutADevice)
{
    // Row takes the test case, the verdict text, the error id, the severity text, the description
    // and, optionally, the details.
    const TestResultTableItem row = Row("Testcase_Ext_1", "FAILED", "E1", "FATAL", "by hand");
    EXPECT_FALSE(engine.HasDevice());
    EXPECT_FALSE(engine.AddExternalResult(row));
    // A description that cannot be read leaves the engine without a device, so the entry that
    // follows is still refused.
    EXPECT_FALSE(engine.SetXDDFile(logDir.filePath("missing.xdd").toStdString()));
    EXPECT_FALSE(engine.AddExternalResult(row));
    // The refused entries left nothing behind, so there is still no report to offer.
    EXPECT_TRUE(engine.GetResultList().results.empty());
    EXPECT_FALSE(engine.CanGenerateReport());
    // Once a description has been read, the same row is accepted and makes one result.
    ReadDevice();
    EXPECT_TRUE(engine.AddExternalResult(row));
    EXPECT_EQ(engine.GetResultList().results.size(), 1u);
}

// The run command depends only on whether a description was ever read successfully. A failed read
// later on keeps the earlier description and its name.
TEST_F(EngineBridge, RunIsOfferedOnlyAfterADescriptionWasRead)
{
    EXPECT_FALSE(engine.CanStartStopTestRun());
    EXPECT_FALSE(engine.SetXDDFile(logDir.filePath("missing.xdd").toStdString()));
    // A file that was not read changes nothing, not even the name.
    EXPECT_TRUE(engine.GetXDDFile().empty());
    EXPECT_FALSE(engine.CanStartStopTestRun());
    ASSERT_TRUE(engine.SetXDDFile(SIMCN_XDD));
    EXPECT_TRUE(engine.CanStartStopTestRun());
    // This failed read comes after a good one, so the run stays offered and the file name stays
    // SIMCN_XDD.
    EXPECT_FALSE(engine.SetXDDFile(logDir.filePath("missing.xdd").toStdString()));
    EXPECT_TRUE(engine.CanStartStopTestRun());
    EXPECT_EQ(engine.GetXDDFile(), SIMCN_XDD);
}

// Each hook reaches the receiver once, with its slot name and its text unchanged, in the order the
// hooks were called. An empty text is forwarded as it is.
TEST_F(EngineBridge, HooksReachTheWindowWithTheirTexts)
{
    EXPECT_FALSE(engine.SkipNonAutomatedTestcases());
    engine.OnTestResultUpdate("reset");
    engine.OnTestCaseConfigUpdate("Enable Test case");
    engine.OnTestCaseUpdate("step 3");
    engine.OnTestRunStateUpdate("Generate Network");
    engine.OnUserConfirmationRequest("Please Power off the DUT now and conform");
    engine.OnErrorMessage("A severe error occured!");
    engine.OnReportReady("/tmp/r.html");
    engine.OnRunWarning("Run without real-time priority");
    engine.OnRunFinished("");
    engine.OnImportReady("/tmp/r.xml"); // no window slot
    // Nine entries, one for each hook except OnImportReady.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TestResultUpdate", "reset"},
        {"TestCaseConfigUpdate", "Enable Test case"},
        {"TestCaseUpdate", "step 3"},
        {"TestRunStateUpdate", "Generate Network"},
        {"UserConfirmationRequest", "Please Power off the DUT now and conform"},
        {"ErrorMessage", "A severe error occured!"},
        {"ReportReady", "/tmp/r.html"},
        {"RunWarning", "Run without real-time priority"},
        {"RunFinished", ""},
    };
    // The receiver records calls as name and text pairs, so both the order and the texts are
    // compared.
    EXPECT_EQ(receiver.Calls(), expected);
}

// The starting values differ from the ones PutResult sets below, so any write to them during a
// failed look-up would show.
TEST_F(EngineBridge, StateAndVerdictLookUpsLeaveTheReferenceAloneWithoutResult)
{
    TCState state = RUNNING;
    TCResult verdict = NOT_SUPPORTED;
    EXPECT_FALSE(engine.GetTestCaseState("Testcase_3_2_1_T1", state));
    EXPECT_FALSE(engine.GetTestCaseResult("Testcase_3_2_1_T1", verdict));
    EXPECT_EQ(state, RUNNING);
    EXPECT_EQ(verdict, NOT_SUPPORTED);

    // PutResult takes the verdict first and then the state, as the checks below confirm: the
    // verdict is PASSED and the state is CANCELLED.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", PASSED, CANCELLED);
    EXPECT_TRUE(engine.GetTestCaseState("Testcase_3_2_1_T1", state));
    EXPECT_TRUE(engine.GetTestCaseResult("Testcase_3_2_1_T1", verdict));
    EXPECT_EQ(state, CANCELLED);
    EXPECT_EQ(verdict, PASSED);
}

// The result's verdict and its errors as "id:severity:description:details".
struct Recorded
{
    // The defaults stand for "no result", so a value-initialized Recorded {} is what a missing
    // result compares equal to.
    bool exists = false;
    int verdict = -1;
    // Lines follow the result's errors in order, and within each error its descriptions in order.
    std::vector<std::string> lines;
    bool operator==(const Recorded& other) const
    {
        return exists == other.exists && verdict == other.verdict && lines == other.lines;
    }
};

// Printer used by gtest when an EXPECT_EQ on two Recorded values fails.
std::ostream& operator<<(std::ostream& out, const Recorded& r)
{
    out << (r.exists ? "result " : "no result ") << r.verdict << " [";
    for (const auto& line : r.lines)
        out << line << "; ";
    return out << "]";
}

// Copies what the list holds for one id into a plain value, so tests can compare it after the lock
// is released.
Recorded RecordedFor(TestCaseManagementGUI& engine, const std::string& id)
{
    Recorded recorded;
    TestResultList& list = engine.GetResultList();
    // The lock is held for the whole walk, because result and its errors point into the list.
    TestResultListAccess lock(list);
    const TestCaseResultBase* result = list.GetResult(id);
    if (!result)
        return recorded;
    recorded.exists = true;
    recorded.verdict = result->result;
    // One line per description. For example, error E1 with a FATAL description "d" and details "x"
    // gives "E1:FATAL:d:x", and a WARNING severity is printed as WARN.
    for (const auto& error : result->errors)
        for (const auto& d : error->descriptions)
            recorded.lines.push_back(error->id + ":" + ErrorDescription::SeverityText(d->GetSeverity()) + ":" +
                                     d->GetDescription() + ":" + d->GetDetails());
    return recorded;
}

// Each case starts from an empty list, adds its rows for the same id, and checks the single result
// they build.
TEST_F(EngineBridge, AddExternalResultTurnsRowsIntoResults)
{
    ReadDevice();
    struct Case
    {
        const char* name;
        std::vector<TestResultTableItem> rows;
        Recorded expected;
    };
    const char* ext = "Testcase_Ext_1";
    // Worked mappings: severity "NONE" on a failure becomes FATAL; lowercase "passed" is not a
    // known verdict and becomes NOT_SUPPORTED; an empty severity becomes FATAL. Rows that repeat
    // an error id add descriptions to that error, and a later verdict replaces the earlier one.
    const Case cases[] = {
        {"plain pass", {Row(ext, "PASSED", "", "NONE")}, {true, PASSED, {}}},
        {"a fail without severity is fatal",
         {Row(ext, "FAILED", "E1", "NONE", "d", "x")},
         {true, FAILED, {"E1:FATAL:d:x"}}},
        {"not supported with a warning",
         {Row(ext, "NOT_SUPPORTED", "E1", "WARNING", "d")},
         {true, NOT_SUPPORTED, {"E1:WARN:d:"}}},
        {"a pass may carry an info", {Row(ext, "PASSED", "E2", "INFO", "i")}, {true, PASSED, {"E2:INFO:i:"}}},
        {"texts are compared exactly: unknown verdict and severity",
         {Row(ext, "passed", "E1", "", "d")},
         {true, NOT_SUPPORTED, {"E1:FATAL:d:"}}},
        {"one error id, two descriptions",
         {Row(ext, "FAILED", "E1", "FATAL", "first"), Row(ext, "FAILED", "E1", "WARNING", "second")},
         {true, FAILED, {"E1:FATAL:first:", "E1:WARN:second:"}}},
        {"a later verdict overwrites, descriptions stay",
         {Row(ext, "FAILED", "E1", "FATAL", "d"), Row(ext, "PASSED", "", "NONE")},
         {true, PASSED, {"E1:FATAL:d:"}}},
        {"texts from the device stay as they are",
         {Row(ext, "FAILED", "E1", "FATAL", "<b>x</b> ü", "a\nb")},
         {true, FAILED, {"E1:FATAL:<b>x</b> ü:a\nb"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Empties the list so the cases do not see each other's results.
        engine.GetResultList().FlushList(false);
        for (const auto& row : c.rows)
            EXPECT_TRUE(engine.AddExternalResult(row));
        EXPECT_EQ(RecordedFor(engine, ext), c.expected);
        TestResultList& list = engine.GetResultList();
        TestResultListAccess lock(list);
        // However many rows a case adds, they all share one id and so make exactly one result,
        // which is external, COMPLETED and in the group "External".
        ASSERT_EQ(list.results.size(), 1u);
        EXPECT_EQ(list.results[0]->GetType(), RESULT_TYPE_EXTERNAL);
        EXPECT_EQ(list.results[0]->state, COMPLETED);
        EXPECT_EQ(list.results[0]->group, "External");
    }
}

// The call still reports success, but an id the engine does not know adds no result and sends
// nothing to the window.
TEST_F(EngineBridge, AddExternalResultForAnUnknownIdRecordsNothing)
{
    ReadDevice();
    EXPECT_TRUE(engine.AddExternalResult(Row("Testcase_X", "FAILED", "E1", "FATAL", "d")));
    TestResultList& list = engine.GetResultList();
    TestResultListAccess lock(list);
    EXPECT_TRUE(list.results.empty());
    EXPECT_TRUE(receiver.Calls().empty());
}

// A recorded entry makes the engine send one TestRunStateUpdate with an empty text, so the window
// can re-check which commands it offers.
TEST_F(EngineBridge, AddExternalResultAsksTheWindowToReviewItsActions)
{
    ReadDevice();
    engine.AddExternalResult(Row("Testcase_Ext_1", "PASSED", "", "NONE"));
    const std::vector<std::pair<std::string, std::string>> expected = {{"TestRunStateUpdate", ""}};
    EXPECT_EQ(receiver.Calls(), expected);
}

// A removal matches on the id, the error, the severity, the description and the details. When the
// last description goes, its error goes, and when no error is left, the result goes too. A drop
// removes every error but keeps the verdict.
TEST_F(EngineBridge, RemoveAndDropExternalResults)
{
    ReadDevice();
    const char* ext = "Testcase_Ext_Z31_PDO1";
    struct Case
    {
        const char* name;
        std::vector<TestResultTableItem> added;
        TestResultTableItem removed;
        bool drop; // DropExternalResults instead of the removal
        Recorded expected;
    };
    const Case cases[] = {
        {"the only description takes the result with it",
         {Row(ext, "FAILED", "E1", "FATAL", "d", "x")},
         Row(ext, "FAILED", "E1", "FATAL", "d", "x"),
         false,
         {}},
        {"a pass without errors goes", {Row(ext, "PASSED", "", "NONE")}, Row(ext, "PASSED", "", ""), false, {}},
        {"one of two descriptions",
         {Row(ext, "FAILED", "E1", "FATAL", "a"), Row(ext, "FAILED", "E1", "FATAL", "b")},
         Row(ext, "FAILED", "E1", "FATAL", "a"),
         false,
         {true, FAILED, {"E1:FATAL:b:"}}},
        {"other details match nothing",
         {Row(ext, "FAILED", "E1", "FATAL", "a", "x")},
         Row(ext, "FAILED", "E1", "FATAL", "a", "y"),
         false,
         {true, FAILED, {"E1:FATAL:a:x"}}},
        {"an emptied error goes, the other error keeps the result",
         {Row(ext, "FAILED", "E1", "FATAL", "a"), Row(ext, "FAILED", "E2", "INFO", "b")},
         Row(ext, "FAILED", "E1", "FATAL", "a"),
         false,
         {true, FAILED, {"E2:INFO:b:"}}},
        {"drop keeps the verdict and no error",
         {Row(ext, "FAILED", "E1", "FATAL", "a"), Row(ext, "FAILED", "E2", "INFO", "b")},
         Row(ext, "", "", ""),
         true,
         {true, FAILED, {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.GetResultList().FlushList(false);
        for (const auto& row : c.added)
            engine.AddExternalResult(row);
        if (c.drop)
            engine.DropExternalResults(ext);
        else
            EXPECT_TRUE(engine.RemoveExternalResult(c.removed));
        EXPECT_EQ(RecordedFor(engine, ext), c.expected);
        // Starts at PASSED so the check tests only the return value, which is true exactly when a
        // result is still there.
        TCResult verdict = PASSED;
        EXPECT_EQ(engine.GetTestCaseResult(ext, verdict), c.expected.exists);
    }
}

// A report written while a removal or a drop is under way, before the list
// changed, holds the row: once the change is done, no report holds the
// results any more. The revision used to move before the list did, so that
// report counted as holding the list without the row, and "Discard
// results?" would have named it.
TEST_F(EngineBridge, AReportWrittenBeforeARemovalEndsDoesNotHoldTheListAfterIt)
{
    // The same row is added in both cases, and one case removes it while the other drops it.
    ReadDevice();
    const char* ext = "Testcase_Ext_Z31_PDO1";
    const TestResultTableItem row = Row(ext, "FAILED", "E1", "FATAL", "a");
    const struct
    {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"removal", [&] { engine.RemoveExternalResult(row); }},
        {"drop", [&] { engine.DropExternalResults(ext); }},
    };
    int reports = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine.GetResultList().FlushList(false);
        ASSERT_TRUE(engine.AddExternalResult(row));
        // Each case writes to its own base name, report1 and then report2, so the second case
        // never reads the first case's file.
        const std::string base = logDir.filePath(QString("report%1").arg(++reports)).toStdString();
        // exchange returns the old value, so only the first time the lock is taken runs the body;
        // later calls, including those from the report the probe starts, return at once.
        std::atomic<bool> fired{false};
        bool generated = false;
        // The change's thread is preempted as it takes the list: the report
        // is written then, of the list as it still is.
        engine.GetResultList().SetLockProbe([&] {
            if (fired.exchange(true))
                return;
            generated = engine.GenerateReport(base);
            // Waits for the report to be written before the change is allowed to go on.
            engine.WaitonReport();
        });
        c.change();
        // Clears the probe so that the locks taken by the checks below run nothing.
        engine.GetResultList().SetLockProbe(nullptr);
        ASSERT_TRUE(generated);
        // The report's XML goes to the base name with ".xml" added, and it is read whole.
        std::ifstream file(base + ".xml");
        const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(xml.find("E1"), std::string::npos) << "the report holds the row";
        // An empty name means no report counts as holding the list as it is now.
        EXPECT_EQ(engine.GetReportOfResults(), "") << "the list changed after the report";
    }
}

// Results that PutResult places are not external, so neither a matching removal row nor a drop for
// their id changes them.
TEST_F(EngineBridge, RemoveAndDropLeaveResultsOfTestsRunByTheEngineAlone)
{
    guitest::PutResult(engine, "Testcase_Ext_1", FAILED, COMPLETED, {{"E1", Quarvel::FATAL, "a", ""}});
    engine.RemoveExternalResult(Row("Testcase_Ext_1", "FAILED", "E1", "FATAL", "a"));
    engine.DropExternalResults("Testcase_Ext_1");
    Recorded expected{true, FAILED, {"E1:FATAL:a:"}};
    EXPECT_EQ(RecordedFor(engine, "Testcase_Ext_1"), expected);
}

// Reading the description starts the log in the folder set for the engine, under the fixed name
// TestLogging.txt.
TEST_F(EngineBridge, TestLogNameFollowsTheLogFolder)
{
    ASSERT_TRUE(engine.SetXDDFile(SIMCN_XDD)); // starts the log in the folder
    EXPECT_EQ(engine.GetLogfileName(), logDir.filePath("TestLogging.txt").toStdString());
}

} // namespace
