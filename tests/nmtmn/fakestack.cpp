/*
 * Stands in for the modules around the NMT MN module: each call is appended to the one global
 * World w and answered with kErrorOk, unless w holds another answer (syncAnswer, statusAnswer), a
 * frame has the wrong priority, or an ident or status request is already pending. Tests read w to
 * see frames, node operations, timers and events, and drive the module through the handlers it
 * registered, kept in asnd and nmtMnuHandler. reset() returns w to its defaults.
 */
#include "nmtmn/fakestack.h"

#include <cstring>

#include "stack/user/eventu.h"

namespace fake
{

World w;

void reset()
{
    // Destroying and reconstructing w in place restores every default initializer, such as
    // nextHandle 1 and mnState kNmtGsOff.
    w.~World();
    new (&w) World();
}

tTimerHdl findTimer(std::uint32_t nodeId, std::uint32_t kind)
{
    // The argument's low byte is the node ID and kind is tested as a bit; the first match in
    // handle order wins, and 0 means none, since handles start at 1.
    for (const auto& [hdl, timer] : w.timers)
        if ((timer.argument & 0xFF) == nodeId && (timer.argument & kind) != 0)
            return hdl;
    return 0;
}

namespace
{
std::vector<std::uint8_t> bytes(const void* p, std::size_t size)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + size);
}
} // namespace

} // namespace fake

using fake::w;

tPlkError eventu_postEvent(const tStackEvent* pEvent)
{
    w.posted.push_back({pEvent->eventType, pEvent->eventSink,
                        fake::bytes(pEvent->pEventArg, pEvent->eventArgSize)});
    return kErrorOk;
}

tPlkError eventu_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    tEventError record{};
    record.eventSource = source;
    record.errorCode = error;
    // At most sizeof(aErrorArg) bytes are kept; errors go to w.errors, not w.posted.
    std::memcpy(record.aErrorArg, pArg, std::min<std::size_t>(argSize, sizeof(record.aErrorArg)));
    w.errors.push_back({EventTypeError, EventSinkApi, fake::bytes(&record, sizeof(record))});
    return kErrorOk;
}

tPlkError eventu_registerHandler(tEventSink sink, tProcessEventCb pfnHandler)
{
    // Handlers for other sinks are accepted and dropped.
    if (sink == EventSinkNmtMnu)
        w.nmtMnuHandler = pfnHandler;
    return kErrorOk;
}

tPlkError timeru_deleteTimer(tTimerHdl* pHandle)
{
    // Erasing an unknown handle, such as 0, does nothing.
    w.timers.erase(*pHandle);
    *pHandle = 0;
    return kErrorOk;
}

tPlkError timeru_modifyTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument)
{
    // Each restart gets a new handle, so a restarted timer appears under a new key.
    w.timers.erase(*pHandle);
    *pHandle = w.nextHandle++;
    w.timers[*pHandle] = {timeoutMs, pArgument->argument};
    return kErrorOk;
}

tPlkError identu_reset(void)
{
    std::fill(std::begin(w.identWaiting), std::end(w.identWaiting), nullptr);
    return kErrorOk;
}

tPlkError identu_requestIdentResponse(unsigned int nodeId, tIdentuCbResponse pfnCbResponse)
{
    // Node 0 is recorded but never stored or blocked; any other node fails while its callback
    // waits, until identu_reset.
    if (nodeId != 0 && w.identWaiting[nodeId] != nullptr)
        return kErrorInvalidOperation;
    if (nodeId != 0)
        w.identWaiting[nodeId] = pfnCbResponse;
    w.identRequests.push_back(nodeId);
    return kErrorOk;
}

tPlkError statusu_reset(void)
{
    std::fill(std::begin(w.statusWaiting), std::end(w.statusWaiting), nullptr);
    return kErrorOk;
}

tPlkError statusu_requestStatusResponse(unsigned int nodeId, tStatusuCbResponse pfnCbResponse)
{
    // A set statusAnswer fails the request before anything is recorded.
    if (w.statusAnswer != kErrorOk)
        return w.statusAnswer;
    if (nodeId != 0 && w.statusWaiting[nodeId] != nullptr)
        return kErrorInvalidOperation;
    if (nodeId != 0)
        w.statusWaiting[nodeId] = pfnCbResponse;
    w.statusRequests.push_back(nodeId);
    return kErrorOk;
}

tPlkError dllucal_regAsndService(std::uint8_t serviceId, tDlluCbAsnd pfnDlluCbAsnd, eDllAsndFilter)
{
    w.asnd[serviceId] = pfnDlluCbAsnd;
    return kErrorOk;
}

tPlkError dllucal_sendAsyncFrame(const tFrameInfo* pFrameInfo, std::uint8_t priority)
{
    // Only NMT-priority frames are recorded; others fail with kErrorDllInvalidParam.
    if (priority != kDllAsyncReqPrioNmt)
        return kErrorDllInvalidParam;
    w.sentFrames.push_back(fake::bytes(pFrameInfo->pFrame, pFrameInfo->frameSize));
    return kErrorOk;
}

tPlkError dllucal_addNode(const tDllNodeOpParam* pNodeOpParam)
{
    w.added.push_back(*pNodeOpParam);
    return kErrorOk;
}

tPlkError dllucal_deleteNode(const tDllNodeOpParam* pNodeOpParam)
{
    w.deleted.push_back(*pNodeOpParam);
    return kErrorOk;
}

tPlkError dllucal_configNode(const tDllNodeInfo* pNodeInfo)
{
    w.configured.push_back(*pNodeInfo);
    return kErrorOk;
}

tPlkError dllucal_issueSyncRequest(const void* pSyncRequest, std::uint32_t size)
{
    // A set syncAnswer fails the request unrecorded.
    if (w.syncAnswer != kErrorOk)
        return w.syncAnswer;
    w.syncRequests.push_back(fake::bytes(pSyncRequest, size));
    return kErrorOk;
}

tPlkError nmtu_postNmtEvent(tNmtEvent nmtEvent)
{
    w.nmtEvents.push_back(nmtEvent);
    return kErrorOk;
}

tNmtState nmtu_getNmtState(void)
{
    return w.mnState;
}
