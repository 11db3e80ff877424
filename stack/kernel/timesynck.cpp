/*
 * Counts prepared cycles so that the sync callback runs on every syncDivider-th one, and moves the
 * SoC time and the net time through the triple buffers in timesynckcal's shared memory. Until
 * timesynck_init has created that memory, setSocTime and getNetTime only return kErrorNoResource.
 */
#include "stack/kernel/timesynck.h"

#include <cstring>

#include "stack/kernel/eventk.h"
#include "stack/kernel/timesynckcal.h"

namespace
{

struct tTimesynckInstance
{
    std::uint32_t syncDivider;
    std::uint32_t cycleCount;
};

tTimesynckInstance instance_l{1, 0};

} // namespace

tPlkError timesynck_init(void)
{
    instance_l = tTimesynckInstance{1, 0};
    tPlkError ret = timesynckcal_init();
    if (ret != kErrorOk)
        return ret;
    return eventk_registerHandler(EventSinkTimesynck, timesynck_process);
}

tPlkError timesynck_exit(void)
{
    return timesynckcal_exit();
}

tPlkError timesynck_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr || pEvent->eventType != EventTypePdokControlSync)
        return kErrorInvalidEvent;
    std::uint32_t start = 0;
    // A missing or short argument counts as 0, that is, stop.
    if (pEvent->pEventArg != nullptr && pEvent->eventArgSize >= sizeof(start))
        std::memcpy(&start, pEvent->pEventArg, sizeof(start));
    return timesynckcal_controlSync(start != 0);
}

tPlkError timesynck_setCycleTime(std::uint32_t cycleLenUs, std::uint32_t minSyncTimeUs)
{
    if (cycleLenUs == 0 || minSyncTimeUs == 0)
        instance_l.syncDivider = 1;
    else
        instance_l.syncDivider = (minSyncTimeUs + cycleLenUs - 1) / cycleLenUs;
    return kErrorOk;
}

std::uint32_t timesynck_getSyncDivider(void)
{
    return instance_l.syncDivider;
}

tPlkError timesynck_sendSyncEvent(void)
{
    ++instance_l.cycleCount;
    // With divider 3, the first two calls return kErrorOk, and the third runs the callback and
    // returns its result.
    if (instance_l.cycleCount == instance_l.syncDivider)
    {
        instance_l.cycleCount = 0;
        return timesynckcal_sendSyncEvent();
    }
    // A count above the divider, left when the divider was lowered in between, restarts at 0
    // without a callback.
    if (instance_l.cycleCount > instance_l.syncDivider)
        instance_l.cycleCount = 0;
    return kErrorOk;
}

tPlkError timesynck_setSocTime(const tTimesynckSocTime* pSocTime)
{
    tTimesyncSharedMemory* pShm = timesynckcal_getSharedMemory();
    if (pShm == nullptr || pSocTime == nullptr)
        return kErrorNoResource;
    tTimesyncSocTimeRecord& rec = pShm->aSocTime[pShm->socTime.writeIdx];
    rec.netTimeSec = pSocTime->netTime.sec;
    rec.netTimeNsec = pSocTime->netTime.nsec;
    rec.relTime = pSocTime->relTime;
    rec.fValidRelTime = pSocTime->fValidRelTime;
    timesyncshm_publish(pShm->socTime);
    return kErrorOk;
}

tPlkError timesynck_getNetTime(tNetTime* pNetTime, bool* pfValid)
{
    tTimesyncSharedMemory* pShm = timesynckcal_getSharedMemory();
    if (pShm == nullptr || pNetTime == nullptr || pfValid == nullptr)
        return kErrorNoResource;
    // Only a newly written net time is valid: after one take, later calls report invalid until the
    // user layer writes again.
    if (!timesyncshm_take(pShm->sysTime))
    {
        *pfValid = false;
        return kErrorOk;
    }
    const tTimesyncSysTimeRecord& rec = pShm->aSysTime[pShm->sysTime.readIdx];
    pNetTime->sec = rec.sec;
    pNetTime->nsec = rec.nsec;
    *pfValid = true;
    return kErrorOk;
}
