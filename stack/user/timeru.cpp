#include "stack/user/timeru.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "stack/os/stackthread.h"
#include "stack/os/target.h"
#include "stack/user/eventu.h"

namespace
{

enum tTimerState : std::uint8_t
{
    kTimerFree,      // in the pool, taken from it but not yet active, or the pool is closed
    kTimerActive,    // in the active list
    kTimerExpired,   // its event went out; held by its handle until deleted
};

struct tTimerEntry
{
    tTimerEntry* pNext;
    std::uint32_t delta;       // ms after the entry before it (the head: after the time base)
    std::uint32_t eventSink;
    std::uint32_t argument;
    std::uint16_t generation;  // changes whenever the entry goes back to the pool
    tTimerState state;
};

struct tTimeruInstance
{
    std::array<tTimerEntry, kTimeruPoolSize> aPool = {};
    // Active list and time base, under activeLock.
    std::mutex activeLock;
    tTimerEntry* pActiveHead = nullptr;
    std::uint32_t timeBase = 0;
    // Pool, under freeLock. While timers run the two locks are never held
    // together: starting takes the pool first, deleting the active list first.
    std::mutex freeLock;
    tTimerEntry* pFreeHead = nullptr;
    std::uint32_t freeCount = 0;
    // Wake-ups of the timer thread, under eventLock.
    std::mutex eventLock;
    std::condition_variable wakeUp;
    bool fStop = false;
    bool fListChanged = false;
    tStackThread thread;
    bool fInitialized = false;
};

tTimeruInstance instance_l;

tTimerHdl handleOf(const tTimerEntry* pEntry)
{
    auto index = static_cast<std::uint32_t>(pEntry - instance_l.aPool.data());
    return (static_cast<std::uint32_t>(pEntry->generation) << 16) | (index + 1);
}

// The entry a handle names, whatever its generation; null for no handle.
tTimerEntry* entryOf(tTimerHdl handle)
{
    std::uint32_t slot = handle & 0xFFFF;
    if (slot == 0 || slot > kTimeruPoolSize)
        return nullptr;
    return &instance_l.aPool[slot - 1];
}

std::uint16_t generationOf(tTimerHdl handle)
{
    return static_cast<std::uint16_t>(handle >> 16);
}

void signalListChanged(void)
{
    {
        std::lock_guard<std::mutex> guard(instance_l.eventLock);
        instance_l.fListChanged = true;
    }
    instance_l.wakeUp.notify_one();
}

// Under activeLock. True when the entry became the head.
bool insertActive(tTimerEntry* pEntry, std::uint32_t timeoutMs)
{
    std::uint32_t now = target_getTickCount();
    if (instance_l.pActiveHead == nullptr)
        instance_l.timeBase = now;  // keeps deltas small, far from the tick's wrap
    // The tick counts whole milliseconds and may be just before its next
    // step: one more makes sure no timer expires before its time-out.
    std::uint32_t delta = now - instance_l.timeBase + timeoutMs + (timeoutMs != 0 ? 1 : 0);

    tTimerEntry** ppLink = &instance_l.pActiveHead;
    while (*ppLink != nullptr && delta >= (*ppLink)->delta)
    {
        delta -= (*ppLink)->delta;
        ppLink = &(*ppLink)->pNext;
    }
    pEntry->delta = delta;
    pEntry->pNext = *ppLink;
    if (*ppLink != nullptr)
        (*ppLink)->delta -= delta;
    *ppLink = pEntry;
    pEntry->state = kTimerActive;
    return ppLink == &instance_l.pActiveHead;
}

// Under activeLock; the entry is in the active list.
void unlinkActive(tTimerEntry* pEntry)
{
    tTimerEntry** ppLink = &instance_l.pActiveHead;
    while (*ppLink != nullptr && *ppLink != pEntry)
        ppLink = &(*ppLink)->pNext;
    if (*ppLink == nullptr)
        return;
    if (pEntry->pNext != nullptr)
        pEntry->pNext->delta += pEntry->delta;
    *ppLink = pEntry->pNext;
    pEntry->pNext = nullptr;
}

void returnToPool(tTimerEntry* pEntry)
{
    std::lock_guard<std::mutex> guard(instance_l.freeLock);
    pEntry->pNext = instance_l.pFreeHead;
    instance_l.pFreeHead = pEntry;
    ++instance_l.freeCount;
}

// One pass of the timer thread: expires the head when it is due and posts
// its event outside the lock. The entry stays with its handle.
void expireOneTimer(void)
{
    tTimerEventArg eventArg = {};
    std::uint32_t sink = 0;
    {
        std::lock_guard<std::mutex> guard(instance_l.activeLock);
        tTimerEntry* pHead = instance_l.pActiveHead;
        if (pHead == nullptr || target_getTickCount() - instance_l.timeBase < pHead->delta)
            return;
        instance_l.pActiveHead = pHead->pNext;
        instance_l.timeBase += pHead->delta;
        pHead->pNext = nullptr;
        pHead->state = kTimerExpired;
        eventArg.timerHdl = handleOf(pHead);
        eventArg.argument = pHead->argument;
        sink = pHead->eventSink & 0xFF;
    }

    tPlkError ret = eventu_post(static_cast<tEventSink>(sink), EventTypeTimer, &eventArg, sizeof(eventArg));
    // Without the event queues (stack shutting down) there is no one to tell.
    if (ret != kErrorOk && ret != kErrorNoResource && ret != kErrorInvalidInstanceParam)
        std::fprintf(stderr, "timeru: timer event for sink %u lost (0x%X)\n", sink, ret);
}

// Milliseconds until the head is due; -1 for an empty list.
long nextWaitMs(void)
{
    std::lock_guard<std::mutex> guard(instance_l.activeLock);
    const tTimerEntry* pHead = instance_l.pActiveHead;
    if (pHead == nullptr)
        return -1;
    std::uint32_t elapsed = target_getTickCount() - instance_l.timeBase;
    return elapsed >= pHead->delta ? 0 : static_cast<long>(pHead->delta - elapsed);
}

// The stop word is the thread's own: one left behind ends when it comes
// back, whatever a new start set up meanwhile.
void timerThread(const std::atomic<bool>& fStopWord)
{
    for (;;)
    {
        if (fStopWord)
            return;
        expireOneTimer();
        long waitMs = nextWaitMs();

        std::unique_lock<std::mutex> guard(instance_l.eventLock);
        auto woken = [] { return instance_l.fStop || instance_l.fListChanged; };
        if (waitMs < 0)
            instance_l.wakeUp.wait(guard, woken);
        else
            instance_l.wakeUp.wait_for(guard, std::chrono::milliseconds(waitMs), woken);
        if (instance_l.fStop)
            return;
        instance_l.fListChanged = false;
    }
}

// Puts every entry out of use and makes outstanding handles stale. With
// fillPool the entries form the free list, else the pool stays closed.
void resetPool(bool fillPool)
{
    std::lock_guard<std::mutex> activeGuard(instance_l.activeLock);
    std::lock_guard<std::mutex> freeGuard(instance_l.freeLock);  // nobody else runs here
    instance_l.pActiveHead = nullptr;
    instance_l.pFreeHead = nullptr;
    instance_l.freeCount = 0;
    instance_l.timeBase = target_getTickCount();
    for (auto it = instance_l.aPool.rbegin(); it != instance_l.aPool.rend(); ++it)
    {
        if (it->state != kTimerFree)
            ++it->generation;
        it->state = kTimerFree;
        it->pNext = fillPool ? instance_l.pFreeHead : nullptr;
        if (fillPool)
        {
            instance_l.pFreeHead = &*it;
            ++instance_l.freeCount;
        }
    }
}

} // namespace

