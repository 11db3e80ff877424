// The receive path with frames no CN should send: foreign NMT commands,
// node ids outside 1 to 254, size fields beyond the frame, runts, the MN's
// own frames coming back, and a few thousand random frames. Nothing may
// change, crash or stop the cycle. Also built under AddressSanitizer.
#include "dlltest.h"

#include <cstring>
#include <random>

#include "stack/common/ami.h"

namespace DllTest
{
namespace
{

int rpdoCalls_l = 0;

// RPDO handler for the size test: it counts each call and ignores the frame, so a count of 0 shows
// a PRes never reached process data.
tPlkError countRpdo(tFrameInfo*)
{
    ++rpdoCalls_l;
    return kErrorOk;
}

// Collects the first argument byte of each NMT event posted to the NMT kernel sink. An event with
// an empty argument is recorded as 0xFF, so it still counts and fails any comparison with a real
// event.
std::vector<std::uint8_t> nmtEventsPosted()
{
    std::vector<std::uint8_t> events;
    for (const auto& event : FakeDriver::postedTo(EventSinkNmtk, EventTypeNmtEvent))
        events.push_back(event.arg.empty() ? 0xFF : event.arg[0]);
    return events;
}

struct ForeignCommand
{
    const char* name;
    std::uint8_t src;
    std::uint8_t dst;
    std::uint8_t command;
};

// In MS PRE_OPERATIONAL_1 none of the cases may post an NMT event, not even the one whose source
// is kNodeIdMn, and the state must stay unchanged.
TEST_F(Dll, MnObeysNoNmtCommandFromTheWire)
{
    bootToPreOp1();
    const ForeignCommand cases[] = {
        {"reset node to the MN", 1, kNodeIdMn, kNmtCmdResetNode},
        {"reset communication broadcast", 1, kNodeIdBroadcast, kNmtCmdResetCommunication},
        {"software reset from a station posing as the MN", kNodeIdMn, kNodeIdBroadcast, kNmtCmdSwReset},
    };
    for (const ForeignCommand& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared per case so each check sees only the events of its own frame.
        FakeDriver::posted().clear();
        FakeDriver::receive(nmtCommand(c.src, c.dst, c.command));
        EXPECT_TRUE(nmtEventsPosted().empty());
    }
    EXPECT_EQ(dllk_getNmtState(), kNmtMsPreOperational1);
}

// Once in a CN state, the same broadcast reset is ignored from node 1 but becomes
// kNmtEventResetNode when the source is kNodeIdMn.
TEST_F(Dll, InACnStateOnlyTheMnCommands)
{
    bootToPreOp1();
    toState(kNmtCsPreOperational2);
    FakeDriver::posted().clear();
    FakeDriver::receive(nmtCommand(1, kNodeIdBroadcast, kNmtCmdResetNode));
    EXPECT_TRUE(nmtEventsPosted().empty());
    FakeDriver::receive(nmtCommand(kNodeIdMn, kNodeIdBroadcast, kNmtCmdResetNode));
    EXPECT_EQ(nmtEventsPosted(), Bytes{kNmtEventResetNode});
}

TEST_F(Dll, OwnFramesComingBackAreNotReceived)
{
    bootToPreOp1();
    FakeDriver::advance(kSlotTimeoutNs);
    ASSERT_FALSE(FakeDriver::sent().empty());
    FakeDriver::posted().clear();
    // Echo of the last frame sent after the slot timeout, an SoA.
    FakeDriver::receive(FakeDriver::sent().back().bytes);
    EXPECT_TRUE(nmtEventsPosted().empty()) << "an SoA from another station would be another MN";

    // Bytes 6 to 11 are the Ethernet source MAC; writing kCnMac there makes the same SoA look like
    // another station's, which gives kNmtEventDllCeSoa.
    Bytes foreignSoa = FakeDriver::sent().back().bytes;
    std::memcpy(&foreignSoa[6], kCnMac, 6);
    FakeDriver::receive(foreignSoa);
    EXPECT_EQ(nmtEventsPosted(), Bytes{kNmtEventDllCeSoa});
}

TEST_F(Dll, NodeIdsOutsideTheTablesChangeNothing)
{
    bootToFullCycle();
    // 0 and 255 lie outside 1 to 254, and kNodeIdMn is the MN's own id; none may add a heartbeat,
    // a PRes forward or a queued StatusRequest.
    for (std::uint8_t src : {std::uint8_t{0}, std::uint8_t{255}, kNodeIdMn})
    {
        SCOPED_TRACE(static_cast<int>(src));
        FakeDriver::posted().clear();
        // Priority in the upper bits, RS 7 in the low three, the highest request count such a flag
        // field can announce.
        const std::uint8_t announce = (kDllAsyncReqPrioNmt << 3) | 7;
        FakeDriver::receive(pres(src, 0x5D, announce));
        FakeDriver::receive(identResponse(src, announce));
        FakeDriver::receive(statusResponse(src, kPlkFrameFlag1Ec, announce));
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkNmtMnu, EventTypeHeartbeat).empty());
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkApi, EventTypeReceivedPres).empty());
        EXPECT_EQ(dllkcal_getQueuedRequestCount(src, kSoaServiceStatusRequest), 0u);
    }
    EXPECT_EQ(dllkcal_getPendingCount(254, kDllAsyncReqPrioNmt), 0u);
    EXPECT_EQ(criticalErrors(), 0);
}

