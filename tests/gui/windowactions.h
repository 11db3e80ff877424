// What the window tests do to the main window the way a user would, and how
// they wait for it to have acted: shared by the tests that drive a whole
// MainWindow.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "engine/testcatalogue.h"
#include "gui/displaytexts.h"
#include "gui/mainwindow.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreeview.h"
#include "guitestsupport.h"
#include "modalanswerer.h"

namespace guitest
{

// Once the engine's workers are done: joins them, then runs the event loop
// until the window has acted on every notification they raised (the last
// ones are raised after the busy flags are cleared). A run waiting for the
// user must not be joined so.
inline bool Settle(::MainWindow& window)
{
    Quarvel::TestCaseManagementGUI& engine = window.Engine();
    engine.WaitonTests();
    engine.WaitonReport();
    engine.WaitonImport();
    return ProcessQueuedCalls();
}

// "Add test result" on the first external test, the dialog filled in as a
// user would: FAILED, FATAL, the given error id.
inline void EnterByHand(::MainWindow& window, ModalAnswerer& user, const QString& errorId)
{
    user.Then([errorId](QWidget* dialog) {
        dialog->findChild<QComboBox*>("resultCombo")->setCurrentText(Quarvel::RESULT_FAILED);
        dialog->findChild<QComboBox*>("severityCombo")->setCurrentText(Quarvel::SEVERITY_FATAL);
        dialog->findChild<QLineEdit*>("errorEdit")->setText(errorId);
        dialog->findChild<QPlainTextEdit*>("descriptionEdit")->setPlainText("entered by hand");
        dialog->findChild<QPushButton*>("saveButton")->click();
    });
    auto* tree = window.findChild<Quarvel::TestCaseTreeView*>("testTree");
    tree->AddTestResult(FindByToolTip(*tree->model(), Quarvel::s_group_map.at(Quarvel::TC_GRP_EXTERNAL).front()));
}

inline QAction* Action(::MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

inline QString Label(::MainWindow& window, const char* name)
{
    return window.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

} // namespace guitest
