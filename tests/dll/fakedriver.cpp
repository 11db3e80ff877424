/*
 * Implements the Ethernet driver, high-resolution timer and kernel event functions the DLL links
 * against, all on one global FakeState that the FakeDriver namespace exposes to tests. advance()
 * moves a manual clock and fires due timers one at a time in deadline order, pumping the event
 * queue after each. eventk_postEvent records every event but queues only those for kernel sinks;
 * pump() hands queued events to the handlers that eventk_registerHandler stored. A send records a
 * copy of the frame, then completes at once under the handler lock or waits in a queue until
 * releaseLoopbacks().
 */
#include "fakedriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/eventk.h"
#include "stack/os/edrv.h"
#include "stack/os/hrestimer.h"

namespace
{

// The handle keeps the slot number plus one in its top 4 bits and a generation in its low 28 bits.
struct FakeTimer
{
    bool fActive = false;
    tTimerHdl hdl = 0;
    std::int64_t deadline = 0;
    // A period of 0 marks a one-shot timer; a periodic one is re-armed at deadline plus period.
    std::int64_t period = 0;
    tHresTimerCallback pfnCallback = nullptr;
    std::uint32_t argument = 0;
};

struct FakeState
{
    std::int64_t now = 0;
    // Only two slots exist; arming fails once both are active and the handle matches neither.
    FakeTimer aTimer[2];
    // The generation makes every new handle distinct, so a stale handle stops matching its slot.
    std::uint32_t generation = 0;
    std::vector<FakeDriver::SentFrame> sent;
    bool fHoldLoopbacks = false;
    // fRxWaiting is what edrv_rxWaiting reports; fLoopbacksUnseen makes completions carry wire
    // time 0; wireSeenNs is what edrv_getWireSeenNs reports.
    bool fRxWaiting = false;
    bool fLoopbacksUnseen = false;
    std::int64_t wireSeenNs = 0;
    std::vector<FakeDriver::Fault> faults;
    // Buffers sent while loop-backs are held, kept in send order.
    std::deque<tTxFrameBuffer*> awaiting;
    // queue holds only kernel events not yet dispatched, while posted keeps every event for
    // inspection.
    std::deque<FakeDriver::PostedEvent> queue;
    std::vector<FakeDriver::PostedEvent> posted;
    std::vector<FakeDriver::ErrorEvent> errors;
    tProcessEventCb aHandler[kEventSinkCount] = {};
};

FakeState state_l;
// The mutex is recursive, so code already under the guards below can call edrv_lockHandler on the
// same thread without deadlocking; it is timed for edrv_lockHandlerWithin.
std::recursive_timed_mutex handlerLock_l;

bool isKernelSink(unsigned sink)
{
    // Sinks of 32 or more never count as kernel; a sink below 32 is kernel when its bit is set in
    // kEventSinksKernel, e.g. sink 3 needs bit value 8.
    return sink < 32 && (kEventSinksKernel & (1u << sink)) != 0;
}

} // namespace

