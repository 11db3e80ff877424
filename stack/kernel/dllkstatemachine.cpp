// The DLL state machine: the MN's reduced and full cycle, and the CN's
// watch over SoC, PReq and SoA (reached only if a CN state is entered).
#include <algorithm>

#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"

namespace
{

// How long an open slot of the reduced cycle waits past its time-out while
// received frames still wait unread: the capture thread of a busy PC may be
// kept from running for tens of milliseconds, and an answer that came in
// time must not count as missing for that. The wait ends as soon as the
// capture has read everything.
constexpr std::uint32_t kUnreadFramesGraceNs = 50000000;

// Reports the request of the SoA whose answer time is over, if still open.
tPlkError reportSentSlotNotReceived()
{
    tDllkInstance& inst = dllkInstance_g;
    const std::uint8_t slot = inst.curSentSoaReq;
    std::uint8_t service = inst.aLastReqServiceId[slot];
    if (service == kSoaServiceNoService)
        return kErrorOk;
    inst.aLastReqServiceId[slot] = kSoaServiceNoService;
    return dllkframe_asyncFrameNotReceived(service, inst.aLastTargetNodeId[slot]);
}

// A request whose slot stays open until its own response or its time-out.
bool awaitsResponse(std::uint8_t service)
{
    return service == kSoaServiceIdentRequest || service == kSoaServiceStatusRequest ||
           service == kSoaServiceSyncRequest;
}

tPlkError switchToFullCycle()
{
    tDllkInstance& inst = dllkInstance_g;
    hrestimer_deleteTimer(&inst.timerHdlCycle);
    inst.cycleCount = 0;
    inst.dllState = kDllStateMnFullCycle;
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
            if (nmtEvent == kNmtEventDllCeAsnd && awaitsResponse(inst.aLastReqServiceId[inst.curSentSoaReq]))
                return kErrorOk;
            // At the slot's time-out its answer may have come in time and
            // still wait unread (the capture thread behind under load): the
            // slot is judged once it is read.
            if (nmtEvent == kNmtEventDllMeSocTrig && awaitsResponse(inst.aLastReqServiceId[inst.curSentSoaReq]) &&
                inst.slotExtraNs < std::max(inst.dllConfigParam.asyncSlotTimeout, kUnreadFramesGraceNs) &&
                edrv_rxWaiting())
            {
                inst.slotExtraNs += static_cast<std::uint32_t>(kHresTimerMinTimeNs);
                return hrestimer_modifyTimer(&inst.timerHdlCycle, kHresTimerMinTimeNs, dllkframe_cbMnTimerCycle, 0,
                                             false);
            }
            inst.slotExtraNs = 0;
            {
                tPlkError ret = reportSentSlotNotReceived();
                if (ret != kErrorOk)
                    return ret;
                std::uint32_t dllState = inst.dllState;
                ret = dllkframe_mnSendSoa(nmtState, &dllState, inst.cycleCount > 9);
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
                tPlkError ret = reportSentSlotNotReceived();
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
