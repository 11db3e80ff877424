// Whole runs through the engine's own thread with a quiet stack: the window
// parts while a run is busy (check boxes and result menus do nothing),
// external results entered by hand kept across the run, and a stress run in
// which a thousand notifications from the test thread meet the GUI thread
// painting the tree and the table and a report thread reading the results.
#include <chrono>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <boost/property_tree/ptree.hpp>

#include "gui/displaytexts.h"
#include "gui/testcasetreemodel.h"
#include "gui/testcasetreeview.h"
#include "gui/testresultspage.h"
#include "gui/testresulttablemodel.h"
#include "guitestsupport.h"
#include "scriptedtests.h"
#include "standinwindow.h"

namespace
{

using namespace Quarvel;

using guitest::ProcessUntil;

class WindowRun : public ::testing::Test
{
protected:
    explicit WindowRun(int statusTexts = 2)
        : m_statusTexts(statusTexts),
          engine(&os, &window, [this](TestCaseManagement& m) { toRun = guitest::RegisterStatusTests(m, m_statusTexts, &gate); },
                 stack),
          tree(&engine, nullptr, [this](const QString&, const QString&) {
              ++questions;
              return true;
          }),
          table(&engine, nullptr),
          treeView(&engine, &tree, nullptr, [this](TestResultTableItem&) {
              ++edits;
              return true;
          }),
          page(&engine, &table, nullptr, [](const QString&, const QString&) { return true; },
               [this](TestResultTableItem&) {
                   ++edits;
                   return true;
               })
    {
        window.SetEngine(&engine);
        window.SetViews(&tree, &page);
        engine.SetLogFilePath(logDir.path().toStdString());
        EXPECT_TRUE(engine.SetXDDFile(SIMCN_XDD));
        engine.SetNetworkInterface("none");
        engine.EnableConsoleLog(false);
        treeView.resize(400, 600);
        page.resize(900, 400);
        treeView.show();
        page.show();
    }

    ~WindowRun() override
    {
        gate = true;
        engine.AbortTests();
        engine.WaitonTests();
    }

    QModelIndex Leaf(const std::string& id) const { return guitest::FindByToolTip(tree, id); }

    bool RunEnded(int timeoutMs)
    {
        return ProcessUntil([this] { return window.RunEnded() && !engine.IsRunBusy(); }, timeoutMs);
    }

    const int m_statusTexts;
    std::atomic<bool> gate{true};
    int toRun = 0;
    int questions = 0;
    int edits = 0;
    Quarvel::OSWrapper os;
    QTemporaryDir logDir;
    guitest::QuietStack stack;
    guitest::StandInWindow window;
    TestCaseManagementGUI engine;
    TestCaseTreeModel tree;
    TestResultTableModel table;
    TestCaseTreeView treeView;
    TestResultsPage page;
};

TEST_F(WindowRun, BusyRunLeavesCheckBoxesAndMenusInertAndKeepsHandEnteredResults)
{
    engine.AddExternalResult(guitest::Row("Testcase_Ext_1", "FAILED", "E1", "WARNING", "entered by hand"));
    page.Refresh();
    ASSERT_EQ(table.rowCount(), 1);

    ASSERT_TRUE(engine.EnableTestCase("Testcase_3_2_1_T1", false));
    gate = false;
    ASSERT_TRUE(engine.RunTests());
    // The run first reads the MN's description (4 MB of XML), which takes
    // its time on a loaded machine under ThreadSanitizer.
    ASSERT_TRUE(ProcessUntil([this] { return engine.GetRunState() == RUN_RUNNING; }, 90000));
    EXPECT_TRUE(engine.IsTestRunning());
    EXPECT_TRUE(engine.IsRunOrImportBusy());
    EXPECT_FALSE(engine.CanImportXDD());

    const QModelIndex t1 = Leaf("Testcase_3_2_1_T1");
    EXPECT_FALSE(tree.flags(t1) & Qt::ItemIsUserCheckable);
    tree.setData(t1, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(tree.data(t1, Qt::CheckStateRole), static_cast<int>(Qt::Checked));
    EXPECT_EQ(questions, 0);
    treeView.AddTestResult(Leaf("Testcase_Ext_1"));
    page.Refresh();
    ASSERT_EQ(table.rowCount(), 1);
    page.EditTestResult(table.index(0, 0));
    page.RemoveTestResult(table.index(0, 0));
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(table.rowCount(), 1);

    // Closing the window waits for a run like this: the wait reports the
    // busy run and returns only once the run's thread has ended. The gate
    // holds the run until the wait has begun.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate = true;
    });
    EXPECT_TRUE(engine.WaitonTests());
    opener.join();
    EXPECT_FALSE(engine.IsRunBusy());
    ASSERT_TRUE(RunEnded(90000));
    EXPECT_EQ(engine.GetRunState(), RUN_DONE);
    EXPECT_EQ(window.StatusText(), "End of Quarvel Test Run");
    EXPECT_TRUE(tree.flags(t1) & Qt::ItemIsUserCheckable);

    // The run's result and the hand-entered one, which the run kept.
    page.Refresh();
    ASSERT_EQ(table.rowCount(), 2);
    TestResultTableItem row;
    ASSERT_TRUE(table.GetTableItem(table.index(0, 0), row));
    EXPECT_EQ(row.testCase, "Testcase_Ext_1");
    EXPECT_EQ(row.description, "entered by hand");
    ASSERT_TRUE(table.GetTableItem(table.index(1, 0), row));
    EXPECT_EQ(row.testCase, "Testcase_3_2_1_T1");
    EXPECT_EQ(row.result, "PASSED");
}

class WindowStress : public WindowRun
{
protected:
    WindowStress() : WindowRun(10) {}
};

TEST_F(WindowStress, ThousandNotificationsWhileTheViewsPaintAndAReportReads)
{
    ASSERT_TRUE(engine.EnableTestCase(TC_GRP_ALL, false));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reporter([&] {
        // As the report thread writes: the whole list under its lock.
        while (!stop.load())
        {
            boost::property_tree::ptree results;
            {
                TestResultList& list = engine.GetResultList();
                TestResultListAccess lock(list);
                list.ToXML(results);
            }
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    ASSERT_TRUE(engine.RunTests());
    QTableView* tableView = page.Table();
    int paints = 0;
    const bool ended = ProcessUntil([this] { return window.RunEnded() && !engine.IsRunBusy(); }, 180000, [&] {
        treeView.viewport()->grab();
        tableView->viewport()->grab();
        ++paints;
    });
    stop = true;
    reporter.join();
    ASSERT_TRUE(ended) << "run did not end: deadlock?";
    engine.WaitonTests();
    QCoreApplication::processEvents();

    int caseUpdates = 0;
    for (const auto& acted : window.ActedOn())
    {
        EXPECT_TRUE(acted.onGuiThread) << acted.slot;
        caseUpdates += acted.slot == "TestCaseUpdate";
    }
    EXPECT_GE(toRun, 80);
    EXPECT_EQ(caseUpdates, toRun * (m_statusTexts + 2) + 1);
    EXPECT_GE(window.ActedOn().size(), 1000u);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(paints, 0);
    EXPECT_EQ(engine.GetRunState(), RUN_DONE);
    EXPECT_EQ(engine.GetTestsDone(), static_cast<std::uint32_t>(toRun));

    page.Refresh();
    EXPECT_EQ(table.rowCount(), toRun);
    TCResult verdict = FAILED;
    EXPECT_TRUE(engine.GetTestCaseResult("Testcase_3_2_1_T1", verdict));
    EXPECT_EQ(verdict, PASSED);
}

} // namespace
