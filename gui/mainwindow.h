// The tester's main window: the test tree and its description on the left,
// the device, results, report and log tabs on the right, the status bar
// below, and every user command as an action.
//
// The hard decision: the window reads the engine only on its own thread.
// Engine notifications arrive on worker threads and re-post themselves here
// (PostToOwnThread) before they touch a widget, and the window acts on a
// command's outcome only once the engine has accepted it: views are cleared
// and the run clock started only for a run that really started. The window
// outlives every engine worker: its destructor aborts a run and waits for the
// test, report and import threads before the engine goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "engine/testcasemanagement.h"
#include "gui/enginenotificationreceiver.h"

class QAction;
class QItemSelection;
class QLabel;
class QMenu;
class QTabWidget;
class QTextBrowser;
class QTextEdit;
class QTimer;

namespace Quarvel
{
class DeviceInformationTab;
class OSWrapper;
class Settings;
class StatusBar;
class TestCaseManagementGUI;
class TestCaseTreeModel;
class TestCaseTreeView;
class TestResultTableModel;
class TestResultsPage;

// Asks the user for a file: an existing one to open, or a name to save to
// when `save` is set. An empty text when the user cancelled.
using FileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& startFolder,
                                          const QString& filter, bool save)>;
} // namespace Quarvel

class MainWindow : public QMainWindow, public Quarvel::EngineNotificationReceiver
{
    Q_OBJECT

public:
    // Parts a test replaces; empty members take the program's own.
    struct Parts
    {
        Quarvel::TestCaseManagement::Registration registration;
        Quarvel::StackPort* stack = nullptr;
        Quarvel::FileChooser chooseFile;
    };

    // The OS wrapper is the caller's and must outlive the window.
    explicit MainWindow(Quarvel::OSWrapper* os, QWidget* parent = nullptr);
    MainWindow(Quarvel::OSWrapper* os, QWidget* parent, Parts parts);
    // Waits for the engine's workers up to the close deadline. A worker
    // still running then is left to run: the window no longer hears it and
    // its engine is never destroyed (WorkersLeftBehind).
    ~MainWindow() override;

    // Longer than a run's own tear-down may take with every deadline of the
    // stack's stop run out (its drain's 10 s, then the stop's own 10 s).
    static constexpr std::int64_t kCloseDeadlineMs = 30000;
    // A close or Exit while a report is being written waits for it, the
    // window up and saying so; past this deadline it also says how long it
    // has waited and asks whether to close anyway (a report that hangs, on
    // a network folder that does not answer). Only that Yes ends the
    // process under a report being written; its earlier files stay whole.
    // For tests: the close deadline of this window.
    void SetCloseDeadline(std::int64_t ms) { m_closeDeadlineMs = ms; }
    // A window closed with a worker it could not wait for, or after a run
    // left the stack or a thread of it behind: the process must end without
    // destroying what the worker or the stack uses (main ends it at once).
    static bool WorkersLeftBehind() { return s_workersLeftBehind.load(); }

    Quarvel::TestCaseManagementGUI& Engine() { return *m_engine; }
    Quarvel::Settings& GetSettings() { return *m_settings; }

    // The base path of a report from the name the user chose: one trailing
    // ".xml", in any case, comes off; nothing else in the path changes.
    static QString ReportBasePath(const QString& chosen);
    // The user manual, looked for in the working folder.
    static const char* const userManualFile;

public slots:
    // Engine notifications; callable from any thread.
    void TestResultUpdate(const std::string& text) override;
    void TestCaseConfigUpdate(const std::string& text) override;
    void TestCaseUpdate(const std::string& text) override;
    void TestRunStateUpdate(const std::string& text) override;
    void UserConfirmationRequest(const std::string& text) override;
    void ErrorMessage(const std::string& text) override;
    void ReportReady(const std::string& text) override;
    // A box that does not stop the run; one at a time (the engine warns once
    // per run, and a box still open from the last run takes the new text).
    void RunWarning(const std::string& text) override;
    // The device tab follows the imported report's device.
    void ImportReady(const std::string& text) override;
    // The last run's stack is down: the commands it held back are offered,
    // and the status shows the run's last state again, with the engine's
    // word when the tear-down was late.
    void RunFinished(const std::string& text) override;

