// NMT MN boot-up: instance, timers, the MN's own state changes, event
// dispatch and the boot-step check.
//
// Timers carry the node id and the timer kind in their 32-bit argument, plus
// a 2-bit generation copied from the node record when the timer is started.
// A timer that expires after it was restarted carries an old generation and
// is dropped, so a late expiry never acts on a newer request.
#include <algorithm>
#include <cstring>

#include "stack/user/eventu.h"
#include "stack/user/nmtmnuint.h"
#include "stack/user/obdu.h"
#include "stack/user/syncu.h"

std::uint8_t g_plink_skip_diagnostic_node = 1;

tNmtMnuInstance nmtMnuInstance_g;

namespace
{

// A shorter name for the global instance inside this file.
tNmtMnuInstance& inst = nmtMnuInstance_g;

constexpr std::uint32_t kStatusRequestDelayInitMs = 5000;
constexpr std::uint32_t kPrcCorrectionDefaultNs = 50;
constexpr std::uint32_t kPrcNegOffsetDefaultNs = 500;

// Rounds up so a nonzero time never becomes 0 ms: 1500 us gives (1500 + 999) / 1000 = 2 ms, and
// 1000 us gives 1 ms.
std::uint32_t usToMsRoundedUp(std::uint64_t us)
{
    return static_cast<std::uint32_t>((us + 999) / 1000);
}

// Zeroes the value first so a failed read leaves 0 in it; obdu_readEntry gets the buffer size
// through size.
tPlkError readU32(std::uint32_t index, std::uint32_t subIndex, std::uint32_t* pValue)
{
    tObdSize size = sizeof(*pValue);
    *pValue = 0;
    return obdu_readEntry(index, subIndex, pValue, &size);
}

// Only the result of deleting the MN state timer is returned; the per-node timers are deleted
// whatever their result.
tPlkError deleteAllTimers()
{
    tPlkError ret = timeru_deleteTimer(&inst.timerHdlNmtState);
    for (tNmtMnuNodeInfo& node : inst.aNodeInfo)
    {
        timeru_deleteTimer(&node.timerHdlStatReq);
        timeru_deleteTimer(&node.timerHdlLonger);
    }
    return ret;
}

// One row of the boot-event table.
struct tBootStep
{
    tNmtState mnState;
    tNmtBootEvent bootEvent;
    tNmtEvent nmtEvent;         // kNmtEventNoEvent: nothing to post
};

// nmtmnu_processInternalEvent looks up the MN's current state here. When every counted CN has
// finished, it calls the boot-event callback with bootEvent and then posts nmtEvent. Example: in
// kNmtMsPreOperational2 it reports kNmtBootEventBootStep2Finished and posts
// kNmtEventEnterReadyToOperate.
constexpr tBootStep kBootSteps[] = {
    {kNmtMsPreOperational1, kNmtBootEventBootStep1Finished, kNmtEventAllMandatoryCNIdent},
    {kNmtMsPreOperational2, kNmtBootEventBootStep2Finished, kNmtEventEnterReadyToOperate},
    {kNmtMsReadyToOperate, kNmtBootEventCheckComFinish, kNmtEventEnterMsOperational},
    {kNmtMsOperational, kNmtBootEventOperational, kNmtEventNoEvent},
};

// Linear search; states without a row, such as kNmtGsResetConfiguration, give null and raise no
// boot event.
const tBootStep* bootStepOf(tNmtState mnState)
{
    for (const tBootStep& step : kBootSteps)
        if (step.mnState == mnState)
            return &step;
    return nullptr;
}

// Called at the start of each boot step so that step can raise its own boot event; the countNode
// calls that follow rebuild the counts.
tPlkError resetBootCounting()
{
    inst.flags &= static_cast<std::uint16_t>(~kMnuFlagBootEventSent);
    inst.mandatorySlaveCount = 0;
    inst.signalSlaveCount = 0;
    return kErrorOk;
}

// Marks the node as pending for this step. nmtmnu_clearSignal removes the mark and lowers the
// signal count once per mark, so a node that reports twice lowers it only once. When fMandatoryToo
// is set, mandatory nodes also add to mandatorySlaveCount.
void countNode(tNmtMnuNodeInfo* pNode, bool fMandatoryToo)
{
    pNode->flags |= kMnuNodeFlagNotScanned;
    inst.signalSlaveCount++;
    if (fMandatoryToo && nmtmnu_isMandatory(pNode))
        inst.mandatorySlaveCount++;
}

// Reads the startup settings on entry into reset configuration; any failed read returns at once
// and leaves the later fields as they were.
tPlkError enterResetConfiguration()
{
    tPlkError ret = readU32(0x1F80, 0, &inst.nmtStartup);
    if (ret != kErrorOk)
        return ret;
    std::uint32_t cycleLenUs = 0;
    ret = readU32(0x1006, 0, &cycleLenUs);
    if (ret != kErrorOk)
        return ret;
    if (cycleLenUs != 0)
    {
        // The delay is five cycles, widened to 64 bits before the multiply so a large cycle length
        // cannot overflow. A cycle of 400 us gives 2000 us, so 2 ms. The same value becomes the
        // CheckCommunication timeout, and a cycle length of 0 keeps both as they were.
        inst.statusRequestDelay = usToMsRoundedUp(static_cast<std::uint64_t>(cycleLenUs) * 5);
        inst.timeoutCheckCom = inst.statusRequestDelay;
    }
    std::uint32_t readyToOpUs = 0;
    ret = readU32(0x1F89, 4, &readyToOpUs);
    if (ret != kErrorOk)
        return ret;
    inst.timeoutReadyToOp = usToMsRoundedUp(readyToOpUs);
    return kErrorOk;
}

// Entry into pre-operational 1 wipes the ident, status and sync state, every timer and the PRC
// state, and starts the reduced cycle. It then rebuilds the node records from 0x1F81.
tPlkError enterPreOperational1(tNmtEvent nmtEvent)
{
    identu_reset();
    statusu_reset();
    syncu_reset();
    deleteAllTimers();
    nmtmnu_prcReset();

    tPlkError ret = eventu_post(EventSinkDllk, EventTypeDllkStartReducedCycle);
    if (ret != kErrorOk)
        return ret;

    bool fResetSent = false;
    // A broadcast reset is sent on the pre-operational 1 timer event or when no reset was
    // requested. The requested-reset flag must be read here, before flags is cleared below.
    if (nmtEvent == kNmtEventTimerMsPreOp1 || (inst.flags & kMnuFlagResetRequested) == 0)
    {
        ret = nmtmnu_sendNmtCommand(kNodeIdBroadcast, kNmtCmdResetNode);
        if (ret != kErrorOk)
            return ret;
        fResetSent = true;
    }
    // Clears every MN flag for the new boot-up, including kMnuFlagResetRequested and
    // kMnuFlagBootEventSent.
    inst.flags = 0;

    std::uint8_t count = 0;
    tObdSize size = sizeof(count);
    std::uint32_t subIndex = 1;
    if (obdu_readEntry(0x1F81, 0, &count, &size) == kErrorOk)
    {
        // A count of 255 in sub-index 0 makes the loop read every node id up to kNmtMnuNodes.
        std::uint32_t entries = (count == 255) ? kNmtMnuNodes : count;
        inst.mandatorySlaveCount = 0;
        inst.signalSlaveCount = 0;
        std::uint32_t ownNodeId = obdu_getNodeId();
        for (; subIndex <= entries; subIndex++)
        {
            std::uint32_t nodeCfg = 0;
            if (readU32(0x1F81, subIndex, &nodeCfg) != kErrorOk)
                break;
            // The MN's own entry is not reset or counted here. It is added as isochronous only
            // when both kNodeAssignExists and kNodeAssignMnPres are set.
            if (subIndex == ownNodeId)
            {
                if ((nodeCfg & (kNodeAssignExists | kNodeAssignMnPres)) ==
                    (kNodeAssignExists | kNodeAssignMnPres))
                    nmtmnu_addNodeIsochronous(subIndex);
                continue;
            }
            tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(subIndex);
            pNode->prcFlags = 0;
            pNode->relPropagationDelayNs = 0;
            pNode->presTimeFirstNs = 0;
            pNode->flags &= static_cast<std::uint16_t>(
                ~(kMnuNodeFlagIsochron | kMnuNodeFlagNotScanned | kMnuNodeFlagResetRefused));
            // With g_plink_skip_diagnostic_node at 0, the diagnostic node's entry is forced to an
            // existing CN that is not async-only, whatever 0x1F81 holds.
            if (g_plink_skip_diagnostic_node == 0 && subIndex == kNmtMnuDiagnosticNode)
                nodeCfg = (nodeCfg & ~kNodeAssignAsyncOnly) | kNodeAssignExists | kNodeAssignCn;
            pNode->nodeCfg = nodeCfg;
            pNode->nodeState = kMnuNodeUnknown;
            if (nmtmnu_isCn(pNode))
            {
                // IdentRequests go out here only when no broadcast reset was just sent. A failed
                // request stops the scan, and that also skips the clearing of records above the
                // list.
                if (!fResetSent &&
                    identu_requestIdentResponse(subIndex, nmtmnu_cbIdentResponse) != kErrorOk)
                    break;
                countNode(pNode, true);
            }
        }
        // Only after a complete scan are the records past the last entry returned to defaults. For
        // example, with 10 entries the loop ends at 11, so nodes 11..kNmtMnuNodes are cleared.
        if (subIndex > entries)
            for (std::uint32_t nodeId = subIndex; nodeId <= kNmtMnuNodes; nodeId++)
                *nmtmnu_nodeInfo(nodeId) = tNmtMnuNodeInfo{};
    }

    std::uint32_t timeoutUs = 0;
    ret = readU32(0x1F89, 2, &timeoutUs);
    // A failed read is returned as is; a timeout of 0 returns kErrorOk and starts no timer.
    if (ret != kErrorOk || timeoutUs == 0)
        return ret;
    std::uint32_t timeoutMs = timeoutUs / 1000;
    tTimerArg arg{EventSinkNmtMnu, 0};
    // Truncates to whole milliseconds but never to 0: 500 us gives 0, so 1 ms, and 2500 us gives 2
    // ms. The timer argument carries no node id.
    return timeru_modifyTimer(&inst.timerHdlNmtState, (timeoutMs == 0) ? 1 : timeoutMs, &arg);
}

// For each node whose expected state in 0x1F8F is pre-operational 1, starts state monitoring and
// moves the expected state to pre-operational 2. Only nodes already kMnuNodeConfigured are counted
// for this step, and any dictionary or timer error ends the loop with that error.
tPlkError enterPreOperational2()
{
    resetBootCounting();
    for (std::uint32_t nodeId = 1; nodeId <= kNmtMnuNodes; nodeId++)
    {
        std::uint8_t expected = 0;
        tPlkError ret = nmtmnu_readNodeState(0x1F8F, nodeId, &expected);
        if (ret != kErrorOk)
            return ret;
        if (expected != static_cast<std::uint8_t>(kNmtCsPreOperational1))
            continue;
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        ret = nmtmnu_startStateMonitor(nodeId);
        if (ret != kErrorOk)
            return ret;
        ret = nmtmnu_writeNodeState(0x1F8F, nodeId, static_cast<std::uint8_t>(kNmtCsPreOperational2));
        if (ret != kErrorOk)
            return ret;
        if (pNode->nodeState == kMnuNodeConfigured)
            countNode(pNode, true);
    }
    return kErrorOk;
}

tPlkError enterReadyToOperate()
{
    resetBootCounting();
    for (std::uint32_t nodeId = 1; nodeId <= kNmtMnuNodes; nodeId++)
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if (pNode->nodeState != kMnuNodeReadyToOp)
            continue;
        // Nodes that are not async-only get the CheckCommunication timer when its timeout is
        // nonzero, and kErrorReject from starting it is tolerated. Only these nodes add to the
        // mandatory count, while every ready node adds to the signal count.
        if ((pNode->nodeCfg & kNodeAssignAsyncOnly) == 0 && inst.timeoutCheckCom != 0)
        {
            tPlkError ret = nmtmnu_startLongerTimer(nodeId, inst.timeoutCheckCom);
            if (ret != kErrorOk && ret != kErrorReject)
                return ret;
            if (nmtmnu_isMandatory(pNode))
                inst.mandatorySlaveCount++;
        }
        else
        {
            // No communication check is run for this node, so it is taken as checked at once.
            pNode->nodeState = kMnuNodeComChecked;
        }
        countNode(pNode, false);
    }
    return kErrorOk;
}

