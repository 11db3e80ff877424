/*
 * Starts stack threads that each share a reference-counted record with their handle: the stop
 * word, a lock with a condition variable, and the flags for ended and left behind. runThread runs
 * the body, then marks the record ended under its lock and wakes any join that is waiting.
 * stackthread_join sets the stop word, moves the record out of the handle and waits up to the
 * limit. If the thread ended in time, it joins it. If not, it marks the thread left behind, counts
 * it, detaches it and logs. A left-behind thread keeps the record alive through its own copy and
 * lowers the count when it finally ends.
 */
#include "stack/os/stackthread.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "stack/common/stacklog.h"

// What a thread shares with its stop: its stop word and the word of its end.
// A thread left behind keeps its share.
struct tStackThreadShare
{
    std::atomic<bool> fStop{false};
    std::mutex lock;
    std::condition_variable endedCond;
    bool fEnded = false;
    bool fLeftBehind = false;
};

namespace {

constexpr std::uint32_t kLogStopError = 0x00000001;  // COM, error

std::atomic<int> leftBehind_l{0};

// The record comes in by value, so it outlives the handle's reset in stackthread_join and the stop
// word handed to body stays valid.
void runThread(std::shared_ptr<tStackThreadShare> pShare, const std::function<void(const std::atomic<bool>&)>& body)
{
    body(pShare->fStop);
    // The join's wait reads and writes these flags under the same lock. So either the join sees
    // fEnded, or this thread sees fLeftBehind already set and lowers the count; neither can be
    // missed.
    std::lock_guard<std::mutex> guard(pShare->lock);
    pShare->fEnded = true;
    if (pShare->fLeftBehind)
        --leftBehind_l;
    pShare->endedCond.notify_all();
}

} // namespace

tStackThread::~tStackThread()
{
    // A joinable std::thread destroyed without a join calls std::terminate, so a handle still
    // holding one lets it go.
    if (thread.joinable())
        thread.detach();
}

tPlkError stackthread_start(tStackThread* pThread, std::function<void(const std::atomic<bool>& fStop)> body)
{
    try
    {
        auto pShare = std::make_shared<tStackThreadShare>();
        // If make_shared or the thread's creation throws, pShare of the handle is left as it was.
        pThread->thread = std::thread(runThread, pShare, std::move(body));
        pThread->pShare = std::move(pShare);
    }
    catch (const std::exception&)
    {
        return kErrorNoResource;
    }
    return kErrorOk;
}

void stackthread_askStop(tStackThread* pThread)
{
    if (pThread->pShare)
        pThread->pShare->fStop = true;
}

bool stackthread_isCurrent(const tStackThread* pThread)
{
    return pThread->thread.joinable() && pThread->thread.get_id() == std::this_thread::get_id();
}

bool stackthread_join(tStackThread* pThread, std::chrono::milliseconds limit, const char* pName)
{
    if (!pThread->thread.joinable())
    {
        pThread->pShare.reset();
        return true;
    }
    stackthread_askStop(pThread);
    std::shared_ptr<tStackThreadShare> pShare = std::move(pThread->pShare);
    // std::thread::join on its own thread would throw a deadlock error, so the thread is detached
    // and ends when its handler returns.
    if (stackthread_isCurrent(pThread))
    {
        pThread->thread.detach();
        return true;
    }
    bool fEnded;
    {
        std::unique_lock<std::mutex> lock(pShare->lock);
        // wait_for with a predicate returns the predicate's last value, so spurious wake-ups do
        // not end the wait early.
        fEnded = pShare->endedCond.wait_for(lock, limit, [&] { return pShare->fEnded; });
        if (!fEnded)
        {
            pShare->fLeftBehind = true;
            ++leftBehind_l;
        }
    }
    if (fEnded)
    {
        pThread->thread.join();
        return true;
    }
    pThread->thread.detach();
    const long long limitMs = limit.count();
    std::fprintf(stderr, "stack: the %s thread did not end within %lld ms of the stop; left behind\n", pName,
                 limitMs);
    stacklog_write(kLogStopError,
                   "Stack stop: the %s thread did not end within %lld ms of the stop; it was left behind and ends "
                   "when its handler returns",
                   pName, limitMs);
    return false;
}

int stackthread_leftBehind(void)
{
    return leftBehind_l.load();
}
