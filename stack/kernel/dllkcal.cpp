/*
 * Kernel-side queue layer between the data link layer and the user side. It owns three transmit
 * queues (NMT, generic, sync), all obtained from one circular-buffer interface, and four rings of
 * 32-bit node ids with per-node counters. dllkcal_init must run before any other call, and
 * dllkcal_exit frees everything under the handler lock. Events from the user side reach
 * dllkcal_process on the kernel event thread, which takes the lock and forwards them to dllk_*
 * calls. The DLL pulls frames with dllkcal_getAsyncTxCount and dllkcal_getAsyncTxFrame, and asks
 * dllkcal_getSoaRequest which service and node the next SoA carries; that choice rotates over six
 * steps.
 */
#include "stack/kernel/dllkcal.h"

#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/common/stacklog.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/eventk.h"
#include "stack/os/edrv.h"

namespace
{

// Request rings: one 32-bit node id per invitation.
enum eReqRing : unsigned
{
    kReqRingNmt         = 0,   // NMT-request invitations
    kReqRingGeneric     = 1,   // unspecified invitations
    kReqRingIdent       = 2,
    kReqRingStatus      = 3,
    kReqRingCount       = 4,
};
// Size handed to circbuf_alloc for each of the four request rings.
constexpr std::size_t kReqRingSize = 2048;
// Steps of the SoA scheduler in dllkcal_getSoaRequest: 0 generic, 1 NMT, 2 the caller's preset
// service, 3 IdentRequest, 4 StatusRequest, 5 sync request.
constexpr unsigned kSchedulerSteps = 6;
// IdentRequests or StatusRequests one node may have queued at a time. A
// device that keeps its EC clear is asked again after every answer, by the
// EC handshake and by the boot-up alike: two requests in, one SoA out, so
// without a bound its backlog grows until the ring is full and every later
// request fails. A request beyond the bound adds nothing: the node is asked
// anyway, as often and as soon. The bound lies well above the backlog a
// conformant device's handshake leaves (a few entries), so such a device
// sees the same SoA frames as before.
constexpr std::uint32_t kMaxQueuedRequestsPerNode = 16;

// All arrays indexed by node are indexed by nodeId - 1 and cover node ids 1..kDllMaxNodes.
struct tDllkCalInstance
{
    const tDllCalFuncIntf* pTxNmtFuncs;
    const tDllCalFuncIntf* pTxGenFuncs;
    const tDllCalFuncIntf* pTxSyncFuncs;
    tDllCalQueueInstance* pTxNmtQueue;
    tDllCalQueueInstance* pTxGenQueue;
    tDllCalQueueInstance* pTxSyncQueue;
    tCircBufInstance* apReqRing[kReqRingCount];
    // Outstanding NMT or generic invitations per node, as last reported through
    // dllkcal_setAsyncPendingRequests and lowered by acks.
    std::uint32_t aPendingNmt[kDllMaxNodes];
    std::uint32_t aPendingGen[kDllMaxNodes];
    std::uint32_t aQueuedIdent[kDllMaxNodes];   // entries of the node in the IdentRequest ring
    std::uint32_t aQueuedStatus[kDllMaxNodes];  // entries of the node in the StatusRequest ring
    // Scheduler step to try first on the next dllkcal_getSoaRequest call, 0..kSchedulerSteps-1; it
    // persists between calls so that services take turns.
    unsigned nextStep;
    unsigned nodeId;
    // Byte index and bit mask of this node in the node list of an extended NMT command, set only
    // after a successful config. Example: node 10 gives byte 1 and mask 0x04.
    unsigned nodeListByte;
    std::uint8_t nodeListMask;
    tDllkCalStatistics statistics;
};

// The single instance; releaseQueues resets it to a value-initialised state, so a null pointer
// marks a queue or ring that is absent.
tDllkCalInstance instance_l;

// Events of the plain NMT commands; extended forms are these plus 0x20.
struct tNmtCmdEvent
{
    std::uint8_t command;
    tNmtEvent event;
};

// Searched linearly by findCommand; the extended commands reuse these entries after subtracting
// kNmtCmdExtendedOffset.
const tNmtCmdEvent kNmtCmdEvents[] = {
    {kNmtCmdStartNode, kNmtEventStartNode},
    {kNmtCmdStopNode, kNmtEventStopNode},
    {kNmtCmdEnterPreOperational2, kNmtEventEnterPreOperational2},
    {kNmtCmdEnableReadyToOperate, kNmtEventEnableReadyToOperate},
    {kNmtCmdResetNode, kNmtEventResetNode},
    {kNmtCmdResetCommunication, kNmtEventResetCom},
    {kNmtCmdResetConfiguration, kNmtEventResetConfig},
    {kNmtCmdSwReset, kNmtEventSwReset},
};

// Commands that are recognised but need no NMT event: for these dllkcal_nmtCmdReceived still posts
// kNmtEventNoEvent rather than the unknown-command event.
const std::uint8_t kNmtInfoServices[] = {kNmtCmdNetHostNameSet,       kNmtCmdFlushArpEntry,
                                          kNmtCmdPublishConfiguredNodes, kNmtCmdPublishActiveNodes,
                                          kNmtCmdPublishPreOperational1, kNmtCmdPublishPreOperational2,
                                          kNmtCmdPublishReadyToOperate,  kNmtCmdPublishOperational,
                                          kNmtCmdPublishStopped,         kNmtCmdPublishEmergencyNew,
                                          kNmtCmdPublishTime,            kNmtCmdInvalidService};

constexpr std::uint8_t kNmtEventUnknownCommand = 0x40;
constexpr std::uint8_t kNmtEventMissingFrame = 0x41;

// Returns the table entry for command, or nullptr when the table has none.
const tNmtCmdEvent* findCommand(std::uint8_t command)
{
    const auto* it = std::find_if(std::begin(kNmtCmdEvents), std::end(kNmtCmdEvents),
                                  [command](const tNmtCmdEvent& e) { return e.command == command; });
    return it != std::end(kNmtCmdEvents) ? it : nullptr;
}

// The count of a node's entries in the IdentRequest or StatusRequest ring;
// none for the invitation rings, which their pending counters bound.
std::uint32_t* queuedCount(unsigned ring, unsigned int nodeId)
{
    // No range check here: every caller has already confined nodeId to 1..kDllMaxNodes.
    if (ring == kReqRingIdent)
        return &instance_l.aQueuedIdent[nodeId - 1];
    if (ring == kReqRingStatus)
        return &instance_l.aQueuedStatus[nodeId - 1];
    return nullptr;
}

// Pops one node id from the ring. It returns false when the ring is absent, the read fails or is
// short, or the id is out of range; an out-of-range entry is consumed all the same. The id is
// stored before the range check. Lowering the queued count keeps it equal to the node's entries in
// the ring, which the bound in dllkcal_issueRequest relies on.
bool readNodeId(unsigned ring, unsigned int* pNodeId)
{
    tCircBufInstance* pRing = instance_l.apReqRing[ring];
    if (pRing == nullptr)
        return false;
    std::uint32_t nodeId = 0;
    std::size_t size = 0;
    if (circbuf_readData(pRing, &nodeId, sizeof(nodeId), &size) != kCircBufOk || size != sizeof(nodeId))
        return false;
    *pNodeId = nodeId;
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return false;
    std::uint32_t* pQueued = queuedCount(ring, nodeId);
    if (pQueued != nullptr && *pQueued != 0)
        --*pQueued;
    return true;
}

// False when the ring is absent or circbuf_writeData does not succeed, for example when the ring
// is full.
bool writeNodeId(unsigned ring, unsigned int nodeId)
{
    tCircBufInstance* pRing = instance_l.apReqRing[ring];
    std::uint32_t value = nodeId;
    return pRing != nullptr && circbuf_writeData(pRing, &value, sizeof(value)) == kCircBufOk;
}

// Takes a sync request into the SoA; false when none waits.
bool takeSyncRequest(unsigned int* pNodeId, tSoaFrame* pSoaPayload)
{
    // Reads one block from the sync queue. Words 1 to 3 go little-endian into the SoA's sync
    // request, and bit 5 of the control word also copies the node's MAC address. Bit 31 adds the
    // node as isochronous; failing that, bit 30 deletes it. Those node operations run even when
    // pSoaPayload is null. A block whose node id is out of range is dropped and false returned.
    tDllkCalInstance& inst = instance_l;
    if (inst.pTxSyncQueue == nullptr)
        return false;
    std::uint32_t aWord[4] = {};
    std::uint32_t size = sizeof(aWord);
    if (inst.pTxSyncFuncs->pfnGetDataBlock(inst.pTxSyncQueue, aWord, &size) != kErrorOk || size < 4)
        return false;
    unsigned int nodeId = aWord[0];
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return false;
    std::uint32_t syncControl = aWord[1];
    if (pSoaPayload != nullptr)
    {
        ami_setUint32Le(&pSoaPayload->syncRequest.syncControl, syncControl);
        ami_setUint32Le(&pSoaPayload->syncRequest.presTimeFirst, aWord[2]);
        ami_setUint32Le(&pSoaPayload->syncRequest.presFallBackTimeout, aWord[3]);
        if ((syncControl & (1u << 5)) != 0)
            dllk_getCnMacAddress(nodeId, pSoaPayload->syncRequest.aDestMacAddress);
    }
    tDllNodeOpParam op{nodeId, kDllNodeOpTypeIsochronous};
    if ((syncControl & (1u << 31)) != 0)
        dllk_addNode(&op);
    else if ((syncControl & (1u << 30)) != 0)
        dllk_deleteNode(&op);
    *pNodeId = nodeId;
    return true;
}

// Typed view of an event argument, or nullptr when the argument is absent or shorter than T, so no
// field is read beyond what the sender passed.
template <typename T>
const T* eventArg(const tStackEvent* pEvent)
{
    if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < sizeof(T))
        return nullptr;
    return static_cast<const T*>(pEvent->pEventArg);
}

