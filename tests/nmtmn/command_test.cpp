// NMT commands plain and extended, the request path (0x1F9F and NMTRequest
// frames) and the CN-side NMTRequest sender.
#include <cstring>

#include "nmtmn/nmtmnfixture.h"
#include "stack/user/nmtcnu.h"

namespace
{

// Each test starts with the MN in pre-operational 1, the boot's frames already reported, and the
// fake's records of frames, node deletions and timers empty.
class NmtCmdTest : public NmtMnTest
{
protected:
    void SetUp() override
    {
        NmtMnTest::SetUp();
        // Gives node 253 a node assignment as well, so broadcast commands have a second target
        // besides node 1; StopAndReset expects both.
        writeU32(0x1F81, 253, 0x00000003);
        ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
        // The boot's frames are reported as sent here, so after the clears below each test sees
        // only its own frames, deletions and timers.
        ASSERT_EQ(reportAllSent(), kErrorOk);
        fake::w.sentFrames.clear();
        fake::w.deleted.clear();
        fake::w.timers.clear();
        framesReported = 0;
    }

    // An NMTRequest frame of exactly frameSize bytes, so reading past it is caught.
    tPlkError nmtRequest(std::uint8_t source, std::uint8_t cmd, std::uint8_t target,
                         std::uint32_t frameSize)
    {
        std::vector<std::uint8_t> bytes(frameSize, 0);
        // Byte 14 is 6, byte 15 the MN (240), byte 16 the requester, byte 17 service 3, then the
        // requested command and its target, the same places the CN-side sender writes in
        // RequestFrame.
        const std::uint8_t header[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0xAB, 6, 240, source, 3, cmd, target};
        // Below 20 bytes only frameSize header bytes are copied: size 19 loses the target, size 17
        // also the service ID and the command.
        std::memcpy(bytes.data(), header, std::min<std::size_t>(frameSize, sizeof(header)));
        tFrameInfo info{};
        info.frameSize = frameSize;
        info.pFrame = reinterpret_cast<tPlkFrame*>(bytes.data());
        // Calls the handler the module registered for the NMTRequest service through
        // dllucal_regAsndService, as the DLL would on receipt.
        return fake::w.asnd[kAsndServiceNmtRequest](&info);
    }
};

// One bit per node ID from 0 to 255: node n sets bit n % 8 of byte n / 8, so node 1 gives byte 0 =
// 0x02 and node 253 sets bit 5 of byte 31 (0x20).
std::vector<std::uint8_t> nodeList(std::initializer_list<unsigned> nodes)
{
    std::vector<std::uint8_t> list(32, 0);
    for (unsigned node : nodes)
        list[node / 8] |= static_cast<std::uint8_t>(1u << (node % 8));
    return list;
}

} // namespace

TEST_F(NmtCmdTest, FrameLayout)
{
    // 40 bytes, more than the 32 a command frame carries; bytes 32 to 39 must not reach the frame.
    const std::uint8_t stale[40] = {0x02, 0x11, 0x22};
    ASSERT_EQ(nmtmnu_sendNmtCommandEx(1, kNmtCmdStopNodeEx, stale, sizeof(stale)), kErrorOk);
    ASSERT_EQ(nmtmnu_sendNmtCommand(1, kNmtCmdStartNode), kErrorOk);
    ASSERT_EQ(fake::w.sentFrames.size(), 2u);
    for (const auto& frame : fake::w.sentFrames)
    {
        // A 20-byte header through byte 19, then the 32 data bytes.
        ASSERT_EQ(frame.size(), 52u);
        // Byte 15 is the destination, byte 17 the service ID 4 of NMT commands; bytes 16 and 19
        // stay 0 in frames the module hands to the DLL.
        EXPECT_EQ(frame[15], 1);
        EXPECT_EQ(frame[16], 0);
        EXPECT_EQ(frame[17], 4);
        EXPECT_EQ(frame[19], 0);
    }
    // At most 32 bytes of data go out; a command without data carries zeros.
    EXPECT_EQ(command(fake::w.sentFrames[0]).data, std::vector<std::uint8_t>(stale, stale + 32));
    EXPECT_EQ(command(fake::w.sentFrames[1]).data, std::vector<std::uint8_t>(32, 0));
}

