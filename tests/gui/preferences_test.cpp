// The Preferences dialog against a settings object: what it shows, what
// "Save Settings" stores, and that "Cancel" stores nothing. The adapter list
// and the folder chooser are stand-ins, so the cases do not depend on the
// machine's interfaces.
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QAbstractItemView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QDir>

#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "gui/networkadapters.h"
#include "gui/settingsdialog.h"
#include "guitestsupport.h"
#include "../foundation/temp_folder.h"

namespace
{

using Quarvel::AdapterListing;
using Quarvel::SettingsDialog;

// Wraps the given adapters in a listing marked ok; Open hands it to the dialog through its lister,
// so no case reads the machine's real interfaces.
AdapterListing Listed(std::vector<Quarvel::NetworkAdapter> adapters)
{
    AdapterListing listing;
    listing.ok = true;
    listing.adapters = std::move(adapters);
    return listing;
}

// A listing that leaves ok untouched and sets notPermitted and the error text; InterfaceChoice
// shows the dialog turning it into a refusal entry that ends with this error in parentheses.
AdapterListing Refused()
{
    AdapterListing listing;
    listing.notPermitted = true;
    listing.error = "Operation not permitted";
    return listing;
}

// Every entry's text in order, "No Interface" included, so a case can compare the whole list at
// once.
QStringList Entries(const QComboBox& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

// Members are built in declaration order: the temp home first, then XDG_CONFIG_HOME pointed into
// it, then os, then the settings that use os. So each test's settings live under its own temp
// folder.
class Preferences : public ::testing::Test
{
protected:
    // Every test starts from the values Restore sets.
    Preferences() : settings(&os, "") { Restore(); }

    // Loops call this again so each pass starts from these values, not from what the previous pass
    // saved.
    void Restore()
    {
        settings.SetUsername("tester");
        settings.SetXDDImportPath("/xdd");
        settings.SetReportExportPath("/reports");
        settings.SetNetworkInterface("veth-mn");
        settings.SetCycleTime(40);
    }

    // The dialog over the settings, listing `listing`.
    std::unique_ptr<SettingsDialog> Open(AdapterListing listing = Listed({{"veth-mn", "veth-mn"}}),
                                         Quarvel::FolderChooser chooser = {})
    {
        // The lister captures the listing by value because the dialog may call it after Open
        // returns. box, slider and label belong to this dialog and are found again on every Open.
        auto dialog = std::make_unique<SettingsDialog>(settings, nullptr, [listing] { return listing; },
                                                       std::move(chooser));
        box = dialog->findChild<QComboBox*>("interfaceBox");
        slider = dialog->findChild<QSlider*>("cycleSlider");
        label = dialog->findChild<QLabel*>("cycleLabel");
        return dialog;
    }

    // The click saves and accepts; a missing button would make findChild return null here.
    static void Save(SettingsDialog& dialog) { dialog.findChild<QPushButton*>("saveButton")->click(); }

    testsupport::TempFolder home;
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    Quarvel::OSWrapper os;
    Quarvel::Settings settings;
    QComboBox* box = nullptr;
    QSlider* slider = nullptr;
    QLabel* label = nullptr;
};

// The dialog reads the settings Restore stored when it is built, so the fields below must show
// those values.
TEST_F(Preferences, ShowsItsTextsAndTheSettings)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Preferences");
    EXPECT_EQ(dialog->minimumSize(), QSize(870, 210));
    auto* form = dialog->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    QStringList captions;
    // Reads each form row's caption in order; a row whose label is not a QLabel would dereference
    // null.
    for (int row = 0; row < form->rowCount(); ++row)
        captions << qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    EXPECT_EQ(captions, QStringList({"Tester (User)", "Default XDD import path", "Default report export path",
                                     "POWERLINK network interface", "POWERLINK cycle time (20 ... 100 ms)"}));
    EXPECT_EQ(dialog->findChild<QPushButton*>("saveButton")->text(), "Save Settings");
    EXPECT_EQ(dialog->findChild<QPushButton*>("cancelButton")->text(), "Cancel");
    EXPECT_EQ(dialog->findChild<QPushButton*>("importBrowseButton")->text(), "Browse");
    EXPECT_EQ(dialog->findChild<QPushButton*>("exportBrowseButton")->text(), "Browse");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("testerEdit")->text(), "tester");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("importPathEdit")->text(), "/xdd");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("exportPathEdit")->text(), "/reports");
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(label->text(), "40 ms");
    // The label follows the slider at once, before anything is saved.
    slider->setValue(65);
    EXPECT_EQ(label->text(), "65 ms");
}

