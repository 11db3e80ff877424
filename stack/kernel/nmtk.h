// NMT state machine of the kernel.
//
// Holds the node's NMT state and moves it on NMT events: events the data link
// layer sees on the wire (SoC, SoA, cycle errors), commanded resets and the
// internal events with which the user layer walks the node through boot-up.
// Every change is told first to the data link layer, synchronously on the
// kernel event thread, and then to the NMT user module as an event. When the
// data link layer refuses a change the node keeps its old state, so the two
// never disagree about it.
#pragma once

#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/nmtdefs.h"

tPlkError nmtk_init(void);
tPlkError nmtk_exit(void);
// Handler of EventSinkNmtk: EventTypeNmtEvent (one-byte NMT event) or
// EventTypeTimer (NMT event in byte 8 of the timer argument).
tPlkError nmtk_process(const tStackEvent* pEvent);
// The current state (for tests and diagnostics).
tNmtState nmtk_getNmtState(void);
