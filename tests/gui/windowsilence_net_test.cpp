// A device that falls silent during a run started from the window, in each
// of the first boot-up tests, right after NMTStartNode and while the MN
// configures it: the run ends within seconds, a box says why, and the
// device's silence is the reason in the result table, the log tab and a
// generated report. A device slow to come back from its reset is no silent
// device, nor one whose port restarts with its reset (the carrier lost for a
// second): its tests pass and no box shows.
//
// The device is switched off from the bench (its control socket) the moment
// a condition on it holds in the test named: a time into the test, an NMT
// state it reached, its first IdentResponse there. A watcher thread polls it
// every few milliseconds, so "right after" is within a poll or two.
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

struct SilenceCase
{
    const char* name;
    std::vector<std::string> knobs;
    std::uint32_t cycleTimeMs;  // 0: the default
    std::vector<std::string> selection;
    const char* killIn;         // the test the device dies in; nullptr: it lives
    std::function<bool(const DeviceSeen&)> killWhen;
    int endWithinMs;            // from the switch-off to the run's end shown
    // A device that lives: what its own log and the log tab must show.
    const char* deviceLogHas = nullptr;
    const char* shownLogHas = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SilenceCase& c)
{
    return out << c.name;
}

const std::vector<std::string> kBootUp = {kIdent, kPreOp2, kPres, kStartNode, kAfter};

const SilenceCase kCases[] = {
    {"IdentResponseTest", {}, 0, kBootUp, kIdent,
     [](const DeviceSeen& d) { return d.identSinceTestStart > 0; }, 15000},
    {"ShortlyIntoThePreOp2Test", {}, 0, kBootUp, kPreOp2, [](const DeviceSeen& d) { return d.msInTest >= 300; },
     5000},
    {"WhileConfigured", {}, 0, kBootUp, kPreOp2, [](const DeviceSeen& d) { return d.msInTest >= 600; }, 5000},
    // Switched off as the test starts: its preparation resets the device, and
    // when that reset reached the wire first, the device has its reset
    // time-out to come back before its silence counts.
    {"PResTest", {}, 0, kBootUp, kPres, [](const DeviceSeen&) { return true; }, 20000},
    {"RightAfterNmtStartNode", {}, 0, kBootUp, kStartNode, [](const DeviceSeen& d) { return d.state == 0xFD; },
     5000},
    {"SlowToComeBackFromItsReset", {"nmt.boot_delay_ms=1500", "nmt.boot_delay_only=0x2A"}, 100,
     {kIdent, kPreOp2, kPres}, nullptr, nullptr, 0},
    // Cabled straight to the tester, the device restarts its port on
    // NMTSwReset: the carrier is gone for a second, inside the reset's
    // time-out. That is the reset's, not a pulled cable: the test passes.
    {"PortRestartsDuringItsSwReset", {"link.restart_after=0x2B", "link.down_ms=1000"}, 0, {"Testcase_3_2_9_T9_1"},
     nullptr, nullptr, 0, "port down (link.restart_after)",
     "(taken for the device restarting after NMTSwReset at "},
};

// "ok key=value ..." of the device's stats: the value of `key`.
unsigned long StatOf(const std::string& stats, const std::string& key)
{
    const std::size_t at = stats.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::stoul(stats.substr(at + key.size() + 2));
}

// Switches the device off once the case's condition holds in its test.
class Killer
{
public:
    Killer(const SilenceCase& c, const std::string& socket, TestCaseManagementGUI& engine)
        : m_case(c), m_socket(socket), m_engine(engine)
    {
        if (c.killIn != nullptr)
            m_thread = std::thread([this] { Watch(); });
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
    ModalAnswerer user;
    if (c.killIn != nullptr)
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    Killer killer(c, device.Socket(), engine);
    run->trigger();
    if (c.killIn != nullptr)
    {
        ASSERT_TRUE(ProcessUntil([&] { return killer.Killed() || !engine.IsRunBusy(); }, 180000))
            << "never in " << c.killIn << "\n" << TableDescriptions(window);
    }
    ASSERT_TRUE(c.killIn == nullptr || killer.Killed())
        << "the run ended before " << c.killIn << "\n" << TableDescriptions(window);
    EXPECT_EQ(killer.Error(), "");
    ASSERT_TRUE(ProcessUntil(
        [&] { return !engine.IsRunBusy() && log->toPlainText().contains("End of Quarvel Test Run"); }, 180000))
        << status->text().toStdString();
    const std::string table = TableDescriptions(window);
    const std::string shownLog = log->toPlainText().toStdString();
    std::cout << c.name << ":\n" << table;

    if (c.killIn == nullptr)
    {
        // Nothing was the device's silence: every test passed, without a box.
        EXPECT_TRUE(user.SeenBoxes().empty()) << user.SeenBoxes().front().text.toStdString();
        const QAbstractItemModel* model = window.findChild<QAbstractItemView*>("testResultTable")->model();
        ASSERT_EQ(model->rowCount(), static_cast<int>(c.selection.size())) << table;
        for (int row = 0; row < model->rowCount(); ++row)
            EXPECT_EQ(model->index(row, 1).data().toString().toStdString(), "PASSED")
                << model->index(row, 0).data().toString().toStdString() << "\n" << shownLog;
        if (c.deviceLogHas != nullptr)
            EXPECT_NE(device.Log().find(c.deviceLogHas), std::string::npos) << device.Log();
        if (c.shownLogHas != nullptr)
            EXPECT_NE(shownLog.find(c.shownLogHas), std::string::npos) << shownLog;
        return;
    }

    // The run's end is shown within seconds of the switch-off (the stack's
    // tear-down may still follow), and the box came with it.
    const auto endShownMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - killer.KilledAt())
                                .count();
    std::cout << "device switched off -> the run's end shown " << endShownMs << " ms\n";
    EXPECT_LT(endShownMs, c.endWithinMs);
    ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }, 5000)) << "no box\n" << table;
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    const std::string box = user.SeenBoxes()[0].text.toStdString();
    EXPECT_EQ(user.SeenBoxes()[0].title.toStdString(), "Error");
    EXPECT_NE(box.find("cancelled: the device does not answer (no "), std::string::npos) << box;

    // One test cancelled for the device's silence, none after it; no verdict
    // from the silence (a test's own wait for the IdentResponse may judge).
    const std::string reason = ": cancelled: the device does not answer (no ";
    const std::size_t cancelled = table.find(reason);
    ASSERT_NE(cancelled, std::string::npos) << table;
    EXPECT_EQ(table.find("cancelled", cancelled + reason.size()), std::string::npos) << table;
    EXPECT_EQ(table.find('\n', cancelled), table.size() - 1) << "a test after the cancelled one\n" << table;
    EXPECT_EQ(table.find(kAfter), std::string::npos) << table;
    EXPECT_NE(shownLog.find("aborted (the device does not answer): no "), std::string::npos) << shownLog;

    std::deque<QString>& answers = session.answers;
    const std::string report = net.dir() + "/silence.xml";
    answers.push_back(QString::fromStdString(report));
    window.onGenerateTestReport();
    const std::string page = net.dir() + "/silence.html";
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && fs::exists(page); }, 30000));
    const std::string written = testsupport::ReadText(page);
    EXPECT_NE(written.find("cancelled: the device does not answer (no "), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(DeviceDies, WindowSilence, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SilenceCase>& info) { return info.param.name; });

} // namespace
