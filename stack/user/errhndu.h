// User half of the error handler: shows the data link layer's error counters
// as the error objects of the object dictionary (0x1C00, 0x1C02, 0x1C0B,
// 0x1C0D, 0x1C0F sub-indices 1 to 3; 0x1C07, 0x1C08, 0x1C09 per node) and
// carries writes of thresholds and reset cumulative counts to the kernel.
// Reads fetch the kernel's live values first; threshold counts are only
// read.
#pragma once

#include "stack/user/errhnducal.h"
#include "stack/user/obdutypes.h"

// Links the error objects to the user record; 0x31 when a per-node object
// is missing or empty.
tPlkError errhndu_init(void);
tPlkError errhndu_exit(void);
// Access callbacks for the five records and for the three per-node arrays;
// the stack's object access callback routes the error objects here.
tPlkError errhndu_cbObdAccess(tObdCbParam* pParam);
tPlkError errhndu_mnCnLossPresCbObdAccess(tObdCbParam* pParam);
// True for the objects errhndu_cbObdAccess takes, and for the per-node ones.
bool errhndu_isRecordObject(std::uint32_t index);
bool errhndu_isNodeObject(std::uint32_t index);
