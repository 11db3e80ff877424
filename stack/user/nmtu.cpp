/*
 * Tracks the local NMT state on the user side and pushes the kernel state machine on from states
 * that need no outside trigger. nmtu_processEvent takes each state-change event, cancels the
 * single NMT timer, stores the new state and asks the registered callback. It then calls followUp,
 * which posts the next NMT event to EventSinkNmtk, arms the timer from object values, or first
 * hands each listed CN to the DLL in ResetConfiguration. All functions share one static instance:
 * nmtu_init must run before events arrive, and nmtu_exit resets it.
 */
#include "stack/user/nmtu.h"

#include <algorithm>
#include <cstring>

#include "stack/user/dllucal.h"
#include "stack/user/eventu.h"
#include "stack/user/obdu.h"
#include "stack/user/timeru.h"

namespace
{

// Module state shared by every function here; value-initialised by nmtu_init and nmtu_exit.
struct tNmtuInstance
{
    tNmtState currentNmtState;
    tNmtuStateChangeCallback pfnStateChangeCb;
    // Handle of the one NMT timer; setupNmtTimerEvent re-arms it and nmtu_processEvent deletes it
    // on every state change.
    tTimerHdl timerHdl;
};

tNmtuInstance nmtuInstance_g;

constexpr std::uint32_t kNodeAssignExists   = 0x00000001;
// Both bits of this mask are tested together: an assignment passes only when the kNodeAssignIsCn
// bit is set and the other mask bit is clear, e.g. 0x00000003 gives 0x0002 and matches, 0x00004003
// gives 0x4002 and does not.
constexpr std::uint32_t kNodeAssignCnMask   = 0x00004002;   // isochronous CN, not PRes-chained
constexpr std::uint32_t kNodeAssignIsCn     = 0x00000002;
constexpr std::uint32_t kNodeAssignAsyncOnly = 0x00000100;
constexpr std::uint32_t kStartupBasicEthernet = 0x00002000;

template <typename T>
tPlkError readObject(std::uint32_t index, std::uint32_t subIndex, T* pValue)
{
    // Size is in/out: it starts at sizeof(T), so the OD read is limited to the width of the
    // destination variable.
    tObdSize size = sizeof(T);
    return obdu_readEntry(index, subIndex, pValue, &size);
}

// µs rounded up to ms; 0 becomes 1 ms.
tPlkError setupNmtTimerEvent(std::uint32_t timeoutUs, tNmtEvent nmtEvent)
{
    // Ceiling division, e.g. 1500 µs gives 1 + 1 = 2 ms and 2000 µs gives exactly 2 ms. Only a 0
    // µs input reaches the clamp below.
    std::uint32_t timeoutMs = timeoutUs / 1000 + (timeoutUs % 1000 != 0 ? 1 : 0);
    if (timeoutMs == 0)
        timeoutMs = 1;
    tTimerArg arg{};
    // On expiry the timer delivers nmtEvent to the kernel NMT sink, the same sink that
    // nmtu_postNmtEvent uses.
    arg.eventSink = EventSinkNmtk;
    arg.argument = nmtEvent;
    return timeru_modifyTimer(&nmtuInstance_g.timerHdl, timeoutMs, &arg);
}

tPlkError configureNode(unsigned nodeId, std::uint32_t assignment)
{
    tDllNodeInfo nodeInfo{};
    nodeInfo.nodeId = nodeId;
    // A missing list object or sub-index gives a limit of 0 rather than an error; any other read
    // failure aborts the node's configuration.
    tPlkError ret = readObject(0x1F8D, nodeId, &nodeInfo.presPayloadLimit);
    if (ret == kErrorObdIndexNotExist || ret == kErrorObdSubindexNotExist)
        nodeInfo.presPayloadLimit = 0;
    else if (ret != kErrorOk)
        return ret;
    // Only nodes passing the mask test also get their request payload limit and response timeout;
    // for them, missing objects are errors.
    if ((assignment & kNodeAssignCnMask) == kNodeAssignIsCn)
    {
        ret = readObject(0x1F8B, nodeId, &nodeInfo.preqPayloadLimit);
        if (ret != kErrorOk)
            return ret;
        ret = readObject(0x1F92, nodeId, &nodeInfo.presTimeoutNs);
        if (ret != kErrorOk)
            return ret;
    }
    return dllucal_configNode(&nodeInfo);
}

tPlkError configureCnList()
{
    std::uint8_t count = 0;
    tPlkError ret = readObject(0x1F81, 0, &count);
    // With no assignment list there is nothing to configure, and ResetConfiguration still goes on.
    if (ret == kErrorObdIndexNotExist || ret == kErrorObdSubindexNotExist)
        return kErrorOk;
    if (ret != kErrorOk)
        return ret;
    // Sub-index doubles as node ID; count is one byte, so at most 255 nodes are visited.
    for (unsigned subIndex = 1; subIndex <= count; ++subIndex)
    {
        std::uint32_t assignment = 0;
        ret = readObject(0x1F81, subIndex, &assignment);
        if (ret == kErrorObdSubindexNotExist)
            continue;
        if (ret != kErrorOk)
            return ret;
        // Skips entries without the exists bit and async-only ones, e.g. 0x00000101 is skipped
        // even though it exists.
        if ((assignment & kNodeAssignExists) == 0 || (assignment & kNodeAssignAsyncOnly) != 0)
            continue;
        ret = configureNode(subIndex, assignment);
        if (ret != kErrorOk)
            return ret;
    }
    return kErrorOk;
}

tPlkError timerFromObject(std::uint32_t subIndex, tNmtEvent nmtEvent)
{
    std::uint32_t waitUs = 0;
    tPlkError ret = readObject(0x1F89, subIndex, &waitUs);
    if (ret != kErrorOk)
        return ret;
    return setupNmtTimerEvent(waitUs, nmtEvent);
}

tPlkError followUp(tNmtState newState)
{
    switch (newState)
    {
        // The three generic reset states each advance to the next one at once, so Initialising
        // runs on through ResetConfiguration without outside events.
        case kNmtGsInitialising:
            return nmtu_postNmtEvent(kNmtEventEnterResetApp);
        case kNmtGsResetApplication:
            return nmtu_postNmtEvent(kNmtEventEnterResetCom);
        case kNmtGsResetCommunication:
            return nmtu_postNmtEvent(kNmtEventEnterResetConfig);
        case kNmtGsResetConfiguration:
        {
            // The DLL node list is configured before the NotActive event is posted; a failure here
            // stops the chain in ResetConfiguration.
            tPlkError ret = configureCnList();
            if (ret != kErrorOk)
                return ret;
            return nmtu_postNmtEvent(obdu_getNodeId() == kNodeIdMn ? kNmtEventEnterMsNotActive
                                                                    : kNmtEventEnterCsNotActive);
        }
        case kNmtCsNotActive:
        {
            std::uint32_t timeoutUs = 0;
            tPlkError ret = readObject(0x1F99, 0, &timeoutUs);
            if (ret != kErrorOk)
                return ret;
            // A stored timeout of 0 arms no timer, so the CN waits in NotActive for other events.
            return timeoutUs != 0 ? setupNmtTimerEvent(timeoutUs, kNmtEventTimerBasicEthernet) : kErrorOk;
        }
        case kNmtCsPreOperational2:
            return nmtu_postNmtEvent(kNmtEventEnterReadyToOperate);
        case kNmtMsNotActive:
        {
            std::uint32_t startup = 0;
            tPlkError ret = readObject(0x1F80, 0, &startup);
            if (ret != kErrorOk)
                return ret;
            // The startup flag picks which event the wait timer delivers: with
            // kStartupBasicEthernet set the MN falls to basic Ethernet, otherwise it goes on to
            // PreOperational1.
            return timerFromObject(1, (startup & kStartupBasicEthernet) != 0 ? kNmtEventTimerBasicEthernet
                                                                              : kNmtEventTimerMsPreOp1);
        }
        case kNmtMsPreOperational1:
        {
            std::uint32_t waitUs = 0;
            // A failed read counts as zero wait, so the transition to PreOperational2 is posted at
            // once.
            if (readObject(0x1F89, 3, &waitUs) != kErrorOk)
                waitUs = 0;
            return waitUs != 0 ? setupNmtTimerEvent(waitUs, kNmtEventTimerMsPreOp2)
                               : nmtu_postNmtEvent(kNmtEventTimerMsPreOp2);
        }
        // Uses the same wait sub-index as the MN NotActive case but always ends in
        // PreOperational1.
        case kNmtRmsNotActive:
            return timerFromObject(1, kNmtEventTimerMsPreOp1);
        // These states advance only on outside events, so no follow-up is needed.
        case kNmtGsOff:
        case kNmtCsPreOperational1:
        case kNmtCsBasicEthernet:
        case kNmtCsStopped:
        case kNmtCsReadyToOperate:
        case kNmtCsOperational:
        case kNmtMsBasicEthernet:
        case kNmtMsPreOperational2:
        case kNmtMsReadyToOperate:
        case kNmtMsOperational:
            return kErrorOk;
        default:
            return kErrorNmtInvalidState;
    }
}

} // namespace

