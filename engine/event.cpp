// Constructors of the three kinds of event record. The stack's argument is
// copied byte for byte; a forwarded PRes also keeps its message-type byte,
// the only part of the frame the event line needs, read while the frame is
// still the stack's valid buffer.
#include "engine/event.h"

#include <cstring>

namespace Quarvel
{

Event* Event::User(UserEvent request)
{
    Event* event = new Event;
    event->kind = EVENT_USER;
    event->value = request;
    return event;
}

Event* Event::Test(int value)
{
    Event* event = new Event;
    event->kind = EVENT_TEST;
    event->value = static_cast<std::uint32_t>(value);
    return event;
}

Event* Event::Stack(std::uint32_t code, const tPlkApiEventArg* arg)
{
    Event* event = new Event;
    event->kind = EVENT_STACK;
    event->value = code;
    if (arg == nullptr)
        return event;
    std::memcpy(&event->apiArg, arg, sizeof(event->apiArg));
    if (code == kPlkApiEventReceivedPres && arg->receivedPres.pFrame != nullptr && arg->receivedPres.frameSize > 14)
        event->presMessageType = reinterpret_cast<const std::uint8_t*>(arg->receivedPres.pFrame)[14];
    return event;
}

} // namespace Quarvel
