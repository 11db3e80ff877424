// User end of the DLL's transmit queues.
//
// The kernel DLL allocates the rings of its NMT, generic and sync request
// queues; the user layer connects to them by id and writes frames into them
// through the same six-operation table the kernel uses, so the queue
// implementation can be exchanged on both sides at once.
#pragma once

#include "stack/kernel/dllkcalcircbuf.h"

// Add instance connects (not allocates) the ring of the queue type:
// kErrorInvalidInstanceParam for an unknown type, kErrorNoResource when the
// ring is not there. Insert gives kErrorDllAsyncTxBufferFull on a full ring,
// get kErrorDllAsyncTxBufferEmpty on an empty one; a null instance
// kErrorInvalidInstanceParam.
const tDllCalFuncIntf* dllucalcircbuf_getInterface(void);
