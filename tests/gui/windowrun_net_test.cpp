// A whole test run from the main window on the test network against the
// simulated device: the device's XDD imported, the selection checked in the
// tree, the run started from its action, confirmations answered by switching
// the device off and on, the verdicts in the table compared with what
// quarvel-testrun gives for the same selection, then a report written and
// imported back; another maker's XDD read after the run asks before the
// results go, and no report names it beside them: the first device's report
// imported beside it sets it aside, and reading it again asks before a run
// of its own. Screenshots of the window
// and of its report tab are left in SCREENSHOT_DIR. A test whose receive or
// transmit hook never returns ends the run, gives "Run Test" back (or its
// refusal, the stack left behind) and lets the window close, each within its
// deadline.
#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>

#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "gui/mainwindow.h"
#include "engine/testcatalogue.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testresulttablemodel.h"
#include "guitestsupport.h"
#include "scriptedtests.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"
#include "support/nettest.h"
#include "tests/foundation/temp_folder.h"
#include "tests/testrun/benchcontrol.h"
#include "windownettest.h"

namespace
{

namespace fs = std::filesystem;
using namespace Quarvel;

using guitest::ProcessUntil;
using windownet::kSelection;
using windownet::TableDescriptions;
using windownet::WindowSession;

// Verdict per test as the result table shows it.
std::map<std::string, std::string> TableVerdicts(MainWindow& window)
{
    std::map<std::string, std::string> verdicts;
    auto* table = window.findChild<QAbstractItemView*>("testResultTable");
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        verdicts[model->index(row, 0).data().toString().toStdString()] =
            model->index(row, 1).data().toString().toStdString();
    return verdicts;
}

// The user at the bench: a confirmation switches the device off, is
// confirmed, and the device comes on again after the power-down time.
class Bench
{
public:
    explicit Bench(std::string socket) : m_socket(std::move(socket))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(20);
    }
    int Confirmations() const { return m_confirmations; }
    std::vector<QString> Others() const { return m_others; }
    // The next box with this title gets this button; its text is kept.
    void Answer(const QString& title, QMessageBox::StandardButton button) { m_planned.emplace_back(title, button); }
    std::vector<QString> Answered() const { return m_answered; }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!m_planned.empty() && box->windowTitle() == m_planned.front().first)
        {
            m_answered.push_back(box->text());
            box->button(m_planned.front().second)->click();
            m_planned.pop_front();
            return;
        }
        if (box->windowTitle() != "User confirmation")
        {
            m_others.push_back(box->windowTitle() + ": " + box->text());
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            return;
        }
        ++m_confirmations;
        std::string error;
        EXPECT_EQ(testrun::ControlCommand(m_socket, "power off", error).rfind("ok", 0), 0u) << error;
        box->button(QMessageBox::Ok)->click();
        QTimer::singleShot(windownet::kPowerOnAfterMs, [this] {
            std::string onError;
            EXPECT_EQ(testrun::ControlCommand(m_socket, "power on", onError).rfind("ok", 0), 0u) << onError;
        });
    }

    const std::string m_socket;
    QTimer m_timer;
    int m_confirmations = 0;
    std::vector<QString> m_others;
    std::deque<std::pair<QString, QMessageBox::StandardButton>> m_planned;
    std::vector<QString> m_answered;
};

// The simulated device's description as another maker's device would have it.
std::string OtherDeviceXdd(const std::string& folder)
{
    std::string xdd = testsupport::ReadText(SIMCN_XDD);
    const std::size_t at = xdd.find("0x00000123</vendorID>");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        xdd.replace(at, 10, "0x00000456");
    const std::string path = folder + "/other.xdd";
    testsupport::WriteText(path, xdd);
    return path;
}

constexpr char kDeviceA[] = "<Vendor name=\"Quarvel\" id=\"0x00000123\"/>";
constexpr char kDeviceB[] = "<Vendor name=\"Quarvel\" id=\"0x00000456\"/>";

