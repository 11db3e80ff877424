// Transmit buffers and the node's own frames: creating them, keeping the own
// responses up to date, filling and sending the SoA, and what happens when
// the driver reports a frame as sent.
//
// Own responses and asynchronous frames come in pairs: a frame that may still
// be on the wire is never changed; the other half is updated and then used.
#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/os/edrv.h"

namespace
{

// All-zero MAC; checkFrame fills in the source address only when a queued frame's source MAC still
// equals it.
const std::uint8_t kZeroMac[6] = {};

// True for handles in the PReq range, which runs from kDllkTxBufFirstPreq up to the end of the
// buffer table.
bool isPreqIndex(std::uint32_t index)
{
    return index >= kDllkTxBufFirstPreq && index < kDllkTxBufCount;
}

tPlkFrame* frameOf(tTxFrameBuffer* pTxBuffer)
{
    return reinterpret_cast<tPlkFrame*>(pTxBuffer->pBuffer);
}

// Chooses the first buffer of the pair for a new frame.
tPlkError choosePair(std::uint32_t* pHandle, tMsgType msgType, std::uint8_t serviceId)
{
    tDllkInstance& inst = dllkInstance_g;
    // Fixed frame kinds get fixed pairs; only ASnd services from 7 up keep the caller's handle,
    // and PReq frames search for a free pair.
    switch (msgType)
    {
        case kMsgTypeNonPowerlink: *pHandle = kDllkTxBufNonPlk; return kErrorOk;
        case kMsgTypeSoc: *pHandle = kDllkTxBufSoc; return kErrorOk;
        case kMsgTypePres: *pHandle = kDllkTxBufPres; return kErrorOk;
        case kMsgTypeSoa: *pHandle = kDllkTxBufSoa; return kErrorOk;
        case kMsgTypeAsnd:
            switch (serviceId)
            {
                case 0: return kErrorDllInvalidParam;
                case kAsndServiceIdentResponse: *pHandle = kDllkTxBufIdentRes; return kErrorOk;
                case kAsndServiceStatusResponse: *pHandle = kDllkTxBufStatusRes; return kErrorOk;
                case kAsndServiceNmtRequest:
                case kAsndServiceNmtCommand: *pHandle = kDllkTxBufNmtReq; return kErrorOk;
                default:
                    if (serviceId >= 7)
                        return kErrorOk;   // the caller's index
                    return kErrorDllInvalidParam;
            }
        case kMsgTypePreq:
        {
            // A handle already in the PReq range starts the search at its own pair, with an odd
            // index rounded down to the even first half; any other handle starts at the first PReq
            // pair. Pairs begin at even indices, the same rule that handle & ~1 in deleteTxFrame
            // relies on.
            std::uint32_t start = isPreqIndex(*pHandle) ? (*pHandle & ~1u) : kDllkTxBufFirstPreq;
            // i + 1 < kDllkTxBufCount keeps both halves inside the table; a pair counts as free
            // only when neither half holds a buffer.
            for (std::uint32_t i = start; i + 1 < kDllkTxBufCount; i += 2)
            {
                if (inst.aTxBuffer[i].pBuffer == nullptr && inst.aTxBuffer[i + 1].pBuffer == nullptr)
                {
                    *pHandle = i;
                    return kErrorOk;
                }
            }
            return kErrorEdrvNoFreeBufEntry;
        }
        default:
            return kErrorEdrvBufNotExisting;
    }
}

void fillNewFrame(tPlkFrame* pFrame, tMsgType msgType, std::uint8_t serviceId)
{
    const tDllkInstance& inst = dllkInstance_g;
    // Common header first. The source node and MAC are the node's own unless the message type
    // below overrides the source node.
    ami_setUint16Be(&pFrame->etherType, kEtherTypePlk);
    pFrame->srcNodeId = inst.dllConfigParam.nodeId;
    // Without a MAC from the driver, the source MAC stays zero from the memset in createTxFrame.
    if (const std::uint8_t* pMac = edrv_getMacAddr())
        std::memcpy(pFrame->aSrcMac, pMac, 6);
    pFrame->messageType = msgType;
    switch (msgType)
    {
        // SoC, PReq and SoA always go out with the MN as source, whatever node ID is configured.
        case kMsgTypeSoc:
            pFrame->srcNodeId = kNodeIdMn;
            pFrame->dstNodeId = kNodeIdBroadcast;
            std::memcpy(pFrame->aDstMac, kPlkMacSoc, 6);
            break;
        // The PReq's destination node and MAC are left zero here.
        case kMsgTypePreq:
            pFrame->srcNodeId = kNodeIdMn;
            break;
        case kMsgTypePres:
            pFrame->dstNodeId = kNodeIdBroadcast;
            std::memcpy(pFrame->aDstMac, kPlkMacPres, 6);
            break;
        case kMsgTypeSoa:
            pFrame->srcNodeId = kNodeIdMn;
            pFrame->dstNodeId = kNodeIdBroadcast;
            std::memcpy(pFrame->aDstMac, kPlkMacSoa, 6);
            pFrame->data.soa.powerlinkVersion = kPlkVersion;
            break;
        case kMsgTypeAsnd:
        {
            std::memcpy(pFrame->aDstMac, kPlkMacAsnd, 6);
            pFrame->data.asnd.serviceId = serviceId;
            // The IdentResponse is filled once from the configuration and identity records;
            // afterwards only its NMT status and flag 2 change, in updateFrameIdentRes.
            if (serviceId == kAsndServiceIdentResponse)
            {
                pFrame->dstNodeId = kNodeIdBroadcast;
                tIdentResponse& ident = pFrame->data.asnd.payload.identResponse;
                const tDllConfigRecord& cfg = inst.dllConfigParam;
                const tDllIdentityRecord& id = inst.dllIdentParam;
                ident.powerlinkProfileVersion = kPlkVersion;
                // Multi-byte payload fields are little endian, unlike the big-endian EtherType
                // written above.
                ami_setUint32Le(&ident.featureFlags, cfg.featureFlags);
                ami_setUint16Le(&ident.mtu, cfg.asyncMtu);
                ami_setUint16Le(&ident.pollInSize, cfg.preqActPayloadLimit);
                ami_setUint16Le(&ident.pollOutSize, cfg.presActPayloadLimit);
                ami_setUint32Le(&ident.responseTime, cfg.presMaxLatency);
                ami_setUint32Le(&ident.deviceType, id.deviceType);
                ami_setUint32Le(&ident.vendorId, id.vendorId);
                ami_setUint32Le(&ident.productCode, id.productCode);
                ami_setUint32Le(&ident.revisionNumber, id.revisionNumber);
                ami_setUint32Le(&ident.serialNumber, id.serialNumber);
                ami_setUint64Le(&ident.vendorSpecificExt1, id.vendorSpecificExt1);
                ami_setUint32Le(&ident.verifyConfigurationDate, id.verifyConfigurationDate);
                ami_setUint32Le(&ident.verifyConfigurationTime, id.verifyConfigurationTime);
                ami_setUint32Le(&ident.applicationSwDate, id.applicationSwDate);
                ami_setUint32Le(&ident.applicationSwTime, id.applicationSwTime);
                ami_setUint32Le(&ident.ipAddress, id.ipAddress);
                ami_setUint32Le(&ident.subnetMask, id.subnetMask);
                ami_setUint32Le(&ident.defaultGateway, id.defaultGateway);
                std::memcpy(ident.sHostName, id.sHostName, sizeof(ident.sHostName));
                std::memcpy(ident.aVendorSpecificExt2, id.aVendorSpecificExt2, sizeof(ident.aVendorSpecificExt2));
            }
            else if (serviceId == kAsndServiceStatusResponse)
            {
                pFrame->dstNodeId = kNodeIdBroadcast;
            }
            break;
        }
        default:
            break;
    }
}

// The own frame of an invited service, or none when it is not there or not ready.
tTxFrameBuffer* takeOwnFrame(std::uint8_t service)
{
    tDllkInstance& inst = dllkInstance_g;
    // Ident and Status responses hand out the current half without flipping it, since
    // updateFrameAsyncRes does the flipping. NMT and generic frames are taken only when the half
    // is Ready; the half is then marked and the offset flipped, so the next fill goes into the
    // other half.
    switch (service)
    {
        case kSoaServiceIdentRequest:
        {
            tTxFrameBuffer* p = &inst.aTxBuffer[kDllkTxBufIdentRes + inst.curTxBufferOffsetIdentRes];
            return p->pBuffer != nullptr ? p : nullptr;
        }
        case kSoaServiceStatusRequest:
        {
            tTxFrameBuffer* p = &inst.aTxBuffer[kDllkTxBufStatusRes + inst.curTxBufferOffsetStatusRes];
            return p->pBuffer != nullptr ? p : nullptr;
        }
        case kSoaServiceNmtRequest:
        case kSoaServiceUnspecified:
        {
            bool fNmt = service == kSoaServiceNmtRequest;
            std::uint8_t& offset = fNmt ? inst.curTxBufferOffsetNmtReq : inst.curTxBufferOffsetNonPlk;
            std::uint8_t* aState = fNmt ? inst.aTxBufferStateNmtReq : inst.aTxBufferStateNonPlk;
            tTxFrameBuffer* p = &inst.aTxBuffer[(fNmt ? kDllkTxBufNmtReq : kDllkTxBufNonPlk) + offset];
            if (p->pBuffer == nullptr || aState[offset] != kDllkTxBufReady)
                return nullptr;
            // Marking the half before the flip keeps processFillTx from refilling it while it is
            // listed or sending; refillAfterSend sets it back to Empty.
            aState[offset] = kDllkTxBufSentOrListed;
            offset ^= 1;
            return p;
        }
        default:
            return nullptr;
    }
}

// Runs the same test as takeOwnFrame but changes no state, so updateFrameSoa can ask before it
// invites this node.
bool ownFrameReady(std::uint8_t service)
{
    tDllkInstance& inst = dllkInstance_g;
    switch (service)
    {
        case kSoaServiceIdentRequest:
            return inst.aTxBuffer[kDllkTxBufIdentRes + inst.curTxBufferOffsetIdentRes].pBuffer != nullptr;
        case kSoaServiceStatusRequest:
            return inst.aTxBuffer[kDllkTxBufStatusRes + inst.curTxBufferOffsetStatusRes].pBuffer != nullptr;
        case kSoaServiceNmtRequest:
            return inst.aTxBuffer[kDllkTxBufNmtReq + inst.curTxBufferOffsetNmtReq].pBuffer != nullptr &&
                   inst.aTxBufferStateNmtReq[inst.curTxBufferOffsetNmtReq] == kDllkTxBufReady;
        case kSoaServiceUnspecified:
            return inst.aTxBuffer[kDllkTxBufNonPlk + inst.curTxBufferOffsetNonPlk].pBuffer != nullptr &&
                   inst.aTxBufferStateNonPlk[inst.curTxBufferOffsetNonPlk] == kDllkTxBufReady;
        default:
            return false;
    }
}

// Whether the user layer waits for the answer to this request: an Ident-,
// Status- or SyncResponse whose service it takes in.
bool answerAwaitedAbove(std::uint8_t reqServiceId)
{
    if (reqServiceId != kSoaServiceIdentRequest && reqServiceId != kSoaServiceStatusRequest &&
        reqServiceId != kSoaServiceSyncRequest)
        return false;
    // The filter table is indexed by the SoA service ID; only kDllAsndFilterAny counts as the user
    // layer waiting.
    return dllkInstance_g.aAsndFilter[reqServiceId] == kDllAsndFilterAny;
}

// Own flag 2 from what waits in the queues and buffers.
void updateFlag2()
{
    tDllkInstance& inst = dllkInstance_g;
    std::uint8_t priority = 0;
    std::uint32_t queued = 0;
    dllkcal_getAsyncTxCount(&priority, &queued);
    bool fNmtReady = inst.aTxBufferStateNmtReq[inst.curTxBufferOffsetNmtReq] == kDllkTxBufReady;
    bool fGenReady = inst.aTxBufferStateNonPlk[inst.curTxBufferOffsetNonPlk] == kDllkTxBufReady;
    std::uint32_t count;
    std::uint8_t pr;
    // NMT traffic ranks first: queued NMT frames plus a ready NMT buffer, then a ready NMT buffer
    // alone at count 1, and otherwise queued generic frames plus a ready generic buffer. Example:
    // NMT priority with 2 frames queued and the NMT buffer ready gives count 3 at NMT priority.
    if (priority == kDllAsyncReqPrioNmt && queued > 0)
    {
        count = queued + (fNmtReady ? 1 : 0);
        pr = kDllAsyncReqPrioNmt;
    }
    else if (fNmtReady)
    {
        count = 1;
        pr = kDllAsyncReqPrioNmt;
    }
    else
    {
        count = queued + (fGenReady ? 1 : 0);
        pr = kDllAsyncReqPrioGeneric;
    }
    // The count is clamped to the RS field mask so it cannot spill into the priority bits; a count
    // of 0 clears flag 2 entirely.
    count = std::min<std::uint32_t>(count, kPlkFrameFlag2RsMask);
    inst.flag2 = count == 0 ? 0
                            : static_cast<std::uint8_t>((pr << kPlkFrameFlag2PrShift) | count);
    // Both own response frames must carry the new flag 2; updateFrameAsyncRes applies it on its
    // next run.
    inst.updateTxFrame = kDllkUpdateBoth;
}

// A sent NMT-request or generic buffer is free again; the queue refills it.
tPlkError refillAfterSend(const tTxFrameBuffer* pTxBuffer, std::uint32_t firstIndex, std::uint8_t* aState,
                          std::uint8_t priority)
{
    // half is the buffer's position within its pair. A buffer outside the pair leaves the states
    // untouched but still asks for a refill.
    std::uint32_t half = pTxBuffer->txBufferNumber - firstIndex;
    if (half < 2)
        aState[half] = kDllkTxBufEmpty;
    // The refill runs later as a DLL kernel event handled by processFillTx, not inside this
    // send-complete path.
    return dllk_postEventArg(EventSinkDllk, EventTypeDllkFillTx, &priority, sizeof(priority));
}

} // namespace