// Frees the queues and rings; caller holds the handler lock.
void releaseQueues(tDllkCalInstance& inst)
{
    if (inst.pTxNmtQueue != nullptr)
        inst.pTxNmtFuncs->pfnDelInstance(inst.pTxNmtQueue);
    if (inst.pTxGenQueue != nullptr)
        inst.pTxGenFuncs->pfnDelInstance(inst.pTxGenQueue);
    if (inst.pTxSyncQueue != nullptr)
        inst.pTxSyncFuncs->pfnDelInstance(inst.pTxSyncQueue);
    for (tCircBufInstance* pRing : inst.apReqRing)
        if (pRing != nullptr)
            circbuf_free(pRing);
    inst = tDllkCalInstance{};
}

constexpr std::uint32_t kLogDllkCalError = 0x00000001;  // COM, error

} // namespace

tPlkError dllkcal_init(void)
{
    tDllkCalInstance& inst = instance_l;
    {
        // What a stop left behind to a stuck thread: that thread has
        // returned, or the data link layer's start would have been refused.
        tDllkLock lock;
        // Every queue and ring is released first, so a failed earlier init or a stop that left
        // queues behind leaks nothing into this start.
        releaseQueues(inst);
    }
    // One interface serves all three queues, so the three function-table fields hold the same
    // pointer.
    inst.pTxNmtFuncs = inst.pTxGenFuncs = inst.pTxSyncFuncs = dllkcalcircbuf_getInterface();
    tPlkError ret = inst.pTxNmtFuncs->pfnAddInstance(&inst.pTxNmtQueue, kDllCalQueueTxNmt);
    if (ret == kErrorOk)
        ret = inst.pTxGenFuncs->pfnAddInstance(&inst.pTxGenQueue, kDllCalQueueTxGen);
    if (ret == kErrorOk)
        ret = inst.pTxSyncFuncs->pfnAddInstance(&inst.pTxSyncQueue, kDllCalQueueTxSync);
    // Rings take consecutive buffer ids from kCircBufIdDllReqFirst. The first failure stops the
    // loop, and whatever was allocated stays until the next init or exit releases it.
    for (unsigned ring = 0; ret == kErrorOk && ring < kReqRingCount; ++ring)
    {
        if (circbuf_alloc(static_cast<std::uint8_t>(kCircBufIdDllReqFirst + ring), kReqRingSize,
                          &inst.apReqRing[ring]) != kCircBufOk)
            ret = kErrorNoResource;
    }
    if (ret != kErrorOk)
        return ret;
    // The event handler is registered only after every queue and ring exists.
    eventk_registerHandler(EventSinkDllkCal, dllkcal_process);
    return kErrorOk;
}

