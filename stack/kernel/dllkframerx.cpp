// The receive path: what the DLL does with each frame of another station.
//
// Everything here reads a frame from the wire, so every node id is checked
// before it indexes a table and every size field against the captured
// length. A frame that fails is dropped with a warning; the cycle goes on.
#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/dllkseams.h"
#include "stack/os/edrv.h"

namespace
{

struct tRxFrame
{
    tPlkFrame* pFrame;
    std::uint32_t size;
    std::int64_t wireNs;  // when it came on the wire; 0: not known
};

// Lists the CN states in which the receive path serves the cycle: PreOperational1, Stopped,
// PreOperational2, ReadyToOperate and Operational. The SoC, PReq and SoA handlers ignore frames in
// any other state.
bool isCnCycleState(tNmtState nmtState)
{
    return nmtState == kNmtCsPreOperational1 || nmtState == kNmtCsStopped || nmtState == kNmtCsPreOperational2 ||
           nmtState == kNmtCsReadyToOperate || nmtState == kNmtCsOperational;
}

bool isToThisNode(const tPlkFrame* pFrame)
{
    // A frame counts as addressed here when its destination is the configured node id or the
    // broadcast id; AsndFilterLocal and NMT commands depend on this.
    return pFrame->dstNodeId == dllkInstance_g.dllConfigParam.nodeId || pFrame->dstNodeId == kNodeIdBroadcast;
}

tPlkError giveToRpdo(const tRxFrame& rx)
{
    tDllkInstance& inst = dllkInstance_g;
    // With no RPDO consumer registered, the frame is accepted silently.
    if (inst.pfnCbProcessRpdo == nullptr)
        return kErrorOk;
    tFrameInfo frameInfo{};
    frameInfo.frameSize = rx.size;
    frameInfo.pFrame = rx.pFrame;
    tPlkError ret = inst.pfnCbProcessRpdo(&frameInfo);
    // kErrorReject from the consumer is turned into kErrorOk, so a refused PDO posts no warning
    // and no NMT error upstream.
    return ret == kErrorReject ? kErrorOk : ret;
}

// Prepares the next cycle early, at most once per cycle.
tPlkError triggerSync()
{
    tDllkInstance& inst = dllkInstance_g;
    // fSyncProcessed makes the sync event one-shot per cycle, and a syncNodeId of 0 turns early
    // sync off completely.
    if (inst.fSyncProcessed || inst.dllConfigParam.syncNodeId == 0)
        return kErrorOk;
    // The event is posted only while fPrcSlotFinished differs from the fSyncOnPrcNode setting.
    if (inst.fPrcSlotFinished == (inst.dllConfigParam.fSyncOnPrcNode != 0))
        return kErrorOk;
    inst.fSyncProcessed = true;
    return dllk_postEvent(EventTypeSync);
}

// A payload-size field is trusted only as far as the frame reaches.
bool payloadFits(const tRxFrame& rx)
{
    // The 16-bit size is widened to 32 bits, so adding the header size cannot wrap. For example, a
    // field of 40 with a header of 24 needs a captured length of at least 64.
    std::uint32_t size = ami_getUint16Le(&rx.pFrame->data.pres.size);
    return size + kPlkFrameHeaderSizePdo <= rx.size;
}

tPlkError forwardPres(const tRxFrame& rx, unsigned int nodeId)
{
    tDllkInstance& inst = dllkInstance_g;
    // The two per-node counters act as a request/served pair. When they are equal, no forward is
    // outstanding and the PRes is not copied.
    if (inst.aPresForwardRequests[nodeId - 1] == inst.aPresForwarded[nodeId - 1])
        return kErrorOk;
    tDllReceivedPres forward{};
    forward.nodeId = static_cast<std::uint16_t>(nodeId);
    // frameSize records the full received size, even though the copy below is clipped to
    // kDllPresForwardMaxFrame bytes.
    forward.frameSize = static_cast<std::uint16_t>(rx.size);
    std::memcpy(forward.aFrame, rx.pFrame, std::min(rx.size, kDllPresForwardMaxFrame));
    // Bumping the served counter before posting makes each request yield exactly one forwarded
    // PRes, even if the post fails.
    ++inst.aPresForwarded[nodeId - 1];
    return dllk_postEventArg(EventSinkApi, EventTypeReceivedPres, &forward, sizeof(forward));
}

// Matches a PRes with the running cycle's node list; false: not expected.
bool matchPres(unsigned int nodeId)
{
    tDllkInstance& inst = dllkInstance_g;
    const std::uint8_t* pList = inst.aCnNodeIdList[inst.curTxBufferList];
    // curNodeIndex points at the PRes expected next. A zero entry ends the list, and an index at
    // kDllMaxNodes means the list is exhausted.
    unsigned pos = inst.curNodeIndex;
    if (pos >= kDllMaxNodes || pList[pos] == 0)
        return false;
    if (pList[pos] == nodeId)
    {
        ++inst.curNodeIndex;
        return true;
    }
    // When a node answers out of turn, the code scans forward for it. For example, with list {5,
    // 7, 255, 9, 0} and pos 0, a PRes from node 9 gives found = 3.
    unsigned found = pos + 1;
    while (found < kDllMaxNodes && pList[found] != 0 && pList[found] != nodeId)
        ++found;
    // A node that is not further down the running list is treated as unexpected, and curNodeIndex
    // is left unchanged.
    if (found >= kDllMaxNodes || pList[found] != nodeId)
        return false;
    // Skipped places are walked backwards from found-1 to pos. In the example above, k=2 is the MN
    // place (kDllkNodeListMn), then loss of PRes is issued for 7 and then for 5.
    for (unsigned k = found; k-- > pos;)
    {
        if (pList[k] == kDllkNodeListMn)
        {
            inst.fPrcSlotFinished = true;
            if (inst.dllConfigParam.fSyncOnPrcNode != 0)
                triggerSync();
        }
        else
        {
            dllknode_issueLossOfPres(pList[k]);
        }
    }
    // The index moves past the matched node; in the example it becomes 4. A later PRes from 5 or 7
    // in this cycle then no longer matches.
    inst.curNodeIndex = static_cast<std::uint8_t>(found + 1);
    return true;
}

tPlkError processReceivedPres(const tRxFrame& rx, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    const unsigned int nodeId = rx.pFrame->srcNodeId;
    // Another station sending under this node's id has no record here.
    tDllkNodeInfo* pNode = dllknode_getNodeInfo(nodeId);
    if (pNode == nullptr || nodeId == inst.dllConfigParam.nodeId)
        return kErrorOk;

    // The PRes is forwarded before any state checks, so a requested forward happens even if the
    // frame is later rejected.
    tPlkError ret = forwardPres(rx, nodeId);
    if (ret != kErrorOk)
        return ret;
    std::uint16_t presState = static_cast<std::uint16_t>(
        rx.pFrame->data.pres.nmtStatus | (nodeId == kNodeIdMn ? kNmtMnStateBit : 0x0100));

    // fCnState covers CS PreOperational2 through CS Operational. Every other running state takes
    // the MN bookkeeping branch below.
    bool fCnState = nmtState >= kNmtCsPreOperational2 && nmtState <= kNmtCsOperational;
    // A PRes of a cycle already ended, on the wire in time and read late:
    // it counts for that cycle, not for the running one.
    bool fOwed = false;
    if (!fCnState)
    {
        // As MN, PRes frames are accounted only in the full cycle; in any other DLL state they are
        // ignored entirely.
        if (inst.dllState != kDllStateMnFullCycle)
            return kErrorOk;
        // An owed PRes is taken off its node's debt first. Only a PRes that is not owed is matched
        // against the running list, so a late frame cannot move curNodeIndex.
        fOwed = dllknode_takeOwedPres(*pNode, rx.wireNs);
        if (!fOwed && !matchPres(nodeId))
            return kErrorOk;
        // Receiving a PRes from a node above the sync node shows the sync node's place has passed,
        // so the early sync is triggered here.
        if (!fOwed && inst.dllConfigParam.syncNodeId != 0 && nodeId > inst.dllConfigParam.syncNodeId)
            triggerSync();
        std::uint8_t flag2 = rx.pFrame->data.pres.flag2;
        // The PR and RS fields of flag2 report the node's pending asynchronous requests to the
        // calibration layer.
        dllkcal_setAsyncPendingRequests(nodeId, (flag2 & kPlkFrameFlag2PrMask) >> kPlkFrameFlag2PrShift,
                                        flag2 & kPlkFrameFlag2RsMask);
        if (presState != pNode->nmtState)
        {
            // A node marked for soft deletion is removed from the isochronous list when its state
            // changes, instead of being reported as a heartbeat.
            if (pNode->fSoftDelete != 0)
            {
                tDllNodeOpParam op{nodeId, kDllNodeOpTypeIsochronous};
                ret = dllk_postEventArg(EventSinkDllkCal, EventTypeDllkDelNode, &op, sizeof(op));
            }
            else
            {
                tHeartbeatEvent heartbeat{nodeId, presState, 0};
                ret = dllk_postEventArg(EventSinkNmtMnu, EventTypeHeartbeat, &heartbeat, sizeof(heartbeat));
            }
            // The new state is stored before any post failure is returned, so the same change is
            // not posted again on the next PRes.
            pNode->nmtState = presState;
            if (ret != kErrorOk)
                return ret;
        }
    }

    if (nmtState == kNmtCsPreOperational2 || nmtState == kNmtMsPreOperational2)
    {
        // Not checked in these states, but a size beyond the frame never
        // reaches the process data.
        if (payloadFits(rx))
            ret = giveToRpdo(rx);
    }
    else
    {
        std::uint32_t size = ami_getUint16Le(&rx.pFrame->data.pres.size);
        bool fOk = payloadFits(rx);
        // The per-node payload limit is enforced only when the low byte of presState is above
        // 0x5D.
        if (fOk && (presState & 0x00FF) > 0x5D)
            fOk = size <= pNode->presPayloadLimit && rx.size <= pNode->presPayloadLimit + kPlkFrameHeaderSizePdo;
        if (!fOk)
        {
            // A node with a presPayloadLimit of 0 has its bad frames dropped silently; otherwise
            // an invalid-format DLL error is posted and the frame is not used.
            if (pNode->presPayloadLimit != 0)
                return dllk_postDllError(kDllErrInvalidFormat, nodeId, kErrorOk);
            return kErrorOk;
        }
        ret = giveToRpdo(rx);
    }
    // After the sync node's own PRes, the early sync fires. Owed frames are skipped because they
    // belong to a cycle that has already ended.
    if (ret == kErrorOk && !fCnState && !fOwed && nodeId == inst.dllConfigParam.syncNodeId)
        ret = triggerSync();
    return ret;
}

// EC handshake of a node's StatusResponse; false: no new StatusRequest.
bool runEcHandshake(tDllkNodeInfo* pNode, bool fEc)
{
    // Each StatusResponse advances the EC handshake. The return value says whether another
    // StatusRequest should be issued; false means none.
    switch (pNode->ecState)
    {
        case 0:
            // In state 0, answers without EC count up, saturating at 255. The first EC answer only
            // sets the count to 1, and a second EC answer clears ER and enters state 1.
            if (!fEc)
                pNode->ecCount = static_cast<std::uint8_t>(std::min(pNode->ecCount + 1, 255));
            else if (pNode->ecCount == 0)
                pNode->ecCount = 1;
            else
            {
                pNode->soaFlag1 &= static_cast<std::uint8_t>(~kPlkFrameFlag1Er);
                pNode->ecState = 1;
                pNode->ecCount = 0;
            }
            return true;
        case 1:
            // In state 1, an answer without EC means the node has followed the cleared ER. The
            // handshake rests in state 2 and no further request is issued.
            if (!fEc)
            {
                pNode->ecState = 2;
                return false;
            }
            // If EC persists for more than ten further answers, ER is set again and the handshake
            // restarts at state 0.
            if (pNode->ecCount > 10)
            {
                pNode->soaFlag1 |= kPlkFrameFlag1Er;
                pNode->ecState = 0;
            }
            else
            {
                ++pNode->ecCount;
            }
            return true;
        default:
            // From state 2 on, only a reappearing EC sets ER and restarts the handshake; plain
            // answers issue no request.
            if (!fEc)
                return false;
            pNode->soaFlag1 |= kPlkFrameFlag1Er;
            pNode->ecState = 0;
            return true;
    }
}

// In the reduced cycle every answer sends the next SoA at once, so a node
// whose handshake asks again after each answer is asked as fast as it
// answers. A conformant node sets EC within a few answers; once a node has
// answered more than this many times in a row without EC, the handshake
// leaves the asking there to the boot-up, which asks after each answer it
// has taken in: the node is polled as fast as the MN takes in its answers,
// not faster. In the full cycle the one SoA per cycle sets the pace.
constexpr std::uint8_t kEcClearAnswersAskedAtOnce = 10;

bool handshakeStalled(const tDllkNodeInfo& node)
{
    // The stall applies only to the reduced cycle and to state 0. For example, the eleventh answer
    // in a row without EC (ecCount 11) stops the immediate re-request.
    return dllkInstance_g.dllState == kDllStateMnReducedCycle && node.ecState == 0 &&
           node.ecCount > kEcClearAnswersAskedAtOnce;
}

tPlkError processReceivedAsnd(const tRxFrame& rx, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    tPlkFrame* pFrame = rx.pFrame;
    const std::uint8_t service = pFrame->data.asnd.serviceId;
    const unsigned int nodeId = pFrame->srcNodeId;
    tPlkError ret = kErrorOk;

    bool fAnswer = service == kAsndServiceIdentResponse || service == kAsndServiceStatusResponse ||
                   service == kAsndServiceSyncResponse;
    // Answers are matched against SoA slots only once the MN is at least in the reduced cycle.
    if (fAnswer && inst.dllState >= kDllStateMnReducedCycle)
    {
        const std::uint8_t slot = inst.curSentSoaReq;
        // An answer closes the awaited slot only when its service, its node and its wire time all
        // fit the open slot. Closing the slot also resets the unjudged-slot streak.
        if (inst.aLastReqServiceId[slot] == service && inst.aLastTargetNodeId[slot] == nodeId &&
            dllkstatemachine_answersOpenSlot(rx.wireNs))
        {
            inst.aLastReqServiceId[slot] = kSoaServiceNoService;
            inst.slotsUnjudgedInRow = 0;
        }

        tDllkNodeInfo* pNode = dllknode_getNodeInfo(nodeId);
        if (pNode != nullptr && nodeId != inst.dllConfigParam.nodeId && service != kAsndServiceSyncResponse)
        {
            // Flags 1 and 2 lie at bytes 18 and 19 in both responses.
            std::uint8_t flag1 = pFrame->data.asnd.payload.statusResponse.flag1;
            std::uint8_t flag2 = pFrame->data.asnd.payload.statusResponse.flag2;
            if (service == kAsndServiceIdentResponse)
            {
                // An IdentResponse only records the node's MAC address; it does not run the EC
                // handshake.
                std::memcpy(pNode->aMacAddr, pFrame->aSrcMac, 6);
            }
            else if (runEcHandshake(pNode, (flag1 & kPlkFrameFlag1Ec) != 0) && !handshakeStalled(*pNode))
            {
                tDllCalIssueRequest request{};
                request.service = kSoaServiceStatusRequest;
                request.nodeId = nodeId;
                request.soaFlag1 = pNode->soaFlag1;
                ret = dllk_postEventArg(EventSinkDllkCal, EventTypeDllkIssueReq, &request, sizeof(request));
            }
            dllkcal_setAsyncPendingRequests(nodeId, (flag2 & kPlkFrameFlag2PrMask) >> kPlkFrameFlag2PrShift,
                                            flag2 & kPlkFrameFlag2RsMask);
        }
    }

    // Service ids beyond the filter table are returned before aAsndFilter is indexed.
    if (service >= kDllMaxAsndServiceIds)
        return ret;

    // Only the MN commands: an MN obeys no station, a CN only node 240.
    if (service == kAsndServiceNmtCommand && isToThisNode(pFrame) && !dllk_isMnState(nmtState) &&
        nodeId == kNodeIdMn)
    {
        // kErrorReject from the NMT command handler becomes kErrorInvalidOperation, so a refused
        // command is reported as an error rather than ignored.
        tPlkError retCmd = dllkcal_nmtCmdReceived(pFrame, rx.size);
        if (retCmd == kErrorReject)
            retCmd = kErrorInvalidOperation;
        if (retCmd != kErrorOk)
            return retCmd;
    }

    std::uint8_t filter = inst.aAsndFilter[service];
    // An AsndFilterAny service is passed on whatever its destination. An AsndFilterLocal service
    // is passed on only when it is addressed here.
    if (filter == kDllAsndFilterAny || (filter == kDllAsndFilterLocal && isToThisNode(pFrame)))
    {
        tFrameInfo frameInfo{};
        frameInfo.frameSize = rx.size;
        frameInfo.pFrame = pFrame;
        tPlkError retRx = dllkcal_asyncFrameReceived(&frameInfo);
        // An earlier error from the answer bookkeeping takes precedence over the async delivery
        // result.
        if (ret == kErrorOk)
            ret = retRx;
    }
    return ret;
}

tPlkError processReceivedSoc(const tRxFrame& rx, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    if (!isCnCycleState(nmtState))
        return kErrorOk;
    if (nmtState > 0x014C)
    {
        // cycleCount wraps at multipleCycleCnt. For example, with a count of 4 it runs 0, 1, 2, 3,
        // 0; with a count of 0 it is left alone.
        if (inst.dllConfigParam.multipleCycleCnt != 0)
            inst.cycleCount = (inst.cycleCount + 1) % inst.dllConfigParam.multipleCycleCnt;
        std::uint64_t relTime = ami_getUint64Le(&rx.pFrame->data.soc.relativeTime);
        // The relative time becomes valid once two SoCs carry different values, and it stays valid
        // afterwards.
        if (relTime != inst.socRelTimeUs)
            inst.fSocTimeValid = true;
        inst.socNetTime.sec = ami_getUint32Le(&rx.pFrame->data.soc.netTime.sec);
        inst.socNetTime.nsec = ami_getUint32Le(&rx.pFrame->data.soc.netTime.nsec);
        inst.socRelTimeUs = relTime;
        tTimesynckSocTime socTime{};
        socTime.netTime = inst.socNetTime;
        socTime.relTime = inst.socRelTimeUs;
        socTime.fValidRelTime = inst.fSocTimeValid ? 1 : 0;
        timesynck_setSocTime(&socTime);
    }
    // Each SoC in a CN cycle state restarts the CN timer when a SoC time-out is configured; a
    // time-out of 0 leaves the timer alone.
    if (inst.socTimeoutNs != 0)
        return hrestimer_modifyTimer(&inst.timerHdlCn, inst.socTimeoutNs, dllkframe_cbCnTimer, 0, false);
    return kErrorOk;
}

tPlkError processReceivedPreq(const tRxFrame& rx, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    if (!isCnCycleState(nmtState))
        return kErrorOk;
    if (nmtState >= kNmtCsPreOperational2)
    {
        // The PRes is sent before the PReq payload is examined, so the response is not delayed by
        // checks or RPDO work.
        tTxFrameBuffer* pPres = &inst.aTxBuffer[kDllkTxBufPres];
        inst.lastPreqFlag1 = rx.pFrame->data.preq.flag1 & (kPlkFrameFlag1Ea | kPlkFrameFlag1Ms);
        if (pPres->pBuffer != nullptr)
        {
            tPlkError ret = edrv_sendTxBuffer(pPres);
            if (ret != kErrorOk)
                return ret;
        }
        if (nmtState > 0x016C)
        {
            // Outside CS Operational, flag1 is zeroed in the received frame itself before the
            // frame reaches the RPDO consumer.
            if (nmtState != kNmtCsOperational)
                rx.pFrame->data.preq.flag1 = 0;
            std::uint32_t size = ami_getUint16Le(&rx.pFrame->data.preq.size);
            // A size beyond the captured frame or beyond preqActPayloadLimit posts an
            // invalid-format error, and the payload is withheld.
            if (size + kPlkFrameHeaderSizePdo > rx.size || size > inst.dllConfigParam.preqActPayloadLimit)
                return dllk_postDllError(kDllErrInvalidFormat, rx.pFrame->srcNodeId, kErrorOk);
            tPlkError ret = giveToRpdo(rx);
            if (ret != kErrorOk)
                return ret;
        }
    }
    // Each PReq in a CN cycle state resets cycleCount to 0, even when the PRes send or the payload
    // check fails earlier.
    inst.cycleCount = 0;
    return kErrorOk;
}

tPlkError processReceivedSoa(const tRxFrame& rx, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    // SoAs that invite another node, or that arrive outside CN cycle states, are ignored.
    if (!isCnCycleState(nmtState) || rx.pFrame->data.soa.reqServiceTarget != inst.dllConfigParam.nodeId)
        return kErrorOk;
    switch (rx.pFrame->data.soa.reqServiceId)
    {
        case kSoaServiceIdentRequest:
            // The half of the IdentResponse pair that is not being refilled is sent.
            return edrv_sendTxBuffer(&inst.aTxBuffer[kDllkTxBufIdentRes + inst.curTxBufferOffsetIdentRes]);
        case kSoaServiceStatusRequest:
        {
            std::uint8_t er = rx.pFrame->data.soa.flag1 & kPlkFrameFlag1Er;
            tPlkError ret = edrv_sendTxBuffer(&inst.aTxBuffer[kDllkTxBufStatusRes + inst.curTxBufferOffsetStatusRes]);
            // The ER bit of the SoA is mirrored into the node's own EC flag, but only when ER
            // changes, so the flag-1 event is posted once per change.
            if (er != inst.lastSoaFlag1)
            {
                inst.lastSoaFlag1 = er;
                inst.flag1 = static_cast<std::uint8_t>((inst.flag1 & ~kPlkFrameFlag1Ec) | (er ? kPlkFrameFlag1Ec : 0));
                dllk_postEvent(EventTypeDllkFlag1);
            }
            return ret;
        }
        case kSoaServiceNmtRequest:
        case kSoaServiceUnspecified:
        {
            // Slot 0 records the invited service for dllkframe_sendOwnInvitedFrame, which clears
            // the slot again.
            inst.aLastReqServiceId[0] = rx.pFrame->data.soa.reqServiceId;
            tTxFrameBuffer* pOwn = nullptr;
            dllkframe_sendOwnInvitedFrame(0, &pOwn);
            // If the invitation produces no frame, nothing is sent and the call still succeeds.
            if (pOwn == nullptr)
                return kErrorOk;
            // flag2 is decremented only while its RS bits are nonzero, one step for each invited
            // frame sent.
            if ((inst.flag2 & kPlkFrameFlag2RsMask) != 0)
                --inst.flag2;
            return edrv_sendTxBuffer(pOwn);
        }
        default:
            return kErrorOk;
    }
}

} // namespace

