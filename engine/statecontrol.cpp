// State control of the test-case base: waits for MN and device states, MN
// transitions posted by the test, the restart of the whole MN stack, the
// configuration of the device, the ladder that brings MN and device into a
// test's start condition, and the restore of the device's defaults.
//
// The hard decision: the engine's stack answers keep the MN from moving on
// its own, so every step up the ladder is posted here and then awaited, one
// step at a time; a failed step returns its status at once and nothing is
// retried. Before any step that resets the device the test's SDO connection
// is freed, so that no connection outlives the device's reset.
#include "engine/testcasebase.h"
#include "engine/runtimeaccount.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

#include "device/network.h"
#include "engine/devicesilence.h"
#include "engine/eventqueue.h"
#include "engine/stackport.h"
#include "engine/testcasemanagement.h"
#include "stack/common/debugstr.h"

namespace Quarvel
{

namespace
{

// Each wait for an MN state change or for the stack's switch-off gives up when no event at all
// arrives for this long; the time restarts with every event, so it bounds the gap between events,
// not the whole wait.
constexpr int kStateWaitMs = 10000;
// How long the configuration wait sits with no event before it asks the driver whether the device
// has been heard since its reset.
constexpr int kConfigWaitMs = 5000;
// Limit for each device-state step of the ladder in SetToPreConditionState, measured, like
// kStateWaitMs, as a gap between events.
constexpr std::uint32_t kCnStepWaitMs = 10000;
// The MN's object whose sub-index per node holds that node's NMT state as one byte;
// SetToPreConditionState reads it for the MN and for the device.
constexpr unsigned int kNodeStateIndex = 0x1F8E;

// A state as the user reads it: "PreOperational1", not "NmtCsPreOperational1".
std::string StateName(std::uint16_t state)
{
    // The prefix test below is a starts-with check (rfind at position 0); each prefix is five
    // characters long, so substr(5) drops it whole, e.g. "NmtMsOperational" becomes "Operational".
    // A name with none of the prefixes comes back as the look-up gave it.
    std::string name = debugstr_getNmtStateStr(static_cast<tNmtState>(state));
    for (const char* prefix : {"NmtCs", "NmtMs", "NmtGs"})
        if (name.rfind(prefix, 0) == 0)
            return name.substr(5);
    return name;
}

// Seconds as the user reads them: "10", "0.1".
std::string Seconds(std::uint32_t ms)
{
    // %g drops trailing zeros and the decimal point when it is not needed: 10000 ms prints as
    // "10", 100 ms as "0.1", 1500 ms as "1.5".
    char text[32];
    std::snprintf(text, sizeof(text), "%g", ms / 1000.0);
    return text;
}

} // namespace

// Takes events one by one until an NMT state change to `state` arrives; every other event is
// logged and dropped. `limitMs` is checked only once the state is reached, so a state reached late
// fails even though it was reached.
int TestCaseBase::WaitForMNState(unsigned short state, std::uint32_t limitMs)
{
    const std::int64_t start = GetTimeInNS();
    LogDebug::Log(kLogTcxMsg, "Wait for MN %s", debugstr_getNmtStateStr(static_cast<tNmtState>(state)));
    const std::string stateText = StateName(state);
    for (;;)
    {
        Event* event = m_queue->Next(kStateWaitMs);
        if (event == nullptr)
        {
            // The failure text names the gap, not `limitMs`: the stack went silent for
            // kStateWaitMs before the state came.
            NoteFailure("the MN did not reach " + stateText + " (no stack event in " +
                        Seconds(kStateWaitMs) + " s)");
            return TC_RET_FAILED;
        }
        LogEvent(event);
        // The abort test is taken before the event is freed, and it wins over a reached state in
        // the same event.
        const bool abort = IsAbort(event);
        const bool reached = event->kind == EVENT_STACK && event->value == kPlkApiEventNmtStateChange
                             && event->apiArg.nmtStateChange.newNmtState == state;
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
        if (!reached)
            continue;
        // Elapsed nanoseconds are cut to whole milliseconds by integer division: with limitMs
        // 5000, the state seen after 5000.9 ms counts as 5000 and passes, after 5001.2 ms it
        // fails.
        if ((GetTimeInNS() - start) / 1000000 <= static_cast<std::int64_t>(limitMs))
            return TC_RET_OK;
        NoteFailure("the MN reached " + stateText + " later than " + Seconds(limitMs) + " s");
        return TC_RET_FAILED;
    }
}

// Posts one NMT event to the MN and waits for the state it should lead to, allowing the device's
// reset time-out for it; a refused event returns at once without any wait.
int TestCaseBase::TransitStateWithEvent(tNmtEvent event, tNmtState state)
{
    // A reset of the MN ends in a reset of the device (NMTResetNode, sent
    // to all as the MN enters PRE_OPERATIONAL_1).
    if (event == kNmtEventSwReset)
        ReleaseSdoChannel();
    // The MN moves on its own: the device's states from here on answer the
    // MN, not an earlier command of the test.
    m_deviceCommand = DeviceCommand{};
    // The stack answers with kErrorReject to every state change but the reset ones, so the MN only
    // moves on by the event posted here.
    const tPlkError ret = m_stack->ExecNmtCommand(event);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "plk_execNmtCommand(evt = %u) failed, ret = %u", static_cast<unsigned>(event),
                      static_cast<unsigned>(ret));
        NoteFailure(std::string("the MN refused its NMT event ") + debugstr_getNmtEventStr(event) + " (" +
                    debugstr_getRetValStr(ret) + ")");
        return TC_RET_INTERNAL_ERROR;
    }
    // The device's reset time-out is used as the MN's limit because several of these steps reset
    // the device along with the MN.
    return WaitForMNState(static_cast<unsigned short>(state), GetDeviceResetTimeout());
}

