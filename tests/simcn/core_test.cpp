// The simulated node's core: NMT states, resets, addressing, answers.
#include <gtest/gtest.h>

#include "tests/simcn/core_fixture.h"

namespace simcn::test {
namespace {

using namespace frame;

// Condenses what the node sent in answer to one fed frame; a default Reply (any false) stands for
// zero frames and also for more than one.
struct Reply {
    bool any = false;
    uint8_t type = 0, service = 0, state = 0;
};

// The state byte is read at the PRes offset for PRes frames and at the IdentResponse offset for
// every other frame, so the step tables rely on StatusResponses carrying the state at that same
// offset.
Reply replyOf(const std::vector<Frame>& out) {
    Reply r;
    if (out.size() != 1)
        return r;
    const Frame& f = out[0];
    r.any = true;
    r.type = f[kOffType];
    r.service = r.type == kAsnd ? f[kOffAsndService] : 0;
    r.state = r.type == kPres ? f[kOffPresState] : f[kOffIdentState];
    return r;
}

using SimcnCore = CoreFixture;

// Walks one node through the whole state ladder with a single frame per step, checking the state
// after each frame and the one answer, if any. The steps also pin which frames stay unanswered: a
// PReq in PRE_OP1 or STOPPED, and a StartNode sent before EnableReadyToOperate, which leaves the
// node in PRE_OP2.
TEST_F(SimcnCore, WalksTheStatesAnMnDrives) {
    struct Step {
        const char* what;
        Frame frame;
        uint8_t stateAfter;
        // The three reply fields are only compared when an answer came; service is 0 for a PRes
        // because replyOf sets it only for ASnd.
        uint8_t replyType, replyService, replyState;  // replyType 0: no answer
    };
    const Step steps[] = {
        {"SoA inviting nobody", soa(kReqNone, 0), nmt::kPreOp1, 0, 0, 0},
        {"IdentRequest", soa(kReqIdent, 1), nmt::kPreOp1, kAsnd, kSvcIdentResponse, nmt::kPreOp1},
        {"PReq in PRE_OP1", preq(kNodeMac), nmt::kPreOp1, 0, 0, 0},
        {"SoC", soc(), nmt::kPreOp2, 0, 0, 0},
        {"StatusRequest", soa(kReqStatus, 1), nmt::kPreOp2, kAsnd, kSvcStatusResponse, nmt::kPreOp2},
        {"PReq in PRE_OP2", preq(kNodeMac), nmt::kPreOp2, kPres, 0, nmt::kPreOp2},
        {"StartNode too early", nmtCommand(nmt::kCmdStartNode), nmt::kPreOp2, 0, 0, 0},
        {"EnableReadyToOperate", nmtCommand(nmt::kCmdEnableReadyToOp), nmt::kReadyToOp, 0, 0, 0},
        {"PReq in READY_TO_OP", preq(kNodeMac), nmt::kReadyToOp, kPres, 0, nmt::kReadyToOp},
        {"StartNode", nmtCommand(nmt::kCmdStartNode), nmt::kOperational, 0, 0, 0},
        {"PReq in OPERATIONAL", preq(kNodeMac), nmt::kOperational, kPres, 0, nmt::kOperational},
        {"StopNode", nmtCommand(nmt::kCmdStopNode), nmt::kStopped, 0, 0, 0},
        {"PReq in STOPPED", preq(kNodeMac), nmt::kStopped, 0, 0, 0},
        {"StatusRequest in STOPPED", soa(kReqStatus, 1), nmt::kStopped, kAsnd, kSvcStatusResponse, nmt::kStopped},
        {"EnterPreOperational2", nmtCommand(nmt::kCmdEnterPreOp2), nmt::kPreOp2, 0, 0, 0},
        {"StopNode from PRE_OP2", nmtCommand(nmt::kCmdStopNode), nmt::kStopped, 0, 0, 0},
        {"EnterPreOperational2 again", nmtCommand(nmt::kCmdEnterPreOp2), nmt::kPreOp2, 0, 0, 0},
        {"IdentRequest in PRE_OP2", soa(kReqIdent, 1), nmt::kPreOp2, kAsnd, kSvcIdentResponse, nmt::kPreOp2},
    };
    // SetUp powered the node on, so it starts in NOT_ACTIVE with no frame fed yet.
    EXPECT_EQ(core.state(), nmt::kNotActive);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Reply r = replyOf(feed(s.frame));
        EXPECT_EQ(core.state(), s.stateAfter);
        EXPECT_EQ(r.any, s.replyType != 0);
        if (r.any) {
            EXPECT_EQ(r.type, s.replyType);
            EXPECT_EQ(r.service, s.replyService);
            EXPECT_EQ(r.state, s.replyState);
        }
    }
}

// A SoC in NOT_ACTIVE takes the node only to PRE_OP1, even though a SoC in PRE_OP1 goes on to
// PRE_OP2; the second SoC is needed for that second step.
TEST_F(SimcnCore, NotActiveGoesToPreOp1OnSocAndOnlyOneStepPerFrame) {
    feed(soc());
    EXPECT_EQ(core.state(), nmt::kPreOp1);
    feed(soc());
    EXPECT_EQ(core.state(), nmt::kPreOp2);
}

// Each case starts from a fresh power cycle in OPERATIONAL, writes 50000 to 0x1006/0 and to the
// loss counter 0x1C0B/1, then sends one reset. Only ResetConfiguration, plain (0x2A) or extended
// (0x4A), keeps the written cycle value; every other reset brings back 40000. The loss counter
// survives all of them.
TEST_F(SimcnCore, ResetsReturnToNotActiveWithTheirValueSemantics) {
    struct Case {
        Frame command;
        bool keepsWrittenValue;
    };
    // 0x48..0x4B are the plain reset commands 0x28..0x2B plus kExtendedOffset, so they carry a
    // node list that must name node 1.
    const Case cases[] = {
        {nmtCommand(nmt::kCmdResetNode), false},
        {nmtCommand(nmt::kCmdResetCommunication), false},
        {nmtCommand(nmt::kCmdResetConfiguration), true},
        {nmtCommand(nmt::kCmdSwReset), false},
        {nmtCommand(0x48, 1, kNodeList1), false},
        {nmtCommand(0x49, 1, kNodeList1), false},
        {nmtCommand(0x4A, 1, kNodeList1), true},
        {nmtCommand(0x4B, 255, kNodeList1), false},
        {nmtCommand(nmt::kCmdResetNode, 255), false},
        // ResetNode may carry an error code in its data.
        {nmtCommand(nmt::kCmdResetNode, 1, {0x22, 0x84}), false},
    };
    // Little-endian u32: 0x50 + 0xC3 * 256 = 50000.
    const uint8_t written[4] = {0x50, 0xC3, 0, 0};  // 50000 µs
    for (const auto& c : cases) {
        // The command byte is printed in hex so a failure shows which reset broke.
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.command[kOffNmtCommand]));
        core.powerOff();
        core.powerOn(now);
        bringTo(nmt::kOperational);
        ASSERT_EQ(core.state(), nmt::kOperational);
        ASSERT_EQ(od.write(0x1006, 0, written, 4), 0u);
        ASSERT_EQ(od.write(0x1C0B, 1, written, 4), 0u);
        feed(c.command);
        EXPECT_EQ(core.state(), nmt::kNotActive);
        EXPECT_EQ(od.number(0x1006, 0), c.keepsWrittenValue ? 50000u : 40000u);
        EXPECT_EQ(od.number(0x1C0B, 1), 50000u) << "cumulative loss count outlives NMT resets";
        // 0x1F8C follows the NMT state, so after the reset it reads NOT_ACTIVE.
        EXPECT_EQ(od.number(0x1F8C, 0), nmt::kNotActive);
        // Back up again like after any boot.
        EXPECT_EQ(replyOf(feed(soa(kReqIdent, 1))).state, nmt::kPreOp1);
    }
}