TEST(WindowRun, WholeRunFromTheWindowMatchesTheTestRunAndItsReportImportsBack)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("winrun");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice device(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch());
    ASSERT_TRUE(device.Up()) << device.Log();

    // What the program without the window says about the same selection.
    std::string out;
    const auto expected = windownet::TestRunVerdicts(net, device, out);
    ASSERT_FALSE(expected.empty()) << out;

    WindowSession session(net);
    ASSERT_TRUE(session.saved);
    MainWindow& window = session.window;
    std::deque<QString>& answers = session.answers;
    TestCaseManagementGUI& engine = window.Engine();
    QAction* run = window.findChild<QAction*>("actionRunTest");

    ASSERT_TRUE(run->isEnabled());

    auto* tree = window.findChild<QTreeView*>("testTree");
    for (const std::string& id : kSelection)
        tree->model()->setData(guitest::FindByToolTip(*tree->model(), id), Qt::Checked, Qt::CheckStateRole);
    for (const std::string& id : kSelection)
        ASSERT_EQ(tree->model()->data(guitest::FindByToolTip(*tree->model(), id), Qt::CheckStateRole).toInt(),
                  Qt::Checked)
            << id;

    Bench bench(device.Socket());
    auto* log = window.findChild<QTextEdit*>("testLog");
    run->trigger();
    ASSERT_TRUE(ProcessUntil(
        [&] { return !engine.IsRunBusy() && log->toPlainText().contains("End of Quarvel Test Run"); }, 280000))
        << engine.GetRunState();
    EXPECT_EQ(engine.GetRunState(), RUN_DONE);
    EXPECT_GT(bench.Confirmations(), 0) << "the store test asks for a power cycle";
    EXPECT_TRUE(bench.Others().empty()) << bench.Others().front().toStdString();
    // Once the window has taken the tear-down's end too (it comes after the busy flag).
    auto* statusLabel = window.findChild<QLabel*>("statusLabel");
    EXPECT_TRUE(ProcessUntil([&] { return statusLabel->text() == "End of Quarvel Test Run"; }, 5000))
        << statusLabel->text().toStdString();

    const auto shown = TableVerdicts(window);
    EXPECT_EQ(expected.size(), kSelection.size()) << out;
    for (const auto& verdict : expected)
    {
        ASSERT_EQ(shown.count(verdict.first), 1u) << verdict.first;
        EXPECT_EQ(shown.at(verdict.first), verdict.second) << verdict.first;
    }

    fs::create_directories(SCREENSHOT_DIR);
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString(SCREENSHOT_DIR) + "/mainwindow.png"));

    // Another maker's XDD after the run: kept out when the user says No.
    const QString other = QString::fromStdString(OtherDeviceXdd(net.dir()));
    bench.Answer("Discard results?", QMessageBox::No);
    answers.push_back(other);
    window.onImportXDDFile();
    EXPECT_EQ(bench.Answered().size(), 1u);
    EXPECT_EQ(engine.GetXDDFile(), SIMCN_XDD);
    EXPECT_EQ(TableVerdicts(window), shown);

    // An external result entered by hand for this device.
    const std::string external = s_group_map.at(TC_GRP_EXTERNAL).front();
    ASSERT_TRUE(engine.AddExternalResult(guitest::Row(external.c_str(), "FAILED", "E_OWN_A", "FATAL", "by hand")));
    window.TestResultUpdate("");
    const auto withHand = TableVerdicts(window);
    ASSERT_EQ(withHand.size(), shown.size() + 1);

    // The report, written and read back; in a user's own folder when the
    // pictures are taken for the documentation (its page shows the path).
    const guitest::ShownFolder reports;
    const std::string report = reports / "report.xml";
    answers.push_back(QString::fromStdString(report));
    window.onGenerateTestReport();
    auto* browser = window.findChild<QTextBrowser*>("testReport");
    ASSERT_TRUE(ProcessUntil([&] { return browser->toPlainText().contains("Conformance-Test Report"); }, 30000));
    EXPECT_TRUE(fs::exists(reports / "report.html"));
    EXPECT_NE(testsupport::ReadText(report).find(kDeviceA), std::string::npos);
    EXPECT_NE(testsupport::ReadText(report).find("E_OWN_A"), std::string::npos);
    tabs->setCurrentIndex(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString(SCREENSHOT_DIR) + "/reporttab.png"));

    // Yes: the results go, and the other XDD is read.
    bench.Answer("Discard results?", QMessageBox::Yes);
    answers.push_back(other);
    window.onImportXDDFile();
    EXPECT_EQ(bench.Answered().size(), 2u);
    EXPECT_EQ(engine.GetXDDFile(), other.toStdString());
    EXPECT_TRUE(TableVerdicts(window).empty());

    // The report of the first device beside the other's XDD: the XDD is set
    // aside and the window shows the report's device.
    answers.push_back(QString::fromStdString(report));
    window.onImportTestReport();
    auto* status = window.findChild<QLabel*>("statusLabel");
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsImportBusy() && status->text().startsWith("Import"); }, 30000));
    EXPECT_EQ(status->text(), "Import done");
    EXPECT_TRUE(engine.HasImportedReport());
    ASSERT_TRUE(ProcessUntil([&] { return TableVerdicts(window) == withHand; }, 5000));
    ASSERT_TRUE(ProcessUntil([&] { return !window.findChild<QLabel*>("deviceSource")->isHidden(); }, 5000));
    EXPECT_FALSE(engine.IsXDDLoaded());
    EXPECT_FALSE(run->isEnabled());

    // The other XDD again asks; Yes, and a run of its IdentResponse test
    // gives a report of that device without the first one's results.
    bench.Answer("Discard results?", QMessageBox::Yes);
    answers.push_back(other);
    window.onImportXDDFile();
    ASSERT_EQ(bench.Answered().size(), 3u);
    EXPECT_TRUE(bench.Answered()[2].startsWith("The results shown were imported from the test report\n"))
        << bench.Answered()[2].toStdString();
    EXPECT_TRUE(TableVerdicts(window).empty());
    ASSERT_TRUE(run->isEnabled());
    int count = 0;
    engine.DisableTestCase(TC_GRP_ALL, count, true);
    ASSERT_TRUE(engine.EnableTestCase("Testcase_3_2_1_T1", false));
    run->trigger();
    ASSERT_TRUE(ProcessUntil(
        [&] { return !engine.IsRunBusy() && log->toPlainText().contains("End of Quarvel Test Run"); }, 120000));
    const auto identOnly = TableVerdicts(window);
    ASSERT_EQ(identOnly.size(), 1u);
    EXPECT_EQ(identOnly.count("Testcase_3_2_1_T1"), 1u);
    const std::string again = net.dir() + "/again.xml";
    answers.push_back(QString::fromStdString(again));
    window.onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && fs::exists(net.dir() + "/again.html"); }, 30000));
    const std::string againXml = testsupport::ReadText(again);
    EXPECT_NE(againXml.find(kDeviceB), std::string::npos);
    EXPECT_EQ(againXml.find(kDeviceA), std::string::npos);
    EXPECT_EQ(againXml.find("E_OWN_A"), std::string::npos);
    EXPECT_EQ(bench.Answered().size(), 3u);
    EXPECT_TRUE(bench.Others().empty()) << bench.Others().front().toStdString();
}

} // namespace

