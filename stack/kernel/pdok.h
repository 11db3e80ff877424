// PDO kernel module: process data between frames and the PDO memory.
//
// When the data link layer prepares a PReq (or the own PRes) it asks this
// module to fill the payload from the transmit channels of the frame's node;
// every received PReq or PRes comes here as an event and its payload goes
// into the receive channels of the sending node. Payloads are copied only
// once the user layer has configured the channels and set up the buffers, and
// received data only while the sender reports ready (RD), which a node shows
// in Operational only.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/kernel/pdokcal.h"
#include "stack/kernel/pdoklut.h"

tPlkError pdok_init(void);
tPlkError pdok_exit(void);

tPlkError pdok_allocChannelMem(const tPdoAllocationParam* pAllocationParam);
tPlkError pdok_deAllocChannelMem(void);
tPlkError pdok_configureChannel(const tPdoChannelConf* pChannelConf);
tPlkError pdok_setupPdoBuffers(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize);
// A received PReq or PRes (the event argument: the frame bytes).
tPlkError pdok_processRxPdo(const std::uint8_t* pFrame, std::uint32_t frameSize);

// The data link layer's handlers.
tPlkError pdok_cbProcessRpdo(tFrameInfo* pFrameInfo);
tPlkError pdok_cbProcessTpdo(tFrameInfo* pFrameInfo, bool fReadyFlag);
