// The event queue: a deque under one mutex and one condition variable. The
// deadline of a wait is taken on the steady clock when the wait begins and
// every wake-up re-checks the queue, so spurious wake-ups and clock steps do
// not change what a caller sees.
#include "engine/eventqueue.h"
#include "engine/runtimeaccount.h"

#include <chrono>

namespace Quarvel
{

EventQueue::EventQueue() = default;

EventQueue::~EventQueue()
{
    Clear();
}

void EventQueue::Push(Event* event)
{
    if (event == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Under the lock: the stamps grow in queue order.
        event->raisedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        m_events.push_back(event);
    }
    // A pause waiting for an abort is woken as well as a wait for the event.
    m_ready.notify_all();
}

Event* EventQueue::Next(std::int64_t timeoutMs)
{
    RunTimeAccount account(RunTimePart::DeviceWait);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return m_interrupted || !m_events.empty(); };
    if (timeoutMs == 0)
        m_ready.wait(lock, ready);
    else if (!m_ready.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                                 ready))
        return nullptr;
    if (m_interrupted)
        return Event::User(USER_EVENT_ABORT);
    Event* event = m_events.front();
    m_events.pop_front();
    return event;
}

std::size_t EventQueue::Clear()
{
    std::deque<Event*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        dropped.swap(m_events);
    }
    for (Event* event : dropped)
        delete event;
    return dropped.size();
}

void EventQueue::Interrupt()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_interrupted = true;
    }
    m_ready.notify_all();
}

void EventQueue::Resume()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_interrupted = false;
}

bool EventQueue::AbortWaitingLocked() const
{
    if (m_interrupted)
        return true;
    for (const Event* event : m_events)
        if (event->kind == EVENT_USER && event->value == USER_EVENT_ABORT)
            return true;
    return false;
}

bool EventQueue::AbortWaiting()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return AbortWaitingLocked();
}

bool EventQueue::WaitForAbort(std::int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ready.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                              [this] { return AbortWaitingLocked(); });
}

std::size_t EventQueue::RemoveTestEvents()
{
    std::deque<Event*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::deque<Event*> kept;
        for (Event* event : m_events)
            (event->kind == EVENT_TEST ? dropped : kept).push_back(event);
        m_events.swap(kept);
    }
    for (Event* event : dropped)
        delete event;
    return dropped.size();
}

} // namespace Quarvel
