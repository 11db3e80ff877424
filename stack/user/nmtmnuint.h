// Internals of the NMT MN module shared by its source files: the instance
// with the node records, the flag bits and the functions the parts call in
// each other (boot-up, node handlers, NMT commands, PRes chaining).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/user/nmtmnu.h"
#include "stack/user/dllucal.h"
#include "stack/user/identu.h"
#include "stack/user/nmtu.h"
#include "stack/user/statusu.h"
#include "stack/user/timeru.h"

constexpr unsigned kNmtMnuNodes = 254;          // node ids 1..254
constexpr std::uint32_t kNmtMnuDiagnosticNode = 253;

// Global flags
constexpr std::uint16_t kMnuFlagBootEventSent    = 0x0002;
constexpr std::uint16_t kMnuFlagResetRequested   = 0x0004;
constexpr std::uint16_t kMnuFlagPrcAddScheduled  = 0x0008;
constexpr std::uint16_t kMnuFlagPrcAddInProgress = 0x0010;

// Node flags
constexpr std::uint16_t kMnuNodeFlagIsochron       = 0x0001;
constexpr std::uint16_t kMnuNodeFlagNotScanned     = 0x0002;
constexpr std::uint16_t kMnuNodeFlagNmtCmdIssued   = 0x0008;
constexpr std::uint16_t kMnuNodeFlagPreOp2Reached  = 0x0010;
// The MN told the node to reset while configuring it; cleared by its next
// IdentResponse.
constexpr std::uint16_t kMnuNodeFlagResetIssued     = 0x0020;
// The application holds back boot step 2 for the node; kept through the
// node's resets and boots until released.
constexpr std::uint16_t kMnuNodeFlagHoldBootStep2  = 0x0040;
// The application refused the reset after the node's last error: the node was
// told nothing and may answer again, so the MN keeps asking it; cleared by its
// next IdentResponse or reset command.
constexpr std::uint16_t kMnuNodeFlagResetRefused   = 0x0080;
constexpr std::uint16_t kMnuNodeFlagCountStatReq   = 0x0300;
constexpr std::uint16_t kMnuNodeFlagCountLonger    = 0x0C00;
constexpr std::uint16_t kMnuNodeFlagIncStatReq     = 0x0100;
constexpr std::uint16_t kMnuNodeFlagIncLonger      = 0x0400;

// Node assignment bits (0x1F81)
constexpr std::uint32_t kNodeAssignExists     = 0x0001;
constexpr std::uint32_t kNodeAssignCn         = 0x0002;
constexpr std::uint32_t kNodeAssignMandatory  = 0x0008;
constexpr std::uint32_t kNodeAssignAsyncOnly  = 0x0100;
constexpr std::uint32_t kNodeAssignMnPres     = 0x1000;
constexpr std::uint32_t kNodeAssignPresChaining = 0x4000;

// Timer argument
constexpr std::uint32_t kMnuTimerArgNodeMask     = 0x000000FF;
constexpr std::uint32_t kMnuTimerArgIdentReq     = 0x00010000;
constexpr std::uint32_t kMnuTimerArgStatReq      = 0x00020000;
constexpr std::uint32_t kMnuTimerArgLonger       = 0x00040000;
constexpr std::uint32_t kMnuTimerArgStateMon     = 0x00080000;

// PRes-chaining flags of a node
constexpr std::uint16_t kPrcFlagsAddScheduled    = 0x0001;
constexpr std::uint16_t kPrcFlagsAddInProgress   = 0x0002;
constexpr std::uint16_t kPrcFlagsSyncReqAddSent  = 0x0004;
constexpr std::uint16_t kPrcFlagsShiftRequired   = 0x0010;
constexpr std::uint16_t kPrcFlagsSyncErr         = 0x0020;
constexpr std::uint16_t kPrcFlagsNextActionMask  = 0x0300;
constexpr unsigned      kPrcFlagsNextActionShift = 8;
constexpr std::uint16_t kPrcFlagsVerifyPending   = 0x0400;
constexpr std::uint16_t kPrcFlagsResetMask       = 0x7000;
constexpr unsigned      kPrcFlagsResetShift      = 12;