// Values written through the services' store survive an NMT reset and a power cycle, while the
// loss counters survive only NMT resets.
TEST_F(SimcnCore, ResetsAndPowerOnLoadStoredValues) {
    const uint8_t saved[4] = {0x20, 0x4E, 0, 0};  // 20000
    // The 'save' signature written to 0x1010/1 asks the services to store the dictionary with
    // 0x1006 at 20000 (0x4E20).
    const uint8_t save[4] = {'s', 'a', 'v', 'e'};
    ASSERT_EQ(services->objects().write(0x1006, 0, saved, 4), 0u);
    ASSERT_EQ(services->objects().write(0x1010, 1, save, 4), 0u);
    const uint8_t written[4] = {0x50, 0xC3, 0, 0};
    ASSERT_EQ(od.write(0x1006, 0, written, 4), 0u);
    // SwReset reloads the stored 20000 over the 50000 just written to the live dictionary.
    feed(nmtCommand(nmt::kCmdSwReset));
    EXPECT_EQ(od.number(0x1006, 0), 20000u);

    ASSERT_EQ(od.write(0x1C0B, 1, written, 4), 0u);
    core.powerOff();
    core.powerOn(now);
    EXPECT_EQ(od.number(0x1006, 0), 20000u);
    // Unlike the NMT resets in the test above, a power cycle sets 0x1C0B/1 back to 0.
    EXPECT_EQ(od.number(0x1C0B, 1), 0u) << "a power cycle loses the counters";
}