tPlkError enterOperational()
{
    resetBootCounting();
    // The bit tested as fBroadcastStart selects one broadcast StartNode after the loop instead of
    // one command per node; nodes are counted either way.
    bool fBroadcastStart = (inst.nmtStartup & 0x0002) != 0;
    for (std::uint32_t nodeId = 1; nodeId <= kNmtMnuNodes; nodeId++)
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        if (pNode->nodeState != kMnuNodeComChecked)
            continue;
        if (!fBroadcastStart)
        {
            tPlkError ret = nmtmnu_sendStartNode(nodeId);
            if (ret != kErrorOk)
                return ret;
        }
        countNode(pNode, true);
    }
    if (fBroadcastStart)
        return nmtmnu_sendNmtCommand(kNodeIdBroadcast, kNmtCmdStartNode);
    return kErrorOk;
}

// Decodes the timer argument into the node id (kMnuTimerArgNodeMask), the kind bits and a
// generation. An argument with no node id in range or no known kind is dropped with kErrorOk.
tPlkError processTimer(const tStackEvent* pEvent)
{
    if (pEvent->eventArgSize < sizeof(tTimerEventArg) || pEvent->pEventArg == nullptr)
        return kErrorNmtInvalidParam;
    tTimerEventArg timerArg;
    std::memcpy(&timerArg, pEvent->pEventArg, sizeof(timerArg));
    std::uint32_t arg = timerArg.argument;
    std::uint32_t nodeId = arg & kMnuTimerArgNodeMask;
    if (nodeId == 0 || nodeId > kNmtMnuNodes)
        return kErrorOk;
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    std::uint8_t current = 0;
    tPlkError ret = nmtmnu_readNodeState(0x1F8E, nodeId, &current);
    if (ret != kErrorOk)
        return ret;
    // The dictionary keeps one byte of the state, since nmtmnu_writeNodeState writes a uint8_t;
    // OR-ing 0x0100 builds the tNmtState passed on from that byte.
    tNmtState nodeState = static_cast<tNmtState>(0x0100 | current);

    unsigned intEvent;
    std::uint16_t countMask;
    // Ident, status and state-monitor timers share timerHdlStatReq and so share its generation;
    // the longer timer has its own.
    if (arg & kMnuTimerArgIdentReq)
    {
        intEvent = kMnuIntEventTimerIdentReq;
        countMask = kMnuNodeFlagCountStatReq;
    }
    else if (arg & kMnuTimerArgStatReq)
    {
        intEvent = kMnuIntEventTimerStatReq;
        countMask = kMnuNodeFlagCountStatReq;
    }
    else if (arg & kMnuTimerArgStateMon)
    {
        intEvent = kMnuIntEventTimerStateMon;
        countMask = kMnuNodeFlagCountStatReq;
    }
    else if (arg & kMnuTimerArgLonger)
    {
        intEvent = kMnuIntEventTimerLonger;
        countMask = kMnuNodeFlagCountLonger;
    }
    else
    {
        return kErrorOk;
    }
    // Drops an expiry whose generation differs from the node's current one. A timer started at
    // generation 1 and restarted at generation 2 fires with 1 and is ignored.
    if ((arg & countMask) != (pNode->flags & countMask))
        return kErrorOk;
    return nmtmnu_processInternalEvent(nodeId, nodeState, 0, intEvent);
}

