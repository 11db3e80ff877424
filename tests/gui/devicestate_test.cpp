// The main window's device states on their main paths (the whole table of
// states and actions is tests/gui/devicestatetable_test.cpp, on the engine):
// an imported report whose rows were all removed lends its device to nothing,
// an XDD that cannot be read changes nothing in any state, another device's
// XDD is asked about with both answers wherever results would go, and the
// texts around them say what is true. Devices: A, the simulated device; B,
// another maker's.
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QTextEdit>

#include "engine/testcatalogue.h"
#include "foundation/settings.h"
#include "gui/deviceinformationtab.h"
#include "gui/displaytexts.h"
#include "gui/mainwindow.h"
#include "gui/testcasetreeview.h"
#include "gui/testresultspage.h"
#include "gui/testresulttablemodel.h"
#include "guitestsupport.h"
#include "modalanswerer.h"
#include "scriptedtests.h"
#include "windowactions.h"
#include "../foundation/temp_folder.h"

namespace devicestatewindow
{
namespace
{

using namespace Quarvel;
using guitest::ModalAnswerer;
using guitest::Action;
using guitest::EnterByHand;
using guitest::Label;
using guitest::Settle;
using guitest::ProcessUntil;

const char* const kRunId = "Testcase_3_2_1_T1";
const std::string kDeviceA = "<Vendor name=\"Quarvel\" id=\"0x00000123\"/>";
const std::string kDeviceB = "<Vendor name=\"Other Maker\" id=\"0x00000456\"/>";

// What the window shows of the device and its results.
struct View
{
    QStringList device;  // every value of "Device information", and its source line
    QStringList rows;    // every row of "Test results"
    bool runEnabled;
    bool reportEnabled;

    bool operator==(const View& other) const
    {
        return device == other.device && rows == other.rows && runEnabled == other.runEnabled
            && reportEnabled == other.reportEnabled;
    }
};

std::ostream& operator<<(std::ostream& out, const View& view)
{
    return out << view.device.join(" | ").toStdString() << " / rows: " << view.rows.join(" | ").toStdString()
               << " / run " << view.runEnabled << " / report " << view.reportEnabled;
}

class DeviceStateWindow : public ::testing::Test
{
protected:
    DeviceStateWindow()
    {
        std::filesystem::create_directories(home / "config/Quarvel");
        QApplication::setQuitOnLastWindowClosed(false);
        Settings settings(&os, home / "config/Quarvel/QuarvelSettings.xml");
        settings.SetNetworkInterface("none");
        EXPECT_TRUE(settings.SaveSettings(home / "config/Quarvel/QuarvelSettings.xml"));
        const std::string simcn = testsupport::ReadText(SIMCN_XDD);
        std::string other = simcn;
        for (const auto& change : {std::make_pair("Quarvel</vendorName>", "Other Maker</vendorName>"),
                                   std::make_pair("0x00000123</vendorID>", "0x00000456</vendorID>"),
                                   std::make_pair("quarvel-simcn</productName>", "other-device</productName>")})
        {
            const std::size_t at = other.find(change.first);
            EXPECT_NE(at, std::string::npos) << change.first;
            if (at != std::string::npos)
                other.replace(at, std::strlen(change.first), change.second);
        }
        testsupport::WriteText(xddA, simcn);
        testsupport::WriteText(xddB, other);
        testsupport::WriteText(xddCut, simcn.substr(0, simcn.size() / 2));
        testsupport::WriteText(xddWords, "just some words\n");
    }

    std::unique_ptr<MainWindow> MakeWindow()
    {
        MainWindow::Parts parts;
        parts.registration = [](TestCaseManagement& m) { guitest::RegisterStatusTests(m, 2); };
        parts.stack = &stack;
        parts.chooseFile = [this](QWidget*, const QString&, const QString&, const QString&, bool) {
            if (answers.empty())
                return QString();
            const QString answer = answers.front();
            answers.pop_front();
            return answer;
        };
        auto window = std::make_unique<MainWindow>(&os, nullptr, std::move(parts));
        window->Engine().EnableConsoleLog(false);
        window->show();
        return window;
    }

