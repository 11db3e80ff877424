// What the engine bridge tells the main window: one call per engine
// notification, named after the hook without "On", carrying the hook's text.
//
// The calls arrive on whatever thread raised the notification (test, report,
// import or GUI thread) and must return at once. A receiver that touches
// widgets re-posts the call to its own thread first (PostToOwnThread), with a
// copy of the text; it never waits for the raising thread.
#pragma once

#include <string>

namespace Quarvel
{

class EngineNotificationReceiver
{
public:
    virtual ~EngineNotificationReceiver() = default;

    virtual void TestResultUpdate(const std::string& text) = 0;
    virtual void TestCaseConfigUpdate(const std::string& text) = 0;
    virtual void TestCaseUpdate(const std::string& text) = 0;
    virtual void TestRunStateUpdate(const std::string& text) = 0;
    virtual void UserConfirmationRequest(const std::string& text) = 0;
    virtual void ErrorMessage(const std::string& text) = 0;
    virtual void ReportReady(const std::string& text) = 0;
    // A warning about the running run (no real-time priority); it goes on.
    virtual void RunWarning(const std::string& /*text*/) {}
    // A report was imported from the file `text`; the results and their
    // device are the report's now.
    virtual void ImportReady(const std::string& /*text*/) {}
    // The run and its stack's tear-down are over: a new run may start.
    virtual void RunFinished(const std::string& /*text*/) {}
};

} // namespace Quarvel
