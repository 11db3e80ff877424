/*
 * Runs the control side of the kernel data link layer on one global instance, dllkInstance_g. The
 * configuration and registration calls, the event handler and the cyclic-error callback take the
 * driver's handler lock through tDllkLock, so they are serialised with the frame handlers.
 * dllk_init clears the instance, numbers the node records and transmit buffers and registers
 * dllk_process for the DLL event sink; dllk_exit undoes this. NMT state-change events set up or
 * tear down the local node, refresh the transmit frames and start or stop sync. Cycle-finish
 * events refresh the async response and decrement the error counters; faults go to the error
 * handler, and bad events go out as warnings.
 */
#include "stack/kernel/dllk.h"

#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/common/stacklog.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/dllkseams.h"
#include "stack/kernel/eventk.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"

tDllkInstance dllkInstance_g;

namespace
{

// The API treats error events from the DLL as critical and stops the node;
// a frame that fails, or an event with a bad parameter, must not. Those are
// reported under the DLL user side's source, which the API shows as a warning.
constexpr tEventSource kDllkWarningSource = EventSourceDllu;

constexpr std::uint32_t kLogDllkError = 0x00000001;  // COM, error

// The NMT and DLL states and the two flags are set by name; everything from socNetTime to the end
// of the instance is zeroed bytewise, so every field declared after socNetTime starts as zero.
void clearInstance()
{
    tDllkInstance& inst = dllkInstance_g;
    inst.nmtState = kNmtGsOff;
    inst.dllState = kDllStateInit;
    inst.fSoaInFlight = false;
    inst.fCycleFinishPosted = false;
    // The remaining fields are plain data.
    std::uint8_t* pStart = reinterpret_cast<std::uint8_t*>(&inst.socNetTime);
    std::size_t size = sizeof(inst) - (pStart - reinterpret_cast<std::uint8_t*>(&inst));
    std::memset(pStart, 0, size);
}

// Node id n lives at index n-1, so ids run from 1 to kDllMaxNodes. The presentation-forward
// counters use the same mapping.
void resetNodeRecords()
{
    tDllkInstance& inst = dllkInstance_g;
    for (unsigned i = 0; i < kDllMaxNodes; ++i)
    {
        tDllkNodeInfo& node = inst.aNodeInfo[i];
        node = tDllkNodeInfo{};
        node.nodeId = i + 1;
        node.soaFlag1 = kPlkFrameFlag1Er;
        node.nmtState = kNmtCsNotActive;
    }
}

// For Off, Initialising and the three reset states, nmtState is stored before the cleanup runs and
// stays stored even if the cleanup fails. Every other state is stored only at the end, and only
// when all of its frame updates succeeded.
tPlkError processNmtStateChange(tNmtState newNmtState, tNmtState oldNmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    tPlkError ret = kErrorOk;
    switch (newNmtState)
    {
        case kNmtGsOff:
        case kNmtGsInitialising:
            inst.socRelTimeUs = 0;
            inst.fNetTimeValid = false;
            inst.flag1 = kPlkFrameFlag1Ec;
            inst.nmtState = newNmtState;
            // Only a node that was running has anything to clean up, so a repeated Off or reset
            // does nothing further.
            if (dllk_isRunning(oldNmtState))
                ret = dllknode_cleanupLocalNode(oldNmtState);
            return ret;

        case kNmtGsResetApplication:
        case kNmtGsResetCommunication:
        case kNmtGsResetConfiguration:
            inst.nmtState = newNmtState;
            if (dllk_isRunning(oldNmtState))
                ret = dllknode_cleanupLocalNode(oldNmtState);
            return ret;

        case kNmtCsNotActive:
        case kNmtMsNotActive:
        case kNmtRmsNotActive:
            // Going from one not-active state to another must not set the local node up a second
            // time.
            if (!dllk_isRunning(oldNmtState))
                ret = dllknode_setupLocalNode(newNmtState);
            break;

        case kNmtMsPreOperational1:
        case kNmtCsPreOperational1:
        {
            // In PreOperational1 there is no isochronous cycle: the cycle timer goes, and a 0
            // posted to timesync sync control stops sync.
            hrestimer_deleteTimer(&inst.timerHdlCycle);
            std::uint32_t stop = 0;
            dllk_postEventArg(EventSinkTimesynck, EventTypePdokControlSync, &stop, sizeof(stop));
            if (newNmtState == kNmtMsPreOperational1)
                edrvcyclic_stopCycle(false);
            // The offsets select which buffer of each pair is current, so the frame that is about
            // to be sent is the one refreshed.
            tTxFrameBuffer* pIdent = &inst.aTxBuffer[kDllkTxBufIdentRes + inst.curTxBufferOffsetIdentRes];
            tTxFrameBuffer* pStatus = &inst.aTxBuffer[kDllkTxBufStatusRes + inst.curTxBufferOffsetStatusRes];
            ret = dllkframe_updateFrameIdentRes(pIdent, newNmtState);
            if (ret == kErrorOk)
                ret = dllkframe_updateFrameStatusRes(pStatus, newNmtState);
            // A CN prepares both PRes buffers for PreOperational2 ahead of time, so whichever one
            // is current already carries the next state.
            if (ret == kErrorOk && newNmtState == kNmtCsPreOperational1)
            {
                ret = dllkframe_updateFramePres(&inst.aTxBuffer[kDllkTxBufPres], kNmtCsPreOperational2);
                if (ret == kErrorOk)
                    ret = dllkframe_updateFramePres(&inst.aTxBuffer[kDllkTxBufPres + 1], kNmtCsPreOperational2);
            }
            break;
        }

        case kNmtCsBasicEthernet:
        case kNmtMsBasicEthernet:
            inst.nmtState = newNmtState;
            ret = dllkframe_processFillTx(kDllAsyncReqPrioGeneric, newNmtState);
            break;

        case kNmtCsStopped:
            // Both transmit buffers are marked for update, then both PRes buffers are written with
            // the Stopped state right away.
            inst.updateTxFrame = kDllkUpdateBoth;
            ret = dllkframe_updateFramePres(&inst.aTxBuffer[kDllkTxBufPres], newNmtState);
            if (ret == kErrorOk)
                ret = dllkframe_updateFramePres(&inst.aTxBuffer[kDllkTxBufPres + 1], newNmtState);
            break;

        case kNmtCsPreOperational2:
        case kNmtCsOperational:
        case kNmtMsPreOperational2:
        case kNmtMsOperational:
            inst.updateTxFrame = kDllkUpdateBoth;
            break;

        case kNmtCsReadyToOperate:
        case kNmtMsReadyToOperate:
        {
            // 1 starts timesync sync control, the counterpart of the 0 posted on entry to
            // PreOperational1.
            std::uint32_t start = 1;
            dllk_postEventArg(EventSinkTimesynck, EventTypePdokControlSync, &start, sizeof(start));
            if (newNmtState == kNmtCsReadyToOperate)
                inst.updateTxFrame = kDllkUpdateBoth;
            break;
        }

        default:
            return kErrorNmtInvalidState;
    }
    if (ret != kErrorOk)
        return ret;
    inst.nmtState = newNmtState;
    return kErrorOk;
}

// Refreshes the async response first and returns at once if that fails. In MN cycle states the
// error counters are decremented with true; in CN states from PreOperational2 to Operational they
// are decremented with false. That range test depends on the numeric order of the CN state values.
tPlkError processCycleFinish(tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    tPlkError ret = dllkframe_updateFrameAsyncRes(nmtState);
    if (ret != kErrorOk)
        return ret;
    if (dllk_isMnCycleState(nmtState))
        errhndk_decrementCounters(true);
    else if (nmtState >= kNmtCsPreOperational2 && nmtState <= kNmtCsOperational)
        errhndk_decrementCounters(false);
    // In an MN full cycle with no sync node configured (syncNodeId 0), the sync processing runs
    // here at the end of each cycle.
    if (inst.dllState == kDllStateMnFullCycle && inst.dllConfigParam.syncNodeId == 0)
        ret = dllknode_processSync(nmtState);
    return ret;
}

} // namespace

