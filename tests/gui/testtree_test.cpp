// The test tree: structure from the catalogue and the registered tests, tool
// tips, check states worked out from the engine's selection, the
// "Dependencies detected" question answered both ways, and the state icons.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>

#include "engine/testcatalogue.h"
#include "gui/displaytexts.h"
#include "gui/testcasetreeitem.h"
#include "gui/testcasetreemodel.h"
#include "gui/testcasetreeview.h"
#include "guitestsupport.h"

namespace
{

using namespace Quarvel;

// The model is declared after questions and answer, so both exist before it can call the lambda;
// engine comes from the base fixture and is built before any member, so passing its address here
// is valid.
class TestTree : public guitest::EngineTest
{
protected:
    TestTree()
        : model(&engine, nullptr, [this](const QString& title, const QString& text) {
              // Each question is logged as "title|text", so one string comparison checks both
              // parts; the model gets whatever answer the test set last.
              questions << title + "|" + text;
              return answer;
          })
    {
    }

    // Groups and leaves are found by tool tip, which holds the id, not the displayed title.
    QModelIndex Find(const std::string& id) const { return guitest::FindByToolTip(model, id); }
    // An item without a check box gives an invalid QVariant rather than Qt::Unchecked, which the
    // external tests rely on.
    QVariant Check(const std::string& id) const { return model.data(Find(id), Qt::CheckStateRole); }
    // Goes through setData, the path a view takes on a click, so questions and forced disables run
    // as they would for a user.
    void Click(const std::string& id, Qt::CheckState state) { model.setData(Find(id), state, Qt::CheckStateRole); }

