// PDO kernel and time synchronisation: channels and look-up, payload copies,
// triple buffers, the sync divider and the time records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "kernelfakes.h"
#include "stack/common/ami.h"
#include "stack/common/frame.h"
#include "stack/kernel/pdok.h"
#include "stack/kernel/timesynck.h"
#include "stack/kernel/timesynckcal.h"

namespace
{

tPdoChannelConf channelConf(std::uint8_t channelId, bool fTx, std::uint32_t nodeId, std::uint16_t first,
                            std::uint16_t end, std::uint8_t version = 0x20)
{
    // first and end become the channel's offset and the offset of the next channel, so its size is
    // end - first; for example, 2 and 6 give 4 bytes. version is the mapping version, 0x20 unless
    // given.
    tPdoChannelConf conf{};
    conf.channelId = channelId;
    conf.fTx = fTx ? 1 : 0;
    conf.pdoChannel.nodeId = nodeId;
    conf.pdoChannel.offset = first;
    conf.pdoChannel.nextChannelOffset = end;
    conf.pdoChannel.mappingVersion = version;
    return conf;
}

// A PReq or PRes with the given payload size field, payload bytes 0, 1, 2...
std::vector<std::uint8_t> pdoFrame(std::uint8_t msgType, std::uint8_t srcNode, std::uint16_t payloadSize,
                                   bool fRd, std::uint8_t version = 0x20, std::size_t frameSize = 0)
{
    // The frame is 24 header bytes plus payloadSize unless frameSize is given, which lets the size
    // field at bytes 22 and 23 claim more than the frame holds. Byte 15 gets 1 for a PReq and 255
    // otherwise. Payload byte k holds k + 1, so a 12-byte payload reads 1 to 12.
    std::vector<std::uint8_t> frame(frameSize != 0 ? frameSize : 24u + payloadSize);
    frame[14] = msgType;
    frame[15] = msgType == kMsgTypePreq ? 1 : 255;
    frame[16] = srcNode;
    frame[18] = fRd ? kPlkFrameFlag1Rd : 0;
    frame[20] = version;
    ami_setUint16Le(&frame[22], payloadSize);
    for (std::size_t i = 24; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i - 24 + 1);
    return frame;
}

class PdokTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fakes are reset before pdok_init, so the handlers it registers with the DLL land in
        // a clean record.
        kernelFakes_reset();
        ASSERT_EQ(pdok_init(), kErrorOk);
    }
    void TearDown() override
    {
        pdok_exit();
    }

    // One receive channel (0) and one transmit channel (0), set up and running.
    void setUpChannels(const tPdoChannelConf& rx, const tPdoChannelConf& tx)
    {
        // The order matters: memory for one receive and one transmit channel first, then both
        // configurations, then 64-byte receive and transmit buffers. Copying only starts after
        // this last step.
        tPdoAllocationParam alloc{1, 1};
        ASSERT_EQ(pdok_allocChannelMem(&alloc), kErrorOk);
        ASSERT_EQ(pdok_configureChannel(&rx), kErrorOk);
        ASSERT_EQ(pdok_configureChannel(&tx), kErrorOk);
        ASSERT_EQ(pdok_setupPdoBuffers(64, 64), kErrorOk);
    }

    std::array<std::uint8_t, 12> readRx()
    {
        // The array starts zeroed, so it stays zero when no payload has been copied into receive
        // channel 0.
        std::array<std::uint8_t, 12> data{};
        pdokcal_readChannel(false, 0, data.data(), 12);
        return data;
    }
};

TEST_F(PdokTest, HandlersAreRegisteredWithTheDll)
{
    EXPECT_EQ(fakes_g.pfnRpdo, pdok_cbProcessRpdo);
    EXPECT_EQ(fakes_g.pfnTpdo, pdok_cbProcessTpdo);
    // pdok_exit hands null pointers to the DLL. Init is run again so the fixture's TearDown exits
    // a running module.
    pdok_exit();
    EXPECT_EQ(fakes_g.pfnRpdo, nullptr);
    EXPECT_EQ(fakes_g.pfnTpdo, nullptr);
    pdok_init();
}

