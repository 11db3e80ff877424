/*
 * Linux target layer: monotonic and wall-clock time, sleeping, and thin wrappers over named
 * mutexes and semaphores that reject null arguments. It also raises thread priorities, first
 * trying SCHED_FIFO and falling back to a nice value, and remembers which threads were refused
 * real-time scheduling. Interrupts, LEDs, IP setup and memory mapping are no-ops that report
 * success.
 */
#include "stack/os/target.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Quarvel::Platform;

tPlkError target_init(void)
{
    return kErrorOk;
}

tPlkError target_cleanup(void)
{
    return kErrorOk;
}

void target_msleep(std::uint32_t milliSeconds)
{
    struct timespec rest;
    rest.tv_sec = milliSeconds / 1000;
    rest.tv_nsec = static_cast<long>(milliSeconds % 1000) * 1000000L;
    // After an interrupt, nanosleep writes the time still left into rest. Looping on it keeps the
    // total: 1500 ms becomes 1 s plus 500000000 ns, and an interrupt after 0.3 s sleeps the
    // remaining 1.2 s.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR)
    {
    }
}

std::uint32_t target_getTickCount(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u
                       + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Milliseconds of CLOCK_MONOTONIC cut to 32 bits, so the count wraps to 0 after 2^32 ms, about
    // 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t target_getCurrentTimestamp(void)
{
    return 0;
}

// Seconds and nanoseconds come from one reading of one clock, so the pair is
// a consistent point in time.
tPlkError target_getSystemTime(tNetTime* pNetTime, std::uint8_t* pValid)
{
    // Null pointers return without writing anything, not even pValid.
    if (pNetTime == nullptr || pValid == nullptr)
        return kErrorNoResource;

    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
    {
        *pValid = 0;
        return kErrorGeneralError;
    }
    // tv_sec is cut to 32 bits.
    pNetTime->sec = static_cast<std::uint32_t>(now.tv_sec);
    pNetTime->nsec = static_cast<std::uint32_t>(now.tv_nsec);
    *pValid = 1;
    return kErrorOk;
}

void target_enableGlobalInterrupt(std::uint8_t)
{
}

void target_setInterruptContextFlag(std::uint8_t)
{
}

std::uint8_t target_getInterruptContextFlag(void)
{
    // Always 0: there is no interrupt context here.
    return 0;
}

tPlkError target_setLed(std::uint32_t, std::uint8_t)
{
    return kErrorOk;
}

tPlkError target_setIpAdrs(const char*, std::uint32_t, std::uint32_t, std::uint16_t)
{
    return kErrorOk;
}

tPlkError target_setDefaultGateway(std::uint32_t)
{
    return kErrorOk;
}

tPlkError target_createMutex(const char* mutexName, tMutexHdl* pMutex)
{
    // A null name or handle pointer gives kErrorNoFreeInstance. Otherwise the opened handle is
    // stored and kErrorOk returned.
    if (mutexName == nullptr || pMutex == nullptr)
        return kErrorNoFreeInstance;
    *pMutex = OpenNamedMutex(mutexName);
    return kErrorOk;
}

int target_lockMutex(tMutexHdl mutex)
{
    // A null handle returns 1 without locking; any other handle locks and returns 0.
    if (mutex == nullptr)
        return 1;
    LockNamedMutex(mutex);
    return 0;
}

void target_unlockMutex(tMutexHdl mutex)
{
    if (mutex != nullptr)
        UnlockNamedMutex(mutex);
}

void target_destroyMutex(tMutexHdl mutex)
{
    CloseNamedMutex(mutex);
}

tPlkError target_createSemaphore(const char* semName, std::uint32_t initialCount,
                                 std::uint32_t maxCount, tSemaphoreHdl* pSemaphore)
{
    // A maxCount of 0 is refused along with null pointers.
    if (semName == nullptr || pSemaphore == nullptr || maxCount == 0)
        return kErrorNoResource;
    *pSemaphore = OpenNamedSemaphore(semName, initialCount, maxCount);
    return kErrorOk;
}

tPlkError target_releaseSemaphore(tSemaphoreHdl semaphore)
{
    if (semaphore == nullptr || !ReleaseNamedSemaphore(semaphore))
        return kErrorNoResource;
    return kErrorOk;
}

bool target_waitSemaphore(tSemaphoreHdl semaphore, std::uint32_t timeoutMs)
{
    // A null handle gives false without waiting.
    return semaphore != nullptr && WaitNamedSemaphore(semaphore, timeoutMs);
}

void target_destroySemaphore(tSemaphoreHdl semaphore)
{
    CloseNamedSemaphore(semaphore);
}

namespace
{

struct PrioritySetting
{
    int fifoPriority;   // SCHED_FIFO priority
    int nice;           // fall-back nice value
};

PrioritySetting SettingOf(tTargetThreadPriority priority)
{
    // Time-critical threads get FIFO priority 80 or nice -15; every other priority gets 40 or -5.
    if (priority == kTargetThreadPriorityTimeCritical)
        return {80, -15};
    return {40, -5};
}

void WarnOnce(const char* threadName)
{
    static std::mutex lock;
    static std::set<std::string> warned;
    std::string name = threadName != nullptr ? threadName : "";
    std::lock_guard<std::mutex> guard(lock);
    // insert's second is true only for a name not yet in the set, so each name warns once. A null
    // name counts as the empty string, so all unnamed threads share one warning.
    if (warned.insert(name).second)
    {
        std::fprintf(stderr,
                     "Warning: no permission to raise the priority of the %s thread; "
                     "it runs at normal priority\n",
                     name.c_str());
    }
}

std::mutex& refusedLock()
{
    static std::mutex lock;
    return lock;
}

// A function-local static is built on first use, and that first use is thread-safe.
std::vector<std::string>& refusedThreads()
{
    static std::vector<std::string> names;
    return names;
}

void noteRefused(const char* threadName)
{
    std::string name = threadName != nullptr ? threadName : "";
    std::lock_guard<std::mutex> guard(refusedLock());
    std::vector<std::string>& names = refusedThreads();
    // Names stay in the order they were first refused, each only once.
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

} // namespace

std::string target_getRefusedPriorityThreads(void)
{
    std::lock_guard<std::mutex> guard(refusedLock());
    std::string text;
    for (const std::string& name : refusedThreads())
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void target_resetRefusedPriorityThreads(void)
{
    std::lock_guard<std::mutex> guard(refusedLock());
    refusedThreads().clear();
}

tPlkError target_raiseThreadPriority(tTargetThreadPriority priority, const char* threadName)
{
    PrioritySetting setting = SettingOf(priority);

    struct sched_param param = {};
    param.sched_priority = setting.fifoPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return kErrorOk;
    // The refusal of SCHED_FIFO is noted even when the nice fall-back below succeeds.
    noteRefused(threadName);

    // The nice value of one thread is set through its own id.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // On Linux, setpriority with a thread id changes only that thread's nice value. A negative
    // nice also needs privilege, so failing here too leads to a one-time warning and
    // kErrorNoResource.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), setting.nice) == 0)
        return kErrorOk;

    WarnOnce(threadName);
    return kErrorNoResource;
}

tPlkError memmap_init(void)
{
    return kErrorOk;
}

tPlkError memmap_shutdown(void)
{
    return kErrorOk;
}

void* memmap_mapKernelBuffer(void* pKernelBuffer, std::uint32_t)
{
    // The kernel buffer's pointer is returned unchanged, and the size is ignored.
    return pKernelBuffer;
}

void memmap_unmapKernelBuffer(void*)
{
}
