// The DLL state machine: the MN's reduced and full cycle, and the CN's
// watch over SoC, PReq and SoA (reached only if a CN state is entered).
//
// An answer's slot is judged by when the answer came on the wire (the
// capture's kernel time stamp), never by when the capture thread read it: a
// busy machine may hold that thread for tens of milliseconds while the
// device's answer waits in the capture. The slot ends by wire time too, its
// time-out after its SoA, however late its time-out handler runs: once the
// capture has read past that end, no frame of the node inside the slot is a
// miss. Only a slot the capture has not read past waits for it, and not for
// long; slot after slot that cannot be judged is the tester falling behind.
#include <algorithm>
#include <cstdio>

#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"

namespace
{

// Ends the request of the SoA whose answer time is over, if still open: the
// answer did not come in time, or (fJudged false) the tester cannot tell.
tPlkError endSentSlot(bool fJudged)
{
    tDllkInstance& inst = dllkInstance_g;
    const std::uint8_t slot = inst.curSentSoaReq;
    std::uint8_t service = inst.aLastReqServiceId[slot];
    if (service == kSoaServiceNoService)
        return kErrorOk;
    inst.aLastReqServiceId[slot] = kSoaServiceNoService;
    const unsigned int nodeId = inst.aLastTargetNodeId[slot];
    if (!fJudged)
        return dllkframe_asyncFrameNotJudged(service, nodeId);
    inst.slotsUnjudgedInRow = 0;
    return dllkframe_asyncFrameNotReceived(service, nodeId);
}

// A request whose slot stays open until its own response or its time-out.
bool awaitsResponse(std::uint8_t service)
{
    return service == kSoaServiceIdentRequest || service == kSoaServiceStatusRequest ||
           service == kSoaServiceSyncRequest;
}

bool slotAwaitsResponse()
{
    const tDllkInstance& inst = dllkInstance_g;
    return awaitsResponse(inst.aLastReqServiceId[inst.curSentSoaReq]);
}

// Whether the capture has read past the open reduced-cycle slot's end, so
// that every frame from inside the slot has been handed on: it took up a
// frame from after the end (its position moves before it hands a frame on,
// and it hands frames on in wire order), or, `now` at or past the end, it
// holds no frame unread.
bool captureReadPastSlot(std::int64_t now)
{
    const std::int64_t closedNs = dllkInstance_g.slotClosedNs;
    return edrv_getWireSeenNs() > closedNs || (now >= closedNs && !edrv_rxWaiting());
}

const char* answerName(std::uint8_t service)
{
    switch (service)
    {
        case kSoaServiceIdentRequest: return "IdentResponse";
        case kSoaServiceStatusRequest: return "StatusResponse";
        default: return "SyncResponse";
    }
}

// The open reduced-cycle slot cannot be judged (the capture stayed behind):
// the node is asked again; kDllkUnjudgedSlotsLimit such slots in a row end
// the run as the tester's fault.
tPlkError endSlotUnjudged()
{
    tDllkInstance& inst = dllkInstance_g;
    const std::uint8_t slot = inst.curSentSoaReq;
    const std::uint8_t service = inst.aLastReqServiceId[slot];
    const unsigned int nodeId = inst.aLastTargetNodeId[slot];
    if (++inst.slotsUnjudgedInRow == kDllkUnjudgedSlotsLimit)
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "the capture read the wire more than %lld ms late for %u answer slots in a row (the last "
                      "awaited node %u's %s): the test PC fell behind",
                      static_cast<long long>(kDllkCaptureLagLimitNs / 1000000), kDllkUnjudgedSlotsLimit, nodeId,
                      answerName(service));
        edrv_reportFault(kEdrvFaultTester, text);
    }
    return endSentSlot(false);
}

