// The result table: rows per error description in list order, colours by
// severity read back from the drawn view, "Hide passed", the results page's
// edit and remove commands, and the external-result dialog's combos and
// fields per verdict and severity.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QToolTip>


#include "engine/testcasereport.h"
#include "gui/displaytexts.h"
#include "gui/externalresultdialog.h"
#include "gui/testresultspage.h"
#include "gui/testresulttablemodel.h"
#include "guitestsupport.h"
#include "../foundation/temp_folder.h"

namespace
{

using namespace Quarvel;

// Collects the display text of each column of one row, in column order, so a whole row can be
// compared with an expected list in one assertion; the bound is the model's own columnCount, five
// here.
QStringList RowTexts(const TestResultTableModel& model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.data(model.index(row, column), Qt::DisplayRole).toString();
    return texts;
}

// Fixture: the engine comes from guitest::EngineTest, and each test gets a fresh model over it
// with no results yet.
class ResultTable : public guitest::EngineTest
{
protected:
    // Built over the fixture's engine, which the base class constructs before this member, so the
    // pointer already refers to a live engine.
    TestResultTableModel model{&engine, nullptr};
};

TEST_F(ResultTable, HeadersAndOneRowPerDescriptionInOrder)
{
    const QStringList headers = {"Testcase", "Result", "Error", "Severity", "Description"};
    ASSERT_EQ(model.columnCount(), 5);
    for (int section = 0; section < 5; ++section)
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), headers[section]);
    // Section 5 is one past the last column, and vertical headers carry no text, so both give an
    // invalid QVariant rather than an empty string.
    EXPECT_FALSE(model.headerData(5, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());

    // One failed test with four descriptions under two error labels; E2 appears three times with
    // different severities, and each description must become its own row in the order it was
    // added, neither grouped by label nor sorted by severity.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", FAILED, COMPLETED,
                       {{"E1", Quarvel::FATAL, "one", "d1"}, {"E2", Quarvel::INFO, "two", "d2"}, {"E2", Quarvel::WARN, "three", "d3"},
                        {"E2", Quarvel::FATAL, "four", "d4"}});
    // A pass with no descriptions still gets one row, with the error, severity and description
    // columns empty.
    guitest::PutResult(engine, "Testcase_3_2_1_T2", PASSED);
    guitest::PutResult(engine, "Testcase_3_2_2_T1", NOT_SUPPORTED, COMPLETED, {{"E9", Quarvel::INFO, "nine", ""}});
    // An external result is listed like the others; only IsExternal tells its rows apart.
    guitest::PutResult(engine, "Testcase_Ext_1", PASSED, COMPLETED, {}, RESULT_TYPE_EXTERNAL);
    // The rows are taken from the engine here, after every result has been put in.
    model.Update();

    // Seven rows: four for T1's descriptions, then one each for the plain pass, the NOT_SUPPORTED
    // test and the external test. Severity WARN is shown as "WARNING".
    const std::vector<QStringList> expected = {
        {"Testcase_3_2_1_T1", "FAILED", "E1", "FATAL", "one"},
        {"Testcase_3_2_1_T1", "FAILED", "E2", "INFO", "two"},
        {"Testcase_3_2_1_T1", "FAILED", "E2", "WARNING", "three"},
        {"Testcase_3_2_1_T1", "FAILED", "E2", "FATAL", "four"},
        {"Testcase_3_2_1_T2", "PASSED", "", "", ""},
        {"Testcase_3_2_2_T1", "NOT_SUPPORTED", "E9", "INFO", "nine"},
        {"Testcase_Ext_1", "PASSED", "", "", ""},
    };
    ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(RowTexts(model, row), expected[row]) << "row " << row;

    TestResultTableItem item;
    // GetTableItem answers true and fills the item for a valid index; row 2 is T1's third
    // description, so its details are "d3".
    ASSERT_TRUE(model.GetTableItem(model.index(2, 0), item));
    EXPECT_EQ(item.details, "d3");
    EXPECT_FALSE(item.isExternal);
    // Row 6 is the external result; any column of it answers true, here column 3.
    EXPECT_TRUE(model.IsExternal(model.index(6, 3)));
    EXPECT_FALSE(model.IsExternal(model.index(0, 0)));
    // An invalid index answers false from both calls.
    EXPECT_FALSE(model.GetTableItem(QModelIndex(), item));
    EXPECT_FALSE(model.IsExternal(QModelIndex()));
    // Row 7 is one past the last row, so data gives an invalid variant.
    EXPECT_FALSE(model.data(model.index(7, 0), Qt::DisplayRole).isValid());
}

