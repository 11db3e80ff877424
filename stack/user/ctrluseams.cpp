// TO BE REPLACED: stand-ins with weak linkage for modules not built yet (see
// ctrluseams.h). They keep the MN running through its own states:
// - the NMT MN stand-in keeps 0x1F8E/240, starts the reduced cycle at
//   pre-operational 1 and asks every CN of 0x1F81 for its IdentResponse while
//   the MN is in pre-operational 1 (again and again until it answers), then
//   once for its StatusResponse, and reports both as node events;
// - the NMT request stand-in sends plain NMT commands;
// - plk_setCdcBuffer hands the buffer to the loader;
// - everything else accepts and does nothing.
#include "stack/user/ctrluseams.h"

#include <cstdio>
#include <cstring>

#include "stack/kernel/ami.h"
#include "stack/kernel/frame.h"
#include "stack/user/ctrlu.h"
#include "stack/user/dllucal.h"
#include "stack/user/eventu.h"
#include "stack/user/identu.h"
#include "stack/user/obdcdc.h"
#include "stack/user/obdu.h"
#include "stack/user/statusu.h"

#define CTRLU_SEAM __attribute__((weak))

CTRLU_SEAM tPlkError pdou_init(void) { return kErrorOk; }
CTRLU_SEAM tPlkError pdou_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError pdou_registerEventPdoChangeCb(tPdouCbEventPdoChange) { return kErrorOk; }
CTRLU_SEAM tPlkError pdou_cbNmtStateChange(tEventNmtStateChange) { return kErrorOk; }
CTRLU_SEAM tPlkError pdou_cbObdAccess(tObdCbParam*) { return kErrorOk; }

CTRLU_SEAM tPlkError timesyncu_init(tSyncCb) { return kErrorOk; }
CTRLU_SEAM tPlkError timesyncu_exit(void) { return kErrorOk; }

CTRLU_SEAM tPlkError nmtcnu_init(unsigned int) { return kErrorOk; }
CTRLU_SEAM tPlkError nmtcnu_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError nmtcnu_registerCheckEventCb(tNmtCnuCbCheckEvent) { return kErrorOk; }
CTRLU_SEAM tPlkError nmtcnu_sendNmtRequestEx(unsigned int, tNmtCommand, const void*, std::uint32_t)
{
    return kErrorInvalidOperation;
}

namespace
{

struct tMnuSeam
{
    tNmtMnuCbNodeEvent pfnCbNodeEvent;
    bool fPreOp1;
};

tMnuSeam mnuSeam_l;

tPlkError identRequest(unsigned int nodeId);

tPlkError cbStatus(unsigned int nodeId, const std::uint8_t* pStatusResponse)
{
    if (pStatusResponse == nullptr || mnuSeam_l.pfnCbNodeEvent == nullptr)
        return kErrorOk;
    // Service data byte 2: the node's NMT state.
    auto state = static_cast<tNmtState>(0x0100 | pStatusResponse[2]);
    return mnuSeam_l.pfnCbNodeEvent(nodeId, kNmtNodeEventNmtState, state, 0, false);
}

tPlkError cbIdent(unsigned int nodeId, const tIdentResponse* pIdentResponse)
{
    if (!mnuSeam_l.fPreOp1)
        return kErrorOk;
    if (pIdentResponse == nullptr)
        return identRequest(nodeId);
    auto state = static_cast<tNmtState>(0x0100 | pIdentResponse->nmtStatus);
    if (mnuSeam_l.pfnCbNodeEvent != nullptr)
        mnuSeam_l.pfnCbNodeEvent(nodeId, kNmtNodeEventFound, state, 0, false);
    tPlkError ret = statusu_requestStatusResponse(nodeId, cbStatus);
    return ret == kErrorInvalidOperation ? kErrorOk : ret;
}

tPlkError identRequest(unsigned int nodeId)
{
    tPlkError ret = identu_requestIdentResponse(nodeId, cbIdent);
    return ret == kErrorInvalidOperation ? kErrorOk : ret;
}

void identifyAssignedNodes()
{
    std::uint8_t count = 0;
    tObdSize size = sizeof(count);
    if (obdu_readEntry(0x1F81, 0, &count, &size) != kErrorOk)
        return;
    for (unsigned nodeId = 1; nodeId <= count && nodeId < kNodeIdMn; ++nodeId)
    {
        std::uint32_t assignment = 0;
        size = sizeof(assignment);
        if (obdu_readEntry(0x1F81, nodeId, &assignment, &size) != kErrorOk)
            continue;
        if ((assignment & 0x3) == 0x3)   // exists, is a CN
            identRequest(nodeId);
    }
}

} // namespace

