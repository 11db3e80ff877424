// Internals shared by the SDO command layer's common part, client and server.
#pragma once

#include <array>
#include <cstdint>

#include "stack/user/sdocom.h"

// Command layer frame header (from frame byte 22).
constexpr unsigned kSdoCmdOffTransId = 1;
constexpr unsigned kSdoCmdOffFlags = 2;
constexpr unsigned kSdoCmdOffCommand = 3;
constexpr unsigned kSdoCmdOffSegmSize = 4;
constexpr unsigned kSdoCmdHeaderSize = 8;

constexpr std::uint8_t kSdoCmdFlagResponse = 0x80;
constexpr std::uint8_t kSdoCmdFlagAbort = 0x40;
constexpr std::uint8_t kSdoCmdFlagSegmMask = 0x30;
constexpr std::uint8_t kSdoCmdSegmExpedited = 0x00;
constexpr std::uint8_t kSdoCmdSegmInitiate = 0x10;
constexpr std::uint8_t kSdoCmdSegmSegment = 0x20;
constexpr std::uint8_t kSdoCmdSegmComplete = 0x30;

// A whole frame buffer: the command layer writes from byte 22 on.
constexpr std::uint32_t kSdoComFrameBufSize = kSdoSeqCmdOffset + kSdoSeqMaxCmdData;
typedef std::array<std::uint8_t, kSdoComFrameBufSize> tSdoComFrameBuf;

// Marks a connection whose sequence connection was lost and must be reopened.
constexpr tSdoSeqConHdl kSdoComSeqLost = kSdoHandleIndexMask;

enum eSdoComState : std::uint32_t
{
    kSdoComStateIdle             = 0,
    kSdoComStateServerSegmTrans  = 1,
    kSdoComStateClientWaitInit   = 16,
    kSdoComStateClientConnected  = 17,
    kSdoComStateClientSegmTrans  = 18,
};

enum eSdoComEvent : std::uint32_t
{
    kSdoComEvSendFirst       = 0,
    kSdoComEvRec             = 1,
    kSdoComEvConEstablished  = 2,
    kSdoComEvConClosed       = 3,
    kSdoComEvAckReceived     = 4,
    kSdoComEvFrameReceived   = 5,
    kSdoComEvFrameSent       = 6,
    kSdoComEvInitError       = 7,
    kSdoComEvTimeout         = 8,
    kSdoComEvPeerRestart     = 9,
    kSdoComEvInitCon         = 10,
    kSdoComEvAbort           = 11,
};
typedef eSdoComEvent tSdoComEvent;

enum eSdoTransType : std::uint32_t
{
    kSdoTransNone      = 0,
    kSdoTransExpedited = 1,
    kSdoTransSegmented = 2,
};

// Kinds of a pending OD access of the server.
enum eSdoSrvAccess : std::uint8_t
{
    kSdoSrvAccessNone      = 0,
    kSdoSrvAccessReadFirst = 1,
    kSdoSrvAccessReadNext  = 2,
    kSdoSrvAccessWrite     = 3,
    kSdoSrvAccessWriteNext = 4,
};

struct tSdoComCon
{
    tSdoSeqConHdl seqHandle = 0;        // 0: record free
    std::uint32_t state = kSdoComStateIdle;
    std::uint8_t transactionId = 0;
    std::uint32_t nodeId = 0;
    std::uint32_t transferType = kSdoTransNone;
    std::uint32_t service = 0;
    std::uint32_t sdoType = 0;
    std::uint8_t* pData = nullptr;      // client: next byte of the caller's buffer
    std::uint8_t* pDataStart = nullptr;
    std::uint32_t transferSize = 0;     // bytes still to transfer
    std::uint32_t transferredBytes = 0; // data bytes done
    std::uint32_t segmentBytes = 0;     // data bytes of the last frame handed down
    bool fRequestSent = false;          // client: the request of a read went out
    tSdoMultiAccEntry* pMultiList = nullptr;
    std::uint32_t multiCount = 0;       // objects packed into the request
    std::uint32_t multiListCount = 0;   // objects in the caller's list
    // Server.
    std::uint32_t pendingOdHdl = 0;
    std::uint8_t pendingAccess = kSdoSrvAccessNone;
    bool fResponsePending = false;      // respFrame waits for room in the sequence layer
    bool fPendingEnds = false;          // ... and ends the transfer once sent
    tSdoComFrameBuf respFrame{};        // the server's response being built or waiting
    tSdoFinishedCb pfnTransferFinished = nullptr;
    void* pUserArg = nullptr;
    std::uint32_t lastAbortCode = 0;
    std::uint16_t targetIndex = 0;
    std::uint8_t targetSubIndex = 0;
};

struct tSdoComInstance
{
    std::array<tSdoComCon, kSdoComMaxConnections> aCon;
    tSdoComObdWriteCb pfnObdWrite = nullptr;
    tSdoComObdReadCb pfnObdRead = nullptr;
};

tSdoComInstance& sdocomint_instance(void);
inline tSdoComCon& sdocomint_con(unsigned idx) { return sdocomint_instance().aCon[idx]; }

// Runs an event on a record (caller holds the SDO lock).
tPlkError sdocomint_processState(unsigned idx, tSdoComEvent event, const std::uint8_t* pCmd,
                                 std::uint32_t size);
// Completion; a final state ends the running transfer first. abortCode 0
// takes lastAbortCode.
tPlkError sdocomint_transferFinished(unsigned idx, tSdoComConState state, std::uint32_t abortCode);
// Clears the running transfer of a record.
void sdocomint_clearTransfer(tSdoComCon* pCon);
// Zeroes a frame buffer and writes the header: transaction id, flags, command.
std::uint8_t* sdocomint_initCmdFrame(tSdoComFrameBuf* pBuf, std::uint8_t transactionId,
                                     std::uint8_t flags, std::uint8_t command);
void sdocomint_setSegmSize(std::uint8_t* pCmd, std::uint32_t size);
// Sends the command frame of pBuf with segment size from its header.
tPlkError sdocomint_send(const tSdoComCon& con, tSdoComFrameBuf* pBuf);

// Client (sdocomclt.cpp) and server (sdocomsrv.cpp) state handlers.
tPlkError sdocomclt_processState(unsigned idx, tSdoComEvent event, const std::uint8_t* pCmd,
                                 std::uint32_t size);
tPlkError sdocomsrv_initCon(unsigned idx, const std::uint8_t* pCmd, std::uint32_t size);
tPlkError sdocomsrv_processStateServerSegmTrans(unsigned idx, tSdoComEvent event,
                                                const std::uint8_t* pCmd, std::uint32_t size);
