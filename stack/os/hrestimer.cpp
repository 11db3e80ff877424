// High-resolution timers on timerfd.
//
// One thread polls two timerfds and an eventfd that stops it. Timers are armed
// on absolute CLOCK_MONOTONIC deadlines; a periodic timer is re-armed on the
// next deadline of its grid when it fires, skipping deadlines already past,
// so late wake-ups neither drift the cycle nor bunch ticks up. The read of an
// expiry and every change of a timer happen under one short lock, so a tick
// either sees the setting that fired or none (a timer reset meanwhile has no
// expiry left to read). Callbacks run on a copy, outside the lock, because
// they set timers themselves.

#include "stack/os/hrestimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "stack/os/edrvinternal.h"
#include "stack/os/stackthread.h"

namespace {

constexpr int kTimerCount = 2;
constexpr std::uint32_t kHandleIndexShift = 28;
constexpr std::uint32_t kHandleCountMask = 0x0FFFFFFF;
constexpr int kRetryPollMs = 1;

struct tTimerRecord
{
    tHresTimerEventArg info{};
    int fd = -1;
    std::int64_t deadlineNs = 0;  // CLOCK_MONOTONIC
    bool fRearmPending = false;   // a periodic re-arm failed; retried by the thread
};

struct tHresTimerInstance
{
    tTimerRecord aTimer[kTimerCount];
    int stopFd = -1;
    tStackThread thread;
    std::mutex lock;
};

tHresTimerInstance hresInstance_l;
std::atomic<unsigned int> failRearms_l{0};

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool armAt(int fd, std::int64_t deadlineNs)
{
    itimerspec spec{};
    spec.it_value.tv_sec = deadlineNs / 1000000000;
    spec.it_value.tv_nsec = deadlineNs % 1000000000;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0;
}

void disarm(int fd)
{
    itimerspec spec{};
    if (fd >= 0)
        timerfd_settime(fd, 0, &spec, nullptr);
}

bool rearm(tTimerRecord& rec)
{
    unsigned int failures = failRearms_l.load();
    while (failures > 0 && !failRearms_l.compare_exchange_weak(failures, failures - 1))
    {
    }
    if (failures > 0)
        return false;
    return armAt(rec.fd, rec.deadlineNs);
}

// Decides under the lock whether timer i fires now; fills the copy it fires with.
bool takeExpiry(tTimerRecord& rec, bool fReadable, tHresTimerEventArg& fired)
{
    bool fExpired = false;
    if (fReadable)
    {
        std::uint64_t expirations = 0;
        fExpired = read(rec.fd, &expirations, sizeof(expirations)) == sizeof(expirations);
    }
    std::int64_t now = nowNs();
    if (rec.fRearmPending && now >= rec.deadlineNs)
        fExpired = true;
    if (!fExpired || rec.info.pfnCallback == nullptr)
    {
        if (rec.fRearmPending && rec.info.pfnCallback != nullptr && rearm(rec))
            rec.fRearmPending = false;
        return false;
    }

    fired = rec.info;
    fired.rearmError = kErrorOk;
    if (rec.info.periodNs != 0)
    {
        do
            rec.deadlineNs += rec.info.periodNs;
        while (rec.deadlineNs <= now);
        rec.fRearmPending = !rearm(rec);
        if (rec.fRearmPending)
            fired.rearmError = kErrorTimerNoTimerCreated;
    }
    return true;
}

void timerThreadMain(const std::atomic<bool>& fStop)
{
    tHresTimerInstance& inst = hresInstance_l;
    edrv_raiseThreadPriority("high-resolution timer");
    prctl(PR_SET_TIMERSLACK, 1UL);

    pollfd fds[1 + kTimerCount] = {};
    fds[0].fd = inst.stopFd;
    fds[0].events = POLLIN;
    for (int i = 0; i < kTimerCount; ++i)
    {
        fds[1 + i].fd = inst.aTimer[i].fd;
        fds[1 + i].events = POLLIN;
    }

    for (;;)
    {
        bool fRetry = false;
        {
            std::lock_guard<std::mutex> guard(inst.lock);
            for (const tTimerRecord& rec : inst.aTimer)
                fRetry = fRetry || rec.fRearmPending;
        }
        int ready = poll(fds, 1 + kTimerCount, fRetry ? kRetryPollMs : -1);
        if (ready < 0)
            continue;
        if ((fds[0].revents & POLLIN) != 0)
            return;
        for (int i = 0; i < kTimerCount; ++i)
        {
            tHresTimerEventArg fired{};
            bool fFire = false;
            {
                std::lock_guard<std::mutex> guard(inst.lock);
                fFire = takeExpiry(inst.aTimer[i], (fds[1 + i].revents & POLLIN) != 0, fired);
            }
            if (fFire)
                fired.pfnCallback(&fired);
            // Left behind in the callback: the descriptors may be another
            // start's by now.
            if (fStop)
                return;
        }
    }
}

bool validIndex(tTimerHdl handle, int& index)
{
    index = static_cast<int>(handle >> kHandleIndexShift) - 1;
    return index >= 0 && index < kTimerCount;
}

}  // namespace

