/*
 * Owns the one PDO block, handles the PDO kernel's events and holds the kernel's side of the
 * triple buffers. pdokcal_initPdoMem allocates the block, builds the header in it and lays out the
 * channels. channelDesc hands out descriptors only while a header exists, so after cleanup every
 * read and write is refused. Configuration events are copied into local structs and passed to
 * pdok, and PdoRx events go to pdok_processRxPdo.
 */
#include "stack/kernel/pdokcal.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "stack/kernel/dllk.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/pdok.h"

// Set to the block by pdokcal_allocateMem and cleared only when that same block is freed.
std::uint8_t* pdokcalmem_pPdo_g = nullptr;

namespace
{

struct tPdokCalInstance
{
    std::uint8_t* pPdoMem;
    std::size_t memSize;
    tPdoMemHeader* pHeader;
    // Start of each of the three buffers; cleanup leaves these pointers as they are, and
    // channelDesc's pHeader check keeps them from being used afterwards.
    std::uint8_t* apBuffer[3];
};

tPdokCalInstance instance_l;

tPdoChannelDesc* channelDesc(bool fTx, unsigned int channelId)
{
    if (instance_l.pHeader == nullptr || channelId >= kPdoMaxChannels)
        return nullptr;
    return fTx ? &instance_l.pHeader->aTxDesc[channelId] : &instance_l.pHeader->aRxDesc[channelId];
}

bool fitsBuffer(const tPdoChannelDesc& desc, std::uint32_t size)
{
    // Widened to 64 bits so the sum cannot wrap; for example, offset 100 plus 20 bytes against a
    // 110-byte buffer is refused.
    return std::uint64_t{desc.channelOffset} + size <= instance_l.pHeader->pdoBufSize;
}

void layoutChannels(tPdoChannelDesc* pDesc, const std::uint32_t* pSizes, std::uint32_t count,
                    std::uint32_t* pOffset)
{
    // Offsets run on from the caller's offset, so receive sizes 8 and 4 followed by transmit size
    // 6 give offsets 0, 8 and 12; the indices start as the permutation 0, 1, 2 with no new-data
    // mark.
    for (std::uint32_t i = 0; i < count && i < kPdoMaxChannels; ++i)
    {
        pDesc[i].channelOffset = *pOffset;
        pDesc[i].readIdx = 0;
        pDesc[i].writeIdx = 1;
        pDesc[i].latestIdx = 2;
        pDesc[i].fNewData = 0;
        *pOffset += pSizes[i];
    }
}

} // namespace

tPlkError pdokcal_init(void)
{
    instance_l = tPdokCalInstance{};
    tPlkError ret = pdokcal_openMem();
    if (ret != kErrorOk)
        return ret;
    ret = eventk_registerHandler(EventSinkPdokCal, pdokcal_process);
    if (ret != kErrorOk)
        return ret;
    return dllk_regRpdoHandler(pdok_cbProcessRpdo);
}

tPlkError pdokcal_exit(void)
{
    dllk_regRpdoHandler(nullptr);
    pdokcal_cleanupPdoMem();
    return pdokcal_closeMem();
}

tPlkError pdokcal_process(const tStackEvent* pEvent)
{
    if (pEvent == nullptr)
        return kErrorInvalidEvent;
    const void* pArg = pEvent->pEventArg;
    // A null argument counts as size 0, so configuration events are refused with
    // kErrorEventWrongSize and a PdoRx frame is dropped by pdok_processRxPdo's size check.
    std::uint32_t argSize = pArg != nullptr ? pEvent->eventArgSize : 0;
    switch (pEvent->eventType)
    {
        case EventTypePdoRx:
            return pdok_processRxPdo(static_cast<const std::uint8_t*>(pArg), argSize);

        case EventTypePdokAlloc:
        {
            tPdoAllocationParam param;
            if (argSize < sizeof(param))
                return kErrorEventWrongSize;
            // Larger arguments are accepted and only their first bytes are used; memcpy reads them
            // whatever the argument's alignment.
            std::memcpy(&param, pArg, sizeof(param));
            return pdok_allocChannelMem(&param);
        }

        case EventTypePdokConfig:
        {
            tPdoChannelConf conf;
            if (argSize < sizeof(conf))
                return kErrorEventWrongSize;
            std::memcpy(&conf, pArg, sizeof(conf));
            return pdok_configureChannel(&conf);
        }

        case EventTypePdokSetupPdoBuf:
        {
            tPdoBufferSize sizes;
            if (argSize < sizeof(sizes))
                return kErrorEventWrongSize;
            std::memcpy(&sizes, pArg, sizeof(sizes));
            return pdok_setupPdoBuffers(sizes.rxPdoBufSize, sizes.txPdoBufSize);
        }

        default:
            return kErrorInvalidEvent;
    }
}

tPlkError pdokcal_openMem(void)
{
    return kErrorOk;
}

tPlkError pdokcal_closeMem(void)
{
    return kErrorOk;
}

tPlkError pdokcal_allocateMem(std::size_t memSize, std::uint8_t** ppPdoMem)
{
    auto* pMem = static_cast<std::uint8_t*>(std::calloc(1, memSize));
    if (pMem == nullptr)
        return kErrorNoResource;
    *ppPdoMem = pMem;
    pdokcalmem_pPdo_g = pMem;
    return kErrorOk;
}