// A StopNode, or its extended form 0x42, that the node obeys moves it from OPERATIONAL to STOPPED;
// any other result means the frame was dropped. Node 1 and node 255 are accepted on the ASnd
// multicast, broadcast, own and SoC multicast MACs. A foreign MAC, node 239, a wrong message type
// or ASnd service, an extended command without node 1 in its list, and unknown commands are all
// dropped.
TEST_F(SimcnCore, ObeysOnlyCommandsAddressedToIt) {
    struct Case {
        const char* what;
        Frame frame;
        bool obeyed;
    };
    const Case cases[] = {
        {"ASnd multicast, node 1", nmtCommand(nmt::kCmdStopNode, 1), true},
        {"ASnd multicast, node 255", nmtCommand(nmt::kCmdStopNode, 255), true},
        {"broadcast MAC, node 1", nmtCommand(nmt::kCmdStopNode, 1, {}, kMacBroadcast), true},
        {"broadcast MAC, node 255", nmtCommand(nmt::kCmdStopNode, 255, {}, kMacBroadcast), true},
        {"own MAC, node 1", nmtCommand(nmt::kCmdStopNode, 1, {}, kNodeMac), true},
        {"stale data on a plain command", nmtCommand(nmt::kCmdStopNode, 1, {0x02, 0xFF, 0xFF}), true},
        {"extended, node 1 with its bit", nmtCommand(0x42, 1, kNodeList1), true},
        {"extended, node 255 with its bit", nmtCommand(0x42, 255, kNodeList1), true},
        {"broadcast MAC, node 239", nmtCommand(nmt::kCmdStopNode, 239, {}, kMacBroadcast), false},
        {"ASnd multicast, node 239", nmtCommand(nmt::kCmdStopNode, 239), false},
        {"foreign MAC, node 239", nmtCommand(nmt::kCmdStopNode, 239, {}, kForeignMac), false},
        {"foreign MAC, node 1", nmtCommand(nmt::kCmdStopNode, 1, {}, kForeignMac), false},
        {"SoC multicast MAC, node 1", nmtCommand(nmt::kCmdStopNode, 1, {}, kMacSoc), true},
        {"message type 0x7F", nmtCommand(nmt::kCmdStopNode, 1, {}, kMacAsnd, 0x7F), false},
        {"ASnd service 0x9F", nmtCommand(nmt::kCmdStopNode, 1, {}, kMacAsnd, kAsnd, 0x9F), false},
        {"ASnd service SDO", nmtCommand(nmt::kCmdStopNode, 1, {}, kMacAsnd, kAsnd, kSvcSdo), false},
        {"extended without its bit", nmtCommand(0x42, 1, {0x04}), false},
        {"extended without node list", nmtCommand(0x42, 255), false},
        {"unknown command", nmtCommand(0x30, 1), false},
        {"SoA with unknown service aimed at us", soa(0x9F, 1), false},
    };
    // Every case powers the node off and on so that a STOPPED left by one case cannot leak into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core.powerOff();
        core.powerOn(now);
        bringTo(nmt::kOperational);
        feed(c.frame);
        EXPECT_EQ(core.state(), c.obeyed ? nmt::kStopped : nmt::kOperational);
    }
}

