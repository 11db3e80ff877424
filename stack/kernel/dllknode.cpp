// Node lists, set-up of the local node, preparation of each full cycle and
// detection of lost PRes frames.
//
// A PRes is judged by when it came on the wire, not by when the capture
// read it. When a cycle ends (its next SoC is out) the PRes frames not yet
// read are owed: one that came on the wire before that SoC (or within its
// PRes time-out after a PReq the tester sent late) counts for that cycle,
// however late it is read. Once the capture has read past that time (in wire
// order: the SoC's loop-back), what is still owed is lost. A capture behind
// for longer than kDllkCaptureLagLimitNs leaves the tester unable to judge.
//
// The next cycle is prepared one cycle ahead into the halves of the buffer
// pairs and of the node-id lists that the running cycle does not use, so the
// timer thread only switches lists and sends.
#include <algorithm>
#include <cstring>
#include <new>

#include "stack/common/ami.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/dllkseams.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"

namespace
{

// Creates a pair of transmit buffers for one frame kind and gives both the same transmit handler.
// dllkframe_createTxFrame takes the wanted handle and size and may change both, so the handler is
// set on the handle it returns and on the one after it, which is the second buffer of the pair.
tPlkError createPair(std::uint32_t index, std::uint32_t frameSize, tMsgType msgType, std::uint8_t serviceId,
                     tEdrvTxHandler pfnTxHandler)
{
    std::uint32_t handle = index;
    std::uint32_t size = frameSize;
    tPlkError ret = dllkframe_createTxFrame(&handle, &size, msgType, serviceId);
    if (ret != kErrorOk)
        return ret;
    dllkInstance_g.aTxBuffer[handle].pfnTxHandler = pfnTxHandler;
    dllkInstance_g.aTxBuffer[handle + 1].pfnTxHandler = pfnTxHandler;
    return kErrorOk;
}

// A node is the local node when its id equals the configured node id.
bool isOwnNode(const tDllkNodeInfo* pNode)
{
    return pNode->nodeId == dllkInstance_g.dllConfigParam.nodeId;
}

// Inserts into a list sorted by node id, behind *ppFirst's fixed head if any.
void insertSorted(tDllkNodeInfo** ppLink, tDllkNodeInfo* pNode)
{
    // The local node's entry is always stepped over, so it keeps the head position. An equal id
    // stops the walk, so the new node goes in front of it. Example: the list is own node, then 3,
    // then 7; adding node 5 gives own node, 3, 5, 7.
    while (*ppLink != nullptr && (isOwnNode(*ppLink) || (*ppLink)->nodeId < pNode->nodeId))
        ppLink = &(*ppLink)->pNextNodeInfo;
    pNode->pNextNodeInfo = *ppLink;
    *ppLink = pNode;
}

// Returns whether the node was found. On success the node's link is cleared, so a later insert
// starts from a clean link.
bool unlink(tDllkNodeInfo** ppLink, tDllkNodeInfo* pNode)
{
    for (; *ppLink != nullptr; ppLink = &(*ppLink)->pNextNodeInfo)
    {
        if (*ppLink == pNode)
        {
            *ppLink = pNode->pNextNodeInfo;
            pNode->pNextNodeInfo = nullptr;
            return true;
        }
    }
    return false;
}

// Clears what the node owes and takes it off the global total. When the total reaches zero, the
// start time of the owing is reset so that the lag check in dllknode_judgeOwedPres starts again
// from zero.
void dropOwedPres(tDllkNodeInfo& node)
{
    tDllkInstance& inst = dllkInstance_g;
    // std::min keeps the unsigned total from wrapping below zero if it is already smaller than the
    // node's count.
    inst.presOwedTotal -= std::min<std::uint32_t>(node.presOwed, inst.presOwedTotal);
    node.presOwed = 0;
    if (inst.presOwedTotal == 0)
        inst.presOwedSinceNs = 0;
}

// When the SoC that ended the cycle went out: the later of its pair.
std::int64_t lastSocSentNs()
{
    const tTxFrameBuffer* pSoc = &dllkInstance_g.aTxBuffer[kDllkTxBufSoc];
    return std::max(pSoc[0].sentTimeNs, pSoc[1].sentTimeNs);
}

// The node's PRes was not read in the cycle that ended at `endNs`: owed
// until the capture has read past the end of the cycle, or past its PRes
// time-out after a PReq the tester sent late.
void owePres(unsigned int nodeId, std::int64_t endNs)
{
    // Unknown node ids are ignored. A count at UINT8_MAX stops growing, so an 8-bit counter cannot
    // wrap to zero.
    tDllkInstance& inst = dllkInstance_g;
    tDllkNodeInfo* pNode = dllknode_getNodeInfo(nodeId);
    if (pNode == nullptr || pNode->presOwed == UINT8_MAX)
        return;
    // Example: the cycle ended at 1,000,000 ns, the later PReq went out at 980,000 ns, and
    // presTimeoutNs is 50,000. Then dueNs is 1,030,000.
    std::int64_t dueNs = endNs;
    // The later PReq of the node's pair went out in the cycle that ended.
    if (const tTxFrameBuffer* pPreq = pNode->pPreqTxBuffer)
        dueNs = std::max(dueNs, std::max(pPreq[0].sentTimeNs, pPreq[1].sentTimeNs) + pNode->presTimeoutNs);
    ++pNode->presOwed;
    // Only the due time of the latest owed cycle is kept. dllknode_takeOwedPres compares against
    // it for every owed PRes.
    pNode->presOwedBeforeNs = dueNs;
    // presOwedSinceNs marks the end of the oldest cycle still owed. Later cycles do not move it
    // while the total stays above zero.
    if (inst.presOwedTotal++ == 0)
        inst.presOwedSinceNs = endNs;
}

bool isInList(const tDllkNodeInfo* pFirst, const tDllkNodeInfo* pNode)
{
    for (; pFirst != nullptr; pFirst = pFirst->pNextNodeInfo)
        if (pFirst == pNode)
            return true;
    return false;
}

// Adds t to a net time, carrying nanoseconds into seconds.
void addNetTime(tNetTime& time, const tNetTime& step)
{
    // The sum is done in 64 bits because two 32-bit nanosecond counts can overflow. Example:
    // 900,000,000 ns plus 200,000,000 ns gives 1,100,000,000, which becomes one carried second and
    // 100,000,000 ns.
    std::uint64_t nsec = static_cast<std::uint64_t>(time.nsec) + step.nsec;
    time.sec += step.sec + static_cast<std::uint32_t>(nsec / 1000000000u);
    time.nsec = static_cast<std::uint32_t>(nsec % 1000000000u);
}

// Running state while the transmit list for one cycle is filled. setupSyncPhase and then
// setupAsyncPhase continue from where the previous step left off.
struct tPhase
{
    std::uint32_t index;          // next free entry of the transmit list
    std::uint32_t nextOffsetNs;   // offset carried to the next frame
    // Frame times added up since the last frame that has a PRes time-out. They are added onto the
    // next time-out offset.
    std::uint32_t accFrameTimeNs;
};

// Fills the PReq and own-PRes part of the next cycle. It writes into the buffer half chosen by
// curTxBufferOffsetCycle and the node-id list the running cycle is not using. It also sets each
// frame's time offset from the time-out of the frame before it.
tPlkError setupSyncPhase(tNmtState nmtState, bool fReadyFlag, tPhase& phase)
{
    tDllkInstance& inst = dllkInstance_g;
    const std::uint8_t half = inst.curTxBufferOffsetCycle;
    // The sync handler switches to this list when the running cycle ends, so it becomes the list
    // of the cycle being prepared.
    std::uint8_t* pNodeList = inst.aCnNodeIdList[inst.curTxBufferList ^ 1];
    unsigned listPos = 0;

    // With a SoC-to-PReq wait, the first PReq is offset by that wait plus the SoC's own frame
    // time. Without one, the SoC frame time is carried and added to the first time-out.
    if (inst.dllConfigParam.waitSocPreq != 0)
    {
        phase.nextOffsetNs = inst.dllConfigParam.waitSocPreq + kDllkSocFrameTimeNs;
        phase.accFrameTimeNs = 0;
    }
    else
    {
        phase.nextOffsetNs = 0;
        phase.accFrameTimeNs = kDllkSocFrameTimeNs;
    }

    for (tDllkNodeInfo* pNode = inst.pFirstNodeInfo; pNode != nullptr; pNode = pNode->pNextNodeInfo)
    {
        // Only nodes with a PReq buffer (or the local node's PRes pair) are sent in the
        // isochronous phase.
        if (pNode->pPreqTxBuffer == nullptr)
            continue;
        tTxFrameBuffer* pTxBuffer = pNode->pPreqTxBuffer + half;
        if (pTxBuffer->pBuffer == nullptr)
            continue;
        tPlkFrame* pFrame = reinterpret_cast<tPlkFrame*>(pTxBuffer->pBuffer);
        bool fOwn = isOwnNode(pNode);
        // For other nodes, only the Ea bit of soaFlag1 is copied into the PReq. The local PRes
        // keeps the flags dllkframe_updateFramePres writes.
        if (!fOwn)
            pFrame->data.preq.flag1 = pNode->soaFlag1 & kPlkFrameFlag1Ea;
        if (inst.pfnCbProcessTpdo != nullptr)
        {
            tFrameInfo frameInfo{};
            frameInfo.frameSize = pTxBuffer->txFrameSize;
            frameInfo.pFrame = pFrame;
            // The TPDO callback is told the data is ready only when the sync callback did not
            // reject and the MN is operational.
            tPlkError ret = inst.pfnCbProcessTpdo(&frameInfo, fReadyFlag && nmtState == kNmtMsOperational);
            if (ret != kErrorOk)
                return ret;
        }

        pTxBuffer->timeOffsetNs = phase.nextOffsetNs;
        inst.ppTxBufferList[phase.index++] = pTxBuffer;

        std::uint32_t timeoutNs;
        if (fOwn)
        {
            tPlkError ret = dllkframe_updateFramePres(pTxBuffer, nmtState);
            if (ret != kErrorOk)
                return ret;
            // At the local node's PRes, the ids from the second list are recorded, then the MN
            // marker. The loop stops two places short of kDllMaxNodes so the marker and the
            // closing 0 still fit.
            for (tDllkNodeInfo* pPrc = inst.pFirstPrcNodeInfo; pPrc != nullptr && listPos < kDllMaxNodes - 2;
                 pPrc = pPrc->pNextNodeInfo)
                pNodeList[listPos++] = static_cast<std::uint8_t>(pPrc->nodeId);
            pNodeList[listPos++] = kDllkNodeListMn;
            timeoutNs = pNode->presTimeoutNs;
        }
        else
        {
            // Beyond kDllMaxNodes - 1 entries, ids are no longer recorded, but the PReq is still
            // sent.
            if (listPos < kDllMaxNodes - 1)
                pNodeList[listPos++] = static_cast<std::uint8_t>(pNode->nodeId);
            timeoutNs = pNode->presTimeoutNs;
        }

        if (timeoutNs != 0)
        {
            // Example: SoC frame time carried in, and a 50,000 ns time-out. The next frame's
            // offset is 50,000 plus the SoC frame time, and the carry restarts at zero.
            phase.nextOffsetNs = timeoutNs + phase.accFrameTimeNs;
            phase.accFrameTimeNs = 0;
        }
        else
        {
            phase.nextOffsetNs = 0;
            // A frame without a time-out (the local PRes, whose time-out is set to 0) sends the
            // next frame at offset 0. Its length is added to the carry as txFrameSize * 10 + 1600;
            // a 100-byte frame adds 2,600.
            phase.accFrameTimeNs += pTxBuffer->txFrameSize * 10 + 1600;
        }
    }
    // The 0 ends the list. The sync handler's scan stops there.
    pNodeList[listPos] = 0;
    return kErrorOk;
}

tPlkError setupAsyncPhase(tNmtState nmtState, tPhase& phase)
{
    tDllkInstance& inst = dllkInstance_g;
    // The SoA goes right after the last isochronous frame, using the carried offset.
    tTxFrameBuffer* pSoa = &inst.aTxBuffer[kDllkTxBufSoa + inst.curTxBufferOffsetCycle];
    pSoa->timeOffsetNs = phase.nextOffsetNs;
    // The SoA slot index is advanced before the SoA is built, so the new slot's request is the one
    // this SoA carries. It wraps modulo kDllkSoaSlots.
    inst.curLastSoaReq = static_cast<std::uint8_t>((inst.curLastSoaReq + 1) % kDllkSoaSlots);
    tPlkError ret = dllkframe_updateFrameSoa(pSoa, nmtState, true, inst.curLastSoaReq);
    if (ret != kErrorOk)
        return ret;
    inst.ppTxBufferList[phase.index++] = pSoa;

    const std::uint8_t slot = inst.curLastSoaReq;
    // When the SoA invites the local node itself, its answer frame is added straight after the SoA
    // with offset 0. It is added only if dllkframe_sendOwnInvitedFrame hands back a buffer.
    if (inst.aLastReqServiceId[slot] != kSoaServiceNoService &&
        inst.aLastTargetNodeId[slot] == inst.dllConfigParam.nodeId)
    {
        tTxFrameBuffer* pOwn = nullptr;
        ret = dllkframe_sendOwnInvitedFrame(slot, &pOwn);
        if (ret != kErrorOk)
            return ret;
        if (pOwn != nullptr)
        {
            pOwn->timeOffsetNs = 0;
            inst.ppTxBufferList[phase.index++] = pOwn;
        }
    }
    return kErrorOk;
}

} // namespace

