/*
 * Receives error records from the data link layer as events on the error sink, counts them in the
 * shared counter record of errhndkcal, and turns threshold crossings into history entries for the
 * API sink plus either an NMT cycle error or the removal of a CN. errhndk_postError queues a
 * record, and errhndk_process, registered by errhndk_init, handles each set flag of it in turn.
 * errhndk_decrementCounters lowers the threshold counts of the kinds whose flag process did not
 * record in dllErrorEvents since its previous call, then clears those flags. aMnNodeState keeps,
 * per CN, whether a PRes loss was already counted or led to removal, until errhndk_resetCnError.
 */
#include "stack/kernel/errhndk.h"

#include <cstring>

#include "stack/common/frame.h"
#include "stack/common/nmtdefs.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/eventk.h"

namespace
{

// Per-node state of the loss of PRes within one cycle.
enum : std::uint8_t
{
    // No PRes loss counted since the last errhndk_decrementCounters, so that call may lower the
    // node's threshold count.
    kNodeLossNone       = 0,
    // Loss counted in this cycle; errhndk_decrementCounters turns it back to none without lowering
    // the count.
    kNodeLossCounted    = 1,
    // Threshold reached and node removed; further losses are ignored until errhndk_resetCnError,
    // errhndk_init or errhndk_exit.
    kNodeLossRemoved    = 2,
};

struct tErrhndkInstance
{
    // Bits are set by errhndk_process and read and cleared by errhndk_decrementCounters.
    std::uint32_t dllErrorEvents;        // error flags seen in this cycle
    // Indexed by node id - 1 and holding the node loss states above.
    std::uint8_t aMnNodeState[kDllMaxNodes];
};

tErrhndkInstance instance_l;

tPlkError postEvent(tEventSink sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    return eventk_post(sink, type, pArg, argSize);
}

tPlkError postHistoryEntry(tPlkErrorCode errorCode, const tNetTime& netTime,
                           const void* pAddInfo, std::size_t addInfoSize)
{
    // Value-initialised, so bytes of aAddInfo beyond addInfoSize stay zero; every caller here
    // passes 8 bytes.
    tErrHistoryEntry entry{};
    entry.entryType = kErrHistoryEntryType;
    entry.errorCode = errorCode;
    entry.timeStamp = netTime;
    std::memcpy(entry.aAddInfo, pAddInfo, addInfoSize);
    return postEvent(EventSinkApi, EventTypeHistoryEntry, &entry, sizeof(entry));
}

tPlkError postNmtEvent(tNmtEvent nmtEvent)
{
    // The NMT event goes out as a one-byte argument.
    std::uint8_t arg = nmtEvent;
    return postEvent(EventSinkNmtk, EventTypeNmtEvent, &arg, sizeof(arg));
}

// Takes a CN out of the cycle and tells the NMT MN module why.
tPlkError removeNode(std::uint32_t nodeId, tPlkErrorCode errorCode)
{
    tDllNodeOpParam op{};
    op.nodeId = nodeId;
    op.opNodeType = kDllNodeOpTypeIsochronous;
    // The heartbeat is posted even when deleting the node fails; the delete error then wins over
    // the post error.
    tPlkError ret = dllk_deleteNode(&op);
    tHeartbeatEvent heartbeat{};
    heartbeat.nodeId = nodeId;
    heartbeat.nmtState = kNmtCsNotActive;
    heartbeat.errorCode = errorCode;
    tPlkError retPost = postEvent(EventSinkNmtMnu, EventTypeHeartbeat, &heartbeat, sizeof(heartbeat));
    return ret != kErrorOk ? ret : retPost;
}

// One error of a kind: returns true when the threshold was reached (the
// threshold count is then back at 0).
bool countError(tErrorCounterTriplet& triplet)
{
    // The cumulative count rises even with threshold 0, where the threshold count never moves.
    ++triplet.cumulativeCnt;
    std::uint32_t threshold = triplet.threshold;
    if (threshold == 0)
        return false;
    // With threshold 15: the first error gives 0 + 8 = 8, a good cycle lowers it to 7, a second
    // error gives 15 >= 15, so the count resets to 0 and true is returned.
    std::uint32_t count = triplet.thresholdCnt + 8;
    if (count >= threshold)
    {
        triplet.thresholdCnt = 0;
        return true;
    }
    triplet.thresholdCnt = count;
    return false;
}

void decrement(std::atomic<std::uint32_t>& thresholdCnt)
{
    // Stops at 0, so good cycles never wrap the count.
    if (thresholdCnt != 0)
        --thresholdCnt;
}

// Counting with a cycle error at the threshold. The reaction happens even
// when the history entry could not be posted; that error is returned.
tPlkError countCycleError(tErrorCounterTriplet& triplet, tPlkErrorCode historyCode, const tNetTime& netTime)
{
    if (!countError(triplet))
        return kErrorOk;
    // Cycle errors carry eight zero bytes of additional information.
    const std::uint8_t aNoInfo[8] = {};
    tPlkError retHistory = postHistoryEntry(historyCode, netTime, aNoInfo, sizeof(aNoInfo));
    tPlkError ret = postNmtEvent(kNmtEventNmtCycleError);
    return retHistory != kErrorOk ? retHistory : ret;
}

bool isMnCycleState(std::uint16_t nmtState)
{
    return nmtState >= kNmtMsPreOperational1 && nmtState <= kNmtMsOperational;
}

bool isCnNodeId(std::uint32_t nodeId)
{
    return nodeId >= 1 && nodeId <= kDllMaxNodes;
}

tPlkError processInvalidFormat(const tDllErrorRecord& rec, const tNetTime& netTime)
{
    // The first byte holds the node id, the other seven are zero.
    std::uint8_t aInfo[8] = {static_cast<std::uint8_t>(rec.nodeId)};
    tPlkError retHistory = postHistoryEntry(E_DLL_INVALID_FORMAT, netTime, aInfo, sizeof(aInfo));
    tPlkError ret = kErrorOk;
    // While the MN is between PreOperational1 and Operational, a valid CN id is taken out of the
    // cycle; in any other state an internal communication error goes to NMT, whatever the node id.
    if (isMnCycleState(rec.nmtState))
    {
        if (isCnNodeId(rec.nodeId))
            ret = removeNode(rec.nodeId, E_DLL_INVALID_FORMAT);
    }
    else
        ret = postNmtEvent(kNmtEventInternComError);
    return retHistory != kErrorOk ? retHistory : ret;
}

tPlkError processCycleExceeded(const tDllErrorRecord& rec, const tNetTime& netTime)
{
    tErrorCounterTriplet& triplet = errhndkcal_getMemPtr()->mnCycTimeExceed;
    std::uint8_t aInfo[8] = {};
    // The low 16 bits of the error code fill the first two info bytes in host byte order.
    std::uint16_t code = static_cast<std::uint16_t>(rec.errorCode);
    std::memcpy(aInfo, &code, sizeof(code));
    // Set before counting, so the next errhndk_decrementCounters leaves this threshold count
    // alone.
    instance_l.dllErrorEvents |= kDllErrMnCycTimeExceed;
    // Below the threshold only a plain history entry is posted; at the threshold the threshold
    // code is used and an NMT cycle error follows.
    if (!countError(triplet))
        return postHistoryEntry(E_DLL_CYCLE_EXCEED, netTime, aInfo, sizeof(aInfo));
    tPlkError retHistory = postHistoryEntry(E_DLL_CYCLE_EXCEED_TH, netTime, aInfo, sizeof(aInfo));
    tPlkError ret = postNmtEvent(kNmtEventNmtCycleError);
    return retHistory != kErrorOk ? retHistory : ret;
}

tPlkError processLossOfPres(const tDllErrorRecord& rec, const tNetTime& netTime)
{
    // The node id comes with the error; an id outside 1..254 indexes nothing.
    if (!isCnNodeId(rec.nodeId))
        return kErrorInvalidNodeId;
    std::uint8_t& state = instance_l.aMnNodeState[rec.nodeId - 1];
    // A counted or removed node ignores further losses; for a removed node this lasts until
    // errhndk_resetCnError.
    if (state != kNodeLossNone)
        return kErrorOk;
    tErrorCounterTriplet& triplet = errhndkcal_getMemPtr()->aMnCnLossPres[rec.nodeId - 1];
    // Also with threshold 0 the state marks the cycle, so two losses in
    // one cycle count once.
    if (!countError(triplet))
    {
        state = kNodeLossCounted;
        return kErrorOk;
    }
    state = kNodeLossRemoved;
    std::uint8_t aInfo[8] = {static_cast<std::uint8_t>(rec.nodeId)};
    tPlkError retHistory = postHistoryEntry(E_DLL_LOSS_PRES_TH, netTime, aInfo, sizeof(aInfo));
    tPlkError ret = removeNode(rec.nodeId, E_DLL_LOSS_PRES_TH);
    return retHistory != kErrorOk ? retHistory : ret;
}

// Keeps the first error of a record while its later steps still run.
void keepFirst(tPlkError& ret, tPlkError stepRet)
{
    if (ret == kErrorOk)
        ret = stepRet;
}

} // namespace

