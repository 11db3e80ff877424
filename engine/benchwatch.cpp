// The bench watch (engine/benchwatch.h): the driver's fault hook, the lost
// carrier a reset or a power-off holds, and the one answer to whether the
// run met a fault of the bench nobody excused.
#include "engine/benchwatch.h"

#include <cstdio>

#include "engine/devicesilence.h"
#include "engine/testcasebase.h"
#include "foundation/logdebug.h"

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

BenchWatch::BenchWatch(StackPort& stack, SilenceWatch& silenceWatch, LogTest& testLog, EventQueue& queue)
    : m_stack(stack), m_silenceWatch(silenceWatch), m_testLog(testLog), m_queue(queue)
{
}

void BenchWatch::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fault = Fault();
    m_excusedText.clear();
    m_lostCarrier = LostCarrier();
    m_logged.clear();
}

void BenchWatch::Start(const std::string& interfaceName, std::uint32_t resetTimeoutMs)
{
    Clear();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_interfaceName = interfaceName;
        m_resetTimeoutMs = resetTimeoutMs;
        m_watching = true;
    }
    m_stack.SetDriverFaultHook(&BenchWatch::OnDriverFault, this);
}

void BenchWatch::Stop()
{
    // The hook runs no more once this returns, and nothing else interrupts
    // the drain: a fault found later only names the run's end.
    m_stack.SetDriverFaultHook(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_watching = false;
    }
    m_queue.Resume();
}

bool BenchWatch::OnDriverFault(const char* text, tEdrvFaultKind kind, void* watch, std::string* note)
{
    auto* self = static_cast<BenchWatch*>(watch);
    const std::string fault = text != nullptr ? text : "";
    // A device restarting after the MN's reset, or switched off as the test
    // asked, takes the carrier of a direct cable with it.
    std::string taken;
    if (kind == kEdrvFaultNoCarrier && self->ExcuseLostCarrier(fault, taken))
    {
        if (note != nullptr)
            *note = taken;
        return true;
    }
    if (self->Record(fault, kind))
        self->Interrupt();
    return false;
}

void BenchWatch::Tell(const std::string& text, tEdrvFaultKind kind)
{
    OnDriverFault(text.c_str(), kind, this, nullptr);
}

bool BenchWatch::ExcuseLostCarrier(const std::string& fault, std::string& note)
{
    // The driver's record is read lock-free: the hook may.
    const tEdrvNodeSilence silence = m_stack.NodeSilence(kDutNodeId);
    const std::int64_t now = TestCaseBase::GetTimeInNS();
    bool told = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Told again (after the stack's restart, or frames passing a
        // moment): the loss is the same, and so is its leave.
        if (m_lostCarrier.fault.empty())
        {
            const SilenceWatch::CarrierLeave leave = m_silenceWatch.LeaveForLostCarrier(silence, now);
            if (leave.leave == SilenceWatch::Leave::NONE)
                return false;
            m_lostCarrier = {fault, leave};
            told = true;
        }
        m_excusedText = fault;
        const SilenceWatch::CarrierLeave& leave = m_lostCarrier.leave;
        note = "no carrier on " + m_interfaceName + " ("
               + (leave.leave == SilenceWatch::Leave::POWER_OFF
                      ? std::string("taken for the device switched off as asked")
                      : "taken for the device restarting after " + ResetCommandName(leave.resetCommand) + " at "
                            + WallClockText(leave.resetNs, true) + ", within its reset time-out")
               + ")";
    }
    // Noted when it happens, each loss once: the test log is read beside
    // what the test did meanwhile.
    if (told)
    {
        m_testLog.Log(LogTestLevel::INFO, "%s: %s", NamesOf(kEdrvFaultNoCarrier).logName, note.c_str());
        LogDebug::Log(kLogTcmMsg, "%s: %s", NamesOf(kEdrvFaultNoCarrier).logName, note.c_str());
    }
    return true;
}

bool BenchWatch::CheckLostCarrier()
{
    LostCarrier lost;
    std::int64_t resetTimeoutMs = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        lost = m_lostCarrier;
        resetTimeoutMs = m_resetTimeoutMs;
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
        std::lock_guard<std::mutex> guard(m_lock);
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
        std::snprintf(timeout, sizeof(timeout), "%g s", static_cast<double>(resetTimeoutMs) / 1000.0);
        text += "not back from " + ResetCommandName(lost.leave.resetCommand) + " (sent at "
                + WallClockText(lost.leave.resetNs, true) + ") within the device's reset time-out of " + timeout;
    }
    if (!Record(text, kEdrvFaultNoCarrier))
        return false;
    Interrupt();
    return true;
}

void BenchWatch::Interrupt()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_watching)
        m_queue.Interrupt();
}

bool BenchWatch::Record(const std::string& text, tEdrvFaultKind kind)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_fault.None() || text.empty())
        return false;
    m_fault = {text, kind};
    return true;
}

BenchWatch::Fault BenchWatch::Recorded()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fault;
}

BenchWatch::Fault BenchWatch::Unexcused()
{
    // A lost carrier past its leave is the run's fault by now.
    CheckLostCarrier();
    // A fault the driver keeps but did not report counts the same; the
    // driver keeps the text of a loss it told this watch too, excused or
    // not: only what is not excused counts.
    const std::string kept = m_stack.DriverFault();
    const tEdrvFaultKind kind = m_stack.DriverFaultKind();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_fault.None() || kept.empty() || (kind == kEdrvFaultNoCarrier && kept == m_excusedText))
            return m_fault;
    }
    Record(kept, kind);
    return Recorded();
}

void BenchWatch::Log(const Fault& fault)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (fault.None() || fault.text == m_logged)
            return;
        m_logged = fault.text;
    }
    const char* name = NamesOf(fault.kind).logName;
    m_testLog.Log(LogTestLevel::FATAL, "%s: %s", name, fault.text.c_str());
    LogDebug::Log(kLogTcmErr, "%s: %s", name, fault.text.c_str());
}

BenchWatch::Fault BenchWatch::LogUnexcused()
{
    const Fault fault = Unexcused();
    Log(fault);
    return fault;
}

} // namespace Quarvel
