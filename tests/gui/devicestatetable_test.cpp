// The window's device states and every user action in each, on the engine
// and its bridge without a window (the window's steps are taken as it takes
// them: an XDD is read first, asked about only when it was read and the
// engine would discard results, then taken; a report is read first, asked
// about only when it was read and no report holds the results it would
// replace, then imported).
//
// After every action the table checks the one rule behind all of them: the
// results, "Device information" (GetShownDevice) and a report generated now
// name one device, a run is offered exactly when that device is a loaded XDD,
// and no result went unless the user said Yes to a question, removed it,
// or ran the automated tests again (which replace the run's own results,
// never one entered by hand); a report import replaces without a question
// only a list that a report holds as it is. Then a probe goes on as a user
// would: a hand entry, and a run when one is offered, must keep that rule
// too; that is how an emptied import lent its device to a later XDD's
// results (issue 45, item 1).
//
// Devices: A (the simulated device), A' (A's description in another file),
// B (another maker). Reports: A's and B's, each with one hand entry. A state
// whose results a report holds is marked ", reported" (a run's or hand
// entries) and an imported report's that changed since ", changed".
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <QTemporaryDir>

#include "engine/testcasereport.h"
#include "gui/testresulttablemodel.h"
#include "guitestsupport.h"
#include "scriptedtests.h"
#include "../foundation/temp_folder.h"

namespace devicestatetable
{
namespace
{

using namespace Quarvel;
using guitest::Row;

const char* const kRunId = "Testcase_3_2_1_T1";
const char* const kStopId = "Testcase_3_2_1_T2";
const char* const kHandId = "Testcase_Ext_1";

// Waits for the user's Stop: the run's second test, so a stop cancels it.
class WaitingTest : public TestCaseBase
{
public:
    WaitingTest(std::string id, std::atomic<bool>& waiting) : TestCaseBase(std::move(id), {}), m_waiting(waiting) {}
    std::uint32_t GetResultType() const override { return RESULT_TYPE_DEFAULT; }
    int Prepare(TestCaseResultBase&) override { return TC_RET_OK; }
    int Run(TestCaseResultBase&) override
    {
        m_waiting = true;
        return SleepFlushEvents(20000);
    }
    void Finish() override {}

private:
    std::atomic<bool>& m_waiting;
};

std::string ReadFile(const std::string& path) { return testsupport::ReadText(path); }

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes)
{
    for (const auto& change : changes)
    {
        const std::size_t at = text.find(change.first);
        EXPECT_NE(at, std::string::npos) << change.first;
        if (at != std::string::npos)
            text.replace(at, change.first.size(), change.second);
    }
    return text;
}

// The files every cell uses, written once.
struct Files
{
    QTemporaryDir dir;
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string xddA, xddA2, xddB, xddCut, xddNotXml, reportA, reportB, reportCut;
};

// One engine in one state, with what the test knows of its rows: the vendor
// id of the device each row was obtained with (row key: test id, or test id
// and error id).
struct Cell
{
    explicit Cell(const Files& files)
        : files(files),
          engine(&os, &receiver,
                 [this](TestCaseManagement& m) {
                     for (const auto& group : s_group_map)
                     {
                         if (!group.second.empty() && s_group_map.count(group.second.front()) != 0)
                             continue;
                         for (const std::string& id : group.second)
                         {
                             if (group.first == TC_GRP_EXTERNAL)
                                 m.AddTestCase(std::make_unique<PlaceholderTestCase>(id, std::vector<std::string>{},
                                                                                     RESULT_TYPE_EXTERNAL, true));
                             else if (id == kStopId)
                                 m.AddTestCase(std::make_unique<WaitingTest>(id, waiting));
                             else
                                 m.AddTestCase(std::make_unique<guitest::StatusTest>(id, 1, 1));
                         }
                     }
                 },
                 stack),
          table(&engine, nullptr)
    {
        engine.SetLogFilePath(files.dir.path().toStdString());
        engine.SetNetworkInterface("none");
        engine.EnableConsoleLog(false);
    }
    ~Cell()
    {
        engine.AbortTests();
        engine.WaitonTests();
    }