tPlkError dllkframe_createTxFrame(std::uint32_t* pHandle, std::uint32_t* pFrameSize, tMsgType msgType,
                                  std::uint8_t serviceId)
{
    if (pHandle == nullptr || pFrameSize == nullptr)
        return kErrorDllInvalidParam;
    tDllkInstance& inst = dllkInstance_g;
    tPlkError ret = choosePair(pHandle, msgType, serviceId);
    if (ret != kErrorOk)
        return ret;
    // Both halves must exist in the table, and the requested size must not exceed the largest
    // frame.
    if (*pHandle + 1 >= kDllkTxBufCount || *pFrameSize > kPlkFrameMaxSize)
        return kErrorDllIllegalHdl;

    for (std::uint32_t i = *pHandle; i < *pHandle + 2; ++i)
    {
        tTxFrameBuffer& buffer = inst.aTxBuffer[i];
        // An occupied half means the pair is already in use, and creation stops there.
        if (buffer.pBuffer != nullptr)
            return kErrorEdrvNoFreeBufEntry;
        buffer.txFrameSize = *pFrameSize;
        buffer.txBufferNumber = i;
        ret = edrv_allocTxBuffer(&buffer);
        if (ret != kErrorOk)
            return ret;
        // The size is written again after the driver call, which received the whole buffer record.
        buffer.txFrameSize = *pFrameSize;
        buffer.timeOffsetNs = 0;
        // Clearing the whole allocated area zeroes every field that fillNewFrame does not write,
        // as well as the space behind the frame.
        std::memset(buffer.pBuffer, 0, buffer.maxBufferSize);
        // Non-Powerlink buffers stay zero here; processFillTx later copies queued frames into
        // them.
        if (msgType != kMsgTypeNonPowerlink)
            fillNewFrame(frameOf(&buffer), msgType, serviceId);
    }
    return kErrorOk;
}

