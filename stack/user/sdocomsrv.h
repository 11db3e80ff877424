// SDO command layer server: answers other nodes' requests from the local
// object dictionary.
//
// A record becomes a server connection when a request arrives on a sequence
// connection no record holds yet. It serves one request at a time: reads and
// writes by index (expedited, and segmented above 252 bytes), the multiple-
// parameter forms and NIL. Every error goes back as an abort frame. Every
// write another node makes to the local object dictionary is logged.
#pragma once

#include "stack/user/sdocom.h"

// Finishes an OD access the OD layer deferred (on the finishing thread).
tPlkError sdocomsrv_obdFinishCb(tSdoObdConHdl* pSdoObdConHdl);
// SDO abort code of a failed OD access.
std::uint32_t sdocomsrv_abortCodeOf(tPlkError odError);