TEST_F(ResultTable, HidePassedHidesOnlyPlainPasses)
{
    // A pass with nothing to report, a pass that carries a warning, and a cancelled test.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", PASSED);
    guitest::PutResult(engine, "Testcase_3_2_1_T2", PASSED, COMPLETED, {{"E1", Quarvel::WARN, "warn", ""}});
    guitest::PutResult(engine, "Testcase_3_2_2_T1", FAILED, CANCELLED);
    // Only passes with no descriptions are hidden: T2 stays because of its warning row, and the
    // cancelled test shows as FAILED with "cancelled" in the description column.
    model.HidePassed(true);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(RowTexts(model, 0), (QStringList{"Testcase_3_2_1_T2", "PASSED", "E1", "WARNING", "warn"}));
    EXPECT_EQ(RowTexts(model, 1), (QStringList{"Testcase_3_2_2_T1", "FAILED", "", "", "cancelled"}));
    // Turning it off brings the plain pass back: three rows again.
    model.HidePassed(false);
    EXPECT_EQ(model.rowCount(), 3);
}

// A cancelled test says why in the description column; a cancelled result
// without a known reason (imported) says "cancelled", a completed one nothing.
// A test after which the device's silence ended the run keeps its verdict
// and says so in a row of its own, which "Hide passed" never hides.
TEST_F(ResultTable, CancelledTestsSayWhy)
{
    // The same run-end note is set on two results: one that fails with an error and one that
    // passes without any.
    constexpr char kRunEnd[] = "the run ended after this test: the device does not answer (no IdentResponse since "
                               "10:00:01)";
    // One entry per result; withError adds a single FATAL description, and note fills runEndNote.
    const struct
    {
        const char* id;
        TCState state;
        CancelReason reason;
        bool withError;
        const char* note;
    } results[] = {
        {"Testcase_3_2_1_T1", CANCELLED, CancelReason::USER_ABORT, false, ""},
        {"Testcase_3_2_1_T2", CANCELLED, CancelReason::PREPARATION_FAILED, true, ""},
        {"Testcase_3_2_2_T1", CANCELLED, CancelReason::INTERNAL_ERROR, false, ""},
        {"Testcase_3_2_3_T1", CANCELLED, CancelReason::NONE, false, ""},
        {"Testcase_3_2_3_T2", COMPLETED, CancelReason::USER_ABORT, false, ""},
        {"Testcase_3_2_4_T1", COMPLETED, CancelReason::NONE, true, kRunEnd},
        {"Testcase_3_2_4_T3", COMPLETED, CancelReason::NONE, false, kRunEnd},
    };
    // Each result is built here so that cancelReason and runEndNote can be set before FinishResult
    // fixes its state.
    for (const auto& r : results)
    {
        auto result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, r.id, "Bootup");
        if (r.withError)
            result->AddError("E1")->Add(Quarvel::FATAL, "one", "d1");
        // A reason is also set on a completed result (3_2_3_T2 with USER_ABORT), which must then
        // show no reason at all.
        result->cancelReason = r.reason;
        result->runEndNote = r.note;
        result->FinishResult(r.state);
        engine.GetResultList().AddResult(std::move(result));
    }
    // With Hide passed on, 3_2_3_T2, a completed plain pass, is gone, while 3_2_4_T3, also a pass,
    // stays because its run-end note gives it a row.
    model.HidePassed(true);
    // Cancelled results read FAILED; the reason or run-end note takes its own row ahead of the
    // error rows, so 3_2_1_T2 and 3_2_4_T1 have two rows each, and CancelReason::NONE on a
    // cancelled result gives the bare "cancelled".
    const std::vector<QStringList> expected = {
        {"Testcase_3_2_1_T1", "FAILED", "", "", "cancelled: user abort"},
        {"Testcase_3_2_1_T2", "FAILED", "", "", "cancelled: preparation failed"},
        {"Testcase_3_2_1_T2", "FAILED", "E1", "FATAL", "one"},
        {"Testcase_3_2_2_T1", "FAILED", "", "", "cancelled: internal error"},
        {"Testcase_3_2_3_T1", "FAILED", "", "", "cancelled"},
        {"Testcase_3_2_4_T1", "FAILED", "", "", kRunEnd},
        {"Testcase_3_2_4_T1", "FAILED", "E1", "FATAL", "one"},
        {"Testcase_3_2_4_T3", "PASSED", "", "", kRunEnd},
    };
    ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(RowTexts(model, row), expected[static_cast<std::size_t>(row)]) << "row " << row;
    // The reason row has no severity, so it has no foreground colour and is drawn in the view's
    // own text colour.
    EXPECT_FALSE(model.data(model.index(0, 4), Qt::ForegroundRole).isValid());
}

