// Result table model. Colours: INFO blue, WARNING orange (#FF8000), FATAL
// red, anything else the view's own colour (a cancelled test fails without an
// error and stays uncoloured).
#include "gui/testresulttablemodel.h"

#include <string>
#include <vector>

#include <QBrush>
#include <QColor>

#include "gui/displaytexts.h"
#include "gui/testcasemanagementgui.h"

namespace Quarvel
{

namespace
{

// The enumerator order is the column order on screen. COLUMN_COUNT comes last, so it equals the
// number of columns, five, and a new column belongs before it.
enum Column
{
    COLUMN_TESTCASE,
    COLUMN_RESULT,
    COLUMN_ERROR,
    COLUMN_SEVERITY,
    COLUMN_DESCRIPTION,
    COLUMN_COUNT
};

// A verdict outside the three cases yields an empty string, which leaves the Result cell blank.
QString VerdictText(TCResult verdict)
{
    switch (verdict)
    {
    case PASSED: return RESULT_PASSED;
    case FAILED: return RESULT_FAILED;
    case NOT_SUPPORTED: return RESULT_NOTSUP;
    }
    return QString();
}

// data compares against the texts returned here to pick a row's colour, so both places must use
// the same constants.
QString SeverityText(Severity severity)
{
    switch (severity)
    {
    case INFO: return SEVERITY_INFO;
    case WARN: return SEVERITY_WARN;
    case FATAL: return SEVERITY_FATAL;
    }
    return QString();
}

} // namespace

TestResultTableModel::TestResultTableModel(TestCaseManagementGUI* engine, QObject* parent)
    : QAbstractTableModel(parent), m_engine(engine)
{
}

TestResultTableModel::~TestResultTableModel() = default;

int TestResultTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent would mean a child of a row. The table is flat, so only the invisible root
    // has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TestResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

const TestResultTableItem* TestResultTableModel::RowAt(const QModelIndex& index) const
{
    // Any invalid or out-of-range index, such as one kept across a reset, yields null, and every
    // caller treats null as no row.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<std::size_t>(index.row())].get();
}

QVariant TestResultTableModel::data(const QModelIndex& index, int role) const
{
    const TestResultTableItem* row = RowAt(index);
    if (!row)
        return QVariant();
    if (role == Qt::DisplayRole)
    {
        switch (index.column())
        {
        case COLUMN_TESTCASE: return row->testCase;
        case COLUMN_RESULT: return row->result;
        case COLUMN_ERROR: return row->error;
        case COLUMN_SEVERITY: return row->severity;
        case COLUMN_DESCRIPTION: return row->description;
        }
        return QVariant();
    }
    // The colour is chosen from the severity text. A row without an error description has an empty
    // severity, falls through to the empty QVariant below and keeps the view's colour.
    if (role == Qt::ForegroundRole)
    {
        if (row->severity == SEVERITY_INFO)
            return QBrush(Qt::blue);
        if (row->severity == SEVERITY_WARN)
            return QBrush(QColor(QStringLiteral("#FF8000")));
        if (row->severity == SEVERITY_FATAL)
            return QBrush(Qt::red);
    }
    return QVariant();
}

QVariant TestResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers get nothing, so the view shows no row numbers.
    if (orientation != Qt::Horizontal)
        return QVariant();
    // Roles other than display, such as alignment or font, are left to the base class.
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section)
    {
    case COLUMN_TESTCASE: return QStringLiteral("Testcase");
    case COLUMN_RESULT: return QStringLiteral("Result");
    case COLUMN_ERROR: return QStringLiteral("Error");
    case COLUMN_SEVERITY: return QStringLiteral("Severity");
    case COLUMN_DESCRIPTION: return QStringLiteral("Description");
    }
    return QVariant();
}

void TestResultTableModel::Update()
{
    // The reset brackets the clear, so attached views drop their indexes before m_rows changes and
    // none points at a freed row.
    beginResetModel();
    m_rows.clear();
    {
        TestResultList& list = m_engine->GetResultList();
        // The lock covers only the copying. It is released at the end of this block, before
        // endResetModel, so views repaint without holding the list.
        TestResultListAccess lock(list);
        for (const auto& result : list.results)
            AppendRows(*result);
    }
    endResetModel();
}

void TestResultTableModel::AppendRows(const TestCaseResultBase& result)
{
    // These are the fields common to every row of this result, and each row below starts as a copy
    // of them.
    TestResultTableItem base;
    base.testCase = QString::fromStdString(result.name);
    base.isExternal = result.GetType() == RESULT_TYPE_EXTERNAL;
    base.result = VerdictText(result.result);
    // A cancelled test says why in its own row, and so does a test after
    // which the run ended; such a row never hides.
    std::vector<QString> remarks;
    for (const std::string& text : {result.CancelText(), result.runEndNote})
        if (!text.empty())
            remarks.push_back(QString::fromStdString(text));
    // A result with neither errors nor remarks gives one row. Only this case is subject to hiding
    // passes.
    if (result.errors.empty() && remarks.empty())
    {
        if (!(m_hidePassed && result.result == PASSED))
            m_rows.push_back(std::make_unique<TestResultTableItem>(base));
        return;
    }
    // For example, a cancelled result with two errors holding three and one descriptions gives one
    // remark row and then four error rows, five in all, in that order.
    for (const QString& remark : remarks)
    {
        auto row = std::make_unique<TestResultTableItem>(base);
        row->description = remark;
        m_rows.push_back(std::move(row));
    }
    // Rows with errors stay also for a pass: an INFO or WARN is worth seeing.
    for (const auto& error : result.errors)
        for (const auto& description : error->descriptions)
        {
            auto row = std::make_unique<TestResultTableItem>(base);
            row->error = QString::fromStdString(error->id);
            row->severity = SeverityText(description->GetSeverity());
            row->description = QString::fromStdString(description->GetDescription());
            row->details = QString::fromStdString(description->GetDetails());
            m_rows.push_back(std::move(row));
        }
}

void TestResultTableModel::HidePassed(bool hide)
{
    // Hiding is applied while rows are built, so the flag takes effect only through the rebuild
    // that follows.
    m_hidePassed = hide;
    Update();
}

bool TestResultTableModel::GetTableItem(const QModelIndex& index, TestResultTableItem& item) const
{
    const TestResultTableItem* row = RowAt(index);
    if (!row)
        return false;
    // The row is copied out, so the caller's item stays valid after a later Update. When the
    // method returns false, item is left untouched.
    item = *row;
    return true;
}

bool TestResultTableModel::IsExternal(const QModelIndex& index) const
{
    const TestResultTableItem* row = RowAt(index);
    // An invalid index counts as not external.
    return row && row->isExternal;
}

} // namespace Quarvel
