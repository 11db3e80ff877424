// The program's Ok/Cancel question: a modal box without parent.
#include "gui/userquestion.h"

#include <QMessageBox>

namespace Quarvel
{

bool AskOkCancel(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("userQuestionBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::NoButton);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

} // namespace Quarvel