// The reduced cycle's slot time-out fired, at or after the slot's end by
// wire time; *pfWait: look again shortly. The answer may have come in time
// and still wait unread (the capture thread kept from running on a busy
// PC): the judgement then waits for the capture to read on, and goes by the
// answer's wire time (the frame path, dllkstatemachine_judgeClosedSlot).
// Read past the end with no answer, the node missed it, however late this
// handler ran. A capture still behind kDllkCaptureLagLimitNs after the end
// (or after the handler was due, for an SoA completed unread) leaves the
// slot unjudged.
tPlkError endSlotAtTimeOut(bool* pfWait)
{
    tDllkInstance& inst = dllkInstance_g;
    const std::int64_t now = edrv_getTimeNs();
    if (captureReadPastSlot(now))
        return endSentSlot(true);
    if (now - std::max(inst.slotClosedNs, inst.slotDueNs) < kDllkCaptureLagLimitNs)
    {
        *pfWait = true;
        return kErrorOk;
    }
    return endSlotUnjudged();
}

tPlkError switchToFullCycle()
{
    tDllkInstance& inst = dllkInstance_g;
    hrestimer_deleteTimer(&inst.timerHdlCycle);
    inst.cycleCount = 0;
    inst.dllState = kDllStateMnFullCycle;
    dllknode_forgetOwedPres();
    inst.curLastSoaReq = inst.curSentSoaReq;
    inst.curNodeIndex = 0;
    inst.aCnNodeIdList[0][0] = 0;
    inst.aCnNodeIdList[1][0] = 0;
    inst.fSyncProcessed = false;
    inst.fPrcSlotFinished = false;
    inst.fCyclePrepared = false;
    tPlkError ret = edrvcyclic_startCycle(true);
    if (ret != kErrorOk)
        return ret;
    return dllk_postEvent(EventTypeSync);
}

tPlkError changeStateMn(std::uint8_t nmtEvent, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    switch (nmtState)
    {
        case kNmtMsPreOperational1:
            if (inst.dllState != kDllStateMnReducedCycle)
            {
                edrvcyclic_stopCycle(false);
                inst.dllState = kDllStateMnReducedCycle;
                return kErrorOk;
            }
            if (nmtEvent != kNmtEventDllMeSocTrig && nmtEvent != kNmtEventDllCeAsnd)
                return kErrorOk;
            // One SoA at a time: an answer or a tick while the last SoA is
            // still on its way would send the same buffer twice.
            if (inst.fSoaInFlight)
                return kErrorOk;
            // A frame that is not the awaited IdentResponse, StatusResponse
            // or SyncResponse (the answer closes the slot) came late for an
            // earlier slot: the open slot keeps its time, else the node would
            // count as silent before it could answer.
            if (nmtEvent == kNmtEventDllCeAsnd && slotAwaitsResponse())
                return kErrorOk;
            if (nmtEvent == kNmtEventDllMeSocTrig && slotAwaitsResponse())
            {
                bool fWait = false;
                tPlkError ret = endSlotAtTimeOut(&fWait);
                if (fWait)
                    return hrestimer_modifyTimer(&inst.timerHdlCycle, kHresTimerMinTimeNs, dllkframe_cbMnTimerCycle,
                                                 0, false);
                if (ret != kErrorOk)
                    return ret;
            }
            {
                std::uint32_t dllState = inst.dllState;
                tPlkError ret = dllkframe_mnSendSoa(nmtState, &dllState, inst.cycleCount > 9);
                ++inst.cycleCount;
                return ret;
            }

        case kNmtMsPreOperational2:
        case kNmtMsReadyToOperate:
        case kNmtMsOperational:
            if (nmtEvent == kNmtEventDllMeAsndTimeout)
            {
                std::uint16_t prescaler = inst.dllConfigParam.prescaler;
                if (prescaler != 0 && ++inst.prescaleCycleCount >= prescaler)
                {
                    inst.mnFlag1 ^= kPlkFrameFlag1Ps;
                    inst.prescaleCycleCount = 0;
                }
                // In wire order: every answer sent before this SoC has been
                // read, unless the capture is still behind.
                tPlkError ret = endSentSlot(inst.fSocCaughtUp);
                inst.curSentSoaReq = static_cast<std::uint8_t>((inst.curSentSoaReq + 1) % kDllkSoaSlots);
                return ret;
            }
            if (nmtEvent == kNmtEventDllMeSocTrig)
            {
                if (inst.dllConfigParam.multipleCycleCnt != 0)
                    inst.cycleCount = (inst.cycleCount + 1) % inst.dllConfigParam.multipleCycleCnt;
                if (inst.dllState == kDllStateMnReducedCycle)
                    return switchToFullCycle();
                inst.dllState = kDllStateMnFullCycle;
                return dllk_postDllError(kDllErrMnCycTimeExceed, 0, kErrorOk);
            }
            return kErrorOk;

        default:
            return kErrorOk;
    }
}

