// NMT commands of the MN: frames to one CN, to all CNs or to the CNs of a
// node list; the request path through which a CN (NMTRequest frames) or the
// application (0x1F9F) asks for a command; adding a CN to the cycle.
//
// Stop and reset commands take their CNs out of the isochronous phase as soon
// as the frame is queued, so no PReq goes to a CN that is about to reset.
// Chained CNs first leave the chain; their command is kept back until then.
#include <algorithm>
#include <cstring>

#include "stack/user/eventu.h"
#include "stack/user/nmtmnuint.h"

namespace
{

// Builds and queues the MN's NMT command frames and decides which CNs a command reaches. A send
// runs in three steps over the shared instance, in this order: keepBackChained takes chained CNs
// out of the chain and strips them from the command, sendFrame queues the ASnd frame, and
// removeFromCycle drops the remaining stopped or reset CNs from the isochronous phase in the DLL.
// Every step walks targets with the same node iterator, which turns a single id, a broadcast or a
// 32-byte node list into node ids 1..254 without the MN. Requests from CNs and from the
// application enter through nmtmnu_cbNmtRequest and nmtmnu_requestNmtCommand and end in the same
// send path.
tNmtMnuInstance& inst = nmtMnuInstance_g;

// Size handed to the DLL for every NMT command frame, whatever the amount of command data.
constexpr std::uint32_t kNmtCmdFrameSize = 52;
// Largest command data, and also the size of a node list: 32 bytes hold one bit for each node id
// 0..255.
constexpr std::size_t kNmtCmdDataSize = 32;
// Bytes before the command data in an NMTRequest frame; the rest of the frame, up to 32 bytes, is
// taken as command data.
constexpr std::uint32_t kNmtRequestHeaderSize = 20;

// Commands 0x40..0x5F carry a node list; the iterator reads their targets from its bits.
bool isExtended(std::uint8_t cmd)
{
    return cmd >= 0x40 && cmd <= 0x5F;
}
// Commands 0x20..0x3F carry no node list; a broadcast of one reaches every node record.
bool isPlain(std::uint8_t cmd)
{
    return cmd >= 0x20 && cmd <= 0x3F;
}
// Both reset ranges, with and without a node list; like stop, they make a send take CNs out of the
// cycle.
bool isReset(std::uint8_t cmd)
{
    return (cmd >= 0x28 && cmd <= 0x2B) || (cmd >= 0x48 && cmd <= 0x4B);
}
bool isStop(std::uint8_t cmd)
{
    return cmd == kNmtCmdStopNode || cmd == kNmtCmdStopNodeEx;
}

// Common precondition of a send: the MN is in an active MN state and the target is between 1 and
// the broadcast id.
tPlkError checkSend(std::uint32_t nodeId)
{
    if (!nmtmnu_isActiveMnState(nmtu_getNmtState()))
        return kErrorInvalidOperation;
    if (nodeId == 0 || nodeId > kNodeIdBroadcast)
        return kErrorInvalidNodeId;
    return kErrorOk;
}

// Fills a zeroed frame, so command data shorter than 32 bytes is padded with zeros, and queues it
// at NMT priority; data beyond 32 bytes is cut off.
tPlkError sendFrame(std::uint32_t nodeId, std::uint8_t cmd, const std::uint8_t* pData,
                    std::size_t dataSize)
{
    tPlkFrame frame{};
    frame.dstNodeId = static_cast<std::uint8_t>(nodeId);
    frame.data.asnd.serviceId = kAsndServiceNmtCommand;
    frame.data.asnd.payload.nmtCommandService.nmtCommandId = cmd;
    if (pData != nullptr)
        std::memcpy(frame.data.asnd.payload.nmtCommandService.aNmtCommandData, pData,
                    std::min(dataSize, kNmtCmdDataSize));
    tFrameInfo frameInfo{};
    frameInfo.frameSize = kNmtCmdFrameSize;
    frameInfo.pFrame = &frame;
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioNmt);
}