tPlkError hrestimer_init(void)
{
    tHresTimerInstance& inst = hresInstance_l;
    hrestimer_exit();
    inst.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (tTimerRecord& rec : inst.aTimer)
        rec.fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (inst.stopFd < 0 || inst.aTimer[0].fd < 0 || inst.aTimer[1].fd < 0)
    {
        hrestimer_exit();
        return kErrorNoResource;
    }
    if (stackthread_start(&inst.thread, timerThreadMain) != kErrorOk)
    {
        hrestimer_exit();
        return kErrorNoResource;
    }
    return kErrorOk;
}

tPlkError hrestimer_exit(void)
{
    tHresTimerInstance& inst = hresInstance_l;
    if (inst.thread.thread.joinable())
    {
        stackthread_askStop(&inst.thread);
        std::uint64_t one = 1;
        if (write(inst.stopFd, &one, sizeof(one)) != sizeof(one))
            return kErrorNoResource;
        if (!stackthread_join(&inst.thread, kStackThreadStopDeadline, "high-resolution timer"))
        {
            // The thread left behind may still poll its descriptors: they
            // stay open, and the next start takes new ones.
            std::lock_guard<std::mutex> guard(inst.lock);
            for (tTimerRecord& rec : inst.aTimer)
                rec = tTimerRecord{};
            inst.stopFd = -1;
            return kErrorOk;
        }
    }
    std::lock_guard<std::mutex> guard(inst.lock);
    for (tTimerRecord& rec : inst.aTimer)
    {
        if (rec.fd >= 0)
            close(rec.fd);
        rec = tTimerRecord{};
    }
    if (inst.stopFd >= 0)
        close(inst.stopFd);
    inst.stopFd = -1;
    return kErrorOk;
}

tPlkError hrestimer_modifyTimer(tTimerHdl* pTimerHdl, std::uint64_t time, tHresTimerCallback pfnCallback,
                                std::uint32_t argument, bool fContinue)
{
    tHresTimerInstance& inst = hresInstance_l;
    if (pTimerHdl == nullptr)
        return kErrorTimerInvalidHandle;

    std::lock_guard<std::mutex> guard(inst.lock);
    int index = 0;
    if (*pTimerHdl != 0)
    {
        if (!validIndex(*pTimerHdl, index))
            return kErrorTimerInvalidHandle;
    }
    else if (inst.aTimer[0].info.pfnCallback == nullptr)
        index = 0;
    else if (inst.aTimer[1].info.pfnCallback == nullptr)
        index = 1;
    else
        return kErrorTimerNoTimerCreated;

    tTimerRecord& rec = inst.aTimer[index];
    tTimerHdl handle = (static_cast<tTimerHdl>(index + 1) << kHandleIndexShift) |
                       ((rec.info.timerHdl + 1) & kHandleCountMask);
    // 100 ns steps, and never sooner than 1 ms.
    std::uint64_t dueNs = time / 100 * 100;
    if (dueNs < kHresTimerMinTimeNs)
        dueNs = kHresTimerMinTimeNs;

    rec.info.timerHdl = handle;
    rec.info.argument = argument;
    rec.info.pfnCallback = pfnCallback;
    rec.info.periodNs = fContinue ? static_cast<std::int64_t>(dueNs) : 0;
    rec.info.rearmError = kErrorOk;
    rec.fRearmPending = false;
    rec.deadlineNs = nowNs() + static_cast<std::int64_t>(dueNs);
    *pTimerHdl = handle;
    if (rec.fd < 0 || !armAt(rec.fd, rec.deadlineNs))
    {
        rec.info.pfnCallback = nullptr;
        return kErrorTimerNoTimerCreated;
    }
    return kErrorOk;
}

tPlkError hrestimer_deleteTimer(tTimerHdl* pTimerHdl)
{
    tHresTimerInstance& inst = hresInstance_l;
    if (pTimerHdl == nullptr)
        return kErrorTimerInvalidHandle;
    if (*pTimerHdl == 0)
        return kErrorOk;
    int index = 0;
    if (!validIndex(*pTimerHdl, index))
        return kErrorTimerInvalidHandle;

    std::lock_guard<std::mutex> guard(inst.lock);
    tTimerRecord& rec = inst.aTimer[index];
    if (rec.info.timerHdl == *pTimerHdl)
    {
        rec.info.pfnCallback = nullptr;
        rec.fRearmPending = false;
        disarm(rec.fd);
        *pTimerHdl = 0;
    }
    return kErrorOk;
}

tPlkError hrestimer_controlExtSyncIrq(bool)
{
    return kErrorOk;
}

tPlkError hrestimer_setExtSyncIrqTime(std::uint64_t)
{
    return kErrorOk;
}

void hrestimer_failNextRearms(unsigned int count)
{
    failRearms_l = count;
}
