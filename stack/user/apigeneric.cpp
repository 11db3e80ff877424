// The plk_ functions that initialise, create and destroy the stack.
#include <atomic>
#include <cstring>

#include "stack/os/target.h"
#include "stack/user/api.h"
#include "stack/user/ctrlu.h"
#include "stack/user/identu.h"
#include "stack/user/nmtu.h"

namespace
{

std::atomic<bool> fStackInitialized_l{false};

} // namespace

extern "C" {

tPlkError plk_initialize(void)
{
    tPlkError ret = target_init();
    if (ret != kErrorOk)
        return ret;
    ret = ctrlu_init();
    if (ret != kErrorOk)
    {
        target_cleanup();
        return ret;
    }
    if (memmap_init() != kErrorOk)
    {
        ctrlu_exit();
        target_cleanup();
        return kErrorNoResource;
    }
    return kErrorOk;
}

tPlkError plk_create(const tStackInitParam* pInitParam)
{
    tPlkError ret = ctrlu_checkKernelStackInfo();
    if (ret != kErrorOk)
        return ret;
    // The threads this creation starts ask for their priority afresh.
    target_resetRefusedPriorityThreads();
    ret = ctrlu_initStack(pInitParam);
    if (ret == kErrorOk)
        fStackInitialized_l = true;
    return ret;
}

tPlkError plk_destroy(void)
{
    fStackInitialized_l = false;
    return ctrlu_shutdownStack();
}

tPlkError plk_exit(void)
{
    // A failed creation has already undone itself, so only a created stack
    // needs shutting down here.
    if (fStackInitialized_l.exchange(false))
        ctrlu_shutdownStack();
    ctrlu_exit();
    memmap_shutdown();
    return target_cleanup();
}

tPlkError plk_init(const tStackInitParam* pInitParam)
{
    tPlkError ret = plk_initialize();
    if (ret != kErrorOk)
        return ret;
    return plk_create(pInitParam);
}

tPlkError plk_shutdown(void)
{
    tPlkError ret = plk_destroy();
    ctrlu_exit();
    memmap_shutdown();
    target_cleanup();
    return ret;
}

tPlkError plk_process(void)
{
    if (!ctrlu_stackIsInitialized())
        return kErrorStackNotInitialized;
    return ctrlu_processStack();
}

bool plk_checkKernelStack(void)
{
    if (!ctrlu_stackIsInitialized())
        return false;
    return ctrlu_checkKernelStack();
}

std::uint32_t plk_getVersion(void)
{
    return kPlkStackVersion;
}

const char* plk_getVersionString(void)
{
    return kPlkStackVersionString;
}

void plk_setLogHook(tStackLogHook pfnHook)
{
    stacklog_setHook(pfnHook);
}

std::uint32_t plk_getStackConfiguration(void)
{
    return ctrlu_getFeatureFlags();
}

tPlkError plk_getStackInfo(tPlkApiStackInfo* pStackInfo)
{
    if (pStackInfo == nullptr)
        return kErrorApiInvalidParam;
    tPlkApiStackInfo kernelInfo{};
    tPlkError ret = ctrlu_getKernelInfo(&kernelInfo);
    if (ret != kErrorOk)
        return ret;
    pStackInfo->userLibVersion = kPlkStackVersion;
    pStackInfo->userLibFeature = ctrlu_getFeatureFlags();
    pStackInfo->kernelLibVersion = kernelInfo.kernelLibVersion;
    pStackInfo->kernelLibFeature = kernelInfo.kernelLibFeature;
    return kErrorOk;
}

tPlkError plk_getEthMacAddr(std::uint8_t* pMacAddr)
{
    if (pMacAddr == nullptr)
        return kErrorApiInvalidParam;
    std::memcpy(pMacAddr, ctrlu_getEthMacAddr(), 6);
    return kErrorOk;
}

tPlkError plk_enumerateNetworkInterfaces(tNetIfId* pInterfaces, std::size_t* pNoInterfaces)
{
    if (pInterfaces == nullptr || pNoInterfaces == nullptr)
        return kErrorApiInvalidParam;
    return target_enumerateNetworkInterfaces(pInterfaces, pNoInterfaces);
}

tPlkError plk_execNmtCommand(tNmtEvent nmtEvent)
{
    if (!ctrlu_stackIsInitialized())
        return kErrorStackNotInitialized;
    return nmtu_postNmtEvent(nmtEvent);
}

tPlkError plk_getIdentResponse(unsigned int nodeId, const tIdentResponse** ppIdentResponse)
{
    if (!ctrlu_stackIsInitialized())
        return kErrorStackNotInitialized;
    if (nodeId == 0 || ppIdentResponse == nullptr)
        return kErrorApiInvalidParam;
    return identu_getIdentResponse(nodeId, ppIdentResponse);
}

} // extern "C"
