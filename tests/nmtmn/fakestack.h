// Fakes of the modules around the NMT MN module: the DLL user CAL, the
// ident/status requests, the NMT user module, user events and user timers.
// Each call is recorded; the tests answer requests by hand.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "stack/user/dllucal.h"
#include "stack/user/identu.h"
#include "stack/user/nmtu.h"
#include "stack/user/statusu.h"
#include "stack/user/syncu.h"
#include "stack/user/timeru.h"

namespace fake
{

struct Timer
{
    std::uint32_t timeoutMs;
    std::uint32_t argument;
};

struct Posted
{
    tEventType type;
    tEventSink sink;
    std::vector<std::uint8_t> arg;
};

struct World
{
    tNmtState mnState = kNmtGsOff;
    std::vector<std::vector<std::uint8_t>> sentFrames;     // as handed to the DLL
    std::vector<tNmtEvent> nmtEvents;
    std::vector<Posted> posted;
    std::vector<Posted> errors;                            // eventu_postError
    std::vector<tDllNodeOpParam> added;
    std::vector<tDllNodeOpParam> deleted;
    std::vector<tDllNodeInfo> configured;
    std::map<tTimerHdl, Timer> timers;                     // running timers
    tTimerHdl nextHandle = 1;
    tIdentuCbResponse identWaiting[256] = {};
    std::vector<std::uint32_t> identRequests;
    tStatusuCbResponse statusWaiting[256] = {};
    std::vector<std::uint32_t> statusRequests;
    std::vector<std::vector<std::uint8_t>> syncRequests;
    tPlkError syncAnswer = kErrorOk;                       // the DLL's answer to a SyncRequest
    tPlkError statusAnswer = kErrorOk;                     // the DLL's answer to a StatusRequest
    tDlluCbAsnd asnd[256] = {};
    tProcessEventCb nmtMnuHandler = nullptr;
};

extern World w;
void reset();

// The running timer whose argument has this kind bit for the node, or 0.
tTimerHdl findTimer(std::uint32_t nodeId, std::uint32_t kind);

} // namespace fake
