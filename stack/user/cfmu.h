// Configuration manager: brings a CN's object dictionary to the configuration
// the MN holds for it.
//
// The MN's concise configuration fills 0x1F22/n with node n's own concise
// configuration (same format: u32 count, then {index, sub-index, size, data})
// and 0x1F26/n, 0x1F27/n with the configuration date and time the node should
// report. When the NMT MN module asks for a node's configuration check, the
// manager compares those with the node's IdentResponse: equal stamps need only
// the cycle length (0x1006); otherwise the node's defaults are restored
// ("load" to 0x1011/1, then the node is reset), every entry is written by SDO,
// one at a time, the result stored ("save" to 0x1010/1) and the cycle length
// written. Progress and the final node command (5 restored, 6 reset the node,
// 7 error) go to the two callbacks given at init.
//
// Node events, SDO completions and writes of 0x1F22 arrive on the user event
// thread; cfmu_isSdoRunning may be asked from any thread.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/nmtdefs.h"
#include "stack/user/api.h"
#include "stack/user/obdutypes.h"

typedef tPlkError (*tCfmCbEventCnProgress)(const tCfmEventCnProgress* pProgress);
typedef tPlkError (*tCfmCbEventCnResult)(unsigned int nodeId, tNmtNodeCommand nodeCommand);

// Clears the instance and unlinks 0x1F22/1..254 (no storage until written).
tPlkError cfmu_init(tCfmCbEventCnProgress pfnCbEventCnProgress, tCfmCbEventCnResult pfnCbEventCnResult);
// Aborts running downloads (0x08000022), unlinks and frees every node's
// configuration memory and record.
tPlkError cfmu_exit(void);

// Node event of the NMT MN module. kErrorReject: the manager took the node
// over and reports through the result callback. kErrorInvalidNodeId for a
// node outside 1..254.
tPlkError cfmu_processNodeEvent(unsigned int nodeId, tNmtNodeEvent nodeEvent, tNmtState nmtState);
// True while a configuration transfer to the node runs (the API refuses
// SDO access to it with kErrorSdoChannelInUse).
bool cfmu_isSdoRunning(unsigned int nodeId);
// OD access callback of 0x1F22: gives each node's configuration its storage.
tPlkError cfmu_cbObdAccess(tObdCbParam* pParam);
