/*
 * Owns the kernel side's three rings, its two semaphores and the kernel event thread.
 * eventkcal_init creates the semaphores, then the rings, connects each ring this side writes to
 * with the semaphore of its reader, and only then starts the thread. Any failure along the way
 * releases everything and gives kErrorNoResource. The thread wakes on the kernel semaphore and
 * drains the kernel-internal queue before the user-to-kernel one, passing each event to
 * eventk_process. eventkcal_exit stops and joins the thread before it frees the rings, and the
 * queue table's lock makes posts from other threads find no queue instead of a freed ring.
 */
#include "stack/kernel/eventkcal.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "stack/kernel/eventk.h"
#include "stack/kernel/eventqueue.h"
#include "stack/os/stackthread.h"
#include "stack/os/target.h"

namespace
{

constexpr std::uint32_t kEventkCalQueueSize = 32768;
// Upper bound, in milliseconds, on how long the thread sleeps before it looks at its queues again
// without a signal.
constexpr std::uint32_t kEventkThreadWaitMs = 100;

struct tEventkCalInstance
{
    tStackThread thread;
    tSemaphoreHdl semUserData = nullptr;
    tSemaphoreHdl semKernelData = nullptr;
    // Makes a second init fail and makes exit on an instance that was never initialised a harmless
    // no-op.
    bool fInitialized = false;
    tEventQueueTable queues;
};

tEventkCalInstance instance_l;

// The caller must hold instance_l.queues.lock, shared or exclusive.
bool isValidQueue(tEventQueue eventQueue)
{
    return eventQueue < kEventQueueNum && instance_l.queues.apQueue[eventQueue] != nullptr;
}

void signalUserQueue(void)
{
    target_releaseSemaphore(instance_l.semUserData);
}

void signalKernelQueue(void)
{
    target_releaseSemaphore(instance_l.semKernelData);
}

// The stop word is the thread's own: one left behind in a handler ends when
// it returns, whatever a new start set up meanwhile.
void eventThread(const std::atomic<bool>& fStop)
{
    target_raiseThreadPriority(kTargetThreadPriorityAboveNormal, "kernel event");
    while (!fStop.load())
    {
        // A time-out drains as well: it catches events whose signal was lost.
        target_waitSemaphore(instance_l.semKernelData, kEventkThreadWaitMs);
        // Kernel-internal events first.
        eventqueue_drain(kEventQueueKernelInternal, kEventQueueUserToKernel, fStop,
                         eventkcal_getEventCountCircbuf, eventkcal_processEventCircbuf);
    }
}

// Also used after a partial init: exitQueueCircbuf refuses a ring that was never opened, so only
// rings that exist are freed.
void releaseResources(void)
{
    eventkcal_exitQueueCircbuf(kEventQueueKernelToUser);
    eventkcal_exitQueueCircbuf(kEventQueueUserToKernel);
    eventkcal_exitQueueCircbuf(kEventQueueKernelInternal);
    target_destroySemaphore(instance_l.semUserData);
    target_destroySemaphore(instance_l.semKernelData);
    instance_l.semUserData = nullptr;
    instance_l.semKernelData = nullptr;
}

} // namespace

tPlkError eventkcal_init(void)
{
    // A second init gives kErrorNoResource and leaves the running instance untouched.
    if (instance_l.fInitialized)
        return kErrorNoResource;

    if (target_createSemaphore(kEventSemNameUser, 0, kEventSemaphoreMaxCount,
                               &instance_l.semUserData) != kErrorOk
        || target_createSemaphore(kEventSemNameKernel, 0, kEventSemaphoreMaxCount,
                                  &instance_l.semKernelData) != kErrorOk
        || eventkcal_initQueueCircbuf(kEventQueueKernelToUser) != kErrorOk
        || eventkcal_initQueueCircbuf(kEventQueueUserToKernel) != kErrorOk
        || eventkcal_initQueueCircbuf(kEventQueueKernelInternal) != kErrorOk)
    {
        releaseResources();
        return kErrorNoResource;
    }
    // The kernel-to-user ring wakes the user side, and the kernel-internal ring wakes this side's
    // own thread.
    eventkcal_setSignalingCircbuf(kEventQueueKernelToUser, signalUserQueue);
    eventkcal_setSignalingCircbuf(kEventQueueKernelInternal, signalKernelQueue);

    if (stackthread_start(&instance_l.thread, eventThread) != kErrorOk)
    {
        releaseResources();
        return kErrorNoResource;
    }
    // Set only once the thread runs, so a failed init leaves exit as a no-op.
    instance_l.fInitialized = true;
    return kErrorOk;
}

