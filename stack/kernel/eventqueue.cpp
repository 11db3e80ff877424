/*
 * Holds the queue logic that the kernel and user sides share. A post writes the event header, with
 * its pointer slot zeroed, and then its argument as one ring block. Processing reads one block
 * into a buffer belonging to the calling thread, rebuilds the argument size and pointer from the
 * length of the block, and calls the handler after the table lock has been released. Posts, reads
 * and counts take the lock shared; setting the signal callback takes it exclusive. The drain keeps
 * taking events until both queues are empty, looking at its first queue before each event.
 */
#include "stack/kernel/eventqueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// One per thread and queue (a handler may take an event of another queue).
alignas(8) thread_local std::uint8_t aRxBuffer_l[kEventQueueNum][kEventMaxBlockSize];

// The caller must hold pTable->lock.
bool isOpen(const tEventQueueTable* pTable, tEventQueue eventQueue)
{
    return eventQueue < kEventQueueNum && pTable->apQueue[eventQueue] != nullptr;
}

tPlkError writeEvent(tCircBufInstance* pQueue, const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorEventPostError;
    if (pEvent->eventArgSize > kEventMaxArgSize)
        return kErrorEventWrongSize;

    // A copy keeps the caller's event unchanged.
    tStackEvent header = *pEvent;
    header.eventArgSlot = 0;  // a pointer means nothing to the reader
    tCircBufError ringResult;
    // With an argument, header and argument are written together as one block, so a reader never
    // sees one without the other.
    if (pEvent->eventArgSize == 0)
        ringResult = circbuf_writeData(pQueue, &header, sizeof(header));
    else
        ringResult = circbuf_writeMultipleData(pQueue, &header, sizeof(header), pEvent->pEventArg,
                                               pEvent->eventArgSize);
    return ringResult == kCircBufOk ? kErrorOk : kErrorEventPostError;
}

tCircBufError readEvent(tCircBufInstance* pQueue, std::uint8_t* pRxBuffer, tStackEvent** ppEvent)
{
    std::size_t readSize = 0;
    tCircBufError ringResult = circbuf_readData(pQueue, pRxBuffer, kEventMaxBlockSize, &readSize);
    if (ringResult == kCircBufReadSizeTooSmall)
        circbuf_discardData(pQueue);  // never readable: do not let it block the queue
    // An intact block shorter than a header is turned into an error instead of being cast to an
    // event.
    if (ringResult == kCircBufOk && readSize < sizeof(tStackEvent))
        ringResult = kCircBufInvalidArg;  // too short to be an event
    if (ringResult != kCircBufOk)
        return ringResult;

    auto* pEvent = reinterpret_cast<tStackEvent*>(pRxBuffer);
    // The argument size comes from the length of the block, not from the header; a block of
    // sizeof(tStackEvent) + 5 bytes gives eventArgSize 5, with pEventArg just past the header.
    pEvent->eventArgSize = static_cast<std::uint32_t>(readSize - sizeof(tStackEvent));
    pEvent->pEventArg = pEvent->eventArgSize != 0 ? pRxBuffer + sizeof(tStackEvent) : nullptr;
    *ppEvent = pEvent;
    return kCircBufOk;
}

} // namespace

tPlkError eventqueue_post(tEventQueueTable* pTable, tEventQueue eventQueue,
                          const tStackEvent* pEvent)
{
    // Shared mode lets several threads post at once, while closing a queue waits for all of them.
    std::shared_lock<std::shared_mutex> guard(pTable->lock);
    if (!isOpen(pTable, eventQueue))
        return kErrorInvalidInstanceParam;
    return writeEvent(pTable->apQueue[eventQueue], pEvent);
}

tPlkError eventqueue_process(tEventQueueTable* pTable, tEventQueue eventQueue,
                             tPlkError (*pfnProcess)(const tStackEvent*),
                             tPlkError (*pfnPostError)(tEventSource, tPlkError, std::size_t,
                                                       const void*))
{
    tStackEvent* pEvent = nullptr;
    tCircBufError ringResult;
    {
        std::shared_lock<std::shared_mutex> guard(pTable->lock);
        if (!isOpen(pTable, eventQueue))
            return kErrorInvalidInstanceParam;
        // The buffer is per queue, so a handler that reads another queue does not overwrite the
        // event it is handling.
        ringResult = readEvent(pTable->apQueue[eventQueue], aRxBuffer_l[eventQueue], &pEvent);
    }
    if (ringResult == kCircBufNoReadableData)
        return kErrorOk;
    if (ringResult != kCircBufOk)
    {
        std::uint32_t arg = ringResult;
        pfnPostError(EventSourceEventk, kErrorEventReadError, sizeof(arg), &arg);
        return kErrorGeneralError;
    }
    // pEvent points into the thread-local buffer; it stays valid until this thread next reads the
    // same queue.
    return pfnProcess(pEvent);
}

std::uint32_t eventqueue_getCount(tEventQueueTable* pTable, tEventQueue eventQueue)
{
    std::shared_lock<std::shared_mutex> guard(pTable->lock);
    if (!isOpen(pTable, eventQueue))
        return 0;
    return circbuf_getDataCount(pTable->apQueue[eventQueue]);
}

tPlkError eventqueue_setSignaling(tEventQueueTable* pTable, tEventQueue eventQueue,
                                  tCircBufSigCb pfnSignalCb)
{
    std::unique_lock<std::shared_mutex> guard(pTable->lock);
    if (!isOpen(pTable, eventQueue))
        return kErrorInvalidInstanceParam;
    circBuf_setSignaling(pTable->apQueue[eventQueue], pfnSignalCb);
    return kErrorOk;
}

tPlkError eventqueue_postError(tEventSource source, tPlkError error, std::size_t argSize,
                               const void* pArg, tPlkError (*pfnPost)(const tStackEvent*))
{
    tEventError errorArg = {};
    errorArg.eventSource = source;
    errorArg.errorCode = error;
    // A null pArg copies nothing, whatever argSize says; with a limit of 8, an argSize of 20
    // copies 8 bytes.
    std::size_t copySize = pArg != nullptr ? std::min<std::size_t>(argSize, kEventErrorMaxArgSize) : 0;
    if (copySize != 0)
        std::memcpy(errorArg.aErrorArg, pArg, copySize);

    // The size stops after the copied bytes, so the unused tail of aErrorArg is not posted.
    const tStackEvent event = stackevent_make(EventSinkApi, EventTypeError, &errorArg,
                                              static_cast<std::uint32_t>(offsetof(tEventError, aErrorArg) + copySize));
    return pfnPost(&event);
}

void eventqueue_drain(tEventQueue firstQueue, tEventQueue secondQueue,
                      const std::atomic<bool>& fStop,
                      std::uint32_t (*pfnGetCount)(tEventQueue),
                      tPlkError (*pfnProcess)(tEventQueue))
{
    // The first queue is checked again after every event, so an event posted to it while the
    // second queue is being handled is taken next. Results of pfnProcess are ignored.
    while (!fStop.load())
    {
        if (pfnGetCount(firstQueue) > 0)
            pfnProcess(firstQueue);
        else if (pfnGetCount(secondQueue) > 0)
            pfnProcess(secondQueue);
        else
            break;
    }
}
