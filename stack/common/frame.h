// A POWERLINK frame as it lies on the wire and in the stack's buffers.
//
// The records are packed byte for byte (no padding, no alignment) so that a
// tPlkFrame* may point straight into a captured or transmit buffer. The
// EtherType and MAC addresses are in network order, every other multi-byte
// field little-endian; always access multi-byte fields through the ami_
// helpers (stack/common/ami.h), never directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/eventdefs.h"

constexpr std::uint16_t kEtherTypePlk       = 0x88AB;
constexpr std::uint8_t  kPlkVersion         = 0x20;    // SoA and IdentResponse version byte
constexpr std::uint8_t  kNodeIdInvalid      = 0;
constexpr std::uint8_t  kNodeIdMn           = 240;
constexpr std::uint8_t  kNodeIdBroadcast    = 255;

// Message type (byte 14). The stack compares the whole byte.
enum eMsgType : std::uint8_t
{
    kMsgTypeNonPowerlink    = 0x00,
    kMsgTypeSoc             = 0x01,
    kMsgTypePreq            = 0x03,
    kMsgTypePres            = 0x04,
    kMsgTypeSoa             = 0x05,
    kMsgTypeAsnd            = 0x06,
};
typedef eMsgType tMsgType;

// Services requested in an SoA (byte 20).
enum eSoaServiceId : std::uint8_t
{
    kSoaServiceNoService        = 0x00,
    kSoaServiceIdentRequest     = 0x01,
    kSoaServiceStatusRequest    = 0x02,
    kSoaServiceNmtRequest       = 0x03,
    kSoaServiceSyncRequest      = 0x06,
    kSoaServiceUnspecified      = 0xFF,
};

// ASnd service ids (byte 17).
enum eAsndServiceId : std::uint8_t
{
    kAsndServiceIdentResponse   = 0x01,
    kAsndServiceStatusResponse  = 0x02,
    kAsndServiceNmtRequest      = 0x03,
    kAsndServiceNmtCommand      = 0x04,
    kAsndServiceSdo             = 0x05,
    kAsndServiceSyncResponse    = 0x06,
};

// Flag bits.
constexpr std::uint8_t kPlkFrameFlag1Mc     = 0x80;  // SoC: multiplexed cycle completed
constexpr std::uint8_t kPlkFrameFlag1Ps     = 0x40;  // SoC: prescaled slot
constexpr std::uint8_t kPlkFrameFlag1Ms     = 0x20;  // multiplexed slot
constexpr std::uint8_t kPlkFrameFlag1En     = 0x10;  // exception new
constexpr std::uint8_t kPlkFrameFlag1Ec     = 0x08;  // exception clear
constexpr std::uint8_t kPlkFrameFlag1Ea     = 0x04;  // exception acknowledge
constexpr std::uint8_t kPlkFrameFlag1Er     = 0x02;  // exception reset
constexpr std::uint8_t kPlkFrameFlag1Rd     = 0x01;  // ready
constexpr std::uint8_t kPlkFrameFlag2PrMask = 0x38;  // priority, bits 3 to 5
constexpr std::uint8_t kPlkFrameFlag2PrShift = 3;
constexpr std::uint8_t kPlkFrameFlag2RsMask = 0x07;  // request-to-send count

// Destination MAC addresses of the multicast frames.
constexpr std::uint8_t kPlkMacSoc[6]  = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x01};
constexpr std::uint8_t kPlkMacPres[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x02};
constexpr std::uint8_t kPlkMacSoa[6]  = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x03};
constexpr std::uint8_t kPlkMacAsnd[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};

// Sizes.
constexpr std::uint32_t kPlkFrameMaxSize        = 1514;  // Ethernet frame without FCS
constexpr std::uint32_t kPlkFrameMinValidSize   = 17;    // shorter frames are no frames
constexpr std::uint32_t kPlkFrameSizeSoc        = 36;
constexpr std::uint32_t kPlkFrameSizeSoa        = 54;
constexpr std::uint32_t kPlkFrameHeaderSizePdo  = 24;    // PReq and PRes: payload at byte 24
constexpr std::uint32_t kPlkFrameSizeIdentResponse  = 176;
constexpr std::uint32_t kPlkFrameSizeStatusResponse = 72;
constexpr std::uint32_t kPlkFrameSizeNmtBuffer  = 1514;  // NMT request and command buffer
constexpr std::uint32_t kPlkPdoMaxPayload       = kPlkFrameMaxSize - kPlkFrameHeaderSizePdo;  // 1490
constexpr std::uint32_t kPlkAsndMaxPayload      = kPlkFrameMaxSize - 18;                      // 1496

#pragma pack(push, 1)

struct tSocFrame                    // from byte 17
{
    std::uint8_t reserved1;
    std::uint8_t flag1;             // MC, PS
    std::uint8_t reserved2;
    tNetTime netTime;               // 20: seconds, 24: nanoseconds
    std::uint64_t relativeTime;     // 28: microseconds
};

