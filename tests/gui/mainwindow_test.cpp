// The main window in one process: first start, the run rule, report paths,
// closing during a run, the test log's selection, notifications from worker
// threads and the confirmation box. Runs go through the engine's own thread
// on the scripted stack; message boxes and dialogs are answered the way a
// user would, by a timer that finds the active modal widget.
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest/QTest>

#include <sys/stat.h>

#include "engine/stackport.h"
#include "tests/gui/notrunrow.h"
#include "engine/testcatalogue.h"
#include "foundation/settings.h"
#include "platform/wholefile.h"
#include "gui/displaytexts.h"
#include "gui/mainwindow.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreeview.h"
#include "testcases/registration.h"
#include "guitestsupport.h"
#include "modalanswerer.h"
#include "scriptedtests.h"
#include "../engine/scriptedtest.h"
#include "windowactions.h"
#include "../foundation/temp_folder.h"
#include "support/smallfilesystem.h"

namespace
{

using namespace Quarvel;

const char* const kT1 = "Testcase_3_2_1_T1";
const char* const kConfirmId = "Testcase_3_2_9_T4_1";
const char* const kConfirmText = "Please Power off the DUT now and conform";

using guitest::ProcessUntil;

// Asks for the user's confirmation; Ok alone is enough here (no device
// reports the state), so the test then fails at its short wait.
class ConfirmTest : public guitest::StatusTest
{
public:
    using StatusTest::StatusTest;
    int Run(TestCaseResultBase&) override { return WaitOnUserConfirmation(kConfirmText, 0x011C, 100); }
};

// Whether the program registers this test: its tree shows these and no
// others (the catalogue names more, the SDO variants over UDP).
bool ProgramRegisters(const std::string& id)
{
    static const std::set<std::string> registered = [] {
        std::set<std::string> ids;
        OSWrapper os;
        guitest::QuietStack quiet;
        TestCaseManagement program(&os, RegisterTestCases, quiet);
        for (const auto& group : s_group_map)
            for (const std::string& member : group.second)
                if (program.GetTestObject(member) != nullptr)
                    ids.insert(member);
        return ids;
    }();
    return registered.count(id) != 0;
}

// The program's test list with scripted tests, one of them asking the user.
int RegisterWindowTests(TestCaseManagement& management, std::atomic<bool>* gate)
{
    int index = 0;
    for (const auto& group : s_group_map)
    {
        if (!group.second.empty() && s_group_map.count(group.second.front()) != 0)
            continue;
        for (const std::string& id : group.second)
        {
            if (!ProgramRegisters(id))
                continue;
            if (group.first == TC_GRP_EXTERNAL)
                management.AddTestCase(std::make_unique<PlaceholderTestCase>(id, std::vector<std::string>{},
                                                                               RESULT_TYPE_EXTERNAL, true));
            else if (id == kConfirmId)
                management.AddTestCase(std::make_unique<ConfirmTest>(id, 0, index++));
            else
                management.AddTestCase(std::make_unique<guitest::StatusTest>(id, 2, index++, gate));
        }
    }
    return index;
}

using guitest::ModalAnswerer;
using guitest::Action;
using guitest::EnterByHand;
using guitest::Label;
using guitest::Settle;

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        std::filesystem::create_directories(appData);
        // Closing a window here must not end event loops of later tests.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // The settings file a user saved before, naming an interface.
    void WriteSettings(const std::string& interfaceName, std::uint32_t cycleTime = 40)
    {
        Settings settings(&os, settingsFile);
        settings.SetNetworkInterface(interfaceName);
        settings.SetCycleTime(cycleTime);
        ASSERT_TRUE(settings.SaveSettings(settingsFile));
    }

    // A window on the scripted tests, prepared as for its first showing.
    // `registration`: the tests it holds (default: the program's, scripted).
    std::unique_ptr<MainWindow> MakeWindow(StackPort& useStack, bool show = true,
                                           std::function<void(TestCaseManagement&)> registration = {})
    {
        MainWindow::Parts parts;
        parts.registration = registration ? std::move(registration)
                                          : [this](TestCaseManagement& m) { RegisterWindowTests(m, &gate); };
        parts.stack = &useStack;
        parts.chooseFile = [this](QWidget*, const QString& caption, const QString& startFolder, const QString& filter,
                                  bool save) {
            captions.push_back(caption + " | " + filter + (save ? " | save" : ""));
            startFolders.push_back(startFolder);
            if (answers.empty())
                return QString();
            const QString answer = answers.front();
            answers.pop_front();
            return answer;
        };
        auto window = std::make_unique<MainWindow>(&os, nullptr, std::move(parts));
        window->Engine().EnableConsoleLog(false);
        if (show)
            window->show();
        else
            window->ensurePolished();
        return window;
    }

    static std::string ReadSimcnXdd()
    {
        std::ifstream file(SIMCN_XDD, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Another maker's device: the simulated device's description with another
    // vendor name and id and another product name.
    static std::string ReadOtherXdd()
    {
        std::string xdd = ReadSimcnXdd();
        for (const auto& change : {std::make_pair("Quarvel</vendorName>", "Other Maker</vendorName>"),
                                   std::make_pair("0x00000123</vendorID>", "0x00000456</vendorID>"),
                                   std::make_pair("quarvel-simcn</productName>", "other-device</productName>")})
        {
            const std::size_t at = xdd.find(change.first);
            EXPECT_NE(at, std::string::npos) << change.first;
            if (at != std::string::npos)
                xdd.replace(at, std::strlen(change.first), change.second);
        }
        return xdd;
    }

    // The simulated device's XDD at `a`, another maker's at `b`; their
    // reports name them so.
    void WriteDevices(const std::string& a, const std::string& b)
    {
        testsupport::WriteText(a, ReadSimcnXdd());
        testsupport::WriteText(b, ReadOtherXdd());
    }
    const std::string deviceA = "<Vendor name=\"Quarvel\" id=\"0x00000123\"/>";
    const std::string deviceB = "<Vendor name=\"Other Maker\" id=\"0x00000456\"/>";

    // Writes the report of the results shown through "Generate test report"
    // and returns its XML.
    std::string Report(MainWindow& window, const char* name)
    {
        answers = {QString::fromStdString(home / name)};
        window.onGenerateTestReport();
        EXPECT_TRUE(ProcessUntil([&] { return !window.Engine().IsReportBusy() && std::filesystem::exists(home / name); }));
        EXPECT_TRUE(Settle(window));
        return testsupport::ReadText(home / name);
    }

    // Window with an interface set and the simulated device's XDD read.
    std::unique_ptr<MainWindow> ReadyWindow(StackPort& useStack)
    {
        WriteSettings("none");
        auto window = MakeWindow(useStack);
        answers.push_back(SIMCN_XDD);
        window->onImportXDDFile();
        return window;
    }

    static QString LogText(MainWindow& window) { return window.findChild<QTextEdit*>("testLog")->toPlainText(); }

    // Selects only the given tests and runs them to their end.
    bool Run(MainWindow& window, const std::vector<std::string>& ids)
    {
        TestCaseManagementGUI& engine = window.Engine();
        int count = 0;
        engine.DisableTestCase(TC_GRP_ALL, count, true);
        for (const std::string& id : ids)
            engine.EnableTestCase(id, false);
        Action(window, "actionRunTest")->trigger();
        // Until the window has acted on the run's end, too: the log clears at
        // a start and fills at the end. Then the last notifications (the
        // stack is down) are acted on as well. A run first reads the MN's
        // description (4 MB of XML): slow on a loaded machine.
        return ProcessUntil([&] {
            return engine.IsTestCompleted() && !engine.IsRunBusy() && LogText(window).contains("End of Quarvel Test Run");
        }, 60000) && Settle(window);
    }

    guitest::ShownFolder home;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    const std::string appData = home / "config/Quarvel";
    const std::string settingsFile = appData + "/QuarvelSettings.xml";
    Quarvel::OSWrapper os;
    std::atomic<bool> gate{true};
    guitest::QuietStack stack;
    std::deque<QString> answers;
    std::vector<QString> captions;
    std::vector<QString> startFolders;
};

TEST_F(MainWindowTest, FirstStartWithoutSettingsAsksForPreferencesBeforeTheWindowShows)
{
    ModalAnswerer user;
    user.Then(ModalAnswerer::Press("Cancel"));
    auto window = MakeWindow(stack);
    ASSERT_TRUE(ProcessUntil([&] { return window->isVisible(); }));
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Preferences");
    EXPECT_FALSE(user.SeenBoxes()[0].windowVisible);
    EXPECT_FALSE(Action(*window, "actionRunTest")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(settingsFile));
    EXPECT_EQ(window->windowTitle(), QApplication::applicationDisplayName());

    // Menus and their first states.
    QStringList bar;
    for (QAction* entry : window->menuBar()->actions())
        bar << entry->text();
    EXPECT_EQ(bar, QStringList({"&File", "&Edit", "Run Test", "&Help"}));
    QStringList file;
    for (QAction* entry : window->menuBar()->actions()[0]->menu()->actions())
        file << (entry->isSeparator() ? QString("-") : entry->text());
    EXPECT_EQ(file, QStringList({"Import XDD file ...", "-", "Generate test report", "Import test report ...", "-",
                                 "Exit"}));
    EXPECT_TRUE(Action(*window, "actionImportXDD")->isEnabled());
    EXPECT_FALSE(Action(*window, "actionGenerateReport")->isEnabled());
    EXPECT_TRUE(Action(*window, "actionImportReport")->isEnabled());
    EXPECT_TRUE(Action(*window, "actionRunTest")->isCheckable());
    const auto* tabs = window->findChild<QTabWidget*>("tabs");
    EXPECT_EQ(tabs->tabText(0) + "|" + tabs->tabText(1) + "|" + tabs->tabText(2) + "|" + tabs->tabText(3),
              "Device information|Test results|Test report|Test log");

    // Saved from the Edit menu: the file lands in the data folder, by its name.
    user.Then(ModalAnswerer::Press("Save Settings"));
    Action(*window, "actionPreferences")->trigger();
    EXPECT_TRUE(std::filesystem::exists(settingsFile));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(appData), std::filesystem::directory_iterator()), 1);
}