// Returns when the driver saw the test's last device command go out, in steady-clock ns, or 0 when
// there is no command or the driver has not recorded it after the command was issued. A reset
// command is matched against the last reset frame, any other against the last state command.
std::int64_t TestCaseBase::DeviceCommandWireNs()
{
    if (m_deviceCommand.command == 0)
        return 0;
    const tEdrvNodeSilence record = m_stack->NodeSilence(kDutNodeId);
    const std::int64_t latest = m_deviceCommand.reset ? record.lastResetNs : record.lastStateCommandNs;
    // A time from before beforeNs belongs to an earlier command and is treated as not sent yet.
    return latest > m_deviceCommand.beforeNs ? latest : 0;
}

int TestCaseBase::WaitForCNState(unsigned short state, std::uint32_t timeoutMs)
{
    LogDebug::Log(kLogTcxMsg, "Wait for CN %s", debugstr_getNmtStateStr(static_cast<tNmtState>(state)));
    const std::int64_t start = GetTimeInNS();
    // After a command of the test the device's state answers it only from
    // after the command passed the wire: a node event raised before (a
    // missed StatusResponse, the device found again) is an earlier state.
    // The capture notes the command before it reads any later frame, so an
    // event raised from the device's answer finds the command on record.
    const std::uint8_t command = m_deviceCommand.command;
    // Caches the first non-zero wire time; while it is still 0, each call asks the driver again,
    // so a command that passes the wire late in the wait is still found.
    std::int64_t sentNs = 0;
    const auto commandSentNs = [&] {
        if (sentNs == 0)
            sentNs = DeviceCommandWireNs();
        return sentNs;
    };
    for (;;)
    {
        Event* event = m_queue->Next(timeoutMs);
        if (event == nullptr)
        {
            // The stack raises no node event when the device stays in a state it is already in, so
            // on a timeout the MN's record is asked directly.
            const std::uint16_t current = GetCNState();
            // The MN's record holds the device's state as last heard: after a
            // command, only a device heard since the command passed the wire.
            const bool heardSince = command == 0
                                    || (commandSentNs() != 0 && m_stack->NodeSilence(kDutNodeId).lastHeardNs > sentNs);
            // Both must hold: with a command pending, a record that already showed `state` before
            // the command could be the stale state from before it.
            if (current == state && heardSince)
            {
                LogDebug::Log(kLogTcxWrn, "Timeout (%u ms) => ignored, state correct (no event generated)", timeoutMs);
                return TC_RET_OK;
            }
            // Reached only when the record did not settle it; a command that never went out is
            // reported as an internal error so that it is not counted against the device.
            if (command != 0 && sentNs == 0)
            {
                // The MN's own fault, never the device's.
                LogDebug::Log(kLogTcxErr, "Timeout (%u ms), NMT command 0x%02X not seen on the wire", timeoutMs,
                              command);
                char text[16];
                std::snprintf(text, sizeof(text), "0x%02X", command);
                NoteFailure("node " + std::to_string(kDutNodeId) + " did not reach " + StateName(state) + " in " +
                            Seconds(timeoutMs) + " s: the MN's NMT command " + text + " to it never passed the wire");
                return TC_RET_INTERNAL_ERROR;
            }
            // Falls through to a failure all the same: the recorded state was never confirmed by a
            // frame heard after the command.
            if (current == state)
                LogDebug::Log(kLogTcxWrn,
                              "Timeout (%u ms): the MN records the state, but has not heard the device since NMT "
                              "command 0x%02X",
                              timeoutMs, command);
            LogDebug::Log(kLogTcxErr, "Timeout (%u ms)", timeoutMs);
            // `start` is passed so the report can tell a device heard during this wait from one
            // silent throughout.
            NoteCnStateMissed(state, current, timeoutMs, start);
            return TC_RET_FAILED;
        }
        LogEvent(event);
        const bool abort = IsAbort(event);
        bool reached = false;
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventNode)
        {
            const tPlkApiEventNode& node = event->apiArg.nodeEvent;
            // Both a state change and a node found again count, each only when its state is the
            // one waited for.
            reached = (node.nodeEvent == kNmtNodeEventNmtState || node.nodeEvent == kNmtNodeEventFound)
                      && node.nmtState == state;
        }
        // Example: a StatusResponse that showed PreOperational2 and raised its event at 1000 ns,
        // with the command passing the wire at 1500 ns, is discarded; so is any matching event
        // while the command is still unseen.
        if (reached && command != 0 && (commandSentNs() == 0 || event->raisedNs < sentNs))
        {
            LogDebug::Log(kLogTcxWrn,
                          "Node event raised before NMT command 0x%02X passed the wire: an earlier state, not the "
                          "device's answer",
                          command);
            reached = false;
        }
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
        if (reached)
            return TC_RET_OK;
    }
}