// Commands the DLL reports sent, and the CN state each one leads to.
struct tCmdExpectation
{
    std::uint8_t firstCmd;
    std::uint8_t lastCmd;
    tNmtState expectedState;
};

// Each row is an inclusive command range; a sent command outside every row triggers no node
// events.
constexpr tCmdExpectation kCmdExpectations[] = {
    {0x21, 0x21, kNmtCsOperational},     {0x41, 0x41, kNmtCsOperational},
    {0x22, 0x22, kNmtCsStopped},         {0x42, 0x42, kNmtCsStopped},
    {0x23, 0x24, kNmtCsPreOperational2}, {0x43, 0x44, kNmtCsPreOperational2},
    {0x28, 0x2B, kNmtCsNotActive},       {0x48, 0x4B, kNmtCsNotActive},
};

// The MN's own reset after a requested broadcast reset.
struct tOwnReset
{
    std::uint8_t command;
    tNmtEvent nmtEvent;
};

constexpr tOwnReset kOwnResets[] = {
    {kNmtCmdResetNode, kNmtEventResetNode},
    {kNmtCmdResetCommunication, kNmtEventResetCom},
    {kNmtCmdResetConfiguration, kNmtEventResetConfig},
    {kNmtCmdSwReset, kNmtEventSwReset},
};