// Cuts frames just before the field each kind needs: the command byte, the extended node list, the
// SoA target. Then every length below the header is fed too; none of these may change the state or
// draw an answer.
TEST_F(SimcnCore, IgnoresTruncatedFrames) {
    bringTo(nmt::kOperational);
    Frame stop = nmtCommand(nmt::kCmdStopNode);
    stop.resize(kOffNmtCommand);
    feed(stop);
    Frame ext = nmtCommand(0x42, 1, kNodeList1);
    ext.resize(kOffNmtData);
    feed(ext);
    Frame ident = soa(kReqIdent, 1);
    ident.resize(kOffSoaTarget);
    EXPECT_TRUE(feed(ident).empty());
    for (size_t n = 0; n < kHeaderSize; ++n)
        feed(Frame(stop.begin(), stop.begin() + static_cast<long>(n)));
    EXPECT_EQ(core.state(), nmt::kOperational);
}

// Every IdentResponse field taken from the dictionary must equal the description's default byte
// for byte, and its width must match the field's width in the frame.
TEST_F(SimcnCore, IdentResponseCarriesTheDescribedValues) {
    // The SoA takes the node to PRE_OP1 first, so the IdentRequest is answered from PRE_OP1.
    feed(soa(kReqNone, 0));
    auto out = feed(soa(kReqIdent, 1));
    ASSERT_EQ(out.size(), 1u);
    const Frame& f = out[0];
    EXPECT_EQ(f.size(), kIdentSize);
    EXPECT_TRUE(std::equal(kMacAsnd.begin(), kMacAsnd.end(), f.begin()));
    EXPECT_TRUE(std::equal(kNodeMac.begin(), kNodeMac.end(), f.begin() + kOffSrcMac));
    EXPECT_EQ(f[kOffDest], kNodeBroadcast);
    EXPECT_EQ(f[kOffSrc], 1);
    struct Field {
        size_t offset, width;
        uint16_t index;
        uint8_t sub;
    };
    const Field fields[] = {
        {kOffIdentEplVersion, 1, 0x1F83, 0}, {kOffIdentFeatures, 4, 0x1F82, 0}, {kOffIdentMtu, 2, 0x1F98, 8},
        {kOffIdentPollIn, 2, 0x1F98, 4},     {kOffIdentPollOut, 2, 0x1F98, 5},  {kOffIdentResponseTime, 4, 0x1F98, 3},
        {kOffIdentDeviceType, 4, 0x1000, 0}, {kOffIdentVendor, 4, 0x1018, 1},   {kOffIdentProduct, 4, 0x1018, 2},
        {kOffIdentRevision, 4, 0x1018, 3},   {kOffIdentSerial, 4, 0x1018, 4},   {kOffIdentCfgDate, 4, 0x1020, 1},
        {kOffIdentCfgTime, 4, 0x1020, 2},
    };
    for (const auto& fl : fields) {
        SCOPED_TRACE(testing::Message() << "offset " << fl.offset);
        std::vector<uint8_t> def;
        ASSERT_EQ(od.getDefault(fl.index, fl.sub, def), 0u);
        ASSERT_EQ(def.size(), fl.width);
        EXPECT_TRUE(std::equal(def.begin(), def.end(), f.begin() + static_cast<long>(fl.offset)));
    }
    // The configuration date default is 0 in this description.
    EXPECT_EQ(get32(f.data(), kOffIdentCfgDate), 0u);
    // The address and the mask are each sent as a little-endian u32, which reverses their dotted
    // byte order.
    const std::vector<uint8_t> ip = {0x01, 0x64, 0xA8, 0xC0, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(ip.begin(), ip.end(), f.begin() + kOffIdentIp)) << "192.168.100.1/24 as u32 LE";
    // The host name is read up to its terminating zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[kOffIdentHostName])), od.text(0x1F9A, 0));
    EXPECT_EQ(od.text(0x1F9A, 0), "quarvel-simcn");
    EXPECT_EQ(get32(f.data(), kOffIdentFeatures) & 0x04u, 0x04u) << "SDO over ASnd";
}

