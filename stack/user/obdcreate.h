// Hands the MN's static object dictionary tables to the stack.
#pragma once

#include "stack/user/obdutypes.h"

// Fills the OD part of the initialisation record with the generic,
// manufacturer and device tables; a null pointer does nothing. Always 0.
tPlkError obdcreate_initObd(tObdInitParam* pInitParam);