tPlkError nmtu_init(void)
{
    // Value-initialisation clears the state, the callback and the timer handle before the handler
    // becomes reachable.
    nmtuInstance_g = tNmtuInstance{};
    return eventu_registerHandler(EventSinkNmtu, nmtu_processEvent);
}

tPlkError nmtu_exit(void)
{
    eventu_registerHandler(EventSinkNmtu, nullptr);
    nmtuInstance_g.pfnStateChangeCb = nullptr;
    timeru_deleteTimer(&nmtuInstance_g.timerHdl);
    nmtuInstance_g = tNmtuInstance{};
    return kErrorOk;
}

tPlkError nmtu_registerStateChangeCb(tNmtuStateChangeCallback pfnNmtStateChangeCb)
{
    nmtuInstance_g.pfnStateChangeCb = pfnNmtStateChangeCb;
    return kErrorOk;
}

tPlkError nmtu_postNmtEvent(tNmtEvent nmtEvent)
{
    // The event is narrowed to one byte, the argument size the kernel sink receives.
    std::uint8_t arg = nmtEvent;
    return eventu_post(EventSinkNmtk, EventTypeNmtEvent, &arg, sizeof(arg));
}

tNmtState nmtu_getNmtState(void)
{
    return nmtuInstance_g.currentNmtState;
}