    const Files& files;
    OSWrapper os;
    guitest::RecordingReceiver receiver;
    guitest::QuietStack stack;
    std::atomic<bool> waiting{false};
    TestCaseManagementGUI engine;
    TestResultTableModel table;
    std::map<std::string, std::string> owner;
    int handEntries = 0;
    int reports = 0;
};

std::set<std::string> Rows(TestCaseManagementGUI& engine)
{
    std::set<std::string> rows;
    TestResultList& list = engine.GetResultList();
    TestResultListAccess lock(list);
    for (const auto& result : list.results)
    {
        if (result->errors.empty())
            rows.insert(result->name);
        for (const auto& error : result->errors)
            rows.insert(result->name + "/" + error->id);
    }
    return rows;
}

// The device "Device information" shows, as a report would name it.
ReportDevice Shown(TestCaseManagementGUI& engine)
{
    switch (engine.GetShownDevice())
    {
    case TestCaseManagementGUI::ShownDevice::XDD: return ReportDevice::Of(*engine.GetDeviceProfile());
    case TestCaseManagementGUI::ShownDevice::REPORT: return engine.GetImportedDevice();
    case TestCaseManagementGUI::ShownDevice::NONE: break;
    }
    return ReportDevice();
}

std::string Letter(const ReportDevice& device)
{
    if (device.vendorId == "0x00000123")
        return "A";
    if (device.vendorId == "0x00000456")
        return "B";
    return device.vendorId.empty() ? "-" : "?";
}

// The state as the table names it: where the tab's device comes from, which
// device, an XDD set aside, and whether results are held.
std::string StateOf(Cell& cell)
{
    TestCaseManagementGUI& engine = cell.engine;
    const bool results = !Rows(engine).empty();
    std::string state;
    if (engine.HasImportedReport())
    {
        state = "report " + Letter(engine.GetImportedDevice());
        if (engine.IsXDDLoaded())
            state += " + xdd " + Letter(ReportDevice::Of(*engine.GetDeviceProfile()));
        else if (!engine.GetXDDFile().empty())
            state += ", xdd " + Letter(ReportDevice::Of(*engine.GetDeviceProfile())) + " aside";
        if (!results)
            return state + " (emptied)";
        return state + (engine.GetReportOfResults().empty() ? ", changed" : "");
    }
    if (engine.IsXDDLoaded())
    {
        state = "xdd " + Letter(ReportDevice::Of(*engine.GetDeviceProfile()));
        if (!results)
            return state;
        return state + " + results" + (engine.GetReportOfResults().empty() ? "" : ", reported");
    }
    return results ? "results without device" : "none";
}

// No window takes part: the run's end is its thread's end.
bool WaitForRun(Cell& cell)
{
    cell.engine.WaitonTests();
    return !cell.engine.IsRunBusy();
}

// A run of the first scripted test as the window starts it; false when the
// engine refused it.
bool Run(Cell& cell)
{
    int count = 0;
    cell.engine.DisableTestCase(TC_GRP_ALL, count, true);
    cell.engine.EnableTestCase(kRunId, false);
    const ReportDevice device = Shown(cell.engine);
    if (!cell.engine.RunTests())
        return false;
    EXPECT_TRUE(WaitForRun(cell));
    cell.owner[kRunId] = device.vendorId;
    return true;
}

// A run stopped by the user in its second test.
bool RunAndStop(Cell& cell)
{
    int count = 0;
    cell.engine.DisableTestCase(TC_GRP_ALL, count, true);
    cell.engine.EnableTestCase(kRunId, false);
    cell.engine.EnableTestCase(kStopId, false);
    const ReportDevice device = Shown(cell.engine);
    cell.waiting = false;
    if (!cell.engine.RunTests())
        return false;
    for (int waited = 0; !cell.waiting.load() && waited < 20000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(cell.waiting.load());
    EXPECT_TRUE(cell.engine.AbortTests());
    EXPECT_TRUE(WaitForRun(cell));
    EXPECT_EQ(cell.engine.GetRunState(), RUN_ABORTED);
    cell.owner[kRunId] = device.vendorId;
    cell.owner[kStopId] = device.vendorId;
    return true;
}

// "Add test result" on the first external test; the row belongs to the
// device shown. False when the engine refused it (no device).
bool AddByHand(Cell& cell)
{
    const std::string error = "E_HAND_" + std::to_string(++cell.handEntries);
    const ReportDevice device = Shown(cell.engine);
    if (!cell.engine.AddExternalResult(Row(kHandId, "FAILED", error.c_str(), "FATAL", "by hand")))
        return false;
    cell.owner[std::string(kHandId) + "/" + error] = device.vendorId;
    return true;
}

// The external rows of the table as the results page shows them.
std::vector<TestResultTableItem> ExternalRows(Cell& cell)
{
    cell.table.Update();
    std::vector<TestResultTableItem> rows;
    for (int row = 0; row < cell.table.rowCount(); ++row)
    {
        TestResultTableItem item;
        const QModelIndex index = cell.table.index(row, 0);
        if (cell.table.IsExternal(index) && cell.table.GetTableItem(index, item))
            rows.push_back(item);
    }
    return rows;
}

// "Edit rest result" on the first external row, as the results page does
// it: the row goes and comes back with another description.
bool EditByHand(Cell& cell)
{
    const std::vector<TestResultTableItem> rows = ExternalRows(cell);
    if (rows.empty())
        return false;
    TestResultTableItem edited = rows.front();
    edited.description = "edited by hand";
    cell.engine.RemoveExternalResult(rows.front());
    return cell.engine.AddExternalResult(edited);
}

// "Remove test result" on every external row.
bool RemoveAllByHand(Cell& cell)
{
    const std::vector<TestResultTableItem> rows = ExternalRows(cell);
    for (const TestResultTableItem& row : rows)
        cell.engine.RemoveExternalResult(row);
    return !rows.empty();
}

// "Import XDD file ..." as the window takes it; true when the user was asked.
bool ImportXdd(Cell& cell, const std::string& path, bool yes, bool* taken = nullptr)
{
    DeviceDescriptionFile file = cell.engine.ReadXDDFile(path);
    bool took = false;
    bool asked = false;
    if (file.read)
    {
        asked = cell.engine.ResultsOfAnotherDevice(file);
        if (!asked || yes)
            took = cell.engine.SetXDDFile(std::move(file));
    }
    if (taken)
        *taken = took;
    return asked;
}

// "Import test report ..." as the window takes it; true when the user was
// asked. A file that was not read goes to the engine, which says why.
bool ImportReport(Cell& cell, const std::string& path, bool yes)
{
    ReportFile file = cell.engine.ReadReportFile(path);
    const bool asked = file.read && cell.engine.HasUnsavedResults();
    if (asked && !yes)
        return true;
    const bool read = file.read;
    EXPECT_TRUE(cell.engine.ImportReport(std::move(file)));
    cell.engine.WaitonImport();
    if (read)
    {
        const std::string owner = Letter(cell.engine.GetImportedDevice()) == "A" ? "0x00000123" : "0x00000456";
        for (const std::string& row : Rows(cell.engine))
            cell.owner[row] = owner;
    }
    return asked;
}

// The same where nothing is to be asked; false unless it imported `device`'s.
bool ImportReportOf(Cell& cell, const std::string& path, const char* device)
{
    EXPECT_FALSE(ImportReport(cell, path, false)) << "asked";
    return cell.engine.HasImportedReport() && Letter(cell.engine.GetImportedDevice()) == device;
}

// A report of what is shown now, read back: the device it names.
bool Report(Cell& cell, ReportDevice& named)
{
    const std::string base = cell.files.Path(("cell" + std::to_string(++cell.reports)).c_str());
    if (!cell.engine.GenerateReport(base))
        return false;
    cell.engine.WaitonReport();
    TestCaseReport read;
    if (!read.ImportXML(base + ".xml"))
        return false;
    named = read.GetDevice();
    return true;
}

// The rule, checked after every step: one device for results, tab and report.
void ExpectOneDevice(Cell& cell, const std::string& where)
{
    SCOPED_TRACE(where);
    TestCaseManagementGUI& engine = cell.engine;
    const ReportDevice shown = Shown(engine);
    EXPECT_EQ(engine.CanStartStopTestRun(), engine.GetShownDevice() == TestCaseManagementGUI::ShownDevice::XDD);
    EXPECT_EQ(engine.HasDevice(), engine.GetShownDevice() != TestCaseManagementGUI::ShownDevice::NONE);
    const std::set<std::string> rows = Rows(engine);
    for (const std::string& row : rows)
    {
        ASSERT_EQ(cell.owner.count(row), 1u) << row;
        EXPECT_EQ(cell.owner.at(row), shown.vendorId) << row << " beside the device shown";
    }
    if (rows.empty())
        return;
    ReportDevice named;
    ASSERT_TRUE(Report(cell, named));
    EXPECT_TRUE(named.SameDevice(shown)) << "the report names " << Letter(named) << ", the tab " << Letter(shown);
}

// What a user does next in any state: enter a result by hand and, when a
// run is offered, run; neither may pair the entry with another device, nor
// drop it.
void ExpectTheNextStepsKeepIt(Cell& cell)
{
    if (!cell.engine.HasDevice())
    {
        EXPECT_FALSE(AddByHand(cell));
        EXPECT_FALSE(cell.engine.RunTests());
        return;
    }
    ASSERT_TRUE(AddByHand(cell));
    const std::string entry = std::string(kHandId) + "/E_HAND_" + std::to_string(cell.handEntries);
    ExpectOneDevice(cell, "probe: after a hand entry");
    if (!cell.engine.CanStartStopTestRun())
    {
        EXPECT_FALSE(cell.engine.RunTests());
        EXPECT_EQ(Rows(cell.engine).count(entry), 1u);
        return;
    }
    ASSERT_TRUE(Run(cell));
    EXPECT_EQ(Rows(cell.engine).count(entry), 1u) << "a run dropped the hand entry";
    ExpectOneDevice(cell, "probe: after a run");
}

struct State
{
    const char* name;
    std::function<void(Cell&)> make;
};

// What an action did: whether the user was asked, and which results it may
// drop without a question by what it is.
enum class Drops
{
    NONE,     // nothing may go
    ASKED,    // only after a Yes to the question
    REMOVED,  // the rows the user removed or edited
    RUN,      // the run's own results, replaced by the new run
    HELD      // after a Yes, or without a question a list a report holds
};

struct Action
{
    const char* name;
    Drops drops;
    // True when the user was asked.
    std::function<bool(Cell&)> act;
};

class DeviceStateTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        files = new Files;
        const std::string simcn = ReadFile(SIMCN_XDD);
        files->xddA = files->Path("a.xdd");
        files->xddA2 = files->Path("a-copy.xdd");
        files->xddB = files->Path("b.xdd");
        files->xddCut = files->Path("cut.xdd");
        files->xddNotXml = files->Path("words.xdd");
        files->reportA = files->Path("report-a.xml");
        files->reportB = files->Path("report-b.xml");
        files->reportCut = files->Path("report-cut.xml");
        testsupport::WriteText(files->xddA, simcn);
        testsupport::WriteText(files->xddA2, simcn);
        testsupport::WriteText(files->xddB, Replaced(simcn, {{"Quarvel</vendorName>", "Other Maker</vendorName>"},
                                                             {"0x00000123</vendorID>", "0x00000456</vendorID>"},
                                                             {"quarvel-simcn</productName>", "other-device</productName>"}}));
        testsupport::WriteText(files->xddCut, simcn.substr(0, simcn.size() / 2));
        testsupport::WriteText(files->xddNotXml, "just some words\n");
        // Each device's report holds one result entered by hand.
        Cell maker(*files);
        for (const auto& device : {std::make_pair(files->xddA, files->reportA), std::make_pair(files->xddB, files->reportB)})
        {
            ImportXdd(maker, device.first, true);
            ASSERT_TRUE(maker.engine.AddExternalResult(Row(kHandId, "FAILED", "E_REPORT", "FATAL", "in the report")));
            const std::string base = device.second.substr(0, device.second.size() - 4);
            ASSERT_TRUE(maker.engine.GenerateReport(base));
            maker.engine.WaitonReport();
        }
        const std::string report = ReadFile(files->reportA);
        testsupport::WriteText(files->reportCut, report.substr(0, report.size() / 2));
    }
    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }

    static Files* files;
};