TEST_F(MainWindowTest, RunIsOfferedOnlyWithAnInterfaceAndAReadDeviceDescription)
{
    const std::string broken = home / "broken.xdd";
    std::ofstream(broken) << "<ISO15745ProfileContainer>";
    struct Case
    {
        const char* interfaceName;
        std::string xdd; // empty: none chosen
        bool runEnabled;
        const char* box; // the box shown, if any
    };
    const Case cases[] = {
        {"", "", false, nullptr},
        {"veth-mn", "", false, nullptr},
        {"veth-mn", SIMCN_XDD, true, nullptr},
        {"", SIMCN_XDD, false, nullptr},
        {"veth-mn", broken, false, "Critical"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.interfaceName) + " / " + c.xdd);
        WriteSettings("eth0");
        auto window = MakeWindow(stack);
        window->GetSettings().SetNetworkInterface(c.interfaceName);
        ModalAnswerer user;
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        answers = {QString::fromStdString(c.xdd)};
        window->onImportXDDFile();
        EXPECT_EQ(Action(*window, "actionRunTest")->isEnabled(), c.runEnabled);
        ASSERT_EQ(user.SeenBoxes().size(), c.box ? 1u : 0u);
        if (c.box)
        {
            EXPECT_EQ(user.SeenBoxes()[0].title, c.box);
            EXPECT_TRUE(user.SeenBoxes()[0].text.startsWith("Could not import " + QString::fromStdString(c.xdd) + "\n"))
                << user.SeenBoxes()[0].text.toStdString();
        }
    }
    EXPECT_EQ(captions.front(), "Open XDD file | XDD Files (*.xdc *.xdd)");
}

// An XDD that cannot be imported says why below the first line; one whose
// values do not fit their data types is imported, with a warning that names
// them.
TEST_F(MainWindowTest, XddImportBoxesSayWhy)
{
    const std::string good = ReadSimcnXdd();
    std::string forty = good;
    const std::size_t at = forty.find("defaultValue=\"", forty.find("<Object index=\"1006\""));
    ASSERT_NE(at, std::string::npos);
    forty.replace(at, forty.find('"', at + 14) + 1 - at, "defaultValue=\"forty\"");
    struct Case
    {
        const char* file;
        std::string content;
        const char* title;
        QString secondLine; // its start
        bool runEnabled;
        const char* screenshot;
    };
    const Case cases[] = {
        {"empty.xdd", "", "Critical", "the file is empty: it holds no XML element", false, nullptr},
        {"binary.xdd", std::string("\x7F" "ELF\x02\x01\x01\0\0", 9), "Critical", "not readable as XML, line 1: ",
         false, nullptr},
        {"truncated.xdd", good.substr(0, good.size() / 2), "Critical", "not readable as XML, line ", false,
         "xdd-import-failed.png"},
        {"report.xdd", "<?xml version=\"1.0\"?>\n<ResultReport/>\n", "Critical",
         "not a device description: the element ISO15745ProfileContainer is missing", false, nullptr},
        {"forty.xdd", forty, "Warning", "Object 0x1006, attribute defaultValue: value \"forty\" is no UNSIGNED32", true,
         "xdd-import-warning.png"},
    };
    WriteSettings("veth-mn");
    auto window = MakeWindow(stack);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = home / c.file;
        std::ofstream(path, std::ios::binary) << c.content;
        ModalAnswerer user;
        user.Then([&c](QWidget* modal) {
            if (c.screenshot)
                guitest::SaveScreenshot(*modal, c.screenshot);
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        answers = {QString::fromStdString(path)};
        window->onImportXDDFile();
        ASSERT_EQ(user.SeenBoxes().size(), 1u);
        EXPECT_EQ(user.SeenBoxes()[0].title, c.title);
        const QStringList lines = user.SeenBoxes()[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2) << user.SeenBoxes()[0].text.toStdString();
        EXPECT_EQ(lines[0], c.runEnabled ? "Imported " + QString::fromStdString(path)
                                               + ", but these values do not fit their data type:"
                                         : "Could not import " + QString::fromStdString(path));
        EXPECT_TRUE(lines[1].startsWith(c.secondLine)) << lines[1].toStdString();
        EXPECT_EQ(Action(*window, "actionRunTest")->isEnabled(), c.runEnabled);
    }
}

// A run whose interface does not exist: the real stack's driver gives the
// reason, and the box names it between its first line and the pointer to
// the test log (the debug log is off here).
TEST_F(MainWindowTest, RunOnAMissingInterfaceSaysWhy)
{
    WriteSettings("quarvel-nodev0");
    auto window = MakeWindow(RealStackPort());
    answers.push_back(SIMCN_XDD);
    window->onImportXDDFile();
    window->Engine().EnableTestCase(kT1, false);
    ModalAnswerer user;
    user.Then([](QWidget* modal) {
        guitest::SaveScreenshot(*modal, "run-setup-failed.png");
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    Action(*window, "actionRunTest")->trigger();
    ASSERT_TRUE(ProcessUntil([&] {
        return window->Engine().IsTestCompleted() && !window->Engine().IsRunBusy() && !user.SeenBoxes().empty();
    }));
    EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
    const QStringList lines = user.SeenBoxes()[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3) << user.SeenBoxes()[0].text.toStdString();
    EXPECT_EQ(lines[0], "Setup POWERLINK Stack failed! (Test aborted)");
    EXPECT_TRUE(lines[1].startsWith("cannot capture on quarvel-nodev0: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(geteuid() == 0 ? "No such device" : "Operation not permitted"))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Please check the test log for details.");
    ASSERT_TRUE(ProcessUntil([&] { return LogText(*window).contains(lines[1]); })) << LogText(*window).toStdString();
    EXPECT_TRUE(LogText(*window).contains("[FATAL] Network interface: " + lines[1]));
}

// The link goes down during a test: the run stops as after Stop, the box
// names the interface's fault, the test's row says why it was cancelled and
// the log tab carries the cause.
TEST_F(MainWindowTest, PulledLinkStopsTheRunWithABoxNamingIt)
{
    const std::string fault = "sending on veth-mn failed: Network is down";
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    int count = 0;
    engine.DisableTestCase(TC_GRP_ALL, count, true);
    engine.EnableTestCase(kT1, false);
    engine.EnableTestCase("Testcase_3_2_6_T3_1", false);
    ModalAnswerer user;
    user.Then(ModalAnswerer::ShootThenClick("link-fault.png", QMessageBox::Ok));
    gate = false;
    // A failed check must not leave the test waiting behind the gate.
    struct Opener
    {
        std::atomic<bool>& gate;
        ~Opener() { gate = true; }
    } opener{gate};
    Action(*window, "actionRunTest")->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return engine.GetCurrentTestId() == kT1; }));
    stack.ReportDriverFault(fault);
    gate = true;
    ASSERT_TRUE(ProcessUntil([&] {
        return engine.IsTestCompleted() && !engine.IsRunBusy() && !user.SeenBoxes().empty()
               && LogText(*window).contains("End of Quarvel Test Run");
    }));
    EXPECT_EQ(engine.GetRunState(), RUN_ABORTED);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
    EXPECT_EQ(user.SeenBoxes()[0].text.toStdString(), "The network interface failed (Test aborted)\n" + fault +
                                                          "\nPlease check the test log for details.");
    const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();
    ASSERT_TRUE(ProcessUntil([&] { return table->rowCount() == 1; }));
    EXPECT_EQ(table->index(0, 0).data().toString(), kT1);
    EXPECT_EQ(table->index(0, 4).data().toString().toStdString(), "cancelled: network interface: " + fault);
    EXPECT_TRUE(LogText(*window).contains(QString::fromStdString("[FATAL] Network interface: " + fault)));
    EXPECT_FALSE(LogText(*window).contains("Start of Testcase 'Testcase_3_2_6_T3_1'"));
    EXPECT_EQ(Action(*window, "actionRunTest")->text(), "Run Test");
    window->findChild<QTabWidget*>("tabs")->setCurrentIndex(1);
    auto* resultTable = window->findChild<QTableView*>("testResultTable");
    resultTable->selectRow(0);
    window->resize(1600, 560);
    QCoreApplication::processEvents();
    resultTable->resizeColumnToContents(4);
    QCoreApplication::processEvents();
    guitest::SaveScreenshot(*window, "cancelled-row.png");
    stack.SetDriverFault("");
}

TEST_F(MainWindowTest, ReportBasePathLosesOneTrailingXmlEndingOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/r/out.xml", "/tmp/r/out"},       {"/tmp/r/out.XML", "/tmp/r/out"},
        {"/tmp/r/out", "/tmp/r/out"},           {"/tmp/r.xml/out.xml", "/tmp/r.xml/out"},
        {"/tmp/r/out.xml.xml", "/tmp/r/out.xml"}, {"/tmp/r/outxml", "/tmp/r/outxml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::ReportBasePath(c.first), c.second) << c.first;
}

TEST_F(MainWindowTest, ReportGoesWhereTheUserSaidAndAFailedExportIsAnError)
{
    auto window = ReadyWindow(stack);
    ASSERT_TRUE(Run(*window, {kT1}));
    ASSERT_TRUE(ProcessUntil([&] { return Action(*window, "actionGenerateReport")->isEnabled(); }));

    const std::string folder = home / "reports.xml";
    std::filesystem::create_directories(folder);
    answers = {QString::fromStdString(folder + "/out.XML")};
    auto* browser = window->findChild<QTextBrowser*>("testReport");
    auto* tabs = window->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(1);
    window->onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return browser->toPlainText().contains("Conformance-Test Report"); }));
    EXPECT_TRUE(std::filesystem::exists(folder + "/out.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/out.html"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(captions.back(), "Enter/select report file | *.xml | save");

    // A report that cannot be written says which file and why, and points
    // where the run's boxes point: the test log, which says it too.
    struct Case
    {
        const char* what;
        bool fullDisk;  // else a folder that is not there
    };
    for (const Case& c : {Case{"a folder that is not there", false}, Case{"a full disk", true}})
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<testsupport::SmallFileSystem> disk;
        std::string base = home / "missing/out";
        std::string failed = base + ".xml";
        std::string reason = "No such file or directory";
        if (c.fullDisk)
        {
            disk = std::make_unique<testsupport::SmallFileSystem>(64 * 4096);
            QUARVEL_REQUIRE_SMALL_FILE_SYSTEM(*disk);
            base = *disk / "out";
            failed = base + ".html";
            reason = "No space left on device";
            testsupport::WriteText(base + ".xml", "the old XML\n");
            testsupport::WriteText(base + ".html", "the old page\n");
            // Room for the XML (under a page), not for its page.
            ASSERT_TRUE(disk->LeaveFree(4096));
        }
        ModalAnswerer user;
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        answers = {QString::fromStdString(base + ".xml")};
        window->onGenerateTestReport();
        ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }));
        EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
        EXPECT_EQ(user.SeenBoxes()[0].text.toStdString(),
                  "Report generation failed!\n" + failed + " could not be written: " + reason
                      + ".\nNeither file of the report was written; files of its name are as they were.\n"
                        "Please check the test log for details.");
        EXPECT_NE(testsupport::ReadText(window->Engine().GetLogfileName())
                      .find("[WARN ] Report generation failed! " + failed + " could not be written: " + reason),
                  std::string::npos);
        EXPECT_TRUE(ProcessUntil([&] { return Label(*window, "statusLabel") == "Report generation failed!"; }));
        if (c.fullDisk)
        {
            EXPECT_EQ(testsupport::ReadText(base + ".xml"), "the old XML\n");
            EXPECT_EQ(testsupport::ReadText(base + ".html"), "the old page\n");
        }
    }
}

