// The one instance record of the data link layer and what its files share.
//
// dllk.cpp: module interface, events, NMT state changes.
// dllknode.cpp: node lists, local node set-up, cycle preparation, lost PRes.
// dllkframe.cpp: transmit buffers, own frames, SoA, completions, DLL timer.
// dllkframerx.cpp: the receive path per message type.
// dllkstatemachine.cpp: the DLL state machine.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "stack/kernel/dllk.h"
#include "stack/os/hrestimer.h"

// Transmit buffer table: every kind is a pair.
enum : std::uint32_t
{
    kDllkTxBufIdentRes      = 0,
    kDllkTxBufStatusRes     = 2,
    kDllkTxBufNmtReq        = 4,
    kDllkTxBufNonPlk        = 6,
    kDllkTxBufPres          = 8,
    kDllkTxBufSoc           = 10,
    kDllkTxBufSoa           = 12,
    kDllkTxBufFirstPreq     = 14,
    kDllkTxBufCount         = 496,
};

// State of an NMT-request or generic buffer.
enum eDllkTxBufState : std::uint8_t
{
    kDllkTxBufEmpty         = 0,
    kDllkTxBufFilling       = 1,
    kDllkTxBufSentOrListed  = 2,
    kDllkTxBufReady         = 3,
};

// Update request for the own response frames.
enum : std::uint8_t
{
    kDllkUpdateNone         = 0,
    kDllkUpdateStatusRes    = 1,
    kDllkUpdateBoth         = 2,
};

constexpr std::uint32_t kDllkSocFrameTimeNs = 6720;   // 64 bytes at 80 ns plus 1600 ns
constexpr unsigned kDllkSoaSlots = 3;
constexpr std::uint8_t kDllkNodeListMn = 255;         // MN's own PRes place in a node list
// How long an answer's judgement waits for a capture that is behind (frames
// wait unread). Past it the tester could not tell whether the answer came in
// time: the device is not blamed (kErrorDllAnswerNotJudged).
constexpr std::int64_t kDllkCaptureLagLimitNs = 500000000;
// Reduced-cycle slots in a row that the capture, that far behind, left
// unjudged (each at least kDllkCaptureLagLimitNs after its end): the tester
// has fallen behind for good, the run ends as its fault (kEdrvFaultTester).
// Four make two seconds, as the driver's watch over a capture that stopped.
constexpr unsigned kDllkUnjudgedSlotsLimit = 4;
// The warning kErrorDllAnswerNotJudged is posted at most once in this time.
constexpr std::int64_t kDllkNotJudgedWarningPeriodNs = 1000000000;

struct tDllkNodeInfo
{
    std::uint32_t nodeId;
    std::uint16_t presPayloadLimit;
    std::uint8_t presFilterFlags;
    std::uint8_t aMacAddr[6];
    std::uint8_t soaFlag1;                 // EA, ER
    std::uint8_t fSoftDelete;
    std::uint16_t preqPayloadLimit;
    std::uint16_t nmtState;                // last seen in its PRes
    std::uint32_t presTimeoutNs;
    tTxFrameBuffer* pPreqTxBuffer;         // first of its pair (own record: PRes pair)
    tDllkNodeInfo* pNextNodeInfo;
    std::uint8_t ecState;
    std::uint8_t ecCount;
    // PRes frames owed: not read when their cycle ended, though they may
    // have come on the wire before presOwedBeforeNs (the capture behind, or
    // the PReq sent late). Judged once the capture has read past that time.
    std::uint8_t presOwed;
    std::int64_t presOwedBeforeNs;
};

struct tDllkInstance
{
    std::atomic<tNmtState> nmtState;
    std::atomic<std::uint32_t> dllState;
    std::atomic<bool> fSoaInFlight;        // reduced cycle: SoA awaits its loop-back
    std::atomic<bool> fCycleFinishPosted;  // reduced cycle: a cycle-finish event waits in the queue

    // SoC time of the MN (or as received by a CN).
    tNetTime socNetTime;
    std::uint64_t socRelTimeUs;
    bool fSocTimeValid;
    bool fNetTimeValid;                    // net time reported by the time sync once
    tNetTime netTimeStep;

    // Reduced cycle: the open slot began when its SoA passed the interface
    // and ends its time-out later, by wire time (0 while the SoA is on its
    // way); an answer that came on the wire in between counts, however late
    // the capture reads it or the time-out handler runs.
    std::int64_t slotOpenedNs;
    std::int64_t slotClosedNs;
    // When the slot's handler is due: its end by wire time, or, for an SoA
    // the capture had not read when it was completed (never seen, or
    // completed by the loop-back watchdog past a held capture), its time-out
    // after that completion. A capture still behind waits from here: it
    // could not have read past the slot before it read the SoA.
    std::int64_t slotDueNs;
    // Reduced-cycle slots in a row left unjudged; a judged one clears it.
    unsigned slotsUnjudgedInRow;
    // No warning kErrorDllAnswerNotJudged before this time (0: none yet).
    std::int64_t notJudgedQuietUntilNs;
    // Full cycle: at the last SoC's completion the capture had read every
    // frame that came before it (the SoA slot it ends is judged in wire order).
    bool fSocCaughtUp;
    std::int64_t lastWireNs;               // latest wire time of a frame read (received, or the SoC's loop-back)
    std::uint32_t presOwedTotal;           // PRes frames owed by all nodes
    std::int64_t presOwedSinceNs;          // when the oldest of them was owed

