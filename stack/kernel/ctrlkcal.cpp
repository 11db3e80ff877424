/*
 * Keeps the kernel status word in an atomic, so callers on different threads always read or write
 * a whole value, and keeps the initialisation record in a global that is copied in and out whole.
 * The command, return, heartbeat and file-chunk functions do nothing: getCmd never reports a
 * command, and file chunks are refused with a maximum size of 0.
 */
#include "stack/kernel/ctrlkcal.h"

#include <atomic>
#include <cstring>

tKernelInitParam kernelInitParam_g;

namespace
{

// Unavailable until ctrlkcal_init sets Ready; ctrlkcal_exit sets it back to Unavailable.
std::atomic<std::uint16_t> status_l{kCtrlStatusUnavailable};

} // namespace

tPlkError ctrlkcal_init(void)
{
    status_l = kCtrlStatusReady;
    return kErrorOk;
}

void ctrlkcal_exit(void)
{
    status_l = kCtrlStatusUnavailable;
}

tPlkError ctrlkcal_process(void)
{
    return kErrorOk;
}

bool ctrlkcal_getCmd(std::uint16_t*)
{
    return false;
}

void ctrlkcal_sendReturn(std::uint16_t)
{
}

void ctrlkcal_setStatus(std::uint16_t status)
{
    status_l = status;
}

std::uint16_t ctrlkcal_getStatus(void)
{
    return status_l;
}

void ctrlkcal_updateHeartbeat(std::uint16_t)
{
}

void ctrlkcal_storeInitParam(const tKernelInitParam* pInitParam)
{
    // A null record is ignored and the stored record stays as it was.
    if (pInitParam != nullptr)
        std::memcpy(&kernelInitParam_g, pInitParam, sizeof(kernelInitParam_g));
}

tPlkError ctrlkcal_readInitParam(tKernelInitParam* pInitParam)
{
    if (pInitParam == nullptr)
        return kErrorInvalidInstanceParam;
    std::memcpy(pInitParam, &kernelInitParam_g, sizeof(*pInitParam));
    return kErrorOk;
}

tPlkError ctrlkcal_readFileChunk(void*, std::size_t, void*)
{
    return kErrorNoResource;
}

std::size_t ctrlkcal_getMaxFileChunkSize(void)
{
    return 0;
}