TEST_F(Dll, PresForwardingCopiesAtMost300Bytes)
{
    bootToFullCycle();
    std::uint32_t node = 1;
    tStackEvent event{};
    event.eventType = EventTypeRequestPresForward;
    event.eventSink = EventSinkDllk;
    event.eventArgSize = sizeof(node);
    event.pEventArg = &node;
    // Two requests give two forwards; the third PRes, sent after them, must give none.
    ASSERT_EQ(dllk_process(&event), kErrorOk);
    ASSERT_EQ(dllk_process(&event), kErrorOk);

    Bytes big = pres(1, 0x5D, 0, 36, 400);
    // From byte 24 on, each byte holds the low eight bits of its offset, so the copy can be
    // compared byte by byte.
    for (std::size_t i = 24; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i);
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(big);
    runToNextSoc();
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D, 0, 36, 64));
    runToNextSoc();
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D));   // no third request

    auto forwards = FakeDriver::postedTo(EventSinkApi, EventTypeReceivedPres);
    ASSERT_EQ(forwards.size(), 2u);
    for (const auto& f : forwards)
        EXPECT_EQ(f.arg.size(), 304u);
    EXPECT_EQ(ami_getUint16Le(&forwards[0].arg[0]), 1);
    EXPECT_EQ(ami_getUint16Le(&forwards[0].arg[2]), 400);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + 300, forwards[0].arg.begin() + 4));
    EXPECT_EQ(ami_getUint16Le(&forwards[1].arg[2]), 64);
    EXPECT_TRUE(std::all_of(forwards[1].arg.begin() + 4 + 64, forwards[1].arg.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// Forward for node 255, a request for node 0 and a request argument only 3 bytes long all return
// kErrorOk. Each adds one error entry, none of them critical.
TEST_F(Dll, BadEventParametersAreWarnings)
{
    bootToPreOp1();
    std::uint32_t node = 255;
    tStackEvent event{};
    event.eventType = EventTypeRequestPresForward;
    event.eventSink = EventSinkDllk;
    event.eventArgSize = sizeof(node);
    event.pEventArg = &node;
    EXPECT_EQ(dllk_process(&event), kErrorOk);

    tDllCalIssueRequest request{kSoaServiceStatusRequest, 0, 0xFF, {}};
    event.eventType = EventTypeDllkIssueReq;
    event.eventSink = EventSinkDllkCal;
    event.eventArgSize = sizeof(request);
    event.pEventArg = &request;
    EXPECT_EQ(dllkcal_process(&event), kErrorOk);

    event.eventArgSize = 3;
    EXPECT_EQ(dllkcal_process(&event), kErrorOk);

    EXPECT_EQ(criticalErrors(), 0);
    EXPECT_EQ(FakeDriver::errors().size(), 3u);
}

TEST_F(Dll, PreOp2PresWithSizeBeyondTheFrameNeverReachesProcessData)
{
    // Registered before the boot; it is removed at the end so later tests never call it.
    ASSERT_EQ(dllk_regRpdoHandler(countRpdo), kErrorOk);
    rpdoCalls_l = 0;
    bootToFullCycle();
    FakeDriver::advance(2 * kMs);
    // Size field 30000 in a 60-byte frame: no RPDO call. The later PRes with size 36 gives one,
    // showing the handler is reachable.
    FakeDriver::receive(pres(1, 0x5D, 0, 30000, 60));
    EXPECT_EQ(rpdoCalls_l, 0);
    runToNextSoc();
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D, 0, 36, 60));
    EXPECT_EQ(rpdoCalls_l, 1);
    dllk_regRpdoHandler(nullptr);
}