TEST_F(NmtCmdTest, SendChecksStateAndNodeId)
{
    EXPECT_EQ(nmtmnu_sendNmtCommand(0, kNmtCmdStartNode), kErrorInvalidNodeId);
    EXPECT_EQ(nmtmnu_sendNmtCommand(256, kNmtCmdStartNode), kErrorInvalidNodeId);
    for (tNmtState state : {kNmtMsNotActive, kNmtGsResetConfiguration, kNmtCsOperational})
    {
        // The fake's nmtu_getNmtState returns this, so the module sees the MN not active,
        // resetting its configuration, or a CN state; each refuses both sending and requesting.
        fake::w.mnState = state;
        EXPECT_EQ(nmtmnu_sendNmtCommand(1, kNmtCmdStartNode), kErrorInvalidOperation) << state;
        EXPECT_EQ(nmtmnu_requestNmtCommand(1, kNmtCmdStartNode, nullptr, 0), kErrorInvalidOperation);
    }
    EXPECT_TRUE(fake::w.sentFrames.empty());
}

TEST_F(NmtCmdTest, StopAndResetTakeTheTargetsOutOfTheCycle)
{
    struct Case
    {
        std::uint32_t dest;
        tNmtCommand cmd;
        std::vector<std::uint8_t> list;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> deleted;   // node, kind
    };
    // Stop commands soft-delete their targets, resets remove them as isochronous nodes; a plain
    // broadcast reset hits both known nodes, an extended broadcast only the nodes its list names,
    // and start or pre-operational-2 commands delete nothing.
    const Case cases[] = {
        {1, kNmtCmdStopNode, {}, {{1, kDllNodeOpTypeSoftDelete}}},
        {1, kNmtCmdResetCommunication, {}, {{1, kDllNodeOpTypeIsochronous}}},
        {255, kNmtCmdResetNode, {}, {{1, kDllNodeOpTypeIsochronous}, {253, kDllNodeOpTypeIsochronous}}},
        {255, kNmtCmdStopNodeEx, nodeList({253}), {{253, kDllNodeOpTypeSoftDelete}}},
        {255, kNmtCmdSwResetEx, nodeList({1, 253}), {{1, kDllNodeOpTypeIsochronous}, {253, kDllNodeOpTypeIsochronous}}},
        {1, kNmtCmdStartNode, {}, {}},
        {255, kNmtCmdEnterPreOperational2Ex, nodeList({1}), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "command " << std::hex << unsigned(c.cmd) << " to " << std::dec << c.dest);
        // Cleared per case so each compares only its own deletions.
        fake::w.deleted.clear();
        // Plain commands pass an empty list: a pointer from an empty vector with size 0.
        ASSERT_EQ(nmtmnu_sendNmtCommandEx(c.dest, c.cmd, c.list.data(), c.list.size()), kErrorOk);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> deleted;
        for (const tDllNodeOpParam& op : fake::w.deleted)
            deleted.emplace_back(op.nodeId, op.opNodeType);
        EXPECT_EQ(deleted, c.deleted);
    }
}

TEST_F(NmtCmdTest, NodeListBitsWithoutNodeRecordAreSkipped)
{
    // Bits for node 0, the MN (240) and 255 in an extended broadcast name no
    // target, so nothing is sent.
    std::vector<std::uint8_t> list = nodeList({0, 240, 255});
    ASSERT_EQ(nmtmnu_sendNmtCommandEx(255, kNmtCmdResetNodeEx, list.data(), list.size()), kErrorOk);
    EXPECT_TRUE(fake::w.sentFrames.empty());
    EXPECT_TRUE(fake::w.deleted.empty());

    // The DLL's report of such a frame reaches no node either.
    std::vector<std::uint8_t> frame(52, 0);
    // A frame shaped like the module's own: destination 255 at byte 15, service 4 at byte 17, the
    // command at byte 18 and the node list from byte 20, 52 bytes in all.
    frame[15] = 255;
    frame[17] = 4;
    frame[18] = kNmtCmdResetNodeEx;
    std::copy(list.begin(), list.end(), frame.begin() + 20);
    ASSERT_EQ(event(EventTypeNmtMnuNmtCmdSent, frame.data(), 52), kErrorOk);
    EXPECT_TRUE(fake::w.timers.empty());

    // With node 1 in the list as well, node 1 alone is reached.
    list = nodeList({0, 1, 240, 255});
    ASSERT_EQ(nmtmnu_sendNmtCommandEx(255, kNmtCmdResetNodeEx, list.data(), list.size()), kErrorOk);
    ASSERT_EQ(fake::w.sentFrames.size(), 1u);
    ASSERT_EQ(fake::w.deleted.size(), 1u);
    EXPECT_EQ(fake::w.deleted[0].nodeId, 1u);
    // The report makes the module wait for node 1's IdentResponse again; a single running timer
    // shows that bits 0, 240 and 255 started nothing.
    ASSERT_EQ(reportAllSent(), kErrorOk);
    EXPECT_NE(fake::findTimer(1, kMnuTimerArgIdentReq), 0u);
    EXPECT_EQ(fake::w.timers.size(), 1u);
}

