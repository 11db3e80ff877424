/*
 * Keeps the receive and transmit channel tables, each with a per-node look-up, and copies payload
 * bytes between frames and pdokcal's triple buffers. configureChannel needs the channels that
 * allocChannelMem made. Only a successful setupPdoBuffers sets fRunning, and configureChannel
 * clears it again, so nothing is copied until the buffers match the new offsets. Received frames
 * reach pdok_processRxPdo through an event that pdok_cbProcessRpdo posts. Transmit frames are
 * filled in place when the data link layer calls pdok_cbProcessTpdo.
 */
#include "stack/kernel/pdok.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "stack/common/ami.h"
#include "stack/common/frame.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/eventk.h"

namespace
{

// Frame bytes the PDO module reads and writes.
constexpr std::uint32_t kOffsetMsgType = 14;
constexpr std::uint32_t kOffsetDstNode = 15;
constexpr std::uint32_t kOffsetSrcNode = 16;
constexpr std::uint32_t kOffsetFlag1 = 18;
constexpr std::uint32_t kOffsetPdoVersion = 20;
constexpr std::uint32_t kOffsetPayloadSize = 22;
constexpr std::uint32_t kOffsetPayload = 24;

// Channel ids index channels; aLut maps a node id to up to six of those ids.
struct tPdoChannelSet
{
    std::vector<tPdoChannel> channels;
    tPdoklutEntry aLut[kPdoLutNodes];
};

struct tPdokInstance
{
    tPdoChannelSet rx;
    tPdoChannelSet tx;
    bool fRunning;
};

tPdokInstance instance_l;

void deleteAllPresFilters()
{
    tDllNodeOpParam op{};
    op.nodeId = kPdoChannelFree;
    op.opNodeType = kDllNodeOpTypeFilterPdo;
    dllk_deleteNode(&op);
}

tPlkError allocChannels(tPdoChannelSet& set, std::uint32_t count)
{
    // The look-up is cleared before the count is checked, so even a refused count leaves no node
    // pointing at a channel.
    pdoklut_clear(set.aLut, kPdoLutNodes);
    if (count > kPdoMaxChannels)
        return kErrorPdoInitError;
    try
    {
        set.channels.assign(count, tPdoChannel{});
    }
    catch (const std::bad_alloc&)
    {
        set.channels.clear();
        return kErrorPdoInitError;
    }
    for (tPdoChannel& channel : set.channels)
        channel.nodeId = kPdoChannelFree;
    return kErrorOk;
}

// A channel whose end is not past its start has size 0: offset 4 and next 12 give 8, while offset
// 12 and next 4 give 0.
std::uint32_t channelSize(const tPdoChannel& channel)
{
    return channel.nextChannelOffset > channel.offset ? channel.nextChannelOffset - channel.offset : 0;
}

// One size per channel, in channel-id order, which is the order pdokcal_initPdoMem lays the
// channels out in.
std::vector<std::uint32_t> channelSizes(const tPdoChannelSet& set)
{
    std::vector<std::uint32_t> sizes;
    for (const tPdoChannel& channel : set.channels)
        sizes.push_back(channelSize(channel));
    return sizes;
}

} // namespace

tPlkError pdok_init(void)
{
    instance_l.rx.channels.clear();
    instance_l.tx.channels.clear();
    pdoklut_clear(instance_l.rx.aLut, kPdoLutNodes);
    pdoklut_clear(instance_l.tx.aLut, kPdoLutNodes);
    instance_l.fRunning = false;
    tPlkError ret = pdokcal_init();
    if (ret != kErrorOk)
        return ret;
    return dllk_regTpdoHandler(pdok_cbProcessTpdo);
}

tPlkError pdok_exit(void)
{
    instance_l.fRunning = false;
    dllk_regTpdoHandler(nullptr);
    pdok_deAllocChannelMem();
    return pdokcal_exit();
}