TEST_F(MainWindowTest, ClosingDuringARunAsksAndTheWindowWaitsForTheRun)
{
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    gate = false;
    engine.EnableTestCase(kT1, false);
    Action(*window, "actionRunTest")->trigger();
    QAction* run = Action(*window, "actionRunTest");
    ASSERT_TRUE(ProcessUntil([&] { return engine.GetRunState() == RUN_RUNNING && run->text() == "Stop Test"; }));
    EXPECT_TRUE(run->isEnabled());
    for (const char* name : {"actionImportXDD", "actionImportReport", "actionPreferences"})
        EXPECT_FALSE(Action(*window, name)->isEnabled()) << name;

    ModalAnswerer user(window.get());
    user.Then(ModalAnswerer::Click(QMessageBox::No));
    user.Then(ModalAnswerer::Click(QMessageBox::Cancel));
    user.Then(ModalAnswerer::Click(QMessageBox::Yes));
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(engine.IsTestRunning());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
    ASSERT_EQ(user.SeenBoxes().size(), 3u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Information");
    EXPECT_EQ(user.SeenBoxes()[0].text, "Are you sure?\n");

    const std::string log = engine.GetLogfileName();
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate = true;
    });
    window.reset(); // aborts and waits for the test thread
    release.join();
    const auto lines = testsupport::ReadLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("End of Quarvel Test Run"), std::string::npos) << lines.back();
}

// A worker that never ends (a test that ignores the stop): the window goes
// by its close deadline, not the worker's end; the worker runs on with its
// engine, which the window left alive and no longer notifies, and ends on
// its own when let go.
TEST_F(MainWindowTest, ClosingWithAWorkerThatNeverEndsEndsByTheCloseDeadline)
{
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    gate = false;
    engine.EnableTestCase(kT1, false);
    Action(*window, "actionRunTest")->trigger();
    // Held inside the test's own step, past every wait of the run that
    // hears the Stop the close sends.
    ASSERT_TRUE(ProcessUntil([&] { return guitest::StatusTest::AtGate() > 0; }));
    window->SetCloseDeadline(1500);
    EXPECT_FALSE(MainWindow::WorkersLeftBehind());

    // Past 10 s the worker is let go all the same: a window that waited for
    // it fails this test rather than hang it.
    std::promise<void> closed;
    std::thread release([this, done = closed.get_future()] {
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            gate = true;
    });
    QElapsedTimer closing;
    closing.start();
    window.reset();
    const qint64 closeMs = closing.elapsed();
    const bool leftRunning = !gate.load();
    closed.set_value();
    release.join();
    gate = true;
    EXPECT_GE(closeMs, 1400);
    EXPECT_LT(closeMs, 4000) << "the window waited for the worker";
    EXPECT_TRUE(leftRunning);
    EXPECT_TRUE(MainWindow::WorkersLeftBehind());

    // The worker ends on its own; its engine is still there.
    EXPECT_TRUE(engine.WaitonWorkersWithin(20000));
    EXPECT_FALSE(engine.IsRunBusy());
    delete &engine;
}

// A stack left behind (marked so during the run's stop, without its
// deadline): the window closes at once, and the engine it keeps for the
// stack, which may still call it, no longer notifies the window.
TEST_F(MainWindowTest, TheEngineKeptForAStackLeftBehindNoLongerNotifiesTheClosedWindow)
{
    guitest::QuietStack leftStack;
    leftStack.OnDestroy([&leftStack] { leftStack.MarkLeftBehind("left behind by the test"); });
    auto window = ReadyWindow(leftStack);
    TestCaseManagementGUI& engine = window->Engine();
    ASSERT_TRUE(Run(*window, {kT1}));
    ASSERT_FALSE(leftStack.LeftBehind().empty());
    EXPECT_TRUE(engine.HasWindow());

    QElapsedTimer closing;
    closing.start();
    window.reset();
    EXPECT_LT(closing.elapsed(), 4000);
    EXPECT_TRUE(MainWindow::WorkersLeftBehind());
    EXPECT_FALSE(engine.HasWindow());
    // What the stack's threads may still make it say goes nowhere.
    engine.OnErrorMessage("late");
    engine.OnRunFinished("late");
    delete &engine;
}

// Holds the report writer at the start of the named file until let go (at
// the latest after 20 s): a report being written slowly.
class SlowReportWriter
{
public:
    explicit SlowReportWriter(std::string path) : m_path(std::move(path))
    {
        Platform::SetWholeFileSeam([this](const std::string& file, std::size_t written) {
            if (file != m_path || written != 0)
                return 0;
            std::unique_lock<std::mutex> lock(m_lock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
            return 0;
        });
    }
    ~SlowReportWriter()
    {
        Release();
        Platform::SetWholeFileSeam(nullptr);
    }
    bool Held()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_held;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

// Closing the window, "Exit" or the window's end while a report is being
// written: the close asks as for a run, the window stays up (saying so past
// its close deadline) until the report is written, and past that deadline a
// close or Exit asks whether to close anyway. No waits on; Yes ends the
// window at once with the report left unwritten (the program then ends
// without it). The report that was at the path stays whole all the while;
// a report written to its end is whole, and nothing is left beside.
TEST_F(MainWindowTest, ClosingWhileAReportIsWrittenWaitsForItOrAsksPastItsDeadline)
{
    enum class How
    {
        CLOSE,     // the window's close, confirmed
        EXIT,      // "Exit": no question
        DESTROYED, // the window goes without its close (its destructor)
    };
    enum class Anyway
    {
        NOT_ASKED,
        WAIT,  // No: wait on for the report
        CLOSE, // Yes: close without it
        OPEN,  // not answered: the report, written, answers it
    };
    struct Case
    {
        const char* name;
        How how;
        std::int64_t closeDeadlineMs;
        int writeMs; // how long the report is held after the close
        Anyway anyway;
    };
    const Case cases[] = {
        {"closed, written soon after", How::CLOSE, MainWindow::kCloseDeadlineMs, 500, Anyway::NOT_ASKED},
        {"closed, written past the close deadline, the user waits", How::CLOSE, 300, 1500, Anyway::WAIT},
        {"Exit, written past the close deadline, the user waits", How::EXIT, 300, 1500, Anyway::WAIT},
        {"closed, the report hangs past the close deadline, closed anyway", How::CLOSE, 300, 5000, Anyway::CLOSE},
        {"Exit, the report hangs past the close deadline, closed anyway", How::EXIT, 300, 5000, Anyway::CLOSE},
        {"closed, the report written while the question is open", How::CLOSE, 300, 1500, Anyway::OPEN},
        {"destroyed, written past the close deadline", How::DESTROYED, 300, 1500, Anyway::NOT_ASKED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set for good by an earlier window of this process that left a worker.
        const bool leftBefore = MainWindow::WorkersLeftBehind();
        const std::filesystem::path folder = home / "reports";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string xml = (folder / "r.xml").string();
        const std::string html = (folder / "r.html").string();

        auto window = ReadyWindow(stack);
        ASSERT_TRUE(Run(*window, {kT1}));
        Report(*window, "reports/r.xml");
        const std::string oldXml = testsupport::ReadText(xml);
        const std::string oldHtml = testsupport::ReadText(html);
        ASSERT_TRUE(TestCaseReport::ReadFile(xml).error.empty());
        ASSERT_NE(oldHtml.find("</html>"), std::string::npos);
        const auto oldStandsWhole = [&] {
            return testsupport::ReadText(xml) == oldXml && testsupport::ReadText(html) == oldHtml;
        };

        SlowReportWriter writer(xml);
        window->SetCloseDeadline(c.closeDeadlineMs);
        answers = {QString::fromStdString(xml)};
        window->onGenerateTestReport();
        ASSERT_TRUE(ProcessUntil([&] { return writer.Held(); }, 10000)) << "the report writer was not reached";
        TestCaseManagementGUI& engine = window->Engine();

        ModalAnswerer user(window.get());
        QElapsedTimer clock;
        if (c.how == How::DESTROYED)
        {
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.writeMs));
                EXPECT_TRUE(oldStandsWhole()) << "the earlier report was cut while the window waited";
                writer.Release();
            });
            clock.start();
            window.reset();
            const qint64 waitedMs = clock.elapsed();
            release.join();
            EXPECT_GE(waitedMs, c.writeMs - 50) << "the window went before the report was written";
            EXPECT_EQ(MainWindow::WorkersLeftBehind(), leftBefore);
        }
        else
        {
            std::size_t boxes = 0;
            if (c.how == How::CLOSE)
            {
                user.Then(ModalAnswerer::Click(QMessageBox::Yes));
                EXPECT_FALSE(window->close()) << "the window closed under the report";
                ASSERT_EQ(user.SeenBoxes().size(), 1u);
                EXPECT_EQ(user.SeenBoxes()[0].title, "Information");
                EXPECT_EQ(user.SeenBoxes()[0].text,
                          "A test report is being written; Quarvel closes when it is written.\nAre you sure?\n");
                ++boxes;
            }
            else
            {
                window->onExitApplication();
                EXPECT_TRUE(user.SeenBoxes().empty());
            }
            EXPECT_FALSE(Action(*window, "actionGenerateReport")->isEnabled());
            EXPECT_FALSE(Action(*window, "actionRunTest")->isEnabled());
            EXPECT_EQ(Label(*window, "statusLabel"), "A test report is being written; Quarvel closes when it is written");
            if (c.anyway == Anyway::OPEN)
                user.Then([](QWidget*) {});
            else if (c.anyway != Anyway::NOT_ASKED)
                user.Then(ModalAnswerer::Click(c.anyway == Anyway::CLOSE ? QMessageBox::Yes : QMessageBox::No));
            if (c.anyway != Anyway::NOT_ASKED)
                ++boxes;

            // "Exit" ends the application's event loop (run here; its end
            // also clears the exit for the tests after this one); the
            // window's close hides it.
            bool released = false;
            QTimer release;
            release.setSingleShot(true);
            QObject::connect(&release, &QTimer::timeout, [&] {
                EXPECT_TRUE(window->isVisible());
                EXPECT_TRUE(oldStandsWhole()) << "the earlier report was cut while the window waited";
                if (c.closeDeadlineMs < c.writeMs)
                    EXPECT_TRUE(Label(*window, "statusLabel").startsWith("The test report is still being written after "))
                        << Label(*window, "statusLabel").toStdString();
                released = true;
                writer.Release();
            });
            release.start(c.writeMs);
            QTimer giveUp;
            giveUp.setSingleShot(true);
            QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            int loopEnd = -1;
            clock.start();
            if (c.how == How::EXIT)
            {
                giveUp.start(15000);
                loopEnd = QCoreApplication::exec();
            }
            else
                ASSERT_TRUE(ProcessUntil([&] { return !window->isVisible(); }, 15000)) << "the window stayed";
            const qint64 endedMs = clock.elapsed();
            EXPECT_EQ(loopEnd, c.how == How::EXIT ? 0 : -1);
            ASSERT_EQ(user.SeenBoxes().size(), boxes);
            if (c.anyway != Anyway::NOT_ASKED)
            {
                EXPECT_EQ(user.SeenBoxes().back().title, "Close Quarvel");
                EXPECT_TRUE(user.SeenBoxes().back().text.startsWith("The test report is still being written after 0 s"))
                    << user.SeenBoxes().back().text.toStdString();
            }
            if (c.anyway == Anyway::CLOSE)
            {
                // Gone at the question's answer, the report still held.
                EXPECT_FALSE(released) << "the window waited for the report";
                EXPECT_LT(endedMs, 3000);
                EXPECT_TRUE(oldStandsWhole()) << "the earlier report was cut";
                clock.start();
                window.reset();
                EXPECT_LT(clock.elapsed(), 1000) << "the window's end waited for the report";
                EXPECT_TRUE(MainWindow::WorkersLeftBehind());
                EXPECT_TRUE(oldStandsWhole()) << "the earlier report was cut";
                // The program ends here; this process lets the report end
                // and its engine go.
                writer.Release();
                EXPECT_TRUE(engine.WaitonWorkersWithin(20000));
                delete &engine;
            }
            else
            {
                EXPECT_TRUE(released) << "the program ended under the report";
                window.reset();
                EXPECT_EQ(MainWindow::WorkersLeftBehind(), leftBefore);
            }
        }

