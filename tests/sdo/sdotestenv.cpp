#include "sdotestenv.h"

#include <algorithm>
#include <cstring>

#include "stack/common/frame.h"
#include "stack/user/eventu.h"
#include "stack/user/sdoseq.h"

namespace sdotest
{

Env& Env::get()
{
    static Env env;
    return env;
}

void Env::reset()
{
    // nextHandle is left as it is, so handles keep growing across tests and a handle kept from an
    // earlier test never names a new timer.
    std::lock_guard<std::recursive_mutex> guard(mutex);
    txFullCount = 0;
    nowMs = 0;
    timers.clear();
    sent_.clear();
}

std::vector<Frame> Env::takeSent()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    std::vector<Frame> out;
    // The swap hands over the queue and leaves it empty in one step under the lock.
    out.swap(sent_);
    return out;
}

std::size_t Env::sentCount()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return sent_.size();
}

tPlkError Env::send(const tFrameInfo* pFrameInfo)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Each unit of txFullCount refuses one send, and the refused frame is not recorded.
    if (txFullCount > 0)
    {
        --txFullCount;
        return kErrorDllAsyncTxBufferFull;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame);
    // The bytes are copied here, so what is kept does not depend on the stack's buffer after the
    // call.
    Frame frame(p, p + pFrameInfo->frameSize);
    // What the DLL does on the way out: Ethernet header, own node as
    // source, padding to 60.
    std::memcpy(frame.data(), kPlkMacAsnd, 6);
    frame[12] = 0x88;
    frame[13] = 0xAB;
    frame[16] = kMnNode;
    // Frames under 60 bytes are padded with zeros; for example, a 30-byte frame gains 30 zero
    // bytes.
    if (frame.size() < 60)
        frame.resize(60, 0);
    sent_.push_back(std::move(frame));
    return kErrorOk;
}

void Env::receive(const Frame& frame)
{
    // No lock is held while the handler runs, so it may send or set timers. Without a registered
    // handler the frame is dropped.
    tFrameInfo info{};
    info.pFrame = reinterpret_cast<tPlkFrame*>(const_cast<std::uint8_t*>(frame.data()));
    info.frameSize = static_cast<std::uint32_t>(frame.size());
    if (handler != nullptr)
        handler(&info);
}

Frame Env::sdoFrame(std::uint8_t src, std::uint8_t rsn, std::uint8_t ssn,
                    const std::vector<std::uint8_t>& cmd, bool fPad)
{
    // 22 header bytes come before the command layer, and bytes 20-21 stay zero. The destination is
    // the MN and the source is src.
    Frame f(22 + cmd.size(), 0);
    std::memcpy(f.data(), kPlkMacAsnd, 6);
    f[12] = 0x88;
    f[13] = 0xAB;
    f[14] = kMsgTypeAsnd;
    f[15] = kMnNode;
    f[16] = src;
    f[17] = kAsndServiceSdo;
    f[18] = rsn;
    f[19] = ssn;
    std::copy(cmd.begin(), cmd.end(), f.begin() + 22);
    // With fPad false a short frame stays short, so a frame below 60 bytes can be handed to the
    // stack.
    if (fPad && f.size() < 60)
        f.resize(60, 0);
    return f;
}

void Env::advance(std::uint32_t ms)
{
    const std::uint32_t target = nowMs + ms;
    for (;;)
    {
        tTimerHdl due = 0;
        std::uint32_t argument = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex);
            // Each pass picks the earliest active timer due no later than target. A timer due
            // exactly at target fires too. With equal due times the later handle wins, because <=
            // replaces the pick; for handles 3 and 5 both due at 100, 5 fires first and 3 on the
            // next pass.
            std::uint32_t best = target;
            for (const auto& [hdl, timer] : timers)
            {
                if (timer.fActive && timer.due <= best)
                {
                    best = timer.due;
                    due = hdl;
                }
            }
            if (due == 0)
                break;
            // The clock stands at the fired timer's due time while it runs, so a timer set during
            // its event counts from there. The fired timer is marked inactive, not removed, and
            // activeTimers() counts only active ones.
            nowMs = best;
            timers[due].fActive = false;
            argument = timers[due].arg.argument;
        }
        // The handle and argument were copied under the lock, and the event is delivered outside
        // it, always to the sequence layer's sink.
        tTimerEventArg arg{due, 0, argument, 0};
        tStackEvent event{};
        event.eventType = EventTypeTimer;
        event.eventSink = EventSinkSdoAsySeq;
        event.eventArgSize = sizeof(arg);
        event.pEventArg = &arg;
        sdoseq_processEvent(&event);
    }
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The clock ends at target even when no timer fired.
    nowMs = target;
}

std::size_t Env::activeTimers() const
{
    return static_cast<std::size_t>(std::count_if(timers.begin(), timers.end(),
                                                  [](const auto& t) { return t.second.fActive; }));
}

} // namespace sdotest

// ----- the stand-ins, linked in place of the real modules -----

using sdotest::Env;

tPlkError dllucal_regAsndService(std::uint8_t serviceId, tDlluCbAsnd pfnDlluCbAsnd, eDllAsndFilter filter)
{
    // Only the SDO service may register; its handler and filter are kept for receive().
    if (serviceId != kAsndServiceSdo)
        return kErrorDllInvalidAsndServiceId;
    Env::get().handler = pfnDlluCbAsnd;
    Env::get().filter = filter;
    return kErrorOk;
}

tPlkError dllucal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t)
{
    return Env::get().send(pFrameInfo);
}

tPlkError timeru_modifyTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument)
{
    Env& env = Env::get();
    std::lock_guard<std::recursive_mutex> guard(env.mutex);
    // Any existing timer is dropped and a new handle issued, so no handle ever names two timers;
    // the new timer is due at nowMs + timeoutMs.
    if (*pHandle != 0)
        env.timers.erase(*pHandle);
    *pHandle = ++env.nextHandle;
    env.timers[*pHandle] = Env::Timer{*pArgument, env.nowMs + timeoutMs, true};
    return kErrorOk;
}

tPlkError timeru_setTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument)
{
    *pHandle = 0;
    return timeru_modifyTimer(pHandle, timeoutMs, pArgument);
}

tPlkError timeru_deleteTimer(tTimerHdl* pHandle)
{
    Env& env = Env::get();
    std::lock_guard<std::recursive_mutex> guard(env.mutex);
    env.timers.erase(*pHandle);
    *pHandle = 0;
    return kErrorOk;
}

// Nothing is registered, so timer events reach the sequence layer only through Env::advance.
tPlkError eventu_registerHandler(tEventSink, tProcessEventCb)
{
    return kErrorOk;
}