TEST(Pdoklut, SixChannelsPerNode)
{
    tPdoklutEntry lut[kPdoLutNodes];
    pdoklut_clear(lut, kPdoLutNodes);
    // Each node has six channel slots, so the seventh add and an add for node 255 both return 1.
    // Lookup index 5 on node 1 finds channel 5, while index 6, or any index on node 2, which has
    // no channels, gives kPdoLutFree.
    for (std::uint8_t ch = 0; ch < 6; ++ch)
        EXPECT_EQ(pdoklut_addChannel(lut, 1, ch), 0);
    EXPECT_EQ(pdoklut_addChannel(lut, 1, 6), 1);
    EXPECT_EQ(pdoklut_addChannel(lut, 255, 0), 1);
    EXPECT_EQ(pdoklut_getChannel(lut, 5, 1), 5);
    EXPECT_EQ(pdoklut_getChannel(lut, 6, 1), kPdoLutFree);
    EXPECT_EQ(pdoklut_getChannel(lut, 0, 2), kPdoLutFree);
}

TEST_F(PdokTest, ChannelConfigurationLimitsAndFilters)
{
    // Two receive channels and one transmit channel are allocated, so receive id 2 and transmit id
    // 1 are out of range.
    tPdoAllocationParam alloc{2, 1};
    ASSERT_EQ(pdok_allocChannelMem(&alloc), kErrorOk);
    tPdoChannelConf rx = channelConf(2, false, 1, 0, 4);
    EXPECT_EQ(pdok_configureChannel(&rx), kErrorPdoNotExist);
    tPdoChannelConf tx = channelConf(1, true, 1, 0, 4);
    EXPECT_EQ(pdok_configureChannel(&tx), kErrorPdoNotExist);
    // deletedNodes is cleared so only the deletion from the next configuration is counted.
    // addedNodes is not cleared, so its single entry also shows that the refused configurations
    // added no filter.
    fakes_g.deletedNodes.clear();
    rx.channelId = 1;
    EXPECT_EQ(pdok_configureChannel(&rx), kErrorOk);
    // The node's PRes filter is set anew.
    ASSERT_EQ(fakes_g.addedNodes.size(), 1u);
    EXPECT_EQ(fakes_g.addedNodes[0].nodeId, 1u);
    EXPECT_EQ(fakes_g.addedNodes[0].opNodeType, kDllNodeOpTypeFilterPdo);
    EXPECT_EQ(fakes_g.deletedNodes.size(), 1u);
    // Asking for one receive channel more than kPdoMaxChannels fails the allocation.
    tPdoAllocationParam tooMany{kPdoMaxChannels + 1, 0};
    EXPECT_EQ(pdok_allocChannelMem(&tooMany), kErrorPdoInitError);
}

TEST_F(PdokTest, ReceivedPayloadGoesToTheNodesChannels)
{
    setUpChannels(channelConf(0, false, 1, 0, 12), channelConf(0, true, 1, 0, 4));
    const std::array<std::uint8_t, 12> zero{};
    std::array<std::uint8_t, 12> expected{};
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<std::uint8_t>(i + 1);

    struct tCase
    {
        const char* name;
        std::vector<std::uint8_t> frame;
        bool fCopied;
    };
    // The frames run in order against the same channel and only the last one is copied, so each
    // zero read shows that its frame copied nothing. Copying needs RD, a payload of at least 12
    // bytes, the same high nibble of the mapping version (0x2F matches 0x20, 0x30 does not), node
    // 1 as source, and a size field that fits the frame; the fifth case claims 1000 bytes when
    // only 8 are present.
    const tCase cases[] = {
        {"without RD", pdoFrame(kMsgTypePres, 1, 12, false), false},
        {"payload shorter than the channel", pdoFrame(kMsgTypePres, 1, 10, true), false},
        {"other major mapping version", pdoFrame(kMsgTypePres, 1, 12, true, 0x30), false},
        {"other node", pdoFrame(kMsgTypePres, 2, 12, true), false},
        {"size field larger than the frame", pdoFrame(kMsgTypePres, 1, 1000, true, 0x20, 24 + 8), false},
        {"other minor mapping version", pdoFrame(kMsgTypePres, 1, 12, true, 0x2F), true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pdok_processRxPdo(c.frame.data(), static_cast<std::uint32_t>(c.frame.size())), kErrorOk);
        EXPECT_EQ(readRx(), c.fCopied ? expected : zero);
    }
}