namespace
{

// Two runs in one window session: in the first the device dies mid-run; the
// second, against a device that never answers, is started by a click on
// "Run Test" in the menu bar as soon as the first run's end shows. That click
// either finds the action disabled (the stack still goes down) and the next
// one, once it is offered, starts the run, or it starts the run itself:
// never an offered click that does nothing. The second run's reason names
// what that run asked for (the IdentResponse), not what the first one missed.
TEST(WindowRun, ASecondRunRightAfterADeadDeviceStartsAndNamesItsOwnSilence)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("winsilent");
    ASSERT_TRUE(net.ok()) << net.error();
    auto device = std::make_unique<testsupport::SimDevice>(net, SIMCN_XDD);
    ASSERT_TRUE(device->Up()) << device->Log();

    WindowSession session(net);
    ASSERT_TRUE(session.saved);
    MainWindow& window = session.window;
    std::deque<QString>& answers = session.answers;
    TestCaseManagementGUI& engine = window.Engine();
    QAction* run = window.findChild<QAction*>("actionRunTest");
    auto* menuBar = window.menuBar();
    auto* log = window.findChild<QTextEdit*>("testLog");
    auto* status = window.findChild<QLabel*>("statusLabel");
    ASSERT_TRUE(run->isEnabled());

    // The boxes of both runs' ends (the device is named) are answered.
    Bench bench("");
    auto* tree = window.findChild<QTreeView*>("testTree");
    const std::vector<std::string> selection = {"Testcase_3_2_6_T8_1", "Testcase_3_2_6_T9_1"};
    for (const std::string& id : selection)
        tree->model()->setData(guitest::FindByToolTip(*tree->model(), id), Qt::Checked, Qt::CheckStateRole);

