// Report generation and report import, each on a worker thread of its own so
// the user interface never waits for a file.
//
// The report model has no lock, so the two workers never run at once: a
// generation is refused while an import runs and the other way round, and an
// import is refused during a run because it replaces the result list. Every
// worker object is joined before it goes (also by the Waiton calls, whether
// the worker still runs or not). Each busy flag is cleared once the worker
// is done with the report and the list: the report's as its last statement,
// the import's before its closing texts, which the window answers by
// offering a report. A report that could not be written is announced as a
// failure, never as "Report generation done", naming the file and why; its
// two files are written both or neither.
#include "engine/testcasemanagement.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/testcasereport.h"
#include "foundation/logdebug.h"

namespace Quarvel
{

namespace
{

constexpr char kNoDataText[] = "Generation not possible, no data available.";
constexpr char kReportDoneText[] = "Report generation done";
constexpr char kReportFailedText[] = "Report generation failed!";
constexpr char kImportDoneText[] = "Import done";
constexpr char kImportFailedText[] = "Import failed!";

// The box of a report that was not written; `pointer`: where the details
// are, when anywhere.
std::string ReportFailedMessage(const std::string& path, const std::string& reason, const std::string& pointer)
{
    return std::string(kReportFailedText) + "\n" + path + " could not be written: "
           + (reason.empty() ? "unknown reason" : reason)
           + ".\nNeither file of the report was written; files of its name are as they were."
           + (pointer.empty() ? "" : "\n" + pointer);
}

std::string ImportFailedMessage(const std::string& path, const std::string& reason)
{
    return std::string(kImportFailedText) + "\n" + path + "\n" + (reason.empty() ? "unknown reason" : reason)
        + "\nThe current results are kept.";
}

} // namespace

void TestCaseManagement::SetReportUserName(std::string name)
{
    m_report->SetCreatorName(std::move(name));
}

bool TestCaseManagement::GenerateReport(std::string basePath)
{
    // Checked again after taking the flag, so that an import can never
    // slip in between the two checks.
    if (m_importBusy.load() || m_reportBusy.exchange(true))
        return false;
    if (m_importBusy.load())
    {
        m_reportBusy.store(false);
        return false;
    }
    JoinWorker(m_reportThread);
    return StartCountedWorker(m_reportThread, m_reportBusy, "report generation",
                              [this, basePath] { GenerateReportThread(basePath); });
}

bool TestCaseManagement::WaitonReport()
{
    const bool busy = m_reportBusy.load();
    JoinWorker(m_reportThread);
    return busy;
}

bool TestCaseManagement::WaitonReportWithin(std::int64_t limitMs)
{
    // The worker clears its flag before it counts itself ended, which wakes
    // this wait.
    std::unique_lock<std::mutex> lock(m_workersLock);
    return m_workersEnded.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return !m_reportBusy.load(); });
}

bool TestCaseManagement::ImportReport(std::string path)
{
    return StartImport([this, path] { return ReadReportFile(path); });
}

bool TestCaseManagement::ImportReport(ReportFile file)
{
    // Shared, since a thread's function is copied.
    auto held = std::make_shared<ReportFile>(std::move(file));
    return StartImport([held] { return std::move(*held); });
}

bool TestCaseManagement::StartImport(std::function<ReportFile()> read)
{
    if (m_runBusy.load() || m_reportBusy.load() || m_importBusy.exchange(true))
        return false;
    if (m_runBusy.load() || m_reportBusy.load())
    {
        m_importBusy.store(false);
        return false;
    }
    JoinWorker(m_importThread);
    return StartCountedWorker(m_importThread, m_importBusy, "report import",
                              [this, read] { ImportReportThread(read); });
}

bool TestCaseManagement::HasUnsavedResults()
{
    {
        const TestResultListAccess access(m_results);
        if (m_results.results.empty())
            return false;
    }
    return GetReportOfResults().empty();
}

bool TestCaseManagement::WaitonImport()
{
    const bool busy = m_importBusy.load();
    JoinWorker(m_importThread);
    return busy;
}

