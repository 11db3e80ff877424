// The one queue through which the test thread learns what happens on every
// other thread: stack events, frame-hook findings and the user's requests.
//
// Many producers, one consumer (the test thread). Time-outs measure silence
// on the steady clock, so a step of the wall clock neither cuts a wait short
// nor stretches it. The queue owns nothing it hands out: whoever takes an
// event with Next deletes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/event.h"

namespace Quarvel
{

class EventQueue
{
public:
    EventQueue();
    // Deletes the events nobody took.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Stamps the event with the time it is queued, appends it and wakes the
    // consumer; null is ignored.
    void Push(Event* event);
    // The oldest event, or null after `timeoutMs` without one; 0 waits
    // without limit. An event already queued comes back at once.
    Event* Next(std::int64_t timeoutMs);
    // Deletes every queued event (a new run must not meet the last one's);
    // returns how many there were.
    std::size_t Clear();
    // Deletes the queued test events only, so a check about to be armed
    // cannot take a stale one for its own; returns how many there were.
    std::size_t RemoveTestEvents();
    // Until Resume, every Next answers at once with a new abort request,
    // ahead of what is queued: a fault of the bench ends every wait of the
    // running test, not only the one that would take a single request.
    void Interrupt();
    void Resume();
    // Whether the user's abort waits in the queue, or the queue is
    // interrupted; nothing is taken: the next wait of the test takes it.
    bool AbortWaiting();
    // Waits up to `timeoutMs` for what AbortWaiting tells, taking no event:
    // a pause or a poll of the run hears Stop as a wait on the queue does.
    bool WaitForAbort(std::int64_t timeoutMs);

private:
    bool AbortWaitingLocked() const;

    std::deque<Event*> m_events;
    bool m_interrupted = false;
    std::mutex m_mutex;
    std::condition_variable m_ready;
};

} // namespace Quarvel