        // The new report is whole, and nothing else is in its folder.
        const ReportFile written = TestCaseReport::ReadFile(xml);
        EXPECT_TRUE(written.error.empty()) << written.error;
        const std::string newHtml = testsupport::ReadText(html);
        EXPECT_EQ(newHtml.substr(newHtml.size() - std::min<std::size_t>(newHtml.size(), 8)), "</html>\n");
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.insert(entry.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{"r.xml", "r.html", "Powerlink_Logo.jpg"}));
    }
}

TEST_F(MainWindowTest, ATestChosenInTheTreeSelectsItsPartOfTheLog)
{
    auto window = ReadyWindow(stack);
    ASSERT_TRUE(Run(*window, {kT1, "Testcase_3_2_1_T2"}));
    auto* tree = window->findChild<QTreeView*>("testTree");
    auto* log = window->findChild<QTextEdit*>("testLog");
    auto* tabs = window->findChild<QTabWidget*>("tabs");
    const QModelIndex t1 = guitest::FindByToolTip(*tree->model(), kT1);

    tabs->setCurrentIndex(0);
    tree->selectionModel()->select(t1, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(log->textCursor().hasSelection());
    EXPECT_FALSE(window->findChild<QLabel*>("testDescription")->text().isEmpty());

    tabs->setCurrentIndex(3);
    tree->selectionModel()->clearSelection();
    tree->selectionModel()->select(t1, QItemSelectionModel::ClearAndSelect);
    const QStringList lines = log->textCursor().selectedText().split(QChar::ParagraphSeparator);
    ASSERT_GE(lines.size(), 2) << log->toPlainText().toStdString();
    EXPECT_TRUE(lines.front().endsWith("Start of Testcase 'Testcase_3_2_1_T1'")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("End of Testcase 'Testcase_3_2_1_T1'")) << lines.back().toStdString();
    EXPECT_EQ(log->document()->findBlock(log->textCursor().selectionStart()).position(),
              log->textCursor().selectionStart());
    EXPECT_FALSE(lines.join("\n").contains("Testcase_3_2_1_T2"));
}

TEST_F(MainWindowTest, NotificationsFromAWorkerActOnTheWindowsThreadInOrder)
{
    auto window = ReadyWindow(stack);
    ASSERT_TRUE(Run(*window, {kT1}));
    ASSERT_EQ(window->Engine().GetCurrentTestId(), kT1);
    const QString title = QString::fromStdString(GetTestTitle(kT1));
    auto* status = window->findChild<QLabel*>("statusLabel");

    // Called on the window's thread, the slot acts before it returns (Run
    // left nothing queued).
    window->TestCaseUpdate("");
    EXPECT_EQ(status->text(), title);

    // From a worker, each call acts later, on this thread, in order: the text
    // each call finds is the one the call before it left.
    struct Watch : QObject
    {
        QLabel* status;
        QStringList before;
        bool offThread = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
            {
                before << status->text();
                offThread = offThread || QThread::currentThread() != qApp->thread();
            }
            return false;
        }
    } watch;
    watch.status = status;
    window->installEventFilter(&watch);
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            window->TestCaseUpdate(std::to_string(i));
    });
    worker.join();
    EXPECT_EQ(status->text(), title);
    ASSERT_TRUE(ProcessUntil([&] { return status->text() == title + " 99"; }));
    window->removeEventFilter(&watch);
    ASSERT_EQ(watch.before.size(), 100);
    EXPECT_EQ(watch.before[0], title);
    for (int i = 1; i < 100; ++i)
        EXPECT_EQ(watch.before[i], title + " " + QString::number(i - 1));
    EXPECT_FALSE(watch.offThread);
}

TEST_F(MainWindowTest, ConfirmationBoxAnsweredEitherWay)
{
    struct Case
    {
        const char* how;
        ModalAnswerer::Answer answer;
        TestRunState end;
    };
    const Case cases[] = {
        {"Ok", ModalAnswerer::Click(QMessageBox::Ok), RUN_DONE},
        {"Cancel", ModalAnswerer::Click(QMessageBox::Cancel), RUN_ABORTED},
        {"Escape", ModalAnswerer::Key(Qt::Key_Escape), RUN_ABORTED},
        {"close", ModalAnswerer::Close(), RUN_ABORTED},
    };
    auto window = ReadyWindow(stack);
    QAction* run = Action(*window, "actionRunTest");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        ModalAnswerer user;
        user.Then(c.answer);
        ASSERT_TRUE(Run(*window, {kT1, kConfirmId}));
        ASSERT_TRUE(ProcessUntil([&] { return run->text() == "Run Test" && run->isEnabled(); }));
        ASSERT_EQ(user.SeenBoxes().size(), 1u);
        EXPECT_EQ(user.SeenBoxes()[0].title, "User confirmation");
        EXPECT_EQ(user.SeenBoxes()[0].text,
                  QString(kConfirmText) + "\n\nClick 'Ok' to confirm or 'Cancel' to abort test run.");
        EXPECT_EQ(window->Engine().GetRunState(), c.end);
        EXPECT_TRUE(LogText(*window).contains("End of Quarvel Test Run"));
        // The clock stopped with the run.
        const QString clock = Label(*window, "clockLabel");
        QTest::qWait(1100);
        EXPECT_EQ(Label(*window, "clockLabel"), clock);
    }
}

TEST_F(MainWindowTest, LogOrReportFileThatCannotBeReadIsShownNotLost)
{
    auto window = ReadyWindow(stack);
    QAction* run = Action(*window, "actionRunTest");
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));

    gate = false;
    window->Engine().EnableTestCase(kT1, false);
    run->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return window->Engine().GetRunState() == RUN_RUNNING; }));
    std::filesystem::remove(window->Engine().GetLogfileName());
    gate = true;
    ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }));
    EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
    EXPECT_EQ(user.SeenBoxes()[0].text, "No such file or directory");
    // "Run Test" comes back once the stack is down, after the box.
    EXPECT_TRUE(ProcessUntil([&] { return run->isEnabled(); }));
    ASSERT_TRUE(Settle(*window));
    ASSERT_EQ(user.SeenBoxes().size(), 1u);

    auto* tabs = window->findChild<QTabWidget*>("tabs");
    tabs->setCurrentIndex(0);
    window->ReportReady("/nonexistent.html");
    ASSERT_EQ(user.SeenBoxes().size(), 2u);
    EXPECT_EQ(user.SeenBoxes()[1].title, "Info");
    EXPECT_EQ(user.SeenBoxes()[1].text, "No such file or directory");
    EXPECT_EQ(tabs->currentIndex(), 0);
}