TEST_F(PdokTest, PreqPayloadGoesToChannelOfNodeZero)
{
    setUpChannels(channelConf(0, false, 0, 0, 12), channelConf(0, true, 1, 0, 4));
    // A receive channel for node 0 takes a PReq's payload whatever its source node, here 240. Byte
    // 11 reading 12 shows that all 12 bytes arrived.
    std::vector<std::uint8_t> frame = pdoFrame(kMsgTypePreq, 240, 12, true);
    pdok_processRxPdo(frame.data(), static_cast<std::uint32_t>(frame.size()));
    EXPECT_EQ(readRx()[11], 12);
}

TEST_F(PdokTest, RpdoHandlerPostsNoMoreThanArrived)
{
    // The posted argument holds the frame up to 24 + size field bytes, limited by frameSize:
    // min(60, 24 + 1400) = 60 here, and min(1514, 24 + 8) = 32 for the large frame below.
    std::vector<std::uint8_t> frame = pdoFrame(kMsgTypePres, 1, 1400, true, 0x20, 60);
    tFrameInfo info{};
    info.frameSize = 60;
    info.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
    EXPECT_EQ(pdok_cbProcessRpdo(&info), kErrorOk);
    std::vector<tPostedEvent> posted = kernelFakes_posted(EventSinkPdokCal, EventTypePdoRx);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].arg.size(), 60u);
    info.frameSize = 1514;
    std::vector<std::uint8_t> big = pdoFrame(kMsgTypePres, 1, 8, true, 0x20, 1514);
    info.pFrame = reinterpret_cast<tPlkFrame*>(big.data());
    pdok_cbProcessRpdo(&info);
    EXPECT_EQ(kernelFakes_posted(EventSinkPdokCal, EventTypePdoRx).at(1).arg.size(), 32u);
}

TEST_F(PdokTest, TransmitFrameIsFilledFromTheNodesChannels)
{
    // The transmit channel covers payload bytes 2 to 6 with mapping version 0x21. A filled frame
    // therefore gets size field 6 and the written bytes at 24 + 2 = 26.
    setUpChannels(channelConf(0, false, 1, 0, 4), channelConf(0, true, 1, 2, 6, 0x21));
    const std::uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    ASSERT_EQ(pdokcal_writeChannel(true, 0, data, 4), kErrorOk);

    struct tCase
    {
        const char* name;
        std::size_t frameSize;
        bool fReady;
        std::uint16_t size;
        bool fRd;
    };
    // Each frame starts with RD and EA set; RD is cleared only when not ready, and EA is kept in
    // every case. The 29-byte frame cannot hold 24 + 6 = 30 bytes, so it gets size 0 and no data,
    // but RD stays set.
    const tCase cases[] = {
        {"ready", 60, true, 6, true},
        {"not ready", 60, false, 6, false},
        {"frame too short for the channel", 29, true, 0, true},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> frame(c.frameSize);
        frame[14] = kMsgTypePreq;
        frame[15] = 1;
        frame[18] = kPlkFrameFlag1Rd | kPlkFrameFlag1Ea;
        tFrameInfo info{};
        info.frameSize = static_cast<std::uint32_t>(c.frameSize);
        info.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
        EXPECT_EQ(pdok_cbProcessTpdo(&info, c.fReady), kErrorOk);
        EXPECT_EQ(ami_getUint16Le(&frame[22]), c.size);
        EXPECT_EQ((frame[18] & kPlkFrameFlag1Rd) != 0, c.fRd);
        EXPECT_EQ(frame[18] & kPlkFrameFlag1Ea, kPlkFrameFlag1Ea);
        if (c.size != 0)
        {
            EXPECT_EQ(frame[20], 0x21);
            EXPECT_EQ(0, std::memcmp(&frame[26], data, 4));
        }
    }
}

TEST_F(PdokTest, NothingIsCopiedBeforeBuffersAreSetUp)
{
    // Channels are allocated and configured but pdok_setupPdoBuffers is never called. The transmit
    // handler therefore writes size 0 and leaves the 0xEE filler in the payload.
    tPdoAllocationParam alloc{1, 1};
    pdok_allocChannelMem(&alloc);
    tPdoChannelConf tx = channelConf(0, true, 1, 0, 4);
    pdok_configureChannel(&tx);
    std::vector<std::uint8_t> frame(60, 0xEE);
    frame[14] = kMsgTypePreq;
    frame[15] = 1;
    tFrameInfo info{};
    info.frameSize = 60;
    info.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
    pdok_cbProcessTpdo(&info, true);
    EXPECT_EQ(ami_getUint16Le(&frame[22]), 0);
    EXPECT_EQ(frame[24], 0xEE);
}

