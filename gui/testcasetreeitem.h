// One node of the test tree: a group of the catalogue or a registered test
// case. Titles and descriptions come from the catalogue, the check state
// from the engine's enabled flags, each time they are asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QVariant>

namespace Quarvel
{

struct TestObject;

class TestCaseTreeItem
{
public:
    // A leaf for a registered test case; the id is the test case's.
    TestCaseTreeItem(TestObject* testObject, TestCaseTreeItem* parent);
    // A group item named by its catalogue key.
    TestCaseTreeItem(const std::string& id, TestCaseTreeItem* parent);
    ~TestCaseTreeItem();
    TestCaseTreeItem(const TestCaseTreeItem&) = delete;
    TestCaseTreeItem& operator=(const TestCaseTreeItem&) = delete;

    void appendChild(std::unique_ptr<TestCaseTreeItem> item);
    // Null outside 0..childCount()-1.
    TestCaseTreeItem* child(int row) const;
    int childCount() const;
    int columnCount() const;
    // The test object of a leaf; null for a group.
    TestObject* data() const;
    TestCaseTreeItem* parentItem() const;
    int row() const;

    const std::string& GetId() const;
    std::string GetName() const;
    std::string GetDetailedDescription() const;
    // Qt::CheckState as an int, or an empty value where no box is drawn
    // (external tests, and groups holding only those).
    QVariant GetCheckState() const;
    // A leaf of an external test.
    bool IsExternal() const;

private:
    std::vector<std::unique_ptr<TestCaseTreeItem>> m_children;
    const std::string m_id;
    TestObject* const m_testObject;
    TestCaseTreeItem* const m_parent;
};

} // namespace Quarvel