int dllkframe_processFrameReceived(tRxFrameBuffer* pRxBuffer)
{
    // The DLL lock is held for the whole frame, so every handler below sees a consistent instance.
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    const tNmtState nmtState = static_cast<tNmtState>(inst.nmtState.load());
    // Frames shorter than 14 bytes are dropped before any header field is read.
    if (!dllk_isRunning(nmtState) || pRxBuffer == nullptr || pRxBuffer->pBuffer == nullptr ||
        pRxBuffer->rxFrameSize < 14)
        return 0;

    // The size is clamped to kEdrvMaxFrameSize, which bounds every later length check and copy.
    tRxFrame rx{reinterpret_cast<tPlkFrame*>(pRxBuffer->pBuffer), std::min(pRxBuffer->rxFrameSize, kEdrvMaxFrameSize),
                pRxBuffer->wireTimeNs};
    // The MN's own frames come back through the capture; they are not received frames.
    const std::uint8_t* pOwnMac = edrv_getMacAddr();
    if (pOwnMac != nullptr && std::memcmp(rx.pFrame->aSrcMac, pOwnMac, 6) == 0)
        return 0;

    // Frames that are not POWERLINK go only to the async callback; no DLL state changes.
    if (ami_getUint16Be(&rx.pFrame->etherType) != kEtherTypePlk)
    {
        if (inst.pfnCbAsync != nullptr)
        {
            tFrameInfo frameInfo{};
            frameInfo.frameSize = rx.size;
            frameInfo.pFrame = rx.pFrame;
            inst.pfnCbAsync(&frameInfo);
        }
        return 0;
    }
    if (rx.size < kPlkFrameMinValidSize)
        return 0;

    // lastWireNs keeps the latest wire time; frames read out of order never move it back.
    inst.lastWireNs = std::max(inst.lastWireNs, rx.wireNs);
    tNmtEvent nmtEvent = kNmtEventNoEvent;
    // Closed slots are judged on every POWERLINK frame, before dispatch. A failure is only a
    // warning, and the frame is still processed.
    tPlkError ret = dllkstatemachine_judgeClosedSlot(rx.wireNs);
    if (ret != kErrorOk)
        dllk_postWarning(ret, inst.dllState);
    switch (rx.pFrame->messageType)
    {
        case kMsgTypeSoc:
            nmtEvent = kNmtEventDllCeSoc;
            ret = processReceivedSoc(rx, nmtState);
            break;
        case kMsgTypePreq:
            // A PReq addressed to another node returns before the state machine is run or an NMT
            // event is posted.
            if (rx.pFrame->dstNodeId != inst.dllConfigParam.nodeId)
                return 0;
            nmtEvent = kNmtEventDllCePreq;
            ret = processReceivedPreq(rx, nmtState);
            break;
        case kMsgTypePres:
            nmtEvent = kNmtEventDllCePres;
            ret = processReceivedPres(rx, nmtState);
            break;
        case kMsgTypeSoa:
            nmtEvent = kNmtEventDllCeSoa;
            ret = processReceivedSoa(rx, nmtState);
            break;
        case kMsgTypeAsnd:
            nmtEvent = kNmtEventDllCeAsnd;
            ret = processReceivedAsnd(rx, nmtState);
            break;
        default:
            return 0;
    }

    if (ret == kErrorOk)
        ret = dllkstatemachine_changeState(nmtEvent, nmtState);
    // The NMT event is posted unless the frame is an ASnd, or a PRes received in a state above CS
    // PreOperational1.
    if (ret == kErrorOk && nmtEvent != kNmtEventDllCeAInv && nmtEvent != kNmtEventDllCeAsnd &&
        !(nmtEvent == kNmtEventDllCePres && nmtState > kNmtCsPreOperational1))
    {
        std::uint8_t event = nmtEvent;
        ret = dllk_postEventArg(EventSinkNmtk, EventTypeNmtEvent, &event, sizeof(event));
    }
    if (ret != kErrorOk)
        dllk_postWarning(ret, (static_cast<std::uint32_t>(nmtEvent) << 8) | inst.dllState);
    return 0;
}