// Node ids 1 to kDllMaxNodes map to array index nodeId - 1. Id 0 and larger ids give nullptr.
tDllkNodeInfo* dllknode_getNodeInfo(unsigned int nodeId)
{
    if (nodeId < 1 || nodeId > kDllMaxNodes)
        return nullptr;
    return &dllkInstance_g.aNodeInfo[nodeId - 1];
}

// Resets the node lists and flags, creates the transmit pairs every node needs, and joins the
// frame multicast groups. In an MN state it also creates the SoC, SoA and one PReq pair per
// configured node, and registers the cyclic driver. Any failure returns at once and leaves what
// was already created to dllknode_cleanupLocalNode.
tPlkError dllknode_setupLocalNode(tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    const tDllConfigRecord& cfg = inst.dllConfigParam;
    inst.flag2 = 0;
    inst.updateTxFrame = kDllkUpdateNone;
    inst.pFirstNodeInfo = nullptr;
    inst.pFirstPrcNodeInfo = nullptr;
    inst.fSoaInFlight = false;
    inst.fCycleFinishPosted = false;

    tPlkError ret = createPair(kDllkTxBufIdentRes, kPlkFrameSizeIdentResponse, kMsgTypeAsnd,
                               kAsndServiceIdentResponse, nullptr);
    if (ret == kErrorOk)
        ret = createPair(kDllkTxBufStatusRes, kPlkFrameSizeStatusResponse, kMsgTypeAsnd,
                         kAsndServiceStatusResponse, nullptr);
    // The PRes pair is created only for isochronous operation, and only when the payload limit is
    // at least 36.
    if (ret == kErrorOk && cfg.fAsyncOnly == 0 && cfg.presActPayloadLimit >= 36)
        ret = createPair(kDllkTxBufPres, cfg.presActPayloadLimit + kPlkFrameHeaderSizePdo, kMsgTypePres, 0,
                         nullptr);
    if (ret == kErrorOk)
        ret = createPair(kDllkTxBufNmtReq, kPlkFrameSizeNmtBuffer, kMsgTypeAsnd, kAsndServiceNmtRequest,
                         dllkframe_processTransmittedNmtReq);
    if (ret == kErrorOk)
        ret = createPair(kDllkTxBufNonPlk, kPlkFrameSizeNmtBuffer, kMsgTypeNonPowerlink, 0,
                         dllkframe_processTransmittedNonPlk);
    if (ret != kErrorOk)
        return ret;
    inst.aTxBufferStateNmtReq[0] = inst.aTxBufferStateNmtReq[1] = kDllkTxBufEmpty;
    inst.aTxBufferStateNonPlk[0] = inst.aTxBufferStateNonPlk[1] = kDllkTxBufEmpty;

    for (const std::uint8_t* pMac : {kPlkMacSoc, kPlkMacPres, kPlkMacSoa, kPlkMacAsnd})
        edrv_setRxMulticastMacAddr(pMac);
    timesynck_setCycleTime(cfg.cycleLen, 0);

    if (dllk_isMnState(nmtState))
    {
        ret = createPair(kDllkTxBufSoc, kPlkFrameSizeSoc, kMsgTypeSoc, 0, dllkframe_processTransmittedSoc);
        if (ret == kErrorOk)
            ret = createPair(kDllkTxBufSoa, kPlkFrameSizeSoa, kMsgTypeSoa, 0, dllkframe_processTransmittedSoa);
        if (ret != kErrorOk)
            return ret;

        // A PReq pair is made only for other nodes with a non-zero PReq payload limit. The local
        // node instead uses the PRes pair, set in dllknode_addNodeIsochronous.
        inst.preqCount = 0;
        for (tDllkNodeInfo& node : inst.aNodeInfo)
        {
            if (node.preqPayloadLimit == 0 || node.nodeId == cfg.nodeId)
                continue;
            std::uint32_t handle = kDllkTxBufFirstPreq;
            std::uint32_t size = node.preqPayloadLimit + kPlkFrameHeaderSizePdo;
            ret = dllkframe_createTxFrame(&handle, &size, kMsgTypePreq, 0);
            if (ret != kErrorOk)
                return ret;
            node.pPreqTxBuffer = &inst.aTxBuffer[handle];
            ++inst.preqCount;
        }

        // The list must hold one cycle: the SoC, each PReq, the local PRes, the SoA, one invited
        // local frame and the closing nullptr. That is preqCount + 5.
        inst.maxTxFrames = inst.preqCount + 5;
        // The trailing () value-initialises every entry to nullptr.
        inst.ppTxBufferList = new (std::nothrow) tTxFrameBuffer*[inst.maxTxFrames]();
        if (inst.ppTxBufferList == nullptr)
            return kErrorDllOutOfMemory;
        ret = edrvcyclic_setMaxTxBufferListSize(inst.maxTxFrames);
        if (ret == kErrorOk)
            ret = edrvcyclic_setCycleTime(cfg.cycleLen);
        if (ret == kErrorOk)
            ret = edrvcyclic_regSyncHandler(dllknode_cbMnSyncHandler);
        if (ret == kErrorOk)
            ret = edrvcyclic_regErrorHandler(dllk_cbCyclicError);
        if (ret != kErrorOk)
            return ret;
    }
    else
    {
        // Outside MN states, the asynchronous buffer is emptied instead.
        dllkcal_clearAsyncBuffer();
    }
    return kErrorOk;
}

