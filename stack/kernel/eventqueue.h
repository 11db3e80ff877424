// Event ring work that is the same on the kernel and the user side: writing
// an event into a ring, reading one back, building an error event, and the
// drain that empties two queues on each wake-up of an event thread.
//
// The callers keep their queue tables, their locks and their threads; these
// functions work on the ring they are handed and never lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stack/kernel/circbuf.h"
#include "stack/kernel/errordefs.h"
#include "stack/kernel/eventdefs.h"

// Writes the event header (pointer slot zeroed) and its argument as one block.
// A null event or a ring that refuses the write gives kErrorEventPostError; an
// argument above kEventMaxArgSize gives kErrorEventWrongSize, as it could
// never be read back and would block the queue.
tPlkError eventqueue_write(tCircBufInstance* pQueue, const tStackEvent* pEvent);

// Reads one block into pRxBuffer (kEventMaxBlockSize bytes) and points
// *ppEvent at the event in it, its argument pointer set. Gives kCircBufOk,
// kCircBufNoReadableData for an empty ring, or the fault: a block too large
// to read is dropped so that it does not block the queue, and a block too
// short for an event header gives kCircBufInvalidArg.
tCircBufError eventqueue_read(tCircBufInstance* pQueue, std::uint8_t* pRxBuffer,
                              tStackEvent** ppEvent);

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
