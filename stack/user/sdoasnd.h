// SDO over ASnd: carries the SDO sequence layer's frames as ASnd frames of
// service 5 and maps node ids to transport connections.
//
// Each peer node gets one of 100 slots; the slot is the transport handle
// (0x4000 + slot). Frames from a node without a slot bind a free one, so a
// peer can open a connection to us. The sequence layer sees a frame from its
// byte 18 on (sequence header, then command layer data).
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/common/frame.h"

typedef std::uint32_t tSdoConHdl;

constexpr tSdoConHdl kSdoAsndHandle = 0x4000;    // transport handle of slot 0
constexpr tSdoConHdl kSdoUdpHandle = 0x8000;
constexpr tSdoConHdl kSdoHandleMask = 0xC000;
constexpr tSdoConHdl kSdoHandleIndexMask = 0x3FFF;
constexpr unsigned kSdoAsndMaxConnections = 100;
// Shortest SDO frame: up to the end of the sequence layer header.
constexpr std::uint32_t kSdoAsndMinFrameSize = 22;
constexpr std::uint32_t kSdoAsndSeqOffset = 18;   // sequence header in the frame

// Receiver in the sequence layer: (transport handle, frame from byte 18, its size).
typedef tPlkError (*tSdoAsndReceiveCb)(tSdoConHdl conHdl, const std::uint8_t* pSeqFrame,
                                       std::uint32_t size);

// No callback: kErrorSdoUdpMissCb. Registers ASnd service 5 for frames to
// this node or broadcast.
tPlkError sdoasnd_init(tSdoAsndReceiveCb pfnReceiveCb);
tPlkError sdoasnd_exit(void);
// Node outside 1..254: kErrorSdoAsndInvalidNodeId; the node's slot when it
// has one, else the free slot with the highest index; none:
// kErrorSdoAsndNoFreeHandle.
tPlkError sdoasnd_initCon(tSdoConHdl* pSdoConHandle, unsigned int targetNodeId);
// Sends size bytes from byte 18 of pFrame (the whole frame buffer) to the
// slot's node with generic priority.
tPlkError sdoasnd_sendData(tSdoConHdl sdoConHandle, tPlkFrame* pFrame, std::uint32_t size);
tPlkError sdoasnd_deleteCon(tSdoConHdl sdoConHandle);
// The node of a transport connection; 0 for a bad or free one.
unsigned int sdoasnd_getNodeId(tSdoConHdl sdoConHandle);
// The ASnd service 5 handler: frames shorter than the sequence header and
// frames from sources outside 1..254 are dropped. Always 0.
tPlkError sdoasnd_receiveFrame(const tFrameInfo* pFrameInfo);
