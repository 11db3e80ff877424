// Records the data link layer shares with the modules around it.
//
// The user layer sends the DLL its configuration, identity and node changes
// as event arguments; the DLL sends frames, heartbeats and errors the other
// way. Every record that travels as an event argument is byte-exact, and the
// frame information record keeps its frame pointer in a full 8-byte slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/frame.h"

// DLL configuration (EventTypeDllkConfig to EventSinkDllkCal).
struct tDllConfigRecord
{
    std::uint32_t sizeOfStruct;
    std::uint8_t fAsyncOnly;
    std::uint8_t nodeId;
    std::uint8_t aFill1[2];
    std::uint32_t featureFlags;
    std::uint32_t cycleLen;                 // microseconds
    std::uint16_t isochrTxMaxPayload;
    std::uint16_t isochrRxMaxPayload;
    std::uint32_t presMaxLatency;           // ns
    std::uint16_t preqActPayloadLimit;
    std::uint16_t presActPayloadLimit;
    std::uint32_t asndMaxLatency;           // ns
    std::uint8_t multipleCycleCnt;
    std::uint8_t aFill2;
    std::uint16_t asyncMtu;
    std::uint16_t prescaler;
    std::uint8_t aFill3[2];
    std::uint32_t lossOfFrameTolerance;     // ns
    std::uint32_t waitSocPreq;              // ns
    std::uint32_t asyncSlotTimeout;         // ns
    std::uint32_t syncNodeId;
    std::uint8_t fSyncOnPrcNode;
    std::uint8_t aFill4[3];
    std::uint32_t furtherTiming;            // passed on unchanged
    std::uint8_t aReserved[8];
};
static_assert(sizeof(tDllConfigRecord) == 72, "DLL configuration is 72 bytes");
static_assert(offsetof(tDllConfigRecord, asyncSlotTimeout) == 48, "slot time-out at 48");

// Identity of the node as its IdentResponse shows it (EventTypeDllkIdentity).
struct tDllIdentityRecord
{
    std::uint32_t sizeOfStruct;
    std::uint32_t deviceType;
    std::uint32_t vendorId;
    std::uint32_t productCode;
    std::uint32_t revisionNumber;
    std::uint32_t serialNumber;
    std::uint64_t vendorSpecificExt1;
    std::uint32_t verifyConfigurationDate;
    std::uint32_t verifyConfigurationTime;
    std::uint32_t applicationSwDate;
    std::uint32_t applicationSwTime;
    std::uint32_t ipAddress;
    std::uint32_t subnetMask;
    std::uint32_t defaultGateway;
    std::uint8_t sHostName[32];
    std::uint8_t aVendorSpecificExt2[48];
    std::uint8_t aFill[4];
};
static_assert(sizeof(tDllIdentityRecord) == 144, "DLL identity is 144 bytes");

// Node configuration (EventTypeDllkConfigNode).
struct tDllNodeInfo
{
    std::uint32_t nodeId;
    std::uint16_t presPayloadLimit;
    std::uint16_t preqPayloadLimit;
    std::uint32_t presTimeoutNs;
};
static_assert(sizeof(tDllNodeInfo) == 12, "node configuration is 12 bytes");

// Kinds of dllk_addNode / dllk_deleteNode.
enum eDllNodeOpType : std::uint32_t
{
    kDllNodeOpTypeIsochronous   = 0,
    kDllNodeOpTypeFilterPdo     = 1,
    kDllNodeOpTypeFilterHeartbeat = 2,
    kDllNodeOpTypeSoftDelete    = 3,
};

// Node operation (EventTypeDllkAddNode, EventTypeDllkDelNode).
struct tDllNodeOpParam
{
    std::uint32_t nodeId;                   // 255: every node (filters only)
    std::uint32_t opNodeType;               // eDllNodeOpType
};
static_assert(sizeof(tDllNodeOpParam) == 8, "node operation is 8 bytes");

