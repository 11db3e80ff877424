// Calls the data link layer makes into kernel modules that sit beside it:
// the error handler (errhndk.cpp) and the time synchronisation
// (timesynck.cpp) define them; the DLL's tests put stand-ins in their place.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/nmtdefs.h"

// Error handler: posts EventTypeDllError with the record to EventSinkErrk.
tPlkError errhndk_postError(const tDllErrorRecord* pDllErrorRecord);
// Once per cycle, MN form in MN cycle states.
tPlkError errhndk_decrementCounters(bool fMnCycle);
// Clears a node's per-cycle state.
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

// Time synchronisation: the cycle length, each prepared SoC's time, and the
// net time once the user layer has given the system time.
tPlkError timesynck_setCycleTime(std::uint32_t cycleLenUs, std::uint32_t minSyncTimeUs);
tPlkError timesynck_setSocTime(const tTimesynckSocTime* pSocTime);
tPlkError timesynck_getNetTime(tNetTime* pNetTime, bool* pfValid);