constexpr std::uint32_t kNmtCmdFrameMinSize = 20;
constexpr std::uint32_t kNmtCmdDataOffset = 20;

tPlkError processNmtCmdSent(const tStackEvent* pEvent)
{
    // A missing argument counts as size 0, so it takes the error path.
    std::uint32_t frameSize = (pEvent->pEventArg == nullptr) ? 0 : pEvent->eventArgSize;
    if (frameSize < kNmtCmdFrameMinSize)
    {
        tPlkError ret = eventu_postError(EventSourceNmtMnu, kErrorNmtInvalidFramePointer,
                                         sizeof(frameSize), &frameSize);
        return (ret != kErrorOk) ? ret : kErrorNmtInvalidFramePointer;
    }
    const std::uint8_t* pFrame = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    // Command and destination are read at fixed offsets inside the 20 bytes checked above.
    std::uint8_t command = pFrame[18];
    std::uint32_t destNodeId = pFrame[15];

    tNmtState expected = kNmtStateInvalid;
    for (const tCmdExpectation& row : kCmdExpectations)
        if (command >= row.firstCmd && command <= row.lastCmd)
            expected = row.expectedState;
    if (expected == kNmtStateInvalid)
        return kErrorOk;

    // An extended command's node list is only what arrived of the frame.
    std::uint8_t nodeList[32] = {};
    // The zero-filled buffer takes at most 32 bytes, so a short frame leaves the remaining nodes
    // unlisted and a longer one is cut off.
    if (frameSize > kNmtCmdDataOffset)
        std::memcpy(nodeList, pFrame + kNmtCmdDataOffset,
                    std::min<std::uint32_t>(frameSize - kNmtCmdDataOffset, sizeof(nodeList)));
    tNmtMnuNodeIter iter;
    nmtmnu_iterInit(&iter, destNodeId, command, nodeList);
    std::uint32_t nodeId;
    while (nmtmnu_iterNext(&iter, &nodeId))
    {
        // Only CNs reached by the iteration get the sent-command event, with the state the command
        // leads to.
        if (!nmtmnu_isCn(nmtmnu_nodeInfo(nodeId)))
            continue;
        tPlkError ret = nmtmnu_processInternalEvent(nodeId, expected, 0, kMnuIntEventNmtCmdSent);
        if (ret != kErrorOk)
            return ret;
    }
    // After a broadcast reset command that the MN itself requested, the matching NMT event is
    // posted so the MN resets too; the first matching row decides.
    if (destNodeId == kNodeIdBroadcast && (inst.flags & kMnuFlagResetRequested) != 0)
        for (const tOwnReset& row : kOwnResets)
            if (row.command == command)
                return nmtu_postNmtEvent(row.nmtEvent);
    return kErrorOk;
}

