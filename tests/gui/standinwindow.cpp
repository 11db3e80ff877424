// The stand-in window's slots: re-post when called off the GUI thread, then
// act with values read at that moment (counters are atomics, the current id
// is read under the engine's lock).
#include "standinwindow.h"

#include <QApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "engine/testcatalogue.h"
#include "gui/notificationpost.h"
#include "gui/testcasemanagementgui.h"
#include "gui/testcasetreemodel.h"
#include "gui/testresultspage.h"

namespace guitest
{

// Records each slot call with its text and whether it ran on the GUI thread, so a test can check
// that every action happened there.
void StandInWindow::Note(const char* slot, const std::string& text)
{
    m_acted.push_back({slot, text, QThread::currentThread() == qApp->thread()});
}

void StandInWindow::TestResultUpdate(const std::string& text)
{
    // PostToOwnThread answers true when it has queued the call for the window's thread; the slot
    // returns at once and acts when it runs there.
    if (Quarvel::PostToOwnThread(this, "TestResultUpdate", text))
        return;
    Note("TestResultUpdate", text);
    // Refreshes only when a results page is attached.
    if (m_results)
        m_results->Refresh();
}

void StandInWindow::TestCaseConfigUpdate(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "TestCaseConfigUpdate", text))
        return;
    Note("TestCaseConfigUpdate", text);
    if (m_tree)
        m_tree->UpdateTree();
}

void StandInWindow::TestCaseUpdate(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "TestCaseUpdate", text))
        return;
    Note("TestCaseUpdate", text);
    if (m_engine)
    {
        // Progress read at this moment; the count of finished tests must never exceed the count to
        // run.
        const std::uint32_t done = m_engine->GetTestsDone();
        const std::uint32_t toRun = m_engine->GetTestsToRun();
        EXPECT_LE(done, toRun);
        // The status is the current test's title, followed by the text when there is one.
        m_status = Quarvel::GetTestTitle(m_engine->GetCurrentTestId());
        if (!text.empty())
            m_status += " " + text;
    }
    if (m_tree)
        m_tree->UpdateTree();
}

void StandInWindow::TestRunStateUpdate(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "TestRunStateUpdate", text))
        return;
    Note("TestRunStateUpdate", text);
    m_status = text;
    if (m_engine)
    {
        // The predicates the window enables its actions by.
        m_engine->CanImportXDD();
        m_engine->CanImportResult();
        m_engine->CanGenerateReport();
        m_engine->CanChangeSettings();
        m_engine->IsTestRunning();
        // The log file name is asked for only once the run has completed.
        if (m_engine->IsTestCompleted())
            m_engine->GetLogfileName();
    }
    // The run counts as ended on the normal end text or on any text containing "(Test aborted)".
    if (text == "End of Quarvel Test Run" || text.find("(Test aborted)") != std::string::npos)
        m_runEnded = true;
}

void StandInWindow::UserConfirmationRequest(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "UserConfirmationRequest", text))
        return;
    Note("UserConfirmationRequest", text);
    // A confirmation request is answered at once, so a run that waits for the user goes on.
    if (m_engine)
        m_engine->ConfirmUserInteraction();
}

void StandInWindow::ErrorMessage(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "ErrorMessage", text))
        return;
    Note("ErrorMessage", text);
}

void StandInWindow::ReportReady(const std::string& text)
{
    if (Quarvel::PostToOwnThread(this, "ReportReady", text))
        return;
    Note("ReportReady", text);
}

} // namespace guitest
