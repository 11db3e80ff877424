// The "Preferences" dialog: tester name, default import and export folders,
// the network interface the tester plays the Managing Node on, and the
// POWERLINK cycle time.
//
// The interface is kept as the adapter's plain name and chosen by exact name.
// A configured interface that the listing does not show (adapter unplugged,
// listing refused) stays selected as "(not present)": only the user's own
// choice changes it, so opening and saving the dialog never loses it. The
// dialog edits the settings object only on "Save Settings"; writing the file
// is the caller's task.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

#include "gui/networkadapters.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace Quarvel
{

class Settings;

// Lists the adapters; the program's lister asks the platform.
using AdapterLister = std::function<AdapterListing()>;
// Lets the user pick a folder, starting in `start`; an empty text when the
// user cancelled. The program's chooser is a file dialog, tests stand in.
using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t cycleTimeMin = 20; // ms
    static constexpr std::uint32_t cycleTimeMax = 100;

    SettingsDialog(Settings& settings, QWidget* parent = nullptr, AdapterLister lister = ListNetworkAdapters,
                   FolderChooser chooser = FolderChooser());

    // A cycle time within the dialog's range; a hand-edited settings file
    // may hold any value, and a run must not start with it.
    static std::uint32_t ClampCycleTime(std::uint32_t ms);

private slots:
    void onSliderValueChanged(int value);
    void onAccepted();
    void onBrowse();

private:
    void LoadInterfaces();
    void SettingsToDialog();
    void DialogToSettings();
    void ShowCycleTime(const QString& value);

    Settings& m_settings;
    AdapterLister m_lister;
    FolderChooser m_chooser;
    QLineEdit* m_tester;
    QLineEdit* m_importPath;
    QLineEdit* m_exportPath;
    QComboBox* m_interfaces;
    QSlider* m_cycleSlider;
    QLabel* m_cycleLabel;
    QPushButton* m_importBrowse;
    QPushButton* m_exportBrowse;
    QDialogButtonBox* m_buttonBox;
};

} // namespace Quarvel
