/*
 * Sends each posted event to the kernel's queue or the user queue according to its sink. Handles
 * events the user event thread takes from its queues by calling the handler stored for the event's
 * sink in an atomic table. Only the sinks listed in kUserSinks can hold a handler. A failing
 * handler, a missing handler or an unknown sink produces an error event posted back through the
 * user queue. Every call except eventu_registerHandler and eventu_stopThread is refused until
 * eventu_init sets fInitialized_l.
 */
#include "stack/user/eventu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "stack/kernel/eventqueue.h"
#include "stack/user/eventucal.h"

namespace
{

// Sinks of the user layer; 16 is reached only from here.
constexpr std::uint32_t kEventuUserSinks = kEventSinksUser | (1u << EventSinkSdoTest);

// User sinks with a module, and the source named when that module fails.
struct tUserSink
{
    tEventSink sink;
    tEventSource source;
};

// This table decides which sinks eventu_process dispatches and eventu_registerHandler accepts. Its
// source value is the single argument byte of the error event posted for that sink.
const tUserSink kUserSinks[] = {
    {EventSinkDlluCal, EventSourceDllu},
    {EventSinkNmtu, EventSourceNmtu},
    {EventSinkSdoAsySeq, EventSourceSdoAsySeq},
    {EventSinkNmtMnu, EventSourceNmtMnu},
    {EventSinkApi, EventSourcePlkApi},
    {EventSinkSdoTest, EventSourceSdoTest},
};

// Written by the modules' inits, read on the user event thread.
std::atomic<tProcessEventCb> aHandler_l[kEventSinkCount];
// This flag gates posting, error posting and dispatch. It is atomic because the user event thread
// reads it.
std::atomic<bool> fInitialized_l{false};

const tUserSink* findUserSink(unsigned sink)
{
    const auto* it = std::find_if(std::begin(kUserSinks), std::end(kUserSinks),
                                  [sink](const tUserSink& entry) { return entry.sink == sink; });
    return it != std::end(kUserSinks) ? it : nullptr;
}

// The error event carries exactly one argument byte.
void postErrorByte(tPlkError error, std::uint8_t errorArg)
{
    eventu_postError(EventSourceEventu, error, sizeof(errorArg), &errorArg);
}

// An unknown sink produces two error events. For sink 20, these are {EventSourceEventu, 0, 20}
// followed by {EventSourceEventu, kErrorEventUnknownSink, 255}.
tPlkError dispatchUnknownSink(unsigned sink)
{
    postErrorByte(kErrorOk, static_cast<std::uint8_t>(sink));
    postErrorByte(kErrorEventUnknownSink, 0xFF);
    return kErrorEventUnknownSink;
}

tPlkError dispatchWithoutHandler(const tUserSink& userSink, const tStackEvent* pEvent)
{
    if (userSink.sink == EventSinkApi)
    {
        // The error event would come back here: drop instead of feeding a loop.
        std::fprintf(stderr, "eventu: no API handler, event type %u dropped\n",
                     static_cast<unsigned>(pEvent->eventType));
        return kErrorEventPostError;
    }
    // The argument byte names the module whose handler is missing, not the sink.
    postErrorByte(kErrorEventPostError, userSink.source);
    return kErrorEventPostError;
}

} // namespace

tPlkError eventu_init(tProcessEventCb pfnApiProcessEventCb)
{
    // A second eventu_init without an eventu_exit in between is refused, and the handler table is
    // left unchanged.
    if (fInitialized_l)
        return kErrorNoResource;
    // The API handler is stored before the thread starts, so the first events for EventSinkApi
    // already find it.
    aHandler_l[EventSinkApi].store(pfnApiProcessEventCb);
    // Marked first: the thread may meet kernel events queued before the start.
    fInitialized_l = true;
    tPlkError ret = eventucal_init();
    // On failure the module counts as not initialised and can be started again, but the API
    // handler set above stays registered.
    if (ret != kErrorOk)
        fInitialized_l = false;
    return ret;
}

tPlkError eventu_exit(void)
{
    tPlkError ret = eventucal_exit();
    // The flag is cleared only after eventucal_exit has stopped the thread.
    fInitialized_l = false;
    return ret;
}

void eventu_stopThread(void)
{
    eventucal_stopThread();
}

tPlkError eventu_postEvent(const tStackEvent* pEvent)
{
    if (!fInitialized_l)
        return kErrorNoResource;
    if (pEvent == nullptr)
        return kErrorEventPostError;
    unsigned sink = pEvent->eventSink;
    // Kernel sinks are tested first, and a sink in neither set is not posted anywhere.
    if (eventqueue_isSinkIn(sink, kEventSinksKernel))
        return eventucal_postKernelEvent(pEvent);
    if (eventqueue_isSinkIn(sink, kEventuUserSinks))
        return eventucal_postUserEvent(pEvent);
    return kErrorEventUnknownSink;
}

tPlkError eventu_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    if (!fInitialized_l)
        return kErrorNoResource;

    // The error event goes through the user internal queue, so it reaches the API handler through
    // eventu_process on the event thread.
    return eventqueue_postError(source, error, argSize, pArg, eventucal_postUserEvent);
}

tPlkError eventu_process(const tStackEvent* pEvent)
{
    if (!fInitialized_l)
        return kErrorNoResource;
    if (pEvent == nullptr)
        return kErrorInvalidEvent;

    unsigned sink = pEvent->eventSink;
    if (sink == EventSinkErru)
        return kErrorOk;  // the user error handler takes no events
    const tUserSink* pSink = findUserSink(sink);
    if (pSink == nullptr)
        return dispatchUnknownSink(sink);
    // The handler is loaded for each event, so a registration made on another thread applies to
    // events dispatched after it.
    tProcessEventCb pfnHandler = aHandler_l[sink].load();
    if (pfnHandler == nullptr)
        return dispatchWithoutHandler(*pSink, pEvent);

    tPlkError ret = pfnHandler(pEvent);
    // kErrorShutdown is returned without an error event, like success.
    if (ret != kErrorOk && ret != kErrorShutdown)
        postErrorByte(ret, pSink->source);
    return ret;
}

tPlkError eventu_registerHandler(tEventSink sink, tProcessEventCb pfnHandler)
{
    // Only sinks found in kUserSinks can be stored, which also keeps the index into aHandler_l to
    // the listed sinks.
    if (findUserSink(sink) == nullptr)
        return kErrorInvalidInstanceParam;
    aHandler_l[sink].store(pfnHandler);
    return kErrorOk;
}