// Node commands of the application and the internal events they raise.
struct tNodeCmdMap
{
    std::uint32_t nodeCommand;
    unsigned intEvent;
    std::uint16_t errorCode;
};

constexpr tNodeCmdMap kNodeCmdMap[] = {
    {kNmtNodeCommandBoot, kMnuIntEventBoot, 0},
    {kNmtNodeCommandSwOk, kMnuIntEventSwOk, 0},
    {kNmtNodeCommandSwUpdated, kMnuIntEventSwUpdated, 0},
    {kNmtNodeCommandConfOk, kMnuIntEventConfigured, 0},
    {kNmtNodeCommandConfRestored, kMnuIntEventExecResetNode, 0},
    {kNmtNodeCommandConfReset, kMnuIntEventExecResetConf, 0},
    {kNmtNodeCommandConfErr, kMnuIntEventError, kNmtErrBpo1CfVerify},
    {kNmtNodeCommandSwErr, kMnuIntEventError, kNmtErrBpo1SwUpdate},
};

// Hold and release only toggle kMnuNodeFlagHoldBootStep2. Other mapped commands become an internal
// event with the node's current state from 0x1F8E, and unmapped commands are ignored.
tPlkError processNodeCmd(const tStackEvent* pEvent)
{
    if (pEvent->eventArgSize < sizeof(tNmtMnuNodeCmd) || pEvent->pEventArg == nullptr)
        return kErrorNmtInvalidParam;
    tNmtMnuNodeCmd cmd;
    std::memcpy(&cmd, pEvent->pEventArg, sizeof(cmd));
    if (cmd.nodeId == 0 || cmd.nodeId > kNmtMnuNodes)
        return kErrorInvalidNodeId;
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(cmd.nodeId);
    if (cmd.nodeCommand == kNmtNodeCommandHoldBootStep2)
    {
        pNode->flags |= kMnuNodeFlagHoldBootStep2;
        return kErrorOk;
    }
    if (cmd.nodeCommand == kNmtNodeCommandReleaseBootStep2)
    {
        pNode->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagHoldBootStep2);
        return kErrorOk;
    }
    for (const tNodeCmdMap& row : kNodeCmdMap)
    {
        if (row.nodeCommand != cmd.nodeCommand)
            continue;
        std::uint8_t current = 0;
        tPlkError ret = nmtmnu_readNodeState(0x1F8E, cmd.nodeId, &current);
        if (ret != kErrorOk)
            return ret;
        return nmtmnu_processInternalEvent(cmd.nodeId, static_cast<tNmtState>(0x0100 | current),
                                           row.errorCode, row.intEvent);
    }
    return kErrorOk;
}

