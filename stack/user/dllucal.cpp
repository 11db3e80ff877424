/*
 * Carries DLL traffic between the user layer and the kernel DLL. Configuration, identity, node and
 * filter requests go as events to the kernel DLL CAL sink. Asynchronous frames go into one of
 * three circular-buffer queues, followed by a FillTx event. Incoming ASnd events are dispatched by
 * service ID to the callbacks registered with dllucal_regAsndService. Until dllucal_init has
 * created the queues, every insert fails with kErrorInvalidInstanceParam.
 */
#include "stack/user/dllucal.h"

#include <cstdio>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/common/frame.h"
#include "stack/user/dllucalcircbuf.h"
#include "stack/user/eventu.h"

namespace
{

struct tQueue
{
    const tDllCalFuncIntf* pIntf;
    tDllCalQueueInstance* pInstance;
};

struct tDllucalInstance
{
    // One callback per ASnd service ID, indexed directly by that ID; nullptr means frames of that
    // service are dropped with success.
    tDlluCbAsnd apfnDlluCbAsnd[kDllMaxAsndServiceIds];
    tQueue nmtQueue;
    tQueue genQueue;
    tQueue syncQueue;
};

tDllucalInstance instance_l;

tPlkError postEvent(tEventSink sink, tEventType type, const void* pArg, std::uint32_t size)
{
    return eventu_post(sink, type, pArg, size);
}

tPlkError addQueue(tQueue* pQueue, std::uint32_t queueType)
{
    pQueue->pIntf = dllucalcircbuf_getInterface();
    return pQueue->pIntf->pfnAddInstance(&pQueue->pInstance, queueType);
}

void deleteQueue(tQueue* pQueue)
{
    // Tolerates a queue that was never created, so dllucal_exit can undo an init that failed
    // partway.
    if (pQueue->pIntf != nullptr && pQueue->pInstance != nullptr)
        pQueue->pIntf->pfnDelInstance(pQueue->pInstance);
    *pQueue = tQueue{};
}

tPlkError insert(const tQueue& queue, const void* pData, std::uint32_t size)
{
    if (queue.pIntf == nullptr || queue.pInstance == nullptr)
        return kErrorInvalidInstanceParam;
    return queue.pIntf->pfnInsertDataBlock(queue.pInstance, pData, size);
}

tPlkError callHandler(const tFrameInfo& frameInfo)
{
    const std::uint8_t serviceId = frameInfo.pFrame->data.asnd.serviceId;
    // Service IDs outside the table are ignored and reported as success.
    if (serviceId >= kDllMaxAsndServiceIds)
        return kErrorOk;
    tDlluCbAsnd pfnHandler = instance_l.apfnDlluCbAsnd[serviceId];
    return pfnHandler == nullptr ? kErrorOk : pfnHandler(&frameInfo);
}

tPlkError processAsndRx(const tStackEvent* pEvent)
{
    // Bytes up to the service ID must be there to dispatch at all; a shorter
    // block is no frame (the DLL never sends one).
    if (pEvent->pEventArg == nullptr || pEvent->eventArgSize <= PLK_FRAME_OFFSET(data.asnd.serviceId))
    {
        std::fprintf(stderr, "dllucal: ASnd event of %u bytes dropped\n", pEvent->eventArgSize);
        return kErrorOk;
    }
    tFrameInfo frameInfo{};
    frameInfo.frameSize = pEvent->eventArgSize;
    frameInfo.pFrame = static_cast<tPlkFrame*>(pEvent->pEventArg);
    // A frame with another EtherType is ignored quietly, but a POWERLINK frame whose message type
    // is not ASnd is reported as an error.
    if (ami_getUint16Be(&frameInfo.pFrame->etherType) != kEtherTypePlk)
        return kErrorOk;
    if (frameInfo.pFrame->messageType != kMsgTypeAsnd)
        return kErrorInvalidOperation;
    return callHandler(frameInfo);
}

tPlkError processNotReceived(const tStackEvent* pEvent)
{
    // The argument is two bytes, node ID then service ID; anything shorter is ignored.
    if (pEvent->pEventArg == nullptr || pEvent->eventArgSize < 2)
        return kErrorOk;
    const auto* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    // Room for the largest frame: handlers read by the size they are given.
    tPlkFrame frame{};
    ami_setUint16Be(&frame.etherType, kEtherTypePlk);
    frame.messageType = kMsgTypeAsnd;
    frame.srcNodeId = pArg[0];
    frame.data.asnd.serviceId = pArg[1];
    tFrameInfo frameInfo{};
    // Handlers get this fixed size, not the size of the few fields set above.
    frameInfo.frameSize = kDllucalNotReceivedFrameSize;
    frameInfo.pFrame = &frame;
    return callHandler(frameInfo);
}

} // namespace

tPlkError dllucal_init(void)
{
    // Queues are created in the order NMT, generic, sync, then the handler is registered. The
    // first failure skips the remaining steps, and exit releases whatever had been created.
    instance_l = tDllucalInstance{};
    tPlkError ret = addQueue(&instance_l.nmtQueue, kDllCalQueueTxNmt);
    if (ret == kErrorOk)
        ret = addQueue(&instance_l.genQueue, kDllCalQueueTxGen);
    if (ret == kErrorOk)
        ret = addQueue(&instance_l.syncQueue, kDllCalQueueTxSync);
    if (ret == kErrorOk)
        ret = eventu_registerHandler(EventSinkDlluCal, dllucal_process);
    if (ret != kErrorOk)
        dllucal_exit();
    return ret;
}

