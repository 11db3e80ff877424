/*
 * Forwards the kernel's sync signal to the application's callback, and copies the last SoC record
 * out of the kernel's shared memory. The first time a callback succeeds, or a wait is made, it
 * writes the host's system time into that memory once. timesyncu_init stores the callback, rearms
 * the one-shot flag and fetches the memory before it registers syncCb with the kernel.
 * timesyncu_exit unregisters syncCb before it drops the pointers. All state lives in one instance
 * of atomics, because syncCb runs on the kernel's signalling thread.
 */
#include "stack/user/timesyncu.h"

#include <atomic>

#include "stack/kernel/timesynckcal.h"
#include "stack/os/target.h"

namespace
{

struct tTimesyncuInstance
{
    std::atomic<tSyncCb> pfnSyncCb{nullptr};
    std::atomic<tTimesyncSharedMemory*> pShm{nullptr};
    std::atomic<bool> fFirstSyncDone{false};
};

tTimesyncuInstance instance_l;

// Hands the wall-clock time to the kernel once.
void firstSync(void)
{
    // The exchange lets only the first caller through, even when syncCb and
    // timesyncu_waitSyncEvent race. The flag stays set even when no time is written, for example
    // with no shared memory or an invalid system time.
    if (instance_l.fFirstSyncDone.exchange(true))
        return;
    tTimesyncSharedMemory* pShm = instance_l.pShm.load();
    tNetTime now{};
    std::uint8_t fValid = 0;
    if (pShm != nullptr && target_getSystemTime(&now, &fValid) == kErrorOk && fValid != 0)
        timesyncshm_writeSysTime(pShm, now.sec, now.nsec);
}

// Runs on the thread on which the kernel raises the sync signal.
tPlkError syncCb(void)
{
    tSyncCb pfnSyncCb = instance_l.pfnSyncCb.load();
    tPlkError ret = pfnSyncCb != nullptr ? pfnSyncCb() : kErrorOk;
    // A failing application callback returns its error and leaves the first sync still due.
    if (ret != kErrorOk)
        return ret;
    firstSync();
    return kErrorOk;
}

} // namespace

tPlkError timesyncu_init(tSyncCb pfnSyncCb)
{
    instance_l.pfnSyncCb = pfnSyncCb;
    instance_l.fFirstSyncDone = false;
    instance_l.pShm = timesynckcal_getSharedMemory();
    if (instance_l.pShm.load() == nullptr)
        return kErrorNoResource;
    timesynckcal_setSyncCallback(syncCb);
    return kErrorOk;
}

tPlkError timesyncu_exit(void)
{
    timesynckcal_setSyncCallback(nullptr);
    instance_l.pShm = nullptr;
    instance_l.pfnSyncCb = nullptr;
    return kErrorOk;
}

tPlkError timesyncu_waitSyncEvent(std::uint32_t)
{
    firstSync();
    return kErrorOk;
}

tPlkError timesyncu_getSocTime(tPlkApiSocTimeInfo* pSocTime)
{
    tTimesyncSharedMemory* pShm = instance_l.pShm.load();
    if (pSocTime == nullptr || pShm == nullptr)
        return kErrorNoResource;
    tTimesyncSocTimeRecord record{};
    timesyncshm_readSocTime(pShm, &record);
    pSocTime->netTime = tNetTime{record.netTimeSec, record.netTimeNsec};
    pSocTime->relTime = record.relTime;
    // Any nonzero flag from the record becomes exactly 1.
    pSocTime->fValidRelTime = record.fValidRelTime != 0 ? 1 : 0;
    return kErrorOk;
}