TEST_F(NmtCmdTest, ReportedCommandSetsTheExpectedState)
{
    struct Case
    {
        tNmtCommand cmd;
        std::uint8_t expected;
        std::uint32_t timerKind;
    };
    // After the report, 0x1F8F sub-index 1 holds the state expected of node 1; resets expect 0x1C
    // and restart identification with an IdentReq timer, the others start the state monitor timer,
    // and EnableReadyToOperate, whose state is already expected, starts none.
    const Case cases[] = {
        {kNmtCmdStartNode, 0xFD, kMnuTimerArgStateMon},
        {kNmtCmdStopNodeEx, 0x4D, kMnuTimerArgStateMon},
        {kNmtCmdEnterPreOperational2, 0x5D, kMnuTimerArgStateMon},
        {kNmtCmdEnableReadyToOperate, 0x5D, 0},     // already expected: only watched
        {kNmtCmdSwResetEx, 0x1C, kMnuTimerArgIdentReq},
        {kNmtCmdResetConfiguration, 0x1C, kMnuTimerArgIdentReq},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.cmd));
        // Cleared per case so the empty check for EnableReadyToOperate sees only its own timers.
        fake::w.timers.clear();
        std::vector<std::uint8_t> list = nodeList({1});
        ASSERT_EQ(nmtmnu_sendNmtCommandEx(1, c.cmd, list.data(), list.size()), kErrorOk);
        ASSERT_EQ(reportAllSent(), kErrorOk);
        EXPECT_EQ(readU8(0x1F8F, 1), c.expected);
        if (c.timerKind != 0)
        {
            EXPECT_NE(fake::findTimer(1, c.timerKind), 0u);
        }
        else
        {
            EXPECT_TRUE(fake::w.timers.empty());
        }
        // aNodeInfo[0] is read as node 1's entry: every non-reset command must leave its
        // NmtCmdIssued flag set, while after a reset the flag is not checked.
        bool fWatched = (nmtMnuInstance_g.aNodeInfo[0].flags & kMnuNodeFlagNmtCmdIssued) != 0;
        EXPECT_TRUE(fWatched || c.timerKind == kMnuTimerArgIdentReq);
    }
    // A frame too short to name its command is an error of the DLL's report.
    std::uint8_t shortFrame[19] = {};
    // The call fails and also posts the error through eventu_postError, which the fake records in
    // errors with the frame size 19 as the first argument.
    EXPECT_EQ(event(EventTypeNmtMnuNmtCmdSent, shortFrame, sizeof(shortFrame)), kErrorNmtInvalidFramePointer);
    ASSERT_EQ(fake::w.errors.size(), 1u);
    tEventError error;
    std::memcpy(&error, fake::w.errors[0].arg.data(), sizeof(error));
    EXPECT_EQ(error.eventSource, EventSourceNmtMnu);
    EXPECT_EQ(error.errorCode, kErrorNmtInvalidFramePointer);
    EXPECT_EQ(error.aErrorArg[0], 19);
}

