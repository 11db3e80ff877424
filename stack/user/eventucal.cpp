#include "stack/user/eventucal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "stack/kernel/eventqueue.h"
#include "stack/os/stackthread.h"
#include "stack/os/target.h"
#include "stack/user/eventu.h"

namespace
{

constexpr std::uint32_t kEventuCalUserQueueSize = 0x8000;
constexpr std::uint32_t kEventuThreadWaitMs = 5000;

// How the user side opens each of its queues.
enum tQueueOpen
{
    kQueueUnused,
    kQueueConnect,   // the kernel allocated the ring
    kQueueAllocate,  // this side owns the ring
};

void signalUserQueue(void);
void signalKernelQueue(void);

struct tQueueSetup
{
    tQueueOpen open;
    std::uint8_t ringId;
    tCircBufSigCb pfnSignal;  // wakes the thread that reads the queue
};

const tQueueSetup kQueueSetup[kEventQueueNum] = {
    {kQueueConnect, kCircBufIdKernelToUser, nullptr},             // kEventQueueKernelToUser
    {kQueueUnused, 0, nullptr},
    {kQueueConnect, kCircBufIdUserToKernel, signalKernelQueue},   // kEventQueueUserToKernel
    {kQueueAllocate, kCircBufIdUserInternal, signalUserQueue},    // kEventQueueUserInternal
    {kQueueUnused, 0, nullptr},
};

struct tEventuCalInstance
{
    // Its stop word is its own: a thread that stopped itself from inside a
    // handler, or was left behind in one, must not be revived by a new start.
    tStackThread thread;
    tSemaphoreHdl semUserData = nullptr;
    tSemaphoreHdl semKernelData = nullptr;
    bool fInitialized = false;
    tEventQueueTable queues;
};

tEventuCalInstance instance_l;

void signalUserQueue(void)
{
    target_releaseSemaphore(instance_l.semUserData);
}

void signalKernelQueue(void)
{
    target_releaseSemaphore(instance_l.semKernelData);
}

bool isUserSideQueue(tEventQueue eventQueue)
{
    return eventQueue < kEventQueueNum && kQueueSetup[eventQueue].open != kQueueUnused;
}

void eventThread(const std::atomic<bool>& fStop)
{
    while (!fStop.load())
    {
        // A time-out drains as well: cheap, and it needs no signal at all.
        target_waitSemaphore(instance_l.semUserData, kEventuThreadWaitMs);
        // The kernel's events always go before the user layer's own.
        eventqueue_drain(kEventQueueKernelToUser, kEventQueueUserInternal, fStop,
                         eventucal_getEventCountCircbuf, eventucal_processEventCircbuf);
    }
}

void releaseResources(void)
{
    eventucal_exitQueueCircbuf(kEventQueueKernelToUser);
    eventucal_exitQueueCircbuf(kEventQueueUserToKernel);
    eventucal_exitQueueCircbuf(kEventQueueUserInternal);
    target_destroySemaphore(instance_l.semUserData);
    target_destroySemaphore(instance_l.semKernelData);
    instance_l.semUserData = nullptr;
    instance_l.semKernelData = nullptr;
}

} // namespace

tPlkError eventucal_init(void)
{
    if (instance_l.fInitialized)
        return kErrorNoResource;

    if (target_createSemaphore(kEventSemNameUser, 0, kEventSemaphoreMaxCount,
                               &instance_l.semUserData) != kErrorOk
        || target_createSemaphore(kEventSemNameKernel, 0, kEventSemaphoreMaxCount,
                                  &instance_l.semKernelData) != kErrorOk
        || eventucal_initQueueCircbuf(kEventQueueKernelToUser) != kErrorOk
        || eventucal_initQueueCircbuf(kEventQueueUserToKernel) != kErrorOk
        || eventucal_initQueueCircbuf(kEventQueueUserInternal) != kErrorOk)
    {
        releaseResources();
        return kErrorNoResource;
    }

    if (stackthread_start(&instance_l.thread, eventThread) != kErrorOk)
    {
        releaseResources();
        return kErrorNoResource;
    }
    instance_l.fInitialized = true;
    return kErrorOk;
}

void eventucal_stopThread(void)
{
    if (!instance_l.thread.thread.joinable())
        return;
    stackthread_askStop(&instance_l.thread);
    target_releaseSemaphore(instance_l.semUserData);
    // Called by a handler, the loop ends on return. A thread left behind
    // reads none of what eventucal_exit frees: its event is in its own buffer.
    stackthread_join(&instance_l.thread, kStackThreadStopDeadline, "user event");
}

tPlkError eventucal_exit(void)
{
    if (!instance_l.fInitialized)
        return kErrorOk;

    eventucal_stopThread();
    releaseResources();
    instance_l.fInitialized = false;
    return kErrorOk;
}

tPlkError eventucal_process(void)
{
    return kErrorOk;
}

tPlkError eventucal_postKernelEvent(const tStackEvent* pEvent)
{
    return eventucal_postEventCircbuf(kEventQueueUserToKernel, pEvent);
}

tPlkError eventucal_postUserEvent(const tStackEvent* pEvent)
{
    return eventucal_postEventCircbuf(kEventQueueUserInternal, pEvent);
}

tPlkError eventucal_initQueueCircbuf(tEventQueue eventQueue)
{
    if (!isUserSideQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    std::unique_lock<std::shared_mutex> guard(instance_l.queues.lock);
    if (instance_l.queues.apQueue[eventQueue] != nullptr)
        return kErrorNoResource;

    const tQueueSetup& setup = kQueueSetup[eventQueue];
    tCircBufError ringResult =
        setup.open == kQueueAllocate
            ? circbuf_alloc(setup.ringId, kEventuCalUserQueueSize,
                            &instance_l.queues.apQueue[eventQueue])
            : circbuf_connect(setup.ringId, &instance_l.queues.apQueue[eventQueue]);
    if (ringResult != kCircBufOk)
    {
        instance_l.queues.apQueue[eventQueue] = nullptr;
        return kErrorNoResource;
    }
    // Before any poster can see the queue, so that no write goes unsignalled.
    circBuf_setSignaling(instance_l.queues.apQueue[eventQueue], setup.pfnSignal);
    return kErrorOk;
}

tPlkError eventucal_exitQueueCircbuf(tEventQueue eventQueue)
{
    if (!isUserSideQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    std::unique_lock<std::shared_mutex> guard(instance_l.queues.lock);
    tCircBufInstance* pQueue = instance_l.queues.apQueue[eventQueue];
    if (pQueue == nullptr)
        return kErrorOk;
    if (kQueueSetup[eventQueue].open == kQueueAllocate)
        circbuf_free(pQueue);
    else
        circbuf_disconnect(pQueue);
    instance_l.queues.apQueue[eventQueue] = nullptr;
    return kErrorOk;
}

tPlkError eventucal_postEventCircbuf(tEventQueue eventQueue, const tStackEvent* pEvent)
{
    return eventqueue_post(&instance_l.queues, eventQueue, pEvent);
}

tPlkError eventucal_processEventCircbuf(tEventQueue eventQueue)
{
    return eventqueue_process(&instance_l.queues, eventQueue, eventu_process, eventu_postError);
}

std::uint32_t eventucal_getEventCountCircbuf(tEventQueue eventQueue)
{
    return eventqueue_getCount(&instance_l.queues, eventQueue);
}

tPlkError eventucal_setSignalingCircbuf(tEventQueue eventQueue, tCircBufSigCb pfnSignalCb)
{
    return eventqueue_setSignaling(&instance_l.queues, eventQueue, pfnSignalCb);
}