TEST_F(PdokTest, TripleBufferReadsLatestWrite)
{
    setUpChannels(channelConf(0, false, 1, 0, 4), channelConf(0, true, 1, 0, 4));
    const std::uint8_t first[4] = {1, 1, 1, 1};
    const std::uint8_t second[4] = {2, 2, 2, 2};
    std::uint8_t out[4] = {};
    // Reading twice without a new write gives the same data, and the next read after a write gives
    // the newest. A 1000-byte write to a 4-byte channel and channel index 300 are both refused.
    pdokcal_writeChannel(true, 0, first, 4);
    pdokcal_readTxPdo(0, out, 4);
    EXPECT_EQ(out[0], 1);
    pdokcal_readTxPdo(0, out, 4);
    EXPECT_EQ(out[0], 1);
    pdokcal_writeChannel(true, 0, second, 4);
    pdokcal_readTxPdo(0, out, 4);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(pdokcal_writeChannel(true, 0, first, 1000), kErrorPdoLengthExceeded);
    EXPECT_EQ(pdokcal_readChannel(true, 300, out, 4), kErrorInvalidInstanceParam);
}

TEST_F(PdokTest, MemoryBlockLayout)
{
    setUpChannels(channelConf(0, false, 1, 0, 12), channelConf(0, true, 1, 2, 6));
    std::uint8_t* pMem = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(pdokcal_getPdoMemRegion(&pMem, &size), kErrorOk);
    // The region's size is three times the 64 + 64 bytes given to pdok_setupPdoBuffers, which is
    // 384, plus 10252. The receive channel starts at 0 and the transmit channel at 12, right after
    // the 12-byte receive channel, even though its configured offset is 2. Read, write and latest
    // indices start at 0, 1 and 2.
    EXPECT_EQ(size, 3u * (64 + 64) + 10252);
    EXPECT_EQ(pMem, pdokcalmem_pPdo_g);
    const auto* pHeader = reinterpret_cast<const tPdoMemHeader*>(pMem);
    EXPECT_EQ(pHeader->aRxDesc[0].channelOffset, 0u);
    EXPECT_EQ(pHeader->aTxDesc[0].channelOffset, 12u);
    EXPECT_EQ(pHeader->aTxDesc[0].readIdx, 0u);
    EXPECT_EQ(pHeader->aTxDesc[0].writeIdx, 1u);
    EXPECT_EQ(pHeader->aTxDesc[0].latestIdx, 2u);
    // A null pointer for the region is refused with kErrorInvalidOperation.
    EXPECT_EQ(pdokcal_getPdoMemRegion(nullptr, &size), kErrorInvalidOperation);
}

TEST(Timesynck, SyncDivider)
{
    struct tCase
    {
        std::uint32_t cycleUs;
        std::uint32_t minSyncUs;
        std::uint32_t divider;
    };
    // The expected divider is minSyncUs divided by cycleUs, rounded up and at least 1: 2500 / 1000
    // gives 3 and 1001 / 1000 gives 2, and a zero in either value gives 1.
    const tCase cases[] = {
        {1000, 2500, 3}, {1000, 1000, 1}, {1000, 1001, 2}, {1000, 0, 1}, {0, 2500, 1}, {20000, 1, 1},
    };
    for (const tCase& c : cases)
    {
        timesynck_setCycleTime(c.cycleUs, c.minSyncUs);
        EXPECT_EQ(timesynck_getSyncDivider(), c.divider) << c.cycleUs << " " << c.minSyncUs;
    }
}

// The callback returns kErrorReject, so the test can see timesynck_sendSyncEvent pass its result
// on.
int syncCalls_l = 0;
tPlkError countSync(void)
{
    ++syncCalls_l;
    return kErrorReject;
}

