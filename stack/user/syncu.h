// SyncRequests of the MN and the SyncResponses that answer them.
//
// Every node has a queue of eight waiting callers; a SyncResponse from a node
// goes to the oldest caller waiting for it. A request the DLL refuses leaves
// the queue again, so later responses still reach the callers that asked.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/frame.h"

constexpr unsigned kSyncuQueueSize = 8;
// The shortest SyncResponse frame that carries data.
constexpr std::uint32_t kSyncuMinResponseFrame = 44;

// Waiting caller: (node, the service data from frame byte 18 on, or null when
// the node did not answer or its frame was too short).
typedef tPlkError (*tSyncuCbResponse)(unsigned int nodeId, const std::uint8_t* pSyncResponse);

// Clears the queues and registers for ASnd service 6 (filter any).
tPlkError syncu_init(void);
tPlkError syncu_exit(void);
tPlkError syncu_reset(void);
// The request starts with the node id (u32, 1..254, else kErrorInvalidNodeId).
// kErrorNmtSyncReqRejected when eight callers wait already. Returns the DLL's
// answer; a refused request does not stay queued.
tPlkError syncu_requestSyncResponse(tSyncuCbResponse pfnCbResponse, const void* pSyncRequest,
                                    std::uint32_t size);