TEST_F(NmtCmdTest, RequestPath)
{
    struct Case
    {
        std::uint32_t target;
        std::uint8_t cmd;
        std::vector<std::uint8_t> data;
        tPlkError result;
        int frameDest;              // -1: no frame
        std::uint8_t frameCmd;
        bool fResetRequested;
        tNmtEvent nmtEvent;         // kNmtEventNoEvent: none posted
    };
    // Resets addressed to 240, 0 or 255 go out as broadcasts and set kMnuFlagResetRequested,
    // StartNode to 255 is broadcast without it, 0x49 to the MN is refused, and 0x2C is not sent
    // but becomes an event of the MN's own NMT, delayed when its data byte is 1.
    const Case cases[] = {
        {1, 0x2A, {}, kErrorOk, 1, 0x2A, false, kNmtEventNoEvent},
        {1, 0x42, {0x02}, kErrorOk, 1, 0x42, false, kNmtEventNoEvent},
        {240, 0x49, {}, kErrorObdAccessViolation, -1, 0, false, kNmtEventNoEvent},
        {240, 0x29, {}, kErrorOk, 255, 0x29, true, kNmtEventNoEvent},
        {0, 0x2B, {}, kErrorOk, 255, 0x2B, true, kNmtEventNoEvent},
        {255, 0x28, {}, kErrorOk, 255, 0x28, true, kNmtEventNoEvent},
        {255, 0x4A, nodeList({1}), kErrorOk, 255, 0x4A, true, kNmtEventNoEvent},
        {255, 0x21, {}, kErrorOk, 255, 0x21, false, kNmtEventNoEvent},
        {0, 0x2C, {}, kErrorOk, -1, 0, false, kNmtEventGoToStandby},
        {1, 0x2C, {1}, kErrorOk, -1, 0, false, kNmtEventGoToStandbyDelayed},
        {1, 0x01, {}, kErrorOk, -1, 0, false, kNmtEventNoEvent},        // being identified: nothing
        {256, 0x21, {}, kErrorInvalidNodeId, -1, 0, false, kNmtEventNoEvent},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " command " << std::hex << unsigned(c.cmd));
        fake::w.sentFrames.clear();
        fake::w.nmtEvents.clear();
        // Cleared per case so a reset flag set by one case cannot satisfy the next.
        nmtMnuInstance_g.flags = 0;
        // Empty data is passed as a null pointer, as a caller without data would.
        EXPECT_EQ(nmtmnu_requestNmtCommand(c.target, static_cast<tNmtCommand>(c.cmd),
                                           c.data.empty() ? nullptr : c.data.data(),
                                           static_cast<std::uint32_t>(c.data.size())),
                  c.result);
        if (c.frameDest < 0)
        {
            EXPECT_TRUE(fake::w.sentFrames.empty());
        }
        else
        {
            ASSERT_EQ(fake::w.sentFrames.size(), 1u);
            SentCommand sent = command(fake::w.sentFrames[0]);
            EXPECT_EQ(sent.dest, c.frameDest);
            EXPECT_EQ(sent.command, c.frameCmd);
            // Only the request's own bytes are compared; the rest of the 32 data bytes is not
            // checked.
            for (std::size_t i = 0; i < c.data.size(); i++)
                EXPECT_EQ(sent.data[i], c.data[i]);
        }
        EXPECT_EQ((nmtMnuInstance_g.flags & kMnuFlagResetRequested) != 0, c.fResetRequested);
        if (c.nmtEvent == kNmtEventNoEvent)
            EXPECT_TRUE(fake::w.nmtEvents.empty());
        else
            EXPECT_EQ(fake::w.nmtEvents, std::vector<tNmtEvent>{c.nmtEvent});
    }
    // IdentRequest and StatusRequest for the MN itself go to the DLL without caller.
    fake::w.identRequests.clear();
    // Command 1 to the MN is recorded under node ID 0, the one ID for which the fake stores no
    // callback and never reports a request as pending.
    EXPECT_EQ(nmtmnu_requestNmtCommand(240, static_cast<tNmtCommand>(1), nullptr, 0), kErrorOk);
    EXPECT_EQ(fake::w.identRequests, std::vector<std::uint32_t>{0});
}