// Picks one failure text for a missed device state from what the driver knows of the device's
// answers, in this order: heard during the wait, never asked at all, then the silence rule's
// verdict.
void TestCaseBase::NoteCnStateMissed(std::uint16_t state, std::uint16_t current, std::uint32_t timeoutMs,
                                     std::int64_t waitStartNs)
{
    const tEdrvNodeSilence silence = m_stack->NodeSilence(kDutNodeId);
    const std::string missed = "node " + std::to_string(kDutNodeId) + " did not reach " + StateName(state) + " in " +
                               Seconds(timeoutMs) + " s";
    // Heard since the wait began, so the device answers but sits in another state; the text names
    // that state.
    if (silence.lastHeardNs >= waitStartNs)
    {
        NoteFailure(missed + " (the MN sees it in " + StateName(current) + ")");
        return;
    }
    // No unanswered request on record means the MN never asked the device, so silence cannot be
    // blamed on it.
    if (silence.firstUnansweredNs == 0)
    {
        NoteFailure(missed + " (the MN sent it no request)");
        return;
    }
    // Whose the silence is, the silence rule says: a device resetting within
    // its reset time-out, or switched off as the user was asked, is not
    // one that does not answer; nor one asked in vain for less than a span.
    switch (DeviceSilenceVerdict(silence))
    {
    case SilenceWatch::Verdict::EXCUSED:
        // Excused but never heard since its reset: the failure names the reset time-out instead of
        // reporting a device that does not answer.
        if (!SilenceWatch::HeardSinceReset(silence))
        {
            NoteFailure(missed + " (not heard since the MN reset it; its reset time-out is " +
                        Seconds(GetDeviceResetTimeout()) + " s)");
            return;
        }
        NoteFailure(missed + " (the MN sees it in " + StateName(current) + ")");
        return;
    case SilenceWatch::Verdict::PENDING:
        NoteFailure(missed + " (the MN sees it in " + StateName(current) + ")");
        return;
    default:
        // Lost, or never heard in this run: the set-up's "does not answer".
        NoteFailure("node " + std::to_string(kDutNodeId) + " does not answer (no " +
                    AwaitedAnswer(silence, waitStartNs) + " in " + Seconds(timeoutMs) +
                    " s): check power, cable and node ID");
    }
}