Files* DeviceStateTable::files = nullptr;

// Every state, made from a new window's engine.
std::vector<State> States(const Files& f)
{
    const auto reportA = [&f](Cell& c) { ASSERT_TRUE(ImportReportOf(c, f.reportA, "A")); };
    const auto emptied = [](Cell& c) { ASSERT_TRUE(RemoveAllByHand(c)); };
    const auto run = [&f](Cell& c) {
        ImportXdd(c, f.xddA, true);
        ASSERT_TRUE(Run(c));
        ASSERT_TRUE(AddByHand(c));
    };
    return {
        {"none", [](Cell&) {}},
        {"xdd A", [&f](Cell& c) { ImportXdd(c, f.xddA, true); }},
        {"xdd A + results", run},
        {"xdd A + results, reported",
         [run](Cell& c) {
             run(c);
             ReportDevice named;
             ASSERT_TRUE(Report(c, named));
         }},
        {"report A", reportA},
        {"report A, changed",
         [reportA](Cell& c) {
             reportA(c);
             ASSERT_TRUE(AddByHand(c));
         }},
        {"report A (emptied)",
         [=](Cell& c) {
             reportA(c);
             emptied(c);
         }},
        {"report A + xdd A",
         [&f, reportA](Cell& c) {
             ImportXdd(c, f.xddA, true);
             reportA(c);
         }},
        {"report A + xdd A (emptied)",
         [&f, reportA, emptied](Cell& c) {
             ImportXdd(c, f.xddA, true);
             reportA(c);
             emptied(c);
         }},
        {"report A, xdd B aside",
         [&f, reportA](Cell& c) {
             ImportXdd(c, f.xddB, true);
             reportA(c);
         }},
        {"report A, xdd B aside (emptied)",
         [&f, reportA, emptied](Cell& c) {
             ImportXdd(c, f.xddB, true);
             reportA(c);
             emptied(c);
         }},
    };
}