void TestCaseManagement::GenerateReportThread(std::string basePath)
{
    const std::string xmlPath = basePath + ".xml";
    const std::string htmlPath = basePath + ".html";
    const TestRunState state = m_runState.load();

    // First: an empty list gives no report at all, whatever came before (a
    // run with nothing to record, a failed import), never an empty report
    // that passes.
    bool empty;
    {
        const TestResultListAccess access(m_results);
        empty = m_results.results.empty();
    }
    if (empty)
    {
        OnErrorMessage(kNoDataText);
        m_reportBusy.store(false);
        return;
    }

    SetReportIdentity(state);
    if (!m_importedReport.load() && (state == RUN_DONE || state == RUN_ABORTED))
    {
        const RunEnding ending = GetRunEnding();
        m_report->SetRunCompleteness(static_cast<std::int32_t>(ending.enabled),
                                     static_cast<std::int32_t>(ending.notRun), ending.cause);
    }
    else if (!m_importedReport.load())
    {
        // A run still going: not known. An imported report keeps what its
        // file says of its own run's end.
        m_report->SetRunCompleteness(-1, -1);
    }

    // An imported report keeps what it says of its own run.
    if (!m_importedReport.load())
        m_report->threadsWithoutRealTimePriority = GetRefusedPriorityThreads();
    // Read before the copy: a change while it is made counts as not saved.
    const std::uint64_t revision = m_resultsRevision.load();
    m_report->SetResults(m_results);
    // Both or neither: a page that disagrees with its XML is no report.
    std::string failedPath;
    std::string reason;
    if (m_report->ExportFiles(xmlPath, htmlPath, m_results, &failedPath, &reason))
    {
        NoteResultsSaved(xmlPath, revision);
        OnTestRunStateUpdate(kReportDoneText);
        OnReportReady(htmlPath);
    }
    else
    {
        // The box points where a run's boxes point; the test log is there
        // only once a run has started it.
        const bool testLog = !m_testLog.GetLogfileName().empty();
        if (testLog)
            m_testLog.Log(LogTestLevel::WARN, "%s %s could not be written: %s", kReportFailedText,
                          failedPath.c_str(), reason.c_str());
        const bool pointed = testLog || LogDebug::GetFilter() != 0;
        OnTestRunStateUpdate(kReportFailedText);
        OnErrorMessage(ReportFailedMessage(failedPath, reason, pointed ? LogDebug::DetailsPointer() : ""));
    }
    m_reportBusy.store(false);
}

void TestCaseManagement::SetReportIdentity(TestRunState state)
{
    if (m_importedReport.load())
        return;
    // The device description cannot change while the list holds results of
    // another device (SetXDDFile discards them first), nor during a run.
    if (m_xddLoaded.load())
        m_report->UpdateDeviceInformation(m_network.GetDeviceProfile());
    else
        m_report->ClearDeviceInformation();
    // Results entered by hand, with no run since, have no cycle time.
    if (state == RUN_IDLE)
        m_report->cycleTimeInUs.clear();
    else
        m_report->SetCycleTime(m_cycleTime.load());
}

void TestCaseManagement::ImportReportThread(const std::function<ReportFile()>& read)
{
    // The current results (an unsaved run, hand-entered ones) are replaced
    // only by a whole report; a failed import changes nothing but says why.
    ReportFile file = read();
    const std::string path = file.path;
    const std::string reason = file.error;
    const bool imported = m_report->Take(file, m_results);
    if (imported)
    {
        const ReportDevice device = m_report->GetDevice();
        {
            std::lock_guard<std::mutex> guard(m_settingsLock);
            m_importedDevice = device;
        }
        // Another device's description is set aside: nothing can be run for
        // these results, and a report or hand entry names the report's device.
        // One set aside so is taken up again by a report of its device.
        // Safe here: while the import is busy, SetXDDFile, a run and a report
        // are refused, and the model itself stays as read.
        const bool described = m_xddLoaded.load() || m_xddSetAside.load();
        const bool same = described && device.SameDevice(ReportDevice::Of(*m_network.GetDeviceProfile()));
        if (described && m_xddLoaded.load() != same)
        {
            m_xddSetAside.store(!same);
            m_xddLoaded.store(same);
            LogDebug::Log(kLogTcmMsg, same ? "Device description %s taken up again: %s names its device"
                                           : "Device description %s set aside: %s names another device",
                          m_xddFile.c_str(), path.c_str());
        }
        // The next run keeps what was imported or hand-entered since, when
        // it is of that run's device.
        m_importedReport.store(true);
        // No run's results are shown any more: its progress and priority
        // note go with them. The report holds what is shown.
        ClearPriorityNote();
        m_testsDone.store(0);
        m_testsToRun.store(0);
        m_runState.store(RUN_IDLE);
        NoteResultsSaved(path, ++m_resultsRevision);
        OnTestResultUpdate("");
    }
    else
    {
        LogDebug::Log(kLogTcmErr, "Import of %s failed!", path.c_str());
    }
    // Free before the last notifications: the window sets its actions from
    // them, and a busy import refuses a report. Only the texts remain to send.
    m_importBusy.store(false);
    if (imported)
    {
        OnTestRunStateUpdate(kImportDoneText);
        OnImportReady(path);
    }
    else
    {
        OnTestRunStateUpdate(kImportFailedText);
        OnErrorMessage(ImportFailedMessage(path, reason));
    }
}

} // namespace Quarvel