// Holds the driver's handler lock for the guard's lifetime, so code in its scope never runs
// alongside a frame handler.
tDllkLock::tDllkLock()
{
    edrv_lockHandler();
}

tDllkLock::~tDllkLock()
{
    edrv_unlockHandler();
}

tPlkError dllk_postEventArg(tEventSink sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    return eventk_post(sink, type, pArg, argSize);
}

void dllk_postWarning(tPlkError errorCode, std::uint32_t argument)
{
    // The argument always travels as four bytes under the warning source.
    eventk_postError(kDllkWarningSource, errorCode, sizeof(argument), &argument);
}

tPlkError dllk_postDllError(std::uint32_t errorFlags, unsigned int nodeId, tPlkError errorCode)
{
    tDllErrorRecord record{};
    record.errorFlags = errorFlags;
    record.nodeId = nodeId;
    // The current NMT state goes into the record, so the error handler sees the state in which the
    // error happened.
    record.nmtState = dllkInstance_g.nmtState;
    record.errorCode = errorCode;
    return errhndk_postError(&record);
}

tPlkError dllk_init(void)
{
    // Waits at most kEdrvHandlerLockDeadlineMs for the handler lock; a handler still stuck from an
    // earlier stack blocks the start.
    if (!edrv_lockHandlerWithin(kEdrvHandlerLockDeadlineMs))
    {
        stacklog_write(kLogDllkError,
                       "Stack start: the data link layer's handler lock is still held by a thread of the last stack "
                       "stuck in a frame handler or hook; no new start until it returns");
        return kErrorNoResource;
    }
    // The guard holds the handler lock until return, and the hold taken by the deadline check is
    // released right after it.
    tDllkLock lock;
    edrv_unlockHandler();
    clearInstance();
    resetNodeRecords();
    // Each buffer's number is its own index, which dllk_cbCyclicError reports back in its errors.
    for (std::uint32_t i = 0; i < kDllkTxBufCount; ++i)
        dllkInstance_g.aTxBuffer[i].txBufferNumber = i;
    eventk_registerHandler(EventSinkDllk, dllk_process);
    return kErrorOk;
}