// Heartbeats, sent NMT commands and node commands need the real module.
CTRLU_SEAM tPlkError nmtmnu_processEvent(const tStackEvent*)
{
    return kErrorOk;
}

CTRLU_SEAM tPlkError nmtmnu_init(tNmtMnuCbNodeEvent pfnCbNodeEvent, tNmtMnuCbBootEvent)
{
    mnuSeam_l = tMnuSeam{pfnCbNodeEvent, false};
    return eventu_registerHandler(EventSinkNmtMnu, nmtmnu_processEvent);
}

CTRLU_SEAM tPlkError nmtmnu_exit(void)
{
    mnuSeam_l = tMnuSeam{};
    return eventu_registerHandler(EventSinkNmtMnu, nullptr);
}

CTRLU_SEAM tPlkError nmtmnu_cbNmtStateChange(tEventNmtStateChange nmtStateChange)
{
    std::uint8_t state = static_cast<std::uint8_t>(nmtStateChange.newNmtState & 0xFF);
    tPlkError ret = obdu_writeEntry(0x1F8E, kNodeIdMn, &state, sizeof(state));
    if (ret != kErrorOk)
        return ret;
    mnuSeam_l.fPreOp1 = nmtStateChange.newNmtState == kNmtMsPreOperational1;
    if (!mnuSeam_l.fPreOp1)
        return kErrorOk;
    identu_reset();
    statusu_reset();
    tStackEvent event{};
    event.eventSink = EventSinkDllk;
    event.eventType = EventTypeDllkStartReducedCycle;
    ret = eventu_postEvent(&event);
    if (ret == kErrorOk)
        identifyAssignedNodes();
    return ret;
}

CTRLU_SEAM tPlkError nmtmnu_requestNmtCommand(std::uint32_t nodeId, tNmtCommand nmtCommand,
                                             const void* pNmtCommandData, std::uint32_t dataSize)
{
    // A plain NMT command to the node: ASnd service 4, command at byte 18,
    // data from byte 20 (at most 32 bytes go on the wire).
    tPlkFrame frame{};
    std::memcpy(frame.aDstMac, kPlkMacAsnd, sizeof(frame.aDstMac));
    ami_setUint16Be(&frame.etherType, kEtherTypePlk);
    frame.messageType = kMsgTypeAsnd;
    frame.dstNodeId = static_cast<std::uint8_t>(nodeId);
    frame.srcNodeId = kNodeIdMn;
    frame.data.asnd.serviceId = 4;
    auto* pBytes = reinterpret_cast<std::uint8_t*>(&frame);
    pBytes[18] = nmtCommand;
    constexpr std::uint32_t kDataMax = 32;
    if (pNmtCommandData != nullptr)
        std::memcpy(pBytes + 20, pNmtCommandData, dataSize < kDataMax ? dataSize : kDataMax);
    tFrameInfo frameInfo{};
    frameInfo.frameSize = 20 + kDataMax;
    frameInfo.pFrame = &frame;
    return dllucal_sendAsyncFrame(&frameInfo, kDllAsyncReqPrioNmt);
}

CTRLU_SEAM tPlkError nmtmnu_triggerStateChange(std::uint32_t, tNmtNodeCommand) { return kErrorOk; }

CTRLU_SEAM tPlkError syncu_init(void) { return kErrorOk; }
CTRLU_SEAM tPlkError syncu_exit(void) { return kErrorOk; }

CTRLU_SEAM tPlkError sdocom_init(std::uint8_t, tSdoComObdAccess, tSdoComObdAccess) { return kErrorOk; }
CTRLU_SEAM tPlkError sdocom_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError sdoseq_setTimeout(std::uint32_t) { return kErrorOk; }

CTRLU_SEAM tPlkError cfmu_init(tCfmCbEventCnProgress, tCfmCbEventCnResult) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_exit(void) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_processNodeEvent(unsigned int, tNmtNodeEvent, tNmtState) { return kErrorOk; }
CTRLU_SEAM tPlkError cfmu_cbObdAccess(tObdCbParam*) { return kErrorOk; }

extern "C" CTRLU_SEAM tPlkError plk_setCdcBuffer(const std::uint8_t* pCdc, std::uint32_t cdcSize)
{
    if (!ctrlu_stackIsInitialized())
        return kErrorStackNotInitialized;
    obdcdc_setBuffer(pCdc, cdcSize);
    return kErrorOk;
}
