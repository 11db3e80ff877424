// PDO memory shared by the kernel and the user layer, and the PDO kernel's
// events.
//
// One block: a header with a descriptor per channel, then three buffers that
// each hold every channel. Each channel is a triple buffer with one writer
// (kernel for receive channels, user layer for transmit channels) and one
// reader: the writer fills its buffer and swaps its index with the latest
// one; the reader takes the latest one when there is new data. The swaps
// are atomic and the three indices stay a permutation of 0, 1, 2, so a
// reader never sees a half-written channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stack/common/eventdefs.h"

constexpr unsigned kPdoMaxChannels = 256;

// One channel as the user layer configures it (16 bytes).
struct tPdoChannel
{
    std::uint32_t nodeId;               // 255: free; 0: the MN's PReq (receive) or own PRes (transmit)
    std::uint16_t offset;               // first payload byte
    std::uint16_t nextChannelOffset;    // payload byte behind the channel's data
    std::uint32_t mappingVersion;       // low byte goes to the frame's PDO version
    std::uint32_t mappObjectCount;      // user layer's, copied only
};
static_assert(sizeof(tPdoChannel) == 16, "PDO channel is 16 bytes");

constexpr std::uint32_t kPdoChannelFree = 255;

// Argument of EventTypePdokConfig.
struct tPdoChannelConf
{
    std::uint8_t channelId;
    std::uint8_t fTx;                   // 0 receive, 1 transmit
    std::uint8_t aFill[2];
    tPdoChannel pdoChannel;
};
static_assert(sizeof(tPdoChannelConf) == 20, "channel configuration is 20 bytes");

// Arguments of EventTypePdokAlloc and EventTypePdokSetupPdoBuf.
struct tPdoAllocationParam
{
    std::uint32_t rxPdoChannelCount;
    std::uint32_t txPdoChannelCount;
};
static_assert(sizeof(tPdoAllocationParam) == 8, "allocation is two counts");

struct tPdoBufferSize
{
    std::uint32_t rxPdoBufSize;
    std::uint32_t txPdoBufSize;
};
static_assert(sizeof(tPdoBufferSize) == 8, "buffer sizes are two words");

constexpr std::uint32_t kTripleBufNewData = 0x100;   // in a latest index
constexpr std::uint32_t kTripleBufIdxMask = 0x3;

struct tPdoChannelDesc
{
    std::atomic<std::uint32_t> channelOffset;   // in each buffer
    std::atomic<std::uint32_t> readIdx;
    std::atomic<std::uint32_t> writeIdx;
    std::atomic<std::uint32_t> latestIdx;
    std::atomic<std::uint8_t> fNewData;         // unused: the mark is in latestIdx
    std::uint8_t aFill[3];
};
static_assert(sizeof(tPdoChannelDesc) == 20, "channel descriptor is 20 bytes");

struct tPdoMemHeader
{
    std::uint32_t reserved;
    std::uint32_t pdoBufSize;                   // all channels of one buffer
    tPdoChannelDesc aRxDesc[kPdoMaxChannels];
    tPdoChannelDesc aTxDesc[kPdoMaxChannels];
    std::uint8_t aFill[4];
};
static_assert(sizeof(tPdoMemHeader) == 10252, "PDO memory header is 10252 bytes");

// The block (also published for the user layer).
extern std::uint8_t* pdokcalmem_pPdo_g;

tPlkError pdokcal_init(void);
tPlkError pdokcal_exit(void);
tPlkError pdokcal_process(const tStackEvent* pEvent);

tPlkError pdokcal_openMem(void);
tPlkError pdokcal_closeMem(void);
tPlkError pdokcal_allocateMem(std::size_t memSize, std::uint8_t** ppPdoMem);
tPlkError pdokcal_freeMem(std::uint8_t* pMem, std::size_t memSize);

// Lays out a new block for the channels of the PDO kernel module.
tPlkError pdokcal_initPdoMem(const std::uint32_t* pRxChannelSizes, std::uint32_t rxChannelCount,
                             std::uint32_t rxPdoMemSize, const std::uint32_t* pTxChannelSizes,
                             std::uint32_t txChannelCount, std::uint32_t txPdoMemSize);
void pdokcal_cleanupPdoMem(void);
tPlkError pdokcal_getPdoMemRegion(std::uint8_t** ppPdoMem, std::size_t* pMemSize);

// Kernel side of the triple buffers.
tPlkError pdokcal_writeRxPdo(unsigned int channelId, const std::uint8_t* pPayload, std::uint16_t pdoSize);
tPlkError pdokcal_readTxPdo(unsigned int channelId, std::uint8_t* pPayload, std::uint16_t pdoSize);

// Either side: write as the channel's writer, read as its reader. A size
// beyond the block gives kErrorPdoLengthExceeded.
tPlkError pdokcal_writeChannel(bool fTx, unsigned int channelId, const std::uint8_t* pData, std::uint32_t size);
tPlkError pdokcal_readChannel(bool fTx, unsigned int channelId, std::uint8_t* pData, std::uint32_t size);
