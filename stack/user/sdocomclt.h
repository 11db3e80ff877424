// SDO command layer client: reads and writes objects of other nodes.
//
// One connection per node and transport, reused for every transfer; one
// transfer at a time on it. Writes above 252 bytes and reads whose answer is
// above 252 bytes go segmented. A transfer ends with exactly one completion
// (tSdoComFinished); the connection survives the loss of its sequence
// connection and reopens it for the next transfer.
#pragma once

#include "stack/user/sdocom.h"

// Node outside 1..254: kErrorInvalidNodeId. An existing connection to the
// node over the same transport: its handle and kErrorSdoComHandleExists.
tPlkError sdocomclt_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId,
                                     tSdoType protType);
tPlkError sdocomclt_initTransferByIndex(const tSdoComTransParamByIndex* pSdoComTransParam);
tPlkError sdocomclt_undefineConnection(tSdoComConHdl sdoComConHdl);
tPlkError sdocomclt_getState(tSdoComConHdl sdoComConHdl, tSdoComFinished* pSdoComFinished);
unsigned int sdocomclt_getNodeId(tSdoComConHdl sdoComConHdl);
// Ends the running transfer with an abort frame to the server; its
// completion is raised on the calling thread.
tPlkError sdocomclt_abortTransfer(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode);
