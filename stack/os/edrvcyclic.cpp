// Cyclic transmission on the two high-resolution timers: the cycle timer
// (periodic) switches lists and starts each cycle, the slot timer (one-shot)
// sends the frames that carry a time offset.

#include "stack/os/edrvcyclic.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "stack/common/stacklog.h"
#include "stack/os/edrv.h"
#include "stack/os/hrestimer.h"

namespace {

constexpr std::uint32_t kLogCyclicError = 0x00000001;  // COM, error

struct tEdrvCyclicInstance
{
    // Two lists of maxTxBufferCount entries each; each ends with an empty entry.
    std::vector<tTxFrameBuffer*> txBufferList;
    std::uint32_t maxTxBufferCount = 0;
    std::uint32_t curTxBufferList = 0;   // start of the list being sent
    std::uint32_t curTxBufferEntry = 0;  // next entry to send
    std::uint32_t cycleTimeUs = 0;
    tTimerHdl timerHdlCycle = 0;
    tTimerHdl timerHdlSlot = 0;
    tEdrvCyclicCbSync pfnSyncCb = nullptr;
    tEdrvCyclicCbError pfnErrorCb = nullptr;
};

tEdrvCyclicInstance edrvcyclicInstance_l;

// The ticks and the data link layer's calls hold the handler lock throughout.
struct tHandlerGuard
{
    tHandlerGuard() { edrv_lockHandler(); }
    ~tHandlerGuard() { edrv_unlockHandler(); }
    tHandlerGuard(const tHandlerGuard&) = delete;
    tHandlerGuard& operator=(const tHandlerGuard&) = delete;
};

tPlkError reportError(tPlkError errorCode, tTxFrameBuffer* pTxBuffer)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    if (inst.pfnErrorCb == nullptr)
        return errorCode;
    return inst.pfnErrorCb(errorCode, pTxBuffer);
}

tTxFrameBuffer* currentEntry()
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    if (inst.curTxBufferEntry >= inst.txBufferList.size())
        return nullptr;
    return inst.txBufferList[inst.curTxBufferEntry];
}

// A frame that could not be sent ends its list for this cycle. Left in place
// it would make every later tick find the list unfinished, and without the
// sync handler nobody prepares the next list: one failed send would stop the
// cycle for good. So the cycle's sync still happens, and the next tick starts
// the next list.
tPlkError abandonList(tPlkError errorCode, tTxFrameBuffer* pTxBuffer, bool fSync)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    while (currentEntry() != nullptr)
        ++inst.curTxBufferEntry;
    if (fSync && inst.pfnSyncCb != nullptr)
        inst.pfnSyncCb();
    return reportError(errorCode, pTxBuffer);
}

tPlkError timerHdlSlotCb(const tHresTimerEventArg* pEventArg);

tPlkError processTxBufferList(bool fSync)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tPlkError syncResult = kErrorOk;
    for (tTxFrameBuffer* pTxBuffer = currentEntry(); pTxBuffer != nullptr; pTxBuffer = currentEntry())
    {
        if (pTxBuffer->timeOffsetNs != 0)
        {
            tPlkError ret = hrestimer_modifyTimer(&inst.timerHdlSlot, pTxBuffer->timeOffsetNs, timerHdlSlotCb,
                                                  0, false);
            return ret == kErrorOk ? kErrorOk : abandonList(ret, pTxBuffer, fSync);
        }
        tPlkError ret = edrv_sendTxBuffer(pTxBuffer);
        if (ret != kErrorOk)
            return abandonList(ret, pTxBuffer, fSync);
        ++inst.curTxBufferEntry;
        if (fSync)
        {
            if (inst.pfnSyncCb != nullptr)
                syncResult = inst.pfnSyncCb();
            fSync = false;
        }
    }
    return syncResult == kErrorOk ? kErrorOk : reportError(syncResult, nullptr);
}

tPlkError timerHdlCycleCb(const tHresTimerEventArg* pEventArg)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (pEventArg->timerHdl != inst.timerHdlCycle || inst.txBufferList.empty())
        return kErrorOk;
    // The timer could not be armed for the next cycle; it is retried, and the
    // data link layer must know its cycle may be late.
    if (pEventArg->rearmError != kErrorOk)
        reportError(pEventArg->rearmError, nullptr);

    if (currentEntry() != nullptr)
        return reportError(kErrorEdrvTxListNotFinishedYet, nullptr);

    // Free the finished list for the data link layer and switch to the other.
    inst.txBufferList[inst.curTxBufferList] = nullptr;
    inst.curTxBufferList = inst.curTxBufferList == 0 ? inst.maxTxBufferCount : 0;
    inst.curTxBufferEntry = inst.curTxBufferList;
    if (currentEntry() == nullptr)
        return reportError(kErrorEdrvCurTxListEmpty, nullptr);
    return processTxBufferList(true);
}