tPlkError dllk_exit(void)
{
    tDllkInstance& inst = dllkInstance_g;
    if (!edrv_lockHandlerWithin(kEdrvHandlerLockDeadlineMs))
    {
        // The thread that holds the lock is inside the data link layer and
        // may still use its frames when it comes back: they stay as they are
        // (kept, not freed); no event and no tick reaches it any more.
        hrestimer_deleteTimer(&inst.timerHdlCycle);
        hrestimer_deleteTimer(&inst.timerHdlCn);
        eventk_registerHandler(EventSinkDllk, nullptr);
        stacklog_write(kLogDllkError,
                       "Stack stop: the data link layer's handler lock was still held %u ms after the stop (a thread "
                       "stuck in a frame handler or hook); the data link layer was left behind as it was",
                       static_cast<unsigned>(kEdrvHandlerLockDeadlineMs));
        // Returns success, so the caller goes on to stop the remaining modules.
        return kErrorOk;
    }
    tDllkLock lock;
    edrv_unlockHandler();
    if (dllk_isRunning(inst.nmtState))
        dllknode_cleanupLocalNode(inst.nmtState);
    hrestimer_deleteTimer(&inst.timerHdlCycle);
    hrestimer_deleteTimer(&inst.timerHdlCn);
    eventk_registerHandler(EventSinkDllk, nullptr);
    clearInstance();
    return kErrorOk;
}

tPlkError dllk_config(const tDllConfigRecord* pDllConfigParam)
{
    if (pDllConfigParam == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isRunning(inst.nmtState))
    {
        // A record with a smaller sizeOfStruct copies only its leading part, and the rest keeps
        // its earlier values. A sizeOfStruct of 0 copies nothing.
        std::size_t size = std::min<std::size_t>(pDllConfigParam->sizeOfStruct, sizeof(tDllConfigRecord));
        std::memcpy(&inst.dllConfigParam, pDllConfigParam, size);
    }
    else
    {
        // While the node is running, only the loss-of-frame tolerance may change; every other
        // field stays as it was configured.
        inst.dllConfigParam.lossOfFrameTolerance = pDllConfigParam->lossOfFrameTolerance;
    }

    const tDllConfigRecord& cfg = inst.dllConfigParam;
    if (cfg.cycleLen != 0 && cfg.lossOfFrameTolerance != 0)
    {
        // Times 1000 turns cycleLen into the nanosecond unit of socTimeoutNs. For example,
        // cycleLen 400 gives 400000 ns, and with a tolerance of 100000 the timeout is 500000.
        inst.socTimeoutNs = static_cast<std::uint64_t>(cfg.cycleLen) * 1000 + cfg.lossOfFrameTolerance;
        std::uint64_t stepNs = static_cast<std::uint64_t>(cfg.cycleLen) * 1000;
        // The same step split into seconds and nanoseconds: 400 gives 0 s and 400000 ns; 2500000
        // gives 2 s and 500000000 ns.
        inst.netTimeStep.sec = static_cast<std::uint32_t>(stepNs / 1000000000u);
        inst.netTimeStep.nsec = static_cast<std::uint32_t>(stepNs % 1000000000u);
    }
    else
    {
        // With either value 0 the timeout is 0, and the net-time step keeps its earlier value.
        inst.socTimeoutNs = 0;
    }
    // An async-only node has no multiplexed cycles, so the count is forced to 0.
    if (cfg.fAsyncOnly != 0)
        inst.dllConfigParam.multipleCycleCnt = 0;
    return kErrorOk;
}

