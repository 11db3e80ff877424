/*
 * Backs the DLL's transmit queues with circular buffers. Each queue kind maps to a ring ID and
 * size. The six operations in the exported table wrap the ring calls and turn their results into
 * stack error codes. The kernel side opens a queue by allocating its ring, while the user side
 * connects to a ring that already exists, and closing must use the same mode so the ring is either
 * freed or only disconnected. Instances are heap objects owned by whoever opened them and released
 * by the close call.
 */
#include "stack/kernel/dllkcalcircbuf.h"

#include <new>

namespace
{

// Ties a queue kind to the ring ID and ring size that openInstance passes to the circular-buffer
// layer.
struct tQueueRing
{
    std::uint32_t queue;
    std::uint8_t ringId;
    std::size_t size;
};

// Ring sizes are handed to circbuf_alloc as they stand; the sync-request ring is the smallest of
// the four.
const tQueueRing kQueueRings[] = {
    {kDllCalQueueTxNmt, kCircBufIdDllTxNmt, 32767},
    {kDllCalQueueTxGen, kCircBufIdDllTxGen, 32767},
    {kDllCalQueueTxSync, kCircBufIdDllTxSync, 8192},
    {kDllCalQueueTxVeth, kCircBufIdVethTx, 32768},
};

// Through the table the kernel always allocates the ring; connecting instead happens only when
// dllkcalcircbuf_openInstance is called directly with fAllocate false.
tPlkError addInstance(tDllCalQueueInstance** ppInstance, std::uint32_t queue)
{
    return dllkcalcircbuf_openInstance(ppInstance, queue, true);
}

tPlkError delInstance(tDllCalQueueInstance* pInstance)
{
    return dllkcalcircbuf_closeInstance(pInstance, true);
}

tPlkError insertDataBlock(tDllCalQueueInstance* pInstance, const void* pData, std::uint32_t size)
{
    if (pInstance == nullptr)
        return kErrorInvalidInstanceParam;
    // A full ring becomes kErrorDllAsyncTxBufferFull so callers can tell it apart from other ring
    // failures, which all map to kErrorNoResource.
    switch (circbuf_writeData(pInstance->pCircBuf, pData, size))
    {
        case kCircBufOk: return kErrorOk;
        case kCircBufBufferFull: return kErrorDllAsyncTxBufferFull;
        default: return kErrorNoResource;
    }
}

tPlkError getDataBlock(tDllCalQueueInstance* pInstance, void* pData, std::uint32_t* pSize)
{
    if (pInstance == nullptr || pSize == nullptr)
        return kErrorInvalidInstanceParam;
    std::size_t blockSize = 0;
    // *pSize is the room in pData on entry and the length of the block read on success; it is left
    // as it was on every failure.
    switch (circbuf_readData(pInstance->pCircBuf, pData, *pSize, &blockSize))
    {
        case kCircBufOk:
            *pSize = static_cast<std::uint32_t>(blockSize);
            return kErrorOk;
        case kCircBufNoReadableData:
            return kErrorDllAsyncTxBufferEmpty;
        case kCircBufReadSizeTooSmall:
            // A block no transmit buffer can hold would block the queue for good.
            circbuf_discardData(pInstance->pCircBuf);
            return kErrorNoResource;
        default:
            return kErrorNoResource;
    }
}

tPlkError getDataBlockCount(tDllCalQueueInstance* pInstance, std::uint32_t* pCount)
{
    if (pInstance == nullptr || pCount == nullptr)
        return kErrorInvalidInstanceParam;
    *pCount = circbuf_getDataCount(pInstance->pCircBuf);
    return kErrorOk;
}

tPlkError resetDataBlockQueue(tDllCalQueueInstance* pInstance)
{
    if (pInstance == nullptr)
        return kErrorInvalidInstanceParam;
    circbuf_reset(pInstance->pCircBuf);
    return kErrorOk;
}

// The initialiser order must follow the field order of tDllCalFuncIntf, because the function
// pointers are assigned by position.
const tDllCalFuncIntf kFuncIntf = {addInstance, delInstance, insertDataBlock,
                                   getDataBlock, getDataBlockCount, resetDataBlockQueue};

} // namespace

tPlkError dllkcalcircbuf_openInstance(tDllCalQueueInstance** ppInstance, std::uint32_t queue,
                                      bool fAllocate)
{
    if (ppInstance == nullptr)
        return kErrorInvalidInstanceParam;
    const tQueueRing* pRing = nullptr;
    // The loop does not stop at a match; the queue kinds in the table are distinct, so at most one
    // entry is found.
    for (const tQueueRing& ring : kQueueRings)
        if (ring.queue == queue)
            pRing = &ring;
    if (pRing == nullptr)
        return kErrorInvalidInstanceParam;
    // The instance exists before the ring is attached, so a ring failure deletes it again and
    // leaves *ppInstance unchanged.
    auto* pInstance = new (std::nothrow) tDllCalQueueInstance{queue, nullptr};
    if (pInstance == nullptr)
        return kErrorNoResource;
    tCircBufError ringResult = fAllocate
                                   ? circbuf_alloc(pRing->ringId, pRing->size, &pInstance->pCircBuf)
                                   : circbuf_connect(pRing->ringId, &pInstance->pCircBuf);
    if (ringResult != kCircBufOk)
    {
        delete pInstance;
        return kErrorNoResource;
    }
    *ppInstance = pInstance;
    return kErrorOk;
}

tPlkError dllkcalcircbuf_closeInstance(tDllCalQueueInstance* pInstance, bool fAllocated)
{
    if (pInstance == nullptr)
        return kErrorInvalidInstanceParam;
    // fAllocated must match how the instance was opened: the owner frees the ring, while a
    // connected side only disconnects from it.
    if (fAllocated)
        circbuf_free(pInstance->pCircBuf);
    else
        circbuf_disconnect(pInstance->pCircBuf);
    delete pInstance;
    return kErrorOk;
}

const tDllCalFuncIntf* dllkcalcircbuf_getInterface(void)
{
    return &kFuncIntf;
}