std::vector<Action> Actions(const Files& f)
{
    return {
        {"xdd A' Yes", Drops::ASKED, [&f](Cell& c) { return ImportXdd(c, f.xddA2, true); }},
        {"xdd A' No", Drops::ASKED, [&f](Cell& c) { return ImportXdd(c, f.xddA2, false); }},
        {"xdd B Yes", Drops::ASKED, [&f](Cell& c) { return ImportXdd(c, f.xddB, true); }},
        {"xdd B No", Drops::ASKED, [&f](Cell& c) { return ImportXdd(c, f.xddB, false); }},
        {"xdd cut off", Drops::NONE, [&f](Cell& c) { return ImportXdd(c, f.xddCut, true); }},
        {"xdd not XML", Drops::NONE, [&f](Cell& c) { return ImportXdd(c, f.xddNotXml, true); }},
        {"report A Yes", Drops::HELD, [&f](Cell& c) { return ImportReport(c, f.reportA, true); }},
        {"report A No", Drops::HELD, [&f](Cell& c) { return ImportReport(c, f.reportA, false); }},
        {"report B Yes", Drops::HELD, [&f](Cell& c) { return ImportReport(c, f.reportB, true); }},
        {"report B No", Drops::HELD, [&f](Cell& c) { return ImportReport(c, f.reportB, false); }},
        {"report cut off", Drops::NONE, [&f](Cell& c) { return ImportReport(c, f.reportCut, true); }},
        {"add", Drops::NONE,
         [](Cell& c) {
             AddByHand(c);
             return false;
         }},
        {"edit", Drops::REMOVED,
         [](Cell& c) {
             EditByHand(c);
             return false;
         }},
        {"remove all", Drops::REMOVED,
         [](Cell& c) {
             RemoveAllByHand(c);
             return false;
         }},
        {"run", Drops::RUN,
         [](Cell& c) {
             Run(c);
             return false;
         }},
        {"stop", Drops::RUN,
         [](Cell& c) {
             RunAndStop(c);
             return false;
         }},
        {"report", Drops::NONE,
         [](Cell& c) {
             ReportDevice named;
             Report(c, named);
             return false;
         }},
    };
}