tPlkError processNodeAdded(const tStackEvent* pEvent)
{
    if (pEvent->eventArgSize < sizeof(std::uint32_t) || pEvent->pEventArg == nullptr)
        return kErrorNmtInvalidParam;
    std::uint32_t nodeId;
    std::memcpy(&nodeId, pEvent->pEventArg, sizeof(nodeId));
    if (nodeId == 0 || nodeId > kNmtMnuNodes)
        return kErrorInvalidNodeId;
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    pNode->flags |= kMnuNodeFlagIsochron;
    // A node added while configured, with the MN already at pre-operational 2 or later, goes
    // through boot step 2 at once; the test relies on the order of the tNmtState values.
    if (pNode->nodeState == kMnuNodeConfigured && nmtu_getNmtState() >= kNmtMsPreOperational2)
        return nmtmnu_nodeBootStep2(nodeId, pNode);
    return kErrorOk;
}

} // namespace

// Zeroes the byte first, so a failed read leaves 0.
tPlkError nmtmnu_readNodeState(std::uint32_t index, std::uint32_t nodeId, std::uint8_t* pState)
{
    tObdSize size = sizeof(*pState);
    *pState = 0;
    return obdu_readEntry(index, nodeId, pState, &size);
}

tPlkError nmtmnu_writeNodeState(std::uint32_t index, std::uint32_t nodeId, std::uint8_t state)
{
    return obdu_writeEntry(index, nodeId, &state, sizeof(state));
}

void nmtmnu_clearSignal(tNmtMnuNodeInfo* pNode)
{
    // Only a node still marked by countNode lowers the count, and the count never goes below 0.
    if ((pNode->flags & kMnuNodeFlagNotScanned) == 0)
        return;
    pNode->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagNotScanned);
    if (inst.signalSlaveCount > 0)
        inst.signalSlaveCount--;
}

tPlkError nmtmnu_startStatReqTimer(std::uint32_t nodeId, std::uint32_t kind)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    // Advances only the generation bits. (flags + increment) is masked to the counter and merged
    // with the other flags, so the counter wraps from its top value to 0 without carrying into
    // other flags. The new generation goes into the timer argument.
    pNode->flags = static_cast<std::uint16_t>(
        (pNode->flags & ~kMnuNodeFlagCountStatReq) |
        ((pNode->flags + kMnuNodeFlagIncStatReq) & kMnuNodeFlagCountStatReq));
    tTimerArg arg{EventSinkNmtMnu, nodeId | kind | (pNode->flags & kMnuNodeFlagCountStatReq)};
    return timeru_modifyTimer(&pNode->timerHdlStatReq, inst.statusRequestDelay, &arg);
}

