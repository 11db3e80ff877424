// The dialog in which the user enters or edits one row of an external test's
// result: verdict, error id, severity, description and details.
//
// The severity choices follow the verdict (a pass may have no error,
// "NONE"). What the user typed is never thrown away by a change of the
// combos: choosing "NONE" empties and locks the text fields but keeps their
// texts, and leaving "NONE" brings them back; every other change leaves the
// fields as they are.
#pragma once

#include <functional>

#include <QDialog>

#include "gui/testresulttableitem.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;

namespace Quarvel
{

// Lets the user edit a row; true when the changes are to be taken. The
// views take one so that tests can stand in for the user.
using ResultRowEditor = std::function<bool(TestResultTableItem& item)>;

class ExternalResultDialog : public QDialog
{
    Q_OBJECT

public:
    // `item` is the caller's; it holds the edited texts once the dialog was
    // accepted.
    ExternalResultDialog(TestResultTableItem& item, QWidget* parent = nullptr);
    ~ExternalResultDialog() override;

    // The program's editor: the dialog, modal and without parent.
    static bool Edit(TestResultTableItem& item);

private slots:
    void onResultChanged(const QString& text);
    void onSeverityChanged(const QString& text);
    void onAccepted();

private:
    void SetFieldsEnabled(bool enabled);

    QDialogButtonBox* m_buttonBox;
    QLineEdit* m_error;
    QComboBox* m_result;
    QComboBox* m_severity;
    QPlainTextEdit* m_description;
    QPlainTextEdit* m_details;
    TestResultTableItem& m_item;

    // Texts of the fields while "NONE" shows them empty; at first the item's.
    QString m_keptError;
    QString m_keptDescription;
    QString m_keptDetails;
    bool m_fieldsKept = true;
};

} // namespace Quarvel
