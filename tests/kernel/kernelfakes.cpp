/*
 * Stands in for the kernel event module and for the DLL entry points that the modules under test
 * call, and keeps all of their state in fakes_g. eventk_postEvent copies each accepted event's
 * argument bytes into fakes_g.posted. The DLL functions record NMT state changes, node operations
 * and the PDO handlers registered with them. Posting results and dllk_process results come from
 * fakes_g, so a test can make them fail. kernelFakes_reset clears everything between cases, and
 * kernelFakes_posted picks events out by sink and type, in posting order.
 */
#include "kernelfakes.h"

#include <cstring>

#include "stack/kernel/eventk.h"

tKernelFakes fakes_g;

void kernelFakes_reset(void)
{
    fakes_g = tKernelFakes{};
}

std::vector<tPostedEvent> kernelFakes_posted(tEventSink sink, tEventType type)
{
    std::vector<tPostedEvent> result;
    for (const tPostedEvent& event : fakes_g.posted)
    {
        if (event.sink == sink && event.type == type)
            result.push_back(event);
    }
    return result;
}

tPlkError eventk_postEvent(const tStackEvent* pEvent)
{
    // A history entry is refused with historyPostResult even when postResult is kErrorOk, and a
    // refused event is not recorded.
    if (pEvent->eventType == EventTypeHistoryEntry && fakes_g.historyPostResult != kErrorOk)
        return fakes_g.historyPostResult;
    if (fakes_g.postResult != kErrorOk)
        return fakes_g.postResult;
    const auto* pArg = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    fakes_g.posted.push_back({pEvent->eventSink, pEvent->eventType,
                              std::vector<std::uint8_t>(pArg, pArg + pEvent->eventArgSize)});
    return kErrorOk;
}

tPlkError eventk_registerHandler(tEventSink, tProcessEventCb)
{
    return kErrorOk;
}

tPlkError dllk_process(const tStackEvent* pEvent)
{
    // Every event gets dllProcessResult back, but only NMT state changes are copied, sizeof the
    // change, into dllStateChanges.
    if (pEvent->eventType == EventTypeNmtStateChange)
    {
        tEventNmtStateChange change;
        std::memcpy(&change, pEvent->pEventArg, sizeof(change));
        fakes_g.dllStateChanges.push_back(change);
    }
    return fakes_g.dllProcessResult;
}

tPlkError dllk_deleteNode(const tDllNodeOpParam* pNodeOpParam)
{
    fakes_g.deletedNodes.push_back(*pNodeOpParam);
    return kErrorOk;
}

tPlkError dllk_addNode(const tDllNodeOpParam* pNodeOpParam)
{
    fakes_g.addedNodes.push_back(*pNodeOpParam);
    return kErrorOk;
}

tPlkError dllk_regRpdoHandler(tDllkCbProcessRpdo pfn)
{
    fakes_g.pfnRpdo = pfn;
    return kErrorOk;
}

tPlkError dllk_regTpdoHandler(tDllkCbProcessTpdo pfn)
{
    fakes_g.pfnTpdo = pfn;
    return kErrorOk;
}

tPlkError dllk_getCurrentCnNodeIdList(const std::uint8_t** ppCnNodeIdList)
{
    *ppCnNodeIdList = fakes_g.aCnNodeIdList;
    return kErrorOk;
}
