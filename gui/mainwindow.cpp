// The main window's layout, actions and command slots, and the engine
// notifications acting on its views. Boxes that can show outside text (paths,
// engine and device texts) show it as plain text.
#include "gui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/testcatalogue.h"
#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "foundation/settings.h"
#include "gui/aboutdialog.h"
#include "gui/deviceinformationtab.h"
#include "gui/filefolders.h"
#include "gui/notificationpost.h"
#include "gui/settingsdialog.h"
#include "gui/statusbar.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreeitem.h"
#include "gui/testcasetreemodel.h"
#include "gui/testcasetreeview.h"
#include "gui/testresultspage.h"
#include "gui/testresulttablemodel.h"
#include "testcases/registration.h"

namespace
{

using namespace Quarvel;

constexpr int kLogTab = 3;
// Debug log: module COM, severities ERR and MSG.
constexpr LogDebug::LogLevel kLogGuiErr = 0x1;
constexpr LogDebug::LogLevel kLogGuiMsg = 0x3;
const QString kRunText = QStringLiteral("Run Test");
const QString kStopText = QStringLiteral("Stop Test");
// Beside the run's last state while the engine still tears its stack down.
const std::string kStoppingStackText = "; stopping the POWERLINK stack ...";

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ChooseWithDialog(QWidget* parent, const QString& caption, const QString& startFolder, const QString& filter,
                         bool save)
{
    return save ? QFileDialog::getSaveFileName(parent, caption, startFolder, filter)
                : QFileDialog::getOpenFileName(parent, caption, startFolder, filter);
}

// The values of an imported description that are no values of their type;
// a long list is cut, the test log has all of them.
QString XddWarningText(const QString& path, const std::vector<std::string>& warnings)
{
    constexpr std::size_t kShown = 10;
    QString text = QStringLiteral("Imported %1, but these values do not fit their data type:").arg(path);
    for (std::size_t i = 0; i < warnings.size() && i < kShown; ++i)
        text += QStringLiteral("\n") + FromUtf8(warnings[i]);
    if (warnings.size() > kShown)
        text += QStringLiteral("\n... and %1 more (see the test log)").arg(warnings.size() - kShown);
    return text;
}

} // namespace

const char* const MainWindow::userManualFile = "UserManual.pdf";

MainWindow::MainWindow(Quarvel::OSWrapper* os, QWidget* parent) : MainWindow(os, parent, Parts())
{
}

MainWindow::MainWindow(Quarvel::OSWrapper* os, QWidget* parent, Parts parts)
    : QMainWindow(parent),
      m_os(os),
      m_settings(std::make_unique<Settings>(os, std::string())),
      m_registration(parts.registration ? std::move(parts.registration)
                                        : TestCaseManagement::Registration(RegisterTestCases)),
      m_stack(parts.stack),
      m_chooseFile(parts.chooseFile ? std::move(parts.chooseFile) : FileChooser(ChooseWithDialog))
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1024, 768);
    setMinimumSize(1024, 768);
    setWindowOpacity(1.0);
    setWindowTitle(QApplication::applicationDisplayName());

    // The views are built on the engine and its models, so these come first.
    m_engine = m_stack ? std::make_unique<TestCaseManagementGUI>(os, this, m_registration, *m_stack)
                       : std::make_unique<TestCaseManagementGUI>(os, this, m_registration);
    m_treeModel = std::make_unique<TestCaseTreeModel>(m_engine.get(), this);
    m_tableModel = std::make_unique<TestResultTableModel>(m_engine.get(), nullptr);

    createWidgets();
    createActions();
    createMenus();
    m_closing = false;
}

std::atomic<bool> MainWindow::s_workersLeftBehind{false};

MainWindow::~MainWindow()
{
    // No engine worker may outlive the engine; what they still post to a
    // window that is going is dropped.
    m_closing = true;
    m_engine->AbortTests();
    // A report the user chose to leave is waited for no longer.
    bool workersEnded = m_engine->WaitonWorkersWithin(m_reportLeftBehind ? 0 : m_closeDeadlineMs);
    // A report being written is never left behind unless the user said so:
    // the process would end under it. Only a window destroyed without its
    // close (which waits for the report, the window up) gets here with one.
    while (!workersEnded && m_engine->IsReportBusy() && !m_reportLeftBehind)
    {
        LogDebug::Log(kLogGuiErr, "The window waits for the test report still being written");
        if (m_engine->WaitonReportWithin(m_closeDeadlineMs))
            workersEnded = m_engine->WaitonWorkersWithin(0);
    }
    // A stack left behind, or a thread of it, may still call the engine (its
    // frame hooks, its events) when its stuck thread goes on: the engine
    // stays as well. An engine that stays no longer notifies this window.
    StackPort& stack = m_engine->GetStackPort();
    const bool keepEngine = !workersEnded || !stack.LeftBehind().empty() || stack.ThreadsLeftBehind() > 0;
    if (keepEngine)
        m_engine->DetachWindow();
    // The views read the engine and its models while they go.
    delete takeCentralWidget();
    m_treeModel.reset();
    m_tableModel.reset();
    if (!keepEngine)
    {
        m_engine.reset();
        return;
    }
    // The worker left running uses the engine to its end: it stays.
    s_workersLeftBehind.store(true);
    static_cast<void>(m_engine.release());
}

