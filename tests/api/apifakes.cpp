/*
 * These fakes replace the stack modules that the API services call, for the API unit tests. Every
 * fake that stands for an outside action appends one line to world().calls, so a test can compare
 * the whole sequence. The DLL send and the PDO copies return world().answer, and fCreated and
 * fCfmRunning decide the stack and configuration-manager queries. The SDO fakes keep one
 * connection with handle 42 to node 1 and one pending transfer. An abort finishes that transfer at
 * once through the callback it was started with.
 */
#include "stack/user/sdocom.h"
#include "stack/user/api.h"

#include "apifakes.h"

#include <cstring>

#include "stack/user/cfmu.h"
#include "stack/user/ctrlu.h"
#include "stack/user/dllucal.h"
#include "stack/user/eventu.h"
#include "stack/user/nmtmnu.h"
#include "stack/user/pdou.h"
#include "stack/user/sdocom.h"
#include "stack/user/timesyncu.h"

namespace apitest
{

namespace
{
// This holds the last accepted transfer's parameters, whose callback and user argument the abort
// fake uses. reset() leaves it alone, but it is read only while fTransferRunning is set, and
// reset() clears that flag.
tSdoComTransParamByIndex pending_l;
// This is true while the connection is defined. It is kept outside World, so reset() clears it by
// hand.
bool fDefined_l = false;
}

World& world()
{
    static World w;
    return w;
}

// Assigning a new World resets every flag, list and answer to its default before each test.
void reset()
{
    world() = World{};
    fDefined_l = false;
}

} // namespace apitest

using apitest::world;

bool ctrlu_stackIsInitialized(void)
{
    return world().fCreated;
}

tPlkError ctrlu_callUserEventCallback(tPlkApiEventType eventType, const tPlkApiEventArg* pEventArg)
{
    // This records the event code and the SDO record from the argument, so a test can check what
    // the service raised.
    world().apiEvents.push_back({eventType, pEventArg->sdoInfo});
    return kErrorOk;
}

bool cfmu_isSdoRunning(unsigned int nodeId)
{
    // The configuration manager counts as running only for node 1, and only while the test sets
    // the flag.
    return nodeId == 1 && world().fCfmRunning;
}

// The handle is set to 42 even when the define is refused. A second define before an undefine
// gives kErrorSdoComHandleExists, which the services' tests treat as a reused connection.
tPlkError sdocom_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId, tSdoType protType)
{
    world().calls.push_back("define " + std::to_string(targetNodeId) + " " + std::to_string(protType));
    *pSdoComConHdl = 42;
    if (apitest::fDefined_l)
        return kErrorSdoComHandleExists;
    apitest::fDefined_l = true;
    return kErrorOk;
}

tPlkError sdocom_initTransferByIndex(const tSdoComTransParamByIndex* p)
{
    world().calls.push_back("transfer " + std::to_string(p->sdoComConHdl) + " " + std::to_string(p->index) + "/" +
                            std::to_string(p->subindex) + " access " + std::to_string(p->sdoAccessType) + " size " +
                            std::to_string(p->dataSize) +
                            (p->pMultiObjList != nullptr ? " objects " + std::to_string(p->multiObjCount) : ""));
    // A second transfer while one is pending is refused, and the call line is still recorded
    // first.
    if (world().fTransferRunning)
        return kErrorSdoComHandleBusy;
    apitest::pending_l = *p;
    world().fTransferRunning = true;
    return kErrorOk;
}

tPlkError sdocom_undefineConnection(tSdoComConHdl sdoComConHdl)
{
    world().calls.push_back("undefine " + std::to_string(sdoComConHdl));
    apitest::fDefined_l = false;
    return kErrorOk;
}

unsigned int sdocom_getNodeId(tSdoComConHdl sdoComConHdl)
{
    // Handle 42 maps to node 1 and every other handle to 0.
    return sdoComConHdl == 42 ? 1 : 0;
}

// When no transfer is pending, only the line is recorded. Otherwise the pending transfer's
// callback runs before this returns, with state kSdoComTransferTxAborted, the given abort code,
// node 1, the transfer's index and the caller's user argument, and its result becomes the result
// of the abort.
tPlkError sdocom_abortTransfer(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode)
{
    world().calls.push_back("abort " + std::to_string(sdoComConHdl));
    if (!world().fTransferRunning)
        return kErrorOk;
    world().fTransferRunning = false;
    tSdoComFinished done{};
    done.sdoComConHdl = sdoComConHdl;
    done.sdoComConState = kSdoComTransferTxAborted;
    done.abortCode = abortCode;
    done.nodeId = 1;
    done.targetIndex = apitest::pending_l.index;
    done.pUserArg = apitest::pending_l.pUserArg;
    return apitest::pending_l.pfnSdoFinishedCb(&done);
}

tPlkError dllucal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority)
{
    world().calls.push_back("send " + std::to_string(pFrameInfo->frameSize) + " priority " + std::to_string(priority));
    const auto* p = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame);
    // The frame's bytes are copied, so a test can check them after the caller's buffer is gone.
    world().lastFrame.assign(p, p + pFrameInfo->frameSize);
    return world().answer;
}

tPlkError dllucal_regAsndService(std::uint8_t serviceId, tDlluCbAsnd pfnDlluCbAsnd, eDllAsndFilter filter)
{
    world().calls.push_back("asnd " + std::to_string(serviceId) + " filter " + std::to_string(filter) +
                            (pfnDlluCbAsnd != nullptr ? " handler" : ""));
    return kErrorOk;
}

tPlkError eventu_postEvent(const tStackEvent* pEvent)
{
    std::uint32_t value = 0;
    // The first four bytes of the event argument are read as the value, so the argument must hold
    // at least four bytes.
    std::memcpy(&value, pEvent->pEventArg, sizeof(value));
    world().calls.push_back("event " + std::to_string(pEvent->eventType) + " to " +
                            std::to_string(pEvent->eventSink) + " value " + std::to_string(value));
    return kErrorOk;
}

tPlkError eventu_postError(tEventSource, tPlkError, std::size_t, const void*)
{
    return kErrorOk;
}

tPlkError nmtmnu_triggerStateChange(std::uint32_t nodeId, tNmtNodeCommand nodeCommand)
{
    world().calls.push_back("node " + std::to_string(nodeId) + " command " + std::to_string(nodeCommand));
    return kErrorOk;
}

tPlkError pdou_copyRxPdoToPi(void)
{
    world().calls.push_back("pdo rx");
    return world().answer;
}

tPlkError pdou_copyTxPdoFromPi(void)
{
    world().calls.push_back("pdo tx");
    return world().answer;
}

tPlkError timesyncu_waitSyncEvent(std::uint32_t)
{
    return kErrorOk;
}

tPlkError timesyncu_getSocTime(tPlkApiSocTimeInfo*)
{
    return kErrorOk;
}