    void ImportXdd(MainWindow& window, const std::string& path)
    {
        answers = {QString::fromStdString(path)};
        window.onImportXDDFile();
    }

    // Imports the report and waits for its end, done or failed.
    void ImportReport(MainWindow& window, const std::string& path)
    {
        answers = {QString::fromStdString(path)};
        window.onImportTestReport();
        EXPECT_TRUE(ProcessUntil([&] { return !window.Engine().IsImportBusy() && Status(window).startsWith("Import"); }));
        Settle(window);
    }

    // "Generate test report"; returns its XML.
    std::string Report(MainWindow& window, const char* name)
    {
        answers = {QString::fromStdString(home / name)};
        window.onGenerateTestReport();
        EXPECT_TRUE(ProcessUntil([&] { return !window.Engine().IsReportBusy() && std::filesystem::exists(home / name); }));
        Settle(window);
        return testsupport::ReadText(home / name);
    }

    // "Remove test result" on every row of the results page.
    static void RemoveEveryRow(MainWindow& window)
    {
        auto* page = window.findChild<TestResultsPage*>();
        const QAbstractItemModel* model = page->Table()->model();
        for (int left = model->rowCount(); left > 0; --left)
            page->RemoveTestResult(model->index(0, 0));
    }

    // Runs the first test alone to its end.
    static bool Run(MainWindow& window)
    {
        TestCaseManagementGUI& engine = window.Engine();
        int count = 0;
        engine.DisableTestCase(TC_GRP_ALL, count, true);
        engine.EnableTestCase(kRunId, false);
        Action(window, "actionRunTest")->trigger();
        const bool ended = ProcessUntil([&] {
            return engine.IsTestCompleted() && !engine.IsRunBusy()
                && window.findChild<QTextEdit*>("testLog")->toPlainText().contains("End of Quarvel Test Run");
        });
        Settle(window);
        return ended;
    }

    static QString Status(MainWindow& window) { return Label(window, "statusLabel"); }

    static View ViewOf(MainWindow& window)
    {
        View view;
        auto* tab = window.findChild<DeviceInformationTab*>("deviceInformationTab");
        for (const QLabel* label : tab->findChildren<QLabel*>())
            if (!label->objectName().isEmpty())
                view.device << label->objectName() + "=" + (label->isHidden() ? QString("(hidden)") : label->text());
        const QAbstractItemModel* table = window.findChild<QTableView*>("testResultTable")->model();
        for (int row = 0; row < table->rowCount(); ++row)
        {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells << table->index(row, column).data().toString();
            view.rows << cells.join(",");
        }
        view.runEnabled = Action(window, "actionRunTest")->isEnabled();
        view.reportEnabled = Action(window, "actionGenerateReport")->isEnabled();
        return view;
    }