    tTxFrameBuffer aTxBuffer[kDllkTxBufCount];

    std::uint8_t flag1;                    // own StatusResponse flag 1 (EN, EC)
    std::uint8_t mnFlag1;                  // SoC flags (MC, PS)
    std::uint8_t flag2;                    // own PR, RS
    std::uint8_t updateTxFrame;
    std::uint8_t lastPreqFlag1;            // CN: MS, EA of the last PReq
    std::uint8_t lastSoaFlag1;             // CN: ER of the last SoA

    tDllConfigRecord dllConfigParam;
    tDllIdentityRecord dllIdentParam;
    std::uint64_t socTimeoutNs;            // CN

    tDllkCbProcessRpdo pfnCbProcessRpdo;
    tDllkCbProcessTpdo pfnCbProcessTpdo;
    tDllkCbAsync pfnCbAsync;
    tDllkCbSync pfnCbSync;

    std::uint8_t aAsndFilter[kDllMaxAsndServiceIds];
    tDllkNodeInfo aNodeInfo[kDllMaxNodes];

    // Next half of each double-buffered response pair, and buffer states.
    std::uint8_t curTxBufferOffsetIdentRes;
    std::uint8_t curTxBufferOffsetStatusRes;
    std::uint8_t curTxBufferOffsetNmtReq;
    std::uint8_t curTxBufferOffsetNonPlk;
    std::uint8_t curTxBufferOffsetCycle;   // SoC/SoA half being prepared
    std::uint8_t aTxBufferStateNmtReq[2];
    std::uint8_t aTxBufferStateNonPlk[2];

    std::uint8_t aPresForwardRequests[kDllMaxNodes];
    std::uint8_t aPresForwarded[kDllMaxNodes];

    // SoA request slots.
    std::uint8_t aLastReqServiceId[kDllkSoaSlots];
    std::uint32_t aLastTargetNodeId[kDllkSoaSlots];
    std::uint8_t curLastSoaReq;            // fill slot
    std::uint8_t curSentSoaReq;            // slot whose answer is awaited

    // Node lists.
    tDllkNodeInfo* pFirstNodeInfo;         // isochronous, MN's own record at the head
    tDllkNodeInfo* pFirstPrcNodeInfo;      // PRes-chained
    std::uint8_t aCnNodeIdList[2][kDllMaxNodes];
    std::uint8_t curNodeIndex;             // next expected PRes in the running list
    std::uint8_t curTxBufferList;          // list of the running cycle
    std::uint8_t presFilterCount;

    tTxFrameBuffer** ppTxBufferList;
    std::uint32_t maxTxFrames;
    std::uint32_t preqCount;

    std::uint32_t cycleCount;
    std::uint16_t prescaleCycleCount;
    bool fSyncProcessed;                   // cycle prepared early in this cycle
    bool fCyclePrepared;                   // next cycle's list handed over, not yet started
    bool fPrcSlotFinished;                 // MN's own PRes place passed

    tTimerHdl timerHdlCycle;               // DLL timer (reduced cycle)
    tTimerHdl timerHdlCn;

    // CN: loss-of-SoC counted in this cycle.
    bool fLossSocFirst;
    bool fLossSocSecond;
};

extern tDllkInstance dllkInstance_g;

// The DLL lock is the driver's handler lock.
struct tDllkLock
{
    tDllkLock();
    ~tDllkLock();
    tDllkLock(const tDllkLock&) = delete;
    tDllkLock& operator=(const tDllkLock&) = delete;
};

inline bool dllk_isRunning(std::uint16_t nmtState)
{
    return nmtState > kNmtGsResetConfiguration;
}

inline bool dllk_isMnState(std::uint16_t nmtState)
{
    return (nmtState & kNmtMnStateBit) != 0;
}

inline bool dllk_isMnCycleState(std::uint16_t nmtState)
{
    return nmtState >= kNmtMsPreOperational1 && nmtState <= kNmtMsOperational;
}

// dllk.cpp
tPlkError dllk_postEventArg(tEventSink sink, tEventType type, const void* pArg, std::uint32_t argSize);
// Reception, transmission and event-parameter failures: a warning, the
// cycle goes on.
void dllk_postWarning(tPlkError errorCode, std::uint32_t argument);
tPlkError dllk_postDllError(std::uint32_t errorFlags, unsigned int nodeId, tPlkError errorCode);

