// Communication of the kernel control with the user layer's control.
//
// Both layers live in one process: commands arrive as direct calls, so no
// command is ever waiting here. What remains is the kernel status word and
// the initialisation record the user layer stores before it starts the
// kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"

// Kernel initialisation record (134 bytes).
struct tKernelInitParam
{
    std::uint8_t aMacAddress[6];      // all zero: the driver finds the interface's own
    char szEthDevName[128];           // zero-terminated interface name
};
static_assert(sizeof(tKernelInitParam) == 134, "kernel init record is 134 bytes");

// Kernel status words.
enum : std::uint16_t
{
    kCtrlStatusUnavailable  = 0,
    kCtrlStatusReady        = 1,
    kCtrlStatusRunning      = 2,
    kCtrlStatusUnchanged    = 3,
};

extern tKernelInitParam kernelInitParam_g;

tPlkError ctrlkcal_init(void);
void ctrlkcal_exit(void);
tPlkError ctrlkcal_process(void);
// Direct calls: never a waiting command (false).
bool ctrlkcal_getCmd(std::uint16_t* pCmd);
void ctrlkcal_sendReturn(std::uint16_t retVal);
void ctrlkcal_setStatus(std::uint16_t status);
std::uint16_t ctrlkcal_getStatus(void);
void ctrlkcal_updateHeartbeat(std::uint16_t heartbeat);
void ctrlkcal_storeInitParam(const tKernelInitParam* pInitParam);
tPlkError ctrlkcal_readInitParam(tKernelInitParam* pInitParam);
tPlkError ctrlkcal_readFileChunk(void* pFileChunkDesc, std::size_t bufferSize, void* pBuffer);
std::size_t ctrlkcal_getMaxFileChunkSize(void);
