// The window-less engine of quarvel-testrun: notification lines, the
// bench thread that answers confirmations, and the watched run.
#include "tests/testrun/testrundriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "result/convert.h"
#include "tests/testrun/benchcontrol.h"

namespace testrun
{

namespace
{

using Clock = std::chrono::steady_clock;

std::atomic<bool> interrupted_l{false};

constexpr auto kPollStep = std::chrono::milliseconds(20);

} // namespace

void RequestInterrupt()
{
    interrupted_l.store(true);
}

TestRunDriver::TestRunDriver(Quarvel::OSWrapper* os, const Registration& registerTestCases, std::ostream& out,
                             std::string controlSocket, std::uint32_t powerDownMs, Quarvel::StackPort& stack)
    : Quarvel::TestCaseManagement(os, registerTestCases, stack), m_out(out),
      m_controlSocket(std::move(controlSocket)), m_powerDownMs(powerDownMs)
{
    if (!m_controlSocket.empty())
        m_bench = std::thread([this] { BenchThread(); });
}

TestRunDriver::~TestRunDriver()
{
    // The hooks below use this object's members: the run must be over
    // before they go, not only before the engine's part goes.
    AbortTests();
    WaitonTests();
    StopBench();
}

void TestRunDriver::PrintLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_outLock);
    m_out << line << '\n' << std::flush;
}

const char* TestRunDriver::RunStateName(Quarvel::TestRunState state)
{
    switch (state)
    {
    case Quarvel::RUN_IDLE: return "RUN_IDLE";
    case Quarvel::RUN_PREPARING: return "RUN_PREPARING";
    case Quarvel::RUN_RUNNING: return "RUN_RUNNING";
    case Quarvel::RUN_DONE: return "RUN_DONE";
    case Quarvel::RUN_ABORTED: return "RUN_ABORTED";
    }
    return "RUN_UNKNOWN";
}

std::string TestRunDriver::ResultLine(const Quarvel::TestCaseResultBase& result)
{
    std::string ids;
    for (const auto& error : result.errors)
        ids += (ids.empty() ? "" : ",") + error->id;
    return result.name + " " + Quarvel::Convert::GetString(result.result) + " " +
           Quarvel::Convert::GetString(result.state) + " " + (ids.empty() ? "-" : ids);
}

bool TestRunDriver::PrintNewResults()
{
    Quarvel::TestResultList& list = GetResultList();
    std::vector<std::string> lines;
    list.LockAccess();
    // A note the run's end gave a row already printed (a silence judged
    // after the tests that followed it) stands on a line of its own.
    for (std::size_t i = 0; i < m_printed && i < list.results.size(); ++i)
        if (list.results[i]->runEndNote != m_printedNotes[i])
        {
            m_printedNotes[i] = list.results[i]->runEndNote;
            lines.push_back("reason " + list.results[i]->name + " " + m_printedNotes[i]);
        }
    for (std::size_t i = m_printed; i < list.results.size(); ++i)
    {
        // The reason stands on a line of its own: the result line's format is
        // read by the row runner.
        const std::string cancelText = list.results[i]->CancelText();
        if (!cancelText.empty())
            lines.push_back("reason " + list.results[i]->name + " " + cancelText);
        if (!list.results[i]->runEndNote.empty())
            lines.push_back("reason " + list.results[i]->name + " " + list.results[i]->runEndNote);
        lines.push_back(ResultLine(*list.results[i]));
        m_printedNotes.push_back(list.results[i]->runEndNote);
        m_cancelled = m_cancelled || list.results[i]->state == Quarvel::CANCELLED;
    }
    m_printed = list.results.size();
    list.UnlockAccess();
    for (const std::string& line : lines)
        PrintLine(line);
    return m_cancelled;
}

void TestRunDriver::OnTestResultUpdate(const std::string& text)
{
    if (text == "reset")
    {
        // The list was flushed for this run.
        m_printed = 0;
        m_printedNotes.clear();
        m_cancelled = false;
        std::lock_guard<std::mutex> guard(m_outLock);
        m_lastStarted.clear();
        return;
    }
    PrintNewResults();
}

void TestRunDriver::OnTestCaseUpdate(const std::string& text)
{
    if (!text.empty())
    {
        PrintLine("status " + text);
        return;
    }
    // An empty text opens and closes each test case; only the opening one
    // names a test not seen yet.
    if (GetRunState() != Quarvel::RUN_RUNNING)
        return;
    const std::string id = GetCurrentTestId();
    {
        std::lock_guard<std::mutex> guard(m_outLock);
        if (id.empty() || id == m_lastStarted)
            return;
        m_lastStarted = id;
    }
    PrintLine("start " + id);
}

void TestRunDriver::OnTestRunStateUpdate(const std::string& text)
{
    PrintLine("state " + text);
    if (text == "Report generation done")
        m_reportWritten = true;
}

