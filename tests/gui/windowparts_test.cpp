// The status bar, the device information tab and the About box: the texts
// they show, the run clock, and device data shown as written.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "device/xddmodel.h"
#include "gui/aboutdialog.h"
#include "gui/deviceinformationtab.h"
#include "gui/statusbar.h"

namespace
{

// A missing label gives a marker text, so the comparison fails with a readable value instead of
// dereferencing null.
QString LabelText(const QWidget& parent, const char* name)
{
    auto* label = parent.findChild<QLabel*>(name);
    return label == nullptr ? QStringLiteral("<no such label>") : label->text();
}

TEST(StatusBar, ProgressTexts)
{
    struct Case
    {
        unsigned finished, total;
        QString text;
        int percent;
    };
    // Counts are padded to two digits and the percentage drops its fraction: 1/3 gives 33, 100/120
    // (83.3) gives 83. 0/0 must give 0, and 50000000 × 100 is beyond the 32-bit unsigned range,
    // yet the last case expects 100.
    const Case cases[] = {
        {3, 12, "03/12", 25}, {0, 0, "00/00", 0},       {7, 7, "07/07", 100},
        {1, 3, "01/03", 33},  {100, 120, "100/120", 83}, {50000000, 50000000, "50000000/50000000", 100},
    };
    // One bar serves all cases, so each SetProgress must replace the texts of the one before.
    Quarvel::StatusBar bar;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.toStdString());
        bar.SetProgress(c.finished, c.total);
        EXPECT_EQ(LabelText(bar, "finishedLabel"), c.text);
        EXPECT_EQ(bar.findChild<QProgressBar*>("progressBar")->value(), c.percent);
    }
}

// No wrap after a day, all hour digits after 99 hours.
TEST(StatusBar, ClockFormat)
{
    // Milliseconds cut to whole seconds: 999 gives 00:00:00; 3723000 is 1 h 2 min 3 s; 86401000
    // shows 24 hours, not 00; 360061000 is 100 h 1 min 1 s.
    const std::pair<qint64, QString> cases[] = {
        {0, "00:00:00"},         {999, "00:00:00"},          {59999, "00:00:59"},
        {3723000, "01:02:03"},   {86401000, "24:00:01"},     {360000000 + 61000, "100:01:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quarvel::StatusBar::FormatElapsed(c.first), c.second) << c.first;
}

TEST(StatusBar, ClockRunsStopsAndResets)
{
    Quarvel::StatusBar bar;
    EXPECT_EQ(LabelText(bar, "clockLabel"), "00:00:00");
    bar.StartTimer();
    // A second start must not add a second clock timer.
    bar.StartTimer();
    const auto timers = bar.findChildren<QTimer*>("clockTimer");
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.front()->isActive());

    // 1.6 s of event loop: long enough for one full second to show, not two.
    QTest::qWait(1600);
    EXPECT_EQ(LabelText(bar, "clockLabel"), "00:00:01");
    // Stopping keeps the time shown; only ResetTimerValue clears it.
    bar.StopTimer();
    EXPECT_FALSE(timers.front()->isActive());
    EXPECT_EQ(LabelText(bar, "clockLabel"), "00:00:01");
    bar.ResetTimerValue();
    EXPECT_EQ(LabelText(bar, "clockLabel"), "00:00:00");
}

// Both narrow labels hold their longest usual text in the font in use.
TEST(StatusBar, ClockAndCountsFitTheirLabels)
{
    Quarvel::StatusBar bar;
    // 100/120 gives "100/120", the widest count text used here.
    bar.SetProgress(100, 120);
    for (const char* name : {"clockLabel", "finishedLabel"})
    {
        auto* label = bar.findChild<QLabel*>(name);
        // The label's maximum width must hold the rendered text plus its left margin.
        EXPECT_GE(label->maximumWidth(),
                  label->fontMetrics().horizontalAdvance(label->text()) + label->contentsMargins().left())
            << name;
    }
}

TEST(StatusBar, StatusTextIsPlain)
{
    Quarvel::StatusBar bar;
    // Markup handed to the status text must be shown literally, not rendered.
    bar.SetStatusText("Import failed! <b>x</b>");
    auto* status = bar.findChild<QLabel*>("statusLabel");
    EXPECT_EQ(status->text(), "Import failed! <b>x</b>");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
}

// A run's end may name a long cause: the window does not grow for it, and
// the whole text is the label's tool tip, plain as the label.
TEST(StatusBar, ALongStatusTextIsCutNotWideningTheWindow)
{
    // A real main window, so the status bar's size hints reach the window's minimum size.
    QMainWindow window;
    auto* bar = new Quarvel::StatusBar(&window);
    window.setStatusBar(bar);
    window.show();
    bar->SetStatusText("End of Quarvel Test Run");
    QCoreApplication::processEvents();
    // The minimum width with the short text is the baseline for the long one.
    const int shortWidth = window.minimumSizeHint().width();
    // 400 characters plus an img tag make a text far wider than 800 pixels.
    const std::string text = "End of Quarvel Test Run: the run ended early: 19 of 20 enabled tests did not run: "
                             + std::string(400, 'x') + " <img src=\"x\">";
    bar->SetStatusText(text);
    QCoreApplication::processEvents();
    // The label must not raise the window's minimum width to fit its text.
    EXPECT_EQ(window.minimumSizeHint().width(), shortWidth);
    EXPECT_LT(window.minimumSizeHint().width(), 800);
    // Its tool tip shows it whole, as plain text.
    const QString tip = bar->findChild<QLabel*>("statusLabel")->toolTip();
    // convertFromPlainText escapes the text, so the tool tip, which Qt may render as rich text,
    // shows it as written.
    EXPECT_EQ(tip, Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNormal));
    EXPECT_TRUE(tip.contains("&lt;img") && !tip.contains("<img")) << tip.toStdString();
}

