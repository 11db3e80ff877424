// The engine's answers to the stack's API events: 0 lets the stack go on,
// kErrorReject suppresses its own follow-up.
//
// After a reset the MN runs through its reset states to MN not-active by
// itself; every later MN transition is posted by a test case. The MN neither
// configures the device (unless a test lets it, by clearing the skip flag)
// nor resets it after an error. One table, so the engine and the tools that
// drive the stack the way the engine does answer alike.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/nmtdefs.h"
#include "stack/user/api.h"

namespace Quarvel
{

// NMT state change: only the reset states and MN not-active go on by themselves.
inline tPlkError StateChangeAnswer(std::uint8_t nmtEvent)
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

// Boot event: only the end of boot step 1 goes on.
inline tPlkError BootEventAnswer(std::uint32_t bootEvent)
{
    return bootEvent == kNmtBootEventBootStep1Finished ? kErrorOk : kErrorReject;
}

// Node event: no configuration while `skipConfigCheck`, never a reset after an error.
inline tPlkError NodeEventAnswer(std::uint32_t nodeEvent, bool skipConfigCheck)
{
    if (nodeEvent == kNmtNodeEventCheckConf)
        return skipConfigCheck ? kErrorReject : kErrorOk;
    return nodeEvent == kNmtNodeEventError ? kErrorReject : kErrorOk;
}

inline tPlkError ApiEventAnswer(tPlkApiEventType code, const tPlkApiEventArg& arg, bool skipConfigCheck)
{
    switch (code)
    {
    case kPlkApiEventNmtStateChange:
        return StateChangeAnswer(arg.nmtStateChange.nmtEvent);
    case kPlkApiEventBoot:
        return BootEventAnswer(arg.boot.bootEvent);
    case kPlkApiEventNode:
        return NodeEventAnswer(arg.nodeEvent.nodeEvent, skipConfigCheck);
    default:
        return kErrorOk;
    }
}

} // namespace Quarvel
