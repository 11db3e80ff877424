// A device that falls silent during a run started from the window, in each
// of the first boot-up tests, right after NMTStartNode, NMTStopNode and
// NMTEnterPreOperational2, in the IdentResponse test's own wait and while
// the MN configures it: the run ends within seconds of the death (or of the
// reset time-out that tells a dead device from a mute one), a box says why,
// and the same text stands in the result table, the log tab and a generated
// report, whose "Not run:" row names the run's end; the status bar says the
// run ended early in that row's words, and the report imported again shows
// the same rows and writes the same page. A device slow to come
// back from its reset is no silent device, nor one whose port restarts with
// its reset (the carrier lost for a second): its tests pass and no box shows.
//
// The device is switched off from the bench (its control socket) the moment
// a condition on it holds in the test named: a time into the test, an NMT
// state it reached, its first IdentResponse there. A watcher thread polls it
// every few milliseconds, so "right after" is within a poll or two. Or it
// switches itself off by its die.* knobs right after a frame of the MN's.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include "gui/mainwindow.h"
#include "tests/gui/notrunrow.h"
#include "gui/testcasemanagementgui.h"
#include "guitestsupport.h"
#include "modalanswerer.h"
#include "support/nettest.h"
#include "tests/testrun/benchcontrol.h"
#include "windownettest.h"

