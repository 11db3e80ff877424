// Control channel of the user layer to the kernel control, for both layers
// in one process: every command is a direct call into ctrlk.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/kernel/ctrlkcal.h"

tPlkError ctrlucal_init(void);
void ctrlucal_exit(void);
// kErrorShutdown when the kernel asks to stop, else 0.
tPlkError ctrlucal_process(void);
// Runs one kernel command; *pRetVal gets its 16-bit result word.
tPlkError ctrlucal_executeCmd(std::uint16_t cmd, std::uint16_t* pRetVal);
tPlkError ctrlucal_checkKernelStack(void);
std::uint16_t ctrlucal_getStatus(void);
// Counts up at every read: in one process the kernel is as alive as we are.
std::uint16_t ctrlucal_getHeartbeat(void);
void ctrlucal_storeInitParam(const tKernelInitParam* pInitParam);
tPlkError ctrlucal_readInitParam(tKernelInitParam* pInitParam);