// Request to queue an IdentRequest or StatusRequest (EventTypeDllkIssueReq).
struct tDllCalIssueRequest
{
    std::uint32_t service;                  // 1 IdentRequest, 2 StatusRequest
    std::uint32_t nodeId;
    std::uint8_t soaFlag1;                  // 255 keeps the node's flag 1
    std::uint8_t aFill[3];
};
static_assert(sizeof(tDllCalIssueRequest) == 12, "issue request is 12 bytes");

// A frame handed between the DLL and its neighbours.
struct tFrameInfo
{
    std::uint32_t frameSize;
    std::uint32_t reserved1;
    union
    {
        tPlkFrame* pFrame;
        std::uint64_t frameSlot;
    };
    std::uint32_t reserved2;
    std::uint8_t aFill[4];
};
static_assert(sizeof(tFrameInfo) == 24, "frame information is 24 bytes");
static_assert(offsetof(tFrameInfo, pFrame) == 8, "frame pointer in its own 8-byte slot");

// Heartbeat of a CN to the NMT MN module (EventTypeHeartbeat).
struct tHeartbeatEvent
{
    std::uint32_t nodeId;
    std::uint16_t nmtState;
    std::uint16_t errorCode;
};
static_assert(sizeof(tHeartbeatEvent) == 8, "heartbeat is 8 bytes");

// NMT state change as the NMT kernel module announces it.
struct tEventNmtStateChange
{
    std::uint16_t newNmtState;
    std::uint16_t oldNmtState;
    std::uint8_t nmtEvent;
    std::uint8_t aFill[3];
};
static_assert(sizeof(tEventNmtStateChange) == 8, "state change is 8 bytes");

// Forwarded PRes (EventTypeReceivedPres to EventSinkApi).
constexpr std::uint32_t kDllPresForwardMaxFrame = 300;
struct tDllReceivedPres
{
    std::uint16_t nodeId;
    std::uint16_t frameSize;
    std::uint8_t aFrame[kDllPresForwardMaxFrame];
};
static_assert(sizeof(tDllReceivedPres) == 304, "forwarded PRes is 304 bytes");

// Error of the DLL for the error handler (EventTypeDllError to EventSinkErrk).
struct tDllErrorRecord
{
    std::uint32_t errorFlags;
    std::uint32_t nodeId;
    std::uint16_t nmtState;
    std::uint8_t aFill[2];
    std::uint32_t errorCode;                // cycle-time-exceeded errors
};
static_assert(sizeof(tDllErrorRecord) == 16, "DLL error record is 16 bytes");

constexpr std::uint32_t kDllErrMnCrc            = 0x00000001;
constexpr std::uint32_t kDllErrMnCycTimeExceed  = 0x00000004;
constexpr std::uint32_t kDllErrMnCnLossPres     = 0x00000080;
constexpr std::uint32_t kDllErrCnLossSoc        = 0x00000800;
constexpr std::uint32_t kDllErrCnLossSoa        = 0x00001000;
constexpr std::uint32_t kDllErrCnLossPreq       = 0x00002000;
constexpr std::uint32_t kDllErrCnPreqReceived   = 0x00004000;
constexpr std::uint32_t kDllErrCnCrc            = 0x00010000;
constexpr std::uint32_t kDllErrInvalidFormat    = 0x00200000;

// States of the DLL.
enum eDllState : std::uint32_t
{
    kDllStateInit               = 0,
    kDllStateCnWaitPreq         = 1,
    kDllStateCnWaitSoc          = 2,
    kDllStateCnWaitSoa          = 3,
    kDllStateMnReducedCycle     = 4,
    kDllStateMnFullCycle        = 5,
};

// ASnd service filter values.
enum eDllAsndFilter : std::uint8_t
{
    kDllAsndFilterNone          = 0,
    kDllAsndFilterLocal         = 1,    // to this node or broadcast
    kDllAsndFilterAny           = 2,
};
constexpr unsigned kDllMaxAsndServiceIds = 254;   // ids 0 to 253

// Queue kinds and priorities of the asynchronous transmit path.
constexpr std::uint8_t kDllAsyncReqPrioNmt      = 7;
constexpr std::uint8_t kDllAsyncReqPrioGeneric  = 3;

constexpr unsigned kDllMaxNodes = 254;            // node ids 1 to 254