// The PRes goes to the PRes multicast MAC and the broadcast node, with RD and MS clear. Its PDO
// version and payload size come from 0x1800/2 and 0x1F98/5, and the frame is exactly header plus
// payload long.
TEST_F(SimcnCore, PResFollowsTheDictionary) {
    bringTo(nmt::kPreOp2);
    auto out = feed(preq(kNodeMac));
    ASSERT_EQ(out.size(), 1u);
    const Frame& f = out[0];
    EXPECT_TRUE(std::equal(kMacPres.begin(), kMacPres.end(), f.begin()));
    EXPECT_EQ(f[kOffDest], kNodeBroadcast);
    EXPECT_EQ(f[kOffFlags1], 0) << "RD and MS clear outside OPERATIONAL";
    EXPECT_EQ(f[kOffPdoVersion], od.number(0x1800, 2));
    EXPECT_EQ(get16(f.data(), kOffPayloadSize), od.number(0x1F98, 5));
    EXPECT_EQ(f.size(), kOffPayload + od.number(0x1F98, 5));
    // Not for us: another node id, or our node id at another MAC.
    EXPECT_TRUE(feed(preq(kNodeMac, 2)).empty());
    EXPECT_TRUE(feed(preq(kForeignMac)).empty());
}

// The sequence true, false, true shows EC follows each request's ER rather than latching once it
// is set.
TEST_F(SimcnCore, StatusResponseMirrorsErIntoEc) {
    bringTo(nmt::kPreOp1);
    for (bool er : {true, false, true}) {
        auto out = feed(soa(kReqStatus, 1, er));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), kStatusSize);
        EXPECT_EQ((out[0][kOffFlags1] & kFlagEc) != 0, er);
    }
}

// flags2 packs PR above bit 3 and RS in the low bits: (3 << 3) | 2 is priority 3 with two frames
// waiting. PRes, StatusResponse and IdentResponse all carry it, and it drops to 1 and then to 0 as
// each unspecified invitation takes one frame in FIFO order (byte 30 marks b).
TEST_F(SimcnCore, AnnouncesQueuedFramesAndSendsOnePerInvitation) {
    bringTo(nmt::kPreOp2);
    Frame a = mnFrame(kMacAsnd, kAsnd, kNodeMn, 60), b = a;
    a[kOffAsndService] = kSvcSdo;
    b[kOffAsndService] = kSvcSdo;
    b[30] = 0xBB;
    core.queueAsync(a);
    core.queueAsync(b);
    // .at(0) throws if the node answered nothing, which fails the test instead of reading past the
    // end.
    auto flags2 = [&](const Frame& request) { return feed(request).at(0)[kOffFlags2]; };
    EXPECT_EQ(flags2(preq(kNodeMac)), (3 << 3) | 2);
    EXPECT_EQ(flags2(soa(kReqStatus, 1)), (3 << 3) | 2);
    EXPECT_TRUE(feed(soa(kReqUnspecified, 2)).empty()) << "invitation for another node";
    auto first = feed(soa(kReqUnspecified, 1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0][30], 0);
    EXPECT_EQ(flags2(soa(kReqIdent, 1)), (3 << 3) | 1);
    auto second = feed(soa(kReqUnspecified, 1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0][30], 0xBB);
    EXPECT_TRUE(feed(soa(kReqUnspecified, 1)).empty());
    EXPECT_EQ(flags2(preq(kNodeMac)), 0);
}

