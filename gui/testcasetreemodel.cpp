// Test tree model. Unchecking a test that enabled tests depend on asks the
// user first ("Dependencies detected"); a click on a partly checked group
// disables the whole group.
#include "gui/testcasetreemodel.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QWidget>

#include "engine/testcatalogue.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreeitem.h"

namespace Quarvel
{

namespace
{

// Without a parent widget the icons come from the application's style.
QStyle* StyleOf(const QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace

// The root item is never shown. When TC_GRP_ALL names a group, AppendChilds puts it under the root
// as the tree's single top row.
TestCaseTreeModel::TestCaseTreeModel(TestCaseManagementGUI* engine, QWidget* parent, UserQuestion askUser)
    : m_root(std::make_unique<TestCaseTreeItem>(TC_GRP_ALL, nullptr)),
      m_engine(engine),
      m_askUser(std::move(askUser)),
      m_running(StyleOf(parent)->standardIcon(QStyle::SP_BrowserReload)),
      m_cancelled(StyleOf(parent)->standardIcon(QStyle::SP_MessageBoxCritical)),
      m_passed(StyleOf(parent)->standardIcon(QStyle::SP_DialogApplyButton)),
      m_notSupported(StyleOf(parent)->standardIcon(QStyle::SP_MessageBoxInformation)),
      m_failed(StyleOf(parent)->standardIcon(QStyle::SP_DialogCancelButton))
{
    AppendChilds(m_root.get(), TC_GRP_ALL);
}

TestCaseTreeModel::~TestCaseTreeModel() = default;

void TestCaseTreeModel::AppendChilds(TestCaseTreeItem* parent, const std::string& key)
{
    // Keys of the group map become group items, and their members are added recursively in the
    // map's order. Any other key is looked up as a test case.
    const auto group = s_group_map.find(key);
    if (group != s_group_map.end())
    {
        auto item = std::make_unique<TestCaseTreeItem>(key, parent);
        TestCaseTreeItem* groupItem = item.get();
        parent->appendChild(std::move(item));
        for (const std::string& member : group->second)
            AppendChilds(groupItem, member);
        return;
    }
    TestObject* entry = m_engine->GetTestObject(key);
    // Keys that are neither a group nor a registered test with a test behind it are left out. A
    // group left empty still gets an item.
    if (entry && entry->test)
        parent->appendChild(std::make_unique<TestCaseTreeItem>(entry, parent));
}

TestCaseTreeItem* TestCaseTreeModel::GetItem(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TestCaseTreeItem*>(index.internalPointer()) : nullptr;
}

QModelIndex TestCaseTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. Any other column, or a parent in another column, gives an invalid
    // index.
    if (column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const TestCaseTreeItem* parentItem = parent.isValid() ? GetItem(parent) : m_root.get();
    // child() returns null for a row out of range, so such a request also ends in an invalid
    // index.
    TestCaseTreeItem* child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TestCaseTreeModel::parent(const QModelIndex& index) const
{
    const TestCaseTreeItem* item = GetItem(index);
    if (!item)
        return QModelIndex();
    TestCaseTreeItem* parentItem = item->parentItem();
    // Top-level items hang under the hidden root, so Qt must see an invalid parent for them.
    if (!parentItem || parentItem == m_root.get())
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TestCaseTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, following Qt's tree convention.
    if (parent.column() > 0)
        return 0;
    const TestCaseTreeItem* item = parent.isValid() ? GetItem(parent) : m_root.get();
    return item->childCount();
}

int TestCaseTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TestCaseTreeModel::data(const QModelIndex& index, int role) const
{
    const TestCaseTreeItem* item = GetItem(index);
    if (!item)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole: return QString::fromStdString(item->GetName());
    case Qt::ToolTipRole: return QString::fromStdString(item->GetId());
    case Qt::CheckStateRole: return item->GetCheckState();
    // Groups carry no test object and get no icon.
    case Qt::DecorationRole: return item->data() ? StateIcon(*item) : QVariant();
    default: return QVariant();
    }
}

QVariant TestCaseTreeModel::StateIcon(const TestCaseTreeItem& item) const
{
    TCState state = NOT_STARTED;
    TCResult verdict = FAILED;
    // Both state and verdict must exist for the id. Without a result there is no icon, so the
    // initial values here are never shown.
    if (!m_engine->GetTestCaseState(item.GetId(), state) || !m_engine->GetTestCaseResult(item.GetId(), verdict))
        return QVariant();
    // The state decides first: not started shows an empty icon, while running and cancelled show
    // their own. Any other state falls through to the verdict, where everything but passed and not
    // supported shows as failed.
    switch (state)
    {
    case NOT_STARTED: return QIcon();
    case RUNNING: return m_running;
    case CANCELLED: return m_cancelled;
    default: break;
    }
    switch (verdict)
    {
    case PASSED: return m_passed;
    case NOT_SUPPORTED: return m_notSupported;
    default: return m_failed;
    }
}

Qt::ItemFlags TestCaseTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags itemFlags = QAbstractItemModel::flags(index);
    // The engine would refuse the change; the box must not look as if it took it.
    if (!m_engine->IsRunOrImportBusy())
        itemFlags |= Qt::ItemIsUserCheckable;
    return itemFlags;
}

bool TestCaseTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const TestCaseTreeItem* item = GetItem(index);
    if (role == Qt::CheckStateRole && item && !m_engine->IsRunOrImportBusy())
    {
        const int newState = value.toInt();
        const QVariant current = item->GetCheckState();
        const bool partial = current.isValid() && current.toInt() == Qt::PartiallyChecked;
        // Qt asks to check a partly checked box, but that request takes the else branch, so the
        // whole group is disabled rather than enabled.
        if (newState == Qt::Checked && !partial)
            m_engine->EnableTestCase(item->GetId(), false);
        else
        {
            int count = 0;
            // The first call passes false. When it returns false and reports dependent tests in
            // count, the user is asked, and only on consent is the call repeated with true. A
            // refusal with count 0 changes nothing.
            if (!m_engine->DisableTestCase(item->GetId(), count, false) && count > 0)
            {
                const QString text = QStringLiteral("With deselection %1 further test steps will be disabled. "
                                                    "Do you want to proceed?")
                                         .arg(count);
                if (m_askUser(QStringLiteral("Dependencies detected"), text))
                    m_engine->DisableTestCase(item->GetId(), count, true);
            }
        }
    }
    return QAbstractItemModel::setData(index, value, role);
}

void TestCaseTreeModel::UpdateTree()
{
    // Starting from the invalid index covers the root's children and, through recursion, every
    // level below them.
    AnnounceChanged(QModelIndex());
}

void TestCaseTreeModel::AnnounceChanged(const QModelIndex& parent)
{
    const int rows = rowCount(parent);
    // Leaves have no rows, which ends the recursion.
    if (rows == 0)
        return;
    // One signal per parent spans all its rows in the single column. For example, a group of 3
    // tests emits rows 0 to 2, then recurses into each leaf, and each leaf stops at once.
    emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
    for (int row = 0; row < rows; ++row)
        AnnounceChanged(index(row, 0, parent));
}

bool TestCaseTreeModel::IsExternal(const QModelIndex& index) const
{
    const TestCaseTreeItem* item = GetItem(index);
    return item && item->IsExternal();
}

} // namespace Quarvel
