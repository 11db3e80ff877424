// TO BE REPLACED: stand-ins for the error handler and the time
// synchronisation, which do not exist yet. Weak, so the real modules'
// definitions win once they are linked; delete each stand-in when its
// module lands.
#include "stack/kernel/dllkseams.h"

#include "stack/kernel/eventk.h"

#define DLLK_SEAM __attribute__((weak))

DLLK_SEAM tPlkError errhndk_postError(const tDllErrorRecord* pDllErrorRecord)
{
    tStackEvent event{};
    event.eventType = EventTypeDllError;
    event.eventSink = EventSinkErrk;
    event.eventArgSize = sizeof(*pDllErrorRecord);
    event.pEventArg = const_cast<tDllErrorRecord*>(pDllErrorRecord);
    return eventk_postEvent(&event);
}

DLLK_SEAM tPlkError errhndk_decrementCounters(bool)
{
    return kErrorOk;
}

DLLK_SEAM tPlkError errhndk_resetCnError(unsigned int nodeId)
{
    return (nodeId >= 1 && nodeId <= kDllMaxNodes) ? kErrorOk : kErrorInvalidNodeId;
}

DLLK_SEAM tPlkError timesynck_setCycleTime(std::uint32_t, std::uint32_t)
{
    return kErrorOk;
}

DLLK_SEAM tPlkError timesynck_setSocTime(const tTimesynckSocTime*)
{
    return kErrorOk;
}

DLLK_SEAM tPlkError timesynck_getNetTime(tNetTime* pNetTime, bool* pfValid)
{
    if (pNetTime == nullptr || pfValid == nullptr)
        return kErrorNoResource;
    *pfValid = false;
    return kErrorOk;
}
