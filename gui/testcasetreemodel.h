// The test tree: the catalogue's groups and the registered test cases below
// them, one column, with the title as text, the id as tool tip, a check box
// that enables the test for the next run and an icon for the test's state and
// verdict in the current results.
//
// The structure is built once; everything shown is worked out on request
// from the engine (enabled flags, results under the list's lock) and the
// catalogue. A click only asks the engine to enable or disable; the engine's
// configuration notification then refreshes the tree. While a run or an
// import is busy the check boxes do nothing.
#pragma once

#include <memory>
#include <string>

#include <QAbstractItemModel>
#include <QIcon>

#include "gui/userquestion.h"

class QWidget;

namespace Quarvel
{

class TestCaseManagementGUI;
class TestCaseTreeItem;

class TestCaseTreeModel : public QAbstractItemModel
{
public:
    // `parent` gives the style of the state icons; it does not own the model.
    TestCaseTreeModel(TestCaseManagementGUI* engine, QWidget* parent,
                      UserQuestion askUser = AskOkCancel);
    ~TestCaseTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every item may have changed (selection, results): repaint them all.
    void UpdateTree();
    bool IsExternal(const QModelIndex& index) const;
    // The item behind an index; null for an invalid one.
    TestCaseTreeItem* GetItem(const QModelIndex& index) const;

private:
    void AppendChilds(TestCaseTreeItem* parent, const std::string& key);
    QVariant StateIcon(const TestCaseTreeItem& item) const;
    void AnnounceChanged(const QModelIndex& parent);

    std::unique_ptr<TestCaseTreeItem> m_root;
    TestCaseManagementGUI* const m_engine;
    UserQuestion m_askUser;
    // The style's icons, loaded once: the tree asks for them on every paint.
    const QIcon m_running;
    const QIcon m_cancelled;
    const QIcon m_passed;
    const QIcon m_notSupported;
    const QIcon m_failed;
};

} // namespace Quarvel