tPlkError dllkframe_deleteTxFrame(std::uint32_t handle)
{
    if (handle >= kDllkTxBufCount)
        return kErrorDllIllegalHdl;
    tDllkInstance& inst = dllkInstance_g;
    // Either handle of a pair deletes both halves.
    std::uint32_t first = handle & ~1u;
    for (std::uint32_t i = first; i < first + 2; ++i)
    {
        tTxFrameBuffer& buffer = inst.aTxBuffer[i];
        if (buffer.pBuffer != nullptr)
            edrv_freeTxBuffer(&buffer);
        // The fields are reset even where no buffer was allocated, so a half-created pair can also
        // be deleted.
        buffer.pBuffer = nullptr;
        buffer.txFrameSize = 0;
        buffer.pfnTxHandler = nullptr;
    }
    return kErrorOk;
}

tPlkError dllkframe_updateFrameIdentRes(tTxFrameBuffer* pTxBuffer, tNmtState nmtState)
{
    // A missing buffer is not an error; the frame simply was not created.
    if (pTxBuffer->pBuffer == nullptr)
        return kErrorOk;
    tPlkFrame* pFrame = frameOf(pTxBuffer);
    pFrame->data.asnd.payload.identResponse.nmtStatus = static_cast<std::uint8_t>(nmtState);
    pFrame->data.asnd.payload.identResponse.flag2 = dllkInstance_g.flag2;
    return kErrorOk;
}