    run->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return engine.GetCurrentTestId() == selection[0]; }, 120000))
        << log->toPlainText().toStdString();
    device->Stop();
    QElapsedTimer sinceKill;
    sinceKill.start();
    // The next device never answers; it is there before the first run ends.
    device = std::make_unique<testsupport::SimDevice>(
        net, SIMCN_XDD, testsupport::DeviceOptions{{"silent=1"}, false, false, false});
    ASSERT_TRUE(device->Up()) << device->Log();
    // The tear-down still to come shows beside it.
    ASSERT_TRUE(ProcessUntil([&] { return status->text().startsWith("End of Quarvel Test Run"); }, 150000))
        << status->text().toStdString();
    // The dead device ends the run within seconds (it took 25 to 40 s while
    // the tests went on judging its silence), the test it died in cancelled
    // and no later test run: in the table and in the log tab.
    const qint64 endShown = sinceKill.elapsed();
    std::cout << "device killed -> the run's end shown " << endShown << " ms\n";
    EXPECT_LT(endShown, 5000);
    const std::string first = TableDescriptions(window);
    EXPECT_NE(first.find("Testcase_3_2_6_T8_1: cancelled: the device does not answer (no "), std::string::npos)
        << first;
    EXPECT_EQ(first.find("Testcase_3_2_6_T9_1"), std::string::npos) << first;
    const std::string firstLog = log->toPlainText().toStdString();
    EXPECT_NE(firstLog.find("aborted (the device does not answer): no "), std::string::npos)
        << firstLog;

    // At once, as a user would click.
    const auto click = [&] {
        QTest::mouseClick(menuBar, Qt::LeftButton, Qt::NoModifier, menuBar->actionGeometry(run).center());
        // A started run clears the log; a refused one leaves the last run's.
        return !log->toPlainText().contains("End of Quarvel Test Run");
    };
    const bool offeredAtOnce = run->isEnabled();
    bool started = click();
    if (offeredAtOnce)
    {
        EXPECT_TRUE(started) << "Run Test was offered, the click started nothing";
    }
    if (!started)
    {
        EXPECT_FALSE(run->isEnabled());
        QElapsedTimer held;
        held.start();
        ASSERT_TRUE(ProcessUntil([&] { return run->isEnabled(); }, 10000)) << "Run Test never came back";
        std::cout << "Run Test offered again " << held.elapsed() << " ms after the run's end showed\n";
        started = click();
        ASSERT_TRUE(started) << "Run Test was offered again, the click started nothing";
    }
    ASSERT_TRUE(ProcessUntil(
        [&] { return !engine.IsRunBusy() && log->toPlainText().contains("End of Quarvel Test Run"); }, 150000))
        << engine.GetRunState();
    std::cout << "first run:\n" << first << "second run:\n" << TableDescriptions(window);

    // The table, the log tab and the report's page say what this run asked
    // (the report's XML keeps no reason for a cancelled test).
    const std::string second = TableDescriptions(window);
    EXPECT_NE(second.find("(no IdentResponse in 10 s)"), std::string::npos) << second;
    EXPECT_EQ(second.find("no StatusResponse"), std::string::npos) << second;
    const std::string shownLog = log->toPlainText().toStdString();
    EXPECT_NE(shownLog.find("(no IdentResponse in 10 s)"), std::string::npos) << shownLog;
    EXPECT_EQ(shownLog.find("no StatusResponse"), std::string::npos) << shownLog;
    answers.push_back(QString::fromStdString(net.dir() + "/silent.xml"));
    window.onGenerateTestReport();
    const std::string page = net.dir() + "/silent.html";
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && fs::exists(page); }, 30000));
    const std::string written = testsupport::ReadText(page);
    EXPECT_NE(written.find("(no IdentResponse in 10 s)"), std::string::npos) << written;
    EXPECT_EQ(written.find("no StatusResponse"), std::string::npos) << written;
}

