// A cell's text is cut when it needs more room than the style gives the text
// within the cell (the margins the style draws it with taken off).
#include "gui/cuttexttooltipdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace Quarvel
{

QString CutTextToolTipDelegate::CutText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return QString();
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // The item view draws its text this far inside the text rectangle.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    room.adjust(margin, 0, -margin, 0);
    QString shown = cell.text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QSize needed = cell.fontMetrics.size(0, shown);
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return QString();
    return cell.text;
}

bool CutTextToolTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = CutText(option, index);
    if (text.isEmpty())
    {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), view,
                       view->visualRect(index));
    return true;
}

} // namespace Quarvel
