// Test tree view and its context menu.
#include "gui/testcasetreeview.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>

#include "gui/displaytexts.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreeitem.h"
#include "gui/testcasetreemodel.h"

namespace Quarvel
{

TestCaseTreeView::TestCaseTreeView(TestCaseManagementGUI* engine, TestCaseTreeModel* model, QWidget* parent,
                                   ResultRowEditor editRow)
    : QTreeView(parent),
      m_engine(engine),
      m_model(model),
      m_editRow(std::move(editRow)),
      m_addResult(new QAction(QStringLiteral("Add test result"), this))
{
    setObjectName(QStringLiteral("testCaseTree"));
    m_addResult->setObjectName(QStringLiteral("actionAddTestResult"));
    setModel(model);
    // The model's structure is fixed after construction and later updates only report data
    // changes, so expanding once keeps every group open.
    expandAll();
    header()->hide();
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TestCaseTreeView::onContextMenu);
}

TestCaseTreeView::~TestCaseTreeView() = default;

TestResultTableItem TestCaseTreeView::NewResultRow(const QModelIndex& index) const
{
    TestResultTableItem row;
    const TestCaseTreeItem* item = m_model->GetItem(index);
    if (!item)
        return row;
    // An invalid index yields the empty default row.
    row.testCase = QString::fromStdString(item->GetId());
    TCResult verdict = PASSED;
    // An unknown result leaves verdict at PASSED. Only FAILED maps to RESULT_FAILED, so a
    // not-supported test also starts as passed.
    const bool known = m_engine->GetTestCaseResult(item->GetId(), verdict);
    row.result = known && verdict == FAILED ? RESULT_FAILED : RESULT_PASSED;
    return row;
}

void TestCaseTreeView::AddTestResult(const QModelIndex& index)
{
    // The context menu checks the same conditions, but this method is public and repeats them
    // itself.
    if (!m_model->IsExternal(index) || m_engine->IsRunOrImportBusy())
        return;
    // A report would name no device beside the result.
    if (!m_engine->HasDevice())
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Add test result"),
                        QStringLiteral("No device is loaded, so a result entered now would belong to none.\n"
                                       "Import the device's XDD file first (File > Import XDD file ...), "
                                       "or import a test report of the device to add to its results."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    TestResultTableItem row = NewResultRow(index);
    // The editor returns false when the user cancels, and then nothing reaches the engine.
    if (!m_editRow(row))
        return;
    // The signal goes out only when the engine took the row, which it refuses without a device.
    if (m_engine->AddExternalResult(row))
        emit externalResultsChanged();
}

void TestCaseTreeView::onContextMenu(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !m_model->IsExternal(index) || m_engine->IsRunOrImportBusy())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("testTreeMenu"));
    menu.addAction(m_addResult);
    // exec returns null when the menu is dismissed, so only choosing the entry adds a result.
    if (menu.exec(viewport()->mapToGlobal(position)) == m_addResult)
        AddTestResult(index);
}

} // namespace Quarvel