tPlkError dllkcal_exit(void)
{
    // Deregistering first keeps new events from reaching dllkcal_process while the queues are
    // freed.
    eventk_registerHandler(EventSinkDllkCal, nullptr);
    if (!edrv_lockHandlerWithin(kEdrvHandlerLockDeadlineMs))
    {
        // A thread stuck in the data link layer may still take frames from
        // these queues: they stay until the next start frees them.
        stacklog_write(kLogDllkCalError,
                       "Stack stop: the data link layer's queues were left behind to a thread stuck with its "
                       "handler lock");
        // The stop still reports success: the queues are not released here.
        return kErrorOk;
    }
    // The handler lock is recursive, so taking it again through tDllkLock lets the timed
    // acquisition be dropped while the lock stays held during releaseQueues.
    tDllkLock lock;
    edrv_unlockHandler();
    releaseQueues(instance_l);
    return kErrorOk;
}

tPlkError dllkcal_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorInvalidEvent;
    // Every event is handled under the handler lock, because the dllk_* calls below share state
    // with the capture, timer and delay threads.
    tDllkLock lock;
    tDllkCalInstance& inst = instance_l;
    tPlkError ret = kErrorOk;
    switch (pEvent->eventType)
    {
        case EventTypeDllkServFilter:
        {
            const std::uint8_t* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
            // A filter event carries two bytes, the service id then the filter; a shorter argument
            // is ignored without a warning.
            if (pArg == nullptr || pEvent->eventArgSize < 2)
                break;
            ret = dllk_setAsndServiceIdFilter(pArg[0], pArg[1]);
            break;
        }
        case EventTypeDllkIdentity:
        {
            if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < 4)
                break;
            tDllIdentityRecord record{};
            // Copies at most sizeof(record), so a short argument leaves the remaining fields zero.
            // The claimed size is then clamped to the bytes actually sent: an argument of 20 bytes
            // that claims 64 is passed on as 20.
            std::memcpy(&record, pEvent->pEventArg, std::min<std::size_t>(pEvent->eventArgSize, sizeof(record)));
            record.sizeOfStruct = std::min<std::uint32_t>(record.sizeOfStruct, pEvent->eventArgSize);
            // Identity and config errors go back to the caller directly instead of becoming
            // warnings.
            return dllk_setIdentity(&record);
        }
        case EventTypeDllkConfig:
        {
            if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < 6)
                break;
            tDllConfigRecord record{};
            std::memcpy(&record, pEvent->pEventArg, std::min<std::size_t>(pEvent->eventArgSize, sizeof(record)));
            record.sizeOfStruct = std::min<std::uint32_t>(record.sizeOfStruct, pEvent->eventArgSize);
            ret = dllk_config(&record);
            if (ret == kErrorOk)
            {
                // Caches this node's bit position for the node lists of extended NMT commands,
                // only once dllk_config has accepted the record.
                inst.nodeId = record.nodeId;
                inst.nodeListByte = record.nodeId / 8;
                inst.nodeListMask = static_cast<std::uint8_t>(1u << (record.nodeId % 8));
            }
            return ret;
        }
        case EventTypeDllkIssueReq:
            if (const auto* pReq = eventArg<tDllCalIssueRequest>(pEvent))
                ret = dllkcal_issueRequest(pReq->service, pReq->nodeId, pReq->soaFlag1);
            else
                ret = kErrorDllInvalidParam;
            break;
        case EventTypeDllkAddNode:
            if (const auto* pOp = eventArg<tDllNodeOpParam>(pEvent))
                ret = dllk_addNode(pOp);
            else
                ret = kErrorDllInvalidParam;
            break;
        case EventTypeDllkDelNode:
            if (const auto* pOp = eventArg<tDllNodeOpParam>(pEvent))
                ret = dllk_deleteNode(pOp);
            else
                ret = kErrorDllInvalidParam;
            break;
        case EventTypeDllkConfigNode:
            if (const auto* pNode = eventArg<tDllNodeInfo>(pEvent))
                ret = dllk_configNode(pNode);
            else
                ret = kErrorDllInvalidParam;
            break;
        default:
            // Unknown event types are the only case reported as an error without a warning.
            return kErrorInvalidEvent;
    }
    // A bad parameter of one event is the sender's fault: a warning, the
    // DLL goes on.
    if (ret != kErrorOk)
        dllk_postWarning(ret, pEvent->eventType);
    return kErrorOk;
}