tPlkError pdok_allocChannelMem(const tPdoAllocationParam* pAllocationParam)
{
    if (pAllocationParam == nullptr)
        return kErrorInvalidInstanceParam;
    deleteAllPresFilters();
    // A refused receive count returns here, leaving the transmit table and its look-up as they
    // were.
    tPlkError ret = allocChannels(instance_l.rx, pAllocationParam->rxPdoChannelCount);
    if (ret != kErrorOk)
        return ret;
    return allocChannels(instance_l.tx, pAllocationParam->txPdoChannelCount);
}

tPlkError pdok_deAllocChannelMem(void)
{
    deleteAllPresFilters();
    instance_l.rx.channels.clear();
    instance_l.tx.channels.clear();
    pdoklut_clear(instance_l.rx.aLut, kPdoLutNodes);
    pdoklut_clear(instance_l.tx.aLut, kPdoLutNodes);
    return kErrorOk;
}

tPlkError pdok_configureChannel(const tPdoChannelConf* pChannelConf)
{
    if (pChannelConf == nullptr)
        return kErrorInvalidInstanceParam;
    tPdoChannelSet& set = pChannelConf->fTx ? instance_l.tx : instance_l.rx;
    // channelId is 8 bits wide, so the count given to allocChannelMem is the only bound that can
    // refuse it.
    if (pChannelConf->channelId >= set.channels.size())
        return kErrorPdoNotExist;
    const tPdoChannel& channel = pChannelConf->pdoChannel;
    set.channels[pChannelConf->channelId] = channel;
    // A seventh channel of a node is not taken into the look-up.
    pdoklut_addChannel(set.aLut, channel.nodeId, pChannelConf->channelId);
    // Only receive channels of another node get a data link filter, which is deleted and then
    // added again; node 0 (the PReq) and free channels get none.
    if (!pChannelConf->fTx && channel.nodeId != 0 && channel.nodeId != kPdoChannelFree)
    {
        tDllNodeOpParam op{};
        op.nodeId = channel.nodeId;
        op.opNodeType = kDllNodeOpTypeFilterPdo;
        dllk_deleteNode(&op);
        dllk_addNode(&op);
    }
    instance_l.fRunning = false;
    return kErrorOk;
}

tPlkError pdok_setupPdoBuffers(std::uint32_t rxPdoMemSize, std::uint32_t txPdoMemSize)
{
    std::vector<std::uint32_t> rxSizes = channelSizes(instance_l.rx);
    std::vector<std::uint32_t> txSizes = channelSizes(instance_l.tx);
    // The buffers hold at least every configured channel.
    std::uint32_t rxTotal = 0;
    for (std::uint32_t size : rxSizes)
        rxTotal += size;
    std::uint32_t txTotal = 0;
    for (std::uint32_t size : txSizes)
        txTotal += size;
    // The requested size can only enlarge the part: receive channels of 8 and 4 bytes with
    // rxPdoMemSize 10 give max(10, 12) = 12 bytes.
    tPlkError ret = pdokcal_initPdoMem(rxSizes.data(), static_cast<std::uint32_t>(rxSizes.size()),
                                       std::max(rxPdoMemSize, rxTotal), txSizes.data(),
                                       static_cast<std::uint32_t>(txSizes.size()), std::max(txPdoMemSize, txTotal));
    if (ret != kErrorOk)
        return ret;
    instance_l.fRunning = true;
    return kErrorOk;
}

