// SDO sequence layer: reliable, ordered connections to other nodes.
//
// A connection opens with the three-way initialisation (both sides announce
// their numbers with SCON 1, then confirm with SCON 2). Every data frame
// carries a 6-bit send number; the peer acknowledges by echoing it as its
// receive number. Up to five frames wait for their acknowledgement in a
// history and are sent again when the peer asks (RCON 3) or at a time-out.
// A frame that skips a number is not delivered; the peer is asked to repeat
// instead. After repeated time-outs without progress the connection closes.
//
// In a sequence byte the number sits in bits 2-7 and the connection code in
// bits 0-1, so the next number is the byte plus 4 (modulo 256).
//
// The layer shares the command layer's lock (sdolock.h): it calls the command
// layer's callbacks while it changes a connection.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/frame.h"
#include "stack/user/sdoasnd.h"

typedef std::uint32_t tSdoSeqConHdl;

constexpr tSdoSeqConHdl kSdoSeqHandle = 0x8000;   // handle of record 0
constexpr unsigned kSdoSeqMaxConnections = 100;
constexpr unsigned kSdoSeqHistoryEntries = 5;
constexpr std::uint32_t kSdoSeqHistorySlot = 314;        // a kept frame from its byte 14 on
constexpr std::uint32_t kSdoSeqMaxCmdData = kSdoSeqHistorySlot - 8;   // 306
constexpr std::uint32_t kSdoSeqCmdOffset = 22;           // command layer data in a frame
constexpr std::uint32_t kSdoSeqDefaultTimeoutMs = 15000;
constexpr std::uint32_t kSdoSeqMaxTimeoutMs = 86400000;

// Transport of an SDO connection.
enum eSdoType : std::uint32_t
{
    kSdoTypeAuto = 0,
    kSdoTypeUdp  = 1,
    kSdoTypeAsnd = 2,
    kSdoTypePdo  = 3,
};
typedef eSdoType tSdoType;

// States of a connection record.
enum eSdoSeqState : std::uint32_t
{
    kSdoSeqStateIdle      = 0,
    kSdoSeqStateInit1     = 1,   // we opened, wait for the peer's number
    kSdoSeqStateInit2     = 2,   // the peer opened, wait for its confirmation
    kSdoSeqStateInit3     = 3,   // numbers exchanged, wait for the last confirmation
    kSdoSeqStateConnected = 4,
    kSdoSeqStateWaitAck   = 5,   // history (nearly) full
};

// What the command layer hears about its connection.
enum eSdoSeqConState : std::uint32_t
{
    kSdoSeqConConnected     = 0,
    kSdoSeqConInitError     = 1,
    kSdoSeqConClosed        = 2,
    kSdoSeqConAckReceived   = 3,
    kSdoSeqConFrameSent     = 4,
    kSdoSeqConFrameReceived = 5,
    kSdoSeqConTimeout       = 6,
    kSdoSeqConPeerRestart   = 7,
};
typedef eSdoSeqConState tSdoSeqConState;

// Command layer data of a received frame (from frame byte 22). An answer of
// kErrorSdoComHandleBusy holds the frame back: the peer is asked to repeat it;
// kErrorSdoSeqInvalidFrame says it held no command data (a bare
// acknowledgement padded to the minimum size): its number is not taken.
typedef tPlkError (*tSdoSeqReceiveCb)(tSdoSeqConHdl seqConHdl, const std::uint8_t* pCmdData,
                                      std::uint32_t dataSize);
typedef tPlkError (*tSdoSeqConStateCb)(tSdoSeqConHdl seqConHdl, tSdoSeqConState conState);

// Either callback missing: kErrorSdoSeqMissCb. Starts sdoasnd and registers
// the time-out handler for EventSinkSdoAsySeq.
tPlkError sdoseq_init(tSdoSeqReceiveCb pfnReceiveCb, tSdoSeqConStateCb pfnConStateCb);
tPlkError sdoseq_exit(void);
// Binds a connection to the node (the node's existing one is reused) and
// opens it when idle. A type other than ASnd: kErrorSdoSeqUnsupportedProt;
// an opening frame that cannot be sent: the transport's error, nothing bound.
tPlkError sdoseq_initCon(tSdoSeqConHdl* pSdoSeqConHdl, unsigned int nodeId, tSdoType sdoType);
// Sends dataSize bytes of command layer data from byte 22 of pFrame (a whole
// frame buffer; bytes 17 to 21 are filled here); a null frame sends a header
// frame that acknowledges what arrived. kErrorSdoSeqConnectionBusy unless
// connected (also while the history waits for acknowledgements).
tPlkError sdoseq_sendData(tSdoSeqConHdl sdoSeqConHdl, std::uint32_t dataSize, tPlkFrame* pFrame);
// The command layer leaves the connection; the last user closes and frees
// it. Returns the users left (0) or an error.
tPlkError sdoseq_deleteCon(tSdoSeqConHdl sdoSeqConHdl);
// Time-outs (EventTypeTimer; anything else: kErrorSdoSeqInvalidEvent).
tPlkError sdoseq_processEvent(const tStackEvent* pEvent);
// Whole time-out of a connection; the tick is a third of it (at most one day).
tPlkError sdoseq_setTimeout(std::uint32_t timeoutMs);
// Tick in ms (tests).
std::uint32_t sdoseq_getTick(void);
// The peer node of a connection; 0 for a bad or free handle.
unsigned int sdoseq_getNodeId(tSdoSeqConHdl sdoSeqConHdl);
// State of a connection record (tests); Idle for a bad handle.
std::uint32_t sdoseq_getState(tSdoSeqConHdl sdoSeqConHdl);