tPlkError timeru_init(void)
{
    if (instance_l.fInitialized)
        return kErrorNoResource;

    resetPool(true);
    {
        std::lock_guard<std::mutex> guard(instance_l.eventLock);
        instance_l.fStop = false;
        instance_l.fListChanged = false;
    }
    if (stackthread_start(&instance_l.thread, timerThread) != kErrorOk)
    {
        resetPool(false);
        return kErrorTimerThreadError;
    }
    instance_l.fInitialized = true;
    return kErrorOk;
}

void timeru_stopThread(void)
{
    {
        std::lock_guard<std::mutex> guard(instance_l.eventLock);
        instance_l.fStop = true;
    }
    stackthread_askStop(&instance_l.thread);
    instance_l.wakeUp.notify_one();
    stackthread_join(&instance_l.thread, kStackThreadStopDeadline, "user timer");
}

tPlkError timeru_exit(void)
{
    timeru_stopThread();
    resetPool(false);
    instance_l.fInitialized = false;
    return kErrorOk;
}

tPlkError timeru_setTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument)
{
    if (pHandle == nullptr)
        return kErrorTimerInvalidHandle;
    if (timeoutMs > kTimeruMaxTimeoutMs || pArgument == nullptr)
        return kErrorTimerNoTimerCreated;

    tTimerEntry* pEntry;
    {
        std::lock_guard<std::mutex> guard(instance_l.freeLock);
        pEntry = instance_l.pFreeHead;
        if (pEntry == nullptr)
            return kErrorTimerNoTimerCreated;
        instance_l.pFreeHead = pEntry->pNext;
        --instance_l.freeCount;
        pEntry->pNext = nullptr;
    }
    pEntry->eventSink = pArgument->eventSink;
    pEntry->argument = pArgument->argument;
    *pHandle = handleOf(pEntry);

    bool fNewHead;
    {
        std::lock_guard<std::mutex> guard(instance_l.activeLock);
        fNewHead = insertActive(pEntry, timeoutMs);
    }
    if (fNewHead)
        signalListChanged();  // the thread computes its wait anew
    return kErrorOk;
}

tPlkError timeru_modifyTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument)
{
    if (pHandle == nullptr)
        return kErrorTimerInvalidHandle;
    tPlkError ret = timeru_deleteTimer(pHandle);
    if (ret != kErrorOk)
        return ret;
    return timeru_setTimer(pHandle, timeoutMs, pArgument);
}

tPlkError timeru_deleteTimer(tTimerHdl* pHandle)
{
    if (pHandle == nullptr)
        return kErrorTimerInvalidHandle;
    if (*pHandle == 0)
        return kErrorOk;
    tTimerEntry* pEntry = entryOf(*pHandle);
    if (pEntry == nullptr)
        return kErrorTimerInvalidHandle;

    bool fOwned;
    {
        std::lock_guard<std::mutex> guard(instance_l.activeLock);
        fOwned = pEntry->generation == generationOf(*pHandle)
                 && (pEntry->state == kTimerActive || pEntry->state == kTimerExpired);
        if (fOwned)
        {
            if (pEntry->state == kTimerActive)
                unlinkActive(pEntry);
            ++pEntry->generation;  // from now on the old handle is stale
            pEntry->state = kTimerFree;
        }
    }
    if (fOwned)
        returnToPool(pEntry);
    *pHandle = 0;
    return kErrorOk;
}

tPlkError timeru_process(void)
{
    expireOneTimer();
    return kErrorOk;
}
