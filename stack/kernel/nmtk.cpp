/*
 * Runs the kernel NMT state machine. States are indices into kStateTable, and each event is
 * resolved in three stages: transitions shared by all states, transitions that depend on or change
 * the handshake and freeze flags, and then the plain table. A change goes to the DLL first, by a
 * direct dllk_process call; if the DLL refuses it, the node returns to the old state. Otherwise
 * the change is posted to the user NMT sink. nmtk_init registers nmtk_process as the handler of
 * the NMT sink, which accepts NMT events and timer events.
 */
#include "stack/kernel/nmtk.h"

#include <array>
#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/eventk.h"

namespace
{

// Index of a state in the state table.
enum : std::uint8_t
{
    // The order matters: range tests compare indices, with the generic states at 0 to 4, the CN
    // states at 5 to 11 and the MN states at 12 to 18.
    kIdxGsOff = 0,
    kIdxGsInitialising,
    kIdxGsResetApplication,
    kIdxGsResetCommunication,
    kIdxGsResetConfiguration,
    kIdxCsNotActive,
    kIdxCsPreOperational1,
    kIdxCsStopped,
    kIdxCsPreOperational2,
    kIdxCsReadyToOperate,
    kIdxCsOperational,
    kIdxCsBasicEthernet,
    kIdxMsNotActive,
    kIdxRmsNotActive,
    kIdxMsPreOperational1,
    kIdxMsPreOperational2,
    kIdxMsReadyToOperate,
    kIdxMsOperational,
    kIdxMsBasicEthernet,
    kIdxCount,
};

// Must follow the enum order exactly, since the node's state index selects its entry here.
constexpr std::array<tNmtState, kIdxCount> kStateTable = {
    kNmtGsOff,                  // 0
    kNmtGsInitialising,
    kNmtGsResetApplication,
    kNmtGsResetCommunication,
    kNmtGsResetConfiguration,
    kNmtCsNotActive,            // 5
    kNmtCsPreOperational1,
    kNmtCsStopped,
    kNmtCsPreOperational2,
    kNmtCsReadyToOperate,
    kNmtCsOperational,          // 10
    kNmtCsBasicEthernet,
    kNmtMsNotActive,
    kNmtRmsNotActive,
    kNmtMsPreOperational1,
    kNmtMsPreOperational2,      // 15
    kNmtMsReadyToOperate,
    kNmtMsOperational,
    kNmtMsBasicEthernet,
};

// Plain transitions of one state: no flag involved.
struct tTransition
{
    std::uint8_t stateIdx;
    std::uint8_t nmtEvent;
    std::uint8_t newStateIdx;
};

// Searched in order, and the first match wins; an event with no entry for the current state leaves
// the state unchanged.
constexpr tTransition kTransitions[] = {
    {kIdxGsInitialising, kNmtEventEnterResetApp, kIdxGsResetApplication},
    {kIdxGsResetApplication, kNmtEventEnterResetCom, kIdxGsResetCommunication},
    {kIdxGsResetCommunication, kNmtEventEnterResetConfig, kIdxGsResetConfiguration},
    {kIdxGsResetConfiguration, kNmtEventEnterCsNotActive, kIdxCsNotActive},
    {kIdxGsResetConfiguration, kNmtEventEnterMsNotActive, kIdxMsNotActive},
    {kIdxCsNotActive, kNmtEventDllCeSoc, kIdxCsPreOperational1},
    {kIdxCsNotActive, kNmtEventDllCeSoa, kIdxCsPreOperational1},
    {kIdxCsNotActive, kNmtEventTimerBasicEthernet, kIdxCsBasicEthernet},
    {kIdxCsPreOperational1, kNmtEventDllCeSoc, kIdxCsPreOperational2},
    {kIdxCsPreOperational2, kNmtEventStopNode, kIdxCsStopped},
    {kIdxCsPreOperational2, kNmtEventNmtCycleError, kIdxCsPreOperational1},
    {kIdxCsReadyToOperate, kNmtEventStartNode, kIdxCsOperational},
    {kIdxCsReadyToOperate, kNmtEventStopNode, kIdxCsStopped},
    {kIdxCsReadyToOperate, kNmtEventNmtCycleError, kIdxCsPreOperational1},
    {kIdxCsOperational, kNmtEventEnterPreOperational2, kIdxCsPreOperational2},
    {kIdxCsOperational, kNmtEventStopNode, kIdxCsStopped},
    {kIdxCsOperational, kNmtEventNmtCycleError, kIdxCsPreOperational1},
    {kIdxCsStopped, kNmtEventEnterPreOperational2, kIdxCsPreOperational2},
    {kIdxCsStopped, kNmtEventNmtCycleError, kIdxCsPreOperational1},
    {kIdxCsBasicEthernet, kNmtEventDllCeSoc, kIdxCsPreOperational1},
    {kIdxCsBasicEthernet, kNmtEventDllCePreq, kIdxCsPreOperational1},
    {kIdxCsBasicEthernet, kNmtEventDllCePres, kIdxCsPreOperational1},
    {kIdxCsBasicEthernet, kNmtEventDllCeSoa, kIdxCsPreOperational1},
    {kIdxMsPreOperational2, kNmtEventEnterReadyToOperate, kIdxMsReadyToOperate},
    {kIdxMsPreOperational2, kNmtEventNmtCycleError, kIdxMsPreOperational1},
    {kIdxMsReadyToOperate, kNmtEventNmtCycleError, kIdxMsPreOperational1},
    {kIdxMsReadyToOperate, kNmtEventEnterMsOperational, kIdxMsOperational},
    {kIdxMsOperational, kNmtEventNmtCycleError, kIdxMsPreOperational1},
};

struct tNmtkInstance
{
    // Always below kIdxCount, because every stage returns either a listed index or kIdxCount.
    std::uint8_t stateIdx;
    bool fEnableReadyToOperate;    // CN PreOperational2 handshake
    bool fAppReadyToOperate;
    bool fTimerMsPreOp2;           // MN PreOperational1 handshake
    // Together with fTimerMsPreOp2, decides when MsPreOperational1 moves on; both are cleared by
    // kNmtEventTimerMsPreOp1.
    bool fAllMandatoryCNIdent;
    bool fFrozen;                  // another MN seen
};

tNmtkInstance instance_l;

bool isCnOrMnState(std::uint8_t idx)
{
    // True for index 5 and above, which includes every CN and MN state, RmsNotActive among them.
    return idx >= kIdxCsNotActive;
}

bool isMnCycleOrBasicState(std::uint8_t idx)
{
    // True for MsPreOperational1 through MsBasicEthernet, index 14 to 18.
    return idx >= kIdxMsPreOperational1;
}

// Transitions every state shares; kIdxCount when none applies.
std::uint8_t commonTransition(std::uint8_t idx, std::uint8_t nmtEvent)
{
    // From GsOff, only a software reset leads anywhere.
    if (idx == kIdxGsOff)
        return nmtEvent == kNmtEventSwReset ? kIdxGsInitialising : kIdxCount;
    // RmsNotActive takes no shared transition, not even switch-off; flagTransition only freezes
    // it, and the table has no entries for it, so it stays where it is.
    if (idx == kIdxRmsNotActive)
        return kIdxCount;
    switch (nmtEvent)
    {
        case kNmtEventSwitchOff:
        case kNmtEventCriticalError:
            return kIdxGsOff;
        case kNmtEventSwReset:
            // Only from ResetApplication onwards; a software reset in Initialising is ignored.
            return idx >= kIdxGsResetApplication ? kIdxGsInitialising : kIdxCount;
        case kNmtEventResetNode:
            // Only from ResetCommunication onwards, for example from a CN state at index 5.
            return idx >= kIdxGsResetCommunication ? kIdxGsResetApplication : kIdxCount;
        case kNmtEventResetCom:
            return idx >= kIdxGsResetConfiguration ? kIdxGsResetCommunication : kIdxCount;
        case kNmtEventInternComError:
            return isCnOrMnState(idx) ? kIdxGsResetCommunication : kIdxCount;
        case kNmtEventResetConfig:
            return isCnOrMnState(idx) ? kIdxGsResetConfiguration : kIdxCount;
        default:
            return kIdxCount;
    }
}

// Transitions that depend on or change the flags; kIdxCount when none applies.
std::uint8_t flagTransition(std::uint8_t idx, std::uint8_t nmtEvent)
{
    tNmtkInstance& inst = instance_l;
    // A SoC or SoA received in an MN state comes from another MN.
    const bool fOtherMnFrame = nmtEvent == kNmtEventDllCeSoc || nmtEvent == kNmtEventDllCeSoa;
    switch (idx)
    {
        case kIdxCsPreOperational2:
            if (nmtEvent == kNmtEventEnableReadyToOperate)
            {
                inst.fEnableReadyToOperate = true;
                // Whichever of the two events arrives second completes the handshake;
                // EnterReadyToOperate sets fAppReadyToOperate and waits, then EnableReadyToOperate
                // leads to ReadyToOperate.
                return inst.fAppReadyToOperate ? kIdxCsReadyToOperate : kIdxCount;
            }
            if (nmtEvent == kNmtEventEnterReadyToOperate)
            {
                inst.fAppReadyToOperate = true;
                return inst.fEnableReadyToOperate ? kIdxCsReadyToOperate : kIdxCount;
            }
            return kIdxCount;

        case kIdxMsNotActive:
            // Another MN's frame only sets the freeze flag; the node stays in MsNotActive and from
            // then on ignores both timers.
            if (fOtherMnFrame)
                inst.fFrozen = true;
            else if (nmtEvent == kNmtEventTimerBasicEthernet)
                return inst.fFrozen ? kIdxCount : kIdxMsBasicEthernet;
            else if (nmtEvent == kNmtEventTimerMsPreOp1)
            {
                // Cleared on every such timer, even when the node is frozen and the state does not
                // change.
                inst.fTimerMsPreOp2 = false;
                inst.fAllMandatoryCNIdent = false;
                return inst.fFrozen ? kIdxCount : kIdxMsPreOperational1;
            }
            return kIdxCount;

        case kIdxRmsNotActive:
            // Any event at all freezes RmsNotActive.
            inst.fFrozen = true;
            return kIdxCount;

        case kIdxMsPreOperational1:
            if (nmtEvent == kNmtEventTimerMsPreOp2)
            {
                inst.fTimerMsPreOp2 = true;
                return inst.fAllMandatoryCNIdent ? kIdxMsPreOperational2 : kIdxCount;
            }
            if (nmtEvent == kNmtEventAllMandatoryCNIdent)
            {
                inst.fAllMandatoryCNIdent = true;
                return inst.fTimerMsPreOp2 ? kIdxMsPreOperational2 : kIdxCount;
            }
            // Other events in MsPreOperational1 fall through to the other-MN check below.
            break;

        default:
            break;
    }
    // Another MN's frames in a state where this node runs the cycle.
    if (fOtherMnFrame && isMnCycleOrBasicState(idx))
        return kIdxGsResetCommunication;
    return kIdxCount;
}

std::uint8_t nextStateIdx(std::uint8_t idx, std::uint8_t nmtEvent)
{
    // Cleared for every event handled in ResetConfiguration, before the lookup and even when the
    // state then stays; the two MN flags are not cleared here.
    if (idx == kIdxGsResetConfiguration)
    {
        instance_l.fEnableReadyToOperate = false;
        instance_l.fAppReadyToOperate = false;
        instance_l.fFrozen = false;
    }
    std::uint8_t next = commonTransition(idx, nmtEvent);
    if (next != kIdxCount)
        return next;
    next = flagTransition(idx, nmtEvent);
    if (next != kIdxCount)
        return next;
    for (const tTransition& t : kTransitions)
    {
        if (t.stateIdx == idx && t.nmtEvent == nmtEvent)
            return t.newStateIdx;
    }
    // Returning the same index means no change; nmtk_process then announces nothing.
    return idx;
}

bool takeNmtEvent(const tStackEvent* pEvent, std::uint8_t* pNmtEvent)
{
    const auto* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    // The user timer's argument carries the NMT event at byte 8.
    std::uint32_t offset = pEvent->eventType == EventTypeTimer ? 8 : 0;
    // A timer event needs at least 9 argument bytes and an NMT event at least 1.
    if (pArg == nullptr || pEvent->eventArgSize <= offset)
        return false;
    *pNmtEvent = pArg[offset];
    return true;
}

tPlkError announceChange(std::uint8_t oldIdx, std::uint8_t nmtEvent)
{
    tEventNmtStateChange change{};
    // The caller has already stored the new index.
    change.newNmtState = kStateTable[instance_l.stateIdx];
    change.oldNmtState = kStateTable[oldIdx];
    change.nmtEvent = nmtEvent;

    const tStackEvent event = stackevent_make(EventSinkDllk, EventTypeNmtStateChange, &change, sizeof(change));
    // The DLL handles the change synchronously, before the user layer hears of it.
    tPlkError ret = dllk_process(&event);
    if (ret != kErrorOk)
    {
        // The data link layer stays in the old state; so does the node.
        instance_l.stateIdx = oldIdx;
        return ret;
    }
    // If this post fails, the error is returned, but the new state is kept.
    return eventk_post(EventSinkNmtu, EventTypeNmtStateChange, &change, sizeof(change));
}

} // namespace

