// Calls the data link layer makes into kernel modules that sit beside it:
// the error handler and the time synchronisation.
//
// dllkseams.cpp holds stand-ins with weak linkage so that the DLL links and
// runs on its own. TO BE REPLACED: when errhndk and timesynck land, they
// define these functions (same names and signatures) and the matching
// stand-ins are deleted from dllkseams.cpp.
#pragma once

#include <cstdint>

#include "stack/kernel/dlldefs.h"
#include "stack/kernel/nmtdefs.h"

// Error handler. Stand-in: posts EventTypeDllError with the record to
// EventSinkErrk, as the error handler itself does.
tPlkError errhndk_postError(const tDllErrorRecord* pDllErrorRecord);
// Once per cycle, MN form in MN cycle states. Stand-in: nothing.
tPlkError errhndk_decrementCounters(bool fMnCycle);
// Clears a node's per-cycle state. Stand-in: checks the node id only.
tPlkError errhndk_resetCnError(unsigned int nodeId);

// SoC time as the DLL hands it to the time synchronisation (24 bytes).
struct tTimesynckSocTime
{
    tNetTime netTime;
    std::uint64_t relTime;        // microseconds
    std::uint8_t fValidRelTime;
    std::uint8_t aFill[7];
};
static_assert(sizeof(tTimesynckSocTime) == 24, "SoC time is 24 bytes");

// Time synchronisation. Stand-ins: accept and report no valid net time.
tPlkError timesynck_setCycleTime(std::uint32_t cycleLenUs, std::uint32_t minSyncTimeUs);
tPlkError timesynck_setSocTime(const tTimesynckSocTime* pSocTime);
tPlkError timesynck_getNetTime(tNetTime* pNetTime, bool* pfValid);
