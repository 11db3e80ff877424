// User timers: one-shot millisecond timers for the user layer's modules.
//
// A fixed pool of 762 timers is kept in a delta list (each entry's time
// relative to the one before it) and served by a timer thread of its own.
// An expired timer arrives at its owner as an EventTypeTimer event for the
// sink the owner named, carrying the handle and the owner's argument.
//
// A handle is the pool index plus a generation that changes whenever the
// entry goes back to the pool. An owner compares the handle in a timer event
// with its current handle: after a delete or modify the old handle never
// matches again, even when the same entry was taken for the new timer; and a
// stale copy of a handle can never delete another owner's timer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"

// 0 means no timer.
typedef std::uint32_t tTimerHdl;

constexpr std::uint32_t kTimeruPoolSize = 762;
// Time-outs from this value on are refused.
constexpr std::uint32_t kTimeruMaxTimeoutMs = 0x7FFFFFFF;

// What the owner gives when it starts a timer.
struct tTimerArg
{
    std::uint32_t eventSink;   // tEventSink in the low byte
    std::uint32_t argument;    // comes back in the timer event
};
static_assert(sizeof(tTimerArg) == 8, "timer argument is two 32-bit words");

// Argument of the EventTypeTimer event.
struct tTimerEventArg
{
    tTimerHdl timerHdl;
    std::uint32_t reserved1;   // zero
    std::uint32_t argument;
    std::uint32_t reserved2;   // zero
};
static_assert(sizeof(tTimerEventArg) == 16, "timer event argument is 16 bytes");
static_assert(offsetof(tTimerEventArg, argument) == 8, "owner's argument at byte 8");

// Starts the timer thread; kErrorTimerThreadError when it cannot be started,
// kErrorNoResource while already initialised. Outstanding handles from
// before a timeru_exit stay stale.
tPlkError timeru_init(void);
// Stops and joins the thread, then empties the pool: every handle becomes
// stale. 0.
tPlkError timeru_exit(void);
// Stops and joins the timer thread only (no more expiries are posted); lets
// the stack stop posting before it shuts down the modules. Timers can still
// be started and deleted until timeru_exit.
void timeru_stopThread(void);

// Starts a timer of timeoutMs and writes its handle. kErrorTimerInvalidHandle
// for a null pHandle; kErrorTimerNoTimerCreated (handle left as it was) for a
// time-out above kTimeruMaxTimeoutMs, a null pArgument, when all 762 timers
// are in use or while the module is not initialised. The timer never
// expires before its time-out; one of 0 ms expires at the next pass.
tPlkError timeru_setTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument);
// Deletes the timer *pHandle holds (if any), then as timeru_setTimer; a
// refused start leaves the handle 0.
tPlkError timeru_modifyTimer(tTimerHdl* pHandle, std::uint32_t timeoutMs, const tTimerArg* pArgument);
// Deletes the timer and sets *pHandle to 0; an active timer's event is then
// never posted. kErrorTimerInvalidHandle for a null pHandle or a value that
// is no handle at all; a handle of 0 or a stale one (its timer already gone)
// gives 0 and touches no timer.
tPlkError timeru_deleteTimer(tTimerHdl* pHandle);
// Expires at most one due timer, as one pass of the timer thread.
tPlkError timeru_process(void);
