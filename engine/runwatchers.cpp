// The run's two watchers as the run control uses them: the bench watch
// (engine/benchwatch.h: a fault of the bench nobody excused) and the
// device's silence watch (a device that fell silent on its own, read from
// the frames the MN sent it and their wire times: engine/silencewatch.h
// holds the rule as one table). Either interrupts every wait of the running
// test; the run control then cancels the test with the cause, keeps none of
// its findings, and starts no later test. A fault of the bench silences
// every device: it is never the device's.
#include <algorithm>
#include <chrono>

#include "engine/benchwatch.h"
#include "engine/devicesilence.h"
#include "engine/testcasemanagement.h"

namespace Quarvel
{

void TestCaseManagement::NoteUserAtDevice()
{
    m_silenceWatch.NotePowerOff(TestCaseBase::GetTimeInNS());
}

void TestCaseManagement::NoteUserAnswered()
{
    m_silenceWatch.NoteUserAnswered();
}

void TestCaseManagement::NoteTestJudgesSilence(bool on)
{
    m_silenceWatch.TestJudgesSilence(on, m_stack.NodeSilence(kDutNodeId), TestCaseBase::GetTimeInNS());
}

SilenceWatch::Verdict TestCaseManagement::JudgeDeviceSilence(const tEdrvNodeSilence& silence)
{
    return m_silenceWatch.Judge(silence, TestCaseBase::GetTimeInNS());
}

void TestCaseManagement::WatchDevice(bool on)
{
    if (on)
    {
        m_silenceWatch.Start(m_runStartNs, SilenceSpanNs(m_cycleTime.load()),
                             static_cast<std::int64_t>(m_powerDownUpTime.load()) * 1000000);
        m_sendWatch.Start(static_cast<std::int64_t>(m_cycleTime.load()) * 1000000, TestCaseBase::GetTimeInNS());
        {
            std::lock_guard<std::mutex> guard(m_deviceLossLock);
            m_deviceLoss.clear();
            m_deviceLossSinceNs = 0;
        }
        m_watchingDevice = true;
        m_deviceWatcher = std::thread([this] { WatchDeviceThread(); });
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_watcherLock);
        m_watchingDevice = false;
    }
    m_watcherWake.notify_all();
    if (m_deviceWatcher.joinable())
        m_deviceWatcher.join();
}

void TestCaseManagement::WatchDeviceThread()
{
    constexpr auto kPeriod = std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> lock(m_watcherLock);
    while (!m_watcherWake.wait_for(lock, kPeriod, [this] { return !m_watchingDevice; }))
    {
        lock.unlock();
        // A carrier that did not come back within its leave is the link's
        // fault, before the device's silence is judged.
        if (CheckLostCarrier())
            return;
        // An MN that sends nothing while it should cycle: the tester's own.
        const std::string stuck = m_sendWatch.Judge(m_stack.LastSendNs(), TestCaseBase::GetTimeInNS());
        if (!stuck.empty())
        {
            m_bench.Tell(stuck, kEdrvFaultTester);
            return;
        }
        const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
        const bool lost = m_silenceWatch.Judge(silence, TestCaseBase::GetTimeInNS()) == SilenceWatch::Verdict::LOST
                          && RecordDeviceLoss(silence);
        if (lost)
            m_queue.Interrupt();
        lock.lock();
        if (lost)
            return;
    }
}

bool TestCaseManagement::RecordDeviceLoss(const tEdrvNodeSilence& silence)
{
    // A fault of the interface silences every device: it is never the device's.
    // Nor is a carrier still down when the reset it went with is over.
    CheckLostCarrier();
    if (!m_bench.Recorded().None())
        return false;
    const std::string text = SilenceText(silence);
    {
        std::lock_guard<std::mutex> guard(m_deviceLossLock);
        if (!m_deviceLoss.empty())
            return false;
        m_deviceLoss = text;
        m_deviceLossSinceNs = silence.firstUnansweredNs;
    }
    LogDebug::Log(kLogTcmErr, "Node %u does not answer: %s", static_cast<unsigned>(kDutNodeId), text.c_str());
    return true;
}

std::string TestCaseManagement::DeviceLoss()
{
    std::lock_guard<std::mutex> guard(m_deviceLossLock);
    return m_deviceLoss;
}

bool TestCaseManagement::SettleDeviceSilence(bool untilBack)
{
    const std::int64_t start = TestCaseBase::GetTimeInNS();
    // Beyond a span and a little the watch has judged for certain; a reset
    // gets its time-out from its wire time besides.
    const std::int64_t margin = m_silenceWatch.Span() + 200000000;
    const std::int64_t resetTimeout = static_cast<std::int64_t>(m_powerDownUpTime.load()) * 1000000;
    for (;;)
    {
        const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
        const std::int64_t now = TestCaseBase::GetTimeInNS();
        const SilenceWatch::Verdict verdict = m_silenceWatch.Judge(silence, now);
        if (verdict == SilenceWatch::Verdict::LOST)
        {
            RecordDeviceLoss(silence);
            return true;
        }
        // A reset's leave still open: the device has its time-out to be heard.
        const bool resetting = untilBack && verdict == SilenceWatch::Verdict::EXCUSED
                               && silence.firstUnansweredNs != 0 && !SilenceWatch::HeardSinceReset(silence)
                               && silence.lastResetNs >= m_runStartNs;
        const std::int64_t limit = resetting ? std::max(start, silence.lastResetNs + resetTimeout) + margin
                                             : start + margin;
        if ((verdict != SilenceWatch::Verdict::PENDING && !resetting) || now > limit)
            return true;
        if (!BenchFault().empty())
            return true;
        // The user's Stop ends the wait; so does a loss or a fault the
        // watchers recorded meanwhile (they interrupt the queue), judged above.
        if (m_queue.WaitForAbort(10) && DeviceLoss().empty() && BenchFault().empty())
            return false;
    }
}