TEST_F(Dll, RuntsAndForeignFramesAreIgnored)
{
    bootToFullCycle();
    FakeDriver::posted().clear();
    Bytes soa = cnFrame(kMsgTypeSoa, 1, kNodeIdBroadcast, 60);
    // Runts cut from a 60-byte SoA, from empty up to 16 bytes. Neither they nor the IPv4 EtherType
    // frame may post an event or an error.
    for (std::uint32_t size : {0u, 6u, 13u, 14u, 16u})
        FakeDriver::receive(soa.data(), size);
    Bytes ipv4 = soa;
    ami_setUint16Be(&ipv4[12], 0x0800);
    FakeDriver::receive(ipv4);
    EXPECT_TRUE(FakeDriver::posted().empty());
    EXPECT_TRUE(FakeDriver::errors().empty());
}

// Random frames: mostly POWERLINK, every message type, random node ids and
// size fields, random lengths up to beyond a full frame.
void feedRandomFrames(std::mt19937& rng, int count)
{
    // 0x7F is added beside the five named types as a type the layer does not know.
    const std::uint8_t types[] = {kMsgTypeSoc, kMsgTypePreq, kMsgTypePres, kMsgTypeSoa, kMsgTypeAsnd, 0x7F};
    std::uniform_int_distribution<int> byte(0, 255);
    // Up to 1600 bytes, past a full Ethernet frame.
    std::uniform_int_distribution<int> length(0, 1600);
    for (int i = 0; i < count; ++i)
    {
        Bytes frame(static_cast<std::size_t>(length(rng)));
        for (auto& b : frame)
            b = static_cast<std::uint8_t>(byte(rng));
        // The size check keeps index 16 in range. About 230 of 256 frames get kCnMac, the
        // POWERLINK EtherType 0x88AB and a chosen type; half of those also get node id 0 to 3 at
        // byte 16.
        if (frame.size() > 16 && byte(rng) < 230)
        {
            std::memcpy(&frame[6], kCnMac, 6);
            frame[12] = 0x88;
            frame[13] = 0xAB;
            frame[14] = types[byte(rng) % std::size(types)];
            if (byte(rng) < 128)
                frame[16] = static_cast<std::uint8_t>(byte(rng) % 4);   // 0 to 3: mostly known nodes
        }
        FakeDriver::receive(frame);
    }
}

TEST_F(Dll, ThousandsOfRandomFramesLeaveTheCycleRunning)
{
    // Fixed seed, so every run feeds the same frames.
    std::mt19937 rng(20261214);
    bootToPreOp1();
    // Each state gets its own 1500 frames: PRE_OPERATIONAL_1 here, then PRE_OPERATIONAL_2 with
    // node 1 added, then OPERATIONAL.
    feedRandomFrames(rng, 1500);
    FakeDriver::advance(20 * kSlotTimeoutNs);
    EXPECT_FALSE(sentOfType(kMsgTypeSoa).empty());

    toState(kNmtMsPreOperational2);
    runToNextSoc();
    addNode(1);
    feedRandomFrames(rng, 1500);
    toState(kNmtMsReadyToOperate);
    toState(kNmtMsOperational);
    feedRandomFrames(rng, 1500);
    // Counted right before the last two cycles, so each runToNextSoc must still send exactly one
    // SoC.
    std::size_t socs = sentOfType(kMsgTypeSoc).size();
    runToNextSoc();
    runToNextSoc();
    EXPECT_EQ(sentOfType(kMsgTypeSoc).size(), socs + 2);
    EXPECT_EQ(criticalErrors(), 0);
}

} // namespace
} // namespace DllTest
