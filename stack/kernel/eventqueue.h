// Event queue work that is the same on the kernel and the user side: the
// table of a side's queues, posting an event to one of them, taking one back,
// building an error event, and the drain that empties two queues on each
// wake-up of an event thread.
//
// Each side keeps its table in its own instance record and opens and closes
// the rings itself (under the table's lock); it keeps its thread as well.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/kernel/circbuf.h"

// The queues of one side, by tEventQueue; a null ring is a queue not open.
struct tEventQueueTable
{
    // Posts from other threads (capture, timers, API callers) may race the
    // shut-down; under this lock they find no queue rather than a freed one.
    std::shared_mutex lock;
    tCircBufInstance* apQueue[kEventQueueNum] = {};
};

// A queue not open gives kErrorInvalidInstanceParam. Writes the event header
// (pointer slot zeroed) and its argument as one block; a null event or a ring
// that refuses the write gives kErrorEventPostError, an argument above
// kEventMaxArgSize kErrorEventWrongSize, as it could never be read back and
// would block the queue.
tPlkError eventqueue_post(tEventQueueTable* pTable, tEventQueue eventQueue,
                          const tStackEvent* pEvent);

// Takes one event and hands it to pfnProcess (outside the lock, so that a
// handler may close the queues). The event is read into a buffer of the
// calling thread's own: a handler that a stop left behind goes on reading its
// event while the thread of a new start reads the next one. An empty queue
// gives kErrorOk, a queue not
// open kErrorInvalidInstanceParam. A block too large to read is dropped so it
// does not block the queue; it and a block too short for an event header are
// reported through pfnPostError (EventSourceEventk, kErrorEventReadError, the
// ring's result as u32) and give kErrorGeneralError.
tPlkError eventqueue_process(tEventQueueTable* pTable, tEventQueue eventQueue,
                             tPlkError (*pfnProcess)(const tStackEvent*),
                             tPlkError (*pfnPostError)(tEventSource, tPlkError, std::size_t,
                                                       const void*));

// Blocks waiting in the queue; 0 for a queue not open.
std::uint32_t eventqueue_getCount(tEventQueueTable* pTable, tEventQueue eventQueue);

// A queue not open gives kErrorInvalidInstanceParam.
tPlkError eventqueue_setSignaling(tEventQueueTable* pTable, tEventQueue eventQueue,
                                  tCircBufSigCb pfnSignalCb);

// Builds the error event {source, error, up to kEventErrorMaxArgSize bytes of
// pArg} for the Api sink and hands it to pfnPost.
tPlkError eventqueue_postError(tEventSource source, tPlkError error, std::size_t argSize,
                               const void* pArg, tPlkError (*pfnPost)(const tStackEvent*));

// True when sink is one of the sinks in the bit set.
inline bool eventqueue_isSinkIn(unsigned sink, std::uint32_t sinkSet)
{
    return sink < 32 && (sinkSet & (1u << sink)) != 0;
}

// Takes events until both queues are empty or fStop is set, looking at
// firstQueue before each event. A wake-up thus never leaves an event behind
// for a later signal, even when signals were lost at the semaphore's limit.
void eventqueue_drain(tEventQueue firstQueue, tEventQueue secondQueue,
                      const std::atomic<bool>& fStop,
                      std::uint32_t (*pfnGetCount)(tEventQueue),
                      tPlkError (*pfnProcess)(tEventQueue));
