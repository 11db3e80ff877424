// A stand-in for the main window: it receives the engine's notifications,
// moves each onto the GUI thread with PostToOwnThread and then acts on it as
// the window does (table, tree, progress and status text, action
// predicates), so tests can watch the whole path from a worker thread to the
// views.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <QObject>

#include "gui/enginenotificationreceiver.h"

namespace Quarvel
{
class TestCaseManagementGUI;
class TestCaseTreeModel;
class TestResultsPage;
} // namespace Quarvel

namespace guitest
{

class StandInWindow : public QObject, public Quarvel::EngineNotificationReceiver
{
    Q_OBJECT

public:
    struct Acted
    {
        std::string slot;
        std::string text;
        bool onGuiThread;
    };

    void SetEngine(Quarvel::TestCaseManagementGUI* engine) { m_engine = engine; }
    void SetViews(Quarvel::TestCaseTreeModel* tree, Quarvel::TestResultsPage* results)
    {
        m_tree = tree;
        m_results = results;
    }

    // What the slots did, in order; read on the GUI thread only.
    const std::vector<Acted>& ActedOn() const { return m_acted; }
    const std::string& StatusText() const { return m_status; }
    bool RunEnded() const { return m_runEnded; }

public slots:
    void TestResultUpdate(const std::string& text) override;
    void TestCaseConfigUpdate(const std::string& text) override;
    void TestCaseUpdate(const std::string& text) override;
    void TestRunStateUpdate(const std::string& text) override;
    void UserConfirmationRequest(const std::string& text) override;
    void ErrorMessage(const std::string& text) override;
    void ReportReady(const std::string& text) override;

private:
    void Note(const char* slot, const std::string& text);

    Quarvel::TestCaseManagementGUI* m_engine = nullptr;
    Quarvel::TestCaseTreeModel* m_tree = nullptr;
    Quarvel::TestResultsPage* m_results = nullptr;
    std::vector<Acted> m_acted;
    std::string m_status;
    bool m_runEnded = false;
};

} // namespace guitest