tPlkError dllkcal_getAsyncTxCount(std::uint8_t* pPriority, std::uint32_t* pCount)
{
    if (pPriority == nullptr || pCount == nullptr)
        return kErrorDllInvalidParam;
    tDllkCalInstance& inst = instance_l;
    std::uint32_t nmtCount = 0;
    std::uint32_t genCount = 0;
    if (inst.pTxNmtQueue != nullptr)
        inst.pTxNmtFuncs->pfnGetDataBlockCount(inst.pTxNmtQueue, &nmtCount);
    if (inst.pTxGenQueue != nullptr)
        inst.pTxGenFuncs->pfnGetDataBlockCount(inst.pTxGenQueue, &genCount);
    inst.statistics.maxTxFrameCountNmt = std::max(inst.statistics.maxTxFrameCountNmt, nmtCount);
    inst.statistics.maxTxFrameCountGen = std::max(inst.statistics.maxTxFrameCountGen, genCount);
    if (nmtCount > 0)
    {
        *pPriority = kDllAsyncReqPrioNmt;
        *pCount = nmtCount;
    }
    else
    {
        *pPriority = kDllAsyncReqPrioGeneric;
        *pCount = genCount;
    }
    return kErrorOk;
}

tPlkError dllkcal_getAsyncTxFrame(void* pFrame, std::uint32_t* pFrameSize, std::uint8_t priority)
{
    tDllkCalInstance& inst = instance_l;
    // Any priority other than NMT selects the generic queue.
    bool fNmt = priority == kDllAsyncReqPrioNmt;
    tDllCalQueueInstance* pQueue = fNmt ? inst.pTxNmtQueue : inst.pTxGenQueue;
    if (pQueue == nullptr)
        return kErrorInvalidInstanceParam;
    return (fNmt ? inst.pTxNmtFuncs : inst.pTxGenFuncs)->pfnGetDataBlock(pQueue, pFrame, pFrameSize);
}