// A busy window may act on a run's notifications only after the run has
// ended. Each then still acts as of when it was raised: the log is read
// once, at the run's end (so its "Error" box comes once), after every
// result; a report written later does not read it again.
TEST_F(MainWindowTest, NotificationsActedOnAfterTheRunsEndReadTheLogOnce)
{
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();
    QAction* run = Action(*window, "actionRunTest");
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    int count = 0;
    engine.DisableTestCase(TC_GRP_ALL, count, true);
    engine.EnableTestCase(kT1, false);
    run->trigger();
    // The window's thread does nothing until the run is over: every
    // notification of the run waits in its queue.
    QElapsedTimer waited;
    waited.start();
    while (engine.IsRunBusy() && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(engine.IsRunBusy());
    engine.WaitonTests();
    ASSERT_TRUE(std::filesystem::remove(engine.GetLogfileName()));
    ASSERT_TRUE(guitest::ProcessQueuedCalls());
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
    EXPECT_EQ(user.SeenBoxes()[0].text, "No such file or directory");
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(run->text(), "Run Test");

    // The report's own run-state notification leaves the log alone.
    Report(*window, "after.xml");
    EXPECT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(Label(*window, "statusLabel"), "Report generation done");
}

// After "End of Quarvel Test Run" the engine still switches the stack off
// and takes no new run, XDD or report import until it is done: the window
// offers none of them until then, the status says what it waits for, and
// one asked for anyway (a shortcut, a menu opened before) is refused with
// its reason, the views and the clock kept. Once the stack is down the
// actions come back and a click starts.
TEST_F(MainWindowTest, CommandsTheTearDownWouldRefuseAreOfferedOnlyOnceItIsDone)
{
    // This stack's switch-off is held until the test lets it go; then the
    // engine still waits for two quiet seconds.
    enginetest::FakeStack slowStack;
    std::atomic<bool> switchOffHeld{true};
    slowStack.OnNmtCommand([&switchOffHeld](tNmtEvent event) {
        while (event == kNmtEventSwitchOff && switchOffHeld.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto window = ReadyWindow(slowStack);
    struct Release
    {
        std::atomic<bool>& held;
        ~Release() { held.store(false); }
    } release{switchOffHeld};
    QAction* run = Action(*window, "actionRunTest");
    const char* const held[] = {"actionRunTest", "actionImportXDD", "actionImportReport", "actionPreferences"};
    window->Engine().EnableTestCase(kT1, false);
    run->trigger();
    ASSERT_TRUE(ProcessUntil([&] {
        return Label(*window, "statusLabel") == "End of Quarvel Test Run; stopping the POWERLINK stack ...";
    }));
    ASSERT_TRUE(window->Engine().IsRunBusy());
    ASSERT_TRUE(LogText(*window).contains("End of Quarvel Test Run"));
    for (const char* name : held)
        EXPECT_FALSE(Action(*window, name)->isEnabled()) << name;
    EXPECT_TRUE(Action(*window, "actionGenerateReport")->isEnabled());

    const QString log = LogText(*window);
    window->onRunStopTest();
    EXPECT_EQ(LogText(*window), log);
    EXPECT_EQ(Label(*window, "statusLabel"), "The test run is still stopping the POWERLINK stack; the test run was "
                                             "not started. Please try again when it is done.");
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    const QString report = QString::fromStdString(home / "report.xml");
    answers.push_back(report);
    window->onImportTestReport();
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Import test report");
    EXPECT_EQ(user.SeenBoxes()[0].text, "The test run is still stopping the POWERLINK stack; " + report
                                            + " was not imported.\nPlease import it again when it is done.");
    const QString clock = Label(*window, "clockLabel");
    QTest::qWait(1100);
    EXPECT_EQ(Label(*window, "clockLabel"), clock);

    switchOffHeld.store(false);
    ASSERT_TRUE(ProcessUntil([&] { return run->isEnabled(); }, 20000));
    EXPECT_FALSE(window->Engine().IsRunBusy());
    EXPECT_EQ(Label(*window, "statusLabel"), "End of Quarvel Test Run");
    for (const char* name : held)
        EXPECT_TRUE(Action(*window, name)->isEnabled()) << name;
    run->trigger();
    EXPECT_TRUE(window->Engine().IsRunBusy());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(LogText(*window).contains("End of Quarvel Test Run"));
    // The action may come back on an earlier notification acted on late;
    // the log comes with the run's end.
    ASSERT_TRUE(ProcessUntil([&] {
        return run->isEnabled() && !window->Engine().IsRunBusy()
               && LogText(*window).contains("End of Quarvel Test Run");
    }, 20000));
}

// A stack that keeps sending events after its switch-off: the tear-down
// ends by its deadline, the status says what the window waited for and then
// that the stop was late, and the log tab shows the test log's word on it.
TEST_F(MainWindowTest, ATearDownThatNeverGoesQuietEndsByItsDeadlineAndSaysSo)
{
    enginetest::FakeStack chattyStack;
    std::atomic<bool> chatting{true};
    std::thread chatter;
    chattyStack.OnNmtCommand([&](tNmtEvent event) {
        if (event != kNmtEventSwitchOff)
            return;
        chattyStack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
        chatter = std::thread([&] {
            while (chatting.load())
            {
                chattyStack.RaiseNodeEvent(1, kNmtNodeEventNmtState, kNmtCsPreOperational1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    });
    auto window = ReadyWindow(chattyStack);
    // Before the window goes: the events reach its engine.
    struct Silence
    {
        std::atomic<bool>& chatting;
        std::thread& chatter;
        ~Silence()
        {
            chatting.store(false);
            if (chatter.joinable())
                chatter.join();
        }
    } silence{chatting, chatter};
    window->Engine().SetStackQuietDeadline(1500);
    QAction* run = Action(*window, "actionRunTest");
    window->Engine().EnableTestCase(kT1, false);
    // A late tear-down is no end the user asked for: it has its box.
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    run->trigger();
    ASSERT_TRUE(ProcessUntil([&] {
        return Label(*window, "statusLabel") == "End of Quarvel Test Run; stopping the POWERLINK stack ...";
    }));
    EXPECT_FALSE(run->isEnabled());
    ASSERT_TRUE(ProcessUntil([&] { return run->isEnabled(); }, 10000));
    EXPECT_FALSE(window->Engine().IsRunBusy());
    EXPECT_EQ(Label(*window, "statusLabel"), "End of Quarvel Test Run; the POWERLINK stack did not stop in time and "
                                             "was shut down anyway (see the test log)");
    EXPECT_TRUE(LogText(*window).contains("[WARN ] The POWERLINK stack did not go quiet within 1500 ms of its "
                                          "switch-off (events still arriving: "))
        << LogText(*window).toStdString();
    for (const char* name : {"actionImportXDD", "actionImportReport", "actionPreferences"})
        EXPECT_TRUE(Action(*window, name)->isEnabled()) << name;
    ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }, 5000));
    EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
    EXPECT_TRUE(user.SeenBoxes()[0].text.startsWith("The POWERLINK stack did not stop in time and was shut down "
                                                    "anyway."))
        << user.SeenBoxes()[0].text.toStdString();
}

TEST_F(MainWindowTest, MissingUserManualIsSaidPlainly)
{
    WriteSettings("none");
    auto window = MakeWindow(stack);
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(home.Path())));
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    Action(*window, "actionUserManual")->trigger();
    QDir::setCurrent(working);
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "UserManual");
    EXPECT_EQ(user.SeenBoxes()[0].text,
              "The user manual " + QString::fromStdString(home / "UserManual.pdf") + " was not found.");
}

TEST_F(MainWindowTest, CycleTimeOfAHandEditedSettingsFileIsClampedAtTheRunStart)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 20}, {42, 42}, {500, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        WriteSettings("none", c.first);
        auto window = MakeWindow(stack);
        answers = {SIMCN_XDD};
        window->onImportXDDFile();
        ASSERT_TRUE(Run(*window, {kT1}));
        EXPECT_EQ(window->Engine().GetNetwork().GetNetworkCycleTime(), c.second);
    }
}

// A report file that is not one (empty, cut short, another document, an XDD
// picked by mistake) keeps the run's and the hand-entered results, and the
// box says why.
TEST_F(MainWindowTest, FailedReportImportKeepsTheResultsAndSaysWhy)
{
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    ASSERT_TRUE(Run(*window, {kT1}));
    const std::string external = s_group_map.at(TC_GRP_EXTERNAL).front();
    engine.AddExternalResult(guitest::Row(external.c_str(), "FAILED", "E_BY_HAND", "FATAL", "entered by hand"));
    window->TestResultUpdate("");
    const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();
    const int rows = table->rowCount();
    ASSERT_GE(rows, 2);

    answers = {QString::fromStdString(home / "whole.xml")};
    window->onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && std::filesystem::exists(home / "whole.html"); }));
    const std::string whole = testsupport::ReadText(home / "whole.xml");

    struct Case
    {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"empty.xml", "", "the file holds no XML element (is empty)"},
        {"truncated.xml", whole.substr(0, whole.size() / 2), "not well-formed XML: line "},
        {"other.xml", "<Other/>", "no test report: its root element is Other, not ResultReport"},
        {"device.xdd", testsupport::ReadText(SIMCN_XDD),
         "no test report: its root element is ISO15745ProfileContainer, not ResultReport"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = home / c.name;
        testsupport::WriteText(path, c.content);
        ModalAnswerer user;
        user.Then(ModalAnswerer::ShootThenClick(QString("importfailed-%1.png").arg(c.name), QMessageBox::Ok));
        answers = {QString::fromStdString(path)};
        window->onImportTestReport();
        ASSERT_TRUE(ProcessUntil([&] { return !user.SeenBoxes().empty(); }));
        EXPECT_EQ(user.SeenBoxes()[0].title, "Error");
        const QString text = user.SeenBoxes()[0].text;
        EXPECT_TRUE(text.startsWith("Import failed!\n" + QString::fromStdString(path) + "\n" + c.reason))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith("\nThe current results are kept.")) << text.toStdString();
        EXPECT_EQ(Label(*window, "statusLabel"), "Import failed!");
        EXPECT_EQ(table->rowCount(), rows);
        EXPECT_FALSE(engine.HasImportedReport());
        EXPECT_TRUE(Action(*window, "actionGenerateReport")->isEnabled());
    }
    TCResult verdict = PASSED;
    EXPECT_TRUE(engine.GetTestCaseResult(external, verdict));
    EXPECT_EQ(verdict, FAILED);
    EXPECT_TRUE(engine.GetTestCaseResult(kT1, verdict));
}

// The tree's icons, the table and the details below it show the list of
// the moment: after an import and after a run's start.
TEST_F(MainWindowTest, EveryViewShowsTheCurrentResultsAfterAnImportOrARunStart)
{
    const char* const kT2 = "Testcase_3_2_1_T2";
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    ASSERT_TRUE(Run(*window, {kT1}));
    answers = {QString::fromStdString(home / "one.xml")};
    window->onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && std::filesystem::exists(home / "one.html"); }));

    auto* table = window->findChild<QTableView*>("testResultTable");
    auto* details = window->findChild<QLabel*>("testResultDetails");
    auto* tree = window->findChild<QTreeView*>("testTree");
    auto* report = window->findChild<QTextBrowser*>("testReport");
    const QModelIndex t2 = guitest::FindByToolTip(*tree->model(), kT2);
    QSignalSpy treeRepaints(tree->model(), &QAbstractItemModel::dataChanged);
    const auto showT2 = [&] {
        guitest::PutResult(engine, kT2, FAILED, COMPLETED, {{"E_T2", Quarvel::FATAL, "broken", "the details of T2"}});
        window->TestResultUpdate("Result");
        window->ReportReady(home / "one.html");
        ASSERT_TRUE(report->toPlainText().contains("Conformance-Test Report"));
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == kT2)
                table->selectRow(row);
        ASSERT_EQ(details->text(), "the details of T2");
        ASSERT_TRUE(tree->model()->data(t2, Qt::DecorationRole).isValid());
        treeRepaints.clear();
    };
    // The imported report's page is not shown: a page beside it may be of
    // other results; "Generate test report" writes the imported one's.
    const auto expectOnlyT1 = [&] {
        EXPECT_EQ(details->text(), "");
        EXPECT_FALSE(tree->model()->data(t2, Qt::DecorationRole).isValid());
        EXPECT_GE(treeRepaints.count(), 1);
        for (int row = 0; row < table->model()->rowCount(); ++row)
            EXPECT_EQ(table->model()->index(row, 0).data().toString(), kT1);
        EXPECT_TRUE(report->toPlainText().isEmpty());
    };

    showT2();
    answers = {QString::fromStdString(home / "one.xml")};
    window->onImportTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return Label(*window, "statusLabel") == "Import done"; }));
    ASSERT_TRUE(Settle(*window));
    expectOnlyT1();

    showT2();
    ASSERT_TRUE(Run(*window, {kT1}));
    expectOnlyT1();

    // A page still being written when the run starts is of the last run's
    // results: it is not shown when it comes; the next one asked for is.
    answers = {QString::fromStdString(home / "two.xml")};
    window->onGenerateTestReport();
    ASSERT_TRUE(Run(*window, {kT1}));
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(report->toPlainText().isEmpty());
    answers = {QString::fromStdString(home / "two.xml")};
    window->onGenerateTestReport();
    EXPECT_TRUE(ProcessUntil([&] { return report->toPlainText().contains("Conformance-Test Report"); }));
}