tPlkError pdok_processRxPdo(const std::uint8_t* pFrame, std::uint32_t frameSize)
{
    if (pFrame == nullptr || frameSize < kOffsetPayload)
        return kErrorOk;
    if (!instance_l.fRunning || (pFrame[kOffsetFlag1] & kPlkFrameFlag1Rd) == 0)
        return kErrorOk;
    // Node 0 in the look-up stands for the MN's PReq; any other frame is looked up by its source
    // node.
    unsigned nodeId = pFrame[kOffsetMsgType] == kMsgTypePreq ? 0 : pFrame[kOffsetSrcNode];
    std::uint32_t payloadSize = ami_getUint16Le(pFrame + kOffsetPayloadSize);
    // Never read behind the bytes that arrived, whatever the size field says.
    payloadSize = std::min(payloadSize, frameSize - kOffsetPayload);
    std::uint8_t frameVersion = pFrame[kOffsetPdoVersion];
    // The first free place, a version mismatch or a channel ending past the payload ends the loop,
    // so the node's later channels get nothing from this frame.
    for (unsigned entry = 0; entry < kPdoLutChannelsPerNode; ++entry)
    {
        std::uint8_t channelId = pdoklut_getChannel(instance_l.rx.aLut, entry, nodeId);
        if (channelId == kPdoLutFree || channelId >= instance_l.rx.channels.size())
            break;
        const tPdoChannel& channel = instance_l.rx.channels[channelId];
        // Only the high nibble is compared: frame version 0x23 fits channel mapping 0x2F, but 0x33
        // does not.
        if ((frameVersion & 0xF0) != (channel.mappingVersion & 0xF0))
            break;
        // Example: frameSize 40 caps the payload at 16 bytes; a channel with offset 4 and
        // nextChannelOffset 12 fits, and its 8 bytes are written from frame byte 28.
        if (payloadSize < channel.nextChannelOffset)
            break;
        pdokcal_writeRxPdo(channelId, pFrame + kOffsetPayload + channel.offset,
                           static_cast<std::uint16_t>(channelSize(channel)));
    }
    return kErrorOk;
}

tPlkError pdok_cbProcessRpdo(tFrameInfo* pFrameInfo)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr || pFrameInfo->frameSize < kOffsetPayload)
        return kErrorInvalidInstanceParam;
    const auto* pFrame = reinterpret_cast<const std::uint8_t*>(pFrameInfo->pFrame);
    // The payload-size field is the peer's word: never copy more than arrived.
    std::uint32_t size = ami_getUint16Le(pFrame + kOffsetPayloadSize) + kOffsetPayload;
    // A size field of 100 gives 124; a 60-byte frame then caps it at 60, and kEventMaxArgSize caps
    // it as well.
    size = std::min({size, pFrameInfo->frameSize, kEventMaxArgSize});
    return eventk_post(EventSinkPdokCal, EventTypePdoRx, pFrameInfo->pFrame, size);
}

tPlkError pdok_cbProcessTpdo(tFrameInfo* pFrameInfo, bool fReadyFlag)
{
    if (pFrameInfo == nullptr || pFrameInfo->pFrame == nullptr || pFrameInfo->frameSize < kOffsetPayload)
        return kErrorInvalidInstanceParam;
    auto* pFrame = reinterpret_cast<std::uint8_t*>(pFrameInfo->pFrame);
    // RD is set only after the payload and size are written, so a frame never shows ready with a
    // half-filled payload.
    pFrame[kOffsetFlag1] &= static_cast<std::uint8_t>(~kPlkFrameFlag1Rd);
    unsigned nodeId = pFrame[kOffsetMsgType] == kMsgTypePres ? 0 : pFrame[kOffsetDstNode];
    std::uint16_t size = 0;
    if (instance_l.fRunning)
    {
        for (unsigned entry = 0; entry < kPdoLutChannelsPerNode; ++entry)
        {
            std::uint8_t channelId = pdoklut_getChannel(instance_l.tx.aLut, entry, nodeId);
            if (channelId == kPdoLutFree || channelId >= instance_l.tx.channels.size())
                break;
            const tPdoChannel& channel = instance_l.tx.channels[channelId];
            if (pFrameInfo->frameSize < std::uint32_t{channel.nextChannelOffset} + kOffsetPayload)
            {
                // A channel that does not fit the frame sets the size back to 0, even if earlier
                // channels were already copied.
                size = 0;
                break;
            }
            // The version byte and the size end up as those of the last channel copied; the size
            // is that channel's nextChannelOffset, not the largest one.
            pFrame[kOffsetPdoVersion] = static_cast<std::uint8_t>(channel.mappingVersion);
            pdokcal_readTxPdo(channelId, pFrame + kOffsetPayload + channel.offset,
                              static_cast<std::uint16_t>(channelSize(channel)));
            size = channel.nextChannelOffset;
        }
    }
    ami_setUint16Le(pFrame + kOffsetPayloadSize, size);
    if (fReadyFlag)
        pFrame[kOffsetFlag1] |= kPlkFrameFlag1Rd;
    return kErrorOk;
}
