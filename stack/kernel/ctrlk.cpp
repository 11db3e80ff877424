#include "stack/kernel/ctrlk.h"

#include <cstring>

#include "stack/kernel/dllk.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/errhndk.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/nmtk.h"
#include "stack/kernel/pdok.h"
#include "stack/kernel/timesynck.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"
#include "stack/os/hrestimer.h"

namespace
{

struct tCtrlkInstance
{
    tKernelInitParam initParam;
    std::uint16_t heartbeat;
    std::uint32_t features;
    tCtrlkCmdCb pfnCmdCb;
};

tCtrlkInstance instance_l;

tPlkError initEdrv()
{
    tEdrvStartParam param{};
    std::memcpy(param.aMacAddr, instance_l.initParam.aMacAddress, sizeof(param.aMacAddr));
    // The record comes from the user layer: its name need not be terminated.
    instance_l.initParam.szEthDevName[sizeof(instance_l.initParam.szEthDevName) - 1] = '\0';
    param.pDevName = instance_l.initParam.szEthDevName;
    param.pfnRxHandler = dllkframe_processFrameReceived;
    tPlkError ret = edrv_init(&param);
    if (ret != kErrorOk)
        return ret;
    const std::uint8_t* pMac = edrv_getMacAddr();
    if (pMac != nullptr)
        std::memcpy(instance_l.initParam.aMacAddress, pMac, sizeof(instance_l.initParam.aMacAddress));
    ctrlkcal_storeInitParam(&instance_l.initParam);
    return kErrorOk;
}

tPlkError initEdrvCyclic()
{
    tPlkError ret = edrvcyclic_init();
    if (ret != kErrorOk)
        return ret;
    return edrvcyclic_regErrorHandler(dllk_cbCyclicError);
}

tPlkError initTimesynck()
{
    tPlkError ret = timesynck_init();
    if (ret != kErrorOk)
        return ret;
    dllk_regSyncHandler(timesynck_sendSyncEvent);
    return kErrorOk;
}

// The start order: each module finds the ones it needs already running.
typedef tPlkError (*tModuleStep)(void);
struct tKernelModule
{
    tModuleStep pfnInit;
    tModuleStep pfnExit;
};

constexpr tKernelModule kModules[] = {
    {eventk_init, eventk_exit},
    {nmtk_init, nmtk_exit},
    {hrestimer_init, hrestimer_exit},
    {dllk_init, dllk_exit},
    {initEdrv, edrv_exit},
    {initEdrvCyclic, edrvcyclic_exit},
    {initTimesynck, timesynck_exit},
    {dllkcal_init, dllkcal_exit},
    {pdok_init, pdok_exit},
    {errhndk_init, errhndk_exit},
};
constexpr std::size_t kEventkModule = 0;

// Stops every kernel module, started or not. The kernel event thread ends
// first, so no event handler runs while its module is taken down; the
// capture and timer threads find the data link layer cleared and do nothing.
void cleanupStack()
{
    eventk_exit();
    pdok_exit();
    nmtk_exit();
    dllk_exit();
    hrestimer_exit();
    dllkcal_exit();
    timesynck_exit();
    edrvcyclic_exit();
    edrv_exit();
    errhndk_exit();
}

// Stops the modules a failed start had started (those before the failing
// one), the kernel event thread first, the rest in reverse start order. A
// module that fails to start leaves nothing of its own running, and one that
// was running before (a second start) is not touched.
void stopStarted(std::size_t failedModule)
{
    if (failedModule > kEventkModule)
        kModules[kEventkModule].pfnExit();
    for (std::size_t i = failedModule; i-- > kEventkModule + 1;)
        kModules[i].pfnExit();
}

std::uint16_t initStack()
{
    ctrlkcal_readInitParam(&instance_l.initParam);
    for (std::size_t i = 0; i < sizeof(kModules) / sizeof(kModules[0]); ++i)
    {
        tPlkError ret = kModules[i].pfnInit();
        if (ret != kErrorOk)
        {
            // Nothing of a failed start lives on.
            stopStarted(i);
            return static_cast<std::uint16_t>(ret);
        }
    }
    return kErrorOk;
}

} // namespace