// Step 1 of a send: chained CNs that get a stop or reset leave the chain
// first; the command is kept back for them. *pfSend is false when no target
// is left.
tPlkError keepBackChained(std::uint32_t nodeId, std::uint8_t cmd, std::uint8_t* pNodeList,
                          std::size_t dataSize, bool* pfSend)
{
    *pfSend = true;
    // A broadcast without a node list is sent as it is; no chained CN is looked at or kept back.
    if (nodeId == kNodeIdBroadcast && !isExtended(cmd))
        return kErrorOk;
    // The walk runs on a copy because kept-back nodes are cleared from pNodeList during the loop;
    // the iterator keeps seeing the list as the caller gave it.
    std::uint8_t walkList[kNmtCmdDataSize];
    std::memcpy(walkList, pNodeList, sizeof(walkList));
    tNmtMnuNodeIter iter;
    nmtmnu_iterInit(&iter, nodeId, cmd, walkList);
    bool fAnyNormal = false;
    std::uint32_t target;
    while (nmtmnu_iterNext(&iter, &target))
    {
        tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(target);
        bool fKeepBack = false;
        // Only a stop or reset to a CN configured for PRes chaining can be kept back; every other
        // target counts as a normal one.
        if ((pNode->nodeCfg & kNodeAssignPresChaining) != 0 && (isStop(cmd) || isReset(cmd)))
        {
            // A pending or running add to the chain is dropped, so the node is not brought back
            // into the chain it is about to leave.
            pNode->prcFlags &= static_cast<std::uint16_t>(~(kPrcFlagsAddScheduled | kPrcFlagsAddInProgress));
            // An isochronous chained node must first leave the chain; the command to run
            // afterwards is recorded in its PRC flags.
            if (pNode->flags & kMnuNodeFlagIsochron)
            {
                nmtmnu_prcSetFlagsNmtCommandReset(pNode, static_cast<tNmtCommand>(cmd));
                tPlkError ret = nmtmnu_prcLeaveChain(target);
                // Only a successful leave request clears the isochronous flag. A rejected
                // SyncRequest keeps the flag, and the node is still kept back. Any other error
                // ends the send before a frame is queued.
                if (ret == kErrorOk)
                    pNode->flags &= static_cast<std::uint16_t>(~kMnuNodeFlagIsochron);
                else if (ret != kErrorNmtSyncReqRejected)
                    return ret;
                fKeepBack = true;
            }
            else if (pNode->prcFlags & (kPrcFlagsResetMask | kPrcFlagsSyncReqAddSent))
            {
                // A node already on its way out of the chain, through a pending reset or an add
                // SyncRequest already sent, only has the new command recorded.
                nmtmnu_prcSetFlagsNmtCommandReset(pNode, static_cast<tNmtCommand>(cmd));
                fKeepBack = true;
            }
        }
        // Targets that are not kept back get the frame; one of them is enough for the frame to be
        // sent.
        if (!fKeepBack)
        {
            fAnyNormal = true;
            continue;
        }
        // With a node list, the bit of the kept-back node is cleared so the frame does not name
        // it. For example, node 100 is bit 4 of byte 12, so dataSize must be at least 13, else the
        // result is kErrorNmtInvalidParam.
        if (isExtended(cmd))
        {
            std::size_t byteIndex = target / 8;
            if (byteIndex >= dataSize)
                return kErrorNmtInvalidParam;
            pNodeList[byteIndex] &= static_cast<std::uint8_t>(~(1u << (target % 8)));
        }
    }
    *pfSend = fAnyNormal;
    // When no target is left, *pfSend is false and the caller sends nothing yet returns kErrorOk.
    // This happens when all targets were kept back or when the iterator yielded none, as for an
    // empty node list or the MN's own id.
    return kErrorOk;
}