tPlkError nmtu_processEvent(const tStackEvent* pEvent)
{
    if (pEvent == nullptr || pEvent->eventType != EventTypeNmtStateChange)
        return kErrorNmtInvalidEvent;
    tEventNmtStateChange change{};
    if (pEvent->pEventArg == nullptr)
        return kErrorNmtInvalidEvent;
    // Copies at most sizeof(change): a shorter argument leaves the remaining fields zero, a longer
    // one is cut.
    std::memcpy(&change, pEvent->pEventArg, std::min<std::size_t>(pEvent->eventArgSize, sizeof(change)));

    // The timer armed for the previous state is cancelled before the state is recorded, so a later
    // followUp starts from no pending timer.
    timeru_deleteTimer(&nmtuInstance_g.timerHdl);
    nmtuInstance_g.currentNmtState = static_cast<tNmtState>(change.newNmtState);
    if (nmtuInstance_g.pfnStateChangeCb != nullptr)
    {
        tPlkError ret = nmtuInstance_g.pfnStateChangeCb(change);
        // kErrorReject from the callback skips followUp, leaving the state machine in the new
        // state without any follow-up event; it is reported as success.
        if (ret == kErrorReject)
            return kErrorOk;
        if (ret != kErrorOk)
            return ret;
    }
    return followUp(static_cast<tNmtState>(change.newNmtState));
}