tPlkError ctrlk_init(tCtrlkCmdCb pfnCmdCb)
{
    instance_l = tCtrlkInstance{};
    tPlkError ret = ctrlkcal_init();
    if (ret != kErrorOk)
    {
        ctrlkcal_exit();
        return ret;
    }
    instance_l.features = kCtrlKernelFeatures;
    instance_l.heartbeat = 1;
    instance_l.pfnCmdCb = pfnCmdCb;
    return kErrorOk;
}

tPlkError ctrlk_exit(void)
{
    ctrlkcal_exit();
    instance_l = tCtrlkInstance{};
    return kErrorOk;
}

tPlkError ctrlk_process(void)
{
    std::uint16_t cmd = kCtrlNone;
    if (ctrlkcal_getCmd(&cmd))
    {
        std::uint16_t retVal = 0;
        std::uint16_t status = kCtrlStatusUnchanged;
        bool fExit = false;
        ctrlk_executeCmd(cmd, &retVal, &status, &fExit);
        ctrlkcal_sendReturn(retVal);
        if (fExit)
            return kErrorShutdown;
    }
    return ctrlkcal_process();
}

tPlkError ctrlk_executeCmd(std::uint16_t cmd, std::uint16_t* pRetVal, std::uint16_t* pStatus, bool* pfExit)
{
    if (pRetVal == nullptr)
        return kErrorInvalidInstanceParam;
    if (instance_l.pfnCmdCb != nullptr && instance_l.pfnCmdCb(cmd, pRetVal, pStatus, pfExit) != 0)
        return kErrorOk;

    std::uint16_t status = ctrlkcal_getStatus();
    bool fExit = false;
    switch (cmd)
    {
        case kCtrlInitStack:
            *pRetVal = initStack();
            status = kCtrlStatusRunning;
            break;
        case kCtrlCleanupStack:
            cleanupStack();
            *pRetVal = kErrorOk;
            status = kCtrlStatusReady;
            break;
        case kCtrlShutdown:
            cleanupStack();
            *pRetVal = kErrorOk;
            status = kCtrlStatusUnavailable;
            fExit = true;
            break;
        case kCtrlGetVersionHigh:
            *pRetVal = static_cast<std::uint16_t>(kCtrlKernelVersion >> 16);
            break;
        case kCtrlGetVersionLow:
            *pRetVal = static_cast<std::uint16_t>(kCtrlKernelVersion & 0xFFFF);
            break;
        case kCtrlGetFeaturesHigh:
            *pRetVal = static_cast<std::uint16_t>(instance_l.features >> 16);
            break;
        case kCtrlGetFeaturesLow:
            *pRetVal = static_cast<std::uint16_t>(instance_l.features & 0xFFFF);
            break;
        default:
            if (pfExit != nullptr)
                *pfExit = true;
            return kErrorGeneralError;
    }
    ctrlkcal_setStatus(status);
    if (pStatus != nullptr)
        *pStatus = status;
    if (pfExit != nullptr)
        *pfExit = fExit;
    return kErrorOk;
}

std::uint16_t ctrlk_updateHeartbeat(void)
{
    return instance_l.heartbeat++;
}

std::uint16_t ctrlk_getHeartbeat(void)
{
    return instance_l.heartbeat;
}

tPlkError ctrlk_readFileChunk(void* pFileChunkDesc, std::size_t bufferSize, void* pBuffer)
{
    if (pFileChunkDesc == nullptr || pBuffer == nullptr)
        return kErrorInvalidInstanceParam;
    return ctrlkcal_readFileChunk(pFileChunkDesc, bufferSize, pBuffer);
}

std::size_t ctrlk_getMaxFileChunkSize(void)
{
    return ctrlkcal_getMaxFileChunkSize();
}
