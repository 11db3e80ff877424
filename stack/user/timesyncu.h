// Time synchronisation, user side.
//
// The kernel raises a sync signal every n-th cycle; this module passes it to
// the application's sync callback. On the first successful callback it hands
// the PC's wall-clock time to the kernel once, which then runs the MN's net
// time on from it. It also hands out the time of the last SoC.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/user/api.h"

// SoC time as the application gets it.
struct tPlkApiSocTimeInfo
{
    tNetTime netTime;
    std::uint64_t relTime;          // microseconds
    std::uint32_t fValidRelTime;
    std::uint8_t aFill[4];
};
static_assert(sizeof(tPlkApiSocTimeInfo) == 24, "SoC time information is 24 bytes");

// kErrorNoResource when the kernel's shared memory is missing.
tPlkError timesyncu_init(tSyncCb pfnSyncCb);
tPlkError timesyncu_exit(void);
// Returns at once (0); performs the first-sync step if still due.
tPlkError timesyncu_waitSyncEvent(std::uint32_t timeoutUs);
// kErrorNoResource for a null record or without shared memory.
tPlkError timesyncu_getSocTime(tPlkApiSocTimeInfo* pSocTime);