// Undoes dllknode_setupLocalNode. It stops timers and the cycle (the cycle only when leaving an MN
// state), frees the transmit list, deletes the buffers, empties both node lists and leaves the
// multicast groups.
tPlkError dllknode_cleanupLocalNode(tNmtState oldNmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    hrestimer_deleteTimer(&inst.timerHdlCycle);
    hrestimer_deleteTimer(&inst.timerHdlCn);
    if (dllk_isMnState(oldNmtState))
    {
        edrvcyclic_stopCycle(false);
        edrvcyclic_regSyncHandler(nullptr);
    }
    delete[] inst.ppTxBufferList;
    inst.ppTxBufferList = nullptr;
    inst.maxTxFrames = 0;
    inst.preqCount = 0;

    for (std::uint32_t index : {kDllkTxBufIdentRes, kDllkTxBufStatusRes, kDllkTxBufPres, kDllkTxBufNmtReq,
                                kDllkTxBufNonPlk, kDllkTxBufSoc, kDllkTxBufSoa})
        dllkframe_deleteTxFrame(index);
    inst.aTxBufferStateNmtReq[0] = inst.aTxBufferStateNmtReq[1] = kDllkTxBufEmpty;
    inst.aTxBufferStateNonPlk[0] = inst.aTxBufferStateNonPlk[1] = kDllkTxBufEmpty;

    for (tDllkNodeInfo& node : inst.aNodeInfo)
    {
        // The local node's pair is the PRes pair, which the fixed list above has already deleted.
        // It is skipped so the pair is not deleted twice.
        if (node.pPreqTxBuffer != nullptr && !isOwnNode(&node))
            dllkframe_deleteTxFrame(node.pPreqTxBuffer->txBufferNumber);
        node.pPreqTxBuffer = nullptr;
        node.fSoftDelete = 0;
        // Payload limits are cleared only when leaving a non-MN state. After an MN state they stay
        // for the next set-up.
        if (!dllk_isMnState(oldNmtState))
        {
            node.presPayloadLimit = 0;
            node.preqPayloadLimit = 0;
        }
        node.pNextNodeInfo = nullptr;
    }
    inst.pFirstNodeInfo = nullptr;
    inst.pFirstPrcNodeInfo = nullptr;

    for (const std::uint8_t* pMac : {kPlkMacSoc, kPlkMacPres, kPlkMacSoa, kPlkMacAsnd})
        edrv_clearRxMulticastMacAddr(pMac);
    inst.fSocTimeValid = false;
    inst.dllState = kDllStateInit;
    inst.fSoaInFlight = false;
    inst.fCycleFinishPosted = false;
    return kErrorOk;
}