// The simulated device's XDD, optionally changed by a regular expression.
std::string WriteXdd(const QTemporaryDir& dir, const std::string& pattern = "", const std::string& replacement = "")
{
    // The simulated device's XDD is read whole into one string.
    std::ifstream in(SIMCN_XDD);
    std::stringstream text;
    text << in.rdbuf();
    std::string xdd = text.str();
    // An empty pattern leaves the text unchanged; otherwise regex_replace replaces every match.
    if (!pattern.empty())
        xdd = std::regex_replace(xdd, std::regex(pattern), replacement);
    const std::string path = dir.filePath("device.xdd").toStdString();
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned and read.
    std::ofstream(path) << xdd;
    return path;
}

// Object names of the eight value labels; every expected values list follows this order.
const char* const kValues[] = {"vendorValue",   "familyValue",       "productNameValue", "productTextValue",
                               "fileNameValue", "creationDateValue", "fileVersionValue", "fileCreatorValue"};

// What the tab shows for a description read from a file, markup included.
TEST(DeviceInformationTab, ShowsTheXddAsWritten)
{
    struct Case
    {
        const char* name;
        std::string pattern, replacement;
        QStringList values;
    };
    const QString na = "<not available>";
    // The second case escapes markup in vendorName, so the parsed value holds real tags that must
    // be shown literally. The third removes the DeviceIdentity element: [^] matches any character
    // including newlines, lazily up to the first closing tag, and the four identity values then
    // show not-available.
    const Case cases[] = {
        {"the simulated device", "", "",
         {"Quarvel", "Simulated controlled node", "quarvel-simcn",
          "Controlled node simulated on a virtual Ethernet link for the tester's own tests", "simcn.xdd", "2026-12-14 ",
          "1.00", "Quarvel"}},
        {"markup in the vendor name", "<vendorName>Quarvel</vendorName>",
         "<vendorName>&lt;b&gt;ACME&lt;/b&gt; &amp; &lt;a href=\"x\"&gt;Co&lt;/a&gt;&lt;img src=\"y\"&gt;</vendorName>",
         {"<b>ACME</b> & <a href=\"x\">Co</a><img src=\"y\">", "Simulated controlled node", "quarvel-simcn",
          "Controlled node simulated on a virtual Ethernet link for the tester's own tests", "simcn.xdd", "2026-12-14 ",
          "1.00", "Quarvel"}},
        {"no device identity", "<DeviceIdentity>[^]*?</DeviceIdentity>", "",
         {na, na, na, na, "simcn.xdd", "2026-12-14 ", "1.00", "Quarvel"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary folder, removed at the end of the iteration.
        QTemporaryDir dir;
        Quarvel::NodeDescription description;
        ASSERT_TRUE(Quarvel::ReadDescription(description, WriteXdd(dir, c.pattern, c.replacement)));
        Quarvel::DeviceInformationTab tab;
        tab.UpdateDeviceInformation(&description.deviceDescription.profileBodyDevice);
        QStringList shown;
        for (const char* name : kValues)
        {
            shown << LabelText(tab, name);
            // Every value label must be plain text, so markup read from a file is never rendered.
            EXPECT_EQ(tab.findChild<QLabel*>(name)->textFormat(), Qt::PlainText) << name;
        }
        EXPECT_EQ(shown, c.values);
    }
}

TEST(DeviceInformationTab, NoDescriptionShowsNotAvailable)
{
    Quarvel::DeviceInformationTab tab;
    // A default body with only vendor and time set: the empty fields show not-available.
    Quarvel::ProfileBodyDevice body;
    body.vendorName = "Someone";
    body.fileCreationTime = "12:00"; // a time alone still shows, after the blank
    tab.UpdateDeviceInformation(&body);
    EXPECT_EQ(LabelText(tab, "vendorValue"), "Someone");
    EXPECT_EQ(LabelText(tab, "creationDateValue"), " 12:00");
    EXPECT_EQ(LabelText(tab, "fileNameValue"), "<not available>");
    // A null description resets all eight labels, the vendor set just before included.
    tab.UpdateDeviceInformation(nullptr);
    for (const char* name : kValues)
        EXPECT_EQ(LabelText(tab, name), "<not available>") << name;
}

TEST(AboutDialog, TextsLogoAndLicences)
{
    Quarvel::AboutDialog about;
    EXPECT_EQ(about.windowTitle(), "About");
    // The dialog may never grow beyond 1042 by 600.
    EXPECT_EQ(about.maximumSize(), QSize(1042, 600));
    EXPECT_EQ(LabelText(about, "titleLabel"), "Quarvel Tool v2");
    EXPECT_EQ(LabelText(about, "versionLabel"), "Version: 2.1.0");
    EXPECT_EQ(LabelText(about, "descriptionLabel"),
              "Quarvel is an application to test POWERLINK CNs for conformance with the Ethernet POWERLINK "
              "Communication Profile Specification (DS301 1.5.1). Quarvel v2.1.0 complies with the Conformance Test "
              "Specification 1.0.8.");
    QStringList labels;
    // Every label's text is collected, so the licence lines are found wherever they sit.
    for (const QLabel* label : about.findChildren<QLabel*>())
        labels << label->text();
    for (const char* text : {"This programm uses QT 5.11.2, licensed under LGPL v3:",
                             "This programm uses Boost library, licensed under BSL v1:",
                             "This programm uses its own POWERLINK stack and configurator core, licensed under BSD:"})
        EXPECT_TRUE(labels.contains(text)) << text;

    // Half the embedded image, aspect kept.
    const QImage image(Quarvel::AboutDialog::logoResource);
    ASSERT_FALSE(image.isNull());
    const QPixmap logo = about.findChild<QLabel*>("logoLabel")->pixmap(Qt::ReturnByValue);
    EXPECT_EQ(logo.size(), QSize(image.width() / 2, image.height() / 2));

    const std::pair<const char*, const char*> licences[] = {
        {"qtLicense", "GNU LESSER GENERAL PUBLIC LICENSE"},
        {"boostLicense", "Boost Software License - Version 1.0 - August 17th, 2003"},
        {"openLicense", "BSD License"},
    };
    for (const auto& licence : licences)
    {
        auto* field = about.findChild<QTextEdit*>(licence.first);
        ASSERT_NE(field, nullptr) << licence.first;
        EXPECT_TRUE(field->isReadOnly());
        // Each licence field is read-only and starts with that licence's heading.
        EXPECT_TRUE(field->toPlainText().startsWith(licence.second)) << licence.first;
    }
    EXPECT_FALSE(about.findChild<QTextEdit*>("openLicense")->toPlainText().contains("Regents"));

    about.show();
    // OK accepts the dialog and hides it.
    about.findChild<QPushButton*>("okButton")->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