// Takes the targets of a queued stop or reset out of the isochronous phase: a soft delete for a
// stop, an isochronous delete for a reset. Nodes with neither the exists nor the CN bit are
// skipped, and so are chained nodes. A kept-back node's bit is already cleared, so an extended
// command does not reach it here.
tPlkError removeFromCycle(std::uint32_t nodeId, std::uint8_t cmd, const std::uint8_t* pNodeList)
{
    tNmtMnuNodeIter iter;
    nmtmnu_iterInit(&iter, nodeId, cmd, pNodeList);
    tPlkError ret = kErrorOk;
    std::uint32_t target;
    while (nmtmnu_iterNext(&iter, &target))
    {
        const tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(target);
        if ((pNode->nodeCfg & (kNodeAssignExists | kNodeAssignCn)) == 0 ||
            (pNode->nodeCfg & kNodeAssignPresChaining) != 0)
            continue;
        tDllNodeOpParam op{target, isStop(cmd) ? static_cast<std::uint32_t>(kDllNodeOpTypeSoftDelete)
                                               : static_cast<std::uint32_t>(kDllNodeOpTypeIsochronous)};
        ret = dllucal_deleteNode(&op);
    }
    return ret;
}

} // namespace

// Starts a walk before the first node; next = 0 marks that nothing has been yielded yet.
void nmtmnu_iterInit(tNmtMnuNodeIter* pIter, std::uint32_t destNodeId, std::uint8_t command,
                     const std::uint8_t* pNodeList)
{
    *pIter = tNmtMnuNodeIter{destNodeId, command, pNodeList, 0};
}

// A walk to one node is always valid; a broadcast is valid only for a plain or an extended
// command.
bool nmtmnu_iterValid(const tNmtMnuNodeIter* pIter)
{
    return pIter->destNodeId != kNodeIdBroadcast || isPlain(pIter->command) || isExtended(pIter->command);
}

// Yields node ids one at a time; pIter->next holds the position between calls.
bool nmtmnu_iterNext(tNmtMnuNodeIter* pIter, std::uint32_t* pNodeId)
{
    if (pIter->destNodeId != kNodeIdBroadcast)
    {
        // One target; the MN itself and ids without a record are none.
        std::uint32_t nodeId = pIter->destNodeId;
        // A second call, id 0, an id above 254 or the MN's own id ends the walk at once.
        if (pIter->next != 0 || nodeId == 0 || nodeId > kNmtMnuNodes || nodeId == kNodeIdMn)
            return false;
        pIter->next = 1;
        *pNodeId = nodeId;
        return true;
    }
    if (!nmtmnu_iterValid(pIter))
        return false;
    bool fList = isExtended(pIter->command);
    // An extended broadcast without a list names no node.
    if (fList && pIter->pNodeList == nullptr)
        return false;
    if (pIter->next == 0)
        pIter->next = 1;
    for (; pIter->next <= kNmtMnuNodes; pIter->next++)
    {
        std::uint32_t nodeId = pIter->next;
        if (nodeId == kNodeIdMn)
            continue;
        // Node n is bit n % 8 of byte n / 8: node 10 is bit 2 of byte 1.
        if (fList && (pIter->pNodeList[nodeId / 8] & (1u << (nodeId % 8))) == 0)
            continue;
        // Advancing before returning makes the next call resume after this node.
        pIter->next++;
        *pNodeId = nodeId;
        return true;
    }
    return false;
}

// Runs the three send steps in order. removeFromCycle runs only after the frame was queued, so a
// failed send leaves the cycle unchanged. pNodeList must hold 32 bytes, and the bits of kept-back
// nodes are cleared in it.
tPlkError nmtmnu_sendNmtCommandBody(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                    std::uint8_t* pNodeList, std::size_t dataSize)
{
    bool fSend = true;
    tPlkError ret = keepBackChained(nodeId, nmtCommand, pNodeList, dataSize, &fSend);
    if (ret != kErrorOk || !fSend)
        return ret;
    // The frame carries the node list as it stands after the keep-back step.
    ret = sendFrame(nodeId, nmtCommand, pNodeList, dataSize);
    if (ret != kErrorOk)
        return ret;
    if (isStop(nmtCommand) || isReset(nmtCommand))
        return removeFromCycle(nodeId, nmtCommand, pNodeList);
    return kErrorOk;
}