tPlkError dllkcal_asyncFrameReceived(const tFrameInfo* pFrameInfo)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr)
        return kErrorDllInvalidParam;
    // The length handed on to the user-side event is capped at kPlkFrameMaxSize.
    return dllk_postEventArg(EventSinkDlluCal, EventTypeAsndRx, pFrameInfo->pFrame,
                             std::min(pFrameInfo->frameSize, kPlkFrameMaxSize));
}

tPlkError dllkcal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr)
        return kErrorDllInvalidParam;
    tPlkError ret;
    if (priority == kDllAsyncReqPrioNmt)
    {
        ret = dllkcal_writeAsyncFrame(pFrameInfo, kDllCalQueueTxNmt);
    }
    else
    {
        // A generic frame is queued only with EtherType 0 or the POWERLINK type; any other frame
        // is neither queued nor announced by an event.
        std::uint16_t etherType = ami_getUint16Be(&pFrameInfo->pFrame->etherType);
        if (etherType != 0 && etherType != kEtherTypePlk)
            return 1;
        ret = dllkcal_writeAsyncFrame(pFrameInfo, kDllCalQueueTxGen);
    }
    if (ret != kErrorOk)
        return ret;
    // Once the frame is queued, the FillTx event tells the DLL which priority has a new frame to
    // prepare.
    return dllk_postEventArg(EventSinkDllk, EventTypeDllkFillTx, &priority, sizeof(priority));
}