// The report tab shows the page's result tables with room between the
// header cells ("Testgroup: Bootup", "Teststate: COMPLETED", ...).
TEST(ReportTab, HeaderCellsOfAResultStandApart)
{
    testsupport::TempFolder dir;
    TestResultList list;
    auto result = TestResultList::CreateTestResult(RESULT_TYPE_DEFAULT, "Testcase_3_2_1_T1", "Bootup");
    result->FinishResult(COMPLETED);
    list.AddResult(std::move(result));
    TestCaseReport report;
    report.SetResults(list);
    // The report is written to a temporary file, then parsed back as rich text by a QTextBrowser.
    ASSERT_TRUE(report.ExportHTML(dir / "r.html", list));

    QTextBrowser tab;
    tab.setHtml(QString::fromStdString(testsupport::ReadText(dir / "r.html")));
    QTextTable* found = nullptr;
    // Walks the document's blocks until one holds the group text, then takes the table that block
    // sits in; currentTable gives null outside a table, which the assertion after the loop
    // catches.
    for (QTextBlock block = tab.document()->begin(); block.isValid() && !found; block = block.next())
        if (block.text().contains("Testgroup: Bootup"))
            found = QTextCursor(block).currentTable();
    ASSERT_NE(found, nullptr);
    // A cell padding of at least 4 is what keeps the header cells apart.
    EXPECT_GE(found->format().cellPadding(), 4.0);
    // The group and the state sit in columns 1 and 2 of the table's first row.
    EXPECT_EQ(found->cellAt(0, 1).firstCursorPosition().block().text(), "Testgroup: Bootup");
    EXPECT_EQ(found->cellAt(0, 2).firstCursorPosition().block().text(), "Teststate: COMPLETED");
}

// Pixels of a row that are close to a colour (text strokes drawn in it).
int PixelsNear(const QImage& image, const QRect& rect, QColor colour)
{
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside it, so the inclusive bounds
    // cover the whole rect.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
        {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts when each channel is within 40 of the target; for example
            // (250,120,10) counts for orange (differences 5, 8, 10) but not for red, whose green
            // differs by 120.
            if (std::abs(pixel.red() - colour.red()) <= 40 && std::abs(pixel.green() - colour.green()) <= 40 &&
                std::abs(pixel.blue() - colour.blue()) <= 40)
                ++count;
        }
    return count;
}

