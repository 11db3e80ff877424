// The result table's cells: drawn as any item view draws them, and a cell
// whose text the column cuts shows the whole text as its tool tip.
//
// The hard decision: the tool tip is decided when it is asked for, from the
// cell's width then, not stored in the model: the user may resize a column
// at any time, and a text that fits needs no tool tip. The texts come from
// the device and from reports, so the tool tip shows them as plain text.
#pragma once

#include <QStyledItemDelegate>

namespace Quarvel
{

class CutTextToolTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The cell's whole text when the cell drawn with `option` cannot show
    // all of it; empty otherwise.
    QString CutText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace Quarvel