tPlkError dllkcal_writeAsyncFrame(const tFrameInfo* pFrameInfo, std::uint32_t queue)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr)
        return kErrorDllInvalidParam;
    tDllkCalInstance& inst = instance_l;
    // Routes the frame to the queue named by queue; an unknown queue id or an absent queue is
    // refused without writing anything.
    switch (queue)
    {
        case kDllCalQueueTxNmt:
            if (inst.pTxNmtQueue == nullptr)
                return kErrorInvalidInstanceParam;
            return inst.pTxNmtFuncs->pfnInsertDataBlock(inst.pTxNmtQueue, pFrameInfo->pFrame, pFrameInfo->frameSize);
        case kDllCalQueueTxGen:
            if (inst.pTxGenQueue == nullptr)
                return kErrorInvalidInstanceParam;
            return inst.pTxGenFuncs->pfnInsertDataBlock(inst.pTxGenQueue, pFrameInfo->pFrame, pFrameInfo->frameSize);
        case kDllCalQueueTxSync:
            if (inst.pTxSyncQueue == nullptr)
                return kErrorInvalidInstanceParam;
            return inst.pTxSyncFuncs->pfnInsertDataBlock(inst.pTxSyncQueue, pFrameInfo->pFrame,
                                                         pFrameInfo->frameSize);
        default:
            return kErrorDllInvalidParam;
    }
}

tPlkError dllkcal_clearAsyncBuffer(void)
{
    tDllkCalInstance& inst = instance_l;
    if (inst.pTxNmtQueue != nullptr)
        inst.pTxNmtFuncs->pfnResetDataBlockQueue(inst.pTxNmtQueue);
    if (inst.pTxGenQueue != nullptr)
        inst.pTxGenFuncs->pfnResetDataBlockQueue(inst.pTxGenQueue);
    return kErrorOk;
}

tPlkError dllkcal_clearAsyncQueues(void)
{
    tDllkCalInstance& inst = instance_l;
    if (inst.pTxSyncQueue != nullptr)
        inst.pTxSyncFuncs->pfnResetDataBlockQueue(inst.pTxSyncQueue);
    for (tCircBufInstance* pRing : inst.apReqRing)
        if (pRing != nullptr)
            circbuf_reset(pRing);
    std::fill(std::begin(inst.aQueuedIdent), std::end(inst.aQueuedIdent), 0u);
    std::fill(std::begin(inst.aQueuedStatus), std::end(inst.aQueuedStatus), 0u);
    inst.nextStep = 0;
    return kErrorOk;
}

tPlkError dllkcal_getStatistics(const tDllkCalStatistics** ppStatistics)
{
    if (ppStatistics == nullptr)
        return kErrorDllInvalidParam;
    tDllkCalInstance& inst = instance_l;
    std::uint8_t priority = 0;
    std::uint32_t count = 0;
    // Called only for its side effect of raising the maximum counts; the priority and count it
    // returns are not used.
    dllkcal_getAsyncTxCount(&priority, &count);
    inst.statistics.curTxFrameCountNmt = 0;
    inst.statistics.curTxFrameCountGen = 0;
    if (inst.pTxNmtQueue != nullptr)
        inst.pTxNmtFuncs->pfnGetDataBlockCount(inst.pTxNmtQueue, &inst.statistics.curTxFrameCountNmt);
    if (inst.pTxGenQueue != nullptr)
        inst.pTxGenFuncs->pfnGetDataBlockCount(inst.pTxGenQueue, &inst.statistics.curTxFrameCountGen);
    *ppStatistics = &inst.statistics;
    return kErrorOk;
}