    testsupport::TempFolder home;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    OSWrapper os;
    guitest::QuietStack stack;
    std::deque<QString> answers;
    const std::string xddA = home / "a.xdd";
    const std::string xddB = home / "b.xdd";
    const std::string xddCut = home / "cut.xdd";
    const std::string xddWords = home / "words.xdd";
};

// Issue 45, item 1, and its two siblings: A's report imported (beside A's
// XDD, beside B's XDD set aside, or with no XDD), its one row removed, then
// B's XDD: nothing is asked (no result would go), B is the device, and a hand
// entry and a run with it are B's, in the tab, the table and the report.
TEST_F(DeviceStateWindow, AnEmptiedImportLendsItsDeviceToNoLaterResult)
{
    struct Case
    {
        const char* name;
        const std::string* xddBefore;  // loaded when the report is imported; null: none
    };
    // A's report first, from a window of its own.
    {
        auto maker = MakeWindow();
        ModalAnswerer user(maker.get());
        ImportXdd(*maker, xddA);
        EnterByHand(*maker, user, "E_OWN_A");
        ASSERT_NE(Report(*maker, "a.xml").find(kDeviceA), std::string::npos);
    }
    const Case cases[] = {{"beside A's XDD", &xddA}, {"beside B's XDD set aside", &xddB}, {"with no XDD", nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto window = MakeWindow();
        ModalAnswerer user(window.get());
        if (c.xddBefore)
            ImportXdd(*window, *c.xddBefore);
        ImportReport(*window, home / "a.xml");
        ASSERT_EQ(Status(*window), "Import done");
        ASSERT_EQ(ViewOf(*window).rows.size(), 1);
        RemoveEveryRow(*window);
        ASSERT_TRUE(ViewOf(*window).rows.isEmpty());

        ImportXdd(*window, xddB);
        EXPECT_TRUE(user.SeenBoxes().empty()) << user.SeenBoxes().front().title.toStdString();
        EXPECT_EQ(Label(*window, "vendorValue"), "Other Maker");
        EXPECT_TRUE(window->findChild<QLabel*>("deviceSource")->isHidden());
        EXPECT_FALSE(window->Engine().HasImportedReport());
        EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());

        EnterByHand(*window, user, "E_OWN_B");
        const std::string hand = Report(*window, "b.xml");
        EXPECT_NE(hand.find(kDeviceB), std::string::npos);
        EXPECT_EQ(hand.find(kDeviceA), std::string::npos);
        EXPECT_NE(hand.find("E_OWN_B"), std::string::npos);

        ASSERT_TRUE(Run(*window));
        const std::string run = Report(*window, "b-run.xml");
        EXPECT_NE(run.find(kDeviceB), std::string::npos);
        EXPECT_NE(run.find("E_OWN_B"), std::string::npos) << "the run dropped the hand entry";
        EXPECT_NE(run.find(kRunId), std::string::npos);
        EXPECT_EQ(user.SeenBoxes().size(), 1u);  // the hand entry's dialog
    }
}

// A failed XDD import in every state: one "Could not import" box naming the
// fault, no question, and the window as before (tab, results, Run, report).
// Then B's XDD, with both answers where the window asks: No keeps all of it,
// Yes leaves B alone; where nothing would go, B is read without a question.
TEST_F(DeviceStateWindow, AFailedXddChangesNothingAndAnotherDeviceIsAskedForInEveryState)
{
    // A's report with one hand entry, from a window of its own.
    {
        auto maker = MakeWindow();
        ModalAnswerer user(maker.get());
        ImportXdd(*maker, xddA);
        EnterByHand(*maker, user, "E_OWN_A");
        ASSERT_NE(Report(*maker, "a.xml").find(kDeviceA), std::string::npos);
    }
    const std::string reportA = home / "a.xml";
    struct State
    {
        const char* name;
        bool results;
        std::function<void(MainWindow&, ModalAnswerer&)> make;
    };
    const State states[] = {
        {"no device", false, [](MainWindow&, ModalAnswerer&) {}},
        {"A's XDD", false, [this](MainWindow& w, ModalAnswerer&) { ImportXdd(w, xddA); }},
        {"A's XDD and a run's results", true,
         [this](MainWindow& w, ModalAnswerer&) {
             ImportXdd(w, xddA);
             ASSERT_TRUE(Run(w));
         }},
        {"A's XDD, a hand entry and its report", true,
         [this](MainWindow& w, ModalAnswerer& user) {
             ImportXdd(w, xddA);
             EnterByHand(w, user, "E_OWN_A2");
             Report(w, "a2.xml");
         }},
        {"A's report", true, [this, reportA](MainWindow& w, ModalAnswerer&) { ImportReport(w, reportA); }},
        {"A's report emptied", false,
         [this, reportA](MainWindow& w, ModalAnswerer&) {
             ImportReport(w, reportA);
             RemoveEveryRow(w);
         }},
        {"A's report over A's XDD", true,
         [this, reportA](MainWindow& w, ModalAnswerer&) {
             ImportXdd(w, xddA);
             ImportReport(w, reportA);
         }},
        {"A's report, B's XDD set aside", true,
         [this, reportA](MainWindow& w, ModalAnswerer&) {
             ImportXdd(w, xddB);
             ImportReport(w, reportA);
         }},
    };
    for (const State& state : states)
    {
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes})
        {
            // Where nothing is asked, one pass is enough.
            if (!state.results && answer == QMessageBox::Yes)
                continue;
            const char* const answerName = answer == QMessageBox::Yes ? "Yes" : "No";
            SCOPED_TRACE(std::string(state.name) + ", then B's XDD answered " + answerName);
            auto window = MakeWindow();
            ModalAnswerer user(window.get());
            state.make(*window, user);
            const std::size_t made = user.SeenBoxes().size();
            const View before = ViewOf(*window);
            const QString status = Status(*window);
            std::size_t seen = made;
            for (const std::string& bad : {xddCut, xddWords})
            {
                user.Then(ModalAnswerer::Click(QMessageBox::Ok));
                ImportXdd(*window, bad);
                ASSERT_EQ(user.SeenBoxes().size(), ++seen) << bad;
                const guitest::Seen& box = user.SeenBoxes().back();
                EXPECT_EQ(box.title, "Critical");
                EXPECT_TRUE(box.text.startsWith("Could not import " + QString::fromStdString(bad) + "\nnot readable as XML, line "))
                    << box.text.toStdString();
                EXPECT_EQ(ViewOf(*window), before) << bad;
                EXPECT_EQ(Status(*window), status);
            }

            const bool asks = state.results;
            if (asks)
                user.Then(ModalAnswerer::Click(answer));
            ImportXdd(*window, xddB);
            ASSERT_EQ(user.SeenBoxes().size(), seen + (asks ? 1u : 0u));
            if (asks)
            {
                EXPECT_EQ(user.SeenBoxes().back().title, "Discard results?");
            }
            if (asks && answer == QMessageBox::No)
            {
                EXPECT_EQ(ViewOf(*window), before);
                continue;
            }
            EXPECT_EQ(Label(*window, "vendorValue"), "Other Maker");
            EXPECT_TRUE(window->findChild<QLabel*>("deviceSource")->isHidden());
            EXPECT_TRUE(ViewOf(*window).rows.isEmpty());
            EXPECT_TRUE(Action(*window, "actionRunTest")->isEnabled());
            EXPECT_EQ(Status(*window), asks ? "Results discarded" : "XDD file imported");
        }
    }
}

