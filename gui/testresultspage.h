// The "Test results" page: the check box "Hide passed", the result table and
// below it the details of the selected row; on rows of external results a
// context menu to edit or remove them.
//
// It holds no engine state: rows come from the table model, changes go to
// the engine bridge and the table is rebuilt after every menu, whatever was
// chosen. While a run or an import is busy the menu does not open. Details
// come from the device and from reports, so they are shown as plain text.
#pragma once

#include <QWidget>

#include "gui/externalresultdialog.h"
#include "gui/testresulttableitem.h"
#include "gui/userquestion.h"

class QAction;
class QCheckBox;
class QItemSelection;
class QLabel;
class QModelIndex;
class QTableView;

namespace Quarvel
{

class TestCaseManagementGUI;
class TestResultTableModel;

class TestResultsPage : public QWidget
{
    Q_OBJECT

public:
    TestResultsPage(TestCaseManagementGUI* engine, TestResultTableModel* model, QWidget* parent = nullptr,
                    UserQuestion askUser = AskOkCancel, ResultRowEditor editRow = ExternalResultDialog::Edit);
    ~TestResultsPage() override;

    QTableView* Table() const { return m_table; }
    QAction* EditResultAction() const { return m_editResult; }
    QAction* RemoveResultAction() const { return m_removeResult; }

    // Rebuilds the rows and fits the columns to them (after a result
    // notification).
    void Refresh();
    // The two menu entries for the row at index; nothing for a row that is
    // not an external result's. The table is rebuilt afterwards.
    void EditTestResult(const QModelIndex& index);
    void RemoveTestResult(const QModelIndex& index);

private slots:
    void onTableViewContextMenu(const QPoint& position);
    void onTableViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onTableResultHidePassed(int state);

private:
    bool ExternalRowAt(const QModelIndex& index, TestResultTableItem& row) const;
    void Edit(const TestResultTableItem& row);

    TestCaseManagementGUI* const m_engine;
    TestResultTableModel* const m_model;
    UserQuestion m_askUser;
    ResultRowEditor m_editRow;
    QCheckBox* const m_hidePassed;
    QTableView* const m_table;
    QLabel* const m_details;
    QAction* const m_editResult;
    QAction* const m_removeResult;
};

} // namespace Quarvel