tPlkError dllk_setIdentity(const tDllIdentityRecord* pDllIdentParam)
{
    if (pDllIdentParam == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    std::size_t size = std::min<std::size_t>(pDllIdentParam->sizeOfStruct, sizeof(tDllIdentityRecord));
    std::memcpy(&dllkInstance_g.dllIdentParam, pDllIdentParam, size);
    return kErrorOk;
}

tPlkError dllk_regAsyncHandler(tDllkCbAsync pfnDllkCbAsync)
{
    tDllkLock lock;
    // Only one async handler can be registered; a second registration is refused until the first
    // is removed.
    if (dllkInstance_g.pfnCbAsync != nullptr)
        return kErrorDllCbAsyncRegistered;
    dllkInstance_g.pfnCbAsync = pfnDllkCbAsync;
    return kErrorOk;
}

tPlkError dllk_deregAsyncHandler(tDllkCbAsync pfnDllkCbAsync)
{
    tDllkLock lock;
    // Only the handler now registered can be removed, and the error code is the same as for a
    // double registration.
    if (dllkInstance_g.pfnCbAsync != pfnDllkCbAsync)
        return kErrorDllCbAsyncRegistered;
    dllkInstance_g.pfnCbAsync = nullptr;
    return kErrorOk;
}

tDllkCbSync dllk_regSyncHandler(tDllkCbSync pfnCbSync)
{
    tDllkLock lock;
    // Returns the handler it replaces, so the caller can chain to it or put it back.
    tDllkCbSync pfnPrevious = dllkInstance_g.pfnCbSync;
    dllkInstance_g.pfnCbSync = pfnCbSync;
    return pfnPrevious;
}

tPlkError dllk_regRpdoHandler(tDllkCbProcessRpdo pfnDllkCbProcessRpdo)
{
    tDllkLock lock;
    dllkInstance_g.pfnCbProcessRpdo = pfnDllkCbProcessRpdo;
    return kErrorOk;
}

tPlkError dllk_regTpdoHandler(tDllkCbProcessTpdo pfnDllkCbProcessTpdo)
{
    tDllkLock lock;
    dllkInstance_g.pfnCbProcessTpdo = pfnDllkCbProcessTpdo;
    return kErrorOk;
}

tPlkError dllk_setAsndServiceIdFilter(std::uint8_t serviceId, std::uint8_t filter)
{
    if (serviceId >= kDllMaxAsndServiceIds)
        return kErrorDllInvalidAsndServiceId;
    tDllkLock lock;
    dllkInstance_g.aAsndFilter[serviceId] = filter;
    return kErrorOk;
}

tPlkError dllk_configNode(const tDllNodeInfo* pNodeInfo)
{
    if (pNodeInfo == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    // While the node is running, only the local node's own record may be reconfigured.
    if (dllk_isRunning(inst.nmtState) && pNodeInfo->nodeId != inst.dllConfigParam.nodeId)
        return kErrorInvalidOperation;
    tDllkNodeInfo* pIntNodeInfo = dllknode_getNodeInfo(pNodeInfo->nodeId);
    if (pIntNodeInfo == nullptr)
        return kErrorDllNoNodeInfo;
    // Each payload limit is capped by the configured isochronous maximum for its direction.
    pIntNodeInfo->presPayloadLimit = std::min(pNodeInfo->presPayloadLimit, inst.dllConfigParam.isochrRxMaxPayload);
    pIntNodeInfo->preqPayloadLimit = std::min(pNodeInfo->preqPayloadLimit, inst.dllConfigParam.isochrTxMaxPayload);
    pIntNodeInfo->presTimeoutNs = pNodeInfo->presTimeoutNs;
    pIntNodeInfo->soaFlag1 = kPlkFrameFlag1Er;
    pIntNodeInfo->ecState = 0;
    pIntNodeInfo->ecCount = 0;
    pIntNodeInfo->fSoftDelete = 0;
    pIntNodeInfo->nmtState = kNmtCsNotActive;
    return kErrorOk;
}

tPlkError dllk_addNode(const tDllNodeOpParam* pNodeOpParam)
{
    if (pNodeOpParam == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    // Tells the filter routines whether the stack is running, and so whether the driver's filters
    // must change now.
    bool fUpdateEdrv = dllk_isRunning(inst.nmtState);
    tDllkNodeInfo* pIntNodeInfo = dllknode_getNodeInfo(pNodeOpParam->nodeId);
    switch (pNodeOpParam->opNodeType)
    {
        case kDllNodeOpTypeIsochronous:
            if (pIntNodeInfo == nullptr)
                return kErrorDllNoNodeInfo;
            return dllknode_addNodeIsochronous(pIntNodeInfo);
        case kDllNodeOpTypeFilterPdo:
        case kDllNodeOpTypeFilterHeartbeat:
            if (pIntNodeInfo == nullptr)
                return kErrorDllNoNodeInfo;
            dllknode_addNodeFilter(pIntNodeInfo, pNodeOpParam->opNodeType, fUpdateEdrv);
            return kErrorOk;
        default:
            return kErrorDllInvalidParam;
    }
}

tPlkError dllk_deleteNode(const tDllNodeOpParam* pNodeOpParam)
{
    if (pNodeOpParam == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    bool fUpdateEdrv = dllk_isRunning(inst.nmtState);
    switch (pNodeOpParam->opNodeType)
    {
        case kDllNodeOpTypeIsochronous:
        {
            tDllkNodeInfo* pIntNodeInfo = dllknode_getNodeInfo(pNodeOpParam->nodeId);
            if (pIntNodeInfo == nullptr)
                return kErrorDllNoNodeInfo;
            return dllknode_deleteNodeIsochronous(pIntNodeInfo);
        }
        case kDllNodeOpTypeSoftDelete:
        {
            tDllkNodeInfo* pIntNodeInfo = dllknode_getNodeInfo(pNodeOpParam->nodeId);
            if (pIntNodeInfo == nullptr)
                return kErrorDllNoNodeInfo;
            pIntNodeInfo->fSoftDelete = 1;
            return kErrorOk;
        }
        case kDllNodeOpTypeFilterPdo:
        case kDllNodeOpTypeFilterHeartbeat:
            // The broadcast id removes the filter from every node record rather than looking up
            // one node.
            if (pNodeOpParam->nodeId == kNodeIdBroadcast)
            {
                for (tDllkNodeInfo& node : inst.aNodeInfo)
                    dllknode_deleteNodeFilter(&node, pNodeOpParam->opNodeType, fUpdateEdrv);
                return kErrorOk;
            }
            if (tDllkNodeInfo* pIntNodeInfo = dllknode_getNodeInfo(pNodeOpParam->nodeId))
            {
                dllknode_deleteNodeFilter(pIntNodeInfo, pNodeOpParam->opNodeType, fUpdateEdrv);
                return kErrorOk;
            }
            return kErrorDllNoNodeInfo;
        default:
            return kErrorDllInvalidParam;
    }
}

tPlkError dllk_setFlag1OfNode(unsigned int nodeId, std::uint8_t soaFlag1)
{
    tDllkLock lock;
    tDllkNodeInfo* pNodeInfo = dllknode_getNodeInfo(nodeId);
    if (pNodeInfo == nullptr)
        return kErrorDllNoNodeInfo;
    // Only the Ea and Er bits are kept; every other bit of the argument is dropped.
    pNodeInfo->soaFlag1 = soaFlag1 & (kPlkFrameFlag1Ea | kPlkFrameFlag1Er);
    return kErrorOk;
}

tPlkError dllk_getCnMacAddress(unsigned int nodeId, std::uint8_t* pCnMacAddress)
{
    if (pCnMacAddress == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    tDllkNodeInfo* pNodeInfo = dllknode_getNodeInfo(nodeId);
    if (pNodeInfo == nullptr)
        return kErrorDllNoNodeInfo;
    std::memcpy(pCnMacAddress, pNodeInfo->aMacAddr, 6);
    return kErrorOk;
}

tPlkError dllk_getCurrentCnNodeIdList(const std::uint8_t** ppCnNodeIdList)
{
    if (ppCnNodeIdList == nullptr)
        return kErrorDllInvalidParam;
    tDllkLock lock;
    // At the SoC the running list switched to the new cycle; the other one
    // holds the cycle just finished until the next preparation refills it.
    *ppCnNodeIdList = dllkInstance_g.aCnNodeIdList[dllkInstance_g.curTxBufferList ^ 1];
    return kErrorOk;
}

tPlkError dllk_postEvent(tEventType eventType)
{
    return dllk_postEventArg(EventSinkDllk, eventType, nullptr, 0);
}

tPlkError dllk_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorInvalidEvent;
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    // Each argument is read only after its presence and size are checked. A bad one becomes a
    // warning and still returns success.
    const std::uint8_t* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    bool fArg = pArg != nullptr;
    switch (pEvent->eventType)
    {
        case EventTypeNmtStateChange:
        {
            if (!fArg || pEvent->eventArgSize < 4)
            {
                dllk_postWarning(kErrorEventWrongSize, pEvent->eventType);
                return kErrorOk;
            }
            // Bytes 0-1 hold the new state and bytes 2-3 the old one, both little-endian.
            return processNmtStateChange(static_cast<tNmtState>(ami_getUint16Le(pArg)),
                                         static_cast<tNmtState>(ami_getUint16Le(pArg + 2)));
        }

        case EventTypeNmtEvent:
            if (!fArg || pEvent->eventArgSize < 1)
            {
                dllk_postWarning(kErrorEventWrongSize, pEvent->eventType);
                return kErrorOk;
            }
            // A CN's cycle ends with the SoA it sees; the MN's own cycle ends
            // at its SoC, and an SoA from another station is no cycle of its.
            if (pArg[0] != kNmtEventDllCeSoa || dllk_isMnState(inst.nmtState))
                return kErrorOk;
            return processCycleFinish(inst.nmtState);

        case EventTypeDllkCycleFinish:
            // Clears the pending mark so the next cycle finish can be posted.
            inst.fCycleFinishPosted = false;
            return processCycleFinish(inst.nmtState);

        case EventTypeSync:
            return dllknode_processSync(inst.nmtState);

        case EventTypeDllkFlag1:
            // Raises the update to StatusRes only when nothing is pending, so a pending update of
            // both buffers is not lowered.
            if (inst.updateTxFrame == kDllkUpdateNone)
                inst.updateTxFrame = kDllkUpdateStatusRes;
            return kErrorOk;

        case EventTypeDllkFillTx:
        {
            if (!fArg || pEvent->eventArgSize < 1)
            {
                dllk_postWarning(kErrorEventWrongSize, pEvent->eventType);
                return kErrorOk;
            }
            return dllkframe_processFillTx(pArg[0], inst.nmtState);
        }

        case EventTypeDllkStartReducedCycle:
            return dllknode_startReducedCycle();

        case EventTypeRequestPresForward:
        {
            // A missing or short argument reads as node 0, which falls outside the range 1 to
            // kDllMaxNodes and is reported as a warning.
            std::uint32_t nodeId = (fArg && pEvent->eventArgSize >= 4) ? ami_getUint32Le(pArg) : 0;
            if (nodeId < 1 || nodeId > kDllMaxNodes)
            {
                dllk_postWarning(kErrorInvalidNodeId, nodeId);
                return kErrorOk;
            }
            // Counter index nodeId-1 follows the node-record mapping.
            ++inst.aPresForwardRequests[nodeId - 1];
            return kErrorOk;
        }

        default:
            return kErrorInvalidEvent;
    }
}

tPlkError dllk_cbCyclicError(tPlkError errorCode, tTxFrameBuffer* pTxBuffer)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    // Only an MN runs the driver's cycle, so in any other state the callback reports nothing.
    if (!dllk_isMnState(inst.nmtState))
        return kErrorOk;
    // 0xFFFF stands in the report when the driver passes no buffer.
    std::uint32_t index = pTxBuffer != nullptr ? pTxBuffer->txBufferNumber : 0xFFFF;
    switch (errorCode)
    {
        case kErrorEdrvNoFreeTxDesc:
        case kErrorEdrvCurTxListEmpty:
        case kErrorEdrvTxListNotFinishedYet:
            // These three transmit-list errors count as an exceeded MN cycle time, reported with
            // the buffer number in the node-id slot.
            return dllk_postDllError(kDllErrMnCycTimeExceed, index, errorCode);
        default:
            // Other errors become warnings: the buffer number goes in the upper 16 bits and the
            // DLL state in the lower ones. For example, buffer 3 in state 2 gives 0x00030002.
            dllk_postWarning(errorCode, (index << 16) | inst.dllState);
            return kErrorOk;
    }
}

tNmtState dllk_getNmtState(void)
{
    // Reads the atomic state without the handler lock.
    return static_cast<tNmtState>(dllkInstance_g.nmtState.load());
}

std::uint32_t dllk_getDllState(void)
{
    return dllkInstance_g.dllState;
}