// Puts the local node at the head of the isochronous list. Other nodes with a PReq buffer are
// added sorted to the isochronous list; the rest go sorted to pFirstPrcNodeInfo. Adding a node
// already present returns kErrorOk and changes nothing.
tPlkError dllknode_addNodeIsochronous(tDllkNodeInfo* pIntNodeInfo)
{
    tDllkInstance& inst = dllkInstance_g;
    if (pIntNodeInfo == nullptr)
        return kErrorDllNoNodeInfo;

    if (isOwnNode(pIntNodeInfo))
    {
        if (inst.pFirstNodeInfo == pIntNodeInfo)
            return kErrorOk;
        tTxFrameBuffer* pPres = &inst.aTxBuffer[kDllkTxBufPres];
        // A zero time-out makes setupSyncPhase send the next frame right after the local PRes.
        pIntNodeInfo->pPreqTxBuffer = pPres->pBuffer != nullptr ? pPres : nullptr;
        pIntNodeInfo->presTimeoutNs = 0;
        // The node is unlinked first, in case it already sits further down the list.
        unlink(&inst.pFirstNodeInfo, pIntNodeInfo);
        pIntNodeInfo->pNextNodeInfo = inst.pFirstNodeInfo;
        inst.pFirstNodeInfo = pIntNodeInfo;
        return kErrorOk;
    }

    if (isInList(inst.pFirstNodeInfo, pIntNodeInfo) || isInList(inst.pFirstPrcNodeInfo, pIntNodeInfo))
        return kErrorOk;

    if (pIntNodeInfo->pPreqTxBuffer != nullptr)
    {
        insertSorted(&inst.pFirstNodeInfo, pIntNodeInfo);
        for (unsigned half = 0; half < 2; ++half)
        {
            tTxFrameBuffer* pTxBuffer = pIntNodeInfo->pPreqTxBuffer + half;
            if (pTxBuffer->pBuffer == nullptr)
                continue;
            tPlkFrame* pFrame = reinterpret_cast<tPlkFrame*>(pTxBuffer->pBuffer);
            // Both halves get the destination MAC and node id once here, so setupSyncPhase only
            // updates flags and payload.
            std::memcpy(pFrame->aDstMac, pIntNodeInfo->aMacAddr, 6);
            pFrame->dstNodeId = static_cast<std::uint8_t>(pIntNodeInfo->nodeId);
        }
        std::uint32_t nodeId = pIntNodeInfo->nodeId;
        // Only nodes that receive a PReq post the added event.
        dllk_postEventArg(EventSinkNmtMnu, EventTypeNmtMnuNodeAdded, &nodeId, sizeof(nodeId));
    }
    else
    {
        insertSorted(&inst.pFirstPrcNodeInfo, pIntNodeInfo);
    }

    errhndk_resetCnError(pIntNodeInfo->nodeId);
    pIntNodeInfo->fSoftDelete = 0;
    pIntNodeInfo->nmtState = kNmtCsNotActive;
    return kErrorOk;
}

