// High-resolution timers of the stack.
//
// Two one-shot or periodic timers served by one time-critical thread. A timer
// never fires sooner than 1 ms after it was set. Each setting of a timer gives
// it a new handle; the callback receives the handle of the setting that
// fired, so a user that kept the handle it was given can tell a stale tick
// from a current one and ignore the stale one. A periodic timer keeps to
// absolute deadlines (period after period), so the cycle does not drift.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"

// Handle: bits 28..31 the timer's index plus 1, bits 0..27 a generation count.
typedef std::uint32_t tTimerHdl;

struct tHresTimerEventArg;
typedef tPlkError (*tHresTimerCallback)(const tHresTimerEventArg* pEventArg);

// What a callback receives: a copy of the timer at the moment it fired.
struct tHresTimerEventArg
{
    tTimerHdl timerHdl;            // handle of the setting that fired
    std::uint32_t argument;        // given when the timer was set
    tHresTimerCallback pfnCallback;
    std::int64_t periodNs;         // 0 for a one-shot timer
    // kErrorOk, or the code of a periodic re-arm the system refused: the tick
    // still comes, the re-arm is retried within 1 ms, and the user reports it.
    tPlkError rearmError;
};

constexpr std::uint64_t kHresTimerMinTimeNs = 1000000;  // 1 ms floor

tPlkError hrestimer_init(void);
tPlkError hrestimer_exit(void);
tPlkError hrestimer_modifyTimer(tTimerHdl* pTimerHdl, std::uint64_t time, tHresTimerCallback pfnCallback,
                                std::uint32_t argument, bool fContinue);
tPlkError hrestimer_deleteTimer(tTimerHdl* pTimerHdl);
tPlkError hrestimer_controlExtSyncIrq(bool fEnable);
tPlkError hrestimer_setExtSyncIrqTime(std::uint64_t timeNs);

// For tests: the next count periodic re-arms fail as if the system refused them.
void hrestimer_failNextRearms(unsigned int count);