// "Import test report ..." in every state with results: where no report
// holds them (a run's, a hand entry after a report, a hand entry on an
// imported report) it asks "Discard results?" in the XDD import's words; No
// keeps all of the window (results, device tab, report and log tabs, status
// and clock), Yes imports. Where a report holds them, or there are none, it
// imports at once. A file that is no whole report asks nothing and keeps it
// all but the status.
TEST_F(DeviceStateWindow, ImportingAReportAsksBeforeResultsNoReportHoldsGo)
{
    // A's and B's reports, each with one hand entry.
    for (const auto& made : {std::make_pair(&xddA, "a.xml"), std::make_pair(&xddB, "b.xml")})
    {
        auto maker = MakeWindow();
        ModalAnswerer user(maker.get());
        ImportXdd(*maker, *made.first);
        EnterByHand(*maker, user, "E_OWN");
        Report(*maker, made.second);
    }
    const std::string reportA = home / "a.xml";
    const std::string reportB = home / "b.xml";
    const std::string cut = home / "cut.xml";
    testsupport::WriteText(cut, testsupport::ReadText(reportB).substr(0, 300));
    struct State
    {
        const char* name;
        // Where the results came from, as the question says; empty: not asked.
        std::function<QString()> asks;
        std::function<void(MainWindow&, ModalAnswerer&)> make;
    };
    const auto byXdd = [this] {
        return "The results shown were obtained with the device description\n" + QString::fromStdString(xddA) + ".";
    };
    const auto byReportA = [reportA] {
        return "The results shown were imported from the test report\n" + QString::fromStdString(reportA)
            + "\nof the device quarvel-simcn (0x00005143), vendor Quarvel (0x00000123).";
    };
    const State states[] = {
        {"a run's results", byXdd,
         [this](MainWindow& w, ModalAnswerer&) {
             ImportXdd(w, xddA);
             ASSERT_TRUE(Run(w));
         }},
        {"a run's results, its report, then a hand entry", byXdd,
         [this](MainWindow& w, ModalAnswerer& user) {
             ImportXdd(w, xddA);
             ASSERT_TRUE(Run(w));
             Report(w, "run.xml");
             EnterByHand(w, user, "E_LATER");
         }},
        {"A's report and a hand entry", byReportA,
         [this, reportA](MainWindow& w, ModalAnswerer& user) {
             ImportReport(w, reportA);
             EnterByHand(w, user, "E_LATER");
         }},
        {"a run's results and its report", nullptr,
         [this](MainWindow& w, ModalAnswerer&) {
             ImportXdd(w, xddA);
             ASSERT_TRUE(Run(w));
             Report(w, "run.xml");
         }},
        {"A's report", nullptr, [this, reportA](MainWindow& w, ModalAnswerer&) { ImportReport(w, reportA); }},
        {"A's XDD alone", nullptr, [this](MainWindow& w, ModalAnswerer&) { ImportXdd(w, xddA); }},
    };
    for (const State& state : states)
    {
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes})
        {
            if (!state.asks && answer == QMessageBox::No)
                continue;
            const bool no = state.asks && answer == QMessageBox::No;
            SCOPED_TRACE(std::string(state.name) + (state.asks ? answer == QMessageBox::Yes ? ", Yes" : ", No" : ""));
            auto window = MakeWindow();
            ModalAnswerer user(window.get());
            state.make(*window, user);
            const View before = ViewOf(*window);
            const QString reportPage = window->findChild<QTextBrowser*>("testReport")->toHtml();
            const QString log = window->findChild<QTextEdit*>("testLog")->toPlainText();
            const QString clock = Label(*window, "clockLabel");
            std::size_t seen = user.SeenBoxes().size();

            user.Then(ModalAnswerer::Click(QMessageBox::Ok));
            ImportReport(*window, cut);
            ASSERT_EQ(user.SeenBoxes().size(), ++seen);
            EXPECT_EQ(user.SeenBoxes().back().title, "Error");
            EXPECT_TRUE(user.SeenBoxes().back().text.startsWith("Import failed!\n" + QString::fromStdString(cut)))
                << user.SeenBoxes().back().text.toStdString();
            EXPECT_EQ(ViewOf(*window), before);

            const QString status = Status(*window);
            if (state.asks)
                user.Then(ModalAnswerer::Click(answer));
            answers = {QString::fromStdString(reportB)};
            window->onImportTestReport();
            Settle(*window);
            ASSERT_EQ(user.SeenBoxes().size(), seen + (state.asks ? 1u : 0u));
            if (state.asks)
            {
                EXPECT_EQ(user.SeenBoxes().back().title, "Discard results?");
                EXPECT_EQ(user.SeenBoxes().back().text,
                          state.asks() + "\n\nImporting " + QString::fromStdString(reportB)
                              + " discards them; generate a test report first to keep them.\n\n"
                                "Discard the results and import the test report?");
            }
            if (no)
            {
                EXPECT_EQ(ViewOf(*window), before);
                EXPECT_EQ(window->findChild<QTextBrowser*>("testReport")->toHtml(), reportPage);
                EXPECT_EQ(window->findChild<QTextEdit*>("testLog")->toPlainText(), log);
                EXPECT_EQ(Label(*window, "clockLabel"), clock);
                EXPECT_EQ(Status(*window), status);
                EXPECT_FALSE(window->Engine().GetReportOfResults() == reportB);
                continue;
            }
            EXPECT_EQ(Status(*window), "Import done");
            EXPECT_EQ(Label(*window, "vendorValue"), "Other Maker");
            EXPECT_EQ(window->Engine().GetReportOfResults(), reportB);
            const View after = ViewOf(*window);
            ASSERT_EQ(after.rows.size(), 1);
            EXPECT_TRUE(after.rows.front().contains("E_OWN")) << after.rows.front().toStdString();
        }
    }
}