tPlkError pdokcal_freeMem(std::uint8_t* pMem, std::size_t)
{
    if (pdokcalmem_pPdo_g == pMem)
        pdokcalmem_pPdo_g = nullptr;
    std::free(pMem);
    return kErrorOk;
}

tPlkError pdokcal_initPdoMem(const std::uint32_t* pRxChannelSizes, std::uint32_t rxChannelCount,
                             std::uint32_t rxPdoMemSize, const std::uint32_t* pTxChannelSizes,
                             std::uint32_t txChannelCount, std::uint32_t txPdoMemSize)
{
    // The old block is freed first, so after any error below no block exists and channelDesc
    // refuses all access.
    pdokcal_cleanupPdoMem();
    std::uint64_t bufSize = std::uint64_t{rxPdoMemSize} + txPdoMemSize;
    // Three buffers plus the 10252-byte header: 12 receive and 6 transmit bytes give bufSize 18
    // and memSize 3 * 18 + 10252 = 10306, with the buffers at bytes 10252, 10270 and 10288.
    std::uint64_t memSize = 3 * bufSize + sizeof(tPdoMemHeader);
    if (memSize > 0x7FFFFFFF)
        return kErrorNoResource;
    std::uint8_t* pMem = nullptr;
    tPlkError ret = pdokcal_allocateMem(memSize, &pMem);
    if (ret != kErrorOk)
        return ret;
    instance_l.pPdoMem = pMem;
    instance_l.memSize = memSize;
    // Placement new with {} zeroes the header and starts the lifetimes of the atomic descriptors
    // in the raw block.
    instance_l.pHeader = new (pMem) tPdoMemHeader{};
    instance_l.pHeader->pdoBufSize = static_cast<std::uint32_t>(bufSize);
    for (unsigned i = 0; i < 3; ++i)
        instance_l.apBuffer[i] = pMem + sizeof(tPdoMemHeader) + i * bufSize;
    std::uint32_t offset = 0;
    layoutChannels(instance_l.pHeader->aRxDesc, pRxChannelSizes, rxChannelCount, &offset);
    layoutChannels(instance_l.pHeader->aTxDesc, pTxChannelSizes, txChannelCount, &offset);
    return kErrorOk;
}

void pdokcal_cleanupPdoMem(void)
{
    if (instance_l.pPdoMem != nullptr)
        pdokcal_freeMem(instance_l.pPdoMem, instance_l.memSize);
    instance_l.pPdoMem = nullptr;
    instance_l.memSize = 0;
    instance_l.pHeader = nullptr;
}

tPlkError pdokcal_getPdoMemRegion(std::uint8_t** ppPdoMem, std::size_t* pMemSize)
{
    if (ppPdoMem == nullptr)
        return kErrorInvalidOperation;
    *ppPdoMem = instance_l.pPdoMem;
    if (pMemSize != nullptr)
        *pMemSize = instance_l.memSize;
    return kErrorOk;
}

tPlkError pdokcal_writeChannel(bool fTx, unsigned int channelId, const std::uint8_t* pData, std::uint32_t size)
{
    tPdoChannelDesc* pDesc = channelDesc(fTx, channelId);
    if (pDesc == nullptr || pData == nullptr)
        return kErrorInvalidInstanceParam;
    if (!fitsBuffer(*pDesc, size))
        return kErrorPdoLengthExceeded;
    // The writer's buffer is never the latest or the reader's, so the reader cannot see this copy
    // half done.
    std::memcpy(instance_l.apBuffer[pDesc->writeIdx] + pDesc->channelOffset, pData, size);
    // Example: writeIdx 1 and latestIdx 2 leave latestIdx 1 | kTripleBufNewData and writeIdx 2.
    pDesc->writeIdx = pDesc->latestIdx.exchange(pDesc->writeIdx | kTripleBufNewData) & kTripleBufIdxMask;
    return kErrorOk;
}

tPlkError pdokcal_readChannel(bool fTx, unsigned int channelId, std::uint8_t* pData, std::uint32_t size)
{
    tPdoChannelDesc* pDesc = channelDesc(fTx, channelId);
    if (pDesc == nullptr || pData == nullptr)
        return kErrorInvalidInstanceParam;
    if (!fitsBuffer(*pDesc, size))
        return kErrorPdoLengthExceeded;
    // Without the mark, the reader copies its previous buffer again; readIdx 0 and latestIdx 0x101
    // give readIdx 1 and latestIdx 0, which also clears the mark.
    if ((pDesc->latestIdx & kTripleBufNewData) != 0)
        pDesc->readIdx = pDesc->latestIdx.exchange(pDesc->readIdx) & kTripleBufIdxMask;
    std::memcpy(pData, instance_l.apBuffer[pDesc->readIdx] + pDesc->channelOffset, size);
    return kErrorOk;
}

tPlkError pdokcal_writeRxPdo(unsigned int channelId, const std::uint8_t* pPayload, std::uint16_t pdoSize)
{
    return pdokcal_writeChannel(false, channelId, pPayload, pdoSize);
}

tPlkError pdokcal_readTxPdo(unsigned int channelId, std::uint8_t* pPayload, std::uint16_t pdoSize)
{
    return pdokcal_readChannel(true, channelId, pPayload, pdoSize);
}
