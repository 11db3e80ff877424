// Values after each reset, as a DS301 node keeps them.
//
// Power on, SwReset and ResetNode put every entry back to its stored value
// (or its default when nothing is stored); ResetCommunication does that for
// the communication area 0x1000-0x1FFF only; ResetConfiguration keeps every
// current value. The loss counters' cumulative counts and the error history
// outlive NMT resets (not a power cycle).
#pragma once

#include "tests/simcn/core.h"
#include "tests/simcn/od.h"

namespace simcn {

void applyResetValues(ObjectDictionary& od, NmtReset kind, const OdValues* stored);

}  // namespace simcn