bool TestCaseManagement::EndedBySilenceItJudged(TestCaseResultBase& result)
{
    if (DeviceLoss().empty())
        SettleDeviceSilence();
    if (DeviceLoss().empty())
        return false;
    // The test's verdict stands; no later test is judged on the device.
    const std::string& id = result.name;
    const std::string loss = LossText(id);
    const std::string line = "Testcase '" + id + "': " + AbortText(CancelReason::DEVICE_LOST) + " (" + loss
                             + "); no later test runs";
    LogDebug::Log(kLogTcmErr, line);
    m_testLog.Log(LogTestLevel::FATAL, line);
    result.runEndNote = std::string("the run ended after this test: ") + AbortText(CancelReason::DEVICE_LOST) + " ("
                        + loss + ")";
    m_runEnd.reason = CancelReason::DEVICE_LOST;
    m_runEnd.deviceSilent = true;
    m_runEnd.text = "After Testcase '" + id + "': " + AbortText(CancelReason::DEVICE_LOST) + " (" + loss + ")";
    m_runEnd.cause = std::string(AbortText(CancelReason::DEVICE_LOST)) + " after Testcase '" + id + "' (" + loss
                     + ")";
    return true;
}

void TestCaseManagement::DropFindings(TestCaseResultBase& result, const char* cause)
{
    if (result.errors.empty())
        return;
    std::string ids;
    for (const auto& error : result.errors)
        ids += (ids.empty() ? "" : ", ") + error->id;
    m_testLog.Log(LogTestLevel::INFO, "Not judged, %s during the test: %s", cause, ids.c_str());
    result.errors.clear();
}

bool TestCaseManagement::CancelledBySilence(TestCaseResultBase& result, const char* step, int status)
{
    // A verdict, or a step that ends the run, waits on a request still
    // unanswered; the user's Stop is the user's. A preparation that went
    // well is followed by the run, which the watch goes on watching: the
    // start condition may yet be reached there.
    // A preparation that went well is waited on only while the device it
    // reset is not back: no test body starts on it.
    const bool preparing = std::string(step) == "prepare";
    const bool ends = status == TC_RET_FAILED || status == TC_RET_INTERNAL_ERROR;
    if (DeviceLoss().empty() && status != TC_RET_USER_ABORT)
        SettleDeviceSilence(preparing && !ends);
    if (DeviceLoss().empty())
        return false;
    const std::string loss = LossText(result.name);
    const std::string line = std::string("Testcase ") + step + " aborted (" + AbortText(CancelReason::DEVICE_LOST)
                             + "): " + loss;
    LogDebug::Log(kLogTcmErr, line);
    m_testLog.Log(LogTestLevel::FATAL, line);
    // What the device did not answer is no verdict; the test log keeps
    // what the test found.
    DropFindings(result, "the device fell silent");
    result.cancelReason = CancelReason::DEVICE_LOST;
    result.cancelDetail = loss;
    m_runEnd.reason = CancelReason::DEVICE_LOST;
    m_runEnd.deviceSilent = true;
    return true;
}

void TestCaseManagement::WatchDriver(bool on)
{
    if (on)
    {
        std::string interfaceName;
        {
            std::lock_guard<std::mutex> guard(m_settingsLock);
            interfaceName = m_runInterfaceName;
        }
        m_bench.Start(interfaceName, m_powerDownUpTime.load());
        return;
    }
    m_bench.Stop();
}

std::string TestCaseManagement::BenchFault()
{
    return m_bench.Unexcused().text;
}

bool TestCaseManagement::CheckLostCarrier()
{
    return m_bench.CheckLostCarrier();
}

std::string TestCaseManagement::LogDriverFault()
{
    return m_bench.LogUnexcused().text;
}

bool TestCaseManagement::CancelledByBench(TestCaseResultBase& result, const char* step)
{
    const BenchWatch::Fault fault = m_bench.Unexcused();
    if (fault.None())
        return false;
    const BenchFaultNames& names = NamesOf(fault.kind);
    m_bench.Log(fault);
    LogDebug::Log(kLogTcmErr, "Testcase %s aborted (%s)", step, AbortText(names.reason));
    m_testLog.Log(LogTestLevel::FATAL, "Testcase %s aborted (%s)", step, AbortText(names.reason));
    // The link was gone some time before the driver could tell: a frame
    // the device "missed" then was never on the wire. A capture that stopped
    // reading held the device's answers unread for as long. Nothing the test
    // found counts; the test log keeps what it was.
    DropFindings(result, names.notJudged);
    result.cancelReason = names.reason;
    result.cancelDetail = fault.text;
    return true;
}

} // namespace Quarvel
