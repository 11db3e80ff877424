// Stack control of the user layer: starts and stops every module in a fixed
// order, brings the kernel layer up and down through the control channel,
// reacts to the MN's own NMT state changes by writing the initialisation
// values into the object dictionary, and turns the stack's notifications
// into API events for the application's one callback.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/user/api.h"

// Opens the control channel (kernel control running, no module started).
tPlkError ctrlu_init(void);
void ctrlu_exit(void);
// 0 when the kernel has the user layer's features and exactly its version;
// kErrorFeatureMismatch otherwise; kErrorNoResource when it cannot be asked.
tPlkError ctrlu_checkKernelStackInfo(void);
// Creates the stack from the record. A failing step undoes every step before
// it (the full shutdown runs), so nothing is left running; the API is
// enabled only after every step succeeded.
tPlkError ctrlu_initStack(const tStackInitParam* pInitParam);
// Disables the API, stops and joins the timer and user event threads, then
// stops every module and the kernel. Returns obdu_exit's result.
tPlkError ctrlu_shutdownStack(void);
tPlkError ctrlu_processStack(void);
bool ctrlu_checkKernelStack(void);
tPlkError ctrlu_getKernelInfo(tPlkApiStackInfo* pKernelInfo);
// 0 while the API is disabled, else the callback's answer.
tPlkError ctrlu_callUserEventCallback(tPlkApiEventType eventType, const tPlkApiEventArg* pEventArg);
const std::uint8_t* ctrlu_getEthMacAddr(void);
bool ctrlu_stackIsInitialized(void);
std::uint32_t ctrlu_getFeatureFlags(void);
