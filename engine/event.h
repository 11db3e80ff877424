// One thing that happened elsewhere, on its way to the test thread: a stack
// API event, a test event raised by a frame hook, or the user's abort or
// confirmation.
//
// A stack event carries a byte copy of the stack's argument, because the
// stack reuses that storage once its callback returns. The one pointer the
// argument can hold (the frame of a forwarded PRes) is useless later, so the
// callback also copies the frame byte the event line reports.
#pragma once

#include <cstdint>

#include "stack/user/api.h"

namespace Quarvel
{

enum EventKind : std::int32_t
{
    EVENT_USER = 1,
    EVENT_STACK = 2,
    EVENT_TEST = 3
};

// Value of an EVENT_USER event.
enum UserEvent : std::uint32_t
{
    USER_EVENT_ABORT = 1,
    USER_EVENT_CONFIRM = 2
};

// Test-event values the base's own frame hooks raise; test cases use free values.
constexpr int TEST_EVENT_GAVE_UP = 1;
constexpr int TEST_EVENT_MATCHED = 2;

struct Event
{
    std::int32_t kind = 0;
    std::uint32_t value = 0;
    tPlkApiEventArg apiArg{};
    // Forwarded PRes only: message type (byte 14) of the frame, copied while
    // the frame was still valid.
    std::uint8_t presMessageType = 0;
    // When it was queued (steady clock, ns; EventQueue::Push): a wait judges
    // only what was raised after it began.
    std::int64_t raisedNs = 0;

    static Event* User(UserEvent request);
    static Event* Test(int value);
    // Copies `arg` (null gives a zero argument).
    static Event* Stack(std::uint32_t code, const tPlkApiEventArg* arg);
};

// Whether `event` is the user's abort of the run.
inline bool IsAbort(const Event* event)
{
    return event->kind == EVENT_USER && event->value == USER_EVENT_ABORT;
}

} // namespace Quarvel
