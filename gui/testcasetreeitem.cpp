// Test tree node. A group's check state is worked out from its children on
// every request: all checked, none checked, or partly; children without a box
// do not count, and a group of such children has no box either.
#include "gui/testcasetreeitem.h"

#include <algorithm>

#include "engine/testcasemanagement.h"
#include "engine/testcatalogue.h"

namespace Quarvel
{

// A leaf takes its id from the test case at once, so testObject and its test must not be null
// here.
TestCaseTreeItem::TestCaseTreeItem(TestObject* testObject, TestCaseTreeItem* parent)
    : m_id(testObject->test->GetId()), m_testObject(testObject), m_parent(parent)
{
}

TestCaseTreeItem::TestCaseTreeItem(const std::string& id, TestCaseTreeItem* parent)
    : m_id(id), m_testObject(nullptr), m_parent(parent)
{
}

TestCaseTreeItem::~TestCaseTreeItem() = default;

void TestCaseTreeItem::appendChild(std::unique_ptr<TestCaseTreeItem> item)
{
    m_children.push_back(std::move(item));
}

TestCaseTreeItem* TestCaseTreeItem::child(int row) const
{
    // Negative or too large rows give null, which the tree model turns into an invalid index.
    if (row < 0 || row >= childCount())
        return nullptr;
    return m_children[static_cast<std::size_t>(row)].get();
}

int TestCaseTreeItem::childCount() const
{
    return static_cast<int>(m_children.size());
}

int TestCaseTreeItem::columnCount() const
{
    return 1;
}

TestObject* TestCaseTreeItem::data() const
{
    return m_testObject;
}

TestCaseTreeItem* TestCaseTreeItem::parentItem() const
{
    return m_parent;
}

int TestCaseTreeItem::row() const
{
    // The root has no parent and counts as row 0.
    if (!m_parent)
        return 0;
    const auto& siblings = m_parent->m_children;
    // The row is not stored. It is found each time by searching the parent's children for this
    // item's address.
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [this](const auto& sibling) { return sibling.get() == this; });
    return static_cast<int>(found - siblings.begin());
}

const std::string& TestCaseTreeItem::GetId() const
{
    return m_id;
}

std::string TestCaseTreeItem::GetName() const
{
    // An id missing from the catalogue gives an empty title rather than an error; the description
    // below follows the same rule.
    const auto found = s_description.find(m_id);
    return found != s_description.end() ? found->second.title : std::string();
}

std::string TestCaseTreeItem::GetDetailedDescription() const
{
    const auto found = s_description.find(m_id);
    return found != s_description.end() ? found->second.description : std::string();
}

bool TestCaseTreeItem::IsExternal() const
{
    // A group has no test object, so it is never external itself.
    return m_testObject && m_testObject->test && m_testObject->test->IsExternal();
}

QVariant TestCaseTreeItem::GetCheckState() const
{
    // A leaf answers from the engine's enabled flag, and an external leaf gets no box at all.
    if (m_testObject)
    {
        if (IsExternal())
            return QVariant();
        return static_cast<int>(m_testObject->enabled ? Qt::Checked : Qt::Unchecked);
    }
    // An empty group shows an unchecked box.
    if (m_children.empty())
        return static_cast<int>(Qt::Unchecked);

    int stateless = 0;
    int checked = 0;
    int unchecked = 0;
    // Example: one checked child, one unchecked and one external count 1 checked, 1 unchecked and
    // 1 stateless, which gives partly checked. Two external children give 2 stateless of 2 and no
    // box.
    for (const auto& child : m_children)
    {
        const QVariant state = child->GetCheckState();
        if (!state.isValid())
        {
            ++stateless;
            continue;
        }
        bool isInt = false;
        const int value = state.toInt(&isInt);
        // One partly checked child settles the group at once, so the remaining children are not
        // visited.
        if (isInt && value == Qt::PartiallyChecked)
            return static_cast<int>(Qt::PartiallyChecked);
        if (isInt && value == Qt::Checked)
            ++checked;
        else
            ++unchecked;
    }
    // Only when every child lacks a box does the group lose its own.
    if (stateless == childCount())
        return QVariant();
    if (checked > 0 && unchecked > 0)
        return static_cast<int>(Qt::PartiallyChecked);
    return static_cast<int>(checked > 0 ? Qt::Checked : Qt::Unchecked);
}

} // namespace Quarvel