TEST_F(NmtCmdTest, RequestedBroadcastResetIsFollowedByTheMnsOwnReset)
{
    // Once the broadcast is reported sent, the module posts kNmtEventResetCom to the MN's own NMT.
    ASSERT_EQ(nmtmnu_requestNmtCommand(240, kNmtCmdResetCommunication, nullptr, 0), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    EXPECT_EQ(fake::w.nmtEvents, std::vector<tNmtEvent>{kNmtEventResetCom});

    // Sent directly, the same command leaves the MN as it is.
    fake::w.nmtEvents.clear();
    // Cleared so the first half's reset flag does not carry over into the direct send.
    nmtMnuInstance_g.flags = 0;
    ASSERT_EQ(nmtmnu_sendNmtCommand(255, kNmtCmdResetCommunication), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    EXPECT_TRUE(fake::w.nmtEvents.empty());
}

TEST_F(NmtCmdTest, NmtRequestFramesFromTheDevice)
{
    struct Case
    {
        std::uint8_t source;
        std::uint8_t cmd;
        std::uint8_t target;
        std::uint32_t frameSize;
        int frameDest;              // -1: nothing sent
        std::uint8_t frameCmd;
    };
    // Requests of 20 or 60 bytes are forwarded as the requested command to its target; a refused
    // one sends 0xFF back to the requester; requests from node 0 or 255, or of 19 or 17 bytes,
    // send nothing.
    const Case cases[] = {
        {1, 0x2A, 1, 20, 1, 0x2A},
        {1, 0x2A, 1, 60, 1, 0x2A},
        {1, 0x49, 240, 60, 1, 0xFF},        // refused: the requester hears of it
        {0, 0x49, 240, 60, -1, 0},          // no requester: dropped
        {255, 0x49, 240, 60, -1, 0},        // a broadcast is no requester either
        {1, 0x2A, 1, 19, -1, 0},            // too short to name a target
        {1, 0x2A, 1, 17, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << unsigned(c.source) << " size " << c.frameSize);
        fake::w.sentFrames.clear();
        // The handler returns kErrorOk in every case, dropped or not.
        EXPECT_EQ(nmtRequest(c.source, c.cmd, c.target, c.frameSize), kErrorOk);
        if (c.frameDest < 0)
        {
            EXPECT_TRUE(fake::w.sentFrames.empty());
            continue;
        }
        ASSERT_EQ(fake::w.sentFrames.size(), 1u);
        EXPECT_EQ(command(fake::w.sentFrames[0]).dest, c.frameDest);
        EXPECT_EQ(command(fake::w.sentFrames[0]).command, c.frameCmd);
        // The forwarded command carries 32 zero data bytes.
        EXPECT_EQ(command(fake::w.sentFrames[0]).data, std::vector<std::uint8_t>(32, 0));
    }
    // Outside the active MN states requests are dropped.
    fake::w.sentFrames.clear();
    fake::w.mnState = kNmtMsNotActive;
    EXPECT_EQ(nmtRequest(1, 0x2A, 1, 60), kErrorOk);
    EXPECT_TRUE(fake::w.sentFrames.empty());
}

TEST(NmtCnu, RequestFrame)
{
    // Clears the world left by earlier tests, since this test uses no fixture.
    fake::reset();
    ASSERT_EQ(nmtcnu_init(1), kErrorOk);
    std::vector<std::uint8_t> data(1494, 0xA5);
    // 1494 data bytes are refused and 1493 accepted, so the first frame is 20 + 1493 = 1513 bytes,
    // data from byte 20 to 1512.
    EXPECT_EQ(nmtcnu_sendNmtRequestEx(1, kNmtCmdResetNode, data.data(), 1494), kErrorNmtInvalidParam);
    ASSERT_EQ(nmtcnu_sendNmtRequestEx(7, kNmtCmdResetNode, data.data(), 1493), kErrorOk);
    ASSERT_EQ(nmtcnu_sendNmtRequest(240, kNmtCmdResetCommunication), kErrorOk);
    ASSERT_EQ(fake::w.sentFrames.size(), 2u);
    const auto& frame = fake::w.sentFrames[0];
    ASSERT_EQ(frame.size(), 1513u);
    // Byte 14 is 6, byte 15 the MN (240), byte 17 service 3, byte 18 the command (0x28 for
    // kNmtCmdResetNode) and byte 19 the target 7, where the MN-side handler reads them.
    EXPECT_EQ(frame[12], 0x88);
    EXPECT_EQ(frame[13], 0xAB);
    EXPECT_EQ(frame[14], 6);
    EXPECT_EQ(frame[15], 240);
    EXPECT_EQ(frame[17], 3);
    EXPECT_EQ(frame[18], 0x28);
    EXPECT_EQ(frame[19], 7);
    EXPECT_EQ(frame[20], 0xA5);
    EXPECT_EQ(frame[1512], 0xA5);
    // A request without data is the bare 20-byte header, kNmtCmdResetCommunication being 0x29 at
    // byte 18.
    EXPECT_EQ(fake::w.sentFrames[1].size(), 20u);
    EXPECT_EQ(fake::w.sentFrames[1][18], 0x29);
}