namespace
{

namespace fs = std::filesystem;
using namespace Quarvel;
using guitest::ModalAnswerer;
using guitest::ProcessUntil;
using windownet::TableDescriptions;
using windownet::WindowSession;

constexpr char kIdent[] = "Testcase_3_2_1_T1";
constexpr char kPreOp2[] = "Testcase_3_2_1_T2";
constexpr char kPres[] = "Testcase_3_2_2_T1";
constexpr char kStartNode[] = "Testcase_3_2_3_T2";
constexpr char kAfter[] = "Testcase_3_2_4_T1";

// What the bench sees of the device while a test runs.
struct DeviceSeen
{
    qint64 msInTest;  // since the test named began
    unsigned state;   // the device's NMT state (low byte)
    unsigned long identSinceTestStart;  // IdentResponses it sent in the test
};

// What the run must show wherever its results are read.
struct Shown
{
    const char* box;                 // the box holds it
    std::vector<std::string> table;  // "id: description" rows, in order
    const char* lastRow;             // the table's last row begins with it
    std::vector<std::string> log;    // lines of the log tab, in order
    std::vector<std::string> page;   // texts of the report page, in order
};

struct SilenceCase
{
    const char* name;
    std::vector<std::string> knobs;  // die.* knobs: the device dies by itself
    std::uint32_t cycleTimeMs;  // 0: the default
    std::vector<std::string> selection;
    const char* killIn;         // the test the bench kills it in; nullptr: it lives, or dies by a knob
    std::function<bool(const DeviceSeen&)> killWhen;
    int endWithinMs;            // from the death to the run's end shown
    Shown shown;                // for a device that dies
    // A device that lives: what its own log and the log tab must show, and
    // the table's rows in order (empty: every test passed).
    const char* deviceLogHas = nullptr;
    const char* shownLogHas = nullptr;
    std::vector<std::string> tableHas = {};
};

std::ostream& operator<<(std::ostream& out, const SilenceCase& c)
{
    return out << c.name;
}

const std::vector<std::string> kBootUp = {kIdent, kPreOp2, kPres, kStartNode, kAfter};

// A test cancelled for the device's silence, as the last one of the run.
const Shown kCancelled = {"cancelled: the device does not answer (no ",
                          {": cancelled: the device does not answer (no "},
                          nullptr,
                          {"aborted (the device does not answer): no "},
                          {"cancelled: the device does not answer (no "}};

constexpr char kStopNode[] = "Testcase_3_2_4_T3";
constexpr char kAfterStop[] = "Testcase_3_2_5_T1";
constexpr char kEnterPreOp2[] = "Testcase_3_2_5_T2";
constexpr char kSdo[] = "Testcase_3_2_6_T1";

const SilenceCase kCases[] = {
    {"IdentResponseTest", {}, 0, kBootUp, kIdent,
     [](const DeviceSeen& d) { return d.identSinceTestStart > 0; }, 15000, kCancelled},
    {"ShortlyIntoThePreOp2Test", {}, 0, kBootUp, kPreOp2, [](const DeviceSeen& d) { return d.msInTest >= 300; },
     5000, kCancelled},
    {"WhileConfigured", {}, 0, kBootUp, kPreOp2, [](const DeviceSeen& d) { return d.msInTest >= 600; }, 5000,
     kCancelled},
    // Switched off as the test starts: its preparation resets the device, and
    // when that reset reached the wire first, the device has its reset
    // time-out to come back before its silence counts.
    {"PResTest", {}, 0, kBootUp, kPres, [](const DeviceSeen&) { return true; }, 20000, kCancelled},
    {"RightAfterNmtStartNode", {}, 0, kBootUp, kStartNode, [](const DeviceSeen& d) { return d.state == 0xFD; },
     5000, kCancelled},
    {"SlowToComeBackFromItsReset", {"nmt.boot_delay_ms=1500", "nmt.boot_delay_only=0x2A"}, 100,
     {kIdent, kPreOp2, kPres}, nullptr, nullptr, 0, {}},
    // Cabled straight to the tester, the device restarts its port on
    // NMTSwReset: the carrier is gone for a second, inside the reset's
    // time-out. That is the reset's, not a pulled cable: the test passes.
    {"PortRestartsDuringItsSwReset", {"link.restart_after=0x2B", "link.down_ms=1000"}, 0, {"Testcase_3_2_9_T9_1"},
     nullptr, nullptr, 0, {}, "port down (link.restart_after)",
     "(taken for the device restarting after NMTSwReset at "},
    // 0.05 s into the IdentResponse test's own wait for the device back from
    // its reset: the test keeps its F1, and the run ends after it, saying so
    // in that test's row, the box, the log and the report (the reset
    // time-out of 10 s after the wait's 10 s at most).
    {"InTheIdentResponseTestsOwnWait", {"die.after=0x28", "die.count=2", "die.delay_ms=50"}, 0, kBootUp, nullptr,
     nullptr, 25000,
     {"After Testcase 'Testcase_3_2_1_T1': the device does not answer (no IdentResponse since ",
      {"Testcase_3_2_1_T1: the run ended after this test: the device does not answer (no IdentResponse since "},
      "Testcase_3_2_1_T1: ",
      {"[FATAL] Testcase 'Testcase_3_2_1_T1': the device does not answer (no IdentResponse since "},
      {"<td>Not run:</td>\n<td>4 of 5 enabled tests did not run: the device does not answer after Testcase "
       "&#39;Testcase_3_2_1_T1&#39; (no IdentResponse since ",
       "the run ended after this test: the device does not answer (no IdentResponse since "}}},
    // 0.15 s after NMTStopNode, and after NMTEnterPreOperational2: the
    // command's test keeps its own F2 (no StatusResponse); whether the device
    // is dead or only mute there, only the next preparation's reset tells.
    // It does not come back, and the test cancelled then names the test the
    // silence began in.
    {"AfterNmtStopNode", {"die.after=0x22", "die.delay_ms=150"}, 0, {kIdent, kStopNode, kAfterStop}, nullptr,
     nullptr, 40000,
     {" in Testcase_3_2_4_T3)\n",
      {"Testcase_3_2_4_T3: ", "Testcase_3_2_5_T1: cancelled: the device does not answer (no StatusResponse since "},
      "Testcase_3_2_5_T1: ",
      {"Testcase prepare aborted (the device does not answer): no StatusResponse since ",
       " in Testcase_3_2_4_T3\n"},
      {"cancelled: the device does not answer (no StatusResponse since ", " in Testcase_3_2_4_T3)"}}},
    {"AfterNmtEnterPreOperational2", {"die.after=0x23", "die.delay_ms=150"}, 0, {kIdent, kEnterPreOp2, kSdo},
     nullptr, nullptr, 40000,
     {" in Testcase_3_2_5_T2)\n",
      {"Testcase_3_2_5_T2: ", "Testcase_3_2_6_T1: cancelled: the device does not answer (no StatusResponse since "},
      "Testcase_3_2_6_T1: ",
      {"Testcase prepare aborted (the device does not answer): no StatusResponse since ",
       " in Testcase_3_2_5_T2\n"},
      {"cancelled: the device does not answer (no StatusResponse since ", " in Testcase_3_2_5_T2)"}}},
    // 0.8 s after NMTStartNode, after the test saw OPERATIONAL (in the second
    // it waits before its end): the test's end waits for the silence to its
    // span's end, and it cancels that test, whether one follows or not.
    {"AfterTheStartNodeTestsVerdict", {"die.after=0x21", "die.delay_ms=800"}, 0, kBootUp, nullptr, nullptr, 2500,
     {"Testcase 'Testcase_3_2_3_T2' cancelled: the device does not answer (no PRes since ",
      {"Testcase_3_2_3_T2: cancelled: the device does not answer (no PRes since "},
      "Testcase_3_2_3_T2: ",
      {"Testcase finish aborted (the device does not answer): no PRes since ", "End of Testcase 'Testcase_3_2_3_T2'"},
      {"cancelled: the device does not answer (no PRes since "}}},
    {"AfterTheStartNodeTestsVerdictInTheLastTest", {"die.after=0x21", "die.delay_ms=800"}, 0, {kIdent, kStartNode},
     nullptr, nullptr, 2500,
     {"Testcase 'Testcase_3_2_3_T2' cancelled: the device does not answer (no PRes since ",
      {"Testcase_3_2_1_T1: \n", "Testcase_3_2_3_T2: cancelled: the device does not answer (no PRes since "},
      "Testcase_3_2_3_T2: ",
      {"Testcase finish aborted (the device does not answer): no PRes since ", "End of Testcase 'Testcase_3_2_3_T2'"},
      {"cancelled: the device does not answer (no PRes since "}}},
    // A live device that stops answering StatusRequests once it took
    // NMTEnterPreOperational2: the test's own wait gives its F2, and the run
    // ends alike whether a test follows (whose reset shows the device alive)
    // or not (nothing tells mute from dead): complete, no box; the last
    // test's row names the command after which the device fell silent.
    {"MuteAfterNmtEnterPreOperational2", {"status.stop_after_cmd=0x23"}, 0, {kIdent, kEnterPreOp2, kSdo}, nullptr,
     nullptr, 0, {}, nullptr, nullptr,
     {"Testcase_3_2_1_T1: \n", "Testcase_3_2_5_T2: ", "Testcase_3_2_6_T1: \n"}},
    {"MuteAfterNmtEnterPreOperational2InTheLastTest", {"status.stop_after_cmd=0x23"}, 0, {kIdent, kEnterPreOp2},
     nullptr, nullptr, 0, {}, nullptr, "Testcase 'Testcase_3_2_5_T2': the device fell silent after "
     "NMTEnterPreOperational2 (no StatusResponse since ",
     {"Testcase_3_2_1_T1: \n", "Testcase_3_2_5_T2: ",
      "the device fell silent after NMTEnterPreOperational2 (no StatusResponse since ",
      "); no later test reset it to tell a mute device from a dead one"}},
};

// Whether every text is in `text`, in order; the first missing one otherwise.
std::string MissingInOrder(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const std::string& part : parts)
    {
        const std::size_t found = text.find(part, at);
        if (found == std::string::npos)
            return part;
        at = found + part.size();
    }
    return std::string();
}

