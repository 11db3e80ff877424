// Kernel error handler.
//
// Counts the errors the data link layer reports: each error raises the
// cumulative count by 1 and, with a threshold set, the threshold count by 8;
// each good cycle lowers the threshold count by 1. A threshold count at or
// above the threshold becomes a history entry for the application and an NMT
// reaction: a cycle error for the node itself, or a CN taken out of the MN's
// cycle. With threshold 0 only the cumulative count moves.
#pragma once

#include "stack/common/eventdefs.h"
#include "stack/kernel/dllkseams.h"
#include "stack/kernel/errhndkcal.h"

constexpr std::uint16_t kErrHistoryEntryType = 0x3002;

tPlkError errhndk_init(void);
tPlkError errhndk_exit(void);
tErrorCounterObjects* errhndk_getMemPtr(void);
// Handler of EventSinkErrk (EventTypeDllError with a tDllErrorRecord).
tPlkError errhndk_process(const tStackEvent* pEvent);
// errhndk_postError, errhndk_decrementCounters and errhndk_resetCnError are
// declared in dllkseams.h, where the data link layer finds them.
