// Data-block queues of the DLL over circular buffers.
//
// The DLL kernel CAL reaches its transmit queues through this table of six
// operations, so that the queue implementation can be exchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/kernel/circbuf.h"

// Queue kinds and their rings: 1 NMT (ring 5), 2 generic (ring 4),
// 3 sync requests (ring 6), 4 virtual Ethernet (ring 11, never created).
enum eDllCalQueue : std::uint32_t
{
    kDllCalQueueTxNmt       = 1,
    kDllCalQueueTxGen       = 2,
    kDllCalQueueTxSync      = 3,
    kDllCalQueueTxVeth      = 4,
};

struct tDllCalQueueInstance
{
    std::uint32_t queue;
    tCircBufInstance* pCircBuf;
};

struct tDllCalFuncIntf
{
    tPlkError (*pfnAddInstance)(tDllCalQueueInstance** ppInstance, std::uint32_t queue);
    tPlkError (*pfnDelInstance)(tDllCalQueueInstance* pInstance);
    tPlkError (*pfnInsertDataBlock)(tDllCalQueueInstance* pInstance, const void* pData, std::uint32_t size);
    tPlkError (*pfnGetDataBlock)(tDllCalQueueInstance* pInstance, void* pData, std::uint32_t* pSize);
    tPlkError (*pfnGetDataBlockCount)(tDllCalQueueInstance* pInstance, std::uint32_t* pCount);
    tPlkError (*pfnResetDataBlockQueue)(tDllCalQueueInstance* pInstance);
};

const tDllCalFuncIntf* dllkcalcircbuf_getInterface(void);

// Opens the instance of a queue kind over its ring: the kernel allocates the
// ring (fAllocate), the user side connects to it. An unknown kind or a null
// pointer gives kErrorInvalidInstanceParam, a failure kErrorNoResource.
tPlkError dllkcalcircbuf_openInstance(tDllCalQueueInstance** ppInstance, std::uint32_t queue,
                                      bool fAllocate);
// Frees (fAllocated) or disconnects the ring and deletes the instance.
tPlkError dllkcalcircbuf_closeInstance(tDllCalQueueInstance* pInstance, bool fAllocated);