// What each action leads to from each state: the state after it, "? "
// before it when the user was asked (the answer is in the action's name).
// An XDD of A's device in another file (A') asks only about a run's or
// hand-entered results; one of B asks about any results; a file that cannot
// be read asks nothing and changes nothing; a report asks only where no
// report holds the results it replaces; an emptied report gives way to the
// next XDD; a run needs a loaded XDD that no report set aside.
const char* const kExpected =
    "none:\n"
    "  xdd A' Yes -> xdd A\n"
    "  xdd A' No -> xdd A\n"
    "  xdd B Yes -> xdd B\n"
    "  xdd B No -> xdd B\n"
    "  xdd cut off -> none\n"
    "  xdd not XML -> none\n"
    "  report A Yes -> report A\n"
    "  report A No -> report A\n"
    "  report B Yes -> report B\n"
    "  report B No -> report B\n"
    "  report cut off -> none\n"
    "  add -> none\n"
    "  edit -> none\n"
    "  remove all -> none\n"
    "  run -> none\n"
    "  stop -> none\n"
    "  report -> none\n"
    "xdd A:\n"
    "  xdd A' Yes -> xdd A\n"
    "  xdd A' No -> xdd A\n"
    "  xdd B Yes -> xdd B\n"
    "  xdd B No -> xdd B\n"
    "  xdd cut off -> xdd A\n"
    "  xdd not XML -> xdd A\n"
    "  report A Yes -> report A + xdd A\n"
    "  report A No -> report A + xdd A\n"
    "  report B Yes -> report B, xdd A aside\n"
    "  report B No -> report B, xdd A aside\n"
    "  report cut off -> xdd A\n"
    "  add -> xdd A + results\n"
    "  edit -> xdd A\n"
    "  remove all -> xdd A\n"
    "  run -> xdd A + results\n"
    "  stop -> xdd A + results\n"
    "  report -> xdd A\n"
    "xdd A + results:\n"
    "  xdd A' Yes -> ? xdd A\n"
    "  xdd A' No -> ? xdd A + results\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? xdd A + results\n"
    "  xdd cut off -> xdd A + results\n"
    "  xdd not XML -> xdd A + results\n"
    "  report A Yes -> ? report A + xdd A\n"
    "  report A No -> ? xdd A + results\n"
    "  report B Yes -> ? report B, xdd A aside\n"
    "  report B No -> ? xdd A + results\n"
    "  report cut off -> xdd A + results\n"
    "  add -> xdd A + results\n"
    "  edit -> xdd A + results\n"
    "  remove all -> xdd A + results\n"
    "  run -> xdd A + results\n"
    "  stop -> xdd A + results\n"
    "  report -> xdd A + results, reported\n"
    "xdd A + results, reported:\n"
    "  xdd A' Yes -> ? xdd A\n"
    "  xdd A' No -> ? xdd A + results, reported\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? xdd A + results, reported\n"
    "  xdd cut off -> xdd A + results, reported\n"
    "  xdd not XML -> xdd A + results, reported\n"
    "  report A Yes -> report A + xdd A\n"
    "  report A No -> report A + xdd A\n"
    "  report B Yes -> report B, xdd A aside\n"
    "  report B No -> report B, xdd A aside\n"
    "  report cut off -> xdd A + results, reported\n"
    "  add -> xdd A + results\n"
    "  edit -> xdd A + results\n"
    "  remove all -> xdd A + results\n"
    "  run -> xdd A + results\n"
    "  stop -> xdd A + results\n"
    "  report -> xdd A + results, reported\n"
    "report A:\n"
    "  xdd A' Yes -> report A + xdd A\n"
    "  xdd A' No -> report A + xdd A\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? report A\n"
    "  xdd cut off -> report A\n"
    "  xdd not XML -> report A\n"
    "  report A Yes -> report A\n"
    "  report A No -> report A\n"
    "  report B Yes -> report B\n"
    "  report B No -> report B\n"
    "  report cut off -> report A\n"
    "  add -> report A, changed\n"
    "  edit -> report A, changed\n"
    "  remove all -> report A (emptied)\n"
    "  run -> report A\n"
    "  stop -> report A\n"
    "  report -> report A\n"
    "report A, changed:\n"
    "  xdd A' Yes -> report A + xdd A, changed\n"
    "  xdd A' No -> report A + xdd A, changed\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? report A, changed\n"
    "  xdd cut off -> report A, changed\n"
    "  xdd not XML -> report A, changed\n"
    "  report A Yes -> ? report A\n"
    "  report A No -> ? report A, changed\n"
    "  report B Yes -> ? report B\n"
    "  report B No -> ? report A, changed\n"
    "  report cut off -> report A, changed\n"
    "  add -> report A, changed\n"
    "  edit -> report A, changed\n"
    "  remove all -> report A (emptied)\n"
    "  run -> report A, changed\n"
    "  stop -> report A, changed\n"
    "  report -> report A\n"
    "report A (emptied):\n"
    "  xdd A' Yes -> xdd A\n"
    "  xdd A' No -> xdd A\n"
    "  xdd B Yes -> xdd B\n"
    "  xdd B No -> xdd B\n"
    "  xdd cut off -> report A (emptied)\n"
    "  xdd not XML -> report A (emptied)\n"
    "  report A Yes -> report A\n"
    "  report A No -> report A\n"
    "  report B Yes -> report B\n"
    "  report B No -> report B\n"
    "  report cut off -> report A (emptied)\n"
    "  add -> report A, changed\n"
    "  edit -> report A (emptied)\n"
    "  remove all -> report A (emptied)\n"
    "  run -> report A (emptied)\n"
    "  stop -> report A (emptied)\n"
    "  report -> report A (emptied)\n"
    "report A + xdd A:\n"
    "  xdd A' Yes -> report A + xdd A\n"
    "  xdd A' No -> report A + xdd A\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? report A + xdd A\n"
    "  xdd cut off -> report A + xdd A\n"
    "  xdd not XML -> report A + xdd A\n"
    "  report A Yes -> report A + xdd A\n"
    "  report A No -> report A + xdd A\n"
    "  report B Yes -> report B, xdd A aside\n"
    "  report B No -> report B, xdd A aside\n"
    "  report cut off -> report A + xdd A\n"
    "  add -> report A + xdd A, changed\n"
    "  edit -> report A + xdd A, changed\n"
    "  remove all -> report A + xdd A (emptied)\n"
    "  run -> xdd A + results\n"
    "  stop -> xdd A + results\n"
    "  report -> report A + xdd A\n"
    "report A + xdd A (emptied):\n"
    "  xdd A' Yes -> xdd A\n"
    "  xdd A' No -> xdd A\n"
    "  xdd B Yes -> xdd B\n"
    "  xdd B No -> xdd B\n"
    "  xdd cut off -> report A + xdd A (emptied)\n"
    "  xdd not XML -> report A + xdd A (emptied)\n"
    "  report A Yes -> report A + xdd A\n"
    "  report A No -> report A + xdd A\n"
    "  report B Yes -> report B, xdd A aside\n"
    "  report B No -> report B, xdd A aside\n"
    "  report cut off -> report A + xdd A (emptied)\n"
    "  add -> report A + xdd A, changed\n"
    "  edit -> report A + xdd A (emptied)\n"
    "  remove all -> report A + xdd A (emptied)\n"
    "  run -> xdd A + results\n"
    "  stop -> xdd A + results\n"
    "  report -> report A + xdd A (emptied)\n"
    "report A, xdd B aside:\n"
    "  xdd A' Yes -> report A + xdd A\n"
    "  xdd A' No -> report A + xdd A\n"
    "  xdd B Yes -> ? xdd B\n"
    "  xdd B No -> ? report A, xdd B aside\n"
    "  xdd cut off -> report A, xdd B aside\n"
    "  xdd not XML -> report A, xdd B aside\n"
    "  report A Yes -> report A, xdd B aside\n"
    "  report A No -> report A, xdd B aside\n"
    "  report B Yes -> report B + xdd B\n"
    "  report B No -> report B + xdd B\n"
    "  report cut off -> report A, xdd B aside\n"
    "  add -> report A, xdd B aside, changed\n"
    "  edit -> report A, xdd B aside, changed\n"
    "  remove all -> report A, xdd B aside (emptied)\n"
    "  run -> report A, xdd B aside\n"
    "  stop -> report A, xdd B aside\n"
    "  report -> report A, xdd B aside\n"
    "report A, xdd B aside (emptied):\n"
    "  xdd A' Yes -> xdd A\n"
    "  xdd A' No -> xdd A\n"
    "  xdd B Yes -> xdd B\n"
    "  xdd B No -> xdd B\n"
    "  xdd cut off -> report A, xdd B aside (emptied)\n"
    "  xdd not XML -> report A, xdd B aside (emptied)\n"
    "  report A Yes -> report A, xdd B aside\n"
    "  report A No -> report A, xdd B aside\n"
    "  report B Yes -> report B + xdd B\n"
    "  report B No -> report B + xdd B\n"
    "  report cut off -> report A, xdd B aside (emptied)\n"
    "  add -> report A, xdd B aside, changed\n"
    "  edit -> report A, xdd B aside (emptied)\n"
    "  remove all -> report A, xdd B aside (emptied)\n"
    "  run -> report A, xdd B aside (emptied)\n"
    "  stop -> report A, xdd B aside (emptied)\n"
    "  report -> report A, xdd B aside (emptied)\n";