// Unlinks the node from whichever list holds it and drops any PRes it owes. Its PReq buffers are
// kept, with flag1 cleared in both halves; they are freed only by dllknode_cleanupLocalNode.
tPlkError dllknode_deleteNodeIsochronous(tDllkNodeInfo* pIntNodeInfo)
{
    tDllkInstance& inst = dllkInstance_g;
    if (pIntNodeInfo == nullptr)
        return kErrorDllNoNodeInfo;
    if (!unlink(&inst.pFirstNodeInfo, pIntNodeInfo))
        unlink(&inst.pFirstPrcNodeInfo, pIntNodeInfo);
    dropOwedPres(*pIntNodeInfo);
    if (pIntNodeInfo->pPreqTxBuffer != nullptr && !isOwnNode(pIntNodeInfo))
    {
        for (unsigned half = 0; half < 2; ++half)
        {
            tTxFrameBuffer* pTxBuffer = pIntNodeInfo->pPreqTxBuffer + half;
            if (pTxBuffer->pBuffer != nullptr)
                reinterpret_cast<tPlkFrame*>(pTxBuffer->pBuffer)->data.preq.flag1 = 0;
        }
    }
    return kErrorOk;
}

void dllknode_addNodeFilter(tDllkNodeInfo* pIntNodeInfo, std::uint32_t nodeOpType, bool fUpdateEdrv)
{
    // One bit per operation type. Example: type 2 gives bit 0x04.
    std::uint8_t bit = static_cast<std::uint8_t>(1u << nodeOpType);
    if ((pIntNodeInfo->presFilterFlags & bit) != 0)
        return;
    pIntNodeInfo->presFilterFlags |= bit;
    // presFilterCount counts nodes with the PDO filter bit set. The driver filter is changed only
    // when the count goes from 0 to 1 and fUpdateEdrv is set.
    if (nodeOpType == kDllNodeOpTypeFilterPdo && dllkInstance_g.presFilterCount++ == 0 && fUpdateEdrv)
        edrv_changeRxFilter(nullptr, 0, 0, 0);
}