TEST_F(ResultTable, RowsAreDrawnInTheColourOfTheirSeverity)
{
    // Letters made of many straight strokes, repeated, so each coloured row has plenty of pixels
    // in its text colour.
    const std::string text = "IIIIHHHHNNNNMMMMIIIIHHHH";
    // Three rows that differ only in severity, INFO, WARN and FATAL, plus a cancelled test whose
    // row has no severity.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", PASSED, COMPLETED, {{"EI", Quarvel::INFO, text, ""}});
    guitest::PutResult(engine, "Testcase_3_2_1_T2", PASSED, COMPLETED, {{"EW", Quarvel::WARN, text, ""}});
    guitest::PutResult(engine, "Testcase_3_2_2_T1", FAILED, COMPLETED, {{"EF", Quarvel::FATAL, text, ""}});
    guitest::PutResult(engine, "Testcase_3_2_3_T1", FAILED, CANCELLED);

    // Refresh fills the table; show and processEvents let it lay out and paint before the viewport
    // is grabbed.
    TestResultsPage page(&engine, &model);
    page.resize(900, 400);
    page.Refresh();
    page.show();
    QApplication::processEvents();
    QTableView* table = page.Table();
    const QImage image = table->viewport()->grab().toImage();
    // grab() may render at a device pixel ratio; rows are found in logical pixels.
    ASSERT_EQ(image.size(), table->viewport()->size());

    // The colours expected per severity: INFO blue, WARN orange, FATAL red.
    const QColor blue(0, 0, 255), orange(0xFF, 0x80, 0x00), red(255, 0, 0);
    struct Expected
    {
        int row;
        QColor colour; // invalid: the view's own text colour
    };
    // Rows follow the order in which the results were put in.
    const Expected rows[] = {{0, blue}, {1, orange}, {2, red}, {3, QColor()}};
    for (const Expected& e : rows)
    {
        // The row's rectangle is taken from column 0 and stretched to the viewport's right edge,
        // so the text of every column is counted.
        QRect rect = table->visualRect(model.index(e.row, 0));
        rect.setRight(table->viewport()->width() - 1);
        SCOPED_TRACE(e.row);
        // Each row is checked against all three colours: its own must appear on more than 20
        // pixels and the other two on none; the uncoloured row must show none of them.
        for (const QColor& other : {blue, orange, red})
        {
            const int near = PixelsNear(image, rect, other);
            if (e.colour.isValid() && other == e.colour)
                EXPECT_GT(near, 20);
            else
                EXPECT_EQ(near, 0);
        }
    }
    // The role itself, for every column of the row.
    for (int column = 0; column < 5; ++column)
    {
        // Row 1 (WARN) carries orange in every column, and row 3 (cancelled) has no foreground
        // value at all.
        EXPECT_EQ(model.data(model.index(1, column), Qt::ForegroundRole).value<QBrush>().color(), orange);
        EXPECT_FALSE(model.data(model.index(3, column), Qt::ForegroundRole).isValid());
    }
}

TEST_F(ResultTable, DetailsOfTheSelectedRowShowAsPlainText)
{
    // Details containing markup, which the label must show literally.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", FAILED, COMPLETED,
                       {{"E1", Quarvel::FATAL, "a", "<b>vendor</b> <img src=x>"}});
    TestResultsPage page(&engine, &model);
    page.Refresh();
    page.Table()->selectRow(0);
    auto* details = page.findChild<QLabel*>("testResultDetails");
    ASSERT_NE(details, nullptr);
    // With plain-text format the tags are shown as characters instead of being interpreted.
    EXPECT_EQ(details->textFormat(), Qt::PlainText);
    EXPECT_EQ(details->text(), "<b>vendor</b> <img src=x>");
}

// A text its column cuts is shown whole as the cell's tool tip, in every
// column and as plain text; a text that fits has no tool tip.
TEST_F(ResultTable, ACutCellShowsItsWholeTextAsItsToolTip)
{
    // A long reason that also contains markup, which the tool tip must show as text.
    const std::string reason = "cancelled: network interface: sending on IF veth-mn failed: the frame <b>1</b> "
                               "was not looped back within 20 ms";
    // The error label is long as well, so a narrow error column cuts it.
    guitest::PutResult(engine, "Testcase_3_2_1_T1", FAILED, COMPLETED, {{"E_CUT_LONG_ID", Quarvel::FATAL, reason, ""}});
    // A second row whose short texts fit their columns.
    guitest::PutResult(engine, "Testcase_3_2_1_T2", FAILED, COMPLETED, {{"E2", Quarvel::WARN, "ok", ""}});
    TestResultsPage page(&engine, &model);
    page.resize(900, 300);
    page.Refresh();
    page.show();
    QTableView* table = page.Table();
    // Without this the last column would take up the free width, and the narrow width set for the
    // description column would not hold.
    table->horizontalHeader()->setStretchLastSection(false);
    QApplication::processEvents();
    struct Case
    {
        int row;
        int column;
        int width; // 0: as the table fits it to its contents
        QString toolTip; // empty: none
    };
    // The first four cases narrow one column until its text is cut and expect the whole text; the
    // rest keep content widths, including cells of row 0, and expect no tool tip.
    const Case cases[] = {
        {0, 4, 120, QString::fromStdString(reason)},
        {0, 0, 40, "Testcase_3_2_1_T1"},
        {0, 2, 30, "E_CUT_LONG_ID"},
        {0, 3, 20, "FATAL"},
        {0, 1, 0, ""},
        {0, 3, 0, ""},
        {1, 4, 0, ""},
        {0, 4, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.column) + "/" + std::to_string(c.width));
        // Each case starts from content widths, so a column narrowed in an earlier case does not
        // carry over.
        table->resizeColumnsToContents();
        if (c.width != 0)
            table->setColumnWidth(c.column, c.width);
        QApplication::processEvents();
        const QRect cell = table->visualRect(model.index(c.row, c.column));
        ASSERT_TRUE(cell.isValid());
        // Hidden after a delay: the last case's tool tip must be gone first.
        QToolTip::hideText();
        // Waits up to 2000 ms for the earlier tool tip to close, so a stale one is not taken for
        // this case's.
        ASSERT_TRUE(guitest::ProcessUntil([] { return !QToolTip::isVisible(); }, 2000));
        // A tool tip event at the cell's centre, with both local and global positions, stands in
        // for the mouse resting there.
        QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &help);
        if (c.toolTip.isEmpty())
        {
            EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
            continue;
        }
        ASSERT_TRUE(QToolTip::isVisible());
        // The tool tip is read as HTML and turned into plain text; this gives the whole reason
        // with "<b>1</b>" intact only if the markup was not interpreted.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), c.toolTip);
    }
    // Leaves no tool tip open for the next test.
    QToolTip::hideText();
}