tPlkError nmtmnu_sendNmtCommandEx(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                  const void* pNmtCommandData, std::size_t dataSize)
{
    tPlkError ret = checkSend(nodeId);
    if (ret != kErrorOk)
        return ret;
    // The command data as sent: at most 32 bytes, the rest zero.
    std::uint8_t data[kNmtCmdDataSize] = {};
    // Null data counts as no data, whatever dataSize says. Otherwise at most 32 bytes are copied,
    // while dataSize is passed on unchanged and bounds the node-list check of the keep-back step.
    if (pNmtCommandData == nullptr)
        dataSize = 0;
    else if (dataSize != 0)
        std::memcpy(data, pNmtCommandData, std::min(dataSize, sizeof(data)));
    return nmtmnu_sendNmtCommandBody(nodeId, nmtCommand, data, dataSize);
}

// Sends a command without data, through the same checks and steps as nmtmnu_sendNmtCommandEx.
tPlkError nmtmnu_sendNmtCommand(std::uint32_t nodeId, tNmtCommand nmtCommand)
{
    return nmtmnu_sendNmtCommandEx(nodeId, nmtCommand, nullptr, 0);
}

// StartNode goes straight to sendFrame: only stop and reset keep back chained nodes or change the
// cycle.
tPlkError nmtmnu_sendStartNode(std::uint32_t nodeId)
{
    tPlkError ret = checkSend(nodeId);
    if (ret != kErrorOk)
        return ret;
    return sendFrame(nodeId, kNmtCmdStartNode, nullptr, 0);
}

// Serves a command request from a CN's NMTRequest or from the application; some requests are
// answered by the MN itself rather than sent as a frame. Node 0 and the MN's own id name the MN,
// and the broadcast id names every node.
tPlkError nmtmnu_requestNmtCommand(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                   const void* pNmtCommandData, std::uint32_t dataSize)
{
    if (!nmtmnu_isActiveMnState(nmtu_getNmtState()))
        return kErrorInvalidOperation;
    if (nodeId > kNodeIdBroadcast)
        return kErrorInvalidNodeId;
    // Data and size are cleared together, so later steps see either both or neither.
    if (pNmtCommandData == nullptr || dataSize == 0)
    {
        pNmtCommandData = nullptr;
        dataSize = 0;
    }
    std::uint8_t cmd = nmtCommand;
    // Command 0x2C becomes a GoToStandby event for the MN's own state machine; a first data byte
    // other than 0 selects the delayed variant.
    if (cmd == 0x2C)
    {
        bool fDelayed = pNmtCommandData != nullptr &&
                        *static_cast<const std::uint8_t*>(pNmtCommandData) != 0;
        return nmtu_postNmtEvent(fDelayed ? kNmtEventGoToStandbyDelayed : kNmtEventGoToStandby);
    }
    std::uint32_t target = nodeId;
    // For the MN itself, commands 1 and 2 start an IdentRequest or a StatusRequest to node 0
    // without a callback. Of the other commands, only 0x28..0x2B are allowed; such a reset is
    // marked as requested and sent to every node.
    if (nodeId == 0 || nodeId == kNodeIdMn)
    {
        if (cmd == 1)
            return identu_requestIdentResponse(0, nullptr);
        if (cmd == 2)
            return statusu_requestStatusResponse(0, nullptr);
        if (cmd < 0x28 || cmd > 0x2B)
            return kErrorObdAccessViolation;
        inst.flags |= kMnuFlagResetRequested;
        target = kNodeIdBroadcast;
    }
    else if (nodeId == kNodeIdBroadcast)
    {
        // A reset to all nodes is marked as requested before it is sent.
        if (isReset(cmd))
            inst.flags |= kMnuFlagResetRequested;
    }
    else
    {
        const tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
        // Command 1 to a CN in state Unknown, ConfRestored or ConfReset is accepted but not acted
        // on; any other node gets an IdentRequest without a callback.
        if (cmd == 1)
        {
            if (nmtmnu_isCn(pNode) && (pNode->nodeState == kMnuNodeUnknown ||
                                       pNode->nodeState == kMnuNodeConfRestored ||
                                       pNode->nodeState == kMnuNodeConfReset))
                return kErrorOk;
            return identu_requestIdentResponse(nodeId, nullptr);
        }
        // Command 2 always reaches a node that is not a CN. A CN gets it only when it is
        // operational and not async-only; otherwise the request is accepted without effect.
        if (cmd == 2)
        {
            if (!nmtmnu_isCn(pNode))
                return statusu_requestStatusResponse(nodeId, nullptr);
            if ((pNode->nodeCfg & kNodeAssignAsyncOnly) != 0 || pNode->nodeState != kMnuNodeOperational)
                return kErrorOk;
            return statusu_requestStatusResponse(nodeId, nullptr);
        }
    }
    // Every other command, and commands 1 and 2 sent to the broadcast, go out as NMT command
    // frames through the normal send path.
    return nmtmnu_sendNmtCommandEx(target, nmtCommand, pNmtCommandData, dataSize);
}