namespace FakeDriver
{

void reset()
{
    // Registered handlers survive the reset, while everything else returns to defaults: clock 0,
    // no timers, frames, faults or events.
    tProcessEventCb aHandler[kEventSinkCount];
    std::copy(std::begin(state_l.aHandler), std::end(state_l.aHandler), aHandler);
    state_l = FakeState{};
    std::copy(std::begin(aHandler), std::end(aHandler), state_l.aHandler);
}

std::int64_t now()
{
    return state_l.now;
}

int activeTimers()
{
    return static_cast<int>(std::count_if(std::begin(state_l.aTimer), std::end(state_l.aTimer),
                                          [](const FakeTimer& t) { return t.fActive; }));
}

void advance(std::int64_t ns)
{
    // The end time is fixed first, so only timers due at or before it fire.
    const std::int64_t end = state_l.now + ns;
    // Events already pending are dispatched first, so timers their handlers arm are part of the
    // search.
    pump();
    for (;;)
    {
        FakeTimer* pNext = nullptr;
        // Picks the earliest due active timer; on equal deadlines the lower slot wins, because the
        // comparison is strict.
        for (FakeTimer& timer : state_l.aTimer)
            if (timer.fActive && timer.deadline <= end && (pNext == nullptr || timer.deadline < pNext->deadline))
                pNext = &timer;
        if (pNext == nullptr)
            break;
        // The clock never goes back: after stall() moves it to 12 ms, a 10 ms deadline fires at 12
        // ms.
        state_l.now = std::max(state_l.now, pNext->deadline);
        // The argument is captured before re-arming; a periodic timer that is still due fires
        // again in this loop, e.g. a 1 ms period fires three times in advance(3 ms).
        tHresTimerEventArg arg{pNext->hdl, pNext->argument, pNext->pfnCallback, pNext->period, kErrorOk};
        if (pNext->period != 0)
            pNext->deadline += pNext->period;
        else
            pNext->fActive = false;
        // The callback runs after the re-arm, so it can override the timer through
        // hrestimer_modifyTimer.
        if (arg.pfnCallback != nullptr)
            arg.pfnCallback(&arg);
        pump();
    }
    // The clock ends at the target time even when no timer fired.
    state_l.now = end;
}

void stall(std::int64_t ns)
{
    state_l.now += ns;
}

std::vector<SentFrame>& sent()
{
    return state_l.sent;
}

void setRxWaiting(bool fWaiting)
{
    state_l.fRxWaiting = fWaiting;
}

void setLoopbacksUnseen(bool fUnseen)
{
    state_l.fLoopbacksUnseen = fUnseen;
}

void holdLoopbacks(bool fHold)
{
    state_l.fHoldLoopbacks = fHold;
}

void releaseLoopbacks()
{
    // Held buffers complete first in, first out, each under the handler lock.
    while (!state_l.awaiting.empty())
    {
        tTxFrameBuffer* pBuffer = state_l.awaiting.front();
        state_l.awaiting.pop_front();
        pBuffer->fAwaitsLoopback = false;
        // The wire time is the send time, not the release time; when it is 0 (unseen), the capture
        // position stays where it was.
        pBuffer->wireTimeNs = state_l.fLoopbacksUnseen ? 0 : pBuffer->sentTimeNs;
        if (pBuffer->wireTimeNs != 0)
            state_l.wireSeenNs = pBuffer->wireTimeNs;
        std::lock_guard<std::recursive_timed_mutex> guard(handlerLock_l);
        if (pBuffer->pfnTxHandler != nullptr)
            pBuffer->pfnTxHandler(pBuffer);
    }
    // Events posted by the Tx handlers are dispatched only after every held buffer is done.
    pump();
}

void receive(const std::uint8_t* pFrame, std::uint32_t size)
{
    receive(std::vector<std::uint8_t>(pFrame, pFrame + size), state_l.now);
}

void receive(const std::vector<std::uint8_t>& frame)
{
    receive(frame, state_l.now);
}

void receive(const std::vector<std::uint8_t>& frame, std::int64_t wireNs)
{
    const std::uint8_t* pFrame = frame.data();
    const auto size = static_cast<std::uint32_t>(frame.size());
    // The driver hands frames on in a zero-filled area of full frame size.
    std::vector<std::uint8_t> area(kEdrvMaxFrameSize, 0);
    if (size > 0)
        std::memcpy(area.data(), pFrame, std::min<std::uint32_t>(size, kEdrvMaxFrameSize));
    tRxFrameBuffer rx{kEdrvBufferLastInFrame, std::min<std::uint32_t>(size, kEdrvMaxFrameSize), area.data(), wireNs};
    // The capture position becomes this frame's wire time, even when that time is earlier than the
    // previous one.
    state_l.wireSeenNs = wireNs;
    {
        std::lock_guard<std::recursive_timed_mutex> guard(handlerLock_l);
        // The DLL handles the frame under the handler lock; the events it posts are dispatched
        // only after the lock is released.
        dllkframe_processFrameReceived(&rx);
    }
    pump();
}

void takeUp(std::int64_t wireNs)
{
    // Marks frames as waiting and moves the capture position without delivering any frame.
    state_l.wireSeenNs = wireNs;
    state_l.fRxWaiting = true;
}

std::vector<Fault>& faults()
{
    return state_l.faults;
}

void pump()
{
    // The loop also drains events that handlers post during dispatch, so it runs until the queue
    // is empty.
    while (!state_l.queue.empty())
    {
        PostedEvent event = state_l.queue.front();
        state_l.queue.pop_front();
        tProcessEventCb pfnHandler = state_l.aHandler[event.sink];
        // Events for sinks without a handler are dropped without an error.
        if (pfnHandler == nullptr)
            continue;
        tStackEvent stackEvent{};
        stackEvent.eventType = event.type;
        stackEvent.eventSink = event.sink;
        stackEvent.eventArgSize = static_cast<std::uint32_t>(event.arg.size());
        // The argument points into the local copy and stays valid only for this call.
        stackEvent.pEventArg = event.arg.empty() ? nullptr : event.arg.data();
        tPlkError ret = pfnHandler(&stackEvent);
        if (ret != kErrorOk)
            state_l.errors.push_back({EventSourceEventk, ret});
    }
}

std::vector<PostedEvent>& posted()
{
    return state_l.posted;
}

std::vector<ErrorEvent>& errors()
{
    return state_l.errors;
}

std::vector<PostedEvent> postedTo(tEventSink sink, tEventType type)
{
    std::vector<PostedEvent> result;
    for (const PostedEvent& event : state_l.posted)
        if (event.sink == sink && event.type == type)
            result.push_back(event);
    return result;
}

} // namespace FakeDriver