TEST_F(DeviceStateTable, EveryActionInEveryStateKeepsOneDeviceAndAsksBeforeADrop)
{
    const std::vector<State> states = States(*files);
    const std::vector<Action> actions = Actions(*files);
    std::ostringstream table;
    for (const State& state : states)
    {
        table << state.name << ":\n";
        {
            // Each state is made the same way for every action. The check
            // writes a report, so it has a cell of its own.
            SCOPED_TRACE(state.name);
            Cell cell(*files);
            state.make(cell);
            ExpectOneDevice(cell, "before");
        }
        for (const Action& action : actions)
        {
            SCOPED_TRACE(std::string(state.name) + " / " + action.name);
            Cell cell(*files);
            state.make(cell);
            ASSERT_EQ(StateOf(cell), state.name);
            const std::set<std::string> before = Rows(cell.engine);
            const std::string xdd = cell.engine.GetXDDFile();
            const bool held = !cell.engine.GetReportOfResults().empty();
            const bool asked = action.act(cell);
            const std::set<std::string> after = Rows(cell.engine);
            std::set<std::string> dropped;
            for (const std::string& row : before)
                if (after.count(row) == 0)
                    dropped.insert(row);
            for (const std::string& row : dropped)
            {
                switch (action.drops)
                {
                case Drops::NONE: ADD_FAILURE() << row << " dropped"; break;
                case Drops::HELD:
                    if (held)
                    {
                        EXPECT_FALSE(asked) << row << ": asked about results a report holds";
                        break;
                    }
                    [[fallthrough]];
                case Drops::ASKED:
                    EXPECT_TRUE(asked) << row << " dropped without a question";
                    EXPECT_NE(std::string(action.name).find("Yes"), std::string::npos) << row << " dropped after No";
                    break;
                case Drops::REMOVED: EXPECT_NE(row.find(kHandId), std::string::npos) << row; break;
                case Drops::RUN:
                    EXPECT_EQ(row.find("Testcase_Ext"), std::string::npos) << row << ": a run dropped a hand entry";
                    break;
                }
            }
            // A question answered No, and a file that failed, change nothing.
            const bool unchanged = (asked && std::string(action.name).find("No") != std::string::npos)
                || std::string(action.name).find("cut off") != std::string::npos
                || std::string(action.name).find("not XML") != std::string::npos;
            if (unchanged)
            {
                EXPECT_EQ(after, before);
                EXPECT_EQ(StateOf(cell), state.name);
                EXPECT_EQ(cell.engine.GetXDDFile(), xdd);
            }
            // Read before the check, which writes a report of them.
            const std::string reached = StateOf(cell);
            ExpectOneDevice(cell, "after");
            table << "  " << action.name << " -> " << (asked ? "? " : "") << reached << "\n";
            ExpectTheNextStepsKeepIt(cell);
        }
    }
    EXPECT_EQ(table.str(), kExpected);
}

} // namespace
} // namespace devicestatetable