tPlkError errhndk_init(void)
{
    // Flags and node states are cleared before the counters, and the handler is registered only
    // when counter setup succeeded.
    instance_l = tErrhndkInstance{};
    tPlkError ret = errhndkcal_init();
    if (ret != kErrorOk)
        return ret;
    return eventk_registerHandler(EventSinkErrk, errhndk_process);
}

tPlkError errhndk_exit(void)
{
    instance_l = tErrhndkInstance{};
    return errhndkcal_exit();
}

tErrorCounterObjects* errhndk_getMemPtr(void)
{
    return errhndkcal_getMemPtr();
}

tPlkError errhndk_postError(const tDllErrorRecord* pDllErrorRecord)
{
    if (pDllErrorRecord == nullptr)
        return kErrorInvalidInstanceParam;
    // The record is copied into the event; the counting happens later, when errhndk_process
    // handles it.
    return postEvent(EventSinkErrk, EventTypeDllError, pDllErrorRecord, sizeof(*pDllErrorRecord));
}

tPlkError errhndk_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr || pEvent->eventType != EventTypeDllError)
        return kErrorInvalidEvent;
    // The size check guards the copy of a full record below.
    if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < sizeof(tDllErrorRecord))
        return kErrorEventWrongSize;
    tDllErrorRecord rec;
    std::memcpy(&rec, pEvent->pEventArg, sizeof(rec));
    const tNetTime& netTime = pEvent->netTime;
    tErrorCounterObjects* pObj = errhndkcal_getMemPtr();
    // Every set flag is handled even after a failure; ret keeps the first error.
    tPlkError ret = kErrorOk;

    if (rec.errorFlags & kDllErrCnLossSoc)
    {
        // The flag is marked only with a threshold set; with threshold 0 the threshold count stays
        // 0, so the decrement changes nothing.
        if (pObj->cnLossSoc.threshold != 0)
            instance_l.dllErrorEvents |= kDllErrCnLossSoc;
        keepFirst(ret, countCycleError(pObj->cnLossSoc, E_DLL_LOSS_SOC_TH, netTime));
    }
    // Loss of PReq sets no flag: its threshold count drops by 1 per record with
    // kDllErrCnPreqReceived, not in errhndk_decrementCounters.
    if (rec.errorFlags & kDllErrCnLossPreq)
        keepFirst(ret, countCycleError(pObj->cnLossPreq, E_DLL_LOSS_PREQ_TH, netTime));
    if (rec.errorFlags & kDllErrCnPreqReceived)
        decrement(pObj->cnLossPreq.thresholdCnt);
    if (rec.errorFlags & kDllErrCnCrc)
    {
        instance_l.dllErrorEvents |= kDllErrCnCrc;
        keepFirst(ret, countCycleError(pObj->cnCrcErr, E_DLL_CRC_TH, netTime));
    }
    if (rec.errorFlags & kDllErrInvalidFormat)
        keepFirst(ret, processInvalidFormat(rec, netTime));
    if (rec.errorFlags & kDllErrMnCrc)
    {
        instance_l.dllErrorEvents |= kDllErrMnCrc;
        // MN and CN CRC errors post the same history code.
        keepFirst(ret, countCycleError(pObj->mnCrcErr, E_DLL_CRC_TH, netTime));
    }
    if (rec.errorFlags & kDllErrMnCycTimeExceed)
        keepFirst(ret, processCycleExceeded(rec, netTime));
    if (rec.errorFlags & kDllErrMnCnLossPres)
        keepFirst(ret, processLossOfPres(rec, netTime));
    return ret;
}

