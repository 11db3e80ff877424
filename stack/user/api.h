// The stack's application interface: initialisation record, API events and
// the plk_ functions that create, run and destroy the MN stack.
//
// Every plk_ function has C linkage and its plain name. An application calls
// obdcreate_initObd on the OD part of its record, plk_initialize, fills the
// rest of the record, plk_create; at the end plk_destroy and plk_exit. Stack
// events reach the application through the one callback of the record, on
// the stack's user event thread; its answer steers the stack (see
// tPlkApiCbEvent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/frame.h"
#include "stack/common/nmtdefs.h"
#include "stack/common/stacklog.h"
#include "stack/os/edrvadapters.h"
#include "stack/user/obdutypes.h"
#include "stack/user/sdocom.h"

constexpr std::uint32_t kPlkStackVersion = 0x01000000;
constexpr const char* kPlkStackVersionString = "V1.0.0";
constexpr std::uint32_t kPlkStackFeatures = 0x00000053;

// Node event (kPlkApiEventNode).
struct tPlkApiEventNode
{
    std::uint32_t nodeId;
    std::uint16_t nmtState;
    std::uint8_t aFill1[2];
    std::uint32_t nodeEvent;             // tNmtNodeEvent
    std::uint16_t errorCode;
    std::uint8_t aFill2[2];
    std::uint32_t fMandatory;
};
static_assert(sizeof(tPlkApiEventNode) == 20, "node event is 20 bytes");

// Boot event (kPlkApiEventBoot).
struct tPlkApiEventBoot
{
    std::uint16_t nmtState;
    std::uint8_t aFill1[2];
    std::uint32_t bootEvent;             // tNmtBootEvent
    std::uint16_t errorCode;
    std::uint8_t aFill2[2];
};
static_assert(sizeof(tPlkApiEventBoot) == 12, "boot event is 12 bytes");

// Configuration download progress (kPlkApiEventCfmProgress).
struct tCfmEventCnProgress
{
    std::uint32_t nodeId;
    std::uint32_t objectIndex;
    std::uint32_t objectSubIndex;
    std::uint32_t sdoAbortCode;
    tPlkError error;
    std::uint32_t totalNumberOfBytes;
    std::uint32_t bytesDownloaded;
};
static_assert(sizeof(tCfmEventCnProgress) == 28, "CFM progress is 28 bytes");

// Configuration download result (kPlkApiEventCfmResult).
struct tPlkApiEventCfmResult
{
    std::uint32_t nodeId;
    std::uint32_t nodeCommand;           // tNmtNodeCommand
};
static_assert(sizeof(tPlkApiEventCfmResult) == 8, "CFM result is 8 bytes");

// Forwarded ASnd frame (kPlkApiEventReceivedAsnd).
struct tPlkApiEventRcvAsnd
{
    const tPlkFrame* pFrame;
    std::uint32_t frameSize;
    std::uint8_t aFill[4];
};
static_assert(sizeof(tPlkApiEventRcvAsnd) == 16, "forwarded ASnd is 16 bytes");

// PDO mapping change (kPlkApiEventPdoChange).
struct tPlkApiEventPdoChange
{
    std::uint32_t fActivated;
    std::uint32_t fTx;
    std::uint32_t nodeId;
    std::uint32_t mappParamIndex;
    std::uint32_t mappObjectCount;
};
static_assert(sizeof(tPlkApiEventPdoChange) == 20, "PDO change is 20 bytes");

// Forwarded PRes (kPlkApiEventReceivedPres): frameSize is the number of bytes
// the event holds at pFrame, never more than were copied.
struct tPlkApiEventReceivedPres
{
    std::uint32_t nodeId;
    std::uint32_t frameSize;
    const tPlkFrame* pFrame;
};
static_assert(sizeof(tPlkApiEventReceivedPres) == 16, "forwarded PRes is 16 bytes");

// Completion of an SDO transfer (kPlkApiEventSdo): tSdoComFinished of the
// SDO command layer.

// Argument of an API event; which member is valid follows from the code.
union tPlkApiEventArg
{
    void* pUserArg;
    std::uint32_t userDefValue;          // kPlkApiEventUserDef
    tEventNmtStateChange nmtStateChange;
    tEventError internalError;           // critical error and warning
    std::uint8_t aHistoryEntry[20];
    tPlkApiEventNode nodeEvent;
    tPlkApiEventBoot boot;
    tSdoComFinished sdoInfo;
    tObdCbParam obdCbParam;
    tCfmEventCnProgress cfmProgress;
    tPlkApiEventCfmResult cfmResult;
    tPlkApiEventRcvAsnd receivedAsnd;
    tPlkApiEventPdoChange pdoChange;
    tPlkApiEventReceivedPres receivedPres;
    tObdAlConHdl* pUserObdAccHdl;
};
static_assert(sizeof(tPlkApiEventArg) == 48, "API event argument is 48 bytes");

// The application's event callback: code, argument (valid during the call
// only) and the record's user argument. kErrorReject holds the MN (see the
// event codes); other non-zero answers are errors where the event allows.
typedef tPlkError (*tPlkApiCbEvent)(tPlkApiEventType eventType, const tPlkApiEventArg* pEventArg,
                                    void* pUserArg);