TEST_F(ResultTable, PageWidgetsCarryTheirNamesAndSettings)
{
    TestResultsPage page(&engine, &model);
    // Widgets and actions are found by object name, so these names are part of what the test
    // fixes.
    auto* hide = page.findChild<QCheckBox*>("hidePassedCheckBox");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->text(), "Hide passed");
    ASSERT_NE(page.findChild<QTableView*>("testResultTable"), nullptr);
    EXPECT_EQ(page.EditResultAction()->text(), "Edit rest result");
    EXPECT_EQ(page.RemoveResultAction()->text(), "Remove test result");
    EXPECT_EQ(page.EditResultAction()->objectName(), "actionEditTestResult");
    EXPECT_EQ(page.RemoveResultAction()->objectName(), "actionRemoveTestResult");
    EXPECT_TRUE(page.Table()->isSortingEnabled());
    EXPECT_TRUE(page.Table()->verticalHeader()->isHidden());
    // With CustomContextMenu the table emits customContextMenuRequested instead of showing a
    // default menu.
    EXPECT_EQ(page.Table()->contextMenuPolicy(), Qt::CustomContextMenu);

    guitest::PutResult(engine, "Testcase_3_2_1_T1", PASSED);
    page.Refresh();
    EXPECT_EQ(model.rowCount(), 1);
    // Checking the box applies Hide passed to the model at once, without a Refresh, and the single
    // plain pass disappears.
    hide->setChecked(true);
    EXPECT_EQ(model.rowCount(), 0);
}

// The results page with a scripted user: the dialog and the question.
class ResultsPage : public ResultTable
{
protected:
    // The question callback records "title|text" and returns answer; the edit callback counts
    // every call, returns false when no edit is set, as a cancelled dialog would, and otherwise
    // applies edit to the item and returns true.
    ResultsPage()
        : page(&engine, &model,
               nullptr,
               [this](const QString& title, const QString& text) {
                   questions << title + "|" + text;
                   return answer;
               },
               [this](TestResultTableItem& item) {
                   ++edits;
                   if (!edit)
                       return false;
                   edit(item);
                   return true;
               })
    {
        ReadDevice();
    }

    // Adds one external result row for Testcase_Ext_1 and refreshes the page; repeated calls give
    // the same test case more rows.
    void Add(const char* result, const char* error, const char* severity, const char* description)
    {
        engine.AddExternalResult(guitest::Row("Testcase_Ext_1", result, error, severity, description));
        page.Refresh();
    }

    QStringList questions;
    // Questions are accepted unless a test sets this to false.
    bool answer = true;
    int edits = 0;
    std::function<void(TestResultTableItem&)> edit;
    // Declared last because members are built in declaration order, so everything the page's
    // callbacks use already exists when the page is constructed.
    TestResultsPage page;
};