void MainWindow::createWidgets()
{
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("mainSplitter"));
    split->setChildrenCollapsible(false);

    auto* left = new QSplitter(Qt::Vertical, split);
    left->setChildrenCollapsible(false);
    left->setContentsMargins(5, 5, 0, 5);
    m_treeView = new TestCaseTreeView(m_engine.get(), m_treeModel.get(), left);
    m_treeView->setObjectName(QStringLiteral("testTree"));
    auto* descriptionBox = new QGroupBox(QStringLiteral("Test Description"), left);
    auto* descriptionLayout = new QVBoxLayout(descriptionBox);
    m_description = new QLabel(descriptionBox);
    m_description->setObjectName(QStringLiteral("testDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setMinimumHeight(150);
    descriptionLayout->addWidget(m_description);
    left->addWidget(m_treeView);
    left->addWidget(descriptionBox);
    left->setStretchFactor(0, 1);
    left->setStretchFactor(1, 0);

    auto* right = new QSplitter(Qt::Vertical, split);
    right->setContentsMargins(0, 5, 5, 5);
    m_tabs = new QTabWidget(right);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_deviceTab = new DeviceInformationTab(m_tabs);
    m_resultsPage = new TestResultsPage(m_engine.get(), m_tableModel.get(), m_tabs);
    m_report = new QTextBrowser(m_tabs);
    m_report->setObjectName(QStringLiteral("testReport"));
    m_log = new QTextEdit(m_tabs);
    m_log->setObjectName(QStringLiteral("testLog"));
    QFont logFont(QStringLiteral("Courier New"));
    logFont.setStyleHint(QFont::TypeWriter);
    m_log->document()->setDefaultFont(logFont);
    m_tabs->addTab(m_deviceTab, QStringLiteral("Device information"));
    m_tabs->addTab(m_resultsPage, QStringLiteral("Test results"));
    m_tabs->addTab(m_report, QStringLiteral("Test report"));
    m_tabs->addTab(m_log, QStringLiteral("Test log"));
    right->addWidget(m_tabs);

    split->addWidget(left);
    split->addWidget(right);
    setCentralWidget(split);

    m_statusBar = new StatusBar(this);
    setStatusBar(m_statusBar);

    connect(m_treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onTreeViewSelectionChanged);
    connect(m_treeView, &TestCaseTreeView::externalResultsChanged, m_resultsPage, &TestResultsPage::Refresh);
}

void MainWindow::createActions()
{
    const auto make = [this](const QString& text, const char* name, void (MainWindow::*slot)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        connect(action, &QAction::changed, this, &MainWindow::LogCommandsSoon);
        return action;
    };
    m_importXddAction = make(QStringLiteral("Import XDD file ..."), "actionImportXDD", &MainWindow::onImportXDDFile);
    m_generateReportAction =
        make(QStringLiteral("Generate test report"), "actionGenerateReport", &MainWindow::onGenerateTestReport);
    m_generateReportAction->setEnabled(false);
    m_importReportAction =
        make(QStringLiteral("Import test report ..."), "actionImportReport", &MainWindow::onImportTestReport);
    m_exitAction = make(QStringLiteral("Exit"), "actionExit", &MainWindow::onExitApplication);
    m_preferencesAction =
        make(QStringLiteral("Preferences ..."), "actionPreferences", &MainWindow::onOpenPreferences);
    m_runAction = make(kRunText, "actionRunTest", &MainWindow::onRunStopTest);
    m_runAction->setCheckable(true);
    m_runAction->setEnabled(false);
    m_userManualAction = make(QStringLiteral("UserManual"), "actionUserManual", &MainWindow::onOpenUserManual);
    m_aboutAction = make(QStringLiteral("About"), "actionAbout", &MainWindow::onOpenAbout);
}

void MainWindow::createMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->addAction(m_importXddAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_generateReportAction);
    m_fileMenu->addAction(m_importReportAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exitAction);
    m_editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_editMenu->addAction(m_preferencesAction);
    menuBar()->addAction(m_runAction);
    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    m_helpMenu->addAction(m_userManualAction);
    m_helpMenu->addAction(m_aboutAction);
}

