// Kernel control: the kernel layer's one entry for the user layer's control.
//
// Starts every kernel module in a fixed order with the initialisation record
// the user layer stored, stops them again, and answers the version and
// feature questions with which the user layer checks that both layers belong
// together. A start that fails stops again what it started, so no thread or
// queue of a failed start lives on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/kernel/ctrlkcal.h"

enum eCtrlCmdType : std::uint16_t
{
    kCtrlNone               = 0,
    kCtrlInitStack          = 1,
    kCtrlCleanupStack       = 2,
    kCtrlShutdown           = 3,
    kCtrlGetVersionHigh     = 4,
    kCtrlGetVersionLow      = 5,
    kCtrlGetFeaturesHigh    = 6,
    kCtrlGetFeaturesLow     = 7,
};

constexpr std::uint32_t kCtrlKernelVersion  = 0x01000000;
constexpr std::uint32_t kCtrlKernelFeatures = 0x00000053;

// Optional handler that may take a command first (non-zero: taken).
typedef int (*tCtrlkCmdCb)(std::uint16_t cmd, std::uint16_t* pRetVal, std::uint16_t* pStatus,
                           bool* pfExit);

tPlkError ctrlk_init(tCtrlkCmdCb pfnCmdCb);
tPlkError ctrlk_exit(void);
tPlkError ctrlk_process(void);
// Runs one command; pStatus and pfExit may be null.
tPlkError ctrlk_executeCmd(std::uint16_t cmd, std::uint16_t* pRetVal, std::uint16_t* pStatus, bool* pfExit);
std::uint16_t ctrlk_updateHeartbeat(void);
std::uint16_t ctrlk_getHeartbeat(void);
tPlkError ctrlk_readFileChunk(void* pFileChunkDesc, std::size_t bufferSize, void* pBuffer);
std::size_t ctrlk_getMaxFileChunkSize(void);
