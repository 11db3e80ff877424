// Stand-ins for the kernel event module and the data link layer, so the
// modules around the data link layer can be tested alone and in step:
// posted events are recorded instead of queued, and the data link layer
// records what it is asked to do.
#pragma once

#include <cstdint>
#include <vector>

#include "stack/common/dlldefs.h"
#include "stack/common/eventdefs.h"
#include "stack/kernel/dllk.h"

struct tPostedEvent
{
    tEventSink sink;
    tEventType type;
    std::vector<std::uint8_t> arg;
};

struct tKernelFakes
{
    std::vector<tPostedEvent> posted;
    tPlkError postResult = kErrorOk;                 // of every post
    tPlkError historyPostResult = kErrorOk;          // of history entries only
    std::vector<tEventNmtStateChange> dllStateChanges;
    tPlkError dllProcessResult = kErrorOk;           // the DLL's answer to a state change
    std::vector<tDllNodeOpParam> deletedNodes;
    std::vector<tDllNodeOpParam> addedNodes;
    tDllkCbProcessRpdo pfnRpdo = nullptr;
    tDllkCbProcessTpdo pfnTpdo = nullptr;
    std::uint8_t aCnNodeIdList[kDllMaxNodes] = {};
};

extern tKernelFakes fakes_g;
void kernelFakes_reset(void);
// The events posted to one sink with one type.
std::vector<tPostedEvent> kernelFakes_posted(tEventSink sink, tEventType type);