// Inside a run the owner judges with its own watch; outside one a fresh watch is started with this
// network's values, so the two can differ for the same record.
SilenceWatch::Verdict TestCaseBase::DeviceSilenceVerdict(const tEdrvNodeSilence& silence)
{
    if (m_owner != nullptr)
        return m_owner->JudgeDeviceSilence(silence);
    // Outside a run: the rule alone, with this network's span and reset
    // time-out; any frame heard counts.
    SilenceWatch watch;
    // A start of the smallest int64 puts every recorded frame inside the watch; the reset time-out
    // is turned from ms to ns, e.g. 5000 ms becomes 5000000000 ns.
    watch.Start(std::numeric_limits<std::int64_t>::min(), SilenceSpanNs(GetNetworkCycleTime() / 1000),
                static_cast<std::int64_t>(GetDeviceResetTimeout()) * 1000000);
    return watch.Judge(silence, GetTimeInNS());
}

void TestCaseBase::NoteRestartFailure(const char* step, tPlkError error)
{
    NoteFailure(std::string("restarting the MN stack failed: ") + step + " (" + debugstr_getRetValStr(error) + ")");
}

// Tears the MN stack down and builds it again: switch-off, awaited as GsOff; a pause; the bounded
// stop; another pause; then initialise, create with the run's record, hand over the configuration
// and allocate the process image. Any failed step returns at once and leaves the stack where that
// step left it.
int TestCaseBase::RestartStack()
{
    RunTimeAccount account(RunTimePart::StackRestart);
    // The switch-off ends every connection the stack holds, so the test's SDO channel is freed
    // before it and any pending device command is forgotten.
    ReleaseSdoChannel();
    m_deviceCommand = DeviceCommand{};
    LogDebug::Log(kLogTcxMsg, "request kNmtEventSwitchOff and wait for kNmtGsoff");
    tPlkError ret = m_stack->ExecNmtCommand(kNmtEventSwitchOff);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "plk_execNmtCommand(kNmtEventSwitchOff) failed, ret = %u", static_cast<unsigned>(ret));
        NoteRestartFailure("switching the MN off", ret);
        return TC_RET_INTERNAL_ERROR;
    }
    // Every event up to GsOff is logged and dropped; a gap of kStateWaitMs without one fails the
    // restart.
    for (bool off = false; !off;)
    {
        Event* event = m_queue->Next(kStateWaitMs);
        if (event == nullptr)
        {
            LogDebug::Log(kLogTcxErr, "Wait on MN state kNmtGsOff failed");
            NoteFailure("restarting the MN stack failed: the MN did not switch off");
            return TC_RET_FAILED;
        }
        LogEvent(event);
        const bool abort = IsAbort(event);
        off = event->kind == EVENT_STACK && event->value == kPlkApiEventNmtStateChange
              && event->apiArg.nmtStateChange.newNmtState == kNmtGsOff;
        delete event;
        if (abort)
            return TC_RET_USER_ABORT;
    }
    LogDebug::Log(kLogTcxMsg, "Found GsOff event while consuming events");

    if (Pause(1000) != TC_RET_OK)
        return TC_RET_USER_ABORT;
    // The stop runs under kStackStopDeadline; the process image is freed as part of it because it
    // is allocated again below.
    const StackStop stop = StopStack(*m_stack, true);
    // Checked before the stop's own error codes: a stop left behind carries no codes worth
    // reporting.
    if (!stop.ended)
    {
        // Nothing of the stack is called again, in this run or a later one.
        if (m_owner != nullptr)
            m_owner->NoteStackLeftBehind();
        NoteFailure("restarting the MN stack failed: " + m_stack->LeftBehind());
        return TC_RET_INTERNAL_ERROR;
    }
    // A thread the stop left behind by its own deadline may still be inside
    // its module: the stack is not set up again under it.
    if (const int threads = m_stack->ThreadsLeftBehind())
    {
        const std::string why = StackThreadsLeftBehindText(threads);
        LogDebug::Log(kLogTcxErr, "Stack not re-created: %s", why.c_str());
        NoteFailure("restarting the MN stack failed: " + why);
        return TC_RET_INTERNAL_ERROR;
    }
    if (stop.freed != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Could not free ProcessImage (PlkError = 0x%X)", stop.freed);
        NoteRestartFailure("freeing the process image", stop.freed);
        return TC_RET_INTERNAL_ERROR;
    }
    if (stop.destroyed != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Could not destroy POWERLINK stack (PlkError = 0x%X)", stop.destroyed);
        NoteRestartFailure("destroying the stack", stop.destroyed);
        return TC_RET_INTERNAL_ERROR;
    }
    LogDebug::Log(kLogTcmMsg, "MN stack destroyed");
    // Stopped here, the run's own tear-down meets a stack already destroyed,
    // as after a restart that failed to create it again.
    if (Pause(1000) != TC_RET_OK)
        return TC_RET_USER_ABORT;

    // Initialize and Create are called again without InitObd: the run's record keeps its
    // object-dictionary part from the first set-up.
    ret = m_stack->Initialize();
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Could not initialize POWERLINK stack (PlkError = 0x%X)", ret);
        NoteRestartFailure("initialising the stack", ret);
        return TC_RET_INTERNAL_ERROR;
    }
    // Reached after Initialize succeeded, so this failure leaves the stack initialised but not
    // created.
    if (m_owner == nullptr)
    {
        LogDebug::Log(kLogTcxErr, "Could not create POWERLINK stack (PlkError = 0x%X)", 0u);
        NoteFailure("restarting the MN stack failed: creating the stack (no run holds its record)");
        return TC_RET_INTERNAL_ERROR;
    }
    ret = m_stack->Create(m_owner->GetInitParam());
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Could not create POWERLINK stack (PlkError = 0x%X)", ret);
        NoteRestartFailure("creating the stack", ret);
        return TC_RET_INTERNAL_ERROR;
    }
    // The concise device configuration must be handed over after Create and before the MN boots
    // the device, or the configuration step has nothing to send.
    const std::vector<std::uint8_t>& cdc = m_owner->GetNetwork().GetConciseDeviceConfiguration();
    ret = m_stack->SetCdcBuffer(cdc.data(), static_cast<std::uint32_t>(cdc.size()));
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Could not set CDC buffer (PlkError = 0x%X)", ret);
        NoteRestartFailure("handing over the configuration", ret);
        return TC_RET_INTERNAL_ERROR;
    }
    // Both process-image directions get 1500 bytes, the same sizes on every restart.
    ret = m_stack->AllocProcessImage(1500, 1500);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Failed to allocate ProcessImag (PlkError = 0x0%X", ret);
        NoteRestartFailure("allocating the process image", ret);
        return TC_RET_INTERNAL_ERROR;
    }
    // The new stack knows nothing of a hold the test still wants.
    if (m_holdBootStep2)
        HoldDeviceBootStep2(true);
    LogDebug::Log(kLogTcxMsg, "MN stack re-created");
    return TC_RET_OK;
}