void dllknode_deleteNodeFilter(tDllkNodeInfo* pIntNodeInfo, std::uint32_t nodeOpType, bool fUpdateEdrv)
{
    std::uint8_t bit = static_cast<std::uint8_t>(1u << nodeOpType);
    if ((pIntNodeInfo->presFilterFlags & bit) == 0)
        return;
    pIntNodeInfo->presFilterFlags &= static_cast<std::uint8_t>(~bit);
    // Mirrors dllknode_addNodeFilter: the driver is updated only when the last PDO filter goes.
    if (nodeOpType == kDllNodeOpTypeFilterPdo && --dllkInstance_g.presFilterCount == 0 && fUpdateEdrv)
        edrv_changeRxFilter(nullptr, 0, 0, 0);
}

tPlkError dllknode_issueLossOfPres(unsigned int nodeId)
{
    tDllkNodeInfo* pNode = dllknode_getNodeInfo(nodeId);
    if (pNode == nullptr)
        return kErrorOk;
    // A node marked for soft delete is removed through a delete-node event instead of raising an
    // error.
    if (pNode->fSoftDelete != 0)
    {
        tDllNodeOpParam op{nodeId, kDllNodeOpTypeIsochronous};
        return dllk_postEventArg(EventSinkDllkCal, EventTypeDllkDelNode, &op, sizeof(op));
    }
    return dllk_postDllError(kDllErrMnCnLossPres, nodeId, kErrorOk);
}

