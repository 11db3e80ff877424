// User event module: posting by sink and dispatching user events.
//
// Every module of the user layer talks to the others and to the kernel by
// posting stack events. eventu_postEvent sends an event for a kernel sink to
// the kernel's queue and one for a user sink to the user layer's own queue.
// The user event thread (eventucal) hands each event it takes to
// eventu_process, which calls the handler registered for the event's sink. A
// handler that fails becomes an error event for the API naming the module.
//
// How a user module plugs in: in its _init it calls
//     eventu_registerHandler(EventSinkNmtu, nmtu_processEvent);
// (and registers null in its _exit if it likes). The handlers all run on the
// one user event thread, one event at a time.
#pragma once

#include <cstddef>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"

// Sets the API sink's handler (EventSinkApi), then starts the queues and the
// user event thread (eventucal_init); the module is initialised when this
// returns 0. Returns eventucal_init's result; kErrorNoResource while already
// initialised. The kernel's event queues must be up (eventk_init).
tPlkError eventu_init(tProcessEventCb pfnApiProcessEventCb);
// eventucal_exit, then not initialised. The handler registrations stay.
tPlkError eventu_exit(void);
// Stops and joins the user event thread before the modules that handle
// events are shut down (see eventucal_stopThread).
void eventu_stopThread(void);

// Routes by sink. Kernel sinks (0, 1, 2, 4, 5, 7, 12, 17) go to the kernel's
// queue, user sinks (3, 6, 8, 9, 10, 15, 16) to the user queue; any other
// sink gives kErrorEventUnknownSink and posts nothing. kErrorNoResource while
// not initialised. An argument above kEventMaxArgSize gives
// kErrorEventWrongSize; a full queue kErrorEventPostError (the event is lost).
tPlkError eventu_postEvent(const tStackEvent* pEvent);

// eventu_postEvent of an event built from its parts.
inline tPlkError eventu_post(tEventSink sink, tEventType type, const void* pArg = nullptr, std::uint32_t argSize = 0)
{
    const tStackEvent event = stackevent_make(sink, type, pArg, argSize);
    return eventu_postEvent(&event);
}

// Posts EventTypeError to EventSinkApi through the user queue: the source,
// the error code and the first min(argSize, 8) bytes of pArg.
// kErrorNoResource while not initialised.
tPlkError eventu_postError(tEventSource source, tPlkError error, std::size_t argSize,
                           const void* pArg);

// Dispatches one event taken from a user-side queue to its sink's handler.
// Results 0 and kErrorShutdown come back unchanged; any other result is also
// posted as an error event {EventSourceEventu, result, the module's source}.
// Sink 8 (EventSinkErru) is dropped with 0. A user sink without handler posts
// {EventSourceEventu, kErrorEventPostError, the module's source} and gives
// kErrorEventPostError; for EventSinkApi itself that error event would come
// back to the same missing handler, so the event is dropped and logged
// instead. Any other sink posts {EventSourceEventu, 0, sink} and then
// {EventSourceEventu, kErrorEventUnknownSink, 255} and gives
// kErrorEventUnknownSink. kErrorNoResource (nothing posted) while not
// initialised.
tPlkError eventu_process(const tStackEvent* pEvent);

// Sets the handler of a user sink (null removes it): EventSinkDlluCal,
// EventSinkNmtu, EventSinkSdoAsySeq, EventSinkNmtMnu, EventSinkApi and
// EventSinkSdoTest; any other sink gives kErrorInvalidInstanceParam. The
// registration outlives eventu_exit, so module inits may run in any order
// around eventu_init (which sets the API sink's handler).
tPlkError eventu_registerHandler(tEventSink sink, tProcessEventCb pfnHandler);