// The flag is stored before the call, so a hold the stack refused is still re-applied by the next
// restart; a refusal is only logged, as a warning.
void TestCaseBase::HoldDeviceBootStep2(bool hold)
{
    m_holdBootStep2 = hold;
    const tNmtNodeCommand command = hold ? kNmtNodeCommandHoldBootStep2 : kNmtNodeCommandReleaseBootStep2;
    const tPlkError ret = m_stack->TriggerMnStateChange(kDutNodeId, command);
    LogDebug::Log(ret == kErrorOk ? kLogTcxMsg : kLogTcxWrn, "%s the MN's EnableReadyToOperate to the DUT: %s",
                  hold ? "Hold" : "Release", debugstr_getRetValStr(ret));
}

// Lets the MN configure the device once: clears the skip flag so the stack's answer lets the
// configuration check go on, boots the device, then waits for the end of its configuration. Every
// return path sets the flag back to true.
int TestCaseBase::WaitOnConfigDoneEvent()
{
    // The configuration ends in a reset of the device.
    ReleaseSdoChannel();
    const auto setSkip = [this](bool skip) {
        if (m_owner != nullptr)
            m_owner->SetSkipConfig(skip);
    };
    // Must come before the boot command: with the flag still set the stack's answer rejects the
    // configuration check as soon as it is raised.
    setSkip(false);
    LogDebug::Log(kLogTcxMsg, "Request kNmtNodeCommandBoot");
    const tPlkError ret = m_stack->TriggerMnStateChange(kDutNodeId, kNmtNodeCommandBoot);
    if (ret != kErrorOk)
    {
        LogDebug::Log(kLogTcxErr, "Failed to request kNmtNodeCommandBoot: %d;%s", static_cast<int>(ret),
                      debugstr_getRetValStr(ret));
        NoteFailure(std::string("configuring node 1 failed: the MN refused to boot it (") +
                    debugstr_getRetValStr(ret) + ")");
        setSkip(true);
        return TC_RET_INTERNAL_ERROR;
    }
    LogDebug::Log(kLogTcxMsg, "Wait for ConfigDoneEvent");
    const char* failure = nullptr;
    while (failure == nullptr)
    {
        Event* event = m_queue->Next(kConfigWaitMs);
        if (event == nullptr)
        {
            // A device that needs no configuration says nothing; one the MN
            // reset and that has not been heard since says nothing either,
            // until its reset time-out is over.
            const tEdrvNodeSilence silence = m_stack->NodeSilence(kDutNodeId);
            // Only a device the MN reset and has not heard since is given more time; the loop goes
            // on waiting until lastResetNs plus the reset time-out, e.g. a reset at t with 5000 ms
            // keeps waiting to t + 5 s.
            if (!SilenceWatch::HeardSinceReset(silence))
            {
                const std::int64_t resetOverNs =
                    silence.lastResetNs + static_cast<std::int64_t>(GetDeviceResetTimeout()) * 1000000;
                if (GetTimeInNS() < resetOverNs)
                    continue;
                setSkip(true);
                NoteFailure("configuring node 1 failed: node 1 does not answer since its reset (" +
                            AwaitedAnswer(silence) + " awaited for " + Seconds(GetDeviceResetTimeout()) + " s)");
                return TC_RET_FAILED;
            }
            // Heard since its reset yet silent for kConfigWaitMs: taken for a device that needs no
            // configuration, so the wait passes with a warning.
            setSkip(true);
            LogDebug::Log(kLogTcxWrn, "Failed to wait for configuration");
            return TC_RET_OK;
        }
        LogEvent(event);
        const bool abort = IsAbort(event);
        bool done = false;
        // Only events for the device count; a node error ends the wait as a failure, as does a
        // configuration progress event for it with an error set.
        if (event->kind == EVENT_STACK && event->value == kPlkApiEventNode
            && event->apiArg.nodeEvent.nodeId == kDutNodeId)
        {
            done = event->apiArg.nodeEvent.nodeEvent == kNmtNodeEventConfDone;
            if (event->apiArg.nodeEvent.nodeEvent == kNmtNodeEventError)
                failure = "Configuration failed NodeEventError";
        }
        else if (event->kind == EVENT_STACK && event->value == kPlkApiEventCfmProgress
                 && event->apiArg.cfmProgress.nodeId == kDutNodeId && event->apiArg.cfmProgress.error != kErrorOk)
            failure = "Configuration failed kPlkApiEventCfmProgress abort";
        delete event;
        // An abort is honoured before `done`, so an abort and the end of the configuration in one
        // event end the wait as aborted.
        if (abort)
        {
            setSkip(true);
            LogDebug::Log(kLogTcxWrn, "Failed to wait for configuration");
            return TC_RET_USER_ABORT;
        }
        if (done)
        {
            LogDebug::Log(kLogTcxMsg, "Wait for ConfigDoneEvent done");
            setSkip(true);
            return TC_RET_OK;
        }
    }
    // The user text is chosen by which of the two failure strings above was set, so those strings
    // and this test must change together.
    Log(LogTestLevel::FATAL, kLogTcxErr, failure);
    NoteFailure(std::string("configuring node 1 failed: ") +
                (std::string(failure).find("NodeEventError") != std::string::npos
                     ? "the MN reported an error of the node"
                     : "the device refused an entry of its configuration"));
    setSkip(true);
    Log(LogTestLevel::FATAL, kLogTcxErr, "Configuration failed (check debug log)");
    return TC_RET_FAILED;
}

