// The result table: every error description of every result as one row of
// five columns (test case, verdict, error, severity, description), coloured
// by severity, optionally without the plain passes.
//
// Rows are copies made under the result list's lock by Update, so painting
// never touches a result the test or import thread may be changing. The model
// neither sorts nor edits: rows keep the order of the list and its errors.
#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "gui/testresulttableitem.h"

namespace Quarvel
{

class TestCaseManagementGUI;
class TestCaseResultBase;

class TestResultTableModel : public QAbstractTableModel
{
public:
    TestResultTableModel(TestCaseManagementGUI* engine, QObject* parent);
    ~TestResultTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Rebuilds every row from the engine's result list.
    void Update();
    void HidePassed(bool hide);
    bool GetTableItem(const QModelIndex& index, TestResultTableItem& item) const;
    bool IsExternal(const QModelIndex& index) const;

private:
    const TestResultTableItem* RowAt(const QModelIndex& index) const;
    void AppendRows(const TestCaseResultBase& result);

    TestCaseManagementGUI* const m_engine;
    std::vector<std::unique_ptr<TestResultTableItem>> m_rows;
    bool m_hidePassed = false;
};

} // namespace Quarvel
