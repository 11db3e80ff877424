// StatusRequests to the CNs: one caller at a time waits for a node's next
// StatusResponse. Nothing is stored.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"

// Waiting caller: (node, the service data from frame byte 18 on, or null when
// the node did not answer or its frame was shorter than 72 bytes).
typedef tPlkError (*tStatusuCbResponse)(unsigned int nodeId, const std::uint8_t* pStatusResponse);

tPlkError statusu_init(void);
tPlkError statusu_exit(void);
tPlkError statusu_reset(void);
// As identu_requestIdentResponse, for StatusRequests.
tPlkError statusu_requestStatusResponse(unsigned int nodeId, tStatusuCbResponse pfnCbResponse);