enum eMnuNodeState : std::uint32_t
{
    kMnuNodeUnknown       = 0,
    kMnuNodeIdentified    = 1,
    kMnuNodeConfRestored  = 2,
    kMnuNodeConfReset     = 3,
    kMnuNodeConfigured    = 4,
    kMnuNodeReadyToOp     = 5,
    kMnuNodeComChecked    = 6,
    kMnuNodeOperational   = 7,
    kMnuNodeSwChecked     = 8,
};

enum eMnuIntNodeEvent : unsigned
{
    kMnuIntEventNoIdentResponse  = 0,
    kMnuIntEventIdentResponse    = 1,
    kMnuIntEventBoot             = 2,
    kMnuIntEventExecResetConf    = 3,
    kMnuIntEventExecResetNode    = 4,
    kMnuIntEventConfigured       = 5,
    kMnuIntEventNoStatusResponse = 6,
    kMnuIntEventStatusResponse   = 7,
    kMnuIntEventHeartbeat        = 8,
    kMnuIntEventNmtCmdSent       = 9,
    kMnuIntEventTimerIdentReq    = 10,
    kMnuIntEventTimerStatReq     = 11,
    kMnuIntEventTimerStateMon    = 12,
    kMnuIntEventTimerLonger      = 13,
    kMnuIntEventError            = 14,
    kMnuIntEventSwUpdated        = 15,
    kMnuIntEventSwOk             = 16,
    kMnuIntEventCount            = 17,
};

// Node error codes reported with node event Error.
constexpr std::uint16_t kNmtErrNoIdentRes     = 0xF001;
constexpr std::uint16_t kNmtErrNoStatusRes    = 0xF002;
constexpr std::uint16_t kNmtErrBpo1DeviceType = 0x8422;
constexpr std::uint16_t kNmtErrBpo1CfVerify   = 0x8428;
constexpr std::uint16_t kNmtErrBpo1SwUpdate   = 0x842B;
constexpr std::uint16_t kNmtErrBpo2           = 0x8430;
constexpr std::uint16_t kNmtErrWrongState     = 0x8480;

struct tNmtMnuNodeInfo
{
    tTimerHdl timerHdlStatReq;
    tTimerHdl timerHdlLonger;
    std::uint32_t nodeState;            // eMnuNodeState
    std::uint32_t nodeCfg;              // 0x1F81 entry as adjusted at pre-operational 1
    std::uint16_t flags;
    std::uint16_t prcFlags;
    std::uint32_t relPropagationDelayNs;
    std::uint32_t presTimeFirstNs;
    std::uint32_t prcCfgSaved;
    std::uint32_t savedNodeCfg;
};

struct tNmtMnuInstance
{
    tNmtMnuNodeInfo aNodeInfo[kNmtMnuNodes];
    tTimerHdl timerHdlNmtState;
    std::uint32_t mandatorySlaveCount;
    std::uint32_t signalSlaveCount;
    std::uint32_t statusRequestDelay;   // ms
    std::uint32_t timeoutReadyToOp;     // ms, 0 = off
    std::uint32_t timeoutCheckCom;      // ms
    std::uint16_t flags;
    std::uint32_t nmtStartup;           // 0x1F80
    tNmtMnuCbNodeEvent pfnCbNodeEvent;
    tNmtMnuCbBootEvent pfnCbBootEvent;
    std::uint32_t prcPResTimeFirstCorrectionNs;
    std::uint32_t prcPResTimeFirstNegOffsetNs;
    std::uint32_t prcPResMnTimeFirstNs;
};

extern tNmtMnuInstance nmtMnuInstance_g;

