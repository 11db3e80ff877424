// Cyclic transmission of the MN's frames.
//
// Two lists of transmit buffers: the one being sent and the one the data link
// layer prepares for the next cycle. Every cycle tick switches to the prepared
// list and sends it frame by frame; a frame with a time offset waits for the
// slot timer. The sync handler runs once per cycle right after the first frame
// is out, and every failure goes to the error handler. Ticks run under the
// driver's handler lock, so the data link layer never sees a list half switched.
#pragma once

#include <cstdint>

#include "stack/os/edrvtypes.h"

typedef tPlkError (*tEdrvCyclicCbSync)(void);
typedef tPlkError (*tEdrvCyclicCbError)(tPlkError errorCode, tTxFrameBuffer* pTxBuffer);

tPlkError edrvcyclic_init(void);
tPlkError edrvcyclic_exit(void);
tPlkError edrvcyclic_setMaxTxBufferListSize(std::uint32_t maxListSize);
// ppTxBuffer: txBufferCount entries, the last one empty.
tPlkError edrvcyclic_setNextTxBufferList(tTxFrameBuffer** ppTxBuffer, std::uint32_t txBufferCount);
tPlkError edrvcyclic_setCycleTime(std::uint32_t cycleTimeUs);
tPlkError edrvcyclic_startCycle(bool fContinuousMode);
tPlkError edrvcyclic_stopCycle(bool fKeepCycle);
tPlkError edrvcyclic_regSyncHandler(tEdrvCyclicCbSync pfnCbSync);
tPlkError edrvcyclic_regErrorHandler(tEdrvCyclicCbError pfnCbError);
