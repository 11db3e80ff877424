// User event queues and the user event thread.
//
// The user layer reads two queues: the kernel's events for it (ring 1, which
// the kernel allocates and signals) and its own internal events (ring 3,
// allocated here). It writes the kernel's queue from the user side (ring 0).
// The user event thread wakes on "Local\semUserEvent" (or every 5 s) and then
// takes events until both of its queues are empty, the kernel's queue first
// before each event, so no event waits for a later signal even when signals
// were lost at the semaphore's limit.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/kernel/circbuf.h"

// Needs the kernel's event queues (eventkcal_init) to be up: it connects to
// their rings. kErrorNoResource on any failure (nothing is left open) and
// while already initialised.
tPlkError eventucal_init(void);
// Stops the thread (see eventucal_stopThread), then closes the queues and
// semaphores. 0 also when not initialised.
tPlkError eventucal_exit(void);
// Stops and joins the user event thread; events still queued stay unhandled.
// Posting keeps working until eventucal_exit. Lets the stack stop handling
// events before it frees the modules that handle them. Called on the thread
// itself, the thread ends when its current handler returns.
void eventucal_stopThread(void);
tPlkError eventucal_process(void);  // nothing to do: the thread handles events

// To the kernel (queue 2) and to the user layer itself (queue 3).
tPlkError eventucal_postKernelEvent(const tStackEvent* pEvent);
tPlkError eventucal_postUserEvent(const tStackEvent* pEvent);

// Queue operations on the user side's queues: kEventQueueKernelToUser (0),
// kEventQueueUserToKernel (2) and kEventQueueUserInternal (3). Ids 1, 4 and
// above, or a queue not open, give kErrorInvalidInstanceParam
// (getEventCountCircbuf gives 0).
tPlkError eventucal_initQueueCircbuf(tEventQueue eventQueue);  // already open: kErrorNoResource
tPlkError eventucal_exitQueueCircbuf(tEventQueue eventQueue);  // not open: kErrorOk
// An argument above kEventMaxArgSize gives kErrorEventWrongSize; a full queue
// or a size without argument kErrorEventPostError.
tPlkError eventucal_postEventCircbuf(tEventQueue eventQueue, const tStackEvent* pEvent);
// Takes one event and hands it to eventu_process; an empty queue gives
// kErrorOk. A block that cannot be read is reported as an error event (source
// EventSourceEventk, kErrorEventReadError, the ring's result as u32), dropped,
// and gives kErrorGeneralError.
tPlkError eventucal_processEventCircbuf(tEventQueue eventQueue);
std::uint32_t eventucal_getEventCountCircbuf(tEventQueue eventQueue);
tPlkError eventucal_setSignalingCircbuf(tEventQueue eventQueue, tCircBufSigCb pfnSignalCb);