// Brings MN and device to the given state bytes, in the 0x1F8E form: reads where both are, returns
// at once if they match, otherwise resets the MN and climbs step by step, posting each MN step and
// awaiting each device step. `force` skips the device read and the match test, so the ladder
// always runs.
int TestCaseBase::SetToPreConditionState(std::uint8_t mnState, std::uint8_t cnState, bool force)
{
    // The frame count is logged here and at the end so that the debug log shows how many frames
    // the climb took.
    const std::uint32_t frames = m_stack->GetFrameCount();
    LogDebug::Log(kLogTcxMsg, force ? "Set PreCondition force reset (%d)" : "Set PreCondition (%d)",
                  static_cast<int>(frames));
    std::uint8_t mnCurrent = 0;
    std::uint8_t cnCurrent = 0;
    unsigned int size = 1;
    // The entry is one byte; `size` is set to 1 before each read, and a read that returns no bytes
    // counts as a failure.
    tPlkError ret = m_stack->ReadLocalObject(kNodeStateIndex, kMnNodeId, &mnCurrent, &size);
    if (ret != kErrorOk || size == 0)
    {
        LogDebug::Log(kLogTcxErr, "plk_readLocalObject(0x1F8E, NODE_ID_MN) failed: %d (size:%d)",
                      static_cast<int>(ret), static_cast<int>(size));
        NoteFailure("reading the MN's record of the node states (0x1F8E) failed");
        return TC_RET_FAILED;
    }
    if (!force)
    {
        size = 1;
        ret = m_stack->ReadLocalObject(kNodeStateIndex, kDutNodeId, &cnCurrent, &size);
        if (ret != kErrorOk || size == 0)
        {
            LogDebug::Log(kLogTcxErr, "plk_readLocalObject(0x1F8E, NODE_ID_DUT) failed: %d (size:%d)",
                          static_cast<int>(ret), static_cast<int>(size));
            NoteFailure("reading the MN's record of the node states (0x1F8E) failed");
            return TC_RET_FAILED;
        }
        if (mnCurrent == mnState && cnCurrent == cnState)
        {
            LogDebug::Log(kLogTcxMsg, "MN/DUT are already in expected state");
            return TC_RET_OK;
        }
        // The state bytes are widened with 0x200 for the MN and 0x100 for the device only to look
        // up their names for the log.
        if (mnCurrent != mnState)
            LogDebug::Log(kLogTcxMsg, "MN expstate:%s ; currstate:%s",
                          debugstr_getNmtStateStr(static_cast<tNmtState>(0x200 | mnState)),
                          debugstr_getNmtStateStr(static_cast<tNmtState>(0x200 | mnCurrent)));
        if (cnCurrent != cnState)
            LogDebug::Log(kLogTcxMsg, "DUT expstate:%s ; currstate:%s",
                          debugstr_getNmtStateStr(static_cast<tNmtState>(0x100 | cnState)),
                          debugstr_getNmtStateStr(static_cast<tNmtState>(0x100 | cnCurrent)));
    }

    int status = TC_RET_OK;
    // 0x1C is the MN state logged as not active: there the stack needs no restart and the software
    // reset below starts it directly.
    if (mnCurrent == 0x1C)
        LogDebug::Log(kLogTcxMsg, "Master is not active => activate instead of restart");
    else if ((status = RestartStack()) != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "RestartStack() failed:%d", status);
        return status;
    }
    // From here on the MN is always reset and climbs from the bottom, even when only the device's
    // state differs.
    if ((status = TransitStateWithEvent(kNmtEventSwReset, kNmtGsInitialising)) != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "TransitStateWithEvent(kNmtEventSwReset, kNmtGsInitialising) failed:%d", status);
        return status;
    }
    if ((status = TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1)) != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "TransitStateWithEvent(kNmtEventTimerMsPreOp1, kNmtMsPreOperational1) failed:%d",
                      status);
        return status;
    }

    const auto waitCn = [this](const char* line, unsigned short state) {
        LogDebug::Log(kLogTcxMsg, "%s", line);
        const int result = WaitForCNState(state, kCnStepWaitMs);
        if (result != TC_RET_OK)
            LogDebug::Log(kLogTcxErr, "WaitForCNState() failed:%d", result);
        return result;
    };
    const auto transit = [this](const char* name, tNmtEvent event, tNmtState state) {
        const int result = TransitStateWithEvent(event, state);
        if (result != TC_RET_OK)
            LogDebug::Log(kLogTcxErr, "TransitStateWithEvent(%s) failed:%d", name, result);
        return result;
    };

    if ((status = waitCn("DUT wait for kNmtCsPreOperational1", kNmtCsPreOperational1)) != TC_RET_OK)
        return status;
    // Example, with both targets 0x1D as RestoreDefaults passes them: 0x1D is not above 0x1D, so
    // no configuration and no PreOperational2 step run, and the ladder ends after the device
    // reaches PreOperational1 (cnState 0x1D skips every later device wait too).
    if (cnState > 0x1D && (status = WaitOnConfigDoneEvent()) != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "WaitOnConfigDoneEvent() failed:%d", status);
        return status;
    }
    if (mnState > 0x1D)
    {
        LogDebug::Log(kLogTcxMsg, "MN kNmtEventTimerMsPreOp2");
        if ((status = transit("kNmtEventTimerMsPreOp2, kNmtMsPreOperational2", kNmtEventTimerMsPreOp2,
                              kNmtMsPreOperational2)) != TC_RET_OK)
            return status;
    }
    // 0x4D is the target that ends with the device stopped: it waits for no PreOperational2 state
    // and takes its later waits from the MN's target instead.
    if (cnState > 0x1D && cnState != 0x4D
        && (status = waitCn("DUT wait for kNmtCsPreOperational2", kNmtCsPreOperational2)) != TC_RET_OK)
        return status;
    if (mnState > 0x5D
        && (status = transit("kNmtEventEnterReadyToOperate, kNmtMsReadyToOperate", kNmtEventEnterReadyToOperate,
                             kNmtMsReadyToOperate)) != TC_RET_OK)
        return status;
    if ((cnState > 0x5D || (cnState == 0x4D && mnState > 0x5C))
        && (status = waitCn("DUT wait for kNmtCsReadyToOperate", kNmtCsReadyToOperate)) != TC_RET_OK)
        return status;
    if (mnState > 0x6D
        && (status = transit("kNmtEventEnterMsOperational, kNmtMsOperational", kNmtEventEnterMsOperational,
                             kNmtMsOperational)) != TC_RET_OK)
        return status;
    if ((cnState > 0x6D || (cnState == 0x4D && mnState > 0x6D))
        && (status = waitCn("DUT wait for kNmtCsOperational", kNmtCsOperational)) != TC_RET_OK)
        return status;
    // The device is stopped last, by a StopNode command, once it has followed the MN as far as the
    // MN's target takes it.
    if (cnState == 0x4D)
    {
        LogDebug::Log(kLogTcxMsg, "DUT wait for kNmtCmdStopNode");
        status = NMTCommandReqEx(kNmtCmdStopNode, kDutNodeId, nullptr, 0, false, nullptr);
        if (status != TC_RET_OK)
        {
            LogDebug::Log(kLogTcxErr, "WaitForCNState() failed:%d", status);
            return status;
        }
        if ((status = waitCn("DUT wait for kNmtCsStopped", kNmtCsStopped)) != TC_RET_OK)
            return status;
    }
    LogDebug::Log(kLogTcxMsg, "Set PreCondition done (%d)", static_cast<int>(m_stack->GetFrameCount()));
    return TC_RET_OK;
}