tPlkError nmtmnu_startLongerTimer(std::uint32_t nodeId, std::uint32_t timeoutMs)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    pNode->flags = static_cast<std::uint16_t>(
        (pNode->flags & ~kMnuNodeFlagCountLonger) |
        ((pNode->flags + kMnuNodeFlagIncLonger) & kMnuNodeFlagCountLonger));
    tTimerArg arg{EventSinkNmtMnu,
                  nodeId | kMnuTimerArgLonger | (pNode->flags & kMnuNodeFlagCountLonger)};
    return timeru_modifyTimer(&pNode->timerHdlLonger, timeoutMs, &arg);
}

tPlkError nmtmnu_startStateMonitor(std::uint32_t nodeId)
{
    // kMnuNodeFlagNmtCmdIssued is set before the timer starts and stays set even if starting the
    // timer fails.
    nmtmnu_nodeInfo(nodeId)->flags |= kMnuNodeFlagNmtCmdIssued;
    return nmtmnu_startStatReqTimer(nodeId, kMnuTimerArgStateMon);
}

tPlkError nmtmnu_init(tNmtMnuCbNodeEvent pfnCbNodeEvent, tNmtMnuCbBootEvent pfnCbBootEvent)
{
    if (pfnCbNodeEvent == nullptr || pfnCbBootEvent == nullptr)
        return kErrorNmtInvalidParam;
    // Resets the whole instance, then restores the non-zero defaults: a 5000 ms status delay and
    // the PRC correction and offset values.
    inst = tNmtMnuInstance{};
    inst.statusRequestDelay = kStatusRequestDelayInitMs;
    inst.pfnCbNodeEvent = pfnCbNodeEvent;
    inst.pfnCbBootEvent = pfnCbBootEvent;
    inst.prcPResTimeFirstCorrectionNs = kPrcCorrectionDefaultNs;
    inst.prcPResTimeFirstNegOffsetNs = kPrcNegOffsetDefaultNs;
    // The event handler is registered before the ASnd receiver, and only the receiver's
    // registration result is returned.
    eventu_registerHandler(EventSinkNmtMnu, nmtmnu_processEvent);
    return dllucal_regAsndService(kAsndServiceNmtRequest, nmtmnu_cbNmtRequest, kDllAsndFilterAny);
}

tPlkError nmtmnu_exit(void)
{
    // Unregisters in the reverse order of nmtmnu_init, then stops every timer and the PRC state;
    // only the unregistration result is returned.
    tPlkError ret = dllucal_regAsndService(kAsndServiceNmtRequest, nullptr, kDllAsndFilterNone);
    eventu_registerHandler(EventSinkNmtMnu, nullptr);
    deleteAllTimers();
    nmtmnu_prcReset();
    return ret;
}

tPlkError nmtmnu_cbNmtStateChange(tEventNmtStateChange nmtStateChange)
{
    tNmtState newState = static_cast<tNmtState>(nmtStateChange.newNmtState);
    // The MN's own state is stored first, at its node id in 0x1F8E. If that write fails, the entry
    // actions of the new state are skipped.
    tPlkError ret = nmtmnu_writeNodeState(0x1F8E, kNodeIdMn, static_cast<std::uint8_t>(newState));
    if (ret != kErrorOk)
        return ret;
    switch (newState)
    {
        case kNmtGsResetConfiguration:
            return enterResetConfiguration();
        case kNmtMsPreOperational1:
            return enterPreOperational1(static_cast<tNmtEvent>(nmtStateChange.nmtEvent));
        case kNmtMsPreOperational2:
            return enterPreOperational2();
        case kNmtMsReadyToOperate:
            return enterReadyToOperate();
        case kNmtMsOperational:
            return enterOperational();
        default:
            return kErrorOk;
    }
}