// ---- Ethernet driver ----

tPlkError edrv_init(const tEdrvStartParam*)
{
    return kErrorOk;
}

tPlkError edrv_exit(void)
{
    return kErrorOk;
}

const std::uint8_t* edrv_getMacAddr(void)
{
    return FakeDriver::kOwnMac;
}

tPlkError edrv_allocTxBuffer(tTxFrameBuffer* pBuffer)
{
    // A null buffer or a frame larger than kEdrvMaxFrameSize gets the no-free-buffer error.
    if (pBuffer == nullptr || pBuffer->txFrameSize > kEdrvMaxFrameSize)
        return kErrorEdrvNoFreeBufEntry;
    // Each buffer is zero-filled at full frame size, so maxBufferSize can exceed txFrameSize.
    pBuffer->pBuffer = new std::uint8_t[kEdrvMaxFrameSize]();
    pBuffer->maxBufferSize = kEdrvMaxFrameSize;
    pBuffer->pNext = nullptr;
    pBuffer->fAwaitsLoopback = false;
    return kErrorOk;
}

tPlkError edrv_freeTxBuffer(tTxFrameBuffer* pBuffer)
{
    if (pBuffer == nullptr)
        return kErrorOk;
    auto& awaiting = state_l.awaiting;
    // The buffer leaves the held queue, so releaseLoopbacks never touches it after it is freed.
    awaiting.erase(std::remove(awaiting.begin(), awaiting.end(), pBuffer), awaiting.end());
    delete[] pBuffer->pBuffer;
    pBuffer->pBuffer = nullptr;
    pBuffer->fAwaitsLoopback = false;
    return kErrorOk;
}

tPlkError edrv_sendTxBuffer(tTxFrameBuffer* pBuffer)
{
    // A buffer still waiting for its loop-back cannot be sent again.
    if (pBuffer == nullptr || pBuffer->pBuffer == nullptr || pBuffer->fAwaitsLoopback)
        return kErrorInvalidOperation;
    std::uint32_t size = std::min(pBuffer->txFrameSize, pBuffer->maxBufferSize);
    state_l.sent.push_back({std::vector<std::uint8_t>(pBuffer->pBuffer, pBuffer->pBuffer + size), state_l.now,
                            pBuffer->txBufferNumber});
    pBuffer->sentTimeNs = state_l.now;
    // While held, neither a wire time nor the completion happens until releaseLoopbacks().
    if (state_l.fHoldLoopbacks)
    {
        pBuffer->fAwaitsLoopback = true;
        state_l.awaiting.push_back(pBuffer);
        return kErrorOk;
    }
    // Without holding, the completion runs inside the send, stamped with the send time.
    pBuffer->wireTimeNs = state_l.fLoopbacksUnseen ? 0 : state_l.now;
    if (pBuffer->wireTimeNs != 0)
        state_l.wireSeenNs = pBuffer->wireTimeNs;
    std::lock_guard<std::recursive_timed_mutex> guard(handlerLock_l);
    if (pBuffer->pfnTxHandler != nullptr)
        pBuffer->pfnTxHandler(pBuffer);
    return kErrorOk;
}

tPlkError edrv_sendTxBufferdummy(tTxFrameBuffer*)
{
    return kErrorOk;
}

bool edrv_rxWaiting(void)
{
    return state_l.fRxWaiting;
}

std::int64_t edrv_getTimeNs(void)
{
    return state_l.now;
}

std::int64_t edrv_getWireSeenNs(void)
{
    return state_l.wireSeenNs;
}

void edrv_reportFault(tEdrvFaultKind kind, const char* pText)
{
    // A null text is stored as an empty string.
    state_l.faults.push_back({kind, pText != nullptr ? pText : ""});
}

tPlkError edrv_changeRxFilter(void*, unsigned int, unsigned int, unsigned int)
{
    return kErrorOk;
}

tPlkError edrv_clearRxMulticastMacAddr(const std::uint8_t*)
{
    return kErrorOk;
}

tPlkError edrv_setRxMulticastMacAddr(const std::uint8_t*)
{
    return kErrorOk;
}

void edrv_lockHandler(void)
{
    handlerLock_l.lock();
}

void edrv_unlockHandler(void)
{
    handlerLock_l.unlock();
}

// As the driver's: once a wait ran out, no more waits until the lock was taken.
bool edrv_lockHandlerWithin(std::uint32_t limitMs)
{
    // The static flag persists across calls and across FakeDriver::reset().
    static bool stuck = false;
    // After one timed-out wait, later calls only try once; e.g. with a 10 ms limit, the first
    // failure waits 10 ms and later ones return false at once until the lock is taken.
    if (stuck ? handlerLock_l.try_lock() : handlerLock_l.try_lock_for(std::chrono::milliseconds(limitMs)))
    {
        stuck = false;
        return true;
    }
    stuck = true;
    return false;
}

