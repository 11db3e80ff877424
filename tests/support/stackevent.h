// A stack event as tests post it: type, sink and an argument they own.
#pragma once

#include <cstdint>

#include "stack/kernel/eventdefs.h"

namespace testsupport
{

inline tStackEvent makeEvent(unsigned sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    tStackEvent event = {};
    event.eventType = type;
    event.eventSink = static_cast<tEventSink>(sink);
    event.eventArgSize = argSize;
    event.pEventArg = const_cast<void*>(pArg);
    return event;
}

} // namespace testsupport