tPlkError dllkframe_updateFrameStatusRes(tTxFrameBuffer* pTxBuffer, tNmtState nmtState)
{
    if (pTxBuffer->pBuffer == nullptr)
        return kErrorOk;
    tPlkFrame* pFrame = frameOf(pTxBuffer);
    pFrame->data.asnd.payload.statusResponse.nmtStatus = static_cast<std::uint8_t>(nmtState);
    pFrame->data.asnd.payload.statusResponse.flag2 = dllkInstance_g.flag2;
    pFrame->data.asnd.payload.statusResponse.flag1 = dllkInstance_g.flag1;
    return kErrorOk;
}

tPlkError dllkframe_updateFramePres(tTxFrameBuffer* pTxBuffer, tNmtState nmtState)
{
    if (pTxBuffer->pBuffer == nullptr)
        return kErrorOk;
    const tDllkInstance& inst = dllkInstance_g;
    tPlkFrame* pFrame = frameOf(pTxBuffer);
    pFrame->data.pres.nmtStatus = static_cast<std::uint8_t>(nmtState);
    pFrame->data.pres.flag2 = inst.flag2;
    // Of the old flag 1 only RD is kept. EN comes from the node's flag 1, MS mirrors the last PReq
    // only in a multiplexed cycle, and RD is cleared in every state other than Operational.
    std::uint8_t flag1 = pFrame->data.pres.flag1 & kPlkFrameFlag1Rd;
    flag1 |= inst.flag1 & kPlkFrameFlag1En;
    if (inst.dllConfigParam.multipleCycleCnt != 0)
        flag1 |= inst.lastPreqFlag1 & kPlkFrameFlag1Ms;
    if (nmtState != kNmtCsOperational)
        flag1 &= static_cast<std::uint8_t>(~kPlkFrameFlag1Rd);
    pFrame->data.pres.flag1 = flag1;
    return kErrorOk;
}

tPlkError dllkframe_updateFrameAsyncRes(tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    tPlkError ret = kErrorOk;
    // kDllkUpdateBoth refreshes both IdentResponse and StatusResponse; any other value except None
    // refreshes only the StatusResponse. Each flips its offset first, so the half that may still
    // be on the wire is left alone and the updated half becomes the one takeOwnFrame hands out.
    if (inst.updateTxFrame == kDllkUpdateBoth)
    {
        inst.curTxBufferOffsetIdentRes ^= 1;
        ret = dllkframe_updateFrameIdentRes(&inst.aTxBuffer[kDllkTxBufIdentRes + inst.curTxBufferOffsetIdentRes],
                                            nmtState);
    }
    if (ret == kErrorOk && inst.updateTxFrame != kDllkUpdateNone)
    {
        inst.curTxBufferOffsetStatusRes ^= 1;
        ret = dllkframe_updateFrameStatusRes(
            &inst.aTxBuffer[kDllkTxBufStatusRes + inst.curTxBufferOffsetStatusRes], nmtState);
    }
    // Cleared even when an update failed; updateFlag2 sets it again at the next change.
    inst.updateTxFrame = kDllkUpdateNone;
    return ret;
}