// The dialogs start where the user last was (the data folder, the default,
// is no such place), and the settings file is neither written nor read as a
// report.
TEST_F(MainWindowTest, FileDialogsStartInTheLastFolderUsedAndRefuseTheSettingsFile)
{
    {
        Settings firstStart(&os, std::string());
        firstStart.SetNetworkInterface("none");
        ASSERT_TRUE(firstStart.SaveSettings(settingsFile));
    }
    auto window = MakeWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    window->onGenerateTestReport();
    window->onImportTestReport();
    window->onImportXDDFile();
    ASSERT_EQ(startFolders.size(), 3u);
    for (const QString& folder : startFolders)
        EXPECT_EQ(folder, QDir::homePath());
    answers = {SIMCN_XDD};
    window->onImportXDDFile();
    ASSERT_TRUE(Run(*window, {kT1}));

    const std::string reports = home / "reports";
    std::filesystem::create_directories(reports);
    for (const std::string& name :
         {settingsFile, appData + "/QuarvelSettings", reports + "/../config/Quarvel/QuarvelSettings.xml"})
    {
        SCOPED_TRACE(name);
        ModalAnswerer user;
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        answers = {QString::fromStdString(name)};
        window->onGenerateTestReport();
        ASSERT_EQ(user.SeenBoxes().size(), 1u);
        EXPECT_EQ(user.SeenBoxes()[0].title, "Settings file");
        EXPECT_TRUE(user.SeenBoxes()[0].text.contains("is Quarvel's settings file; it cannot be used as a test report"))
            << user.SeenBoxes()[0].text.toStdString();
        EXPECT_FALSE(engine.IsReportBusy());
        EXPECT_FALSE(std::filesystem::exists(appData + "/QuarvelSettings.html"));
    }
    {
        ModalAnswerer user;
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        answers = {QString::fromStdString(settingsFile)};
        window->onImportTestReport();
        ASSERT_EQ(user.SeenBoxes().size(), 1u);
        EXPECT_EQ(user.SeenBoxes()[0].title, "Settings file");
        EXPECT_FALSE(engine.IsImportBusy());
    }
    Settings stored(&os, std::string());
    ASSERT_TRUE(stored.LoadSettings(settingsFile));
    EXPECT_EQ(stored.GetNetworkInterface(), "none");

    answers = {QString::fromStdString(reports + "/run.xml")};
    window->onGenerateTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return !engine.IsReportBusy() && std::filesystem::exists(reports + "/run.html"); }));
    const QString xddFolder = QFileInfo(SIMCN_XDD).absolutePath();
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start == 0 ? "same session" : "next start");
        if (start == 1)
        {
            window.reset();
            window = MakeWindow(stack);
        }
        window->onGenerateTestReport();
        EXPECT_EQ(startFolders.back(), QString::fromStdString(reports));
        window->onImportTestReport();
        EXPECT_EQ(startFolders.back(), xddFolder);
        window->onImportXDDFile();
        EXPECT_EQ(startFolders.back(), xddFolder);
    }
}

// A settings file that is there but cannot be read is said once, before the
// window shows, and nothing writes over it behind the user's back.
TEST_F(MainWindowTest, UnreadableSettingsFileIsSaidOnceAndKept)
{
    const std::pair<std::string, const char*> cases[] = {
        {"<QuarvelSettings><NetworkInterface>eth0</QuarvelSettings>", "line 1: "},
        {"", "the file is empty"},
        {"<Other/>", "no element QuarvelSettings"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        testsupport::WriteText(settingsFile, c.first);
        ModalAnswerer user(nullptr);
        user.Then(ModalAnswerer::ShootThenClick("settingsunreadable.png", QMessageBox::Ok));
        user.Then(ModalAnswerer::Press("Cancel"));
        auto window = MakeWindow(stack);
        ASSERT_TRUE(ProcessUntil([&] { return window->isVisible() && user.SeenBoxes().size() == 2; }));
        EXPECT_EQ(user.SeenBoxes()[0].title, "Settings");
        EXPECT_TRUE(user.SeenBoxes()[0].text.startsWith("The settings file " + QString::fromStdString(settingsFile)
                                                        + " cannot be read (" + c.second))
            << user.SeenBoxes()[0].text.toStdString();
        EXPECT_EQ(user.SeenBoxes()[1].title, "Preferences");

        user.Then(ModalAnswerer::Press("Cancel"));
        Action(*window, "actionPreferences")->trigger();
        answers = {SIMCN_XDD};
        window->onImportXDDFile();
        ASSERT_EQ(user.SeenBoxes().size(), 3u);
        EXPECT_EQ(user.SeenBoxes()[2].title, "Preferences");
        EXPECT_EQ(testsupport::ReadText(settingsFile), c.first);
    }

    // Saved from the Preferences, the file is whole again and keeps the
    // folders from then on.
    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    user.Then(ModalAnswerer::Press("Cancel"));
    user.Then(ModalAnswerer::Press("Save Settings"));
    auto window = MakeWindow(stack);
    Action(*window, "actionPreferences")->trigger();
    ASSERT_EQ(user.SeenBoxes().size(), 3u);
    answers = {SIMCN_XDD};
    window->onImportXDDFile();
    Settings stored(&os, std::string());
    ASSERT_TRUE(stored.LoadSettings(settingsFile));
    EXPECT_EQ(stored.GetXDDImportPath(), QFileInfo(SIMCN_XDD).absolutePath().toStdString());
}

// A device description chosen while a report is written is not read then,
// and the box says so rather than blaming the file.
TEST_F(MainWindowTest, XddImportWhileAReportIsWrittenSaysSo)
{
    auto window = ReadyWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    ASSERT_TRUE(Run(*window, {kT1}));
    QAction* run = Action(*window, "actionRunTest");
    // The report's writer waits for a reader of this pipe.
    const std::string pipe = home / "pipe.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    answers = {QString::fromStdString(pipe)};
    window->onGenerateTestReport();
    EXPECT_TRUE(engine.IsReportBusy());

    ModalAnswerer user;
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    answers = {SIMCN_XDD};
    window->onImportXDDFile();
    EXPECT_EQ(user.SeenBoxes().size(), 1u);
    if (!user.SeenBoxes().empty())
    {
        EXPECT_EQ(user.SeenBoxes()[0].title, "Import XDD file");
        EXPECT_EQ(user.SeenBoxes()[0].text, "A test report is being written; " SIMCN_XDD " was not imported.\n"
                                            "Please import it again when the report is done.");
    }
    EXPECT_TRUE(run->isEnabled());

    // Always read, so the writer ends.
    const std::string written = testsupport::ReadText(pipe);
    engine.WaitonReport();
    EXPECT_NE(written.find("<ResultReport"), std::string::npos);
    // The run's results are still shown: read again, the file asks first.
    user.Then(ModalAnswerer::Click(QMessageBox::Yes));
    answers = {SIMCN_XDD};
    window->onImportXDDFile();
    ASSERT_EQ(user.SeenBoxes().size(), 2u);
    EXPECT_EQ(user.SeenBoxes()[1].title, "Discard results?");
    EXPECT_TRUE(run->isEnabled());
}

// Another device description chosen while a run's results are shown asks
// first: No keeps the description and the results, Yes discards them with
// their report and log and reads the new one. Either way a report names the
// device its results were obtained from.
TEST_F(MainWindowTest, AnotherXddAfterARunAsksBeforeTheResultsGo)
{
    const QString other = QString::fromStdString(home / "other.xdd");
    testsupport::WriteText(other.toStdString(), ReadOtherXdd());
    // Both beside each other, as a user would keep them.
    const std::string first = home / "simcn.xdd";
    testsupport::WriteText(first, ReadSimcnXdd());
    WriteSettings("none");
    auto window = MakeWindow(stack);
    answers = {QString::fromStdString(first)};
    window->onImportXDDFile();
    TestCaseManagementGUI& engine = window->Engine();
    const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();
    auto* browser = window->findChild<QTextBrowser*>("testReport");
    const auto vendorShown = [&] { return window->findChild<QLabel*>("vendorValue")->text(); };
    const auto report = [&](const char* name) { return Report(*window, name); };
    ASSERT_TRUE(Run(*window, {kT1}));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_NE(report("a.xml").find("<Vendor name=\"Quarvel\" id=\"0x00000123\"/>"), std::string::npos);
    ASSERT_TRUE(ProcessUntil([&] { return !browser->toPlainText().isEmpty(); }));

    ModalAnswerer user;
    user.Then(ModalAnswerer::ShootThenClick("xdd-discard-question.png", QMessageBox::No));
    answers = {other};
    window->onImportXDDFile();
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_EQ(user.SeenBoxes()[0].title, "Discard results?");
    // The report just written keeps them.
    EXPECT_EQ(user.SeenBoxes()[0].text, "The results shown were obtained with the device description\n"
                                            + QString::fromStdString(first) + ".\n\nImporting " + other
                                            + " discards them; the test report "
                                            + QString::fromStdString(home / "a.xml")
                                            + " keeps them.\n\nDiscard the results and import the new XDD file?");
    EXPECT_EQ(engine.GetXDDFile(), first);
    EXPECT_EQ(vendorShown(), "Quarvel");
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_FALSE(LogText(*window).isEmpty());
    EXPECT_NE(report("no.xml").find("<Vendor name=\"Quarvel\" id=\"0x00000123\"/>"), std::string::npos);

    user.Then(ModalAnswerer::Click(QMessageBox::Yes));
    answers = {other};
    window->onImportXDDFile();
    ASSERT_EQ(user.SeenBoxes().size(), 2u);
    EXPECT_EQ(engine.GetXDDFile(), other.toStdString());
    EXPECT_EQ(vendorShown(), "Other Maker");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(LogText(*window).isEmpty());
    EXPECT_TRUE(browser->toPlainText().isEmpty());
    EXPECT_EQ(Label(*window, "statusLabel"), "Results discarded");
    EXPECT_FALSE(Action(*window, "actionGenerateReport")->isEnabled());
    EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());

    // The next run is the new device's, and so is its report.
    ASSERT_TRUE(Run(*window, {kT1}));
    EXPECT_NE(report("b.xml").find("<Vendor name=\"Other Maker\" id=\"0x00000456\"/>"), std::string::npos);
    EXPECT_EQ(user.SeenBoxes().size(), 2u);
}