tPlkError nmtk_init(void)
{
    // Resets every flag as well as the state before the handler can be called.
    instance_l = tNmtkInstance{};
    instance_l.stateIdx = kIdxGsOff;
    return eventk_registerHandler(EventSinkNmtk, nmtk_process);
}

tPlkError nmtk_exit(void)
{
    // Only the state is reset; the flags stay as they are until the next init.
    instance_l.stateIdx = kIdxGsOff;
    return kErrorOk;
}

tPlkError nmtk_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorNmtInvalidEvent;
    if (pEvent->eventType != EventTypeNmtEvent && pEvent->eventType != EventTypeTimer)
        return kErrorNmtInvalidEvent;
    std::uint8_t nmtEvent = 0;
    if (!takeNmtEvent(pEvent, &nmtEvent))
        return kErrorNmtInvalidEvent;

    std::uint8_t oldIdx = instance_l.stateIdx;
    std::uint8_t newIdx = nextStateIdx(oldIdx, nmtEvent);
    // No change means no flag reset and no announcement.
    if (newIdx == oldIdx)
        return kErrorOk;
    // Leaving PreOperational2, or completing its handshake, ends the handshake.
    if (oldIdx == kIdxCsPreOperational2)
    {
        instance_l.fEnableReadyToOperate = false;
        instance_l.fAppReadyToOperate = false;
    }
    // Must be stored before announceChange, which reads it and may restore oldIdx.
    instance_l.stateIdx = newIdx;
    return announceChange(oldIdx, nmtEvent);
}

tNmtState nmtk_getNmtState(void)
{
    return kStateTable[instance_l.stateIdx];
}