tPlkError dllkframe_updateFrameSoa(tTxFrameBuffer* pTxBuffer, tNmtState nmtState, bool fEnableInvitation,
                                   std::uint8_t curReq)
{
    tDllkInstance& inst = dllkInstance_g;
    // curReq indexes the per-slot records aLastReqServiceId and aLastTargetNodeId, so it must be
    // below kDllkSoaSlots.
    if (pTxBuffer->pBuffer == nullptr || curReq >= kDllkSoaSlots)
        return kErrorDllTxBufNotReady;
    tPlkFrame* pFrame = frameOf(pTxBuffer);
    const unsigned ownNodeId = inst.dllConfigParam.nodeId;

    std::uint8_t service = kSoaServiceNoService;
    unsigned int target = 0;
    if (fEnableInvitation)
    {
        // The node's own flag 2 becomes its own request: NMT priority asks for an NMT request slot
        // and any other priority for an unspecified one. With flag 2 at 0, the MN asks for
        // nothing.
        if (inst.flag2 != 0)
            service = ((inst.flag2 & kPlkFrameFlag2PrMask) >> kPlkFrameFlag2PrShift) == kDllAsyncReqPrioNmt
                          ? kSoaServiceNmtRequest
                          : kSoaServiceUnspecified;
        // The CAL may replace the service and target with a CN's request, and it fills the SoA's
        // sync fields itself.
        tPlkError ret = dllkcal_getSoaRequest(&service, &target, &pFrame->data.soa);
        if (ret != kErrorOk)
            return ret;
        // Target 0 stands for the MN itself and is written as its own node ID.
        if (service != kSoaServiceNoService && target == 0)
            target = ownNodeId;
        // An invitation of this node without its frame would go unanswered:
        // the SoA then invites nobody.
        if (service != kSoaServiceNoService && target == ownNodeId && !ownFrameReady(service))
        {
            service = kSoaServiceNoService;
            target = 0;
        }
    }

    std::uint8_t flag1 = 0;
    // Only a StatusRequest carries the target's EA and ER bits; for an unknown node or any other
    // service, flag 1 is sent as 0.
    if (service == kSoaServiceStatusRequest)
        if (const tDllkNodeInfo* pNode = dllknode_getNodeInfo(target))
            flag1 = pNode->soaFlag1 & (kPlkFrameFlag1Ea | kPlkFrameFlag1Er);
    pFrame->data.soa.flag1 = flag1;
    pFrame->data.soa.reqServiceId = service;
    pFrame->data.soa.reqServiceTarget = static_cast<std::uint8_t>(target);
    pFrame->data.soa.nmtStatus = static_cast<std::uint8_t>(nmtState);
    // The choice is recorded per slot. Once the SoA is sent, processTransmittedSoa reads it back
    // to send the own frame or to acknowledge the CN's request.
    inst.aLastReqServiceId[curReq] = service;
    inst.aLastTargetNodeId[curReq] = target;
    return kErrorOk;
}

tPlkError dllkframe_mnSendSoa(tNmtState nmtState, std::uint32_t* pDllStateProposed, bool fEnableInvitation)
{
    tDllkInstance& inst = dllkInstance_g;
    tTxFrameBuffer* pTxBuffer = &inst.aTxBuffer[kDllkTxBufSoa];
    if (pTxBuffer->pBuffer == nullptr)
        return kErrorOk;
    tPlkError ret = dllkframe_updateFrameSoa(pTxBuffer, nmtState, fEnableInvitation, inst.curSentSoaReq);
    if (ret != kErrorOk)
        return ret;
    // Set before sending so that a completion arriving at once finds it, and cleared again if the
    // driver refuses the frame. The slot times are zeroed until processTransmittedSoa computes
    // them for this SoA.
    inst.fSoaInFlight = true;
    inst.slotClosedNs = 0;
    inst.slotDueNs = 0;
    ret = edrv_sendTxBuffer(pTxBuffer);
    if (ret != kErrorOk)
    {
        inst.fSoaInFlight = false;
        return ret;
    }
    // A sent SoA always proposes the reduced-cycle state to the caller.
    if (pDllStateProposed != nullptr)
        *pDllStateProposed = kDllStateMnReducedCycle;
    return kErrorOk;
}

tPlkError dllkframe_sendOwnInvitedFrame(std::uint8_t slot, tTxFrameBuffer** ppTxBuffer)
{
    tDllkInstance& inst = dllkInstance_g;
    tTxFrameBuffer* pOwn = takeOwnFrame(inst.aLastReqServiceId[slot]);
    // Cleared whether or not a frame was found, so the same invitation is never answered twice.
    inst.aLastReqServiceId[slot] = kSoaServiceNoService;
    // With ppTxBuffer, the caller receives the frame (null when none is ready) and sends it
    // itself; without it, the frame is sent here.
    if (ppTxBuffer != nullptr)
    {
        *ppTxBuffer = pOwn;
        return kErrorOk;
    }
    return pOwn != nullptr ? edrv_sendTxBuffer(pOwn) : kErrorOk;
}

