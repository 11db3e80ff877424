// The event queues as the PDO tests see them: every posted event is
// recorded, and the PDO memory is built the way the kernel builds it.
#pragma once

#include <cstdint>
#include <vector>

#include "stack/common/eventdefs.h"

namespace pdoutest
{

struct PostedEvent
{
    tEventType type;
    tEventSink sink;
    std::vector<std::uint8_t> arg;
};

std::vector<PostedEvent>& posted();
// false: the fake kernel never builds its PDO memory.
extern bool kernelBuildsPdoMem;
void reset();

} // namespace pdoutest
