// The stack's threads, each stopped within a deadline.
//
// A stop waits for its thread only so long: a thread stuck in a handler (on
// a lock that a stuck frame hook holds, say) is left behind rather than hold
// the stack's tear-down, and with it the tester, for good. Each thread has a
// stop word of its own, which the stop sets: a thread left behind finds it
// set when its handler returns at last and ends without touching its module
// again, though a new start may have set that module up anew. Its module
// keeps (does not free) whatever the thread could still be using while it
// is stuck: its queues, its semaphores, its descriptors.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "stack/common/errordefs.h"

// A thread ends within microseconds of its stop unless it is stuck; long
// beside the stalls of a loaded machine (a tenth of a second at worst).
constexpr std::chrono::milliseconds kStackThreadStopDeadline{2000};

struct tStackThreadShare;

struct tStackThread
{
    std::thread thread;
    std::shared_ptr<tStackThreadShare> pShare;

    // A process that ends without the stop must not abort on the thread.
    ~tStackThread();
};

// Runs body on a new thread; body reads the stop word it is given after
// every handler it calls. kErrorNoResource when the system gives no thread.
tPlkError stackthread_start(tStackThread* pThread, std::function<void(const std::atomic<bool>& fStop)> body);
// Sets the thread's stop word; the caller then wakes the thread its own way.
void stackthread_askStop(tStackThread* pThread);
// True while the calling thread is pThread's own (a handler stopping it).
bool stackthread_isCurrent(const tStackThread* pThread);
// Waits for the thread to end, up to `limit`, and joins it: true. A thread
// that did not end by then is left behind, and the stack's log says so
// ("Stack stop: the <name> thread did not end ..."): false. Called on the
// thread itself, it lets it go (it ends when its handler returns): true.
// Nothing to wait for: true.
bool stackthread_join(tStackThread* pThread, std::chrono::milliseconds limit, const char* pName);

// Threads left behind that have not ended yet (for tests and the log).
int stackthread_leftBehind(void);