// Entry for a received NMTRequest frame: it reads the target, command and data and passes them to
// nmtmnu_requestNmtCommand.
tPlkError nmtmnu_cbNmtRequest(const tFrameInfo* pFrameInfo)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr)
        return kErrorNmtInvalidFramePointer;
    // A frame without command and target names nothing; it is dropped.
    std::uint32_t frameSize = std::min(pFrameInfo->frameSize, kPlkFrameMaxSize);
    // The size is bounded by the largest frame before it is compared with the header length and
    // the header is subtracted.
    if (frameSize < kNmtRequestHeaderSize)
        return kErrorOk;
    if (!nmtmnu_isActiveMnState(nmtu_getNmtState()))
        return kErrorOk;
    const tPlkFrame* pFrame = pFrameInfo->pFrame;
    const tNmtRequestService& request = pFrame->data.asnd.payload.nmtRequestService;
    // The command data is whatever follows the header, cut to 32 bytes: a 60-byte frame gives
    // min(40, 32) = 32, and a 24-byte frame gives 4.
    std::uint32_t dataSize = std::min<std::uint32_t>(frameSize - kNmtRequestHeaderSize, kNmtCmdDataSize);
    tPlkError ret = nmtmnu_requestNmtCommand(request.targetNodeId,
                                             static_cast<tNmtCommand>(request.nmtCommandId),
                                             request.aNmtCommandData, dataSize);
    if (ret == kErrorOk)
        return kErrorOk;
    // The requester learns that its request was refused. A request that
    // names no requester is dropped: a device's frame never stops the MN.
    std::uint32_t source = pFrame->srcNodeId;
    if (source == 0 || source > kNmtMnuNodes || source == kNodeIdMn)
        return kErrorOk;
    // The refusal is an InvalidService command to the requester. If the MN has meanwhile left its
    // active states, that send fails with kErrorInvalidOperation, which is not passed on.
    ret = nmtmnu_sendNmtCommand(source, kNmtCmdInvalidService);
    return (ret == kErrorInvalidOperation) ? kErrorOk : ret;
}

// Clears the node's chaining flags and timing values before it joins the cycle. A node without
// chaining is then added to the isochronous phase in the DLL, and a chained one is handed to the
// chaining part. nodeId must be 1..254, since the record sits at index nodeId - 1.
tPlkError nmtmnu_addNodeIsochronous(std::uint32_t nodeId)
{
    tNmtMnuNodeInfo* pNode = nmtmnu_nodeInfo(nodeId);
    pNode->prcFlags = 0;
    pNode->relPropagationDelayNs = 0;
    pNode->presTimeFirstNs = 0;
    if ((pNode->nodeCfg & kNodeAssignPresChaining) == 0)
    {
        tDllNodeOpParam op{nodeId, kDllNodeOpTypeIsochronous};
        return dllucal_addNode(&op);
    }
    return nmtmnu_prcAddNode(nodeId);
}

// Stores the two PRes-chaining time values in the instance; a null parameter changes nothing.
tPlkError nmtmnu_configPrc(const tNmtMnuConfigParam* pConfigParam)
{
    if (pConfigParam == nullptr)
        return kErrorNmtInvalidParam;
    inst.prcPResTimeFirstCorrectionNs = pConfigParam->prcPResTimeFirstCorrectionNs;
    inst.prcPResTimeFirstNegOffsetNs = pConfigParam->prcPResTimeFirstNegOffsetNs;
    return kErrorOk;
}
