// The test engine's answers to the stack's node and state-change events, for
// quarvel-mnrun and the stack's network tests.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/nmtdefs.h"

namespace mnrun
{

// No configuration download in pre-operational 1 and no reset of a node in
// error: the engine decides those.
inline tPlkError nodeEventAnswer(std::uint32_t nodeEvent)
{
    switch (nodeEvent)
    {
        case kNmtNodeEventUpdateSw:
        case kNmtNodeEventCheckConf:
        case kNmtNodeEventUpdateConf:
        case kNmtNodeEventError:
            return kErrorReject;
        default:
            return kErrorOk;
    }
}

// The MN advances by itself only through the reset states to NotActive;
// every later step is the test's.
inline tPlkError stateChangeAnswer(std::uint8_t nmtEvent)
{
    switch (nmtEvent)
    {
        case kNmtEventSwReset:
        case kNmtEventResetConfig:
        case kNmtEventEnterResetApp:
        case kNmtEventEnterResetCom:
        case kNmtEventEnterResetConfig:
        case kNmtEventEnterMsNotActive:
            return kErrorOk;
        default:
            return kErrorReject;
    }
}

} // namespace mnrun