// Prepares the next full cycle into the halves not on the wire. It runs at most once per cycle;
// the flag is cleared by dllknode_cbMnSyncHandler. The order is SoC, then the isochronous phase,
// then the SoA, then the nullptr that closes the list.
tPlkError dllknode_processSync(tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    // One preparation per cycle: a second one would rewrite the half on the wire.
    if (!dllk_isMnCycleState(nmtState) || inst.dllState != kDllStateMnFullCycle || inst.ppTxBufferList == nullptr ||
        inst.fCyclePrepared)
        return kErrorOk;

    bool fReady = true;
    if (inst.pfnCbSync != nullptr)
    {
        tPlkError ret = inst.pfnCbSync();
        // kErrorReject still prepares the cycle, but with TPDO data marked not ready. Other errors
        // stop the preparation.
        if (ret == kErrorReject)
            fReady = false;
        else if (ret != kErrorOk)
            return ret;
    }

    tTxFrameBuffer* pSoc = &inst.aTxBuffer[kDllkTxBufSoc + inst.curTxBufferOffsetCycle];
    if (pSoc->pBuffer == nullptr)
        return kErrorDllTxBufNotReady;
    pSoc->timeOffsetNs = 0;

    tTimesynckSocTime socTime{};
    socTime.netTime = inst.socNetTime;
    socTime.relTime = inst.socRelTimeUs;
    socTime.fValidRelTime = inst.fSocTimeValid ? 1 : 0;
    timesynck_setSocTime(&socTime);
    tNetTime netTime{};
    bool fNetTimeValid = false;
    // Once the time synchronisation reports a valid net time, it replaces the SoC net time. From
    // then on the net time also advances by netTimeStep each cycle.
    if (timesynck_getNetTime(&netTime, &fNetTimeValid) == kErrorOk && fNetTimeValid)
    {
        inst.socNetTime = netTime;
        inst.fNetTimeValid = true;
    }
    if (inst.fNetTimeValid)
        addNetTime(inst.socNetTime, inst.netTimeStep);

    tPlkFrame* pFrame = reinterpret_cast<tPlkFrame*>(pSoc->pBuffer);
    ami_setUint32Le(&pFrame->data.soc.netTime.nsec, inst.socNetTime.nsec);
    ami_setUint32Le(&pFrame->data.soc.netTime.sec, inst.socNetTime.sec);
    ami_setUint64Le(&pFrame->data.soc.relativeTime, inst.socRelTimeUs);
    // The relative time is written first, then advanced by the cycle length, so the next SoC
    // carries the following value.
    inst.socRelTimeUs += inst.dllConfigParam.cycleLen;
    inst.fSocTimeValid = true;
    // Only the Mc and Ps bits of mnFlag1 reach the SoC.
    pFrame->data.soc.flag1 = inst.mnFlag1 & (kPlkFrameFlag1Mc | kPlkFrameFlag1Ps);

    tPhase phase{};
    inst.ppTxBufferList[phase.index++] = pSoc;
    tPlkError ret = setupSyncPhase(nmtState, fReady, phase);
    if (ret == kErrorOk)
        ret = setupAsyncPhase(nmtState, phase);
    if (ret != kErrorOk)
        return ret;
    inst.ppTxBufferList[phase.index++] = nullptr;
    // The count passed includes the closing nullptr.
    ret = edrvcyclic_setNextTxBufferList(inst.ppTxBufferList, phase.index);
    // The half is switched even when the driver call failed. The next preparation then writes the
    // other half.
    inst.curTxBufferOffsetCycle ^= 1;
    inst.fCyclePrepared = true;
    return ret;
}

// Turns owed PRes frames into verdicts. Once the capture has read past a node's due time, each
// owed cycle raises one loss. Example: 2 owed gives two losses. If it has not read past but the
// oldest owing is older than kDllkCaptureLagLimitNs, the owing is dropped with a not-judged
// warning and no loss.
void dllknode_judgeOwedPres(std::int64_t readUntilNs)
{
    tDllkInstance& inst = dllkInstance_g;
    // The lag is measured once for all nodes, from the end of the oldest owed cycle.
    const bool fTooLate = edrv_getTimeNs() - inst.presOwedSinceNs >= kDllkCaptureLagLimitNs;
    for (tDllkNodeInfo& node : inst.aNodeInfo)
    {
        if (node.presOwed == 0)
            continue;
        const bool fReadPast = readUntilNs >= node.presOwedBeforeNs;
        if (!fReadPast && !fTooLate)
            continue;
        const unsigned owed = node.presOwed;
        dropOwedPres(node);
        if (!fReadPast)
        {
            dllkframe_warnNotJudged(dllkframe_notJudgedArgument(0, node.nodeId));
            continue;
        }
        for (unsigned i = 0; i < owed; ++i)
            dllknode_issueLossOfPres(node.nodeId);
    }
}

