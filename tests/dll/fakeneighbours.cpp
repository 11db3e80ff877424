// Stand-ins for the error handler and the time synchronisation, so that the
// DLL's tests see its errors as events to EventSinkErrk and run without
// those modules.
#include "stack/kernel/dllkseams.h"

#include "stack/kernel/eventk.h"

tPlkError errhndk_postError(const tDllErrorRecord* pDllErrorRecord)
{
    tStackEvent event{};
    event.eventType = EventTypeDllError;
    event.eventSink = EventSinkErrk;
    event.eventArgSize = sizeof(*pDllErrorRecord);
    event.pEventArg = const_cast<tDllErrorRecord*>(pDllErrorRecord);
    return eventk_postEvent(&event);
}

tPlkError errhndk_decrementCounters(bool)
{
    return kErrorOk;
}

tPlkError errhndk_resetCnError(unsigned int nodeId)
{
    return (nodeId >= 1 && nodeId <= kDllMaxNodes) ? kErrorOk : kErrorInvalidNodeId;
}

tPlkError timesynck_setCycleTime(std::uint32_t, std::uint32_t)
{
    return kErrorOk;
}

tPlkError timesynck_setSocTime(const tTimesynckSocTime*)
{
    return kErrorOk;
}

tPlkError timesynck_getNetTime(tNetTime* pNetTime, bool* pfValid)
{
    if (pNetTime == nullptr || pfValid == nullptr)
        return kErrorNoResource;
    *pfValid = false;
    return kErrorOk;
}
