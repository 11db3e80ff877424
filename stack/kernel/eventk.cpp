/*
 * Routes posted events by sink and dispatches kernel events to the handlers the modules register.
 * A posted event goes to the kernel-internal queue or the kernel-to-user queue, depending on which
 * sink bit set holds its sink. The kernel event thread passes each kernel event to eventk_process,
 * which looks up the handler in an atomic table indexed by sink. kKernelSinks is the one list that
 * both registration and dispatch accept, and it names the source reported when a handler fails.
 * Error events always travel to the API sink through the kernel-to-user queue.
 */
#include "stack/kernel/eventk.h"

#include <algorithm>
#include <atomic>

#include "stack/common/nmtdefs.h"
#include "stack/kernel/eventkcal.h"
#include "stack/kernel/eventqueue.h"

namespace
{

// Kernel sinks with a module, and the source named when that module fails.
struct tKernelSink
{
    tEventSink sink;
    tEventSource source;
};

// EventSinkDllkCal reports failures under EventSourceDllk, so an error event does not tell the two
// DLL sinks apart.
const tKernelSink kKernelSinks[] = {
    {EventSinkNmtk, EventSourceNmtk},
    {EventSinkDllk, EventSourceDllk},
    {EventSinkDllkCal, EventSourceDllk},
    {EventSinkErrk, EventSourceErrk},
    {EventSinkPdokCal, EventSourcePdok},
    {EventSinkTimesynck, EventSourceTimesynck},
};

// Registered by the modules themselves; read on the kernel event thread.
std::atomic<tProcessEventCb> aHandler_l[kEventSinkCount];

// Linear search over the table; null for any sink not listed, so aHandler_l is only ever indexed
// with a listed sink.
const tKernelSink* findKernelSink(unsigned sink)
{
    const auto* it = std::find_if(std::begin(kKernelSinks), std::end(kKernelSinks),
                                  [sink](const tKernelSink& entry) { return entry.sink == sink; });
    return it != std::end(kKernelSinks) ? it : nullptr;
}

// Calls the handler of one kernel sink; a failure becomes an error event.
tPlkError dispatch(unsigned sink, const tStackEvent* pEvent)
{
    const tKernelSink* pSink = findKernelSink(sink);
    // A listed sink with no handler registered yet, or with its handler removed, is reported
    // exactly like an unknown sink.
    tProcessEventCb pfnHandler = pSink != nullptr ? aHandler_l[sink].load() : nullptr;
    if (pfnHandler == nullptr)
    {
        // Only the low byte of the sink goes into the error argument; a sink value of 300 would be
        // reported as 44.
        std::uint8_t sinkByte = static_cast<std::uint8_t>(sink);
        eventk_postError(EventSourceEventk, kErrorEventUnknownSink, sizeof(sinkByte), &sinkByte);
        return kErrorEventUnknownSink;
    }

    tPlkError ret = pfnHandler(pEvent);
    // A handler returning kErrorShutdown or kErrorEventUnknownSink gets no error event here; its
    // result is still returned.
    if (ret != kErrorOk && ret != kErrorShutdown && ret != kErrorEventUnknownSink)
    {
        std::uint8_t sourceByte = pSink->source;
        eventk_postError(EventSourceEventk, ret, sizeof(sourceByte), &sourceByte);
    }
    return ret;
}

// The size and pointer checks come before the first argument byte is read, so an NMT event without
// an argument simply counts as not a SoA.
bool isDllCeSoaNmtEvent(const tStackEvent* pEvent)
{
    return pEvent->eventType == EventTypeNmtEvent && pEvent->eventArgSize >= 1
           && pEvent->pEventArg != nullptr
           && *static_cast<const std::uint8_t*>(pEvent->pEventArg) == kNmtEventDllCeSoa;
}

} // namespace

tPlkError eventk_init(void)
{
    return eventkcal_init();
}

tPlkError eventk_exit(void)
{
    return eventkcal_exit();
}

tPlkError eventk_postEvent(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorEventPostError;
    unsigned sink = pEvent->eventSink;
    // Kernel sinks are tested first; a sink in neither bit set, or 32 and above, posts nothing.
    if (eventqueue_isSinkIn(sink, kEventSinksKernel))
        return eventkcal_postKernelEvent(pEvent);
    if (eventqueue_isSinkIn(sink, kEventSinksUser))
        return eventkcal_postUserEvent(pEvent);
    return kErrorEventUnknownSink;
}

tPlkError eventk_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    return eventqueue_postError(source, error, argSize, pArg, eventkcal_postUserEvent);
}

tPlkError eventk_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorInvalidEvent;

    if (pEvent->eventSink != EventSinkNmtk)
        return dispatch(pEvent->eventSink, pEvent);

    // A failing NMT handler is reported but does not fail the dispatch. The
    // DLL also needs to see the SoA of a CN cycle.
    dispatch(EventSinkNmtk, pEvent);
    // Only a SoA makes the DLL's result the result of the call; any other NMT event gives
    // kErrorOk, even when the NMT handler failed.
    if (isDllCeSoaNmtEvent(pEvent))
        return dispatch(EventSinkDllk, pEvent);
    return kErrorOk;
}

tPlkError eventk_registerHandler(tEventSink sink, tProcessEventCb pfnHandler)
{
    if (findKernelSink(sink) == nullptr)
        return kErrorInvalidInstanceParam;
    // The atomic store lets the kernel event thread load the new handler without a lock.
    aHandler_l[sink].store(pfnHandler);
    return kErrorOk;
}