// ---- High-resolution timers on the manual clock ----

tPlkError hrestimer_init(void)
{
    return kErrorOk;
}

tPlkError hrestimer_exit(void)
{
    return kErrorOk;
}

tPlkError hrestimer_modifyTimer(tTimerHdl* pTimerHdl, std::uint64_t time, tHresTimerCallback pfnCallback,
                                std::uint32_t argument, bool fContinue)
{
    if (pTimerHdl == nullptr || pfnCallback == nullptr)
        return kErrorTimerInvalidHandle;
    FakeTimer* pTimer = nullptr;
    // The slot comes from the top 4 bits; a zero handle matches no slot.
    unsigned index = *pTimerHdl >> 28;
    // The same slot is reused only for a current, active handle; an expired one-shot's handle gets
    // the first free slot and a new handle.
    if (index >= 1 && index <= 2 && state_l.aTimer[index - 1].fActive &&
        state_l.aTimer[index - 1].hdl == *pTimerHdl)
        pTimer = &state_l.aTimer[index - 1];
    for (unsigned i = 0; pTimer == nullptr && i < 2; ++i)
        if (!state_l.aTimer[i].fActive)
            pTimer = &state_l.aTimer[i];
    if (pTimer == nullptr)
        return kErrorTimerNoTimerCreated;
    // The interval is at least kHresTimerMinTimeNs and is counted from the current clock.
    std::int64_t ns = static_cast<std::int64_t>(std::max<std::uint64_t>(time, kHresTimerMinTimeNs));
    unsigned slot = static_cast<unsigned>(pTimer - state_l.aTimer);
    pTimer->fActive = true;
    // E.g. slot 0 with generation 5 gives 0x10000005.
    pTimer->hdl = ((slot + 1) << 28) | (++state_l.generation & 0x0FFFFFFF);
    pTimer->deadline = state_l.now + ns;
    pTimer->period = fContinue ? ns : 0;
    pTimer->pfnCallback = pfnCallback;
    pTimer->argument = argument;
    *pTimerHdl = pTimer->hdl;
    return kErrorOk;
}

tPlkError hrestimer_deleteTimer(tTimerHdl* pTimerHdl)
{
    if (pTimerHdl == nullptr)
        return kErrorTimerInvalidHandle;
    unsigned index = *pTimerHdl >> 28;
    // A stale handle leaves the timer running, yet the caller's handle is zeroed either way.
    if (index >= 1 && index <= 2 && state_l.aTimer[index - 1].hdl == *pTimerHdl)
        state_l.aTimer[index - 1].fActive = false;
    *pTimerHdl = 0;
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

void hrestimer_failNextRearms(unsigned int)
{
}

// ---- Kernel event module ----

tPlkError eventk_init(void)
{
    return kErrorOk;
}

tPlkError eventk_exit(void)
{
    return kErrorOk;
}

tPlkError eventk_postEvent(const tStackEvent* pEvent)
{
    // Checks run in order: sink, then argument size, then argument pointer.
    if (pEvent == nullptr || pEvent->eventSink >= kEventSinkCount)
        return kErrorEventUnknownSink;
    if (pEvent->eventArgSize > kEventMaxArgSize)
        return kErrorEventWrongSize;
    if (pEvent->eventArgSize != 0 && pEvent->pEventArg == nullptr)
        return kErrorEventPostError;
    const std::uint8_t* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    // The argument is copied, so the caller's buffer need not outlive the post.
    FakeDriver::PostedEvent event{pEvent->eventType, pEvent->eventSink,
                                  std::vector<std::uint8_t>(pArg, pArg + pEvent->eventArgSize)};
    state_l.posted.push_back(event);
    if (isKernelSink(event.sink))
        state_l.queue.push_back(event);
    return kErrorOk;
}

tPlkError eventk_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    const auto* pBytes = static_cast<const std::uint8_t*>(pArg);
    // The error is only recorded with the current clock time; it is never dispatched.
    state_l.errors.push_back({source, error,
                              pBytes != nullptr ? std::vector<std::uint8_t>(pBytes, pBytes + argSize)
                                                : std::vector<std::uint8_t>{},
                              state_l.now});
    return kErrorOk;
}

tPlkError eventk_process(const tStackEvent*)
{
    return kErrorOk;
}

tPlkError eventk_registerHandler(tEventSink sink, tProcessEventCb pfnHandler)
{
    if (sink >= kEventSinkCount)
        return kErrorInvalidInstanceParam;
    // A null handler unregisters the sink, and pump() then skips its events.
    state_l.aHandler[sink] = pfnHandler;
    return kErrorOk;
}