// While an NMT request waits, PR is 7 and RS counts only NMT requests (2 here, although three
// frames wait). Both invitation kinds send the requests first. An NMTRequest invitation with none
// left sends nothing, even with the SDO frame waiting, and only then does the SDO go out on an
// unspecified invitation.
TEST_F(SimcnCore, NmtRequestsGoFirstWithPriority7AndLeaveOnEitherInvitation) {
    bringTo(nmt::kPreOp2);
    Frame sdo = mnFrame(kMacAsnd, kAsnd, kNodeMn, 60);
    sdo[kOffAsndService] = kSvcSdo;
    sdo[kOffSrc] = 1;
    core.queueAsync(sdo);
    core.queueNmtRequest(nmt::kCmdStopNode, 1, {});
    // 0x42 is the extended StopNode; target kNodeBroadcast with its data byte 0x02 following.
    core.queueNmtRequest(0x42, kNodeBroadcast, {0x02});
    auto flags2 = [&](const Frame& request) { return feed(request).at(0)[kOffFlags2]; };
    struct Sent {
        uint8_t service, command, target, data;
    };
    struct Step {
        const char* what;
        Frame request;
        // Steps with no frame are the invitation for node 2 and the NMTRequest invitation with
        // none left.
        std::optional<Sent> sent;  // none: the node sends nothing
        uint8_t flags2After;
    };
    const Step steps[] = {
        {"NMTRequest invitation for another node", soa(kReqNmtRequest, 2), std::nullopt, (7 << 3) | 2},
        {"NMTRequest invitation", soa(kReqNmtRequest, 1), Sent{kSvcNmtRequest, nmt::kCmdStopNode, 1, 0}, (7 << 3) | 1},
        {"unspecified invitation", soa(kReqUnspecified, 1), Sent{kSvcNmtRequest, 0x42, kNodeBroadcast, 0x02},
         (3 << 3) | 1},
        {"NMTRequest invitation, none waiting", soa(kReqNmtRequest, 1), std::nullopt, (3 << 3) | 1},
        {"unspecified invitation", soa(kReqUnspecified, 1), Sent{kSvcSdo, 0, 0, 0}, 0},
    };
    EXPECT_EQ(flags2(preq(kNodeMac)), (7 << 3) | 2);
    EXPECT_EQ(flags2(soa(kReqStatus, 1)), (7 << 3) | 2);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        auto out = feed(s.request);
        ASSERT_EQ(out.size(), s.sent ? 1u : 0u);
        if (s.sent) {
            const Frame& f = out[0];
            // An NMT request with little data is sent at the minimum wire size.
            EXPECT_EQ(f.size(), kMinWireSize);
            EXPECT_TRUE(std::equal(kMacAsnd.begin(), kMacAsnd.end(), f.begin()));
            EXPECT_EQ(f[kOffType], kAsnd);
            EXPECT_EQ(f[kOffDest], kNodeMn);
            EXPECT_EQ(f[kOffSrc], 1);
            EXPECT_EQ(f[kOffAsndService], s.sent->service);
            if (s.sent->service == kSvcNmtRequest) {
                EXPECT_EQ(f[kOffNmtReqCommand], s.sent->command);
                EXPECT_EQ(f[kOffNmtReqTarget], s.sent->target);
                EXPECT_EQ(f[kOffNmtReqData], s.sent->data);
            }
        }
        EXPECT_EQ(flags2(preq(kNodeMac)), s.flags2After);
        EXPECT_EQ(flags2(soa(kReqStatus, 1)), s.flags2After);
    }
    // The two NMT requests and the one SDO frame are counted separately.
    EXPECT_EQ(core.stats().nmtRequests, 2u);
    EXPECT_EQ(core.stats().asyncSent, 1u);

    // One byte more data than an NMT request allows still goes out, as a frame of kMaxWireSize
    // bytes.
    core.queueNmtRequest(nmt::kCmdEnterPreOp2, 1, std::vector<uint8_t>(kNmtReqMaxData + 1, 0xAA));
    auto big = feed(soa(kReqNmtRequest, 1));
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].size(), kMaxWireSize);
    core.queueNmtRequest(nmt::kCmdEnterPreOp2, 1, {});
    feed(nmtCommand(nmt::kCmdResetNode));
    EXPECT_EQ(core.queued(), 0u) << "a reset drops waiting requests";
}

