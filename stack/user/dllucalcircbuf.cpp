#include "stack/user/dllucalcircbuf.h"

namespace
{

// The kernel allocates the rings; this side connects to them.
tPlkError addInstance(tDllCalQueueInstance** ppInstance, std::uint32_t queue)
{
    return dllkcalcircbuf_openInstance(ppInstance, queue, false);
}

tPlkError delInstance(tDllCalQueueInstance* pInstance)
{
    return dllkcalcircbuf_closeInstance(pInstance, false);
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