struct tCnLosses
{
    std::uint32_t flags = 0;

    void lossSocOnce()
    {
        tDllkInstance& inst = dllkInstance_g;
        if (!inst.fLossSocFirst)
        {
            inst.fLossSocFirst = inst.fLossSocSecond = true;
            flags |= kDllErrCnLossSoc;
        }
        else
        {
            if (inst.fLossSocSecond)
                flags |= kDllErrCnLossSoc;
            inst.fLossSocSecond = true;
        }
    }
    void lossSocIfNotCounted()
    {
        tDllkInstance& inst = dllkInstance_g;
        if (!inst.fLossSocFirst)
        {
            inst.fLossSocFirst = true;
            flags |= kDllErrCnLossSoc;
        }
    }
    static void clearSocFlags()
    {
        dllkInstance_g.fLossSocFirst = dllkInstance_g.fLossSocSecond = false;
    }
};

void changeStateCnCycle(std::uint8_t nmtEvent, tNmtState nmtState, tCnLosses& loss)
{
    tDllkInstance& inst = dllkInstance_g;
    const bool fPreOp2 = nmtState == kNmtCsPreOperational2;
    std::uint32_t next = inst.dllState;
    switch (inst.dllState)
    {
        case kDllStateInit:
            next = kDllStateCnWaitPreq;
            break;
        case kDllStateCnWaitPreq:
            if (nmtEvent == kNmtEventDllCeSoc || nmtEvent == kNmtEventDllCeAsnd)
                loss.flags |= kDllErrCnLossSoa;
            else if (nmtEvent == kNmtEventDllCePreq)
            {
                loss.flags |= kDllErrCnPreqReceived;
                next = kDllStateCnWaitSoa;
            }
            else if (nmtEvent == kNmtEventDllCeSoa)
            {
                if (inst.cycleCount == 0 && nmtState >= kNmtCsReadyToOperate)
                    loss.flags |= kDllErrCnLossPreq;
                next = kDllStateCnWaitSoc;
            }
            else if (nmtEvent == kNmtEventDllCeFrameTimeout)
            {
                if (!fPreOp2)
                {
                    loss.lossSocOnce();
                    loss.flags |= kDllErrCnLossSoa;
                }
                next = kDllStateCnWaitSoc;
            }
            break;
        case kDllStateCnWaitSoc:
            if (nmtEvent == kNmtEventDllCeSoc)
            {
                next = kDllStateCnWaitPreq;
                tCnLosses::clearSocFlags();
            }
            else if (nmtEvent == kNmtEventDllCePreq || nmtEvent == kNmtEventDllCePres)
            {
                next = kDllStateCnWaitSoa;
                loss.lossSocIfNotCounted();
            }
            else if (nmtEvent == kNmtEventDllCeSoa)
            {
                if (fPreOp2)
                    loss.flags |= kDllErrCnLossSoc;
                else
                    loss.lossSocIfNotCounted();
            }
            else if (nmtEvent == kNmtEventDllCeFrameTimeout && !fPreOp2)
                loss.lossSocOnce();
            break;
        default:  // waiting for SoA
            if (nmtEvent == kNmtEventDllCeSoc)
            {
                loss.flags |= kDllErrCnLossSoa;
                next = kDllStateCnWaitPreq;
            }
            else if (nmtEvent == kNmtEventDllCePreq)
            {
                loss.lossSocIfNotCounted();
                loss.flags |= kDllErrCnLossSoa;
                next = kDllStateCnWaitSoc;
                tCnLosses::clearSocFlags();
            }
            else if (nmtEvent == kNmtEventDllCeSoa)
            {
                next = kDllStateCnWaitSoc;
                tCnLosses::clearSocFlags();
            }
            else if (nmtEvent == kNmtEventDllCeAsnd)
                loss.flags |= kDllErrCnLossSoa;
            else if (nmtEvent == kNmtEventDllCeFrameTimeout)
            {
                if (!fPreOp2)
                    loss.lossSocOnce();
                next = kDllStateCnWaitSoc;
            }
            break;
    }
    inst.dllState = next;
}

