// Results page. Turning a failed external result into a pass removes every
// other row of that test, so the user is asked first.
#include "gui/testresultspage.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/cuttexttooltipdelegate.h"
#include "gui/displaytexts.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testresulttablemodel.h"

namespace Quarvel
{

TestResultsPage::TestResultsPage(TestCaseManagementGUI* engine, TestResultTableModel* model, QWidget* parent,
                                 UserQuestion askUser, ResultRowEditor editRow)
    : QWidget(parent),
      m_engine(engine),
      m_model(model),
      m_askUser(std::move(askUser)),
      m_editRow(std::move(editRow)),
      m_hidePassed(new QCheckBox(QStringLiteral("Hide passed"), this)),
      m_table(new QTableView(this)),
      m_details(new QLabel(this)),
      m_editResult(new QAction(QStringLiteral("Edit rest result"), this)),
      m_removeResult(new QAction(QStringLiteral("Remove test result"), this))
{
    setObjectName(QStringLiteral("testResultsPage"));
    m_hidePassed->setObjectName(QStringLiteral("hidePassedCheckBox"));
    m_table->setObjectName(QStringLiteral("testResultTable"));
    m_details->setObjectName(QStringLiteral("testResultDetails"));
    m_editResult->setObjectName(QStringLiteral("actionEditTestResult"));
    m_removeResult->setObjectName(QStringLiteral("actionRemoveTestResult"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_hidePassed);
    layout->addWidget(m_table);
    layout->addWidget(m_details);

    m_table->setModel(model);
    // Long reasons are cut by their column; the tool tip shows them whole.
    m_table->setItemDelegate(new CutTextToolTipDelegate(m_table));
    // The header offers sorting, but rows keep the order of the results.
    m_table->setSortingEnabled(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->verticalHeader()->hide();

    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignTop);
    m_details->setMaximumHeight(120);

    connect(m_table, &QWidget::customContextMenuRequested, this, &TestResultsPage::onTableViewContextMenu);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TestResultsPage::onTableViewSelectionChanged);
    connect(m_hidePassed, &QCheckBox::stateChanged, this, &TestResultsPage::onTableResultHidePassed);
    // Every rebuild drops the selection, so the details of a row that may
    // be gone go with it.
    connect(m_model, &QAbstractItemModel::modelReset, m_details, &QLabel::clear);
}

TestResultsPage::~TestResultsPage() = default;

void TestResultsPage::Refresh()
{
    // The model is rebuilt first so that the columns fit the new rows.
    m_model->Update();
    m_table->resizeColumnsToContents();
}

bool TestResultsPage::ExternalRowAt(const QModelIndex& index, TestResultTableItem& row) const
{
    // row is filled only when the index is valid and names an external result's row. Evaluation
    // stops before GetTableItem for any other index.
    return index.isValid() && m_model->IsExternal(index) && m_model->GetTableItem(index, row);
}

void TestResultsPage::EditTestResult(const QModelIndex& index)
{
    TestResultTableItem row;
    // Busy is checked after the row is read. The rebuild below runs either way, so the table is
    // refreshed even when nothing was edited.
    if (ExternalRowAt(index, row) && !m_engine->IsRunOrImportBusy())
        Edit(row);
    m_model->Update();
}

void TestResultsPage::Edit(const TestResultTableItem& row)
{
    // The edit works on a copy, so the untouched row still holds the error and description that
    // RemoveExternalResult must match.
    TestResultTableItem edited = row;
    if (!m_editRow(edited))
        return;
    // Example: a FAILED row edited to PASSED drops every error of that test's external results,
    // then adds the edited row. An unchanged PASSED, or any change to FAILED, takes the plain path
    // below.
    if (edited.result != row.result && edited.result == RESULT_PASSED)
    {
        if (!m_askUser(QStringLiteral("Result changed to passed"),
                       QStringLiteral("This change would also remove all other results from this test case. "
                                      "Do you want to proceed?")))
            return;
        m_engine->DropExternalResults(row.testCase.toStdString());
        m_engine->AddExternalResult(edited);
        return;
    }
    // The old row goes first. If it was the result's last error, the result itself is removed, and
    // AddExternalResult creates it again with the edited verdict.
    m_engine->RemoveExternalResult(row);
    m_engine->AddExternalResult(edited);
}

void TestResultsPage::RemoveTestResult(const QModelIndex& index)
{
    TestResultTableItem row;
    if (ExternalRowAt(index, row) && !m_engine->IsRunOrImportBusy())
        m_engine->RemoveExternalResult(row);
    m_model->Update();
}

void TestResultsPage::onTableViewContextMenu(const QPoint& position)
{
    const QModelIndex index = m_table->indexAt(position);
    TestResultTableItem row;
    // No menu opens on a non-external row or while busy, and the rebuild below is skipped in that
    // case.
    if (!ExternalRowAt(index, row) || m_engine->IsRunOrImportBusy())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("testResultMenu"));
    menu.addAction(m_editResult);
    menu.addAction(m_removeResult);
    const QAction* chosen = menu.exec(m_table->viewport()->mapToGlobal(position));
    if (chosen == m_editResult)
        Edit(row);
    else if (chosen == m_removeResult)
        m_engine->RemoveExternalResult(row);
    // The table is rebuilt whatever was chosen, also when the menu was dismissed.
    m_model->Update();
}

void TestResultsPage::onTableViewSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // With single row selection, one range covers the selected row. An emptied selection has no
    // range and leaves the details as they were.
    if (selected.size() != 1)
        return;
    TestResultTableItem row;
    // The first index of the range is in the row's first column. When GetTableItem fails, the
    // details are cleared.
    if (m_model->GetTableItem(selected.indexes().value(0), row))
        m_details->setText(row.details);
    else
        m_details->clear();
}

void TestResultsPage::onTableResultHidePassed(int state)
{
    // Any state but unchecked hides passed rows.
    m_model->HidePassed(state != Qt::Unchecked);
}

} // namespace Quarvel