    QStringList questions;
    // Until a test changes it, every question is answered as cancel.
    bool answer = false;
    TestCaseTreeModel model;
};

TEST_F(TestTree, StructureFollowsTheCatalogueWithLeavesForRegisteredTestsOnly)
{
    // Fatal mode aborts at the first breach of the QAbstractItemModel contract (parent and index
    // consistency, row counts) while the test walks the tree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex all = model.index(0, 0);
    EXPECT_EQ(model.data(all, Qt::ToolTipRole).toString(), "All");
    EXPECT_EQ(model.data(all, Qt::DisplayRole).toString(), QString::fromStdString(s_description.at("All").title));

    struct Group
    {
        const char* key;
        int leaves;
    };
    // Expected leaf count per group; they add up to the total checked below.
    const Group groups[] = {{"Bootup", 9}, {"SDO", 11},     {"NMT", 8},        {"Read", 1},
                            {"Write", 5},  {"Store", 10},   {"Restore", 10},   {"Behaviour", 8},
                            {"Error", 17}, {"Extension", 3}, {"External", 17}};
    int total = 0;
    for (const Group& group : groups)
    {
        const QModelIndex index = Find(group.key);
        ASSERT_TRUE(index.isValid()) << group.key;
        EXPECT_EQ(model.rowCount(index), group.leaves) << group.key;
        // The total sums the real row counts, so a wrong group also shows in the total, not only
        // in its own check.
        total += model.rowCount(index);
        for (int row = 0; row < model.rowCount(index); ++row)
        {
            const QModelIndex leaf = model.index(row, 0, index);
            const std::string id = model.data(leaf, Qt::ToolTipRole).toString().toStdString();
            // Tool tip = id, text = catalogue title.
            ASSERT_NE(engine.GetTestObject(id), nullptr) << id;
            EXPECT_EQ(model.data(leaf, Qt::DisplayRole).toString().toStdString(), s_description.at(id).title);
            // Each leaf's parent must map back to the group index it was reached from.
            EXPECT_EQ(model.parent(leaf), index);
        }
    }
    // 9+11+8+1+5+10+10+8+17+3+17 = 99 registered leaves in all.
    EXPECT_EQ(total, 99);

    // Inner groups in catalogue order.
    const std::vector<std::string> top = {"Basic", "Advanced", "External"};
    // Rows 0 to 2 under "All" must be Basic, Advanced and External in that order.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model.data(model.index(row, 0, all), Qt::ToolTipRole).toString().toStdString(), top[row]);
    // The SDO variants over UDP are in the catalogue but not registered.
    EXPECT_FALSE(Find("Testcase_3_2_6_T8_2").isValid());
    const QModelIndex sdo = Find("SDO");
    // With the unregistered variants skipped, the SDO group's first row is still
    // Testcase_3_2_6_T1.
    EXPECT_EQ(model.data(model.index(0, 0, sdo), Qt::ToolTipRole).toString(), "Testcase_3_2_6_T1");

    // GetItem maps an index to its item; the detailed description comes from the catalogue's
    // description field, while the display role uses the title.
    const TestCaseTreeItem* item = model.GetItem(Find("Testcase_3_2_1_T1"));
    EXPECT_EQ(item->GetDetailedDescription(), s_description.at("Testcase_3_2_1_T1").description);
    // The model has a single column, so column 1 is invalid even at the top level.
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // Groups are user-checkable as well as leaves.
    EXPECT_TRUE(model.flags(all) & Qt::ItemIsUserCheckable);
}

TEST_F(TestTree, ExternalTestsHaveNoCheckBoxAndEverythingStartsUnchecked)
{
    EXPECT_EQ(Check("All"), static_cast<int>(Qt::Unchecked));
    EXPECT_EQ(Check("Testcase_3_2_1_T1"), static_cast<int>(Qt::Unchecked));
    EXPECT_FALSE(Check("Testcase_Ext_1").isValid());
    EXPECT_FALSE(Check("External").isValid());
    // IsExternal is true for external leaves only; the External group itself reports false.
    EXPECT_TRUE(model.IsExternal(Find("Testcase_Ext_Z31_TMO3")));
    EXPECT_FALSE(model.IsExternal(Find("Testcase_3_2_1_T1")));
    EXPECT_FALSE(model.IsExternal(Find("External")));

    // "All" ignores the external group: every other test checked is Checked.
    Click("Basic", Qt::Checked);
    // Basic and Advanced together hold every non-external leaf, so "All" becomes Checked although
    // nothing in External is.
    Click("Advanced", Qt::Checked);
    EXPECT_EQ(Check("All"), static_cast<int>(Qt::Checked));
    EXPECT_FALSE(Check("Testcase_Ext_1").isValid());
}

TEST_F(TestTree, CheckingATestPullsInItsPrerequisitesAndMarksItsGroups)
{
    // Checking one SDO test also checks its prerequisites: Testcase_3_2_1_T1 in Bootup and
    // Testcase_3_2_6_T2_1 in SDO.
    Click("Testcase_3_2_6_T3_1", Qt::Checked);
    for (const char* id : {"Testcase_3_2_6_T3_1", "Testcase_3_2_1_T1", "Testcase_3_2_6_T2_1"})
        EXPECT_EQ(Check(id), static_cast<int>(Qt::Checked)) << id;
    // Other tests of the same group are not pulled in, so Bootup ends up only partly checked.
    EXPECT_EQ(Check("Testcase_3_2_1_T2"), static_cast<int>(Qt::Unchecked));
    // Partial checking propagates up to every ancestor that holds some but not all checked leaves.
    for (const char* group : {"Bootup", "SDO", "Basic", "All"})
        EXPECT_EQ(Check(group), static_cast<int>(Qt::PartiallyChecked)) << group;
    EXPECT_EQ(Check("NMT"), static_cast<int>(Qt::Unchecked));

    // Checking a group checks all of its leaves, the last NMT test among them.
    Click("NMT", Qt::Checked);
    EXPECT_EQ(Check("NMT"), static_cast<int>(Qt::Checked));
    EXPECT_EQ(Check("Testcase_3_2_7_T5_2"), static_cast<int>(Qt::Checked));
}

TEST_F(TestTree, UncheckingAPrerequisiteAsksAndCancelKeepsEverything)
{
    Click("Testcase_3_2_6_T3_1", Qt::Checked);
    answer = false;
    // Unchecking Testcase_3_2_1_T1 would also drop its two checked dependants, Testcase_3_2_6_T2_1
    // and Testcase_3_2_6_T3_1, hence "2 further test steps" in the question.
    Click("Testcase_3_2_1_T1", Qt::Unchecked);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Dependencies detected|With deselection 2 further test steps will be disabled. "
                            "Do you want to proceed?");
    // Cancel leaves all three tests checked.
    for (const char* id : {"Testcase_3_2_6_T3_1", "Testcase_3_2_1_T1", "Testcase_3_2_6_T2_1"})
        EXPECT_EQ(Check(id), static_cast<int>(Qt::Checked)) << id;

    answer = true;
    // Answered yes, a second question is asked and the prerequisite goes unchecked together with
    // both dependants.
    Click("Testcase_3_2_1_T1", Qt::Unchecked);
    EXPECT_EQ(questions.size(), 2);
    for (const char* id : {"Testcase_3_2_6_T3_1", "Testcase_3_2_1_T1", "Testcase_3_2_6_T2_1"})
        EXPECT_EQ(Check(id), static_cast<int>(Qt::Unchecked)) << id;

    // Without dependants nothing is asked.
    Click("Testcase_3_2_1_T2", Qt::Checked);
    // Testcase_3_2_1_T2 has no checked dependants, so unchecking it asks nothing and the count
    // stays at 2.
    Click("Testcase_3_2_1_T2", Qt::Unchecked);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(Check("Testcase_3_2_1_T2"), static_cast<int>(Qt::Unchecked));
}

