/*
 * Forwards PDO configuration to the kernel PDO CAL as events on the EventSinkPdokCal sink and
 * calls the kernel channel functions for data. The only state it keeps is whether the kernel's PDO
 * memory has been confirmed; pdoucal_initPdoMem sets this and pdoucal_cleanupPdoMem clears it.
 */
#include "stack/user/pdoucal.h"

#include "stack/os/target.h"
#include "stack/user/eventu.h"

namespace
{

struct tPdouCalInstance
{
    bool fMemTaken;
};

tPdouCalInstance instance_l;

tPlkError postToPdokCal(tEventType type, const void* pArg, std::uint32_t argSize)
{
    return eventu_post(EventSinkPdokCal, type, pArg, argSize);
}

} // namespace

tPlkError pdoucal_init(void)
{
    instance_l = tPdouCalInstance{};
    return kErrorOk;
}

tPlkError pdoucal_exit(void)
{
    pdoucal_cleanupPdoMem();
    return kErrorOk;
}

tPlkError pdoucal_postPdokChannelAlloc(const tPdoAllocationParam* pAllocationParam)
{
    return postToPdokCal(EventTypePdokAlloc, pAllocationParam, sizeof(*pAllocationParam));
}

tPlkError pdoucal_postConfigureChannel(const tPdoChannelConf* pChannelConf)
{
    return postToPdokCal(EventTypePdokConfig, pChannelConf, sizeof(*pChannelConf));
}

tPlkError pdoucal_postSetupPdoBuffers(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize)
{
    tPdoBufferSize sizes{rxPdoMemSize, txPdoMemSize};
    return postToPdokCal(EventTypePdokSetupPdoBuf, &sizes, sizeof(sizes));
}

tPlkError pdoucal_initPdoMem(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize)
{
    pdoucal_cleanupPdoMem();
    // Three buffers per byte plus the header: rx 12 and tx 20 require 96 bytes plus
    // sizeof(tPdoMemHeader).
    const std::size_t wanted = 3 * (std::size_t{rxPdoMemSize} + txPdoMemSize) + sizeof(tPdoMemHeader);
    // The region is polled roughly once per millisecond, because the kernel builds it
    // asynchronously after the setup event.
    for (std::uint32_t waited = 0;; ++waited)
    {
        std::uint8_t* pMem = nullptr;
        std::size_t memSize = 0;
        if (pdokcal_getPdoMemRegion(&pMem, &memSize) == kErrorOk && pMem != nullptr && memSize >= wanted)
            break;
        if (waited >= kPdoucalMemWaitMs)
            return kErrorNoResource;
        target_msleep(1);
    }
    instance_l.fMemTaken = true;
    return kErrorOk;
}

void pdoucal_cleanupPdoMem(void)
{
    instance_l.fMemTaken = false;
}

bool pdoucal_isPdoMemTaken(void)
{
    return instance_l.fMemTaken;
}

tPlkError pdoucal_getRxPdo(unsigned int channelId, std::uint8_t* pData, std::uint32_t size)
{
    return pdokcal_readChannel(false, channelId, pData, size);
}

tPlkError pdoucal_setTxPdo(unsigned int channelId, const std::uint8_t* pData, std::uint32_t size)
{
    return pdokcal_writeChannel(true, channelId, pData, size);
}