TEST(Timesynck, SyncCallbackOnEveryThirdCycle)
{
    ASSERT_EQ(timesynck_init(), kErrorOk);
    timesynckcal_setSyncCallback(countSync);
    // With a divider of 3 the callback runs only on cycles 3, 6 and 9, and those sends return its
    // kErrorReject; the others return kErrorOk. The callback is cleared and the module exited
    // afterwards so later tests start without them.
    timesynck_setCycleTime(1000, 2500);
    std::vector<int> callCycles;
    for (int cycle = 1; cycle <= 9; ++cycle)
    {
        syncCalls_l = 0;
        tPlkError ret = timesynck_sendSyncEvent();
        if (syncCalls_l != 0)
        {
            callCycles.push_back(cycle);
            EXPECT_EQ(ret, kErrorReject);
        }
        else
            EXPECT_EQ(ret, kErrorOk);
    }
    EXPECT_EQ(callCycles, (std::vector<int>{3, 6, 9}));
    timesynckcal_setSyncCallback(nullptr);
    timesynck_exit();
}

TEST(Timesynck, SocTimeAndNetTimeRecords)
{
    tNetTime netTime{};
    bool fValid = true;
    EXPECT_EQ(timesynck_getNetTime(&netTime, &fValid), kErrorNoResource);   // not started
    ASSERT_EQ(timesynck_init(), kErrorOk);
    tTimesyncSharedMemory* pShm = timesynckcal_getSharedMemory();
    ASSERT_NE(pShm, nullptr);
    // A fresh SoC record buffer starts with write, read and latest indices 2, 1 and 0.
    EXPECT_EQ(pShm->socTime.writeIdx, 2u);
    EXPECT_EQ(pShm->socTime.readIdx, 1u);
    EXPECT_EQ(pShm->socTime.latestIdx, 0u);

    // fValid is true only on the first read after each timesyncshm_writeSysTime, and a null
    // netTime pointer gives kErrorNoResource.
    EXPECT_EQ(timesynck_getNetTime(&netTime, &fValid), kErrorOk);
    EXPECT_FALSE(fValid);
    timesyncshm_writeSysTime(pShm, 1700000000, 123);
    EXPECT_EQ(timesynck_getNetTime(&netTime, &fValid), kErrorOk);
    EXPECT_TRUE(fValid);
    EXPECT_EQ(netTime.sec, 1700000000u);
    EXPECT_EQ(netTime.nsec, 123u);
    EXPECT_EQ(timesynck_getNetTime(&netTime, &fValid), kErrorOk);
    EXPECT_FALSE(fValid);                    // once per write
    EXPECT_EQ(timesynck_getNetTime(nullptr, &fValid), kErrorNoResource);

    // readSocTime returns false until the first timesynck_setSocTime.
    tTimesyncSocTimeRecord rec{};
    EXPECT_FALSE(timesyncshm_readSocTime(pShm, &rec));
    tTimesynckSocTime soc{};
    soc.netTime = {5, 6};
    soc.relTime = 20000;
    soc.fValidRelTime = 1;
    // When two SoC times are set with no read in between, the read returns the later one, 40000,
    // together with the net time and valid flag set with it. After timesynck_exit, setting fails.
    EXPECT_EQ(timesynck_setSocTime(&soc), kErrorOk);
    soc.relTime = 40000;
    EXPECT_EQ(timesynck_setSocTime(&soc), kErrorOk);
    EXPECT_TRUE(timesyncshm_readSocTime(pShm, &rec));
    EXPECT_EQ(rec.relTime, 40000u);
    EXPECT_EQ(rec.netTimeSec, 5u);
    EXPECT_EQ(rec.fValidRelTime, 1);
    timesynck_exit();
    EXPECT_EQ(timesynck_setSocTime(&soc), kErrorNoResource);
}

TEST(Timesynck, OnlyControlSyncEventsAreTaken)
{
    // timesynck_process takes EventTypePdokControlSync with its 4-byte argument and refuses other
    // types such as EventTypeSync.
    std::uint32_t start = 1;
    tStackEvent event{};
    event.eventType = EventTypePdokControlSync;
    event.eventArgSize = sizeof(start);
    event.pEventArg = &start;
    EXPECT_EQ(timesynck_process(&event), kErrorOk);
    event.eventType = EventTypeSync;
    EXPECT_EQ(timesynck_process(&event), kErrorInvalidEvent);
}

} // namespace