// Brings the device to its defaults: both to 0x1D, the restore signature written, then either the
// ladder again with a forced climb or only a stack restart, so the device resets and loads its
// defaults.
int TestCaseBase::RestoreDefaults(bool startMaster)
{
    Log(LogTestLevel::INFO, kLogTcxMsg, "Restore Default configuration (startMaster = %s)",
        startMaster ? "true" : "false");
    // The 4000 ms pause gives any earlier activity time to settle before the MN's states are read.
    int status = Pause(4000);
    if (status != TC_RET_OK)
        return status;
    status = SetToPreConditionState(0x1D, 0x1D, false);
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "SetToPreConditionState failed");
        return status;
    }
    if ((status = Pause(1000)) != TC_RET_OK)
        return status;

    LogDebug::Log(kLogTcxMsg, "Write load to 0x1011:01");
    // The signature's four bytes as the restore entry expects them; WriteRestoreSignature writes
    // them to the device.
    static const std::uint8_t kLoad[4] = {0x6C, 0x6F, 0x61, 0x64};
    status = WriteRestoreSignature(kLoad, sizeof(kLoad));
    if (status != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "Write load to 0x1011:01 failed:%d", status);
        return status;
    }

    if ((status = Pause(1000)) != TC_RET_OK)
        return status;
    if (startMaster)
    {
        // Forced, so the ladder runs even though both targets were just reached; unless the MN
        // reads 0x1C, it restarts the stack first.
        status = SetToPreConditionState(0x1D, 0x1D, true);
        if (status != TC_RET_OK)
        {
            LogDebug::Log(kLogTcxErr,
                          "SetToPreConditionState(NMT_STATE_XX_PRE_OPERATIONAL_1,NMT_STATE_XX_PRE_OPERATIONAL_1, "
                          "force) failed:%d",
                          status);
            return status;
        }
    }
    else if ((status = RestartStack()) != TC_RET_OK)
    {
        LogDebug::Log(kLogTcxErr, "RestartStack() failed:%d", status);
        return status;
    }
    Log(LogTestLevel::INFO, kLogTcxMsg, "Restore Default configuration done");
    return TC_RET_OK;
}

} // namespace Quarvel
