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

} // namespace

const tDllCalFuncIntf* dllucalcircbuf_getInterface(void)
{
    // Reading and writing a connected ring is the same on both sides; only
    // who allocates and frees it differs.
    static const tDllCalFuncIntf* const pKernelIntf = dllkcalcircbuf_getInterface();
    static const tDllCalFuncIntf funcIntf = {addInstance, delInstance, pKernelIntf->pfnInsertDataBlock,
                                             pKernelIntf->pfnGetDataBlock, pKernelIntf->pfnGetDataBlockCount,
                                             pKernelIntf->pfnResetDataBlockQueue};
    return &funcIntf;
}