TEST_F(TestTree, ClickOnAPartlyCheckedGroupDisablesItWithItsDependants)
{
    Click("Testcase_3_2_6_T3_1", Qt::Checked);
    Click("Testcase_3_2_1_T2", Qt::Checked);
    // Bootup now holds two checked leaves, not all of them.
    ASSERT_EQ(Check("Bootup"), static_cast<int>(Qt::PartiallyChecked));
    // A view asks for Checked when a partly checked box is clicked.
    Click("Bootup", Qt::Checked);
    EXPECT_TRUE(questions.empty());
    // Clicking a partly checked group unchecks its leaves instead of checking them, and asks
    // nothing.
    EXPECT_EQ(Check("Bootup"), static_cast<int>(Qt::Unchecked));
    // Dependants in other groups go as well (a forced disable).
    EXPECT_EQ(Check("Testcase_3_2_6_T3_1"), static_cast<int>(Qt::Unchecked));
    EXPECT_EQ(Check("Testcase_3_2_6_T2_1"), static_cast<int>(Qt::Unchecked));
    // With nothing left checked anywhere, "All" is Unchecked again.
    EXPECT_EQ(Check("All"), static_cast<int>(Qt::Unchecked));
}

TEST_F(TestTree, IconsShowStateAndVerdictOfTheCurrentResults)
{
    QStyle* style = QApplication::style();
    struct Case
    {
        const char* id;
        TCState state;
        TCResult verdict;
        int icon; // QStyle::StandardPixmap, -1 for the empty icon
    };
    // A completed test's icon follows its verdict; cancelled and running tests have an icon per
    // state; a test not started has an empty icon. The last row casts 9 into both enums and
    // expects the same icon as a failed completed test.
    const Case cases[] = {
        {"Testcase_3_2_1_T1", COMPLETED, PASSED, QStyle::SP_DialogApplyButton},
        {"Testcase_3_2_1_T2", COMPLETED, FAILED, QStyle::SP_DialogCancelButton},
        {"Testcase_3_2_2_T1", COMPLETED, NOT_SUPPORTED, QStyle::SP_MessageBoxInformation},
        {"Testcase_3_2_3_T1", CANCELLED, FAILED, QStyle::SP_MessageBoxCritical},
        {"Testcase_3_2_3_T2", RUNNING, PASSED, QStyle::SP_BrowserReload},
        {"Testcase_3_2_4_T1", NOT_STARTED, PASSED, -1},
        {"Testcase_3_2_4_T3", static_cast<TCState>(9), static_cast<TCResult>(9), QStyle::SP_DialogCancelButton},
    };
    // Results are put into the engine first; UpdateTree makes the model pick them up.
    for (const Case& c : cases)
        guitest::PutResult(engine, c.id, c.verdict, c.state);
    model.UpdateTree();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const QVariant decoration = model.data(Find(c.id), Qt::DecorationRole);
        // Every leaf with a result returns a QIcon, the empty one included, so emptiness is
        // checked on the icon, not on the variant.
        ASSERT_TRUE(decoration.canConvert<QIcon>());
        const QIcon icon = decoration.value<QIcon>();
        if (c.icon < 0)
        {
            EXPECT_TRUE(icon.isNull());
            continue;
        }
        const QIcon expected = style->standardIcon(static_cast<QStyle::StandardPixmap>(c.icon));
        // QIcon has no equality, so icons are compared by their 16-pixel renderings.
        EXPECT_EQ(icon.pixmap(16).toImage(), expected.pixmap(16).toImage());
    }
    // No result, and groups: no icon at all.
    EXPECT_FALSE(model.data(Find("Testcase_3_2_5_T1"), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(Find("Bootup"), Qt::DecorationRole).isValid());
}

TEST_F(TestTree, ViewEntersAResultForAnExternalLeaf)
{
    ReadDevice();
    int edits = 0;
    TestResultTableItem seen;
    // Stands in for the result dialog: it records the row it was offered, fills in FAILED, FATAL,
    // E1 and a description, and returns true as if saved.
    TestCaseTreeView view(&engine, &model, nullptr, [&](TestResultTableItem& item) {
        ++edits;
        seen = item;
        item.result = RESULT_FAILED;
        item.error = "E1";
        item.severity = SEVERITY_FATAL;
        item.description = "manual";
        return true;
    });
    EXPECT_EQ(view.objectName(), "testCaseTree");
    EXPECT_EQ(view.AddResultAction()->text(), "Add test result");
    EXPECT_TRUE(view.isHeaderHidden());
    int changes = 0;
    QObject::connect(&view, &TestCaseTreeView::externalResultsChanged, [&] { ++changes; });

    view.AddTestResult(Find("Testcase_3_2_1_T1")); // not external: nothing
    EXPECT_EQ(edits, 0);
    view.AddTestResult(Find("Testcase_Ext_1"));
    // One dialog and one externalResultsChanged signal for the external leaf.
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seen.testCase, "Testcase_Ext_1");
    // A first row for the test starts as PASSED with an empty severity.
    EXPECT_EQ(seen.result, "PASSED");
    EXPECT_TRUE(seen.severity.isEmpty());

    // The next row starts from the failed verdict the test has now.
    EXPECT_EQ(view.NewResultRow(Find("Testcase_Ext_1")).result, "FAILED");
    TCResult verdict = PASSED;
    // The entered verdict is stored in the engine as FAILED, not only shown in the view.
    ASSERT_TRUE(engine.GetTestCaseResult("Testcase_Ext_1", verdict));
    EXPECT_EQ(verdict, FAILED);
}

} // namespace
