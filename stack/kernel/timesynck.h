// Kernel time synchronisation.
//
// Once per prepared cycle the data link layer hands over the SoC time, which
// the user layer can then read, and asks for the net time the user layer
// wrote once from the PC's clock. Every n-th cycle the application's sync
// callback runs, n being the smallest whole number of cycles that covers the
// minimum sync period.
#pragma once

#include <cstdint>

#include "stack/common/eventdefs.h"
#include "stack/kernel/dllkseams.h"

tPlkError timesynck_init(void);
tPlkError timesynck_exit(void);
// Handler of EventSinkTimesynck (EventTypePdokControlSync only).
tPlkError timesynck_process(const tStackEvent* pEvent);
// The data link layer's sync handler: the sync callback on every n-th call;
// its result (10: process data not ready) goes back to the data link layer.
tPlkError timesynck_sendSyncEvent(void);
// Sync divider (for tests).
std::uint32_t timesynck_getSyncDivider(void);
// timesynck_setCycleTime, timesynck_setSocTime and timesynck_getNetTime are
// declared in dllkseams.h, where the data link layer finds them.