tPlkError errhndk_decrementCounters(bool fMnCycle)
{
    tErrorCounterObjects* pObj = errhndkcal_getMemPtr();
    // An MN cycle lowers only the MN counters, any other cycle only the CN counters.
    if (fMnCycle)
    {
        const std::uint8_t* pList = nullptr;
        if (dllk_getCurrentCnNodeIdList(&pList) == kErrorOk && pList != nullptr)
        {
            // The list ends at the first 0 entry or after kDllMaxNodes entries.
            for (unsigned i = 0; i < kDllMaxNodes && pList[i] != 0; ++i)
            {
                unsigned nodeId = pList[i];
                if (!isCnNodeId(nodeId))
                    continue;
                std::uint8_t& state = instance_l.aMnNodeState[nodeId - 1];
                // Nodes without a loss lower their count, counted nodes go back to none without
                // lowering it, and removed nodes keep both state and count.
                if (state == kNodeLossNone)
                    decrement(pObj->aMnCnLossPres[nodeId - 1].thresholdCnt);
                else if (state == kNodeLossCounted)
                    state = kNodeLossNone;
            }
        }
        if (!(instance_l.dllErrorEvents & kDllErrMnCrc))
            decrement(pObj->mnCrcErr.thresholdCnt);
        if (!(instance_l.dllErrorEvents & kDllErrMnCycTimeExceed))
            decrement(pObj->mnCycTimeExceed.thresholdCnt);
    }
    else
    {
        if (!(instance_l.dllErrorEvents & kDllErrCnLossSoc))
            decrement(pObj->cnLossSoc.thresholdCnt);
        if (!(instance_l.dllErrorEvents & kDllErrCnCrc))
            decrement(pObj->cnCrcErr.thresholdCnt);
    }
    // Both branches clear all flags, so flags of the other role set in this cycle are dropped.
    instance_l.dllErrorEvents = 0;
    return kErrorOk;
}

tPlkError errhndk_resetCnError(unsigned int nodeId)
{
    if (!isCnNodeId(nodeId))
        return kErrorInvalidNodeId;
    // Only the loss state is reset; the node's counters stay as they are.
    instance_l.aMnNodeState[nodeId - 1] = kNodeLossNone;
    return kErrorOk;
}