tPlkError dllkframe_asyncFrameNotReceived(std::uint8_t reqServiceId, unsigned int nodeId)
{
    if (!answerAwaitedAbove(reqServiceId))
        return kErrorOk;
    // The event argument is the node ID first, then the requested service.
    std::uint8_t aArg[2] = {static_cast<std::uint8_t>(nodeId), reqServiceId};
    return dllk_postEventArg(EventSinkDlluCal, EventTypeASndNotRx, aArg, sizeof(aArg));
}

void dllkframe_warnNotJudged(std::uint32_t argument)
{
    tDllkInstance& inst = dllkInstance_g;
    const std::int64_t now = edrv_getTimeNs();
    // Warnings are rate limited: after one is posted, further ones are dropped until
    // kDllkNotJudgedWarningPeriodNs has passed.
    if (now < inst.notJudgedQuietUntilNs)
        return;
    inst.notJudgedQuietUntilNs = now + kDllkNotJudgedWarningPeriodNs;
    dllk_postWarning(kErrorDllAnswerNotJudged, argument);
}

tPlkError dllkframe_asyncFrameNotJudged(std::uint8_t reqServiceId, unsigned int nodeId)
{
    if (!answerAwaitedAbove(reqServiceId))
        return kErrorOk;
    dllkframe_warnNotJudged(dllkframe_notJudgedArgument(reqServiceId, nodeId));
    // A missed SyncResponse only produces a warning; Ident and Status requests are issued again so
    // the user layer still gets its answer.
    if (reqServiceId == kSoaServiceSyncRequest)
        return kErrorOk;
    return dllkcal_issueRequest(reqServiceId, nodeId, 0xFF);  // 0xFF: keeps the node's flag 1
}

tPlkError dllkframe_checkFrame(tPlkFrame* pFrame, std::uint32_t frameSize)
{
    // Frames of 16 bytes or less are refused; anything longer is adjusted in place.
    if (pFrame == nullptr || frameSize <= 16)
        return kErrorDllTxFrameInvalid;
    if (std::memcmp(pFrame->aSrcMac, kZeroMac, 6) == 0)
        if (const std::uint8_t* pMac = edrv_getMacAddr())
            std::memcpy(pFrame->aSrcMac, pMac, 6);
    std::uint16_t etherType = ami_getUint16Be(&pFrame->etherType);
    // A zero EtherType is taken to mean a Powerlink frame. A frame with any other EtherType goes
    // out as it is, with only its source MAC filled.
    if (etherType == 0)
        ami_setUint16Be(&pFrame->etherType, kEtherTypePlk);
    else if (etherType != kEtherTypePlk)
        return kErrorOk;
    // A Powerlink frame always carries this node as source. A non-Powerlink message type becomes
    // ASnd, and only ASnd frames get the ASnd multicast destination.
    pFrame->srcNodeId = dllkInstance_g.dllConfigParam.nodeId;
    if (pFrame->messageType == kMsgTypeNonPowerlink)
        pFrame->messageType = kMsgTypeAsnd;
    else if (pFrame->messageType != kMsgTypeAsnd)
        return kErrorOk;
    std::memcpy(pFrame->aDstMac, kPlkMacAsnd, 6);
    return kErrorOk;
}

tPlkError dllkframe_processTpdo(tFrameInfo* pFrameInfo, bool fReadyFlag)
{
    tDllkInstance& inst = dllkInstance_g;
    if (inst.pfnCbProcessTpdo == nullptr)
        return kErrorOk;
    return inst.pfnCbProcessTpdo(pFrameInfo, fReadyFlag);
}

tPlkError dllkframe_processFillTx(std::uint8_t asyncReqPriority, tNmtState nmtState)
{
    tDllkInstance& inst = dllkInstance_g;
    bool fNmt = asyncReqPriority == kDllAsyncReqPrioNmt;
    std::uint8_t offset = fNmt ? inst.curTxBufferOffsetNmtReq : inst.curTxBufferOffsetNonPlk;
    std::uint8_t* aState = fNmt ? inst.aTxBufferStateNmtReq : inst.aTxBufferStateNonPlk;
    tTxFrameBuffer* pTxBuffer = &inst.aTxBuffer[(fNmt ? kDllkTxBufNmtReq : kDllkTxBufNonPlk) + offset];
    tPlkError ret = kErrorOk;

    // Only an Empty half is filled. It is marked Filling while the CAL queue is read; every
    // failure returns it to Empty, and success makes it Ready for an invitation.
    if (pTxBuffer->pBuffer != nullptr && aState[offset] == kDllkTxBufEmpty)
    {
        aState[offset] = kDllkTxBufFilling;
        std::uint32_t frameSize = pTxBuffer->maxBufferSize;
        ret = dllkcal_getAsyncTxFrame(pTxBuffer->pBuffer, &frameSize,
                                      fNmt ? kDllAsyncReqPrioNmt : kDllAsyncReqPrioGeneric);
        // An empty queue is not an error.
        if (ret == kErrorDllAsyncTxBufferEmpty)
        {
            aState[offset] = kDllkTxBufEmpty;
            ret = kErrorOk;
        }
        else if (ret != kErrorOk)
        {
            aState[offset] = kDllkTxBufEmpty;
        }
        else
        {
            // A frame reported as longer than the maximum is cut to that size before it is
            // checked.
            frameSize = std::min(frameSize, kPlkFrameMaxSize);
            ret = dllkframe_checkFrame(frameOf(pTxBuffer), frameSize);
            if (ret != kErrorOk)
            {
                aState[offset] = kDllkTxBufEmpty;
            }
            else
            {
                // Frames shorter than the 60-byte Ethernet minimum (FCS excluded) are zero padded;
                // for example, a 42-byte frame gets 18 zero bytes.
                if (frameSize < 60)
                {
                    std::memset(pTxBuffer->pBuffer + frameSize, 0, 60 - frameSize);
                    frameSize = 60;
                }
                pTxBuffer->txFrameSize = frameSize;
                // Basic Ethernet has no invitations: the frame is sent at once, flag 2 is cleared,
                // and the flag update below is skipped.
                if (nmtState == kNmtCsBasicEthernet || nmtState == kNmtMsBasicEthernet)
                {
                    aState[offset] = kDllkTxBufSentOrListed;
                    inst.flag2 = 0;
                    return edrv_sendTxBuffer(pTxBuffer);
                }
                aState[offset] = kDllkTxBufReady;
            }
        }
    }
    // Runs on every call, including when nothing was filled, so that flag 2 keeps following the
    // queues.
    updateFlag2();
    return ret;
}

