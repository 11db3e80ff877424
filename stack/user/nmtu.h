// NMT user module: the user layer's view of the local NMT state.
//
// The kernel NMT state machine reports every change of the local state; the
// module tells the one registered callback (the stack control) and then
// drives the states that advance on their own by posting the follow-up NMT
// event, configures the DLL's CN list at ResetConfiguration and runs the one
// NMT timer whose expiry becomes an NMT event for the kernel. A callback
// answer of kErrorReject holds the state machine where it is.
#pragma once

#include <cstdint>

#include "stack/common/dlldefs.h"
#include "stack/common/errordefs.h"
#include "stack/common/eventdefs.h"
#include "stack/common/nmtdefs.h"

typedef tPlkError (*tNmtuStateChangeCallback)(tEventNmtStateChange nmtStateChange);

// Clears the callback, the state and the timer handle; registers the
// handler of EventSinkNmtu. 0.
tPlkError nmtu_init(void);
// Clears the callback and deletes the NMT timer. 0.
tPlkError nmtu_exit(void);
tPlkError nmtu_registerStateChangeCb(tNmtuStateChangeCallback pfnNmtStateChangeCb);
// Posts EventTypeNmtEvent with the one-byte event to EventSinkNmtk.
tPlkError nmtu_postNmtEvent(tNmtEvent nmtEvent);
tNmtState nmtu_getNmtState(void);
// Handler of EventSinkNmtu: EventTypeNmtStateChange only (else
// kErrorNmtInvalidEvent); an unknown state gives kErrorNmtInvalidState.
tPlkError nmtu_processEvent(const tStackEvent* pEvent);