tPlkError timerHdlSlotCb(const tHresTimerEventArg* pEventArg)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (pEventArg->timerHdl != inst.timerHdlSlot)
        return kErrorOk;
    tTxFrameBuffer* pTxBuffer = currentEntry();
    if (pTxBuffer == nullptr)
        return kErrorOk;
    tPlkError ret = edrv_sendTxBuffer(pTxBuffer);
    if (ret != kErrorOk)
        return abandonList(ret, pTxBuffer, false);
    ++inst.curTxBufferEntry;
    return processTxBufferList(false);
}

void clearLists()
{
    std::fill(edrvcyclicInstance_l.txBufferList.begin(), edrvcyclicInstance_l.txBufferList.end(), nullptr);
}

}  // namespace

tPlkError edrvcyclic_init(void)
{
    tHandlerGuard guard;
    edrvcyclicInstance_l = tEdrvCyclicInstance{};
    return kErrorOk;
}

tPlkError edrvcyclic_exit(void)
{
    // A thread stuck with the handler lock may be walking the list: it
    // stays as it is until the next start, which runs only once that
    // thread returned (the data link layer's start waits for it).
    if (!edrv_lockHandlerWithin(kEdrvHandlerLockDeadlineMs))
    {
        stacklog_write(kLogCyclicError,
                       "Stack stop: the cyclic frame list was left behind to a thread stuck with the handler lock");
        return kErrorOk;
    }
    tHandlerGuard guard;
    edrv_unlockHandler();
    edrvcyclicInstance_l.txBufferList = std::vector<tTxFrameBuffer*>();
    edrvcyclicInstance_l.maxTxBufferCount = 0;
    return kErrorOk;
}

tPlkError edrvcyclic_setMaxTxBufferListSize(std::uint32_t maxListSize)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (maxListSize == inst.maxTxBufferCount)
        return kErrorOk;
    try
    {
        std::vector<tTxFrameBuffer*>(2 * static_cast<std::size_t>(maxListSize), nullptr).swap(inst.txBufferList);
    }
    catch (const std::bad_alloc&)
    {
        inst.txBufferList = std::vector<tTxFrameBuffer*>();
        inst.maxTxBufferCount = 0;
        return kErrorEdrvNoFreeBufEntry;
    }
    inst.maxTxBufferCount = maxListSize;
    inst.curTxBufferList = 0;
    inst.curTxBufferEntry = 0;
    return kErrorOk;
}

tPlkError edrvcyclic_setNextTxBufferList(tTxFrameBuffer** ppTxBuffer, std::uint32_t txBufferCount)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (inst.txBufferList.empty())
        return kErrorEdrvInvalidParam;
    std::uint32_t nextList = inst.curTxBufferList == 0 ? inst.maxTxBufferCount : 0;
    if (inst.txBufferList[nextList] != nullptr)
        return kErrorEdrvNextTxListNotEmpty;
    if (ppTxBuffer == nullptr || txBufferCount == 0 || txBufferCount > inst.maxTxBufferCount ||
        ppTxBuffer[txBufferCount - 1] != nullptr)
        return kErrorEdrvInvalidParam;
    // The first entry marks the list as filled: write it last.
    std::copy(ppTxBuffer + 1, ppTxBuffer + txBufferCount, inst.txBufferList.begin() + nextList + 1);
    inst.txBufferList[nextList] = ppTxBuffer[0];
    return kErrorOk;
}

tPlkError edrvcyclic_setCycleTime(std::uint32_t cycleTimeUs)
{
    tHandlerGuard guard;
    edrvcyclicInstance_l.cycleTimeUs = cycleTimeUs;
    return kErrorOk;
}

tPlkError edrvcyclic_startCycle(bool fContinuousMode)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (inst.cycleTimeUs == 0)
        return kErrorEdrvInvalidCycleLen;
    inst.curTxBufferList = 0;
    inst.curTxBufferEntry = 0;
    clearLists();
    return hrestimer_modifyTimer(&inst.timerHdlCycle, static_cast<std::uint64_t>(inst.cycleTimeUs) * 1000,
                                 timerHdlCycleCb, 0, fContinuousMode);
}

tPlkError edrvcyclic_stopCycle(bool fKeepCycle)
{
    tEdrvCyclicInstance& inst = edrvcyclicInstance_l;
    tHandlerGuard guard;
    if (!fKeepCycle)
        hrestimer_deleteTimer(&inst.timerHdlCycle);
    tPlkError ret = hrestimer_deleteTimer(&inst.timerHdlSlot);
    clearLists();
    return ret;
}

tPlkError edrvcyclic_regSyncHandler(tEdrvCyclicCbSync pfnCbSync)
{
    tHandlerGuard guard;
    edrvcyclicInstance_l.pfnSyncCb = pfnCbSync;
    return kErrorOk;
}

tPlkError edrvcyclic_regErrorHandler(tEdrvCyclicCbError pfnCbError)
{
    tHandlerGuard guard;
    edrvcyclicInstance_l.pfnErrorCb = pfnCbError;
    return kErrorOk;
}