void MainWindow::ApplyRunRule()
{
    if (m_engine->IsTestRunning())
        return;
    m_runAction->setEnabled(!m_settings->GetNetworkInterface().empty() && m_engine->CanStartStopTestRun()
                            && !m_engine->IsRunBusy());
}

void MainWindow::ApplyActionRules()
{
    // Set from the test thread before it tells the window: "busy" outlives
    // the run's end by the stack's tear-down, and RunFinished follows it.
    const bool runBusy = m_engine->IsRunBusy();
    m_importXddAction->setEnabled(m_engine->CanImportXDD() && !runBusy);
    m_importReportAction->setEnabled(m_engine->CanImportResult() && !runBusy);
    m_generateReportAction->setEnabled(m_engine->CanGenerateReport());
    m_preferencesAction->setEnabled(m_engine->CanChangeSettings() && !runBusy);
    // Closing once the report is written: nothing new starts.
    if (m_pendingEnd != PendingEnd::NONE)
    {
        for (QAction* action : {m_importXddAction, m_importReportAction, m_generateReportAction, m_preferencesAction,
                                m_runAction})
            action->setEnabled(false);
        return;
    }
    if (m_engine->IsTestRunning())
    {
        m_runAction->setEnabled(true);
        m_runAction->setText(kStopText);
    }
    else
    {
        m_runAction->setText(kRunText);
        if (m_engine->IsTestCompleted())
            ApplyRunRule();
    }
}

void MainWindow::LogCommandsSoon()
{
    // Once per turn of the event loop: a rule sets several actions in a row.
    if (m_commandLogDue)
        return;
    m_commandLogDue = true;
    QTimer::singleShot(0, this, &MainWindow::LogCommands);
}

void MainWindow::LogCommands()
{
    m_commandLogDue = false;
    QStringList offered;
    for (const QAction* action : {m_importXddAction, m_generateReportAction, m_importReportAction, m_exitAction,
                                  m_preferencesAction, m_runAction, m_userManualAction, m_aboutAction})
        if (action->isEnabled())
            offered << action->text();
    const QString line = offered.join(QStringLiteral(" | "));
    if (line == m_loggedCommands)
        return;
    m_loggedCommands = line;
    LogDebug::Log(kLogGuiMsg, "Commands offered: %s", line.toUtf8().constData());
}

QString MainWindow::BusyReason() const
{
    if (m_engine->IsRunBusy())
        return QStringLiteral("The test run is still stopping the POWERLINK stack");
    if (m_engine->IsImportBusy())
        return QStringLiteral("A test report is being imported");
    if (m_engine->IsReportBusy())
        return QStringLiteral("A test report is being written");
    return QString();
}

QString MainWindow::ReportBasePath(const QString& chosen)
{
    static const QString ending = QStringLiteral(".xml");
    if (chosen.endsWith(ending, Qt::CaseInsensitive))
        return chosen.left(chosen.size() - ending.size());
    return chosen;
}

QString MainWindow::ChooseFile(const QString& caption, const QString& startFolder, const QString& filter, bool save)
{
    return m_chooseFile(this, caption, startFolder, filter, save);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Polish && !m_prepared)
    {
        m_prepared = true;
        FirstPreparation();
    }
    return QMainWindow::event(event);
}