void changeStateCnStopped(std::uint8_t nmtEvent, tCnLosses& loss)
{
    tDllkInstance& inst = dllkInstance_g;
    std::uint32_t next = inst.dllState;
    switch (inst.dllState)
    {
        case kDllStateInit:
            next = kDllStateCnWaitSoa;
            break;
        case kDllStateCnWaitPreq:
            if (nmtEvent == kNmtEventDllCeSoc || nmtEvent == kNmtEventDllCeAsnd)
                loss.flags |= kDllErrCnLossSoa;
            else if (nmtEvent == kNmtEventDllCePreq)
                next = kDllStateCnWaitSoa;
            else if (nmtEvent == kNmtEventDllCeSoa)
                next = kDllStateCnWaitSoc;
            else if (nmtEvent == kNmtEventDllCeFrameTimeout)
            {
                loss.lossSocOnce();
                loss.flags |= kDllErrCnLossSoa;
                next = kDllStateCnWaitSoc;
            }
            break;
        case kDllStateCnWaitSoc:
            if (nmtEvent == kNmtEventDllCeSoc)
                next = kDllStateCnWaitSoa;
            else if (nmtEvent == kNmtEventDllCePreq || nmtEvent == kNmtEventDllCeSoa)
                loss.lossSocIfNotCounted();
            else if (nmtEvent == kNmtEventDllCeFrameTimeout)
                loss.lossSocOnce();
            break;
        default:
            if (nmtEvent == kNmtEventDllCeSoc || nmtEvent == kNmtEventDllCeAsnd)
                loss.flags |= kDllErrCnLossSoa;
            else if (nmtEvent == kNmtEventDllCeSoa)
                next = kDllStateCnWaitSoc;
            else if (nmtEvent == kNmtEventDllCeFrameTimeout)
            {
                loss.lossSocOnce();
                loss.flags |= kDllErrCnLossSoa;
                next = kDllStateCnWaitSoc;
            }
            break;
    }
    inst.dllState = next;
}

} // namespace

bool dllkstatemachine_answersOpenSlot(std::int64_t wireNs)
{
    const tDllkInstance& inst = dllkInstance_g;
    return inst.dllState != kDllStateMnReducedCycle || wireNs == 0 || wireNs >= inst.slotOpenedNs;
}

tPlkError dllkstatemachine_judgeClosedSlot(std::int64_t wireNs)
{
    tDllkInstance& inst = dllkInstance_g;
    if (inst.slotClosedNs == 0 || wireNs <= inst.slotClosedNs || inst.dllState != kDllStateMnReducedCycle ||
        !slotAwaitsResponse())
        return kErrorOk;
    return endSentSlot(true);
}

tPlkError dllkstatemachine_changeState(std::uint8_t nmtEvent, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    switch (nmtState)
    {
        case kNmtGsOff:
        case kNmtGsInitialising:
        case kNmtGsResetApplication:
        case kNmtGsResetCommunication:
        case kNmtGsResetConfiguration:
        case kNmtCsBasicEthernet:
            inst.dllState = kDllStateInit;
            return kErrorOk;

        case kNmtCsNotActive:
        case kNmtCsPreOperational1:
        case kNmtRmsNotActive:
            inst.dllState = nmtEvent == kNmtEventDllCeSoc ? kDllStateCnWaitPreq : kDllStateInit;
            return kErrorOk;

        case kNmtCsPreOperational2:
        case kNmtCsReadyToOperate:
        case kNmtCsOperational:
        case kNmtCsStopped:
        {
            tCnLosses loss;
            if (nmtState == kNmtCsStopped)
                changeStateCnStopped(nmtEvent, loss);
            else
                changeStateCnCycle(nmtEvent, nmtState, loss);
            if (loss.flags != 0)
                return dllk_postDllError(loss.flags, 0, kErrorOk);
            return kErrorOk;
        }

        default:
            return changeStateMn(nmtEvent, nmtState);
    }
}
