// IdentRequests to the CNs and the last IdentResponse of every node.
//
// One caller at a time waits for a node's next IdentResponse; the module
// keeps a copy of the last one each node sent, exactly as received.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/frame.h"

// Waiting caller: (node, the response data or null when the node did not
// answer or its frame was too short).
typedef tPlkError (*tIdentuCbResponse)(unsigned int nodeId, const tIdentResponse* pIdentResponse);

// Clears both tables and registers for ASnd service 1 (filter any);
// returns the registration result.
tPlkError identu_init(void);
// Unregisters service 1, frees every stored response and clears the tables.
tPlkError identu_exit(void);
// Frees every stored response and drops every waiting caller.
tPlkError identu_reset(void);
// Node outside 1..254: kErrorInvalidNodeId and null. Else the stored copy
// (0) or null with kErrorInvalidOperation when the node never answered.
// The copy stays valid until identu_reset or identu_exit.
tPlkError identu_getIdentResponse(unsigned int nodeId, const tIdentResponse** ppIdentResponse);
// Node 0 is the MN itself: passed to the DLL without a waiting caller.
// Others: outside 1..254 kErrorInvalidNodeId; a caller already waiting
// kErrorInvalidOperation (nothing sent). Returns the DLL request's result.
tPlkError identu_requestIdentResponse(unsigned int nodeId, tIdentuCbResponse pfnCbResponse);
