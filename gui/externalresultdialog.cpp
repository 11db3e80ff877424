// External-result dialog. The combo connections are made before the combos
// are filled, so filling them already runs the verdict and severity rules.
#include "gui/externalresultdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/displaytexts.h"

namespace Quarvel
{

// The kept texts start as the item's own, with m_fieldsKept true. The text fields are never filled
// from the item directly: the first severity other than "NONE" that the combo fills take brings
// them back from these kept texts.
ExternalResultDialog::ExternalResultDialog(TestResultTableItem& item, QWidget* parent)
    : QDialog(parent),
      m_buttonBox(new QDialogButtonBox(this)),
      m_error(new QLineEdit(this)),
      m_result(new QComboBox(this)),
      m_severity(new QComboBox(this)),
      m_description(new QPlainTextEdit(this)),
      m_details(new QPlainTextEdit(this)),
      m_item(item),
      m_keptError(item.error),
      m_keptDescription(item.description),
      m_keptDetails(item.details)
{
    setObjectName(QStringLiteral("externalResultDialog"));
    setMinimumSize(870, 210);
    m_error->setObjectName(QStringLiteral("errorEdit"));
    m_result->setObjectName(QStringLiteral("resultCombo"));
    m_severity->setObjectName(QStringLiteral("severityCombo"));
    m_description->setObjectName(QStringLiteral("descriptionEdit"));
    m_details->setObjectName(QStringLiteral("detailsEdit"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* testCase = new QLabel(item.testCase, this);
    testCase->setObjectName(QStringLiteral("testCaseLabel"));
    testCase->setTextFormat(Qt::PlainText);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Testcase"), this), 0, 0);
    layout->addWidget(testCase, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Result"), this), 1, 0);
    layout->addWidget(m_result, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Error"), this), 2, 0);
    layout->addWidget(m_error, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Severity"), this), 3, 0);
    layout->addWidget(m_severity, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("Description"), this), 4, 0, 1, 2);
    layout->addWidget(m_description, 5, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Details"), this), 6, 0, 1, 2);
    layout->addWidget(m_details, 7, 0, 1, 2);
    layout->addWidget(m_buttonBox, 8, 0, 1, 2);
    m_buttonBox->addButton(tr("Save"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("saveButton"));
    m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ExternalResultDialog::onAccepted);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both connections are made before the addItems below. Filling the result combo therefore runs
    // onResultChanged, and through it onSeverityChanged, and this is the only path that puts the
    // item's texts into the fields.
    connect(m_severity, &QComboBox::currentTextChanged, this, &ExternalResultDialog::onSeverityChanged);
    connect(m_result, &QComboBox::currentTextChanged, this, &ExternalResultDialog::onResultChanged);

    // Trace for an item FAILED/FATAL. Adding PASSED runs the pass branch; FATAL is not offered
    // there, so the severity stays "NONE" and the fields stay empty. setCurrentText(FAILED) then
    // clears the severity combo, and the empty text that the clear emits restores the kept item
    // texts. Finally FATAL is selected. For a PASSED item, setCurrentText changes nothing and
    // emits no signal.
    m_result->addItems({RESULT_PASSED, RESULT_FAILED, RESULT_NOTSUP});
    m_result->setCurrentText(item.result);

    setWindowTitle(QStringLiteral("External Test Result"));
}

ExternalResultDialog::~ExternalResultDialog() = default;

bool ExternalResultDialog::Edit(TestResultTableItem& item)
{
    // The dialog lives on the stack, and exec blocks until it closes. Only Save writes into the
    // item; Cancel or closing the window leaves it untouched.
    ExternalResultDialog dialog(item);
    return dialog.exec() == QDialog::Accepted;
}

// The severity is chosen again from the item's stored severity, not from the one shown before. A
// severity the new list lacks leaves its first entry selected: "NONE" for a pass, INFO otherwise.
void ExternalResultDialog::onResultChanged(const QString& text)
{
    m_severity->clear();
    if (text == RESULT_PASSED)
    {
        m_severity->addItems({SEVERITY_NONE, SEVERITY_INFO, SEVERITY_WARN});
        m_severity->setCurrentText(m_item.severity.isEmpty() ? SEVERITY_NONE : m_item.severity);
    }
    else
    {
        m_severity->addItems({SEVERITY_INFO, SEVERITY_WARN, SEVERITY_FATAL});
        m_severity->setCurrentText(m_item.severity);
    }
}

// The m_fieldsKept guard makes a second "NONE" in a row keep the saved texts instead of saving the
// emptied fields over them. The empty text that clear() emits counts as leaving "NONE".
void ExternalResultDialog::onSeverityChanged(const QString& text)
{
    if (text == SEVERITY_NONE)
    {
        if (!m_fieldsKept)
        {
            m_keptError = m_error->text();
            m_keptDescription = m_description->toPlainText();
            m_keptDetails = m_details->toPlainText();
            m_fieldsKept = true;
        }
        m_error->clear();
        m_description->clear();
        m_details->clear();
        SetFieldsEnabled(false);
        return;
    }
    if (m_fieldsKept)
    {
        m_error->setText(m_keptError);
        m_description->setPlainText(m_keptDescription);
        m_details->setPlainText(m_keptDetails);
        m_fieldsKept = false;
    }
    SetFieldsEnabled(true);
}

void ExternalResultDialog::SetFieldsEnabled(bool enabled)
{
    m_error->setEnabled(enabled);
    m_description->setEnabled(enabled);
    m_details->setEnabled(enabled);
}

// With "NONE" selected, the error, description and details written here are empty. The texts kept
// for "NONE" are dropped on Save.
void ExternalResultDialog::onAccepted()
{
    m_item.result = m_result->currentText();
    m_item.error = m_error->text();
    m_item.severity = m_severity->currentText();
    m_item.description = m_description->toPlainText();
    m_item.details = m_details->toPlainText();
    accept();
}

} // namespace Quarvel