// Queues an IdentRequest or StatusRequest for a node. A soaFlag1 of 0xFF leaves the node's flag
// unchanged.
tPlkError dllkcal_issueRequest(std::uint32_t service, unsigned int nodeId, std::uint8_t soaFlag1)
{
    if (service != kSoaServiceIdentRequest && service != kSoaServiceStatusRequest)
        return kErrorDllInvalidParam;
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return kErrorInvalidNodeId;
    if (soaFlag1 != 0xFF)
        dllk_setFlag1OfNode(nodeId, soaFlag1);
    unsigned ring = service == kSoaServiceIdentRequest ? kReqRingIdent : kReqRingStatus;
    std::uint32_t& queued = *queuedCount(ring, nodeId);
    // At the bound the request is accepted and dropped: node 5 with 16 queued adds nothing and
    // gets kErrorOk.
    if (queued >= kMaxQueuedRequestsPerNode)
        return kErrorOk;
    if (!writeNodeId(ring, nodeId))
        return queued != 0 ? kErrorOk : kErrorDllAsyncTxBufferFull;  // with one queued the node is asked anyway
    ++queued;
    return kErrorOk;
}

std::uint32_t dllkcal_getQueuedRequestCount(unsigned int nodeId, std::uint32_t service)
{
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return 0;
    if (service == kSoaServiceIdentRequest)
        return instance_l.aQueuedIdent[nodeId - 1];
    return service == kSoaServiceStatusRequest ? instance_l.aQueuedStatus[nodeId - 1] : 0;
}

tPlkError dllkcal_getSoaRequest(std::uint8_t* pReqServiceId, unsigned int* pNodeId, tSoaFrame* pSoaPayload)
{
    if (pReqServiceId == nullptr || pNodeId == nullptr)
        return kErrorDllInvalidParam;
    tDllkCalInstance& inst = instance_l;
    const std::uint8_t preset = *pReqServiceId;
    for (unsigned tries = 0; tries < kSchedulerSteps; ++tries)
    {
        unsigned step = inst.nextStep;
        inst.nextStep = (step + 1) % kSchedulerSteps;
        unsigned int nodeId = 0;
        switch (step)
        {
            case 0:
                // An invitation whose node has no pending request left is popped and discarded,
                // and the search goes on; readNodeId returning true keeps the index in range.
                if (readNodeId(kReqRingGeneric, &nodeId) && inst.aPendingGen[nodeId - 1] != 0)
                {
                    *pReqServiceId = kSoaServiceUnspecified;
                    *pNodeId = nodeId;
                    return kErrorOk;
                }
                break;
            case 1:
                if (readNodeId(kReqRingNmt, &nodeId) && inst.aPendingNmt[nodeId - 1] != 0)
                {
                    *pReqServiceId = kSoaServiceNmtRequest;
                    *pNodeId = nodeId;
                    return kErrorOk;
                }
                break;
            case 2:
                if (preset != kSoaServiceNoService)
                {
                    *pReqServiceId = preset;
                    *pNodeId = 0;
                    return kErrorOk;
                }
                break;
            case 3:
            case 4:
                if (readNodeId(step == 3 ? kReqRingIdent : kReqRingStatus, &nodeId))
                {
                    *pReqServiceId = step == 3 ? kSoaServiceIdentRequest : kSoaServiceStatusRequest;
                    *pNodeId = nodeId;
                    return kErrorOk;
                }
                break;
            default:
                if (takeSyncRequest(&nodeId, pSoaPayload))
                {
                    *pReqServiceId = kSoaServiceSyncRequest;
                    *pNodeId = nodeId;
                    return kErrorOk;
                }
                break;
        }
    }
    *pReqServiceId = preset;
    return kErrorOk;
}