// Only the NMTInvalidService addressed to node 1 counts as refused; neither it nor the one for
// node 2 changes the state.
TEST_F(SimcnCore, CountsRefusedRequestsAndOtherwiseIgnoresThem) {
    bringTo(nmt::kOperational);
    feed(nmtCommand(nmt::kCmdInvalidService));
    feed(nmtCommand(nmt::kCmdInvalidService, 2));
    EXPECT_EQ(core.state(), nmt::kOperational);
    EXPECT_EQ(core.stats().refused, 1u);
    // The two commands that bringTo sent on its way to OPERATIONAL are the only ones counted.
    EXPECT_EQ(core.stats().nmtCommands, 2u) << "EnableReadyToOperate and StartNode only";
}

// Only the SDO frame addressed to node 1 reaches the hook. The frame the hook returns is queued
// and goes out on the next unspecified invitation.
TEST_F(SimcnCore, SdoFramesForThisNodeReachTheHook) {
    std::vector<uint8_t> seen;
    // Replacing a hook after SetUp needs a new setHooks call, because the core holds its own copy
    // of the hooks.
    hooks.sdo = [&](const uint8_t* f, size_t size, uint64_t) {
        seen.push_back(f[kOffDest]);
        Frame reply = mnFrame(kMacAsnd, kAsnd, kNodeMn, size);
        return std::vector<Frame>{reply};
    };
    core.setHooks(hooks);
    bringTo(nmt::kPreOp1);
    // The NMT command builder with ASnd service overridden to SDO yields a plain SDO ASnd for node
    // 1.
    Frame sdo = nmtCommand(0, 1, {}, kMacAsnd, kAsnd, kSvcSdo);
    feed(sdo);
    sdo[kOffDest] = 2;
    feed(sdo);
    EXPECT_EQ(seen, std::vector<uint8_t>{1});
    EXPECT_EQ(core.queued(), 1u);
    EXPECT_EQ(feed(soa(kReqUnspecified, 1)).size(), 1u);
}

// While off, the node answers no request of any kind, and a frame queued before power off is gone
// after power on, which boots to NOT_ACTIVE.
TEST_F(SimcnCore, PowerOffIsSilentAndPowerOnBootsAfresh) {
    bringTo(nmt::kOperational);
    core.queueAsync(Frame(60));
    core.powerOff();
    EXPECT_EQ(core.state(), nmt::kOff);
    for (const Frame& f : {soa(kReqIdent, 1), soa(kReqStatus, 1), preq(kNodeMac), soc(), soa(kReqUnspecified, 1)})
        EXPECT_TRUE(feed(f).empty());
    core.powerOn(now);
    EXPECT_EQ(core.state(), nmt::kNotActive);
    EXPECT_EQ(core.queued(), 0u);
    EXPECT_EQ(replyOf(feed(soa(kReqIdent, 1))).state, nmt::kPreOp1);
}

// The hook reports a threshold on the third SoC it sees. The second SoC leaves OPERATIONAL alone,
// the third sends the node to PRE_OP1, and the fourth, in which the hook returns false, moves it
// on to PRE_OP2 as usual.
TEST_F(SimcnCore, CycleHookCanSendTheNodeBackToPreOp1) {
    int socs = 0;
    // Every SoC, PReq and SoA reaches the hook, but only SoCs are counted.
    hooks.cycleFrame = [&](uint8_t type, uint8_t, uint64_t) { return type == kSoc && ++socs == 3; };
    core.setHooks(hooks);
    bringTo(nmt::kOperational);  // the first SoC moved it to PRE_OP2
    feed(soc());
    EXPECT_EQ(core.state(), nmt::kOperational);
    feed(soc());
    EXPECT_EQ(core.state(), nmt::kPreOp1) << "threshold on the third SoC";
    feed(soc());
    EXPECT_EQ(core.state(), nmt::kPreOp2);
}

}  // namespace
}  // namespace simcn::test