struct tPreqFrame                   // from byte 17
{
    std::uint8_t reserved1;
    std::uint8_t flag1;             // MS, EA, RD
    std::uint8_t reserved2;
    std::uint8_t pdoVersion;
    std::uint8_t reserved3;
    std::uint16_t size;             // 22: payload size
    std::uint8_t aPayload[kPlkPdoMaxPayload];
};

struct tPresFrame                   // from byte 17
{
    std::uint8_t nmtStatus;         // low byte of the sender's state
    std::uint8_t flag1;             // MS, EN, RD
    std::uint8_t flag2;             // PR, RS
    std::uint8_t pdoVersion;
    std::uint8_t reserved;
    std::uint16_t size;             // 22: payload size
    std::uint8_t aPayload[kPlkPdoMaxPayload];
};

struct tSyncRequest                 // SoA from byte 24
{
    std::uint32_t syncControl;
    std::uint32_t presTimeFirst;
    std::uint32_t presTimeSecond;
    std::uint32_t syncMnDelayFirst;
    std::uint32_t syncMnDelaySecond;
    std::uint32_t presFallBackTimeout;
    std::uint8_t aDestMacAddress[6];
};

struct tSoaFrame                    // from byte 17
{
    std::uint8_t nmtStatus;         // low byte of the MN's state
    std::uint8_t flag1;             // EA, ER
    std::uint8_t flag2;
    std::uint8_t reqServiceId;      // eSoaServiceId
    std::uint8_t reqServiceTarget;  // node id
    std::uint8_t powerlinkVersion;  // kPlkVersion
    std::uint8_t reserved;
    tSyncRequest syncRequest;       // 24
};

struct tErrHistoryEntry             // one error or event entry, 20 bytes
{
    std::uint16_t entryType;
    std::uint16_t errorCode;
    tNetTime timeStamp;
    std::uint8_t aAddInfo[8];
};

// IdentResponse service data (ASnd from byte 18), as received from a node.
struct tIdentResponse
{
    std::uint8_t flag1;
    std::uint8_t flag2;             // PR, RS
    std::uint8_t nmtStatus;
    std::uint8_t identResponseFlags;
    std::uint8_t powerlinkProfileVersion;
    std::uint8_t reserved1;
    std::uint32_t featureFlags;     // 24
    std::uint16_t mtu;              // 28
    std::uint16_t pollInSize;       // 30: PReq payload size
    std::uint16_t pollOutSize;      // 32: PRes payload size
    std::uint32_t responseTime;     // 34
    std::uint16_t reserved2;        // 38
    std::uint32_t deviceType;       // 40
    std::uint32_t vendorId;         // 44
    std::uint32_t productCode;      // 48
    std::uint32_t revisionNumber;   // 52
    std::uint32_t serialNumber;     // 56
    std::uint64_t vendorSpecificExt1;       // 60
    std::uint32_t verifyConfigurationDate;  // 68
    std::uint32_t verifyConfigurationTime;  // 72
    std::uint32_t applicationSwDate;        // 76
    std::uint32_t applicationSwTime;        // 80
    std::uint32_t ipAddress;                // 84
    std::uint32_t subnetMask;               // 88
    std::uint32_t defaultGateway;           // 92
    std::uint8_t sHostName[32];             // 96
    std::uint8_t aVendorSpecificExt2[48];   // 128
};

constexpr std::uint32_t kStatusResponseMaxEntries = (kPlkAsndMaxPayload - 14) / sizeof(tErrHistoryEntry);

// StatusResponse service data (ASnd from byte 18).
struct tStatusResponse
{
    std::uint8_t flag1;             // EN, EC
    std::uint8_t flag2;             // PR, RS
    std::uint8_t nmtStatus;
    std::uint8_t reserved[3];
    std::uint8_t aStaticErrorBitField[8];                        // 24
    tErrHistoryEntry aErrorHistoryEntry[kStatusResponseMaxEntries];  // 32
};

// NMT request (service 3) and NMT command (service 4), ASnd from byte 18.
struct tNmtRequestService
{
    std::uint8_t nmtCommandId;
    std::uint8_t targetNodeId;
    std::uint8_t aNmtCommandData[kPlkAsndMaxPayload - 2];       // 20
};

struct tNmtCommandService
{
    std::uint8_t nmtCommandId;
    std::uint8_t reserved;
    std::uint8_t aNmtCommandData[kPlkAsndMaxPayload - 2];       // 20: node list of
                                                                // extended commands:
                                                                // byte id/8, bit id%8
};

union tAsndPayload                  // from byte 18
{
    tIdentResponse identResponse;
    tStatusResponse statusResponse;
    tNmtRequestService nmtRequestService;
    tNmtCommandService nmtCommandService;
    std::uint8_t aPayload[kPlkAsndMaxPayload];
};