// Issue 45, item 4: the texts around a device change say what is true. The
// question says where the results are kept (a report written or imported
// and not changed since) or that they are kept nowhere; after a report
// import the status bar shows no run's clock and progress; a successful XDD
// import replaces "Import failed!"; a cut-off report is "not well-formed".
TEST_F(DeviceStateWindow, TextsSayWhatIsTrue)
{
    auto window = MakeWindow();
    ModalAnswerer user(window.get());
    const auto question = [&](const QString& keep) {
        return "The results shown were obtained with the device description\n" + QString::fromStdString(xddA)
            + ".\n\nImporting " + QString::fromStdString(xddB) + " discards them; " + keep
            + ".\n\nDiscard the results and import the new XDD file?";
    };
    const auto askedAboutB = [&] {
        user.Then(ModalAnswerer::Click(QMessageBox::No));
        const std::size_t seen = user.SeenBoxes().size();
        ImportXdd(*window, xddB);
        EXPECT_EQ(user.SeenBoxes().size(), seen + 1);
        return user.SeenBoxes().empty() ? QString() : user.SeenBoxes().back().text;
    };

    // A failed report import, then a good XDD: the status says the XDD.
    const std::string cut = home / "cut.xml";
    testsupport::WriteText(cut, "<?xml version=\"1.0\"?>\n<ResultReport creator=\"x\">\n<TestResults>");
    user.Then(ModalAnswerer::Click(QMessageBox::Ok));
    ImportReport(*window, cut);
    ASSERT_EQ(user.SeenBoxes().size(), 1u);
    EXPECT_TRUE(user.SeenBoxes()[0].text.startsWith("Import failed!\n" + QString::fromStdString(cut)
                                                    + "\nnot well-formed XML: line "))
        << user.SeenBoxes()[0].text.toStdString();
    EXPECT_EQ(Status(*window), "Import failed!");
    ImportXdd(*window, xddA);
    EXPECT_EQ(Status(*window), "XDD file imported");

    // A run's results: kept nowhere, then in the report just written, then
    // nowhere again once a hand entry changed them.
    ASSERT_TRUE(Run(*window));
    EXPECT_EQ(Label(*window, "finishedLabel"), "01/01");
    EXPECT_EQ(askedAboutB(), question("generate a test report first to keep them"));
    Report(*window, "run.xml");
    EXPECT_EQ(askedAboutB(), question("the test report " + QString::fromStdString(home / "run.xml") + " keeps them"));
    EnterByHand(*window, user, "E_OWN_A");
    EXPECT_EQ(askedAboutB(), question("generate a test report first to keep them"));
    Report(*window, "hand.xml");

    // The report imported: the last run's time, progress and log are gone,
    // and the report imported keeps its results.
    window->findChild<QLabel*>("clockLabel")->setText("00:00:07");
    ImportReport(*window, home / "hand.xml");
    ASSERT_EQ(Status(*window), "Import done");
    EXPECT_EQ(Label(*window, "clockLabel"), "00:00:00");
    EXPECT_EQ(Label(*window, "finishedLabel"), "00/00");
    EXPECT_EQ(window->findChild<QProgressBar*>("progressBar")->value(), 0);
    EXPECT_TRUE(window->findChild<QTextEdit*>("testLog")->toPlainText().isEmpty());
    user.Then(ModalAnswerer::Click(QMessageBox::No));
    ImportXdd(*window, xddB);
    ASSERT_FALSE(user.SeenBoxes().empty());
    EXPECT_TRUE(user.SeenBoxes().back().text.contains(
        "discards them; the test report " + QString::fromStdString(home / "hand.xml") + " keeps them."))
        << user.SeenBoxes().back().text.toStdString();
}

} // namespace
} // namespace devicestatewindow