tPlkError dllkframe_processTransmittedSoc(tTxFrameBuffer* pTxBuffer)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isRunning(inst.nmtState))
        return kErrorOk;
    // Its loop-back read, every frame that came on the wire before it has
    // been read too; without one (suppressed, or completed by the watchdog)
    // only a capture with nothing unread has.
    const std::int64_t wireNs = pTxBuffer != nullptr ? pTxBuffer->wireTimeNs : 0;
    inst.fSocCaughtUp = pTxBuffer == nullptr || wireNs != 0 || !edrv_rxWaiting();
    // lastWireNs only moves forward; a SoC without a wire time leaves it unchanged.
    inst.lastWireNs = std::max(inst.lastWireNs, wireNs);
    if (inst.presOwedTotal != 0)
        dllknode_judgeOwedPres(wireNs == 0 && inst.fSocCaughtUp ? edrv_getTimeNs() : inst.lastWireNs);
    // The SoC's completion drives the DLL state machine with an ASnd time-out event; a failure
    // becomes a warning, and the handler still reports success.
    tPlkError ret = dllkstatemachine_changeState(kNmtEventDllMeAsndTimeout, inst.nmtState);
    if (ret != kErrorOk)
        dllk_postWarning(ret, inst.dllState | 0x000A0000u);
    return kErrorOk;
}

tPlkError dllkframe_processTransmittedSoa(tTxFrameBuffer* pTxBuffer)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isRunning(inst.nmtState))
        return kErrorOk;
    const std::uint8_t slot = inst.curSentSoaReq;
    const std::uint8_t service = inst.aLastReqServiceId[slot];
    const unsigned int target = inst.aLastTargetNodeId[slot];
    const unsigned int ownNodeId = inst.dllConfigParam.nodeId;
    tPlkError ret = kErrorOk;

    if (inst.dllState == kDllStateMnReducedCycle)
    {
        inst.fSoaInFlight = false;
        // The slot opens when the SoA passed the interface (or, never seen
        // there, when it was sent) and closes its time-out later, on the
        // wire. Its handler is due then, however late the capture read the
        // SoA; an SoA never seen there (suppressed, or completed by the
        // watchdog) gives it its time from now.
        const std::int64_t now = edrv_getTimeNs();
        const std::int64_t wireNs = pTxBuffer != nullptr ? pTxBuffer->wireTimeNs : 0;
        // Example: wire time 1000, time-out 500 and now 1300 give slotClosedNs 1500 and a timer in
        // 200 ns, due at 1500. Read late at now 1700, the wait is clamped to 0. With no wire time,
        // the full 500 is waited from now.
        inst.slotOpenedNs = wireNs != 0 ? wireNs : pTxBuffer != nullptr ? pTxBuffer->sentTimeNs : now;
        const std::uint32_t timeoutNs = inst.dllConfigParam.asyncSlotTimeout;
        inst.slotClosedNs = timeoutNs != 0 ? inst.slotOpenedNs + timeoutNs : 0;
        const std::int64_t untilDueNs = std::max<std::int64_t>(wireNs != 0 ? inst.slotClosedNs - now : timeoutNs, 0);
        inst.slotDueNs = now + untilDueNs;
        // An invitation of this node sends its own frame now; an invitation of another node is
        // acknowledged in the CAL.
        if (service != kSoaServiceNoService && target == ownNodeId)
            ret = dllkframe_sendOwnInvitedFrame(slot, nullptr);
        else if (service != kSoaServiceNoService)
            ret = dllkcal_ackAsyncRequest(target, service);
        // Without an async slot time-out, no timer is armed and no cycle-finish event is posted
        // here.
        if (inst.dllConfigParam.asyncSlotTimeout != 0)
        {
            tPlkError retTimer = hrestimer_modifyTimer(&inst.timerHdlCycle, static_cast<std::uint64_t>(untilDueNs),
                                                       dllkframe_cbMnTimerCycle, 0, false);
            // A device that answers at once makes SoA frames faster than the
            // kernel event thread may take their events: one waiting
            // cycle-finish event stands for all of them, its work (the own
            // response frames, the error counters) is the same for one
            // round or several. Otherwise the kernel's own queue fills and
            // every other event posted to it is lost.
            if (retTimer == kErrorOk && !inst.fCycleFinishPosted.exchange(true))
            {
                retTimer = dllk_postEvent(EventTypeDllkCycleFinish);
                if (retTimer != kErrorOk)
                    inst.fCycleFinishPosted = false;
            }
            // The first error is kept, so the send or acknowledge result outranks the timer's.
            if (ret == kErrorOk)
                ret = retTimer;
        }
    }
    else
    {
        // Outside the reduced cycle, only other nodes' requests are acknowledged; the own frame is
        // not sent from here.
        if (service != kSoaServiceNoService && target != ownNodeId)
            ret = dllkcal_ackAsyncRequest(target, service);
        // In the full cycle with a sync node configured, fSyncProcessed allows one Sync event
        // while it stays set; this handler only sets it.
        if (inst.dllState == kDllStateMnFullCycle && inst.dllConfigParam.syncNodeId != 0 && !inst.fSyncProcessed)
        {
            inst.fSyncProcessed = true;
            tPlkError retSync = dllk_postEvent(EventTypeSync);
            if (ret == kErrorOk)
                ret = retSync;
        }
    }
    // Errors only become warnings tagged with the DLL state; the driver always sees success.
    if (ret != kErrorOk)
        dllk_postWarning(ret, inst.dllState | 0x000C0000u);
    return kErrorOk;
}

