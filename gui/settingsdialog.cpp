// Preferences dialog. Each interface entry carries the adapter's name as its
// data; the text is only for the eye, so a name contained in another ("eth0"
// in "veth0") can never select the wrong adapter.
#include "gui/settingsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/settings.h"
#include "gui/filefolders.h"

namespace Quarvel
{

namespace
{

// Default FolderChooser: a modal, directory-only file dialog opening in `start`. It returns an
// empty text both when the user cancels and when nothing was selected, and an empty text tells
// onBrowse to leave the field as it is.
QString ChooseFolder(QWidget* parent, const QString& start)
{
    QFileDialog dialog(parent, QStringLiteral("Choose path"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Puts two widgets in one row with zero margins, so the row lines up with the single-widget rows
// of the form. The layout reparents both widgets to the new row, and the row belongs to `parent`.
QWidget* SideBySide(QWidget* first, QWidget* second, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(second);
    return row;
}

} // namespace

// An empty chooser falls back to ChooseFolder, so m_chooser can always be called. An empty lister
// is kept as it is, and LoadInterfaces treats it as a failed listing.
SettingsDialog::SettingsDialog(Settings& settings, QWidget* parent, AdapterLister lister, FolderChooser chooser)
    : QDialog(parent),
      m_settings(settings),
      m_lister(std::move(lister)),
      m_chooser(chooser ? std::move(chooser) : FolderChooser(ChooseFolder)),
      m_tester(new QLineEdit(this)),
      m_importPath(new QLineEdit(this)),
      m_exportPath(new QLineEdit(this)),
      m_interfaces(new QComboBox(this)),
      m_cycleSlider(new QSlider(Qt::Horizontal, this)),
      m_cycleLabel(new QLabel(this)),
      m_importBrowse(new QPushButton(QStringLiteral("Browse"), this)),
      m_exportBrowse(new QPushButton(QStringLiteral("Browse"), this)),
      m_buttonBox(new QDialogButtonBox(this))
{
    // Object names let each widget be found with findChild by name.
    setObjectName(QStringLiteral("settingsDialog"));
    m_tester->setObjectName(QStringLiteral("testerEdit"));
    m_importPath->setObjectName(QStringLiteral("importPathEdit"));
    m_exportPath->setObjectName(QStringLiteral("exportPathEdit"));
    m_interfaces->setObjectName(QStringLiteral("interfaceBox"));
    m_cycleSlider->setObjectName(QStringLiteral("cycleSlider"));
    m_cycleLabel->setObjectName(QStringLiteral("cycleLabel"));
    m_importBrowse->setObjectName(QStringLiteral("importBrowseButton"));
    m_exportBrowse->setObjectName(QStringLiteral("exportBrowseButton"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    setMinimumSize(870, 210);

    // Runs before SettingsToDialog, which looks the configured interface up among these entries.
    LoadInterfaces();

    // The range is the one ClampCycleTime keeps, so any value the slider gives on save is already
    // inside it. Arrow keys and page keys both move it by 5 ms.
    m_cycleSlider->setRange(static_cast<int>(cycleTimeMin), static_cast<int>(cycleTimeMax));
    m_cycleSlider->setSingleStep(5);
    m_cycleSlider->setPageStep(5);
    m_cycleSlider->setTickInterval(5);
    m_cycleSlider->setTickPosition(QSlider::TicksBothSides);
    m_cycleLabel->setMinimumWidth(45);
    m_cycleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_buttonBox->addButton(QStringLiteral("Save Settings"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("saveButton"));
    m_buttonBox->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tester (User)"), m_tester);
    form->addRow(QStringLiteral("Default XDD import path"), SideBySide(m_importPath, m_importBrowse, this));
    form->addRow(QStringLiteral("Default report export path"), SideBySide(m_exportPath, m_exportBrowse, this));
    form->addRow(QStringLiteral("POWERLINK network interface"), m_interfaces);
    form->addRow(QStringLiteral("POWERLINK cycle time (20 ... 100 ms)"), SideBySide(m_cycleSlider, m_cycleLabel, this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttonBox);

    // Both Browse buttons share one slot, which tells them apart by sender().
    connect(m_importBrowse, &QPushButton::clicked, this, &SettingsDialog::onBrowse);
    connect(m_exportBrowse, &QPushButton::clicked, this, &SettingsDialog::onBrowse);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::onAccepted);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This is connected before SettingsToDialog runs, so moving the slider there may already
    // rewrite the label. That method then sets the label to the stored value afterwards.
    connect(m_cycleSlider, &QSlider::valueChanged, this, &SettingsDialog::onSliderValueChanged);

    SettingsToDialog();
    setWindowTitle(QStringLiteral("Preferences"));
}

// Example: 7 gives 20, 250 gives 100, and 45 stays 45.
std::uint32_t SettingsDialog::ClampCycleTime(std::uint32_t ms)
{
    return std::clamp(ms, cycleTimeMin, cycleTimeMax);
}

void SettingsDialog::LoadInterfaces()
{
    // Entry 0 always exists and carries an empty name, which stands for no interface. The
    // listing's entries or its message follow it.
    m_interfaces->addItem(QStringLiteral("No Interface"), QString());
    // Without a lister the default AdapterListing is used: not ok, not a rights failure, and an
    // empty error. The general message is then shown with empty parentheses.
    const AdapterListing listing = m_lister ? m_lister() : AdapterListing();
    if (!listing.ok)
    {
        // Shown, not selectable: the user learns why the list is empty.
        const QString reason =
            listing.notPermitted
                ? QStringLiteral("Network interfaces cannot be listed: the user lacks the rights to read them (%1)")
                : QStringLiteral("Network interfaces cannot be listed (%1)");
        m_interfaces->addItem(reason.arg(QString::fromStdString(listing.error)), QString());
        // QComboBox's default model is a QStandardItemModel, whose items can be disabled one by
        // one. Only the message entry just added is disabled; entry 0 stays selectable.
        auto* model = qobject_cast<QStandardItemModel*>(m_interfaces->model());
        model->item(m_interfaces->count() - 1)->setEnabled(false);
        return;
    }
    // Pairs sort by text first and by name only when texts are equal, so the list is ordered as
    // the user reads it.
    std::vector<std::pair<QString, QString>> entries; // text, name
    for (const NetworkAdapter& adapter : listing.adapters)
    {
        const QString name = QString::fromStdString(adapter.name);
        QString text = name;
        // Example: name "eth0", alias "Office", one address and link down give "eth0 (Office)
        // <address> [link down]". An alias equal to the name adds nothing.
        if (!adapter.description.empty() && adapter.description != adapter.name)
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(adapter.description));
        if (!adapter.address.empty())
            text += QStringLiteral(" ") + QString::fromStdString(adapter.address);
        if (!adapter.linkUp)
            text += QStringLiteral(" [link down]");
        entries.emplace_back(text, name);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries)
        m_interfaces->addItem(entry.first, entry.second);
}

void SettingsDialog::SettingsToDialog()
{
    m_tester->setText(QString::fromStdString(m_settings.GetUsername()));
    m_importPath->setText(QString::fromStdString(m_settings.GetXDDImportPath()));
    m_exportPath->setText(QString::fromStdString(m_settings.GetReportExportPath()));

    // The slider shows the nearest value it can; the label the stored one.
    const std::uint32_t stored = m_settings.GetCycleTime();
    // A stored 150 puts the slider at 100 while the label reads "150 ms"; once the user moves the
    // slider, the label follows it. The label is set after setValue because setValue may emit
    // valueChanged and overwrite it.
    m_cycleSlider->setValue(static_cast<int>(ClampCycleTime(stored)));
    ShowCycleTime(QString::number(stored));

    const QString wanted = QString::fromStdString(m_settings.GetNetworkInterface());
    if (wanted.isEmpty())
    {
        m_interfaces->setCurrentIndex(0);
        return;
    }
    // The match is exact and case-sensitive on the item data, not on the text. Entry 0 and the
    // message entry have empty data, so they cannot match the non-empty name here.
    int index = m_interfaces->findData(wanted, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // With no match, the stored name is appended as its own entry with that name as data. Saving
    // without touching the box then writes the same name back.
    if (index <= 0)
    {
        m_interfaces->addItem(QStringLiteral("%1 (not present)").arg(wanted), wanted);
        index = m_interfaces->count() - 1;
    }
    m_interfaces->setCurrentIndex(index);
}

void SettingsDialog::DialogToSettings()
{
    m_settings.SetUsername(m_tester->text().toStdString());
    m_settings.SetXDDImportPath(m_importPath->text().toStdString());
    m_settings.SetReportExportPath(m_exportPath->text().toStdString());
    // The slider's value is saved, not the stored one, so a stored 150 becomes 100 on save.
    m_settings.SetCycleTime(static_cast<std::uint32_t>(m_cycleSlider->value()));
    // Entry 0 and the listing's message carry an empty name.
    m_settings.SetNetworkInterface(m_interfaces->currentIndex() < 0 ? std::string()
                                                                    : m_interfaces->currentData().toString().toStdString());
}

void SettingsDialog::ShowCycleTime(const QString& value)
{
    m_cycleLabel->setText(value + QStringLiteral(" ms"));
}

void SettingsDialog::onSliderValueChanged(int value)
{
    ShowCycleTime(QString::number(value));
}

void SettingsDialog::onAccepted()
{
    // The settings object is updated before the dialog closes, so a caller reading it after exec()
    // returns Accepted sees the new values.
    DialogToSettings();
    accept();
}

void SettingsDialog::onBrowse()
{
    // Any sender other than the export button is treated as the import button.
    QLineEdit* edit = sender() == m_exportBrowse ? m_exportPath : m_importPath;
    // The data folder is the fields' default, not a place for devices or reports.
    const QString chosen = m_chooser(this, DialogStartFolder(edit->text().toStdString(), m_settings.GetDataFolder()));
    // An empty result, as on cancel, leaves the field's text unchanged.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

} // namespace Quarvel
