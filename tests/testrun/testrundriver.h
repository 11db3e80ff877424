// The test engine without a window: the notifications a user would see in
// the main window become lines on an output stream, and the confirmations a
// test asks of the person at the bench are answered by the driver itself.
//
// Lines (each flushed at once):
//   start <test id>                      a test case begins
//   status <text>                        the running test's status text
//   state <text>                         a run-state text ("Generate Network")
//   confirm <text>                       a test asks the user to act
//   answer ...                           what the driver did about it
//   error <text>                         a message box (one line per line)
//   warning <text>                       a warning about the run (one line per line)
//   <test id> <VERDICT> <state> <ids|->  a finished test case, from its result
//   reason <test id> <why>               before the line of a cancelled test, or
//                                        of one after which the run ended
//   run <final run state>[: <why>]       after the run; a run done short of its
//                                        list, or on a silent device, says why
//   report <html path>                   a report was written (--report)
//
// The hard decision: a confirmation is answered on a thread of the driver's
// own (switch off, confirm, switch on after the power-down time), because
// the hook runs on the test thread and must not block it; without a control
// socket nobody can switch the device, so the driver answers abort.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "engine/testcasemanagement.h"

namespace testrun
{

// The seconds after an abort within which the run must have ended.
constexpr std::uint32_t kAbortGraceS = 60;

// Set from a signal handler: the run is aborted as if the user asked.
void RequestInterrupt();

class TestRunDriver : public Quarvel::TestCaseManagement
{
public:
    // `controlSocket` empty: confirmations are answered with abort.
    TestRunDriver(Quarvel::OSWrapper* os, const Registration& registerTestCases, std::ostream& out,
                  std::string controlSocket, std::uint32_t powerDownMs,
                  Quarvel::StackPort& stack = Quarvel::RealStackPort());
    // Aborts a running test and waits for it before the driver's own parts go.
    ~TestRunDriver() override;

    // The driver answers confirmations itself.
    bool SkipNonAutomatedTestcases() override { return false; }
    void OnTestResultUpdate(const std::string& text) override;
    void OnTestCaseUpdate(const std::string& text) override;
    void OnTestRunStateUpdate(const std::string& text) override;
    void OnUserConfirmationRequest(const std::string& text) override;
    void OnErrorMessage(const std::string& text) override;
    void OnRunWarning(const std::string& text) override;
    void OnReportReady(const std::string& htmlPath) override;

    // Starts a run and waits for its end; past `timeoutS` (0: never) or on an
    // interrupt it aborts the run. Prints the results not printed yet and
    // "run <state>" (with why a run done ended early). Returns the exit
    // code: 0 when the run ended RUN_DONE with no test cancelled, no abort
    // of the driver's own and nothing that ended it early (the device's
    // silence after a test that kept its verdict), else 1.
    int Execute(std::uint32_t timeoutS);
    // Writes BASE.xml and BASE.html from the run's results and waits until
    // both are written; true when the engine announced them done.
    bool WriteReport(const std::string& basePath);

    // "<test id> <VERDICT> <state> <error ids comma-separated or ->".
    static std::string ResultLine(const Quarvel::TestCaseResultBase& result);
    static const char* RunStateName(Quarvel::TestRunState state);

    void PrintLine(const std::string& line);
    // One line per line of the text, each after the prefix.
    void PrintLines(const std::string& prefix, const std::string& text);

private:
    // Prints the results added since the last call; true when one of them
    // was cancelled so far in this run.
    bool PrintNewResults();
    void BenchThread();
    void StopBench();

    std::ostream& m_out;
    std::mutex m_outLock;
    std::atomic<bool> m_reportWritten{false};
    std::size_t m_printed = 0;      // results of this run already printed
    std::vector<std::string> m_printedNotes;  // their run-end notes as printed
    bool m_cancelled = false;       // a result of this run was cancelled
    std::string m_lastStarted;      // under m_outLock

    const std::string m_controlSocket;
    const std::uint32_t m_powerDownMs;
    std::mutex m_benchLock;
    std::condition_variable m_benchWake;
    std::deque<std::string> m_requests;
    bool m_benchStop = false;
    std::thread m_bench;
};

} // namespace testrun