tPlkError nmtmnu_processEvent(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorNmtInvalidEvent;
    switch (pEvent->eventType)
    {
        case EventTypeTimer:
            return processTimer(pEvent);
        case EventTypeHeartbeat:
        {
            if (pEvent->eventArgSize < sizeof(tHeartbeatEvent) || pEvent->pEventArg == nullptr)
                return kErrorNmtInvalidParam;
            tHeartbeatEvent heartbeat;
            std::memcpy(&heartbeat, pEvent->pEventArg, sizeof(heartbeat));
            // Heartbeats from out-of-range node ids are ignored without error, unlike node
            // commands, which return kErrorInvalidNodeId.
            if (heartbeat.nodeId == 0 || heartbeat.nodeId > kNmtMnuNodes)
                return kErrorOk;
            return nmtmnu_processInternalEvent(heartbeat.nodeId,
                                               static_cast<tNmtState>(heartbeat.nmtState),
                                               heartbeat.errorCode, kMnuIntEventHeartbeat);
        }
        case EventTypeNmtMnuNmtCmdSent:
            return processNmtCmdSent(pEvent);
        case EventTypeNmtMnuNodeCmd:
            return processNodeCmd(pEvent);
        case EventTypeNmtMnuNodeAdded:
            return processNodeAdded(pEvent);
        case EventTypeAmniReceived:
        {
            // Without a readable argument, the application is told node 0.
            std::uint32_t nodeId = 0;
            if (pEvent->eventArgSize >= sizeof(nodeId) && pEvent->pEventArg != nullptr)
                std::memcpy(&nodeId, pEvent->pEventArg, sizeof(nodeId));
            return inst.pfnCbNodeEvent(nodeId, kNmtNodeEventAmniReceived,
                                       static_cast<tNmtState>(0), 0, false);
        }
        default:
            return kErrorNmtInvalidEvent;
    }
}

tPlkError nmtmnu_processInternalEvent(std::uint32_t nodeId, tNmtState nodeNmtState,
                                      std::uint16_t errorCode, unsigned intEvent)
{
    tNmtState mnState = nmtu_getNmtState();
    // Events are ignored while the MN state is at or below kNmtMsNotActive, and so are event
    // numbers outside the handler table.
    if (mnState <= kNmtMsNotActive || intEvent >= kMnuIntEventCount)
        return kErrorOk;
    tPlkError out = kErrorOk;
    int result = apfnNodeEventFuncs_l[intEvent](nodeId, nodeNmtState, mnState, errorCode, &out);
    // A handler that failed part-way reports its error and raises no boot event.
    if (result < 0 || out != kErrorOk)
        return out;
    // The flag, cleared by resetBootCounting at each step entry, stops a second boot event in the
    // same step.
    if ((inst.flags & kMnuFlagBootEventSent) != 0)
        return out;
    const tBootStep* pStep = bootStepOf(mnState);
    if (pStep == nullptr || inst.signalSlaveCount != 0 || inst.mandatorySlaveCount != 0)
        return out;
    // The flag is set before the callback, so a rejected boot event is not raised again in this
    // step. Answering kErrorReject holds the boot-up and returns kErrorOk.
    inst.flags |= kMnuFlagBootEventSent;
    tPlkError ret = inst.pfnCbBootEvent(pStep->bootEvent, mnState, 0);
    if (ret == kErrorReject)
        return kErrorOk;
    // A callback error is returned as is; kNmtMsOperational has no NMT event to post.
    if (ret != kErrorOk || pStep->nmtEvent == kNmtEventNoEvent)
        return ret;
    return nmtu_postNmtEvent(pStep->nmtEvent);
}

// Only validates and posts; processNodeCmd does the work on the event thread.
tPlkError nmtmnu_triggerStateChange(std::uint32_t nodeId, tNmtNodeCommand nodeCommand)
{
    if (nodeId == 0 || nodeId > kNmtMnuNodes)
        return kErrorInvalidNodeId;
    tNmtMnuNodeCmd cmd{nodeId, nodeCommand};
    return eventu_post(EventSinkNmtMnu, EventTypeNmtMnuNodeCmd, &cmd, sizeof(cmd));
}

// Copies the two counters and the MN flags; all three pointers are required.
tPlkError nmtmnu_getDiagnosticInfo(std::uint32_t* pMandatorySlaveCount,
                                   std::uint32_t* pSignalSlaveCount, std::uint16_t* pFlags)
{
    if (pMandatorySlaveCount == nullptr || pSignalSlaveCount == nullptr || pFlags == nullptr)
        return kErrorNmtInvalidParam;
    *pMandatorySlaveCount = inst.mandatorySlaveCount;
    *pSignalSlaveCount = inst.signalSlaveCount;
    *pFlags = inst.flags;
    return kErrorOk;
}