void TestRunDriver::OnReportReady(const std::string& htmlPath)
{
    PrintLine("report " + htmlPath);
}

bool TestRunDriver::WriteReport(const std::string& basePath)
{
    m_reportWritten = false;
    if (!GenerateReport(basePath))
    {
        PrintLine("error the report generation was refused");
        return false;
    }
    WaitonReport();
    return m_reportWritten;
}

void TestRunDriver::OnErrorMessage(const std::string& text)
{
    PrintLines("error ", text);
}

void TestRunDriver::OnRunWarning(const std::string& text)
{
    PrintLines("warning ", text);
}

void TestRunDriver::PrintLines(const std::string& prefix, const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        PrintLine(prefix + line);
}

void TestRunDriver::OnUserConfirmationRequest(const std::string& text)
{
    PrintLine("confirm " + text);
    if (m_controlSocket.empty())
    {
        PrintLine("answer abort: no --control socket to switch the device off and on");
        AbortTests();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_benchLock);
        m_requests.push_back(text);
    }
    m_benchWake.notify_all();
}

// Switch off, wait the power-down time, switch on, confirm; one request at
// a time. The confirmation comes with the device on again: a test's wait
// for the device after a confirmation is timed from it, and the device
// needs the time to boot, not the power-down time besides. A stop cuts the
// wait short but still switches the device on: it must not stay off after
// the driver is gone.
void TestRunDriver::BenchThread()
{
    std::unique_lock<std::mutex> guard(m_benchLock);
    for (;;)
    {
        m_benchWake.wait(guard, [this] { return m_benchStop || !m_requests.empty(); });
        if (m_requests.empty())
            return;
        m_requests.pop_front();
        guard.unlock();
        std::string error;
        const std::string off = ControlCommand(m_controlSocket, "power off", error);
        if (off.rfind("ok", 0) != 0)
        {
            PrintLine("answer abort: device not switched off: " + (off.empty() ? error : off));
            AbortTests();
            guard.lock();
            continue;
        }
        PrintLine("answer device off, on again after " + std::to_string(m_powerDownMs) + " ms");
        guard.lock();
        m_benchWake.wait_for(guard, std::chrono::milliseconds(m_powerDownMs), [this] { return m_benchStop; });
        const bool stopping = m_benchStop;
        guard.unlock();
        const std::string on = ControlCommand(m_controlSocket, "power on", error);
        PrintLine(on.rfind("ok", 0) == 0 ? "answer device on, confirmed"
                                         : "answer device not switched on: " + (on.empty() ? error : on));
        if (!stopping)
            ConfirmUserInteraction();
        guard.lock();
    }
}

void TestRunDriver::StopBench()
{
    {
        std::lock_guard<std::mutex> guard(m_benchLock);
        m_benchStop = true;
    }
    m_benchWake.notify_all();
    if (m_bench.joinable())
        m_bench.join();
}

int TestRunDriver::Execute(std::uint32_t timeoutS)
{
    if (!RunTests())
    {
        PrintLine("error the run was refused");
        return 1;
    }
    const Clock::time_point start = Clock::now();
    bool aborted = false;
    Clock::time_point abortedAt;
    while (IsRunBusy())
    {
        std::this_thread::sleep_for(kPollStep);
        const Clock::time_point now = Clock::now();
        const bool interrupt = interrupted_l.exchange(false);
        const bool timedOut = timeoutS != 0 && now - start >= std::chrono::seconds(timeoutS);
        if (!aborted && (interrupt || timedOut))
        {
            PrintLine(interrupt ? "abort: interrupted" : "abort: timeout after " + std::to_string(timeoutS) + " s");
            AbortTests();
            aborted = true;
            abortedAt = now;
        }
        if (aborted && now - abortedAt >= std::chrono::seconds(kAbortGraceS))
        {
            // A run that ignores its abort would hold the caller for ever.
            PrintLine("error the run did not end within " + std::to_string(kAbortGraceS) + " s of the abort");
            PrintLine(std::string("run ") + RunStateName(GetRunState()));
            std::_Exit(1);
        }
    }
    WaitonTests();
    const bool cancelled = PrintNewResults();
    const Quarvel::TestRunState state = GetRunState();
    // A run that ended short of its list, or on a silent device, is done
    // but not complete: the line says why, and the exit code is not 0.
    const RunEnding ending = GetRunEnding();
    std::string line = std::string("run ") + RunStateName(state);
    if (state == Quarvel::RUN_DONE && !ending.cause.empty())
    {
        line += ": ";
        if (ending.notRun != 0)
            line += std::to_string(ending.notRun) + " of " + std::to_string(ending.enabled)
                    + " enabled tests did not run: ";
        line += ending.cause;
    }
    PrintLine(line);
    return state == Quarvel::RUN_DONE && !cancelled && !aborted && ending.cause.empty() ? 0 : 1;
}

} // namespace testrun
