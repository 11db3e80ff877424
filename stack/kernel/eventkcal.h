// Kernel event queues and the kernel event thread.
//
// The kernel side allocates the rings of the kernel's internal queue and of
// both directions between the layers; the user side connects to the latter.
// Posting to a queue signals the semaphore of the thread that reads it. The
// kernel event thread wakes on its semaphore (or every 100 ms) and then takes
// events until both of its queues are empty, the kernel's own queue first, so
// no event waits for a later signal even when signals were lost at the
// semaphore's limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/kernel/circbuf.h"

tPlkError eventkcal_init(void);
tPlkError eventkcal_exit(void);
tPlkError eventkcal_process(void);  // nothing to do: the thread handles events

tPlkError eventkcal_postKernelEvent(const tStackEvent* pEvent);
tPlkError eventkcal_postUserEvent(const tStackEvent* pEvent);

// Queue operations; a queue id above 4 or a queue without a ring gives
// kErrorInvalidInstanceParam (getEventCountCircbuf gives 0).
tPlkError eventkcal_initQueueCircbuf(tEventQueue eventQueue);
tPlkError eventkcal_exitQueueCircbuf(tEventQueue eventQueue);
tPlkError eventkcal_postEventCircbuf(tEventQueue eventQueue, const tStackEvent* pEvent);
tPlkError eventkcal_processEventCircbuf(tEventQueue eventQueue);
// Reads one block into pDataBuffer (at least kEventMaxBlockSize bytes);
// *pReadSize is 0 when the queue was empty.
tPlkError eventkcal_getEventCircbuf(tEventQueue eventQueue, void* pDataBuffer,
                                    std::size_t* pReadSize);
std::uint32_t eventkcal_getEventCountCircbuf(tEventQueue eventQueue);
tPlkError eventkcal_setSignalingCircbuf(tEventQueue eventQueue, tCircBufSigCb pfnSignalCb);