    void onRunStopTest();
    void onImportXDDFile();
    void onGenerateTestReport();
    void onImportTestReport();
    void onExitApplication();
    void onOpenPreferences();
    void onOpenAbout();
    void onOpenUserManual();
    void onTreeViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // How the window ends once the report being written is done.
    enum class PendingEnd
    {
        NONE,
        CLOSE, // the window closes (the user confirmed)
        EXIT,  // the event loop ends ("Exit")
    };
    // Ends the window the given way once the report being written is done.
    void EndAfterReport(PendingEnd end);
    void CheckPendingEnd();
    // Past the close deadline: close anyway, or wait on for the report?
    void AskCloseAnyway();
    // Yes to that: the window ends the pending way, the report left behind.
    void EndLeavingReport();
    // What TestRunStateUpdate does on the window's thread. `runEnded` tells
    // whether the notification was the run's first one after its end; it is
    // decided when the notification is raised (RunEndRaised), since a
    // notification queued earlier is acted on when the engine may already
    // have ended the run.
    Q_INVOKABLE void ActOnRunState(const std::string& text, bool runEnded);
    // The status text at a run's end: `text`, and for a run something
    // other than the user ended early, that it did and why.
    std::string RunEndStatus(const std::string& text) const;
    bool RunEndRaised();
    void createWidgets();
    void createActions();
    void createMenus();
    // "Run Test" is offered once an interface is set and a device
    // description was read, and, like the XDD and report imports and the
    // preferences, not while the last run still tears its stack down: the
    // engine would refuse a click then.
    void ApplyRunRule();
    void ApplyActionRules();
    // The commands offered, into the debug log once they have settled after
    // a change: what a user found grey at a given time, and what a test
    // driving the program from outside waits for before it opens a menu.
    void LogCommandsSoon();
    void LogCommands();
    // Why the engine refused a run or an import just asked for, for a user
    // who could ask while the last run or a worker was still busy.
    QString BusyReason() const;
    void FirstPreparation();
    // The current test log into the log tab; unless quiet, a file that
    // cannot be read is said in a box.
    void ShowTestLog(bool quiet);
    // Empties the report tab when the results it shows are replaced.
    void ForgetReportPage();
    void SelectTestLog(const std::string& id);
    QString ChooseFile(const QString& caption, const QString& startFolder, const QString& filter, bool save);
    // The dialogs' start folders: the last ones used, kept in the settings.
    QString StartFolder(const std::string& stored) const;
    void RememberFolder(void (Quarvel::Settings::*set)(const std::string&), const QString& chosenFile);
    // The device tab shows the device of the results: the loaded XDD's, or
    // an imported report's when no XDD of its device is loaded.
    void ShowResultsDevice();
    // False when the user keeps the results of the device shown now rather
    // than import the description read from `path` (`file`).
    bool ConfirmDiscardResults(const QString& path, const Quarvel::DeviceDescriptionFile& file);
    // "Discard results?" before the file at `path` replaces the results
    // shown: where they came from, and which report keeps them, if one
    // does. `importing` names what the file is. True on Yes.
    bool AskDiscardResults(const QString& path, const QString& importing);
    // "Could not import" with the path and the reason.
    void SayXddNotImported(const QString& path, const std::string& reason);
    // True (after saying so) when the chosen file is the settings file.
    bool RefuseSettingsFile(const QString& chosenFile, const QString& use);

    QString m_loggedCommands;
    bool m_commandLogDue = false;
    Quarvel::OSWrapper* const m_os;
    std::unique_ptr<Quarvel::Settings> m_settings;
    Quarvel::TestCaseManagement::Registration m_registration;
    Quarvel::StackPort* m_stack;
    Quarvel::FileChooser m_chooseFile;
    bool m_prepared = false;
    // The settings file, once the first preparation has named it; while it
    // could not be read it is not written behind the user's back.
    QString m_settingsFile;
    bool m_settingsUnreadable = false;
    // Set while the window goes, and while it is built: notifications then do nothing.
    bool m_closing = true;
    std::int64_t m_closeDeadlineMs = kCloseDeadlineMs;
    PendingEnd m_pendingEnd = PendingEnd::NONE;
    bool m_closeConfirmed = false; // the close was asked and confirmed
    QTimer* m_reportWait = nullptr;
    QElapsedTimer m_reportWaitClock;
    bool m_reportWaitSaid = false; // the deadline's text was shown
    bool m_closeAnywayAsked = false; // since the last close or Exit
    QPointer<QMessageBox> m_closeAnyway; // the question, while open
    bool m_reportLeftBehind = false; // the user closed with the report unwritten
    static std::atomic<bool> s_workersLeftBehind;
    QPointer<QMessageBox> m_runWarning;
    // The run thread has raised its first notification after the run's end
    // (written on the run thread only).
    std::atomic<bool> m_runEndRaised{false};
    // The page of the report asked for, until it is shown; and one that was
    // still on its way when the results it tells of were replaced.
    QString m_awaitedPage;
    QString m_stalePage;
    QString m_importedReport;  // the file of the last imported report
    // The text of the last run-state notification, and the size of the test
    // log the log tab shows.
    std::string m_runStateText;
    qint64 m_shownLogSize = -1;

    std::unique_ptr<Quarvel::TestCaseManagementGUI> m_engine;
    std::unique_ptr<Quarvel::TestCaseTreeModel> m_treeModel;
    std::unique_ptr<Quarvel::TestResultTableModel> m_tableModel;

    Quarvel::TestCaseTreeView* m_treeView = nullptr;
    QLabel* m_description = nullptr;
    QTabWidget* m_tabs = nullptr;
    Quarvel::DeviceInformationTab* m_deviceTab = nullptr;
    Quarvel::TestResultsPage* m_resultsPage = nullptr;
    QTextBrowser* m_report = nullptr;
    QTextEdit* m_log = nullptr;
    Quarvel::StatusBar* m_statusBar = nullptr;

    QAction* m_importXddAction = nullptr;
    QAction* m_generateReportAction = nullptr;
    QAction* m_importReportAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_preferencesAction = nullptr;
    QAction* m_runAction = nullptr;
    QAction* m_userManualAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
};