tPlkError eventkcal_exit(void)
{
    if (!instance_l.fInitialized)
        return kErrorOk;

    stackthread_askStop(&instance_l.thread);
    // Wakes the thread at once instead of letting it wait out its 100 ms time-out before it sees
    // the stop request.
    target_releaseSemaphore(instance_l.semKernelData);
    // Called by a handler, the loop ends on return. A thread left behind
    // reads none of what goes here: its event is in its own buffer.
    stackthread_join(&instance_l.thread, kStackThreadStopDeadline, "kernel event");

    // Rings are freed only after the join, so this module's own thread no longer reads them.
    releaseResources();
    instance_l.fInitialized = false;
    return kErrorOk;
}

tPlkError eventkcal_process(void)
{
    return kErrorOk;
}

tPlkError eventkcal_postKernelEvent(const tStackEvent* pEvent)
{
    return eventkcal_postEventCircbuf(kEventQueueKernelInternal, pEvent);
}

tPlkError eventkcal_postUserEvent(const tStackEvent* pEvent)
{
    return eventkcal_postEventCircbuf(kEventQueueKernelToUser, pEvent);
}

tPlkError eventkcal_initQueueCircbuf(tEventQueue eventQueue)
{
    // Ring id for each tEventQueue index, in index order.
    static const std::uint8_t kRingOfQueue[] = {kCircBufIdKernelToUser, kCircBufIdKernelInternal,
                                                kCircBufIdUserToKernel, kCircBufIdUserInternal};
    // The entries are single bytes, so sizeof gives the count of 4; any queue id of 4 or above is
    // rejected.
    if (eventQueue >= sizeof(kRingOfQueue))
        return kErrorInvalidInstanceParam;
    std::unique_lock<std::shared_mutex> guard(instance_l.queues.lock);
    // Opening a queue that is already open fails instead of leaking its ring.
    if (instance_l.queues.apQueue[eventQueue] != nullptr)
        return kErrorNoResource;
    if (circbuf_alloc(kRingOfQueue[eventQueue], kEventkCalQueueSize,
                      &instance_l.queues.apQueue[eventQueue]) != kCircBufOk)
    {
        // Cleared so that a failed allocation never leaves a pointer isOpen would take for an open
        // queue.
        instance_l.queues.apQueue[eventQueue] = nullptr;
        return kErrorNoResource;
    }
    return kErrorOk;
}

tPlkError eventkcal_exitQueueCircbuf(tEventQueue eventQueue)
{
    std::unique_lock<std::shared_mutex> guard(instance_l.queues.lock);
    if (!isValidQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    // The exclusive lock waits for posts and reads still under the shared lock before the ring is
    // freed.
    circbuf_free(instance_l.queues.apQueue[eventQueue]);
    instance_l.queues.apQueue[eventQueue] = nullptr;
    return kErrorOk;
}

tPlkError eventkcal_postEventCircbuf(tEventQueue eventQueue, const tStackEvent* pEvent)
{
    return eventqueue_post(&instance_l.queues, eventQueue, pEvent);
}

tPlkError eventkcal_processEventCircbuf(tEventQueue eventQueue)
{
    // Read errors are reported through eventk_postError, so they reach the API sink by way of the
    // kernel-to-user queue.
    return eventqueue_process(&instance_l.queues, eventQueue, eventk_process, eventk_postError);
}

tPlkError eventkcal_getEventCircbuf(tEventQueue eventQueue, void* pDataBuffer, std::size_t* pReadSize)
{
    tCircBufError ringResult;
    {
        // The lock covers only the read; it is released before any error is posted.
        std::shared_lock<std::shared_mutex> guard(instance_l.queues.lock);
        if (!isValidQueue(eventQueue) || pDataBuffer == nullptr || pReadSize == nullptr)
            return kErrorInvalidInstanceParam;
        ringResult = circbuf_readData(instance_l.queues.apQueue[eventQueue], pDataBuffer,
                                      kEventMaxBlockSize, pReadSize);
    }
    // An empty queue counts as success, with *pReadSize as circbuf_readData left it.
    if (ringResult == kCircBufOk || ringResult == kCircBufNoReadableData)
        return kErrorOk;
    std::uint32_t arg = ringResult;
    // The post takes the same table lock in shared mode; since it runs after the scope above, the
    // shared_mutex is never locked twice by one thread.
    eventk_postError(EventSourceEventk, kErrorEventReadError, sizeof(arg), &arg);
    return kErrorGeneralError;
}

std::uint32_t eventkcal_getEventCountCircbuf(tEventQueue eventQueue)
{
    return eventqueue_getCount(&instance_l.queues, eventQueue);
}

tPlkError eventkcal_setSignalingCircbuf(tEventQueue eventQueue, tCircBufSigCb pfnSignalCb)
{
    return eventqueue_setSignaling(&instance_l.queues, eventQueue, pfnSignalCb);
}