// A test whose receive or transmit hook never returns until the test lets
// it go: the capture thread is stuck in the receive hook, with the hook lock;
// the sending thread in the transmit hook, with the data link layer's lock.
class StuckHookTest : public TestCaseBase
{
public:
    StuckHookTest(std::string id, bool transmit, std::atomic<bool>& gate, std::atomic<bool>& stuck)
        : TestCaseBase(std::move(id), {}), m_transmit(transmit), m_gate(gate), m_stuck(stuck)
    {
    }
    std::uint32_t GetResultType() const override { return RESULT_TYPE_DEFAULT; }
    // The device in OPERATIONAL, as the cycle tests take it.
    int Prepare(TestCaseResultBase&) override { return SetToPreConditionState(0xFD, 0xFD, false); }
    int Run(TestCaseResultBase&) override
    {
        AttachEdrvCallbacks(kEdrvRawFilterSoc | kEdrvRawFilterPres | kEdrvRawFilterSoa | kEdrvRawFilterAsnd);
        Event* event = nullptr;
        for (;;)
        {
            const int status = WaitOnEvent(event, 60000);
            delete event;
            event = nullptr;
            if (status != TC_RET_OK)
                return status;
        }
    }
    void Finish() override { DetachEdrvCallbacks(); }
    std::uint32_t OnFrameReceived(tPlkFrame*) override { return m_transmit ? kEdrvRawSend : Hold(); }
    std::uint32_t OnFrameTransmit(tPlkFrame*) override { return m_transmit ? Hold() : kEdrvRawSend; }

private:
    std::uint32_t Hold()
    {
        m_stuck = true;
        while (!m_gate.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kEdrvRawSend;
    }

    const bool m_transmit;
    std::atomic<bool>& m_gate;
    std::atomic<bool>& m_stuck;
};

constexpr char kStuckTestId[] = "Testcase_3_2_6_T8_1";

// The process's: a stack left behind may call the hook again after the test.
std::atomic<bool> s_hookGate{false};
std::atomic<bool> s_hookStuck{false};

// Receive hook: the capture watch ends the run naming the tester, the stop
// leaves the capture behind by its own deadline and still ends in time;
// "Run Test" comes back, but a click is refused with its reason while the
// capture is stuck. Transmit hook (last: it leaves this process's stack
// behind): nothing is sent, and a few cycles later the run ends by itself,
// naming the tester; the stop leaves the stack behind by its deadline, says
// so in a box, the status and the log tab, and a click on "Run Test" is
// refused with its reason. The window closes by its deadline in both, and
// keeps the engine that the stuck thread may still call.
TEST(WindowRun, AFrameHookThatNeverReturnsEndsTheRunAndTheWindowByTheirDeadlines)
{
    QUARVEL_REQUIRE_ROOT();
    struct Row
    {
        const char* name;
        bool transmit;
    };
    for (const Row row : {Row{"receive hook", false}, Row{"transmit hook", true}})
    {
        SCOPED_TRACE(row.name);
        testsupport::TestNet net(row.transmit ? "winstucktx" : "winstuck");
        ASSERT_TRUE(net.ok()) << net.error();
        auto device = std::make_unique<testsupport::SimDevice>(net, SIMCN_XDD);
        ASSERT_TRUE(device->Up()) << device->Log();

        std::atomic<bool>& gate = s_hookGate;
        std::atomic<bool>& stuck = s_hookStuck;
        gate = false;
        stuck = false;
        // Whatever happens below, the hook is let go before the row ends.
        struct Release
        {
            std::atomic<bool>& gate;
            ~Release() { gate = true; }
        } release{gate};
        auto session = std::make_unique<WindowSession>(net, [&](TestCaseManagement& management) {
            int index = 0;
            for (const auto& group : s_group_map)
            {
                const bool inner = !group.second.empty() && s_group_map.count(group.second.front()) != 0;
                for (const std::string& id : inner ? std::vector<std::string>{} : group.second)
                {
                    if (group.first == TC_GRP_EXTERNAL)
                        management.AddTestCase(std::make_unique<PlaceholderTestCase>(
                            id, std::vector<std::string>{}, RESULT_TYPE_EXTERNAL, true));
                    else if (id == kStuckTestId)
                        management.AddTestCase(std::make_unique<StuckHookTest>(id, row.transmit, gate, stuck));
                    else
                        management.AddTestCase(std::make_unique<guitest::StatusTest>(id, 0, index++));
                }
            }
        });
        ASSERT_TRUE(session->saved);
        MainWindow& window = session->window;
        TestCaseManagementGUI& engine = window.Engine();
        for (const auto& group : s_group_map)
            for (const std::string& id : group.second)
                engine.EnableTestCase(id, id == kStuckTestId);
        QAction* run = window.findChild<QAction*>("actionRunTest");
        auto* log = window.findChild<QTextEdit*>("testLog");
        auto* status = window.findChild<QLabel*>("statusLabel");
        ASSERT_TRUE(run->isEnabled());
        Bench bench("");

        run->trigger();
        ProcessUntil([&] { return stuck.load() || !engine.IsRunBusy(); }, 120000);
        ASSERT_TRUE(stuck.load()) << log->toPlainText().toStdString();
        QElapsedTimer sinceStuck;
        sinceStuck.start();
        // The capture reads nothing while frames wait, a stuck sender sends
        // nothing: either is the tester's fault and ends the run.
        const bool back = ProcessUntil([&] { return !engine.IsRunBusy() && run->isEnabled(); }, 60000);
        const qint64 backMs = sinceStuck.elapsed();
        if (!back)
            gate = true;  // so that the window can go
        ASSERT_TRUE(back) << "Run Test did not come back within 60 s of the hook's stop";
        std::cout << row.name << " stuck -> Run Test back " << backMs << " ms\n";
        // Receive: the watch's 2 s, the drain's, the capture's join. Transmit:
        // the watch's cycles, the drain's quiet seconds, then the stop's own
        // 10 s deadline.
        EXPECT_LT(backMs, row.transmit ? 22000 : 30000);
        EXPECT_EQ(run->text(), "Run Test");
        const std::string shownLog = log->toPlainText().toStdString();
        const std::string table = TableDescriptions(window);
        const std::vector<QString> boxes = bench.Others();
        ASSERT_FALSE(boxes.empty());
        if (!row.transmit)
        {
            EXPECT_EQ(edrv_capturesLeftBehind(), 1);
            EXPECT_NE(shownLog.find("the test PC fell behind"), std::string::npos) << shownLog;
            EXPECT_NE(shownLog.find("Ethernet driver: a frame hook has not returned for 2000 ms"), std::string::npos)
                << shownLog;
            EXPECT_NE(shownLog.find("Stack stop: a frame hook held the hook lock for 2000 ms or more"),
                      std::string::npos)
                << shownLog;
            EXPECT_NE(shownLog.find(" left behind"), std::string::npos) << shownLog;
            EXPECT_NE(table.find(std::string(kStuckTestId) + ": cancelled: tester: "), std::string::npos) << table;
            EXPECT_TRUE(boxes[0].startsWith("Error: The tester fell behind (Test aborted)")) << boxes[0].toStdString();
            // No run starts while the capture is still inside the driver.
            const std::size_t boxesBefore = bench.Others().size();
            run->trigger();
            EXPECT_TRUE(ProcessUntil([&] { return bench.Others().size() > boxesBefore; }, 5000));
            EXPECT_FALSE(engine.IsRunBusy());
            ASSERT_GT(bench.Others().size(), boxesBefore);
            EXPECT_TRUE(bench.Others().back().contains(
                "Test run refused: a thread of the POWERLINK stack that a stop left behind by its deadline is still "
                "running (stuck in a frame hook or a handler).\nTry again once it has ended, or restart Quarvel"))
                << bench.Others().back().toStdString();
        }
        else
        {
            const std::string leftBehind = "the POWERLINK stack did not stop within 10 s and was left behind";
            EXPECT_NE(shownLog.find("Stack stop: " + leftBehind + "; no test can run until Quarvel is restarted"),
                      std::string::npos)
                << shownLog;
            EXPECT_NE(table.find(std::string(kStuckTestId) + ": cancelled: tester: the MN has sent no frame for "),
                      std::string::npos)
                << table;
            EXPECT_NE(shownLog.find("[FATAL] Tester: the MN has sent no frame for "), std::string::npos) << shownLog;
            EXPECT_TRUE(boxes[0].startsWith("Error: The tester fell behind (Test aborted)")) << boxes[0].toStdString();
            EXPECT_TRUE(boxes.back().contains("The POWERLINK stack did not stop within 10 s and was left behind.\n"
                                              "No test can run until Quarvel is restarted: close it and start it "
                                              "again."))
                << boxes.back().toStdString();
            EXPECT_TRUE(ProcessUntil([&] { return status->text().contains("left behind"); }, 5000));
            const std::string shownStatus = status->text().toStdString();
            EXPECT_EQ(shownStatus.rfind("End of Quarvel Test Run: the run ended early: ", 0), 0u) << shownStatus;
            EXPECT_NE(shownStatus.find("cancelled: tester: the MN has sent no frame for "), std::string::npos)
                << shownStatus;
            const std::string tail = std::string("; ") + kStackLeftBehindRunText;
            EXPECT_EQ(shownStatus.substr(shownStatus.size() - std::min(shownStatus.size(), tail.size())), tail);
            // "Run Test" is refused, with the reason, and starts nothing.
            const std::size_t boxesBefore = bench.Others().size();
            run->trigger();
            EXPECT_TRUE(ProcessUntil([&] { return bench.Others().size() > boxesBefore; }, 5000));
            EXPECT_FALSE(engine.IsRunBusy());
            EXPECT_TRUE(run->isEnabled());
            ASSERT_GT(bench.Others().size(), boxesBefore);
            EXPECT_TRUE(bench.Others().back().contains("Test run refused: " + QString::fromStdString(leftBehind)
                                                       + " in an earlier run.\nNo test can run until Quarvel is "
                                                         "restarted"))
                << bench.Others().back().toStdString();
        }

        QElapsedTimer closing;
        closing.start();
        session.reset();
        const qint64 closeMs = closing.elapsed();
        std::cout << "window closed in " << closeMs << " ms\n";
        EXPECT_LT(closeMs, 5000);
        // The engine of a stack, or a thread of it, left behind stays: the
        // stuck thread may call it.
        EXPECT_TRUE(MainWindow::WorkersLeftBehind());

        // Let go, the hook returns, the capture and the stop left behind end.
        gate = true;
        EXPECT_TRUE(ProcessUntil([] { return edrv_capturesLeftBehind() == 0; }, 5000));
        EXPECT_TRUE(ProcessUntil([] { return RealStackPort().StopsRunning() == 0; }, 10000));
    }
}

} // namespace
