// The run's two watchers and their reasons, beside the run control: the
// driver's fault hook (a fault of the bench: a pulled link, a port that
// cannot send, a capture that fell behind) and the device's silence watch
// (a device that fell silent on its own, read from the frames the MN sent it
// and their wire times: engine/silencewatch.h holds the rule as one table).
// Either interrupts every wait of the running test; the run control then
// cancels the test with the cause, keeps none of its findings, and starts
// no later test. A fault of the bench silences every device: it is never
// the device's.
#include "engine/benchwatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/devicesilence.h"
#include "engine/testcasemanagement.h"

namespace Quarvel
{

const char* AbortText(CancelReason reason)
{
    switch (reason)
    {
    case CancelReason::PREPARATION_FAILED: return "failed";
    case CancelReason::USER_ABORT: return "user abort";
    case CancelReason::DEVICE_LOST: return "the device does not answer";
    case CancelReason::NETWORK_INTERFACE: return "network interface";
    case CancelReason::LINK_DOWN: return "link to the device";
    case CancelReason::FOREIGN_SENDER: return "another POWERLINK sender";
    case CancelReason::TESTER: return "tester";
    default: return "internal error";
    }
}

namespace
{

const BenchFaultNames kInterfaceFault = {CancelReason::NETWORK_INTERFACE, "Network interface",
                                         "the network interface failed", "The network interface failed (Test aborted)"};
const BenchFaultNames kLinkFault = {CancelReason::LINK_DOWN, "Link to the device", "the link to the device went down",
                                    "The link to the device is down (Test aborted)"};
const BenchFaultNames kForeignSenderFault = {CancelReason::FOREIGN_SENDER, "Another POWERLINK sender",
                                             "another POWERLINK sender was on the network",
                                             "Another POWERLINK sender is on the network (Test aborted)"};
const BenchFaultNames kTesterFault = {CancelReason::TESTER, "Tester", "the tester fell behind",
                                      "The tester fell behind (Test aborted)"};

} // namespace

const BenchFaultNames& NamesOf(tEdrvFaultKind kind)
{
    switch (kind)
    {
    case kEdrvFaultNoCarrier: return kLinkFault;
    case kEdrvFaultForeignSender: return kForeignSenderFault;
    case kEdrvFaultTester: return kTesterFault;
    default: return kInterfaceFault;
    }
}

void TestCaseManagement::LogBenchFault(const std::string& fault)
{
    if (m_benchFaultLogged)
        return;
    m_benchFaultLogged = true;
    m_loggedDriverFault = fault;
    const char* name = NamesOf(BenchFaultKind()).logName;
    m_testLog.Log(LogTestLevel::FATAL, "%s: %s", name, fault.c_str());
    LogDebug::Log(kLogTcmErr, "%s: %s", name, fault.c_str());
}

void TestCaseManagement::OnDriverFault(const char* text, tEdrvFaultKind kind, void* engine)
{
    auto* self = static_cast<TestCaseManagement*>(engine);
    // A device restarting after the MN's reset, or switched off as the test
    // asked, takes the carrier of a direct cable with it.
    if (kind == kEdrvFaultNoCarrier && self->ExcuseLostCarrier(text))
        return;
    if (self->RecordBenchFault(text, kind))
        self->m_queue.Interrupt();
}

bool TestCaseManagement::ExcuseLostCarrier(const std::string& fault)
{
    // The driver's record is read lock-free: the hook may.
    const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
    const std::int64_t now = TestCaseBase::GetTimeInNS();
    std::lock_guard<std::mutex> guard(m_benchFaultLock);
    // Told again (after the stack's restart, or frames passing a moment):
    // the loss is the same, and so is its leave.
    if (m_lostCarrier.fault.empty())
    {
        const SilenceWatch::CarrierLeave leave = m_silenceWatch.LeaveForLostCarrier(silence, now);
        if (leave.leave == SilenceWatch::Leave::NONE)
            return false;
        m_lostCarrier = {fault, leave};
    }
    const SilenceWatch::CarrierLeave& leave = m_lostCarrier.leave;
    m_expectedFault = fault;
    m_expectedFaultNote = leave.leave == SilenceWatch::Leave::POWER_OFF
                              ? "taken for the device switched off as asked"
                              : "taken for the device restarting after " + ResetCommandName(leave.resetCommand)
                                    + " at " + WallClockText(leave.resetNs, true) + ", within its reset time-out";
    LogDebug::Log(kLogTcmMsg, "Link to the device: %s (%s)", fault.c_str(), m_expectedFaultNote.c_str());
    return true;
}

bool TestCaseManagement::CheckLostCarrier()
{
    LostCarrier lost;
    {
        std::lock_guard<std::mutex> guard(m_benchFaultLock);
        lost = m_lostCarrier;
    }
    if (lost.fault.empty())
        return false;
    const bool powerOff = lost.leave.leave == SilenceWatch::Leave::POWER_OFF;
    const bool carrier = m_stack.CarrierUp();
    const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
    const std::int64_t now = TestCaseBase::GetTimeInNS();
    const bool over = powerOff ? !m_silenceWatch.PowerOffOpen() : now >= lost.leave.untilNs;
    const bool back = carrier && (over || silence.lastHeardNs > lost.leave.resetNs);
    if (!back && !over)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_benchFaultLock);
        if (m_lostCarrier.fault != lost.fault)
            return false;
        m_lostCarrier = LostCarrier();
    }
    if (back)
    {
        LogDebug::Log(kLogTcmMsg, "Link to the device: the carrier is back");
        return false;
    }
    std::string text = lost.fault + "; ";
    if (powerOff)
        text += "still down when the test that asked for the power-off ended";
    else
    {
        char timeout[32];
        std::snprintf(timeout, sizeof(timeout), "%g s", static_cast<double>(m_powerDownUpTime.load()) / 1000.0);
        text += "not back from " + ResetCommandName(lost.leave.resetCommand) + " (sent at "
                + WallClockText(lost.leave.resetNs, true) + ") within the device's reset time-out of " + timeout;
    }
    if (!RecordBenchFault(text, kEdrvFaultNoCarrier))
        return false;
    m_queue.Interrupt();
    return true;
}