tPlkError dllkcal_setAsyncPendingRequests(unsigned int nodeId, std::uint8_t asyncReqPrio, std::uint8_t count)
{
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return kErrorInvalidNodeId;
    tDllkCalInstance& inst = instance_l;
    bool fNmt = asyncReqPrio == kDllAsyncReqPrioNmt;
    std::uint32_t& pending = fNmt ? inst.aPendingNmt[nodeId - 1] : inst.aPendingGen[nodeId - 1];
    if (pending >= count)
    {
        pending = count;
        return kErrorOk;
    }
    // A full ring drops the invitation; the counter stays.
    if (writeNodeId(fNmt ? kReqRingNmt : kReqRingGeneric, nodeId))
        ++pending;
    return kErrorOk;
}

tPlkError dllkcal_ackAsyncRequest(unsigned int nodeId, std::uint8_t reqServiceId)
{
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return kErrorOk;
    tDllkCalInstance& inst = instance_l;
    std::uint32_t* pPending = nullptr;
    if (reqServiceId == kSoaServiceNmtRequest)
        pPending = &inst.aPendingNmt[nodeId - 1];
    else if (reqServiceId == kSoaServiceUnspecified)
        pPending = &inst.aPendingGen[nodeId - 1];
    if (pPending != nullptr && *pPending != 0)
        --*pPending;
    return kErrorOk;
}

tPlkError dllkcal_nmtCmdReceived(const tPlkFrame* pFrame, std::uint32_t frameSize)
{
    tDllkCalInstance& inst = instance_l;
    std::uint8_t nmtEvent = kNmtEventNoEvent;
    // The frame must reach past the command id byte; otherwise the missing-frame event is posted.
    if (pFrame == nullptr || frameSize <= PLK_FRAME_OFFSET(data.asnd.payload.nmtCommandService.nmtCommandId))
    {
        nmtEvent = kNmtEventMissingFrame;
    }
    else
    {
        std::uint8_t command = pFrame->data.asnd.payload.nmtCommandService.nmtCommandId;
        const tNmtCmdEvent* pPlain = findCommand(command);
        // An extended command is tried only if it is no plain command, the id less
        // kNmtCmdExtendedOffset is a known plain command, and it lies in the
        // StartNodeEx..SwResetEx range. It yields an event only when this node's bit in the node
        // list is set; otherwise kNmtEventNoEvent is posted.
        const tNmtCmdEvent* pExtended = command >= kNmtCmdExtendedOffset
                                            ? findCommand(static_cast<std::uint8_t>(command - kNmtCmdExtendedOffset))
                                            : nullptr;
        if (pPlain != nullptr)
        {
            nmtEvent = pPlain->event;
        }
        else if (pExtended != nullptr && command >= kNmtCmdStartNodeEx && command <= kNmtCmdSwResetEx)
        {
            // The node list must reach this node's byte.
            std::uint32_t byteOffset = PLK_FRAME_OFFSET(data.asnd.payload.nmtCommandService.aNmtCommandData) +
                                       inst.nodeListByte;
            // The bound check keeps the read of this node's byte inside the received frame; for
            // node 10 the byte lies one past the start of the command data.
            if (byteOffset < frameSize &&
                (pFrame->data.asnd.payload.nmtCommandService.aNmtCommandData[inst.nodeListByte] &
                 inst.nodeListMask) != 0)
                nmtEvent = pExtended->event;
        }
        else if (std::find(std::begin(kNmtInfoServices), std::end(kNmtInfoServices), command) ==
                 std::end(kNmtInfoServices))
        {
            nmtEvent = kNmtEventUnknownCommand;
        }
    }
    // Every call posts exactly one event to the NMT kernel sink, kNmtEventNoEvent included.
    return dllk_postEventArg(EventSinkNmtk, EventTypeNmtEvent, &nmtEvent, sizeof(nmtEvent));
}

std::uint32_t dllkcal_getPendingCount(unsigned int nodeId, std::uint8_t asyncReqPrio)
{
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return 0;
    return asyncReqPrio == kDllAsyncReqPrioNmt ? instance_l.aPendingNmt[nodeId - 1]
                                               : instance_l.aPendingGen[nodeId - 1];
}
