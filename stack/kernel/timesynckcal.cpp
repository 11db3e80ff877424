/*
 * Holds the time-sync shared memory from init to exit, the triple-buffer steps that both sides
 * use, and the application's sync callback.
 */
#include "stack/kernel/timesynckcal.h"

#include <cstring>
#include <memory>

namespace
{

struct tTimesynckCalInstance
{
    std::unique_ptr<tTimesyncSharedMemory> pShm;
    std::atomic<tTimesyncCbSync> pfnSyncCb{nullptr};
};

tTimesynckCalInstance instance_l;

void initTripleBuf(tTimesyncTripleBuf& buf)
{
    // Indices 2, 1, 0 with no mark, so take returns false until the first publish.
    buf.writeIdx = 2;
    buf.readIdx = 1;
    buf.latestIdx = 0;
    buf.fNewData = 0;
}

} // namespace

void timesyncshm_publish(tTimesyncTripleBuf& buf)
{
    buf.writeIdx = buf.latestIdx.exchange(buf.writeIdx | kTimesyncNewData) & kTimesyncIdxMask;
}

bool timesyncshm_take(tTimesyncTripleBuf& buf)
{
    if ((buf.latestIdx & kTimesyncNewData) == 0)
        return false;
    // The reader's index carries no mark, so this swap also clears the mark in latestIdx.
    buf.readIdx = buf.latestIdx.exchange(buf.readIdx) & kTimesyncIdxMask;
    return true;
}

namespace
{

} // namespace

tPlkError timesynckcal_init(void)
{
    instance_l.pShm.reset(new (std::nothrow) tTimesyncSharedMemory{});
    if (!instance_l.pShm)
        return kErrorNoResource;
    // Both buffers start as a permutation; all-zero indices would let the
    // writer and the reader share a record.
    initTripleBuf(instance_l.pShm->socTime);
    initTripleBuf(instance_l.pShm->sysTime);
    return kErrorOk;
}

tPlkError timesynckcal_exit(void)
{
    // Afterwards getSharedMemory returns null, and the timesynck calls that use it return
    // kErrorNoResource.
    instance_l.pShm.reset();
    return kErrorOk;
}

tPlkError timesynckcal_controlSync(bool)
{
    return kErrorOk;
}

tPlkError timesynckcal_sendSyncEvent(void)
{
    // Loaded once, so a callback cleared between the check and the call is not called through
    // null.
    tTimesyncCbSync pfnCb = instance_l.pfnSyncCb.load();
    return pfnCb != nullptr ? pfnCb() : kErrorOk;
}

void timesynckcal_setSyncCallback(tTimesyncCbSync pfnSyncCb)
{
    instance_l.pfnSyncCb = pfnSyncCb;
}

tTimesyncSharedMemory* timesynckcal_getSharedMemory(void)
{
    return instance_l.pShm.get();
}

void timesyncshm_writeSysTime(tTimesyncSharedMemory* pShm, std::uint32_t sec, std::uint32_t nsec)
{
    tTimesyncSysTimeRecord& rec = pShm->aSysTime[pShm->sysTime.writeIdx];
    rec.sec = sec;
    rec.nsec = nsec;
    timesyncshm_publish(pShm->sysTime);
}

bool timesyncshm_readSocTime(tTimesyncSharedMemory* pShm, tTimesyncSocTimeRecord* pRecord)
{
    bool fNew = timesyncshm_take(pShm->socTime);
    *pRecord = pShm->aSocTime[pShm->socTime.readIdx];
    return fNew;
}