bool TestCaseManagement::RecordBenchFault(const std::string& text, tEdrvFaultKind kind)
{
    std::lock_guard<std::mutex> guard(m_benchFaultLock);
    if (!m_benchFault.empty() || text.empty())
        return false;
    m_benchFault = text;
    m_benchFaultKind = kind;
    return true;
}

tEdrvFaultKind TestCaseManagement::BenchFaultKind()
{
    std::lock_guard<std::mutex> guard(m_benchFaultLock);
    return m_benchFaultKind;
}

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
        {
            std::lock_guard<std::mutex> guard(m_benchFaultLock);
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
    if (!RecordedBenchFault().empty())
        return false;
    const std::string text = SilenceText(silence);
    {
        std::lock_guard<std::mutex> guard(m_benchFaultLock);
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
    std::lock_guard<std::mutex> guard(m_benchFaultLock);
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

std::string TestCaseManagement::RecordedBenchFault()
{
    std::lock_guard<std::mutex> guard(m_benchFaultLock);
    return m_benchFault;
}

void TestCaseManagement::WatchDriver(bool on)
{
    if (on)
    {
        {
            std::lock_guard<std::mutex> guard(m_benchFaultLock);
            m_benchFault.clear();
            m_benchFaultKind = kEdrvFaultInterface;
            m_expectedFault.clear();
            m_expectedFaultNote.clear();
            m_lostCarrier = LostCarrier();
        }
        m_benchFaultLogged = false;
        m_stack.SetDriverFaultHook(&TestCaseManagement::OnDriverFault, this);
        return;
    }
    // The hook runs no more once this returns: nothing interrupts the drain.
    m_stack.SetDriverFaultHook(nullptr, nullptr);
    m_queue.Resume();
}

std::string TestCaseManagement::BenchFault()
{
    // A fault the driver keeps but did not report counts the same; asked on
    // the test thread, which waits for nothing meanwhile. The driver keeps
    // its first text: the one of a device switched off or restarting stays
    // excused. A lost carrier past its leave is the run's fault by now.
    CheckLostCarrier();
    const std::string kept = m_stack.DriverFault();
    {
        std::lock_guard<std::mutex> guard(m_benchFaultLock);
        if (kept == m_expectedFault)
            return m_benchFault;
    }
    RecordBenchFault(kept, m_stack.DriverFaultKind());
    return RecordedBenchFault();
}

bool TestCaseManagement::CancelledByBench(TestCaseResultBase& result, const char* step)
{
    const std::string fault = BenchFault();
    if (fault.empty())
        return false;
    const BenchFaultNames& names = NamesOf(BenchFaultKind());
    LogBenchFault(fault);
    LogDebug::Log(kLogTcmErr, "Testcase %s aborted (%s)", step, AbortText(names.reason));
    m_testLog.Log(LogTestLevel::FATAL, "Testcase %s aborted (%s)", step, AbortText(names.reason));
    // The link was gone some time before the driver could tell: a frame
    // the device "missed" then was never on the wire. A capture that stopped
    // reading held the device's answers unread for as long. Nothing the test
    // found counts; the test log keeps what it was.
    DropFindings(result, names.notJudged);
    result.cancelReason = names.reason;
    result.cancelDetail = fault;
    return true;
}

} // namespace Quarvel