void MainWindow::FirstPreparation()
{
    const std::string appData = m_os->GetAppDataPath();
    std::string settingsFile = appData;
    m_os->ExtendPath(settingsFile, Settings::defaultFileName, std::string());
    m_engine->SetLogFilePath(appData);
    m_settingsFile = FromUtf8(settingsFile);
    // A file that is there but cannot be read is said once, here; the
    // failed load has logged it. Without a file this is the first start.
    if (!m_settings->LoadSettings(settingsFile) && !m_settings->GetLoadError().empty())
    {
        m_settingsUnreadable = true;
        ShowBox(this, QMessageBox::Warning, QStringLiteral("Settings"),
                QStringLiteral("The settings file %1 cannot be read (%2).\n"
                               "Quarvel starts with its default settings; saving the preferences replaces the file.")
                    .arg(m_settingsFile, FromUtf8(m_settings->GetLoadError())),
                QMessageBox::Ok);
    }
    if (m_settings->GetNetworkInterface().empty())
    {
        m_runAction->setEnabled(false);
        m_preferencesAction->trigger();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_reportLeftBehind)
    {
        event->accept();
        return;
    }
    // A report being written is asked about as a run is: the window then
    // waits for it, so neither report file is left cut.
    const bool writing = m_engine->IsReportBusy();
    if (!m_closeConfirmed && (m_engine->IsTestRunning() || writing)
        && ShowBox(this, QMessageBox::Information, QStringLiteral("Information"),
                   writing ? QStringLiteral("A test report is being written; Quarvel closes when it is written.\n"
                                            "Are you sure?\n")
                           : QStringLiteral("Are you sure?\n"),
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes) != QMessageBox::Yes)
    {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    if (m_engine->IsReportBusy())
    {
        event->ignore();
        EndAfterReport(PendingEnd::CLOSE);
        return;
    }
    event->accept();
}

void MainWindow::EndAfterReport(PendingEnd end)
{
    if (m_pendingEnd == PendingEnd::NONE)
    {
        m_reportWaitClock.start();
        m_reportWaitSaid = false;
    }
    // Each close or Exit may ask once more, past the deadline at once.
    m_closeAnywayAsked = false;
    // Exit ends more than the window: it wins over a close.
    if (m_pendingEnd != PendingEnd::EXIT)
        m_pendingEnd = end;
    // A run goes now, as the close would end it: its results join no report.
    if (m_engine->IsTestRunning())
        m_engine->AbortTests();
    m_statusBar->SetStatusText("A test report is being written; Quarvel closes when it is written");
    ApplyActionRules();
    if (!m_reportWait)
    {
        m_reportWait = new QTimer(this);
        m_reportWait->setInterval(100);
        connect(m_reportWait, &QTimer::timeout, this, &MainWindow::CheckPendingEnd);
    }
    m_reportWait->start();
}

void MainWindow::CheckPendingEnd()
{
    if (m_engine->IsReportBusy())
    {
        if (m_reportWaitClock.elapsed() < m_closeDeadlineMs)
            return;
        if (!m_reportWaitSaid)
        {
            m_reportWaitSaid = true;
            const long long seconds = m_reportWaitClock.elapsed() / 1000;
            LogDebug::Log(kLogGuiErr, "The test report is still being written after %lld s; the window waits for it",
                          seconds);
            m_statusBar->SetStatusText("The test report is still being written after " + std::to_string(seconds)
                                       + " s; Quarvel closes when it is written");
        }
        // Asked when no other box is open (one of the run's, say).
        if (!m_closeAnywayAsked && !QApplication::activeModalWidget())
            AskCloseAnyway();
        return;
    }
    // Written after all: the question is answered by that.
    if (m_closeAnyway)
        m_closeAnyway->done(QMessageBox::No);
    // The report's last words (a box saying it failed) come first: they
    // were sent before it was done, and a box still open is answered first.
    if (QApplication::activeModalWidget())
        return;
    m_reportWait->stop();
    const PendingEnd end = m_pendingEnd;
    m_pendingEnd = PendingEnd::NONE;
    QMetaObject::invokeMethod(
        this,
        [this, end] {
            if (QApplication::activeModalWidget())
            {
                EndAfterReport(end);
                return;
            }
            if (end == PendingEnd::EXIT)
                QCoreApplication::exit(0);
            else
                close();
        },
        Qt::QueuedConnection);
}

void MainWindow::AskCloseAnyway()
{
    m_closeAnywayAsked = true;
    const long long seconds = m_reportWaitClock.elapsed() / 1000;
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Close Quarvel"),
        QStringLiteral("The test report is still being written after %1 s (a network folder that does not answer "
                       "keeps it so).\nClose Quarvel anyway? The report is then not written: the files of its name "
                       "stay as they were, and a temporary file may be left beside them.\n"
                       "No waits on for the report.")
            .arg(seconds),
        QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("closeAnyway"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not exec(): the wait goes on under it, and a report written
    // meanwhile answers it.
    connect(box, &QMessageBox::finished, this, [this](int answer) {
        if (answer == QMessageBox::Yes && m_engine->IsReportBusy())
            EndLeavingReport();
    });
    m_closeAnyway = box;
    box->open();
}

void MainWindow::EndLeavingReport()
{
    const long long seconds = m_reportWaitClock.elapsed() / 1000;
    LogDebug::Log(kLogGuiErr, "The window closes with the test report still being written after %lld s, as the user "
                              "chose: the report is not written",
                  seconds);
    m_reportLeftBehind = true;
    if (m_reportWait)
        m_reportWait->stop();
    const PendingEnd end = m_pendingEnd;
    m_pendingEnd = PendingEnd::NONE;
    if (end == PendingEnd::EXIT)
        QCoreApplication::exit(0);
    else
        close();
}

void MainWindow::onRunStopTest()
{
    if (!m_engine->CanStartStopTestRun())
        return;
    bool accepted = false;
    if (m_engine->IsTestRunning())
    {
        accepted = m_engine->AbortTests();
    }
    else
    {
        m_engine->SetNetworkInterface(m_settings->GetNetworkInterface());
        // A hand-edited settings file may hold any cycle time.
        m_engine->SetNetworkCycleTime(SettingsDialog::ClampCycleTime(m_settings->GetCycleTime()));
        m_engine->SetPowerDownUpTime(m_settings->GetPowerDownUpTime());
        m_engine->skipDiagnosticNode = m_settings->GetSkipDiagnosticNode();
        accepted = m_engine->RunTests();
        // A refused start keeps the views and says why (a run without any
        // test enabled has had its box from the engine).
        if (accepted)
        {
            m_statusBar->ResetTimerValue();
            m_log->clear();
            ForgetReportPage();
            m_statusBar->StartTimer();
        }
        else if (!BusyReason().isEmpty())
            m_statusBar->SetStatusText((BusyReason() + QStringLiteral("; the test run was not started. "
                                                                       "Please try again when it is done."))
                                           .toStdString());
    }
    if (accepted)
        m_runAction->setEnabled(false);
}

QString MainWindow::StartFolder(const std::string& stored) const
{
    return DialogStartFolder(stored, m_os->GetAppDataPath());
}

void MainWindow::RememberFolder(void (Settings::*set)(const std::string&), const QString& chosenFile)
{
    ((*m_settings).*set)(FolderOfFile(chosenFile));
    if (!m_settingsUnreadable)
        m_settings->SaveSettings(std::string());
}

bool MainWindow::RefuseSettingsFile(const QString& chosenFile, const QString& use)
{
    if (!IsSameFile(chosenFile, m_settingsFile))
        return false;
    ShowBox(this, QMessageBox::Warning, QStringLiteral("Settings file"),
            QStringLiteral("%1 is Quarvel's settings file; it cannot be used %2.\nPlease choose another file.")
                .arg(chosenFile, use),
            QMessageBox::Ok);
    return true;
}

void MainWindow::onImportXDDFile()
{
    const QString path = ChooseFile(QStringLiteral("Open XDD file"), StartFolder(m_settings->GetXDDImportPath()),
                                    QStringLiteral("XDD Files (*.xdc *.xdd)"), false);
    if (path.isEmpty())
        return;
    RememberFolder(&Settings::SetXDDImportPath, path);
    // The report being written reads the device description: the file is
    // not read now, and the reason is not the file.
    if (m_engine->IsReportBusy())
    {
        ShowBox(this, QMessageBox::Information, QStringLiteral("Import XDD file"),
                QStringLiteral("A test report is being written; %1 was not imported.\n"
                               "Please import it again when the report is done.")
                    .arg(path),
                QMessageBox::Ok);
        return;
    }
    // The file is read and checked before anything is asked or changed: a
    // file that fails changes nothing, neither the XDD nor the results.
    DeviceDescriptionFile file = m_engine->ReadXDDFile(path.toStdString());
    if (!file.read)
    {
        SayXddNotImported(path, file.error);
        return;
    }
    const bool discarding = m_engine->ResultsOfAnotherDevice(file);
    if (!ConfirmDiscardResults(path, file))
        return;
    if (!m_engine->SetXDDFile(std::move(file)))
    {
        // Refused (a worker busy): nothing changed.
        SayXddNotImported(path, m_engine->GetXDDError());
        ApplyRunRule();
        return;
    }
    ShowResultsDevice();
    // The engine said "Results discarded" when it discarded them.
    if (!discarding)
        m_statusBar->SetStatusText("XDD file imported");
    const std::vector<std::string>& warnings = m_engine->GetXDDWarnings();
    if (!warnings.empty())
        ShowBox(this, QMessageBox::Warning, QStringLiteral("Warning"), XddWarningText(path, warnings),
                QMessageBox::Ok);
    ApplyRunRule();
}

void MainWindow::SayXddNotImported(const QString& path, const std::string& reason)
{
    QString text = QStringLiteral("Could not import %1").arg(path);
    if (!reason.empty())
        text += QStringLiteral("\n") + FromUtf8(reason);
    ShowBox(this, QMessageBox::Critical, QStringLiteral("Critical"), text, QMessageBox::Ok);
}

void MainWindow::ShowResultsDevice()
{
    switch (m_engine->GetShownDevice())
    {
    case TestCaseManagementGUI::ShownDevice::XDD:
        m_deviceTab->UpdateDeviceInformation(m_engine->GetDeviceProfile());
        break;
    case TestCaseManagementGUI::ShownDevice::REPORT:
        m_deviceTab->ShowReportDevice(m_engine->GetImportedDevice(), m_importedReport);
        break;
    case TestCaseManagementGUI::ShownDevice::NONE:
        m_deviceTab->UpdateDeviceInformation(nullptr);
        break;
    }
}

bool MainWindow::ConfirmDiscardResults(const QString& path, const DeviceDescriptionFile& file)
{
    // The results shown belong to one device; its report must not name the
    // next one. Results of the device `file` describes stay without a
    // question. A running import makes the engine refuse the file: nothing
    // to ask then.
    if (m_engine->IsImportBusy() || !m_engine->ResultsOfAnotherDevice(file))
        return true;
    if (!AskDiscardResults(path, QStringLiteral("the new XDD file")))
        return false;
    // The report, log and run time of those results go with them.
    m_report->clear();
    m_log->clear();
    m_statusBar->ResetTimerValue();
    return true;
}

bool MainWindow::AskDiscardResults(const QString& path, const QString& importing)
{
    QString obtained;
    if (m_engine->HasImportedReport())
    {
        const ReportDevice device = m_engine->GetImportedDevice();
        obtained = QStringLiteral("The results shown were imported from the test report\n%1\n"
                                  "of the device %2 (%3), vendor %4 (%5).")
                       .arg(m_importedReport, FromUtf8(device.productName), FromUtf8(device.productId),
                            FromUtf8(device.vendorName), FromUtf8(device.vendorId));
    }
    else
    {
        obtained = QStringLiteral("The results shown were obtained with the device description\n%1.")
                       .arg(FromUtf8(m_engine->GetXDDFile()));
    }
    // Once written to a report (or read from one) and not changed since,
    // they are not lost with the window's copy.
    const std::string saved = m_engine->GetReportOfResults();
    const QString keep = saved.empty() ? QStringLiteral("generate a test report first to keep them")
                                       : QStringLiteral("the test report %1 keeps them").arg(FromUtf8(saved));
    const QString question = obtained
        + QStringLiteral("\n\nImporting %1 discards them; %2.\n\n"
                         "Discard the results and import %3?")
              .arg(path, keep, importing);
    return ShowBox(this, QMessageBox::Question, QStringLiteral("Discard results?"), question,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::onGenerateTestReport()
{
    if (m_pendingEnd != PendingEnd::NONE)
        return;
    const QString path = ChooseFile(QStringLiteral("Enter/select report file"),
                                    StartFolder(m_settings->GetReportExportPath()), QStringLiteral("*.xml"), true);
    if (path.isEmpty())
        return;
    const QString basePath = ReportBasePath(path);
    if (RefuseSettingsFile(basePath + QStringLiteral(".xml"), QStringLiteral("as a test report")))
        return;
    RememberFolder(&Settings::SetReportExportPath, path);
    m_engine->SetReportUserName(m_settings->GetUsername());
    if (m_engine->GenerateReport(basePath.toStdString()))
    {
        m_awaitedPage = basePath + QStringLiteral(".html");
        if (m_stalePage == m_awaitedPage)
            m_stalePage.clear();
    }
}

void MainWindow::onImportTestReport()
{
    // Shares the XDD folder: reports usually sit beside the device files.
    const QString path = ChooseFile(QStringLiteral("Open report file"), StartFolder(m_settings->GetXDDImportPath()),
                                    QStringLiteral("XML Files (*.xml)"), false);
    if (path.isEmpty() || RefuseSettingsFile(path, QStringLiteral("as a test report")))
        return;
    RememberFolder(&Settings::SetXDDImportPath, path);
    const auto sayBusy = [this, &path] {
        ShowBox(this, QMessageBox::Information, QStringLiteral("Import test report"),
                QStringLiteral("%1; %2 was not imported.\nPlease import it again when it is done.")
                    .arg(BusyReason().isEmpty() ? QStringLiteral("The engine is busy") : BusyReason(), path),
                QMessageBox::Ok);
    };
    // The engine would refuse it: the file is not read now.
    if (!BusyReason().isEmpty())
    {
        sayBusy();
        return;
    }
    // Read and checked before anything is asked: a file that is no whole
    // report changes nothing, and the import worker says why. Results that
    // no report holds go only after a Yes; No keeps all of the window.
    ReportFile file = m_engine->ReadReportFile(path.toStdString());
    if (file.read && m_engine->HasUnsavedResults() && !AskDiscardResults(path, QStringLiteral("the test report")))
        return;
    if (!m_engine->ImportReport(std::move(file)))
        sayBusy();
}

void MainWindow::onExitApplication()
{
    // Without a question, as ever, but never under a report being written.
    if (m_engine->IsReportBusy() || m_pendingEnd != PendingEnd::NONE)
    {
        EndAfterReport(PendingEnd::EXIT);
        return;
    }
    QCoreApplication::exit(0);
}

void MainWindow::onOpenPreferences()
{
    m_settings->LoadSettings(std::string());
    SettingsDialog dialog(*m_settings, this);
    if (dialog.exec() == QDialog::Accepted)
    {
        // Saved by the user, the file is whole again.
        if (m_settings->SaveSettings(std::string()))
            m_settingsUnreadable = false;
    }
    else
        m_settings->LoadSettings(std::string());
    ApplyRunRule();
}

void MainWindow::onOpenAbout()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::onOpenUserManual()
{
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(userManualFile));
    if (!QFileInfo::exists(path))
    {
        ShowBox(this, QMessageBox::Information, QStringLiteral("UserManual"),
                QStringLiteral("The user manual %1 was not found.").arg(path), QMessageBox::Ok);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowBox(this, QMessageBox::Information, QStringLiteral("UserManual"),
                QStringLiteral("No program to show %1 was found.").arg(path), QMessageBox::Ok);
}

void MainWindow::onTreeViewSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.size() != 1)
        return;
    const TestCaseTreeItem* item = m_treeModel->GetItem(selected.first().indexes().value(0));
    if (!item)
        return;
    m_description->setText(FromUtf8(item->GetDetailedDescription()));
    if (m_engine->IsTestCompleted())
        SelectTestLog(item->GetId());
}

void MainWindow::SelectTestLog(const std::string& id)
{
    // From the line of the id's first mention to the end of the line of its
    // next one: the test's start and end lines.
    QTextDocument* document = m_log->document();
    const QString word = FromUtf8(id);
    const QTextCursor first = document->find(word, 0, QTextDocument::FindWholeWords);
    if (first.isNull())
        return;
    const QTextCursor second = document->find(word, first, QTextDocument::FindWholeWords);
    const int start = first.block().position();
    const int end = second.isNull() ? start : second.block().position() + second.block().length() - 1;
    if (m_tabs->currentIndex() != kLogTab)
        return;
    m_log->setFocus();
    QTextCursor selection(document);
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    m_log->setTextCursor(selection);
}

// Engine notifications.

void MainWindow::TestResultUpdate(const std::string& text)
{
    if (PostToOwnThread(this, "TestResultUpdate", text) || m_closing)
        return;
    // A run's start and an import replace the list: the tree's state icons
    // follow it as well as the table, and the report page, which no longer
    // tells of it, goes. Only a finished test ("Result") adds to the list.
    if (text != "Result")
        ForgetReportPage();
    m_resultsPage->Refresh();
    m_treeModel->UpdateTree();
}

void MainWindow::TestCaseConfigUpdate(const std::string& text)
{
    if (PostToOwnThread(this, "TestCaseConfigUpdate", text) || m_closing)
        return;
    m_treeModel->UpdateTree();
}

void MainWindow::TestCaseUpdate(const std::string& text)
{
    if (PostToOwnThread(this, "TestCaseUpdate", text) || m_closing)
        return;
    m_statusBar->SetProgress(m_engine->GetTestsDone(), m_engine->GetTestsToRun());
    std::string status = GetTestTitle(m_engine->GetCurrentTestId());
    if (!text.empty())
        status += " " + text;
    m_statusBar->SetStatusText(status);
    m_treeModel->UpdateTree();
}

void MainWindow::TestRunStateUpdate(const std::string& text)
{
    // Decided here, on the raising thread: by the time a queued call acts,
    // the run may have ended, and an earlier notification would then show
    // the log (or its "Error" box) before the last results, and again at
    // the end.
    const bool runEnded = RunEndRaised();
    if (QThread::currentThread() != thread())
    {
        RegisterNotificationTypes();
        QMetaObject::invokeMethod(this, "ActOnRunState", Qt::QueuedConnection, Q_ARG(std::string, text),
                                  Q_ARG(bool, runEnded));
        return;
    }
    ActOnRunState(text, runEnded);
}

bool MainWindow::RunEndRaised()
{
    // Only the run's own thread tells of its end; the report and import
    // threads raise this notification after a run's end as well. Each run's
    // first notifications, from before its end, clear the flag again.
    if (!m_engine || !m_engine->IsRunThread())
        return false;
    const bool completed = m_engine->IsTestCompleted();
    return !m_runEndRaised.exchange(completed) && completed;
}

void MainWindow::ActOnRunState(const std::string& text, bool runEnded)
{
    if (m_closing)
        return;
    m_statusBar->SetProgress(m_engine->GetTestsDone(), m_engine->GetTestsToRun());
    ApplyActionRules();
    // The log tab is filled once per run, from the notification of its end:
    // every result of the run has reached the table before it.
    const bool completed = runEnded;
    if (completed)
    {
        m_statusBar->StopTimer();
        ShowTestLog(false);
    }
    m_runStateText = completed ? RunEndStatus(text) : text;
    // The commands stay grey until RunFinished: the status says what for.
    if (completed && m_engine->IsRunBusy() && m_engine->IsStackUp())
        m_statusBar->SetStatusText(m_runStateText + kStoppingStackText);
    else
        m_statusBar->SetStatusText(m_runStateText);
}

std::string MainWindow::RunEndStatus(const std::string& text) const
{
    // A run cut short by what the user did not ask for says so after the
    // run is over, too, in the words of the report's "Not run:" row; one
    // whose text already names its cause (a set-up that failed) says it once.
    const TestCaseManagement::RunEnding ending = m_engine->GetRunEnding();
    if (!ending.endedEarly || text.find(ending.cause) != std::string::npos)
        return text;
    std::string status = text + ": the run ended early: ";
    if (ending.notRun != 0)
        status += std::to_string(ending.notRun) + " of " + std::to_string(ending.enabled)
                  + " enabled tests did not run: ";
    return status + ending.cause;
}

void MainWindow::RunFinished(const std::string& text)
{
    if (PostToOwnThread(this, "RunFinished", text) || m_closing)
        return;
    ApplyActionRules();
    // What the tear-down wrote after the run's end (that it was late) joins
    // the log tab; a file that cannot be read was said at the run's end.
    if (m_engine->IsTestCompleted()
        && QFileInfo(FromUtf8(m_engine->GetLogfileName())).size() != m_shownLogSize)
        ShowTestLog(true);
    // The run's end is known here for certain, also after a set-up that failed.
    if (!m_runStateText.empty() && m_engine->IsTestCompleted())
        m_runStateText = RunEndStatus(m_runStateText);
    if (!m_runStateText.empty())
        m_statusBar->SetStatusText(text.empty() ? m_runStateText : m_runStateText + "; " + text);
}

void MainWindow::ForgetReportPage()
{
    m_report->clear();
    // A page still being written shows the results that were replaced.
    if (!m_awaitedPage.isEmpty())
        m_stalePage = m_awaitedPage;
    m_awaitedPage.clear();
}

void MainWindow::ShowTestLog(bool quiet)
{
    QFile file(FromUtf8(m_engine->GetLogfileName()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        if (!quiet)
            ShowBox(nullptr, QMessageBox::Information, QStringLiteral("Error"), file.errorString(), QMessageBox::Ok);
        return;
    }
    m_shownLogSize = file.size();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    m_log->setPlainText(stream.readAll());
}

void MainWindow::UserConfirmationRequest(const std::string& text)
{
    if (PostToOwnThread(this, "UserConfirmationRequest", text) || m_closing)
        return;
    const QString question =
        QStringLiteral("%1\n\nClick 'Ok' to confirm or 'Cancel' to abort test run.").arg(FromUtf8(text));
    if (ShowBox(nullptr, QMessageBox::Question, QStringLiteral("User confirmation"), question,
                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
        m_engine->ConfirmUserInteraction();
    else
        m_engine->AbortTests();
}

void MainWindow::ErrorMessage(const std::string& text)
{
    if (PostToOwnThread(this, "ErrorMessage", text) || m_closing)
        return;
    ShowBox(nullptr, QMessageBox::Critical, QStringLiteral("Error"), FromUtf8(text), QMessageBox::Ok);
}

void MainWindow::RunWarning(const std::string& text)
{
    if (PostToOwnThread(this, "RunWarning", text) || m_closing)
        return;
    if (!m_runWarning)
    {
        m_runWarning = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), QString(), QMessageBox::Ok, this);
        m_runWarning->setObjectName(QStringLiteral("runWarning"));
        m_runWarning->setTextFormat(Qt::PlainText);
        m_runWarning->setWindowModality(Qt::NonModal);
        m_runWarning->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_runWarning->setText(FromUtf8(text));
    m_runWarning->show();
    m_runWarning->raise();
}

void MainWindow::ImportReady(const std::string& text)
{
    if (PostToOwnThread(this, "ImportReady", text) || m_closing)
        return;
    m_importedReport = FromUtf8(text);
    LogDebug::Log(kLogGuiMsg, "Test report imported: %s", text.c_str());
    ShowResultsDevice();
    // The last run's time, progress and log are not of the results shown now.
    m_statusBar->ResetTimerValue();
    m_statusBar->SetProgress(m_engine->GetTestsDone(), m_engine->GetTestsToRun());
    m_log->clear();
    ApplyRunRule();
}

void MainWindow::ReportReady(const std::string& text)
{
    if (PostToOwnThread(this, "ReportReady", text) || m_closing)
        return;
    if (!m_stalePage.isEmpty() && FromUtf8(text) == m_stalePage)
    {
        m_stalePage.clear();
        return;
    }
    m_awaitedPage.clear();
    QFile file(FromUtf8(text));
    if (!file.open(QIODevice::ReadOnly))
    {
        ShowBox(nullptr, QMessageBox::Information, QStringLiteral("Info"), file.errorString(), QMessageBox::Ok);
        return;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    m_report->setHtml(stream.readAll());
    LogDebug::Log(kLogGuiMsg, "Test report shown: %s", text.c_str());
}
