// A stack event as tests post it: type, sink and an argument they own.
#pragma once

#include <cstdint>

#include "stack/common/eventdefs.h"

namespace testsupport
{

// The sink as a number, so tests can post to sinks the stack does not name.
inline tStackEvent makeEvent(unsigned sink, tEventType type, const void* pArg, std::uint32_t argSize)
{
    return stackevent_make(static_cast<tEventSink>(sink), type, pArg, argSize);
}

} // namespace testsupport
