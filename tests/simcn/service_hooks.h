// Plugs the device services (SDO server, store and restore, loss counters)
// into the simulator core's hooks.
#pragma once

#include "tests/simcn/core.h"
#include "tests/simcn/device_services.h"

namespace simcn {

// Sets hooks.sdo, hooks.poll, hooks.cycleFrame and hooks.reset; the reset
// hook puts the values of each reset in place, stored ones included. The
// services must outlive the core.
void installServiceHooks(CoreHooks& hooks, DeviceServices& services, const Mac& ownMac);

}  // namespace simcn