inline tNmtMnuNodeInfo* nmtmnu_nodeInfo(std::uint32_t nodeId)
{
    return &nmtMnuInstance_g.aNodeInfo[nodeId - 1];
}
inline bool nmtmnu_isMandatory(const tNmtMnuNodeInfo* pNode)
{
    return (pNode->nodeCfg & kNodeAssignMandatory) != 0;
}
inline bool nmtmnu_isCn(const tNmtMnuNodeInfo* pNode)
{
    return (pNode->nodeCfg & (kNodeAssignExists | kNodeAssignCn)) == (kNodeAssignExists | kNodeAssignCn);
}
// (state AND 0x030F) = 0x020D: pre-operational 1 or 2, ready to operate, operational.
inline bool nmtmnu_isActiveMnState(tNmtState state)
{
    return (state & 0x030F) == 0x020D;
}

// nmtmnu.cpp: boot-up core
tPlkError nmtmnu_processInternalEvent(std::uint32_t nodeId, tNmtState nodeNmtState,
                                      std::uint16_t errorCode, unsigned intEvent);
tPlkError nmtmnu_startStatReqTimer(std::uint32_t nodeId, std::uint32_t kind);
tPlkError nmtmnu_startLongerTimer(std::uint32_t nodeId, std::uint32_t timeoutMs);
tPlkError nmtmnu_startStateMonitor(std::uint32_t nodeId);
tPlkError nmtmnu_readNodeState(std::uint32_t index, std::uint32_t nodeId, std::uint8_t* pState);
tPlkError nmtmnu_writeNodeState(std::uint32_t index, std::uint32_t nodeId, std::uint8_t state);
void nmtmnu_clearSignal(tNmtMnuNodeInfo* pNode);

// nmtmnunode.cpp: node handlers
typedef int (*tNmtMnuNodeEventFunc)(std::uint32_t nodeId, tNmtState nodeNmtState,
                                    tNmtState mnNmtState, std::uint16_t errorCode,
                                    tPlkError* pRet);
extern const tNmtMnuNodeEventFunc apfnNodeEventFuncs_l[kMnuIntEventCount];
tPlkError nmtmnu_cbIdentResponse(std::uint32_t nodeId, const tIdentResponse* pIdentResponse);
tPlkError nmtmnu_cbStatusResponse(std::uint32_t nodeId, const std::uint8_t* pStatusResponse);
tPlkError nmtmnu_nodeBootStep2(std::uint32_t nodeId, tNmtMnuNodeInfo* pNode);
tNmtState nmtmnu_decodeReportedState(std::uint8_t nmtStatus);

// nmtmnucmd.cpp: NMT commands and requests
tPlkError nmtmnu_sendNmtCommandBody(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                    std::uint8_t* pNodeList, std::size_t dataSize);
tPlkError nmtmnu_sendStartNode(std::uint32_t nodeId);
tPlkError nmtmnu_addNodeIsochronous(std::uint32_t nodeId);
tPlkError nmtmnu_cbNmtRequest(const tFrameInfo* pFrameInfo);

// Walks the targets of a command (destination node, command, node list).
struct tNmtMnuNodeIter
{
    std::uint32_t destNodeId;
    std::uint8_t command;
    const std::uint8_t* pNodeList;      // 32 bytes, extended commands only
    std::uint32_t next;                 // next node id to look at
};
void nmtmnu_iterInit(tNmtMnuNodeIter* pIter, std::uint32_t destNodeId, std::uint8_t command,
                     const std::uint8_t* pNodeList);
// Writes the next target with a node record (1..254, not 240); false at the end.
// Node list bits for nodes 0, 240 and 255 are skipped.
bool nmtmnu_iterNext(tNmtMnuNodeIter* pIter, std::uint32_t* pNodeId);
// The targets a command names: false (kErrorNmtUnknownCommand) for a broadcast
// of a command that is neither plain nor extended.
bool nmtmnu_iterValid(const tNmtMnuNodeIter* pIter);

// nmtmnuprc.cpp: PRes chaining
void nmtmnu_prcReset(void);
tPlkError nmtmnu_prcAddScan(void);
void nmtmnu_prcSetFlagsNmtCommandReset(tNmtMnuNodeInfo* pNode, tNmtCommand nmtCommand);
tPlkError nmtmnu_prcAddNode(std::uint32_t nodeId);
tPlkError nmtmnu_prcLeaveChain(std::uint32_t nodeId);

