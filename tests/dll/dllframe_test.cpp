// The MN's own frames byte for byte, the transmit buffer table and the
// completion of application frames.
#include "dlltest.h"

#include <cstring>

#include "stack/common/ami.h"

namespace DllTest
{
namespace
{

// ByteAt pairs an offset in a sent frame with the byte expected there, so a layout check names
// only the bytes it cares about and leaves the rest unchecked.
struct ByteAt
{
    std::size_t offset;
    std::uint8_t value;
};

// Each listed byte is read with frame.at and compared; the streamed offset tells which entry of a
// long list failed.
void expectBytes(const FakeDriver::SentFrame& frame, std::initializer_list<ByteAt> bytes)
{
    for (const ByteAt& b : bytes)
        EXPECT_EQ(frame.at(b.offset), b.value) << "byte " << b.offset;
}

// One full cycle after boot, the newest SoC, PReq and SoA are compared against fixed sizes and
// bytes; the ASSERTs come first because back() on an empty vector is undefined.
TEST_F(Dll, SocSoaAndPreqLayouts)
{
    bootToFullCycle();
    runToNextSoc();
    auto socs = sentOfType(kMsgTypeSoc);
    auto preqs = sentOfType(kMsgTypePreq);
    auto soas = sentOfType(kMsgTypeSoa);
    ASSERT_FALSE(socs.empty());
    ASSERT_FALSE(preqs.empty());
    ASSERT_FALSE(soas.empty());

    const auto& soc = socs.back();
    EXPECT_EQ(soc.bytes.size(), 36u);
    expectBytes(soc, {{0, 0x01}, {1, 0x11}, {2, 0x1E}, {3, 0}, {4, 0}, {5, 0x01}, {6, 0x02}, {11, 0xF0},
                      {12, 0x88}, {13, 0xAB}, {14, 0x01}, {15, 0xFF}, {16, 0xF0}, {17, 0}});

    const auto& soa = soas.back();
    // The SoA is 54 bytes, longer than the 36-byte SoC, and is checked at a partly different set
    // of offsets.
    EXPECT_EQ(soa.bytes.size(), 54u);
    expectBytes(soa, {{0, 0x01}, {5, 0x03}, {6, 0x02}, {11, 0xF0}, {12, 0x88}, {13, 0xAB}, {14, 0x05},
                      {15, 0xFF}, {16, 0xF0}, {17, 0x5D}, {22, 0x20}});

    const auto& preq = preqs.back();
    EXPECT_EQ(preq.bytes.size(), 36u + 24u);   // PReq limit + 24
    // Only the first five destination bytes are compared with kCnMac here; the sixth, offset 5, is
    // pinned to 0x01 in the list below.
    EXPECT_TRUE(std::equal(kCnMac, kCnMac + 5, preq.bytes.begin())) << "PReq to the CN's MAC";
    expectBytes(preq, {{5, 0x01}, {6, 0x02}, {12, 0x88}, {13, 0xAB}, {14, 0x03}, {15, 0x01}, {16, 0xF0}});
}

// With the MN itself added as a node and node 1 identified, the order of the MN's frames in
// PreOperational2 is checked, along with its own PRes.
TEST_F(Dll, MnsOwnPresLeadsTheCycleWhenTheMnIsIsochronous)
{
    bootToPreOp1();
    FakeDriver::receive(identResponse(1));
    addNode(kNodeIdMn);
    addNode(1);
    toState(kNmtMsPreOperational2);
    runToNextSoc();
    runToNextSoc();
    const auto& sent = FakeDriver::sent();
    std::vector<std::uint8_t> types;
    // The index runs from size-5 to size-2, so it collects four frames and skips the newest one;
    // with 20 sent frames it reads indices 15 to 18.
    for (std::size_t i = sent.size() - 4 - 1; i + 1 < sent.size(); ++i)
        types.push_back(sent[i].msgType());
    EXPECT_EQ(types, (std::vector<std::uint8_t>{kMsgTypeSoc, kMsgTypePres, kMsgTypePreq, kMsgTypeSoa}));
    auto own = sentOfType(kMsgTypePres);
    ASSERT_FALSE(own.empty());
    // The MN's PRes is 60 bytes, starts with kPlkMacPres, and carries broadcast at offset 15 and
    // the MN's node ID at 16.
    EXPECT_EQ(own.back().bytes.size(), 60u);
    EXPECT_TRUE(std::equal(kPlkMacPres, kPlkMacPres + 6, own.back().bytes.begin()));
    EXPECT_EQ(own.back().at(15), kNodeIdBroadcast);
    EXPECT_EQ(own.back().at(16), kNodeIdMn);
    EXPECT_EQ(own.back().at(17), 0x5D) << "the MN's state";
    // The current node list holds the MN marker first, node 1 second and 0 after it.
    const std::uint8_t* pList = nullptr;
    ASSERT_EQ(dllk_getCurrentCnNodeIdList(&pList), kErrorOk);
    EXPECT_EQ(pList[0], kDllkNodeListMn);
    EXPECT_EQ(pList[1], 1);
    EXPECT_EQ(pList[2], 0);
}

// Offset 28 of each SoC holds a little-endian 64-bit value that must grow by exactly kCycleUs per
// SoC, while the driver's send timestamps grow by the same time in nanoseconds.
TEST_F(Dll, SocRelativeTimeGrowsByOneCycle)
{
    bootToFullCycle();
    runToNextSoc();
    runToNextSoc();
    auto socs = sentOfType(kMsgTypeSoc);
    // Booting plus two runs must yield at least three SoCs, so at least two differences are
    // checked.
    ASSERT_GE(socs.size(), 3u);
    for (std::size_t i = 1; i < socs.size(); ++i)
    {
        std::uint64_t previous = ami_getUint64Le(&socs[i - 1].bytes[28]);
        std::uint64_t current = ami_getUint64Le(&socs[i].bytes[28]);
        EXPECT_EQ(current - previous, kCycleUs);
        EXPECT_EQ(socs[i].timeNs - socs[i - 1].timeNs, kCycleUs * 1000);
    }
}

TEST_F(Dll, OwnIdentResponseCarriesConfigurationAndIdentity)
{
    bootToPreOp1();
    // Both buffers of the IdentResponse pair, at kDllkTxBufIdentRes and the one after it, must
    // hold identical content; SCOPED_TRACE reports which half failed.
    for (unsigned half = 0; half < 2; ++half)
    {
        SCOPED_TRACE(half);
        const tTxFrameBuffer& buffer = dllkInstance_g.aTxBuffer[kDllkTxBufIdentRes + half];
        ASSERT_NE(buffer.pBuffer, nullptr);
        EXPECT_EQ(buffer.txFrameSize, 176u);
        const std::uint8_t* p = buffer.pBuffer;
        EXPECT_TRUE(std::equal(kPlkMacAsnd, kPlkMacAsnd + 6, p));
        EXPECT_EQ(p[14], kMsgTypeAsnd);
        EXPECT_EQ(p[15], kNodeIdBroadcast);
        EXPECT_EQ(p[16], kNodeIdMn);
        EXPECT_EQ(p[17], kAsndServiceIdentResponse);
        EXPECT_EQ(p[22], 0x20) << "profile version";
        EXPECT_EQ(ami_getUint32Le(p + 24), 0x45u) << "feature flags";
        EXPECT_EQ(ami_getUint16Le(p + 28), 1500) << "MTU";
        EXPECT_EQ(ami_getUint16Le(p + 30), 36) << "PReq payload";
        EXPECT_EQ(ami_getUint16Le(p + 32), 36) << "PRes payload";
        EXPECT_EQ(ami_getUint32Le(p + 34), 50000u) << "response time";
        EXPECT_EQ(ami_getUint32Le(p + 40), 0x000F0191u) << "device type";
        EXPECT_EQ(ami_getUint32Le(p + 44), 0x12345678u) << "vendor id";
        EXPECT_EQ(ami_getUint32Le(p + 84), 0xC0A864F0u) << "IP address, little-endian like every field";
    }
    // Only the first buffer of the StatusResponse pair is checked, and only for its 72-byte size.
    EXPECT_EQ(dllkInstance_g.aTxBuffer[kDllkTxBufStatusRes].txFrameSize, 72u);
}

// A row holds the message type and ASnd service passed in, the index given to the call, the
// expected result and the index where the pair should start.
struct PairCase
{
    const char* name;
    std::uint8_t msgType;
    std::uint8_t service;
    std::uint32_t givenIndex;
    tPlkError expected;
    std::uint32_t expectedIndex;
};

TEST_F(Dll, CreateTxFrameChoosesThePair)
{
    // Fixed pairs start at even indices: IdentResponse 0, StatusResponse 2, both NMT services 4,
    // non-POWERLINK 6, PRes 8, SoC 10, SoA 12; a given PReq index below 14 becomes 14, while 40 is
    // kept.
    const PairCase cases[] = {
        {"non-POWERLINK", kMsgTypeNonPowerlink, 0, 0, kErrorOk, 6},
        {"SoC", kMsgTypeSoc, 0, 0, kErrorOk, 10},
        {"PRes", kMsgTypePres, 0, 0, kErrorOk, 8},
        {"SoA", kMsgTypeSoa, 0, 0, kErrorOk, 12},
        {"IdentResponse", kMsgTypeAsnd, 1, 0, kErrorOk, 0},
        {"StatusResponse", kMsgTypeAsnd, 2, 0, kErrorOk, 2},
        {"NMT request", kMsgTypeAsnd, 3, 0, kErrorOk, 4},
        {"NMT command", kMsgTypeAsnd, 4, 0, kErrorOk, 4},
        {"ASnd 200 at the caller's index", kMsgTypeAsnd, 200, 100, kErrorOk, 100},
        {"ASnd service 0", kMsgTypeAsnd, 0, 0, kErrorDllInvalidParam, 0},
        {"PReq from 14", kMsgTypePreq, 0, 3, kErrorOk, 14},
        {"PReq from the given index", kMsgTypePreq, 0, 40, kErrorOk, 40},
        {"unknown type", 0x02, 0, 0, kErrorEdrvBufNotExisting, 0},
    };
    for (const PairCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::uint32_t index = c.givenIndex;
        std::uint32_t size = 60;
        EXPECT_EQ(dllkframe_createTxFrame(&index, &size, static_cast<tMsgType>(c.msgType), c.service), c.expected);
        if (c.expected != kErrorOk)
            continue;
        EXPECT_EQ(index, c.expectedIndex);
        EXPECT_NE(dllkInstance_g.aTxBuffer[index].pBuffer, nullptr);
        EXPECT_NE(dllkInstance_g.aTxBuffer[index + 1].pBuffer, nullptr);
        // Creating again with the returned index fails for every fixed pair but succeeds for PReq,
        // which may move index to another pair.
        EXPECT_EQ(dllkframe_createTxFrame(&index, &size, static_cast<tMsgType>(c.msgType), c.service),
                  c.msgType == kMsgTypePreq ? kErrorOk : kErrorEdrvNoFreeBufEntry)
            << "second frame of the same pair";
        // Deleting both index and expectedIndex frees the PReq's second pair too, so later rows
        // find the table as before.
        dllkframe_deleteTxFrame(index);
        dllkframe_deleteTxFrame(c.expectedIndex);
    }
    // PReq pairs reach index 494 at most, as the cleanup loop in the next test shows, so 496 is
    // not a valid handle.
    EXPECT_EQ(dllkframe_deleteTxFrame(496), kErrorDllIllegalHdl);
}

TEST_F(Dll, NoFreePreqPairGivesNoFreeBufEntry)
{
    std::uint32_t pairs = 0;
    // PReq pairs are taken until creation fails; the ASSERT stops the loop should the table never
    // run out.
    for (;;)
    {
        std::uint32_t index = 0;
        std::uint32_t size = 60;
        tPlkError ret = dllkframe_createTxFrame(&index, &size, kMsgTypePreq, 0);
        if (ret != kErrorOk)
        {
            EXPECT_EQ(ret, kErrorEdrvNoFreeBufEntry);
            break;
        }
        ++pairs;
        ASSERT_LT(pairs, 500u);
    }
    // Pairs start at 14 and end below 496, two buffers each: (496 - 14) / 2 = 241.
    EXPECT_EQ(pairs, (496u - 14u) / 2u);
    for (std::uint32_t i = 14; i < 496; i += 2)
        dllkframe_deleteTxFrame(i);
}

// A row gives the size passed to checkFrame, the EtherType and message type written into the
// frame, whether the source MAC stays zero, the expected result and whether the bytes must stay as
// they were.
struct CheckCase
{
    const char* name;
    std::uint32_t size;
    std::uint16_t etherType;
    std::uint8_t msgType;
    bool fZeroSrcMac;
    tPlkError expected;
    bool fUnchanged;
};

TEST_F(Dll, CheckFrameCompletesApplicationFrames)
{
    const CheckCase cases[] = {
        {"16 bytes are no frame", 16, 0, 0, true, kErrorDllTxFrameInvalid, true},
        {"IPv4 stays as it is", 60, 0x0800, 0, true, kErrorOk, true},
        {"empty header becomes an ASnd", 60, 0, 0, true, kErrorOk, false},
        {"another POWERLINK type keeps its MAC", 60, kEtherTypePlk, kMsgTypeSoa, false, kErrorOk, false},
    };
    for (const CheckCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The buffer is at least 60 bytes even for the 16-byte case, so the writes up to offset 17
        // stay inside it; only c.size reaches checkFrame.
        Bytes frame(c.size < 60 ? 60 : c.size, 0);
        ami_setUint16Be(&frame[12], c.etherType);
        frame[14] = c.msgType;
        // Byte 16 is set to 7 so that its replacement by kNodeIdMn is visible.
        frame[16] = 7;
        if (!c.fZeroSrcMac)
            std::memcpy(&frame[6], kCnMac, 6);
        Bytes before = frame;
        EXPECT_EQ(dllkframe_checkFrame(reinterpret_cast<tPlkFrame*>(frame.data()), c.size), c.expected);
        // A rejected frame must come back byte for byte unchanged.
        if (c.fUnchanged && c.expected != kErrorOk)
        {
            EXPECT_EQ(frame, before);
            continue;
        }
        if (c.etherType == 0x0800)
        {
            // Only bytes from offset 12 onward are compared, so the source MAC is left out of the
            // IPv4 check.
            EXPECT_TRUE(std::equal(frame.begin() + 12, frame.end(), before.begin() + 12));
            continue;
        }
        EXPECT_EQ(ami_getUint16Be(&frame[12]), kEtherTypePlk);
        EXPECT_EQ(frame[16], kNodeIdMn);
        // A zero source MAC is replaced by the driver's own MAC, while a given one is kept.
        const std::uint8_t* pSrc = c.fZeroSrcMac ? FakeDriver::kOwnMac : kCnMac;
        EXPECT_TRUE(std::equal(pSrc, pSrc + 6, frame.begin() + 6));
        // A zero message type becomes an ASnd sent to the ASnd MAC; any other type keeps its
        // destination, whose first byte stays 0.
        if (c.msgType == 0)
        {
            EXPECT_EQ(frame[14], kMsgTypeAsnd);
            EXPECT_TRUE(std::equal(kPlkMacAsnd, kPlkMacAsnd + 6, frame.begin()));
        }
        else
        {
            EXPECT_EQ(frame[14], c.msgType);
            EXPECT_EQ(frame[0], 0);
        }
    }
}

TEST_F(Dll, AsndFilterTableEndsAt253)
{
    // Service ID 253 is the last one the filter accepts; 254 is already rejected.
    EXPECT_EQ(dllk_setAsndServiceIdFilter(253, kDllAsndFilterAny), kErrorOk);
    EXPECT_EQ(dllk_setAsndServiceIdFilter(254, kDllAsndFilterAny), kErrorDllInvalidAsndServiceId);
}

} // namespace
} // namespace DllTest