typedef tPlkError (*tSyncCb)(void);

// The initialisation record. sizeOfInitParam tells how many bytes the caller
// filled; the stack reads no further and takes the rest as zero.
struct tStackInitParam
{
    std::uint32_t sizeOfInitParam;
    std::uint8_t fAsyncOnly;
    std::uint8_t nodeId;
    std::uint8_t aMacAddress[6];
    std::uint32_t featureFlags;          // all ones: OD default kept
    std::uint32_t cycleLen;              // µs; all ones: OD default kept
    std::uint16_t isochrTxMaxPayload;
    std::uint16_t isochrRxMaxPayload;
    std::uint32_t presMaxLatency;
    std::uint16_t preqActPayloadLimit;   // above 1490: not written
    std::uint16_t presActPayloadLimit;   // above 1490: not written
    std::uint32_t asndMaxLatency;
    std::uint8_t multiplCylceCnt;
    std::uint8_t aFill1;
    std::uint16_t asyncMtu;              // above 1500: not written
    std::uint16_t prescaler;             // above 1000: not written
    std::uint8_t aFill2[2];
    std::uint32_t lossOfFrameTolerance;
    std::uint32_t waitSocPreq;
    std::uint32_t asyncSlotTimeout;      // all ones or 0: not written
    std::uint32_t deviceType;
    std::uint32_t vendorId;
    std::uint32_t productCode;
    std::uint32_t revisionNumber;
    std::uint32_t serialNumber;
    std::uint8_t aFill3[4];
    std::uint64_t vendorSpecificExt1;
    std::uint32_t applicationSwDate;
    std::uint32_t applicationSwTime;
    std::uint32_t ipAddress;
    std::uint32_t subnetMask;
    std::uint32_t defaultGateway;
    char sHostname[32];
    std::uint8_t aVendorSpecificExt2[48];
    std::uint8_t aFill4[4];
    const char* pDevName;                // texts read again at every ResetCommunication
    const char* pHwVersion;
    const char* pSwVersion;
    tPlkApiCbEvent pfnCbEvent;
    void* pEventUserArg;
    tSyncCb pfnCbSync;
    const char* pEthDevName;             // network interface name
    std::uint32_t devNum;                // reserved, 0
    std::uint32_t syncNodeId;
    std::uint8_t fSyncOnPrcNode;
    std::uint8_t aFill5[3];
    std::uint32_t sdoStackType;
    std::uint32_t furtherDllTiming;
    std::uint8_t aFill6[4];
    tObdInitParam obdInitParam;
};
static_assert(offsetof(tStackInitParam, featureFlags) == 12, "feature flags at 12");
static_assert(offsetof(tStackInitParam, vendorSpecificExt1) == 80, "extension 1 at 80");
static_assert(offsetof(tStackInitParam, pDevName) == 192, "text pointers at 192");
static_assert(offsetof(tStackInitParam, pEthDevName) == 240, "interface name at 240");
static_assert(offsetof(tStackInitParam, syncNodeId) == 252, "sync node two fields after the name");
static_assert(offsetof(tStackInitParam, obdInitParam) == 272, "OD part at 272");
static_assert(sizeof(tStackInitParam) == 320, "initialisation record is 320 bytes");

// plk_getStackInfo's record.
struct tPlkApiStackInfo
{
    std::uint32_t userLibVersion;
    std::uint32_t userLibFeature;
    std::uint32_t kernelLibVersion;
    std::uint32_t kernelLibFeature;
};
static_assert(sizeof(tPlkApiStackInfo) == 16, "stack information is four u32");

extern "C" {

tPlkError plk_initialize(void);
tPlkError plk_create(const tStackInitParam* pInitParam);
tPlkError plk_destroy(void);
tPlkError plk_exit(void);
tPlkError plk_init(const tStackInitParam* pInitParam);
tPlkError plk_shutdown(void);
tPlkError plk_process(void);
bool plk_checkKernelStack(void);
std::uint32_t plk_getVersion(void);
const char* plk_getVersionString(void);
std::uint32_t plk_getStackConfiguration(void);
tPlkError plk_getStackInfo(tPlkApiStackInfo* pStackInfo);
tPlkError plk_getEthMacAddr(std::uint8_t* pMacAddr);
tPlkError plk_enumerateNetworkInterfaces(tNetIfId* pInterfaces, std::size_t* pNoInterfaces);
// Where the stack's diagnostic lines go (see stack/common/stacklog.h); null
// drops them. Any time, also before plk_initialize.
void plk_setLogHook(tStackLogHook pfnHook);

// Posts the NMT event to the kernel NMT state machine; the states arrive as
// kPlkApiEventNmtStateChange.
tPlkError plk_execNmtCommand(tNmtEvent nmtEvent);
// The last IdentResponse of the node (valid until the MN enters
// pre-operational 1 again or the stack is destroyed). Node 0 or a null
// pointer: kErrorApiInvalidParam; node above 254: kErrorInvalidNodeId; a node
// that never answered: kErrorInvalidOperation with a null pointer.
tPlkError plk_getIdentResponse(unsigned int nodeId, const tIdentResponse** ppIdentResponse);

} // extern "C"
