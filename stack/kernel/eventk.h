// Kernel event module: posting by sink and dispatching kernel events.
//
// eventk_postEvent routes an event by its sink: kernel sinks go to the
// kernel's internal queue, user sinks to the queue towards the user layer.
// The kernel event thread (eventkcal) hands each kernel event to
// eventk_process, which calls the handler registered for its sink. A handler
// that fails becomes an error event for the API, naming the failing module.
#pragma once

#include <cstddef>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"

tPlkError eventk_init(void);
tPlkError eventk_exit(void);

// Posts by sink. Sinks without a layer (11, 13, 14, 16 and 18 on) give
// kErrorEventUnknownSink and post nothing. An argument above
// kEventMaxArgSize gives kErrorEventWrongSize; a size with no argument
// kErrorEventPostError; a full queue kErrorEventPostError.
tPlkError eventk_postEvent(const tStackEvent* pEvent);

// eventk_postEvent of an event built from its parts.
inline tPlkError eventk_post(tEventSink sink, tEventType type, const void* pArg = nullptr, std::uint32_t argSize = 0)
{
    const tStackEvent event = stackevent_make(sink, type, pArg, argSize);
    return eventk_postEvent(&event);
}

// Posts EventTypeError to EventSinkApi: the source, the error code and the
// first min(argSize, 8) bytes of pArg.
tPlkError eventk_postError(tEventSource source, tPlkError error, std::size_t argSize,
                           const void* pArg);

// Dispatches one kernel event to the handler of its sink.
tPlkError eventk_process(const tStackEvent* pEvent);

// Sets the handler of a kernel sink (null removes it). Only the sinks with a
// kernel module take one: EventSinkNmtk, EventSinkDllk, EventSinkDllkCal,
// EventSinkErrk, EventSinkPdokCal and EventSinkTimesynck; any other gives
// kErrorInvalidInstanceParam. Each module registers in its _init; the
// registration outlives eventk_exit, so the order of the inits is free.
tPlkError eventk_registerHandler(tEventSink sink, tProcessEventCb pfnHandler);