TEST_F(Preferences, SaveStoresTheEditsAndCancelStoresNothing)
{
    // The same edits are made twice, once saved and once cancelled, and the stored values are
    // compared per branch.
    for (const bool save : {true, false})
    {
        SCOPED_TRACE(save ? "save" : "cancel");
        // Needed because the save pass stored its edits into the shared settings.
        Restore();
        auto dialog = Open(Listed({{"veth-mn", "veth-mn"}, {"eth1", "uplink"}}));
        // A non-ASCII name as UTF-8 bytes, so the check below shows it is stored and read back
        // unchanged.
        dialog->findChild<QLineEdit*>("testerEdit")->setText(QString::fromUtf8("J\xC3\xBCrgen"));
        dialog->findChild<QLineEdit*>("importPathEdit")->setText("/in");
        dialog->findChild<QLineEdit*>("exportPathEdit")->setText("/out");
        // The entry is picked by its shown text, name plus description in parentheses; the check
        // below expects only "eth1" to be stored.
        box->setCurrentText("eth1 (uplink)");
        slider->setValue(85);
        if (save)
            Save(*dialog);
        else
            dialog->findChild<QPushButton*>("cancelButton")->click();
        // result() tells an accept by Save from a reject by Cancel.
        EXPECT_EQ(dialog->result(), save ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(settings.GetUsername(), save ? "J\xC3\xBCrgen" : "tester");
        EXPECT_EQ(settings.GetXDDImportPath(), save ? "/in" : "/xdd");
        EXPECT_EQ(settings.GetReportExportPath(), save ? "/out" : "/reports");
        EXPECT_EQ(settings.GetNetworkInterface(), save ? "eth1" : "veth-mn");
        EXPECT_EQ(settings.GetCycleTime(), save ? 85u : 40u);
    }
}

// The interface is found by exact name; one that is not listed stays chosen.
TEST_F(Preferences, InterfaceChoice)
{
    struct Case
    {
        const char* name;
        std::string stored;
        AdapterListing listing;
        QStringList entries;
        QString selected;
        std::string saved;
    };
    const QString refusal = "Network interfaces cannot be listed: the user lacks the rights to read them "
                            "(Operation not permitted)";
    // The first case lists veth0, eth0, aeth0 and expects them sorted after "No Interface", with
    // "eth0" chosen although both other names contain it. The third stores "veth", a prefix of
    // veth-mn; it matches nothing and is kept as a "(not present)" entry at the end.
    const Case cases[] = {
        {"sorted, exact name inside longer names", "eth0", Listed({{"veth0", "veth0"}, {"eth0", "eth0"}, {"aeth0", "aeth0"}}),
         {"No Interface", "aeth0", "eth0", "veth0"}, "eth0", "eth0"},
        {"description beside the name", "eth1", Listed({{"eth1", "uplink <lab>"}}),
         {"No Interface", "eth1 (uplink <lab>)"}, "eth1 (uplink <lab>)", "eth1"},
        {"stored prefix of a listed name", "veth", Listed({{"veth-mn", "veth-mn"}}),
         {"No Interface", "veth-mn", "veth (not present)"}, "veth (not present)", "veth"},
        {"nothing stored", "", Listed({{"veth-mn", "veth-mn"}}), {"No Interface", "veth-mn"}, "No Interface", ""},
        {"no adapter at all", "", Listed({}), {"No Interface"}, "No Interface", ""},
        {"first address and a link that is down shown", "veth-mn",
         Listed({{"eth1", "office", "10.1.2.3", true},
                 {"veth-mn", "veth-mn", "fe80::1", false},
                 {"veth-x", "veth-x", "", false}}),
         {"No Interface", "eth1 (office) 10.1.2.3", "veth-mn fe80::1 [link down]", "veth-x [link down]"},
         "veth-mn fe80::1 [link down]", "veth-mn"},
        {"listing refused keeps the interface", "veth-mn", Refused(),
         {"No Interface", refusal, "veth-mn (not present)"}, "veth-mn (not present)", "veth-mn"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before Open, because the dialog picks its entry from the settings when it is built.
        settings.SetNetworkInterface(c.stored);
        auto dialog = Open(c.listing);
        EXPECT_EQ(Entries(*box), c.entries);
        EXPECT_EQ(box->currentText(), c.selected);
        // Saving unchanged must store only the chosen entry's name, or "" for "No Interface".
        Save(*dialog);
        EXPECT_EQ(settings.GetNetworkInterface(), c.saved);
    }

    // The refusal is shown but cannot be chosen; the user may still clear
    // the interface.
    settings.SetNetworkInterface("veth-mn");
    auto dialog = Open(Refused());
    // The refusal is entry 1, right after "No Interface", as the refused case's entries show.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    EXPECT_FALSE(model->item(1)->isEnabled());
    box->setCurrentIndex(0);
    Save(*dialog);
    EXPECT_EQ(settings.GetNetworkInterface(), "");
}

// Each entry shows the adapter's first address and whether its link is down,
// so the office port is told from the test port; the choice is still stored
// by name alone.
TEST_F(Preferences, AddressesAndLinkStateTellThePortsApart)
{
    // The stored port must be preselected among similar-looking ones.
    settings.SetNetworkInterface("enp4s0");
    auto dialog = Open(Listed({{"enp3s0", "office", "10.20.30.41", true},
                               {"enp4s0", "test port", "192.168.100.240", true},
                               {"enx00e04c680001", "enx00e04c680001", "", false}}));
    EXPECT_EQ(Entries(*box), QStringList({"No Interface", "enp3s0 (office) 10.20.30.41",
                                          "enp4s0 (test port) 192.168.100.240", "enx00e04c680001 [link down]"}));
    EXPECT_EQ(box->currentText(), "enp4s0 (test port) 192.168.100.240");
    // Shown at a fixed place with the list open so the screenshot includes the popup.
    dialog->move(20, 20);
    dialog->show();
    box->showPopup();
    // Waits, within the 2000 limit, for the popup window; the extra wait lets it finish drawing
    // before the capture.
    guitest::ProcessUntil([&] { return box->view()->window()->isVisible(); }, 2000);
    QTest::qWait(200);
    // The captured area joins the dialog's frame and the popup's frame, since the popup may reach
    // past the dialog.
    guitest::SaveScreenArea(dialog->frameGeometry().united(box->view()->window()->frameGeometry()),
                            "preferences.png");
    // Closed before saving so the popup does not stay open.
    box->hidePopup();
    Save(*dialog);
    EXPECT_EQ(settings.GetNetworkInterface(), "enp4s0");
}

// The slider shows what it can, the label what is stored; saving stores the
// slider's value.
TEST_F(Preferences, CycleTimeWithinTheRange)
{
    struct Case
    {
        std::uint32_t stored;
        int slider;
        QString label;
        std::uint32_t saved;
    };
    // A stored 10 shows 20 on the slider and saves 20; 150 and the largest uint32 show 100 and
    // save 100, while the label still prints the stored number in full.
    const Case cases[] = {
        {10, 20, "10 ms", 20},   {42, 42, "42 ms", 42},    {20, 20, "20 ms", 20},
        {100, 100, "100 ms", 100}, {150, 100, "150 ms", 100}, {4294967295u, 100, "4294967295 ms", 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        settings.SetCycleTime(c.stored);
        auto dialog = Open();
        EXPECT_EQ(slider->value(), c.slider);
        EXPECT_EQ(label->text(), c.label);
        Save(*dialog);
        EXPECT_EQ(settings.GetCycleTime(), c.saved);
        // ClampCycleTime gives the same value the dialog saves, so both agree for every case.
        EXPECT_EQ(SettingsDialog::ClampCycleTime(c.stored), c.saved);
    }
    EXPECT_EQ(SettingsDialog::ClampCycleTime(0), 20u);
}

TEST_F(Preferences, BrowseFillsTheFieldOfItsButton)
{
    std::vector<QString> starts;
    QString answer;
    auto dialog = Open(Listed({}), [&](QWidget* parent, const QString& start) {
        EXPECT_NE(parent, nullptr);
        starts.push_back(start);
        return answer;
    });
    auto* importEdit = dialog->findChild<QLineEdit*>("importPathEdit");
    auto* exportEdit = dialog->findChild<QLineEdit*>("exportPathEdit");

    answer = QString::fromStdString(home.Path());
    dialog->findChild<QPushButton*>("exportBrowseButton")->click();
    // An empty answer stands for a cancelled chooser, which must leave the import field at "/xdd".
    answer = ""; // cancelled
    dialog->findChild<QPushButton*>("importBrowseButton")->click();

    // Both clicks reached the chooser, even the cancelled one.
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(exportEdit->text(), QString::fromStdString(home.Path()));
    EXPECT_EQ(importEdit->text(), "/xdd");
}

// The folder chooser starts in the field's folder, but never in the
// program's data folder (the fields' default): there it starts at home.
TEST_F(Preferences, BrowseStartsInTheFieldsFolderButNeverInTheDataFolder)
{
    const std::string dataFolder = settings.GetDataFolder();
    // ScopedEnv put the config home in the temp folder, so the data folder lies there too.
    ASSERT_EQ(dataFolder, home / "config/Quarvel");
    const std::string devices = home / "devices";
    // Created because only an existing folder is used as the start; "missing" below falls back to
    // home.
    std::filesystem::create_directories(devices);
    // The data folder, written with a trailing slash or through "../", must still be recognised
    // and replaced by home.
    const struct
    {
        std::string field;
        QString start;
    } cases[] = {
        {devices, QString::fromStdString(devices)},
        {"", QDir::homePath()},
        {dataFolder, QDir::homePath()},
        {dataFolder + "/", QDir::homePath()},
        {home / "config/../config/Quarvel", QDir::homePath()},
        {home / "missing", QDir::homePath()},
    };
    // A fresh Settings defaults both paths to the data folder, so without the home fallback every
    // first Browse would open there.
    Quarvel::Settings defaults(&os, "");
    EXPECT_EQ(defaults.GetXDDImportPath(), dataFolder);
    EXPECT_EQ(defaults.GetReportExportPath(), dataFolder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        settings.SetXDDImportPath(c.field);
        settings.SetReportExportPath(c.field);
        std::vector<QString> starts;
        auto dialog = Open(Listed({}), [&](QWidget*, const QString& start) {
            starts.push_back(start);
            return QString();
        });
        dialog->findChild<QPushButton*>("importBrowseButton")->click();
        dialog->findChild<QPushButton*>("exportBrowseButton")->click();
        // Import is clicked first, then export, and both must start at the same folder.
        EXPECT_EQ(starts, (std::vector<QString>{c.start, c.start}));
    }
}

// The program's own lister on this machine: whatever it finds, the dialog
// offers "No Interface" first and only Ethernet adapters after it.
TEST_F(Preferences, PlatformListingGivesEthernetAdapters)
{
    // With nothing stored no "(not present)" entry is added, so the count is the adapters plus "No
    // Interface".
    settings.SetNetworkInterface("");
    // Network tests beside this one add and remove test adapters: count
    // only while the machine's list holds still around the dialog.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const AdapterListing listing = Quarvel::ListNetworkAdapters();
        ASSERT_TRUE(listing.ok) << listing.error;
        // The loopback adapter must never be listed.
        for (const Quarvel::NetworkAdapter& adapter : listing.adapters)
            EXPECT_NE(adapter.name, "lo");
        // Built without a lister or chooser, so the dialog uses the program's own ones.
        SettingsDialog dialog(settings);
        auto* interfaces = dialog.findChild<QComboBox*>("interfaceBox");
        EXPECT_EQ(interfaces->itemText(0), "No Interface");
        // Lists again after the dialog is built; a different count means the dialog may have seen
        // another list, so the attempt is retried after 100 ms.
        const AdapterListing after = Quarvel::ListNetworkAdapters();
        if (after.adapters.size() != listing.adapters.size())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Only counts are compared, one entry more than the adapters for "No Interface".
        EXPECT_EQ(interfaces->count(), static_cast<int>(listing.adapters.size()) + 1);
        return;
    }
    // Reached only after 20 attempts in which the count never held still.
    GTEST_SKIP() << "the machine's adapters kept changing";
}

} // namespace