struct tAsndFrame                   // from byte 17
{
    std::uint8_t serviceId;         // eAsndServiceId
    tAsndPayload payload;
};

union tFrameData                    // from byte 17
{
    tSocFrame soc;
    tPreqFrame preq;
    tPresFrame pres;
    tSoaFrame soa;
    tAsndFrame asnd;
    std::uint8_t aData[kPlkFrameMaxSize - 17];
};

struct tPlkFrame
{
    std::uint8_t aDstMac[6];        // 0
    std::uint8_t aSrcMac[6];        // 6
    std::uint16_t etherType;        // 12, big-endian
    std::uint8_t messageType;       // 14, eMsgType
    std::uint8_t dstNodeId;         // 15
    std::uint8_t srcNodeId;         // 16
    tFrameData data;                // 17
};

#pragma pack(pop)

#define PLK_FRAME_OFFSET(member) offsetof(tPlkFrame, member)
static_assert(sizeof(tPlkFrame) == kPlkFrameMaxSize, "frame is 1514 bytes");
static_assert(PLK_FRAME_OFFSET(etherType) == 12, "EtherType at 12");
static_assert(PLK_FRAME_OFFSET(messageType) == 14, "message type at 14");
static_assert(PLK_FRAME_OFFSET(dstNodeId) == 15, "destination node at 15");
static_assert(PLK_FRAME_OFFSET(srcNodeId) == 16, "source node at 16");
static_assert(PLK_FRAME_OFFSET(data.soc.flag1) == 18, "SoC flags at 18");
static_assert(PLK_FRAME_OFFSET(data.soc.netTime.sec) == 20, "SoC net time at 20");
static_assert(PLK_FRAME_OFFSET(data.soc.netTime.nsec) == 24, "SoC net time ns at 24");
static_assert(PLK_FRAME_OFFSET(data.soc.relativeTime) == 28, "SoC relative time at 28");
static_assert(PLK_FRAME_OFFSET(data.soc.relativeTime) + 8 == kPlkFrameSizeSoc, "SoC size");
static_assert(PLK_FRAME_OFFSET(data.preq.pdoVersion) == 20, "PReq PDO version at 20");
static_assert(PLK_FRAME_OFFSET(data.preq.size) == 22, "PReq size at 22");
static_assert(PLK_FRAME_OFFSET(data.preq.aPayload) == kPlkFrameHeaderSizePdo, "PReq payload at 24");
static_assert(PLK_FRAME_OFFSET(data.pres.flag2) == 19, "PRes flags 2 at 19");
static_assert(PLK_FRAME_OFFSET(data.pres.size) == 22, "PRes size at 22");
static_assert(PLK_FRAME_OFFSET(data.pres.aPayload) == kPlkFrameHeaderSizePdo, "PRes payload at 24");
static_assert(PLK_FRAME_OFFSET(data.soa.reqServiceId) == 20, "SoA service at 20");
static_assert(PLK_FRAME_OFFSET(data.soa.reqServiceTarget) == 21, "SoA target at 21");
static_assert(PLK_FRAME_OFFSET(data.soa.powerlinkVersion) == 22, "SoA version at 22");
static_assert(PLK_FRAME_OFFSET(data.soa.syncRequest.syncControl) == 24, "sync control at 24");
static_assert(PLK_FRAME_OFFSET(data.soa.syncRequest.presFallBackTimeout) == 44, "fall-back time-out at 44");
static_assert(PLK_FRAME_OFFSET(data.soa.syncRequest.aDestMacAddress) == 48, "sync MAC at 48");
static_assert(sizeof(tSoaFrame) + 17 == kPlkFrameSizeSoa, "SoA size");
static_assert(PLK_FRAME_OFFSET(data.asnd.serviceId) == 17, "ASnd service at 17");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload) == 18, "ASnd data at 18");
static_assert(sizeof(tIdentResponse) == 158, "IdentResponse data is 158 bytes");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.nmtStatus) == 20, "ident state at 20");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.featureFlags) == 24, "feature flags at 24");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.responseTime) == 34, "response time at 34");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.deviceType) == 40, "device type at 40");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.vendorSpecificExt1) == 60, "extension 1 at 60");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.ipAddress) == 84, "IP address at 84");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.sHostName) == 96, "host name at 96");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.identResponse.aVendorSpecificExt2) == 128, "extension 2 at 128");
static_assert(18 + sizeof(tIdentResponse) == kPlkFrameSizeIdentResponse, "IdentResponse size");
static_assert(sizeof(tErrHistoryEntry) == 20, "error entry is 20 bytes");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.statusResponse.aStaticErrorBitField) == 24, "static errors at 24");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.statusResponse.aErrorHistoryEntry) == 32, "entries at 32");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.nmtCommandService.aNmtCommandData) == 20, "NMT data at 20");
static_assert(PLK_FRAME_OFFSET(data.asnd.payload.nmtRequestService.targetNodeId) == 19, "NMT target at 19");