tPlkError dllkframe_processTransmittedNmtReq(tTxFrameBuffer* pTxBuffer)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isRunning(inst.nmtState) || pTxBuffer == nullptr)
        return kErrorOk;
    tPlkError ret = kErrorOk;
    tPlkFrame* pFrame = frameOf(pTxBuffer);
    // In MN cycle states, a sent NMT command is reported to the NMT MN module together with the
    // frame, its size capped at the largest frame.
    if (pFrame != nullptr && dllk_isMnCycleState(inst.nmtState) && pFrame->messageType == kMsgTypeAsnd &&
        pFrame->data.asnd.serviceId == kAsndServiceNmtCommand)
        ret = dllk_postEventArg(EventSinkNmtMnu, EventTypeNmtMnuNmtCmdSent, pFrame,
                                std::min(pTxBuffer->txFrameSize, kPlkFrameMaxSize));
    // The half is freed and a refill requested even when the report failed.
    tPlkError retRefill = refillAfterSend(pTxBuffer, kDllkTxBufNmtReq, inst.aTxBufferStateNmtReq, kDllAsyncReqPrioNmt);
    if (ret == kErrorOk)
        ret = retRefill;
    if (ret != kErrorOk)
        dllk_postWarning(ret, inst.dllState | 0x00040000u);
    return kErrorOk;
}

tPlkError dllkframe_processTransmittedNonPlk(tTxFrameBuffer* pTxBuffer)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (!dllk_isRunning(inst.nmtState) || pTxBuffer == nullptr)
        return kErrorOk;
    tPlkError ret = refillAfterSend(pTxBuffer, kDllkTxBufNonPlk, inst.aTxBufferStateNonPlk, kDllAsyncReqPrioGeneric);
    if (ret != kErrorOk)
        dllk_postWarning(ret, inst.dllState | 0x00060000u);
    return kErrorOk;
}

tPlkError dllkframe_cbMnTimerCycle(const tHresTimerEventArg* pEventArg)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    // Events from a timer other than the current cycle timer are ignored, as are all events while
    // the DLL is not running.
    if (pEventArg == nullptr || pEventArg->timerHdl != inst.timerHdlCycle || !dllk_isRunning(inst.nmtState))
        return kErrorOk;
    tPlkError ret = dllkstatemachine_changeState(kNmtEventDllMeSocTrig, inst.nmtState);
    if (ret != kErrorOk)
        dllk_postWarning(ret, 0x0500u | inst.dllState);
    return kErrorOk;
}

tPlkError dllkframe_cbCnTimer(const tHresTimerEventArg* pEventArg)
{
    tDllkLock lock;
    tDllkInstance& inst = dllkInstance_g;
    if (pEventArg == nullptr || pEventArg->timerHdl != inst.timerHdlCn || !dllk_isRunning(inst.nmtState))
        return kErrorOk;
    tPlkError ret = dllkstatemachine_changeState(kNmtEventDllCeFrameTimeout, inst.nmtState);
    // The CN timer is re-armed with the SoC time-out after each time-out event, unless that
    // time-out is 0 or the event failed.
    if (ret == kErrorOk && inst.socTimeoutNs != 0)
        ret = hrestimer_modifyTimer(&inst.timerHdlCn, inst.socTimeoutNs, dllkframe_cbCnTimer, 0, false);
    if (ret != kErrorOk)
        dllk_postWarning(ret, 0x0D00u | inst.dllState);
    return kErrorOk;
}