TEST_F(ResultsPage, ChangingAFailToAPassAsksAndReplacesEveryRow)
{
    Add("FAILED", "E1", "FATAL", "a");
    Add("FAILED", "E2", "INFO", "b");
    // Turns the failure into a plain pass with no error, severity or description.
    edit = [](TestResultTableItem& item) {
        item.result = RESULT_PASSED;
        item.severity = SEVERITY_NONE;
        item.error.clear();
        item.description.clear();
    };
    // The user declines first: exactly one question is asked, and both rows stay.
    answer = false;
    page.EditTestResult(model.index(0, 0));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Result changed to passed|This change would also remove all other results from this "
                            "test case. Do you want to proceed?");
    EXPECT_EQ(model.rowCount(), 2);

    // Once accepted, every row of the test case gives way to a single PASSED row, although only
    // row 0 was edited.
    answer = true;
    page.EditTestResult(model.index(0, 0));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(RowTexts(model, 0), (QStringList{"Testcase_Ext_1", "PASSED", "", "", ""}));
}

TEST_F(ResultsPage, OtherEditsReplaceTheRowWithoutAQuestion)
{
    Add("PASSED", "E1", "INFO", "a");
    // A pass with an INFO description becomes a fatal failure; the error label is left as it was.
    edit = [](TestResultTableItem& item) {
        item.result = RESULT_FAILED;
        item.severity = SEVERITY_FATAL;
        item.description = "changed";
    };
    // No change to passed, so no question: the row is replaced in place and keeps E1.
    page.EditTestResult(model.index(0, 0));
    EXPECT_TRUE(questions.empty());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(RowTexts(model, 0), (QStringList{"Testcase_Ext_1", "FAILED", "E1", "FATAL", "changed"}));
}

TEST_F(ResultsPage, CancelledEditAndRowsOfOtherTestsChangeNothing)
{
    // Row 0 is external; row 1 is a default result of another test.
    Add("FAILED", "E1", "FATAL", "a");
    guitest::PutResult(engine, "Testcase_3_2_1_T1", FAILED, COMPLETED, {{"E1", Quarvel::FATAL, "x", ""}});
    page.Refresh();
    // No edit is set, so the callback answers false; it is counted once and nothing changes.
    page.EditTestResult(model.index(0, 0)); // the user cancels
    EXPECT_EQ(edits, 1);
    // Neither editing nor removal acts on a row that is not external: edits stays at 1 and both
    // rows remain.
    page.EditTestResult(model.index(1, 0)); // not an external result: no dialog
    page.RemoveTestResult(model.index(1, 0));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(model.rowCount(), 2);

    // Removing the external row leaves only the other test's row.
    page.RemoveTestResult(model.index(0, 0));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(RowTexts(model, 0)[0], "Testcase_3_2_1_T1");
}

// The dialog's state: combos, current entries and the three text fields.
struct DialogView
{
    QComboBox* result;
    QComboBox* severity;
    QLineEdit* error;
    QPlainTextEdit* description;
    QPlainTextEdit* details;

    // Finds each widget under the dialog by object name; a name that is not found gives nullptr.
    explicit DialogView(QDialog& dialog)
        : result(dialog.findChild<QComboBox*>("resultCombo")),
          severity(dialog.findChild<QComboBox*>("severityCombo")),
          error(dialog.findChild<QLineEdit*>("errorEdit")),
          description(dialog.findChild<QPlainTextEdit*>("descriptionEdit")),
          details(dialog.findChild<QPlainTextEdit*>("detailsEdit"))
    {
    }

    // The combo's entries in order, for comparing its whole content at once.
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    QStringList SeverityItems() const { return Items(severity); }
    // Two checks rather than one negation: fields that are partly enabled fail both.
    bool FieldsEnabled() const { return error->isEnabled() && description->isEnabled() && details->isEnabled(); }
    bool FieldsDisabled() const { return !error->isEnabled() && !description->isEnabled() && !details->isEnabled(); }
};

// An item with every field set, used as the starting state of two tests.
TestResultTableItem FailedWarning()
{
    return guitest::Row("Testcase_Ext_1", "FAILED", "E1", "WARNING", "desc", "det");
}