// Results of one device beside another device's description (the simulated
// device A, another maker's B). A's report imported while B's XDD is loaded
// sets B aside: the tab shows A and names the report, nothing can be run, a
// hand entry is A's and so is the report. A's XDD takes the results up again
// without a question, and a run keeps their hand-entered result.
TEST_F(MainWindowTest, AnImportedReportShowsItsOwnDeviceBesideAnotherXdd)
{
    const std::string a = home / "a.xdd";
    const std::string b = home / "b.xdd";
    WriteDevices(a, b);
    WriteSettings("none");
    auto window = MakeWindow(stack);
    TestCaseManagementGUI& engine = window->Engine();
    const auto shown = [&](const char* name) { return Label(*window, name); };
    auto* source = window->findChild<QLabel*>("deviceSource");
    const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();

    // No device yet: the menu says what to do and enters nothing.
    {
        ModalAnswerer user(window.get());
        user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        EnterByHand(*window, user, "E_NOWHERE");
        ASSERT_EQ(user.SeenBoxes().size(), 1u);
        EXPECT_EQ(user.SeenBoxes()[0].title, "Add test result");
        EXPECT_TRUE(user.SeenBoxes()[0].text.contains("Import the device's XDD file first"));
        EXPECT_TRUE(engine.GetResultList().results.empty());
        EXPECT_FALSE(Action(*window, "actionGenerateReport")->isEnabled());
    }
    ModalAnswerer user(window.get());

    answers = {QString::fromStdString(a)};
    window->onImportXDDFile();
    EnterByHand(*window, user, "E_OWN_A");
    ASSERT_EQ(table->rowCount(), 1);
    const std::string reportA = Report(*window, "a.xml");
    EXPECT_NE(reportA.find(deviceA), std::string::npos);
    EXPECT_NE(reportA.find("E_OWN_A"), std::string::npos);

    user.Then(ModalAnswerer::Click(QMessageBox::Yes));
    answers = {QString::fromStdString(b)};
    window->onImportXDDFile();
    ASSERT_EQ(shown("vendorValue"), "Other Maker");
    ASSERT_EQ(table->rowCount(), 0);

    answers = {QString::fromStdString(home / "a.xml")};
    window->onImportTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return shown("vendorValue") == "Quarvel"; }));
    EXPECT_EQ(shown("productNameValue"), "quarvel-simcn");
    EXPECT_EQ(shown("fileNameValue"), "simcn.xdd");
    EXPECT_EQ(shown("creationDateValue"), "2026-12-14");
    EXPECT_EQ(shown("fileVersionValue"), "1.00");
    EXPECT_EQ(shown("familyValue"), "<not available>");
    EXPECT_EQ(shown("fileCreatorValue"), "<not available>");
    EXPECT_EQ(source->text(), QString::fromStdString("From test report: " + home / "a.xml"));
    EXPECT_FALSE(source->isHidden());
    EXPECT_FALSE(engine.IsXDDLoaded());
    EXPECT_FALSE(Action(*window, "actionRunTest")->isEnabled());
    auto* tabs = window->findChild<QTabWidget*>();
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    guitest::SaveScreenshot(*window, "device-from-report.png");

    // A hand entry now is A's, and so is the report.
    EnterByHand(*window, user, "E_OWN_A2");
    EXPECT_EQ(table->rowCount(), 2);
    const std::string handA = Report(*window, "a2.xml");
    EXPECT_NE(handA.find(deviceA), std::string::npos);
    EXPECT_EQ(handA.find(deviceB), std::string::npos);
    EXPECT_NE(handA.find("E_OWN_A2"), std::string::npos);

    // A file that cannot be read asks nothing: its box names the fault, and
    // the results keep their device.
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    answers = {QString::fromStdString(home / "missing.xdd")};
    window->onImportXDDFile();
    ASSERT_FALSE(user.SeenBoxes().empty());
    EXPECT_EQ(user.SeenBoxes().back().title, "Critical");
    EXPECT_EQ(shown("vendorValue"), "Quarvel");
    EXPECT_FALSE(source->isHidden());
    EXPECT_EQ(table->rowCount(), 2);

    // A's XDD: the same device, no question; the tab shows the XDD.
    const std::size_t boxes = user.SeenBoxes().size();
    answers = {QString::fromStdString(a)};
    window->onImportXDDFile();
    EXPECT_EQ(user.SeenBoxes().size(), boxes);
    EXPECT_TRUE(source->isHidden());
    EXPECT_EQ(shown("vendorValue"), "Quarvel");
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());
    ASSERT_TRUE(Run(*window, {kT1}));
    const std::string completed = Report(*window, "completed.xml");
    EXPECT_NE(completed.find(deviceA), std::string::npos);
    EXPECT_NE(completed.find("E_OWN_A2"), std::string::npos);
    EXPECT_NE(completed.find(kT1), std::string::npos);

    // The same device's report over its loaded XDD keeps the XDD.
    answers = {QString::fromStdString(home / "a.xml")};
    window->onImportTestReport();
    ASSERT_TRUE(ProcessUntil([&] { return Label(*window, "statusLabel") == "Import done"; }));
    ASSERT_TRUE(Settle(*window));
    EXPECT_TRUE(engine.IsXDDLoaded());
    EXPECT_TRUE(source->isHidden());
    EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());
    ASSERT_TRUE(Run(*window, {kT1}));
    EXPECT_NE(Report(*window, "again.xml").find("E_OWN_A\""), std::string::npos);
    EXPECT_EQ(user.SeenBoxes().size(), boxes);
}

// A's report imported over B's XDD, then B's XDD again: asked as after a
// run. No keeps A's results and A in the tab (B is not loaded); Yes discards
// them, and a run of B's IdentResponse test gives a report of B alone.
TEST_F(MainWindowTest, AnotherXddOverAnImportedReportAsksBeforeItsResultsGo)
{
    const std::string a = home / "a.xdd";
    const std::string b = home / "b.xdd";
    WriteDevices(a, b);
    const std::string reportFile = home / "a.xml";
    WriteSettings("none");
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes})
    {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        auto window = MakeWindow(stack);
        TestCaseManagementGUI& engine = window->Engine();
        ModalAnswerer user(window.get());
        const auto shown = [&](const char* name) { return Label(*window, name); };
        const QAbstractItemModel* table = window->findChild<QTableView*>("testResultTable")->model();
        answers = {QString::fromStdString(a)};
        window->onImportXDDFile();
        EnterByHand(*window, user, "E_OWN_A");
        ASSERT_NE(Report(*window, "a.xml").find(deviceA), std::string::npos);
        user.Then(ModalAnswerer::Click(QMessageBox::Yes));
        answers = {QString::fromStdString(b)};
        window->onImportXDDFile();
        // The dialog of the hand entry, then the question.
        ASSERT_EQ(user.SeenBoxes().size(), 2u);
        answers = {QString::fromStdString(reportFile)};
        window->onImportTestReport();
        ASSERT_TRUE(ProcessUntil([&] { return shown("vendorValue") == "Quarvel"; }));
        ASSERT_EQ(table->rowCount(), 1);

        if (answer == QMessageBox::No)
            user.Then(ModalAnswerer::Click(answer));
        else
            user.Then(ModalAnswerer::ShootThenClick("xdd-over-report-question.png", answer));
        answers = {QString::fromStdString(b)};
        window->onImportXDDFile();
        ASSERT_EQ(user.SeenBoxes().size(), 3u);
        EXPECT_EQ(user.SeenBoxes()[2].title, "Discard results?");
        EXPECT_EQ(user.SeenBoxes()[2].text,
                  QString::fromStdString("The results shown were imported from the test report\n" + reportFile
                                         + "\nof the device quarvel-simcn (0x00005143), vendor Quarvel (0x00000123)."
                                           "\n\nImporting " + b + " discards them; the test report " + reportFile
                                         + " keeps them.\n\nDiscard the results and import the new XDD file?"));
        if (answer == QMessageBox::No)
        {
            EXPECT_EQ(shown("vendorValue"), "Quarvel");
            EXPECT_FALSE(window->findChild<QLabel*>("deviceSource")->isHidden());
            EXPECT_EQ(table->rowCount(), 1);
            EXPECT_FALSE(engine.IsXDDLoaded());
            EXPECT_FALSE(Action(*window, "actionRunTest")->isEnabled());
            const std::string kept = Report(*window, "kept.xml");
            EXPECT_NE(kept.find(deviceA), std::string::npos);
            EXPECT_NE(kept.find("E_OWN_A"), std::string::npos);
            continue;
        }
        EXPECT_EQ(shown("vendorValue"), "Other Maker");
        EXPECT_TRUE(window->findChild<QLabel*>("deviceSource")->isHidden());
        EXPECT_EQ(table->rowCount(), 0);
        EXPECT_EQ(Label(*window, "statusLabel"), "Results discarded");
        EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());
        ASSERT_TRUE(Run(*window, {kT1}));
        const std::string reportB = Report(*window, "b.xml");
        EXPECT_NE(reportB.find(deviceB), std::string::npos);
        EXPECT_EQ(reportB.find("E_OWN_A"), std::string::npos);
        EXPECT_EQ(reportB.find(deviceA), std::string::npos);
        EXPECT_EQ(user.SeenBoxes().size(), 3u);
    }
}
} // namespace