// A PRes read late pays one owed cycle when it came on the wire by the node's due time. A wire
// time of 0 never pays.
bool dllknode_takeOwedPres(tDllkNodeInfo& node, std::int64_t wireNs)
{
    if (node.presOwed == 0 || wireNs == 0 || wireNs > node.presOwedBeforeNs)
        return false;
    tDllkInstance& inst = dllkInstance_g;
    --node.presOwed;
    if (--inst.presOwedTotal == 0)
        inst.presOwedSinceNs = 0;
    return true;
}

void dllknode_forgetOwedPres(void)
{
    for (tDllkNodeInfo& node : dllkInstance_g.aNodeInfo)
        node.presOwed = 0;
    dllkInstance_g.presOwedTotal = 0;
    dllkInstance_g.presOwedSinceNs = 0;
}

// Enters the reduced cycle. It forgets all owing and slot state, and empties both node lists; each
// delete unlinks the head, so the loops end. If asyncSlotTimeout is non-zero, it arms the cycle
// timer with it.
tPlkError dllknode_startReducedCycle(void)
{
    tDllkInstance& inst = dllkInstance_g;
    dllkcal_clearAsyncQueues();
    dllknode_forgetOwedPres();
    inst.slotClosedNs = 0;
    inst.slotDueNs = 0;
    inst.slotsUnjudgedInRow = 0;
    inst.cycleCount = 0;
    inst.fCycleFinishPosted = false;  // a lost event must not hold back the next ones
    while (inst.pFirstNodeInfo != nullptr)
        dllknode_deleteNodeIsochronous(inst.pFirstNodeInfo);
    while (inst.pFirstPrcNodeInfo != nullptr)
        dllknode_deleteNodeIsochronous(inst.pFirstPrcNodeInfo);

    inst.dllState = kDllStateMnReducedCycle;
    inst.curSentSoaReq = 0;
    inst.curLastSoaReq = 0;
    inst.curTxBufferList = 0;
    inst.aCnNodeIdList[0][0] = 0;
    inst.aCnNodeIdList[1][0] = 0;
    std::fill(std::begin(inst.aLastReqServiceId), std::end(inst.aLastReqServiceId), 0);
    if (inst.dllConfigParam.asyncSlotTimeout != 0)
        return hrestimer_modifyTimer(&inst.timerHdlCycle, inst.dllConfigParam.asyncSlotTimeout,
                                     dllkframe_cbMnTimerCycle, 0, false);
    return kErrorOk;
}

// Runs when the cyclic driver ends a full cycle, under the DLL lock. Each node still listed from
// curNodeIndex on in the running list owes its PRes for that cycle. The handler then switches to
// the list prepared by dllknode_processSync and allows the next preparation.
tPlkError dllknode_cbMnSyncHandler(void)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isMnCycleState(inst.nmtState) || inst.dllState != kDllStateMnFullCycle)
        return kErrorOk;

    const std::uint8_t* pList = inst.aCnNodeIdList[inst.curTxBufferList];
    std::int64_t endNs = 0;
    // A 0 entry or kDllMaxNodes ends the scan.
    for (unsigned pos = inst.curNodeIndex; pos < kDllMaxNodes && pList[pos] != 0; ++pos)
    {
        if (pList[pos] == kDllkNodeListMn)
            continue;
        // The SoC time is read once, and only if some node is owed.
        if (endNs == 0)
            endNs = lastSocSentNs();
        owePres(pList[pos], endNs);
    }
    // Judged at the SoC's loop-back (dllkframe_processTransmittedSoc), and
    // here too: those owed too long, and those read past already.
    if (inst.presOwedTotal != 0)
        dllknode_judgeOwedPres(inst.lastWireNs);

    inst.fSyncProcessed = false;
    inst.fPrcSlotFinished = false;
    inst.fCyclePrepared = false;
    inst.curTxBufferList ^= 1;
    inst.curNodeIndex = 0;
    tPlkError ret = dllk_postEvent(EventTypeDllkCycleFinish);
    // A failed post becomes a warning with the DLL state in its low bits; the handler itself still
    // returns kErrorOk.
    if (ret != kErrorOk)
        dllk_postWarning(ret, 0x0500u | inst.dllState);
    return kErrorOk;
}