TEST(ExternalResultDialog, CombosAndFieldsFollowVerdictAndSeverity)
{
    TestResultTableItem item = FailedWarning();
    ExternalResultDialog dialog(item);
    DialogView view(dialog);
    EXPECT_EQ(dialog.windowTitle(), "External Test Result");
    EXPECT_EQ(DialogView::Items(view.result), (QStringList{"PASSED", "FAILED", "NOT_SUPPORTED"}));
    EXPECT_EQ(view.result->currentText(), "FAILED");
    // For FAILED the severities are INFO, WARNING and FATAL.
    EXPECT_EQ(view.SeverityItems(), (QStringList{"INFO", "WARNING", "FATAL"}));
    EXPECT_EQ(view.severity->currentText(), "WARNING");
    EXPECT_TRUE(view.FieldsEnabled());
    EXPECT_EQ(view.error->text(), "E1");
    EXPECT_EQ(view.description->toPlainText(), "desc");
    EXPECT_EQ(view.details->toPlainText(), "det");

    // Switching to PASSED refills the severities with NONE, INFO and WARNING; WARNING is in both
    // lists, so it stays selected.
    view.result->setCurrentText("PASSED");
    EXPECT_EQ(view.SeverityItems(), (QStringList{"NONE", "INFO", "WARNING"}));
    EXPECT_EQ(view.severity->currentText(), "WARNING");
    // NONE disables the three text fields and empties them.
    view.severity->setCurrentText("NONE");
    EXPECT_TRUE(view.FieldsDisabled());
    EXPECT_TRUE(view.error->text().isEmpty());
    EXPECT_TRUE(view.description->toPlainText().isEmpty());
    EXPECT_TRUE(view.details->toPlainText().isEmpty());

    // Save writes the dialog's state into the item: PASSED with severity NONE and empty texts.
    dialog.findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(guitest::Texts(item), guitest::Texts(guitest::Row("Testcase_Ext_1", "PASSED", "", "NONE")));
}

TEST(ExternalResultDialog, WhatTheUserTypedSurvivesEveryComboChange)
{
    TestResultTableItem item = FailedWarning();
    ExternalResultDialog dialog(item);
    DialogView view(dialog);
    view.error->setText("E7");
    view.description->setPlainText("typed");
    view.details->setPlainText("typed details");

    // Changing the severity within FAILED leaves the typed text untouched.
    view.severity->setCurrentText("FATAL");
    EXPECT_EQ(view.description->toPlainText(), "typed");
    view.result->setCurrentText("NOT_SUPPORTED"); // refills the severities
    EXPECT_EQ(view.description->toPlainText(), "typed");
    view.result->setCurrentText("PASSED");
    view.severity->setCurrentText("NONE");
    EXPECT_TRUE(view.description->toPlainText().isEmpty());
    view.severity->setCurrentText("INFO"); // leaving NONE brings the texts back
    EXPECT_TRUE(view.FieldsEnabled());
    EXPECT_EQ(view.error->text(), "E7");
    EXPECT_EQ(view.description->toPlainText(), "typed");
    EXPECT_EQ(view.details->toPlainText(), "typed details");

    // The saved item takes the typed texts together with the last choices, PASSED and INFO.
    dialog.findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(guitest::Texts(item),
              guitest::Texts(guitest::Row("Testcase_Ext_1", "PASSED", "E7", "INFO", "typed", "typed details")));
}

TEST(ExternalResultDialog, NewResultStartsAsAPassWithoutErrorAndCancelKeepsTheItem)
{
    // A new item with only the test case and result set; its severity is empty.
    TestResultTableItem item;
    // Markup in the test case name checks that the label shows it literally.
    item.testCase = "<b>Testcase_Ext_1</b>";
    item.result = RESULT_PASSED;
    ExternalResultDialog dialog(item);
    DialogView view(dialog);
    EXPECT_EQ(view.result->currentText(), "PASSED");
    // An empty severity on a PASSED item selects NONE, and the text fields start disabled.
    EXPECT_EQ(view.severity->currentText(), "NONE");
    EXPECT_TRUE(view.FieldsDisabled());
    auto* label = dialog.findChild<QLabel*>("testCaseLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>Testcase_Ext_1</b>");
    EXPECT_EQ(dialog.findChild<QPushButton*>("saveButton")->text(), "Save");
    EXPECT_EQ(dialog.findChild<QPushButton*>("cancelButton")->text(), "Cancel");
    EXPECT_GE(dialog.minimumWidth(), 870);

    // The verdict is changed, then the dialog is cancelled: it answers Rejected, and the item
    // keeps PASSED and its empty severity.
    view.result->setCurrentText("FAILED");
    dialog.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(item.result, "PASSED");
    EXPECT_EQ(item.severity, "");
}

} // namespace
