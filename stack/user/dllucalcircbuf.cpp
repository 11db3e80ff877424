#include "stack/user/dllucalcircbuf.h"

#include <new>

namespace
{

std::uint8_t ringOf(std::uint32_t queue)
{
    switch (queue)
    {
        case kDllCalQueueTxNmt: return kCircBufIdDllTxNmt;
        case kDllCalQueueTxGen: return kCircBufIdDllTxGen;
        case kDllCalQueueTxSync: return kCircBufIdDllTxSync;
        case kDllCalQueueTxVeth: return kCircBufIdVethTx;
        default: return kCircBufIdCount;
    }
}

tPlkError addInstance(tDllCalQueueInstance** ppInstance, std::uint32_t queue)
{
    if (ppInstance == nullptr)
        return kErrorInvalidInstanceParam;
    std::uint8_t ringId = ringOf(queue);
    if (ringId == kCircBufIdCount)
        return kErrorInvalidInstanceParam;
    auto* pInstance = new (std::nothrow) tDllCalQueueInstance{queue, nullptr};
    if (pInstance == nullptr)
        return kErrorNoResource;
    if (circbuf_connect(ringId, &pInstance->pCircBuf) != kCircBufOk)
    {
        delete pInstance;
        return kErrorNoResource;
    }
    *ppInstance = pInstance;
    return kErrorOk;
}

tPlkError delInstance(tDllCalQueueInstance* pInstance)
{
    if (pInstance == nullptr)
        return kErrorInvalidInstanceParam;
    circbuf_disconnect(pInstance->pCircBuf);
    delete pInstance;
    return kErrorOk;
}

tPlkError insertDataBlock(tDllCalQueueInstance* pInstance, const void* pData, std::uint32_t size)
{
    if (pInstance == nullptr)
        return kErrorInvalidInstanceParam;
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
    switch (circbuf_readData(pInstance->pCircBuf, pData, *pSize, &blockSize))
    {
        case kCircBufOk:
            *pSize = static_cast<std::uint32_t>(blockSize);
            return kErrorOk;
        case kCircBufNoReadableData:
            return kErrorDllAsyncTxBufferEmpty;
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

const tDllCalFuncIntf kFuncIntf = {addInstance, delInstance, insertDataBlock,
                                   getDataBlock, getDataBlockCount, resetDataBlockQueue};

} // namespace

const tDllCalFuncIntf* dllucalcircbuf_getInterface(void)
{
    return &kFuncIntf;
}