using guitest::NotRunRow;

// "ok key=value ..." of the device's stats: the value of `key`.
unsigned long StatOf(const std::string& stats, const std::string& key)
{
    const std::size_t at = stats.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::stoul(stats.substr(at + key.size() + 2));
}

bool DiesByAKnob(const SilenceCase& c)
{
    for (const std::string& knob : c.knobs)
        if (knob.rfind("die.after=", 0) == 0)
            return true;
    return false;
}

// Switches the device off once the case's condition holds in its test, or
// notes when it switched itself off by its knob (`deviceLog` gives its log).
class Killer
{
public:
    Killer(const SilenceCase& c, const std::string& socket, TestCaseManagementGUI& engine,
           std::function<std::string()> deviceLog)
        : m_case(c), m_socket(socket), m_engine(engine), m_deviceLog(std::move(deviceLog))
    {
        if (c.killIn != nullptr)
            m_thread = std::thread([this] { Watch(); });
        else if (DiesByAKnob(c))
            m_thread = std::thread([this] { WatchKnob(); });
    }
    ~Killer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Killed() const { return m_killed.load(); }
    // The steady time of the switch-off.
    std::chrono::steady_clock::time_point KilledAt() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_killedAt;
    }
    std::string Error() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_error;
    }

private:
    void WatchKnob()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(4);
        while (!m_stop.load() && Clock::now() < limit)
        {
            if (m_deviceLog().find("power off (die.after)") != std::string::npos)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_killedAt = Clock::now();
                m_killed.store(true);
                std::cout << "device switched itself off in " << m_engine.GetCurrentTestId() << "\n";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Watch()
    {
        using Clock = std::chrono::steady_clock;
        // Past the run's end nobody waits for it: give up with the run.
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(4);
        Clock::time_point testStart;
        unsigned long identAtStart = 0;
        bool inTest = false;
        while (!m_stop.load() && Clock::now() < limit)
        {
            std::string error;
            const bool current = m_engine.GetCurrentTestId() == m_case.killIn && m_engine.IsRunBusy();
            if (current && !inTest)
            {
                inTest = true;
                testStart = Clock::now();
                identAtStart = StatOf(testrun::ControlCommand(m_socket, "stats", error), "ident");
            }
            if (inTest)
            {
                DeviceSeen seen{};
                seen.msInTest =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - testStart).count();
                const std::string state = testrun::ControlCommand(m_socket, "state", error);
                seen.state = state.rfind("ok ", 0) == 0 ? std::stoul(state.substr(3), nullptr, 16) & 0xFF : 0;
                seen.identSinceTestStart =
                    StatOf(testrun::ControlCommand(m_socket, "stats", error), "ident") - identAtStart;
                if (m_case.killWhen(seen))
                {
                    const std::string answer = testrun::ControlCommand(m_socket, "power off", error);
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_killedAt = Clock::now();
                    m_error = answer.rfind("ok", 0) == 0 ? "" : answer + " " + error;
                    m_killed.store(true);
                    std::cout << "device switched off " << seen.msInTest << " ms into " << m_case.killIn
                              << " (state 0x" << std::hex << seen.state << std::dec << ", "
                              << seen.identSinceTestStart << " IdentResponses there)\n";
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const SilenceCase& m_case;
    const std::string m_socket;
    TestCaseManagementGUI& m_engine;
    const std::function<std::string()> m_deviceLog;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_killed{false};
    mutable std::mutex m_lock;
    std::chrono::steady_clock::time_point m_killedAt;
    std::string m_error;
};

class WindowSilence : public testing::TestWithParam<SilenceCase>
{
};

TEST_P(WindowSilence, TheRunEndsWithItsBoxAndTheDevicesSilenceAsItsReason)
{
    QUARVEL_REQUIRE_ROOT();
    const SilenceCase& c = GetParam();
    testsupport::TestNet net("wsil");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::DeviceOptions options;
    options.knobs = c.knobs;
    options.control = true;
    testsupport::SimDevice device(net, SIMCN_XDD, options);
    ASSERT_TRUE(device.Up()) << device.Log();

    WindowSession session(net, c.cycleTimeMs);
    ASSERT_TRUE(session.saved);
    MainWindow& window = session.window;
    TestCaseManagementGUI& engine = window.Engine();
    auto* tree = window.findChild<QTreeView*>("testTree");
    for (const std::string& id : c.selection)
        tree->model()->setData(guitest::FindByToolTip(*tree->model(), id), Qt::Checked, Qt::CheckStateRole);
    auto* run = window.findChild<QAction*>("actionRunTest");
    auto* status = window.findChild<QLabel*>("statusLabel");
    auto* log = window.findChild<QTextEdit*>("testLog");
    ASSERT_TRUE(run->isEnabled());

    // The run's box, answered; a living device gets none (any box fails).
    const bool dies = c.killIn != nullptr || DiesByAKnob(c);
    ModalAnswerer user;
    if (dies)
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    Killer killer(c, device.Socket(), engine, [&device] { return device.Log(); });
    run->trigger();
    const char* const where = c.killIn != nullptr ? c.killIn : "the run";
    if (dies)
    {
        ASSERT_TRUE(ProcessUntil([&] { return killer.Killed() || !engine.IsRunBusy(); }, 180000))
            << "never in " << where << "\n" << TableDescriptions(window);
    }
    ASSERT_TRUE(!dies || killer.Killed()) << "the run ended before the device died in " << where << "\n"
                                          << TableDescriptions(window);
    EXPECT_EQ(killer.Error(), "");
    // The run's end is shown with its log (the stack's tear-down follows).
    ASSERT_TRUE(ProcessUntil([&] { return log->toPlainText().contains("End of Quarvel Test Run"); }, 180000))
        << status->text().toStdString();
    const auto endShownMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - killer.KilledAt())
                                .count();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsRunBusy(); }, 60000)) << status->text().toStdString();
    // The status bar once the tear-down's end is taken too.
    const QString endedEarly = QStringLiteral("End of Quarvel Test Run: the run ended early: ");
    EXPECT_TRUE(ProcessUntil([&] { return !status->text().contains("stopping the POWERLINK stack"); }, 5000))
        << status->text().toStdString();
    const std::string shownStatus = status->text().toStdString();
    const std::string table = TableDescriptions(window);
    const std::string shownLog = log->toPlainText().toStdString();
    std::cout << c.name << ":\n" << table;

    if (!dies)
    {
        // Nothing was the device's silence: every test passed, without a box.
        EXPECT_TRUE(user.SeenBoxes().empty()) << user.SeenBoxes().front().text.toStdString();
        const QAbstractItemModel* model = window.findChild<QAbstractItemView*>("testResultTable")->model();
        // A row's note stands in a row of its own.
        if (!c.tableHas.empty())
            EXPECT_EQ(MissingInOrder(table, c.tableHas), "") << table;
        else if (model->rowCount() != static_cast<int>(c.selection.size()))
            ADD_FAILURE() << model->rowCount() << " rows\n" << table;
        else
            for (int row = 0; row < model->rowCount(); ++row)
                EXPECT_EQ(model->index(row, 1).data().toString().toStdString(), "PASSED")
                    << model->index(row, 0).data().toString().toStdString() << "\n" << shownLog;
        EXPECT_EQ(shownLog.find("power, its cable"), std::string::npos) << shownLog;
        if (c.deviceLogHas != nullptr)
            EXPECT_NE(device.Log().find(c.deviceLogHas), std::string::npos) << device.Log();
        if (c.shownLogHas != nullptr)
            EXPECT_NE(shownLog.find(c.shownLogHas), std::string::npos) << shownLog;
        EXPECT_EQ(shownStatus, "End of Quarvel Test Run");
        return;
    }

    // The run's end is shown within seconds of the death, and the box came with it.
    std::cout << "device died -> the run's end shown " << endShownMs << " ms\n";
    EXPECT_LT(endShownMs, c.endWithinMs);
    ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }, 5000)) << "no box\n" << table;
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    const std::string box = user.SeenBoxes()[0].text.toStdString();
    EXPECT_EQ(user.SeenBoxes()[0].title.toStdString(), "Error");
    EXPECT_NE(box.find(c.shown.box), std::string::npos) << box;

    // At most one test cancelled, the last row; none after it, and no
    // verdict from the silence (a test's own wait for the answer may judge).
    EXPECT_EQ(MissingInOrder(table, c.shown.table), "") << table;
    const std::size_t cancelled = table.find("cancelled");
    if (cancelled != std::string::npos)
        EXPECT_EQ(table.find("cancelled", cancelled + 1), std::string::npos) << table;
    const std::size_t lastRow = table.rfind('\n', table.size() - 2);
    const std::string last = table.substr(lastRow == std::string::npos ? 0 : lastRow + 1);
    if (c.shown.lastRow != nullptr)
        EXPECT_EQ(last.rfind(c.shown.lastRow, 0), 0u) << "the last row\n" << table;
    else
        EXPECT_NE(last.find(c.shown.table.back()), std::string::npos) << "a test after the cancelled one\n" << table;
    EXPECT_EQ(MissingInOrder(shownLog, c.shown.log), "") << shownLog;

    std::deque<QString>& answers = session.answers;
    const std::string report = net.dir() + "/silence.xml";
    answers.push_back(QString::fromStdString(report));
    window.onGenerateTestReport();
    const std::string page = net.dir() + "/silence.html";
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && fs::exists(page); }, 30000));
    const std::string written = testsupport::ReadText(page);
    EXPECT_EQ(MissingInOrder(written, c.shown.page), "") << written;
    // Why the rest did not run is the run's end, never a Stop nobody gave.
    EXPECT_EQ(written.find("the run was stopped"), std::string::npos) << written;

    // The status bar says the run ended early, in the words of that row.
    EXPECT_EQ(shownStatus.rfind(endedEarly.toStdString(), 0), 0u) << shownStatus;
    const std::string notRun = NotRunRow(written);
    if (!notRun.empty())
        EXPECT_EQ(shownStatus, endedEarly.toStdString() + notRun);
    // The report read back shows the same rows, and its page written again
    // says the same from its verdict counts on.
    answers.push_back(QString::fromStdString(report));
    window.onImportTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsImportBusy() && status->text() == "Import done"; }, 30000))
        << status->text().toStdString();
    EXPECT_EQ(TableDescriptions(window), table);
    const std::string again = net.dir() + "/again.html";
    answers.push_back(QString::fromStdString(net.dir() + "/again.xml"));
    window.onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && fs::exists(again); }, 30000));
    const std::string rewritten = testsupport::ReadText(again);
    const auto fromStatistics = [](const std::string& text) {
        const std::size_t at = text.find("<h3>Test-Statistics</h3>");
        return at == std::string::npos ? std::string() : text.substr(at);
    };
    EXPECT_EQ(fromStatistics(rewritten), fromStatistics(written));
}

INSTANTIATE_TEST_SUITE_P(DeviceDies, WindowSilence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

} // namespace