tPlkError dllucal_exit(void)
{
    // The handler is unregistered before the queues are deleted, so no event reaches a queue that
    // is being torn down.
    eventu_registerHandler(EventSinkDlluCal, nullptr);
    deleteQueue(&instance_l.nmtQueue);
    deleteQueue(&instance_l.genQueue);
    deleteQueue(&instance_l.syncQueue);
    instance_l = tDllucalInstance{};
    return kErrorOk;
}

tPlkError dllucal_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorInvalidInstanceParam;
    // A null event gives kErrorInvalidInstanceParam, and an unknown type gives kErrorInvalidEvent.
    switch (pEvent->eventType)
    {
        case EventTypeAsndRx:
            return processAsndRx(pEvent);
        case EventTypeASndNotRx:
            return processNotReceived(pEvent);
        case EventTypeAsndRxInKernelBuffer:
            // Both layers share one process: the kernel never hands out its
            // receive buffers, so this event has no sender.
            return processAsndRx(pEvent);
        default:
            return kErrorInvalidEvent;
    }
}

tPlkError dllucal_config(const tDllConfigRecord* pConfigParam)
{
    return postEvent(EventSinkDllkCal, EventTypeDllkConfig, pConfigParam, sizeof(*pConfigParam));
}

tPlkError dllucal_setIdentity(const tDllIdentityRecord* pIdentParam)
{
    return postEvent(EventSinkDllkCal, EventTypeDllkIdentity, pIdentParam, sizeof(*pIdentParam));
}

tPlkError dllucal_configNode(const tDllNodeInfo* pNodeInfo)
{
    return postEvent(EventSinkDllkCal, EventTypeDllkConfigNode, pNodeInfo, sizeof(*pNodeInfo));
}

tPlkError dllucal_addNode(const tDllNodeOpParam* pNodeOpParam)
{
    return postEvent(EventSinkDllkCal, EventTypeDllkAddNode, pNodeOpParam, sizeof(*pNodeOpParam));
}

tPlkError dllucal_deleteNode(const tDllNodeOpParam* pNodeOpParam)
{
    return postEvent(EventSinkDllkCal, EventTypeDllkDelNode, pNodeOpParam, sizeof(*pNodeOpParam));
}

tPlkError dllucal_regAsndService(std::uint8_t serviceId, tDlluCbAsnd pfnDlluCbAsnd, eDllAsndFilter filter)
{
    if (serviceId >= kDllMaxAsndServiceIds)
        return kErrorDllInvalidAsndServiceId;
    instance_l.apfnDlluCbAsnd[serviceId] = pfnDlluCbAsnd;
    // Unregistering always posts kDllAsndFilterNone. For example, regAsndService(5, nullptr,
    // anyFilter) posts {5, None}, whatever filter was passed.
    const eDllAsndFilter posted = pfnDlluCbAsnd == nullptr ? kDllAsndFilterNone : filter;
    std::uint8_t aArg[2] = {serviceId, static_cast<std::uint8_t>(posted)};
    return postEvent(EventSinkDllkCal, EventTypeDllkServFilter, aArg, sizeof(aArg));
}

tPlkError dllucal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr || pFrameInfo->frameSize == 0)
        return kErrorDllInvalidParam;
    tPlkError ret;
    // NMT-priority frames go into the NMT queue without checks. Other frames need bytes up to
    // messageType and an EtherType of zero or POWERLINK.
    if (priority == kDllAsyncReqPrioNmt)
    {
        ret = insert(instance_l.nmtQueue, pFrameInfo->pFrame, pFrameInfo->frameSize);
    }
    else
    {
        if (pFrameInfo->frameSize < PLK_FRAME_OFFSET(messageType))
            return kErrorDllInvalidParam;
        std::uint16_t etherType = ami_getUint16Be(&pFrameInfo->pFrame->etherType);
        if (etherType != 0 && etherType != kEtherTypePlk)
            return kErrorIllegalInstance;
        ret = insert(instance_l.genQueue, pFrameInfo->pFrame, pFrameInfo->frameSize);
    }
    if (ret != kErrorOk)
        return ret;
    // Posted only after a successful insert; the event carries the priority byte.
    return postEvent(EventSinkDllk, EventTypeDllkFillTx, &priority, sizeof(priority));
}

tPlkError dllucal_issueRequest(std::uint32_t service, unsigned int nodeId, std::uint8_t soaFlag1)
{
    // Only service values 1 and 2 are accepted; any other value is rejected before anything is
    // posted.
    if (service != 1 && service != 2)
        return kErrorDllInvalidParam;
    tDllCalIssueRequest request{};
    request.service = service;
    request.nodeId = nodeId;
    request.soaFlag1 = soaFlag1;
    return postEvent(EventSinkDllkCal, EventTypeDllkIssueReq, &request, sizeof(request));
}

tPlkError dllucal_issueSyncRequest(const void* pSyncRequest, std::uint32_t size)
{
    // Unlike sendAsyncFrame, this only queues the data and posts no event; it fails if init has
    // not created the sync queue.
    return insert(instance_l.syncQueue, pSyncRequest, size);
}
