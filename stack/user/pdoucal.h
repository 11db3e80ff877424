// PDO user CAL: the PDO events to the kernel and the user side of the PDO
// memory the kernel shares with this layer.
//
// Configuration goes to the kernel PDO module as events (channel counts, one
// event per channel, buffer sizes). The data itself lies in the kernel's PDO
// memory, one triple buffer per channel: the user layer is the writer of the
// transmit channels and the reader of the receive channels. It never keeps
// the block's address: every access goes through the kernel's channel
// functions, so a block the kernel rebuilt is never touched.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/kernel/pdokcal.h"

tPlkError pdoucal_init(void);
tPlkError pdoucal_exit(void);

tPlkError pdoucal_postPdokChannelAlloc(const tPdoAllocationParam* pAllocationParam);
tPlkError pdoucal_postConfigureChannel(const tPdoChannelConf* pChannelConf);
tPlkError pdoucal_postSetupPdoBuffers(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize);

// Waits, in steps of 1 ms and at most kPdoucalMemWaitMs, until the kernel
// has published a PDO memory of at least 3 * (rx + tx) + header bytes; then the
// memory counts as taken. kErrorNoResource when it never comes.
constexpr std::uint32_t kPdoucalMemWaitMs = 1000;
tPlkError pdoucal_initPdoMem(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize);
void pdoucal_cleanupPdoMem(void);
bool pdoucal_isPdoMemTaken(void);

// Reads a receive channel (newest complete data) / writes a transmit channel
// and marks it new for the kernel.
tPlkError pdoucal_getRxPdo(unsigned int channelId, std::uint8_t* pData, std::uint32_t size);
tPlkError pdoucal_setTxPdo(unsigned int channelId, const std::uint8_t* pData, std::uint32_t size);