// dllknode.cpp
tPlkError dllknode_setupLocalNode(tNmtState nmtState);
tPlkError dllknode_cleanupLocalNode(tNmtState oldNmtState);
tPlkError dllknode_addNodeIsochronous(tDllkNodeInfo* pIntNodeInfo);
tPlkError dllknode_deleteNodeIsochronous(tDllkNodeInfo* pIntNodeInfo);
tPlkError dllknode_issueLossOfPres(unsigned int nodeId);
tDllkNodeInfo* dllknode_getNodeInfo(unsigned int nodeId);
void dllknode_addNodeFilter(tDllkNodeInfo* pIntNodeInfo, std::uint32_t nodeOpType, bool fUpdateEdrv);
void dllknode_deleteNodeFilter(tDllkNodeInfo* pIntNodeInfo, std::uint32_t nodeOpType, bool fUpdateEdrv);
tPlkError dllknode_processSync(tNmtState nmtState);
tPlkError dllknode_startReducedCycle(void);
tPlkError dllknode_cbMnSyncHandler(void);
// A PRes read that its node owes for a cycle already ended (came on the wire
// in time, read late): taken off the debt; false when it is this cycle's.
bool dllknode_takeOwedPres(tDllkNodeInfo& node, std::int64_t wireNs);
// The capture has read every frame that came on the wire before
// `readUntilNs`: the PRes frames owed until then are lost. Those owed for
// longer than kDllkCaptureLagLimitNs are not judged (the tester's fault).
void dllknode_judgeOwedPres(std::int64_t readUntilNs);
// Forgets every PRes owed (the cycle starts anew).
void dllknode_forgetOwedPres(void);

// dllkframe.cpp
tPlkError dllkframe_createTxFrame(std::uint32_t* pHandle, std::uint32_t* pFrameSize, tMsgType msgType,
                                  std::uint8_t serviceId);
tPlkError dllkframe_deleteTxFrame(std::uint32_t handle);
tPlkError dllkframe_processTransmittedSoc(tTxFrameBuffer* pTxBuffer);
tPlkError dllkframe_processTransmittedSoa(tTxFrameBuffer* pTxBuffer);
tPlkError dllkframe_processTransmittedNmtReq(tTxFrameBuffer* pTxBuffer);
tPlkError dllkframe_processTransmittedNonPlk(tTxFrameBuffer* pTxBuffer);
tPlkError dllkframe_updateFrameIdentRes(tTxFrameBuffer* pTxBuffer, tNmtState nmtState);
tPlkError dllkframe_updateFrameStatusRes(tTxFrameBuffer* pTxBuffer, tNmtState nmtState);
tPlkError dllkframe_updateFramePres(tTxFrameBuffer* pTxBuffer, tNmtState nmtState);
tPlkError dllkframe_updateFrameAsyncRes(tNmtState nmtState);
tPlkError dllkframe_updateFrameSoa(tTxFrameBuffer* pTxBuffer, tNmtState nmtState, bool fEnableInvitation,
                                   std::uint8_t curReq);
tPlkError dllkframe_mnSendSoa(tNmtState nmtState, std::uint32_t* pDllStateProposed, bool fEnableInvitation);
tPlkError dllkframe_asyncFrameNotReceived(std::uint8_t reqServiceId, unsigned int nodeId);
// The tester could not tell whether the answer came in time (its capture
// fell behind): a warning names the tester, not the device, and the request
// is asked again.
tPlkError dllkframe_asyncFrameNotJudged(std::uint8_t reqServiceId, unsigned int nodeId);
// The argument of the warning kErrorDllAnswerNotJudged: the node id, then the
// SoA service whose answer it was (0: a PRes); the upper half is 0 (the
// capture was behind).
inline std::uint32_t dllkframe_notJudgedArgument(std::uint8_t reqServiceId, unsigned int nodeId)
{
    return (nodeId & 0xFFu) | (static_cast<std::uint32_t>(reqServiceId) << 8);
}
// Posts the warning kErrorDllAnswerNotJudged, at most once in
// kDllkNotJudgedWarningPeriodNs: a tester that fell behind writes no line
// per answer it could not judge.
void dllkframe_warnNotJudged(std::uint32_t argument);
tPlkError dllkframe_checkFrame(tPlkFrame* pFrame, std::uint32_t frameSize);
tPlkError dllkframe_processTpdo(tFrameInfo* pFrameInfo, bool fReadyFlag);
tPlkError dllkframe_cbMnTimerCycle(const tHresTimerEventArg* pEventArg);
tPlkError dllkframe_cbCnTimer(const tHresTimerEventArg* pEventArg);
// Sends the own frame that an SoA inviting this node asks for; clears the slot.
tPlkError dllkframe_sendOwnInvitedFrame(std::uint8_t slot, tTxFrameBuffer** ppTxBuffer);
tPlkError dllkframe_processFillTx(std::uint8_t asyncReqPriority, tNmtState nmtState);


// dllkstatemachine.cpp
tPlkError dllkstatemachine_changeState(std::uint8_t nmtEvent, tNmtState nmtState);
// Reduced cycle: whether an answer that came on the wire at `wireNs` (0: not
// known) belongs to the open slot, not to an earlier one.
bool dllkstatemachine_answersOpenSlot(std::int64_t wireNs);
// Reduced cycle, for each frame read: one that came on the wire after the
// open slot ended (its opening plus its time-out), read before or after the
// time-out handler ran, shows that its answer did not come in time.
tPlkError dllkstatemachine_judgeClosedSlot(std::int64_t wireNs);