// A run whose stack threads were refused real-time priority: one warning box
// per run, which does not hold the run up; none for a run that had it.
TEST_F(MainWindowTest, RunWithoutRealTimePriorityWarnsOncePerRun)
{
    auto window = ReadyWindow(stack);
    const auto boxes = [&] {
        std::vector<QMessageBox*> shown;
        for (QMessageBox* box : window->findChildren<QMessageBox*>("runWarning"))
            if (box->isVisible())
                shown.push_back(box);
        return shown;
    };
    for (const char* refused : {"capture, kernel event", "capture, kernel event", ""})
    {
        SCOPED_TRACE(refused);
        stack.SetRefusedPriorityThreads(refused);
        ASSERT_TRUE(Run(*window, {kT1}));
        QCoreApplication::processEvents();
        if (*refused == '\0')
        {
            EXPECT_TRUE(boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes().size(), 1u);
        QMessageBox* box = boxes()[0];
        EXPECT_EQ(box->windowTitle(), "Warning");
        EXPECT_TRUE(box->text().startsWith("Run without real-time priority: timing and frame-loss verdicts are not "
                                           "reliable.\nThreads without real-time priority: capture, kernel event.\n"))
            << box->text().toStdString();
        EXPECT_FALSE(box->isModal());
        guitest::SaveScreenshot(*box, "run-without-priority.png");
        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(ProcessUntil([&] { return boxes().empty(); }));
    }
    stack.SetRefusedPriorityThreads("");
}

namespace
{

// Node 1's record as the driver notes it: asked in vain since `firstNs`.
tEdrvNodeSilence SilentFrom(std::int64_t firstNs)
{
    return {firstNs - 5000000, firstNs, firstNs, 0x05, 0x02, 0x05, 0x02};
}

// The same after the MN reset it (NMTResetConfiguration) at `resetNs`.
tEdrvNodeSilence ResetFrom(std::int64_t resetNs)
{
    tEdrvNodeSilence silence{resetNs - 5000000, resetNs + 1000000, resetNs + 1000000, 0x05, 0x01, 0x05, 0x01};
    silence.lastResetNs = resetNs;
    silence.lastResetCommand = 0x2A;
    return silence;
}

using guitest::NotRunRow;

// Every row of the result table: test, error and description.
std::vector<std::string> TableRows(MainWindow& window)
{
    const QAbstractItemModel* table = window.findChild<QTableView*>("testResultTable")->model();
    std::vector<std::string> rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.push_back((table->index(row, 0).data().toString() + " | " + table->index(row, 2).data().toString()
                        + " | " + table->index(row, 4).data().toString())
                           .toStdString());
    return rows;
}

// The page from its verdict counts on: what a report read back must say again.
std::string StatisticsAndResults(const std::string& page)
{
    const std::size_t at = page.find("<h3>Test-Statistics</h3>");
    return at == std::string::npos ? std::string() : page.substr(at);
}

} // namespace

// However a run ends, the user reads the same of it in the result table, the
// status bar (once the run is over), the report's "Not run:" row and the
// report read back into the window (its rows, and its page written again): a
// run that something other than the user cut short says so and why in each;
// a whole run and the user's Stop keep the plain end.
TEST_F(MainWindowTest, HowARunEndedIsReadAlikeInTheTableTheStatusBarTheReportAndItsImport)
{
    const char* const kT2 = "Testcase_3_2_1_T2";
    const std::string kEnd = "End of Quarvel Test Run";
    struct Case
    {
        const char* name;
        std::function<void(enginetest::ScriptedTest& first, MainWindow& window)> arrange;
        bool box;               // the run ends with a box, answered Ok
        const char* remark;     // prefix of the one remark in the table; "": none
        const char* notRun;     // prefix of the page's "Not run:" row; "": none
        bool early;             // the status bar says the run ended early
    };
    const auto faultInRun = [this](const char* fault, tEdrvFaultKind kind) {
        return [this, fault, kind](enginetest::ScriptedTest& first, MainWindow&) {
            first.run = [this, fault, kind](enginetest::ScriptedTest& self, TestCaseResultBase&) {
                stack.ReportDriverFault(fault, kind);
                return self.SleepFlushEvents(30000);
            };
        };
    };
    const Case cases[] = {
        {"every test ran", [](enginetest::ScriptedTest&, MainWindow&) {}, false, "", "", false},
        {"the user's Stop",
         [](enginetest::ScriptedTest& first, MainWindow& window) {
             first.run = [&window](enginetest::ScriptedTest& self, TestCaseResultBase&) {
                 QMetaObject::invokeMethod(&window, [&window] { window.onRunStopTest(); }, Qt::QueuedConnection);
                 return self.SleepFlushEvents(30000);
             };
         },
         false, "cancelled: user abort", "1 of 2 enabled tests did not run: Testcase 'Testcase_3_2_1_T1' cancelled: user abort",
         false},
        {"the device fell silent in the test's own wait",
         [this](enginetest::ScriptedTest& first, MainWindow&) {
             first.run = [this](enginetest::ScriptedTest& self, TestCaseResultBase& result) {
                 stack.SetNodeSilence(ResetFrom(TestCaseBase::GetTimeInNS()));
                 int value = 0;
                 {
                     const TestCaseBase::SilenceIsTheTest judged(self);
                     EXPECT_EQ(self.WaitOnTestEvent(value, 2500), TC_RET_FAILED);
                 }
                 result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "No IdentResponse", "");
                 return TC_RET_OK;
             };
         },
         true, "the run ended after this test: the device does not answer (no IdentResponse since ",
         "1 of 2 enabled tests did not run: the device does not answer after Testcase 'Testcase_3_2_1_T1' (no "
         "IdentResponse since ",
         true},
        {"the device fell silent after the test's verdict",
         [this](enginetest::ScriptedTest& first, MainWindow&) {
             first.finish = [this](enginetest::ScriptedTest&) {
                 stack.SetNodeSilence(SilentFrom(TestCaseBase::GetTimeInNS()));
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
             };
         },
         true,
         "cancelled: the device does not answer (no StatusResponse since ",  // the test's end waits and cancels it
         "1 of 2 enabled tests did not run: Testcase 'Testcase_3_2_1_T1' cancelled: the device does not answer (no "
         "StatusResponse since ",
         true},
        {"the link went down", faultInRun("no carrier on veth-mn", kEdrvFaultNoCarrier), true,
         "cancelled: link to the device: no carrier on veth-mn",
         "1 of 2 enabled tests did not run: Testcase 'Testcase_3_2_1_T1' cancelled: link to the device: no carrier "
         "on veth-mn",
         true},
        {"the tester fell behind", faultInRun("the capture on veth-mn has read no frame for 2 s", kEdrvFaultTester),
         true, "cancelled: tester: the capture on veth-mn has read no frame for 2 s",
         "1 of 2 enabled tests did not run: Testcase 'Testcase_3_2_1_T1' cancelled: tester: the capture on veth-mn",
         true},
        {"a preparation failed",
         [](enginetest::ScriptedTest& first, MainWindow&) {
             first.prepare = [](enginetest::ScriptedTest& self, TestCaseResultBase&) {
                 self.NoteFailure("configuring node 1 failed: the device refused an entry");
                 return TC_RET_FAILED;
             };
         },
         true, "cancelled: preparation failed: configuring node 1 failed: the device refused an entry",
         "1 of 2 enabled tests did not run: Testcase 'Testcase_3_2_1_T1' cancelled: preparation failed", true},
    };
    WriteSettings("none");
    {
        // A reset time-out of 2 s, so that a silence after the MN's reset is
        // judged within the test's wait.
        std::string text = testsupport::ReadText(settingsFile);
        const std::size_t at = text.find(">10000</PowerDownUpTime>");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 6, ">2000");
        testsupport::WriteText(settingsFile, text);
    }
    int number = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        enginetest::ScriptedTest* first = nullptr;
        auto window = MakeWindow(stack, true, [&first, kT2](TestCaseManagement& m) {
            auto test = std::make_unique<enginetest::ScriptedTest>(kT1);
            first = test.get();
            m.AddTestCase(std::move(test));
            m.AddTestCase(std::make_unique<enginetest::ScriptedTest>(kT2));
        });
        answers.push_back(SIMCN_XDD);
        window->onImportXDDFile();
        ASSERT_NE(first, nullptr);
        c.arrange(*first, *window);
        ModalAnswerer user;
        if (c.box)
            user.Then(ModalAnswerer::Click(QMessageBox::Ok));
        ASSERT_TRUE(Run(*window, {kT1, kT2}));
        ASSERT_TRUE(ProcessUntil([&] { return !window->Engine().IsRunBusy(); }));
        ASSERT_TRUE(Settle(*window));
        EXPECT_EQ(user.SeenBoxes().size(), c.box ? 1u : 0u);

        const std::vector<std::string> live = TableRows(*window);
        const std::string status = Label(*window, "statusLabel").toStdString();
        const std::string name = "run" + std::to_string(++number);
        const std::string xml = Report(*window, (name + ".xml").c_str());
        const std::string page = testsupport::ReadText(home / (name + ".html"));
        // The XML names a cause of the run's end only where it had one: a
        // run that went through its list claims none.
        {
            const TestCaseManagement::RunEnding ending = window->Engine().GetRunEnding();
            const std::size_t runEnd = xml.find("<RunEnd ");
            ASSERT_NE(runEnd, std::string::npos) << xml;
            const std::string element = xml.substr(runEnd, xml.find('>', runEnd) - runEnd);
            EXPECT_EQ(element.find(" cause=\"") != std::string::npos, !ending.cause.empty() || ending.notRun != 0)
                << element;
        }

        // The table: the row of the test the run ended at says why.
        std::vector<std::string> remarks;
        for (const std::string& row : live)
            if (row.find(" |  | ") != std::string::npos && row.size() > row.find(" |  | ") + 6)
                remarks.push_back(row.substr(row.find(" |  | ") + 6));
        if (*c.remark == '\0')
            EXPECT_TRUE(remarks.empty()) << remarks.front();
        else if (remarks.size() != 1u)
            ADD_FAILURE() << remarks.size() << " remarks in " << live.size() << " rows";
        else
            EXPECT_EQ(remarks[0].rfind(c.remark, 0), 0u) << remarks[0];
        // The report's "Not run:" row, and the status bar in its words.
        const std::string notRun = NotRunRow(page);
        if (*c.notRun == '\0')
            EXPECT_EQ(notRun, "");
        else
            EXPECT_EQ(notRun.rfind(c.notRun, 0), 0u) << notRun;
        if (c.early)
        {
            const TestCaseManagement::RunEnding ending = window->Engine().GetRunEnding();
            std::string expected = kEnd + ": the run ended early: ";
            if (ending.notRun != 0)
                expected += std::to_string(ending.notRun) + " of 2 enabled tests did not run: ";
            EXPECT_EQ(status, expected + ending.cause);
            EXPECT_FALSE(ending.cause.empty());
            if (!notRun.empty())
                EXPECT_EQ(status, kEnd + ": the run ended early: " + notRun);
        }
        else
            EXPECT_EQ(status, kEnd);

        // The report read back says all of it again.
        answers = {QString::fromStdString(home / (name + ".xml"))};
        window->onImportTestReport();
        ASSERT_TRUE(ProcessUntil([&] { return Label(*window, "statusLabel") == "Import done"; }));
        ASSERT_TRUE(Settle(*window));
        EXPECT_EQ(TableRows(*window), live);
        Report(*window, (name + "-again.xml").c_str());
        const std::string again = testsupport::ReadText(home / (name + "-again.html"));
        EXPECT_EQ(StatisticsAndResults(again), StatisticsAndResults(page));
        EXPECT_FALSE(StatisticsAndResults(page).empty());

        window->close();
        window.reset();
        stack.SetNodeSilence(tEdrvNodeSilence{});
        stack.SetDriverFault("");
    }
}
