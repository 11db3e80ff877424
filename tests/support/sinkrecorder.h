// What the event tests share: a recorder that stands behind the handlers of
// any sinks, kernel or user side, and keeps every event a handler saw with a
// copy of its argument. Its answer to the handlers is set by the test; the
// first event can be held inside its handler, so a test can fill the queues
// while the event thread is busy.
//
//   tPlkError handler(const tStackEvent* p) { return recorder.Record(EventSinkNmtk, p); }
//   recorder.HoldNext() ... recorder.Open(); recorder.WaitFor(n); recorder.Events()
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "stack/common/eventdefs.h"

namespace testsupport
{

// One event as a handler saw it.
struct SeenEvent
{
    tEventSink handlerSink;
    tEventType type;
    std::uint32_t argSize;
    bool argPointerSet;
    std::vector<std::uint8_t> arg;
    std::chrono::steady_clock::time_point when;

    template <typename T>
    T ArgAs() const
    {
        T value = {};
        std::memcpy(&value, arg.data(), std::min(sizeof(T), arg.size()));
        return value;
    }
};

// Records what every handler saw; the first event can be held at a gate so
// that a test fills the queues while the event thread is busy.
class SinkRecorder
{
public:
    void Reset()
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.clear();
        result_ = kErrorOk;
        gate_ = {};
        entered_ = {};
        gateTaken_ = false;
    }

    void SetResult(tPlkError result)
    {
        std::lock_guard<std::mutex> guard(lock_);
        result_ = result;
    }

    // The next handled event waits until Open(); returns when it is waiting.
    std::future<void> HoldNext()
    {
        std::lock_guard<std::mutex> guard(lock_);
        gate_ = std::promise<void>();
        gateFuture_ = gate_.get_future().share();
        entered_ = std::promise<void>();
        gateTaken_ = false;
        holding_ = true;
        return entered_.get_future();
    }

    void Open() { gate_.set_value(); }

    tPlkError Record(tEventSink handlerSink, const tStackEvent* pEvent)
    {
        std::shared_future<void> waitOn;
        tPlkError ret;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto* p = static_cast<const std::uint8_t*>(pEvent->pEventArg);
            seen_.push_back({handlerSink, pEvent->eventType, pEvent->eventArgSize, p != nullptr,
                             p != nullptr ? std::vector<std::uint8_t>(p, p + pEvent->eventArgSize)
                                          : std::vector<std::uint8_t>(),
                             std::chrono::steady_clock::now()});
            ret = result_;
            if (holding_ && !gateTaken_)
            {
                gateTaken_ = true;
                holding_ = false;
                entered_.set_value();
                waitOn = gateFuture_;
            }
        }
        changed_.notify_all();
        if (waitOn.valid())
            waitOn.wait();
        return ret;
    }

    bool WaitFor(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return seen_.size() >= count; });
    }

    std::vector<SeenEvent> Events()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SeenEvent> seen_;
    tPlkError result_ = kErrorOk;
    std::promise<void> gate_;
    std::shared_future<void> gateFuture_;
    std::promise<void> entered_;
    bool gateTaken_ = false;
    bool holding_ = false;
};

} // namespace testsupport
