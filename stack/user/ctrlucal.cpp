/*
 * Forwards the user layer's control calls directly to the kernel control in the same process, with
 * status and init parameters kept by ctrlkcal and a local counter standing in for the kernel
 * heartbeat.
 */
#include "stack/user/ctrlucal.h"

#include "stack/kernel/ctrlk.h"

namespace
{

std::uint16_t heartbeat_l;

} // namespace

tPlkError ctrlucal_init(void)
{
    heartbeat_l = 0;
    return ctrlk_init(nullptr);
}

void ctrlucal_exit(void)
{
    ctrlk_exit();
}

tPlkError ctrlucal_process(void)
{
    // Any kernel processing error is turned into kErrorShutdown, so the caller loses the specific
    // error code.
    return ctrlk_process() != kErrorOk ? kErrorShutdown : kErrorOk;
}

tPlkError ctrlucal_executeCmd(std::uint16_t cmd, std::uint16_t* pRetVal)
{
    std::uint16_t retVal = 0;
    std::uint16_t status = kCtrlStatusUnchanged;
    tPlkError ret = ctrlk_executeCmd(cmd, &retVal, &status, nullptr);
    if (ret != kErrorOk)
        return ret;
    // Only a changed status is stored; kCtrlStatusUnchanged leaves the stored status as it is.
    if (status != kCtrlStatusUnchanged)
        ctrlkcal_setStatus(status);
    if (pRetVal != nullptr)
        *pRetVal = retVal;
    return kErrorOk;
}

tPlkError ctrlucal_checkKernelStack(void)
{
    return kErrorOk;
}

std::uint16_t ctrlucal_getStatus(void)
{
    return ctrlkcal_getStatus();
}

std::uint16_t ctrlucal_getHeartbeat(void)
{
    // Pre-increment, so the first read after ctrlucal_init returns 1; after 65535 the counter
    // wraps to 0.
    return ++heartbeat_l;
}

void ctrlucal_storeInitParam(const tKernelInitParam* pInitParam)
{
    ctrlkcal_storeInitParam(pInitParam);
}

tPlkError ctrlucal_readInitParam(tKernelInitParam* pInitParam)
{
    return ctrlkcal_readInitParam(pInitParam);
}
