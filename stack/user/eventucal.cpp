#include "stack/user/eventucal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "stack/kernel/eventqueue.h"
#include "stack/kernel/target.h"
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
    std::thread thread;
    tSemaphoreHdl semUserData = nullptr;
    tSemaphoreHdl semKernelData = nullptr;
    bool fInitialized = false;
    // Each thread has a stop flag of its own: a thread that stopped itself
    // from inside a handler must not be revived by a new start.
    std::shared_ptr<std::atomic<bool>> pStopThread;
    tCircBufInstance* apQueue[kEventQueueNum] = {};
    alignas(8) std::uint8_t aRxBuffer[kEventQueueNum][kEventMaxBlockSize] = {};
};

tEventuCalInstance instance_l;

// Guards the queue table: the timer thread and API callers may still post
// while the stack shuts down, and must then find no queue, not a freed one.
std::shared_mutex queueLock_l;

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

bool isOpenQueue(tEventQueue eventQueue)
{
    return isUserSideQueue(eventQueue) && instance_l.apQueue[eventQueue] != nullptr;
}

void eventThread(std::shared_ptr<std::atomic<bool>> pStop)
{
    while (!pStop->load())
    {
        // A time-out drains as well: cheap, and it needs no signal at all.
        target_waitSemaphore(instance_l.semUserData, kEventuThreadWaitMs);
        // The kernel's events always go before the user layer's own.
        eventqueue_drain(kEventQueueKernelToUser, kEventQueueUserInternal, *pStop,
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

void postReadError(tCircBufError ringResult)
{
    std::uint32_t arg = ringResult;
    eventu_postError(EventSourceEventk, kErrorEventReadError, sizeof(arg), &arg);
}

} // namespace

tPlkError eventucal_init(void)
{
    if (instance_l.fInitialized)
        return kErrorNoResource;

    instance_l.pStopThread = std::make_shared<std::atomic<bool>>(false);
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

    try
    {
        instance_l.thread = std::thread(eventThread, instance_l.pStopThread);
    }
    catch (const std::system_error&)
    {
        releaseResources();
        return kErrorNoResource;
    }
    instance_l.fInitialized = true;
    return kErrorOk;
}

void eventucal_stopThread(void)
{
    if (!instance_l.thread.joinable())
        return;
    *instance_l.pStopThread = true;
    target_releaseSemaphore(instance_l.semUserData);
    if (instance_l.thread.get_id() == std::this_thread::get_id())
        instance_l.thread.detach();  // called by a handler: the loop ends on return
    else
        instance_l.thread.join();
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
    std::unique_lock<std::shared_mutex> guard(queueLock_l);
    if (instance_l.apQueue[eventQueue] != nullptr)
        return kErrorNoResource;

    const tQueueSetup& setup = kQueueSetup[eventQueue];
    tCircBufError ringResult =
        setup.open == kQueueAllocate
            ? circbuf_alloc(setup.ringId, kEventuCalUserQueueSize, &instance_l.apQueue[eventQueue])
            : circbuf_connect(setup.ringId, &instance_l.apQueue[eventQueue]);
    if (ringResult != kCircBufOk)
    {
        instance_l.apQueue[eventQueue] = nullptr;
        return kErrorNoResource;
    }
    // Before any poster can see the queue, so that no write goes unsignalled.
    circBuf_setSignaling(instance_l.apQueue[eventQueue], setup.pfnSignal);
    return kErrorOk;
}

tPlkError eventucal_exitQueueCircbuf(tEventQueue eventQueue)
{
    if (!isUserSideQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    std::unique_lock<std::shared_mutex> guard(queueLock_l);
    tCircBufInstance* pQueue = instance_l.apQueue[eventQueue];
    if (pQueue == nullptr)
        return kErrorOk;
    if (kQueueSetup[eventQueue].open == kQueueAllocate)
        circbuf_free(pQueue);
    else
        circbuf_disconnect(pQueue);
    instance_l.apQueue[eventQueue] = nullptr;
    return kErrorOk;
}

tPlkError eventucal_postEventCircbuf(tEventQueue eventQueue, const tStackEvent* pEvent)
{
    std::shared_lock<std::shared_mutex> guard(queueLock_l);
    if (!isOpenQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    return eventqueue_write(instance_l.apQueue[eventQueue], pEvent);
}

tPlkError eventucal_processEventCircbuf(tEventQueue eventQueue)
{
    tStackEvent* pEvent = nullptr;
    tCircBufError ringResult;
    {
        std::shared_lock<std::shared_mutex> guard(queueLock_l);
        if (!isOpenQueue(eventQueue))
            return kErrorInvalidInstanceParam;
        ringResult = eventqueue_read(instance_l.apQueue[eventQueue], instance_l.aRxBuffer[eventQueue],
                                     &pEvent);
    }
    if (ringResult == kCircBufNoReadableData)
        return kErrorOk;
    if (ringResult != kCircBufOk)
    {
        postReadError(ringResult);
        return kErrorGeneralError;
    }
    return eventu_process(pEvent);
}

std::uint32_t eventucal_getEventCountCircbuf(tEventQueue eventQueue)
{
    std::shared_lock<std::shared_mutex> guard(queueLock_l);
    if (!isOpenQueue(eventQueue))
        return 0;
    return circbuf_getDataCount(instance_l.apQueue[eventQueue]);
}

tPlkError eventucal_setSignalingCircbuf(tEventQueue eventQueue, tCircBufSigCb pfnSignalCb)
{
    std::unique_lock<std::shared_mutex> guard(queueLock_l);
    if (!isOpenQueue(eventQueue))
        return kErrorInvalidInstanceParam;
    circBuf_setSignaling(instance_l.apQueue[eventQueue], pfnSignalCb);
    return kErrorOk;
}
