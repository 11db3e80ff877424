// The view of the test tree: all groups expanded, no header, and on the leaf
// of an external test a context menu "Add test result" that lets the user
// enter that test's result.
//
// It holds no engine state: it asks the model which leaf is external and
// hands the entered row to the engine bridge. While a run or an import is
// busy the menu does not open.
#pragma once

#include <QTreeView>

#include "gui/externalresultdialog.h"
#include "gui/testresulttableitem.h"

class QAction;

namespace Quarvel
{

class TestCaseManagementGUI;
class TestCaseTreeModel;

class TestCaseTreeView : public QTreeView
{
    Q_OBJECT

public:
    TestCaseTreeView(TestCaseManagementGUI* engine, TestCaseTreeModel* model, QWidget* parent = nullptr,
                     ResultRowEditor editRow = ExternalResultDialog::Edit);
    ~TestCaseTreeView() override;

    QAction* AddResultAction() const { return m_addResult; }
    // The row the dialog starts from for an external leaf: its id, "FAILED"
    // when the test has failed so far, "PASSED" otherwise, nothing else.
    TestResultTableItem NewResultRow(const QModelIndex& index) const;
    // Lets the user enter a result for the external leaf at index.
    void AddTestResult(const QModelIndex& index);

signals:
    // An external result was entered; the result table is out of date.
    void externalResultsChanged();

private slots:
    void onContextMenu(const QPoint& position);

private:
    TestCaseManagementGUI* const m_engine;
    TestCaseTreeModel* const m_model;
    ResultRowEditor m_editRow;
    QAction* const m_addResult;
};

} // namespace Quarvel
