// Target services: what the stack needs of the operating system.
//
// Sleeping, a millisecond tick, the wall-clock time with its sub-second part,
// named mutexes and semaphores, and raising a thread's priority. The hooks for
// hardware a PC lacks (LEDs, interrupts, address set-up, memory mapping
// between the layers) succeed and do nothing: both layers share one process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/namedsync.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"

typedef Quarvel::Platform::NamedMutex* tMutexHdl;
typedef Quarvel::Platform::NamedSemaphore* tSemaphoreHdl;

tPlkError target_init(void);
tPlkError target_cleanup(void);

void target_msleep(std::uint32_t milliSeconds);
// Milliseconds since an arbitrary start (monotonic clock); wraps at 32 bits.
std::uint32_t target_getTickCount(void);
// Always 0.
std::uint64_t target_getCurrentTimestamp(void);
// Wall-clock seconds and nanoseconds from one reading of the real-time clock;
// *pValid 1 on success. 8 for a missing argument, 13 (flag 0) when the clock fails.
tPlkError target_getSystemTime(tNetTime* pNetTime, std::uint8_t* pValid);

void target_enableGlobalInterrupt(std::uint8_t fEnable);
void target_setInterruptContextFlag(std::uint8_t fEnable);
std::uint8_t target_getInterruptContextFlag(void);

tPlkError target_setLed(std::uint32_t ledType, std::uint8_t fLedOn);
tPlkError target_setIpAdrs(const char* ifName, std::uint32_t ipAddress,
                           std::uint32_t subnetMask, std::uint16_t mtu);
tPlkError target_setDefaultGateway(std::uint32_t defaultGateway);

// Named recursive mutexes: the same name gives the same mutex.
tPlkError target_createMutex(const char* mutexName, tMutexHdl* pMutex);  // 3 on failure
int target_lockMutex(tMutexHdl mutex);      // 0 taken, 1 wait failed
void target_unlockMutex(tMutexHdl mutex);
void target_destroyMutex(tMutexHdl mutex);

// Named counting semaphores: the same name gives the same semaphore.
tPlkError target_createSemaphore(const char* semName, std::uint32_t initialCount,
                                 std::uint32_t maxCount, tSemaphoreHdl* pSemaphore);
// kErrorNoResource when the count is already at its maximum (signal lost).
tPlkError target_releaseSemaphore(tSemaphoreHdl semaphore);
// true when a count was taken, false on time-out.
bool target_waitSemaphore(tSemaphoreHdl semaphore, std::uint32_t timeoutMs);
void target_destroySemaphore(tSemaphoreHdl semaphore);

// Priorities of the stack's threads.
enum tTargetThreadPriority
{
    kTargetThreadPriorityAboveNormal,   // kernel event thread
    kTargetThreadPriorityTimeCritical,  // timer and capture threads
};

// Raises the calling thread's priority: SCHED_FIFO where allowed, else a lower
// nice value. When neither is allowed, writes one warning per thread name to
// stderr and returns kErrorNoResource; the thread goes on at normal priority.
// A thread refused SCHED_FIFO is noted (see below), nice value or not.
tPlkError target_raiseThreadPriority(tTargetThreadPriority priority, const char* threadName);
// The threads refused SCHED_FIFO since the last reset, each name once, in the
// order they asked, joined by ", "; empty when none was. plk_create resets it,
// so the list is the current stack's: the engine tells the user that timing
// verdicts of such a run cannot be trusted.
std::string target_getRefusedPriorityThreads(void);
void target_resetRefusedPriorityThreads(void);

// Memory mapping between the layers: one address space, nothing to do.
tPlkError memmap_init(void);
tPlkError memmap_shutdown(void);
void* memmap_mapKernelBuffer(void* pKernelBuffer, std::uint32_t bufferSize);
void memmap_unmapKernelBuffer(void* pBuffer);
