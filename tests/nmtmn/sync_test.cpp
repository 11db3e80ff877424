// SyncRequest queue and PRes chaining (unit level only: the tester's network
// never assigns chaining).
#include <cstring>

#include "nmtmn/nmtmnfixture.h"
#include "stack/common/ami.h"
#include "stack/user/syncu.h"

namespace
{

// Drives the SyncResponse queue through syncu_* and the MN's PRes chaining through the NmtMnTest
// fixture and its fakes. Requests are observed as the byte buffers collected in
// fake::w.syncRequests. Responses are injected by building a frame and calling the SyncResponse
// handler that the code under test registered in fake::w.asnd. Each fixture calls syncu_init after
// resetting the fakes and syncu_exit on teardown, so every test starts with an empty queue.
// recordingCb appends to answered, which SetUp clears.
std::vector<int> answered;

// Appends Id when the response carried data and -Id when the callback got a null pointer, so a
// test sees both which caller was answered and whether it got a frame; in
// ResponsesReachTheirCallersInOrder the 43-byte response yields -1.
template <int Id>
tPlkError recordingCb(unsigned int nodeId, const std::uint8_t* pData)
{
    answered.push_back(pData != nullptr ? Id : -Id);
    (void)nodeId;
    return kErrorOk;
}

// A SyncResponse frame of exactly frameSize bytes from the node.
tPlkError syncResponse(std::uint8_t source, std::uint32_t frameSize, std::uint32_t syncNode = 0,
                       std::uint32_t delay = 0, std::uint32_t presTimeFirst = 0)
{
    // The frame starts zeroed, and the source byte at offset 16 exists only for frames longer than
    // 16 bytes, so the 10-byte frame in the first test carries no source node.
    std::vector<std::uint8_t> bytes(frameSize, 0);
    if (frameSize > 16)
        bytes[16] = source;
    // The three little-endian words at offsets 28, 32 and 36 are written only from 44 bytes on;
    // shorter frames keep them zero, and a 43-byte frame is the case the tests treat as carrying
    // no data.
    if (frameSize >= 44)
    {
        ami_setUint32Le(&bytes[18 + 10], syncNode);
        ami_setUint32Le(&bytes[18 + 14], delay);
        ami_setUint32Le(&bytes[18 + 18], presTimeFirst);
    }
    tFrameInfo info{};
    info.frameSize = frameSize;
    info.pFrame = reinterpret_cast<tPlkFrame*>(bytes.data());
    // info.pFrame points into bytes, which lives until this call returns; the handler's result is
    // passed back for the test to check.
    return fake::w.asnd[kAsndServiceSyncResponse](&info);
}

// Reinterprets a captured request as host-order 32-bit words; trailing bytes past a multiple of 4
// are dropped, and memcpy avoids reading the byte buffer through a misaligned word pointer.
std::vector<std::uint32_t> words(const std::vector<std::uint8_t>& request)
{
    std::vector<std::uint32_t> out(request.size() / 4);
    std::memcpy(out.data(), request.data(), out.size() * 4);
    return out;
}

class SyncuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::reset();
        answered.clear();
        ASSERT_EQ(syncu_init(), kErrorOk);
    }
    void TearDown() override { syncu_exit(); }

    // Issues an 8-byte request whose first word is the node id and second word 0x20, the same
    // layout the chaining tests expect for the requests that follow an add.
    static tPlkError request(tSyncuCbResponse cb, std::uint32_t nodeId)
    {
        std::uint32_t req[2] = {nodeId, 0x20};
        return syncu_requestSyncResponse(cb, req, sizeof(req));
    }
};

} // namespace

TEST_F(SyncuTest, ResponsesReachTheirCallersInOrder)
{
    // Two requests wait for node 5 and one for node 6; the node 6 response answers callback 3
    // first, so responses are matched by source node, while node 5's two waiters are answered in
    // the order they asked.
    ASSERT_EQ(request(recordingCb<1>, 5), kErrorOk);
    ASSERT_EQ(request(recordingCb<2>, 5), kErrorOk);
    ASSERT_EQ(request(recordingCb<3>, 6), kErrorOk);
    EXPECT_EQ(syncResponse(6, 44), kErrorOk);
    EXPECT_EQ(syncResponse(5, 43), kErrorOk);       // too short: no data
    EXPECT_EQ(syncResponse(5, 60), kErrorOk);
    EXPECT_EQ(syncResponse(5, 60), kErrorOk);       // nobody waits: dropped
    EXPECT_EQ(syncResponse(0, 60), kErrorOk);
    EXPECT_EQ(syncResponse(5, 10), kErrorOk);       // not even a source node
    EXPECT_EQ(answered, (std::vector<int>{3, -1, 2}));
    // Each accepted request was passed to the DLL exactly once; the responses add no requests.
    EXPECT_EQ(fake::w.syncRequests.size(), 3u);
}

TEST_F(SyncuTest, QueueHoldsEightAndRefusedRequestsLeaveIt)
{
    EXPECT_EQ(request(recordingCb<1>, 0), kErrorInvalidNodeId);
    EXPECT_EQ(request(recordingCb<1>, 255), kErrorInvalidNodeId);
    // Refused by the DLL: never sent, so never answered, so not queued.
    fake::w.syncAnswer = kErrorDllAsyncSyncReqFull;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(request(recordingCb<9>, 3), kErrorDllAsyncSyncReqFull);
    fake::w.syncAnswer = kErrorOk;
    ASSERT_EQ(request(recordingCb<1>, 3), kErrorOk);
    // Together with the request above these fill all eight slots, so the ninth is rejected by the
    // queue itself with kErrorNmtSyncReqRejected.
    for (int i = 0; i < 7; i++)
        ASSERT_EQ(request(recordingCb<2>, 3), kErrorOk);
    EXPECT_EQ(request(recordingCb<3>, 3), kErrorNmtSyncReqRejected);
    // One response from node 3 answers the oldest waiter, callback 1, and frees one slot for the
    // next request.
    EXPECT_EQ(syncResponse(3, 44), kErrorOk);
    EXPECT_EQ(answered, std::vector<int>{1});
    EXPECT_EQ(request(recordingCb<3>, 3), kErrorOk);
    // syncu_reset drops every waiting entry, so the next response finds no caller and answered
    // stays {1}.
    ASSERT_EQ(syncu_reset(), kErrorOk);
    EXPECT_EQ(syncResponse(3, 44), kErrorOk);
    EXPECT_EQ(answered, std::vector<int>{1});
}

namespace
{

class PrcTest : public NmtMnTest
{
protected:
    void SetUp() override
    {
        NmtMnTest::SetUp();
        ASSERT_EQ(syncu_init(), kErrorOk);
        writeU32(0x1F81, 1, 0x0000400B);    // node 1 chained
        // The 100000 written here reappears as the added term of the fourth word of each add
        // request, 40000 * 1000 + 100000.
        writeU32(0x1C14, 0, 100000);
    }
    void TearDown() override
    {
        syncu_exit();
        NmtMnTest::TearDown();
    }

    // Brings node 1 through identification and state monitoring into PreOperational2; the
    // 0x00040000 in the ident response is what NodeWithoutChainingFeatureBootsAsynchronousOnly
    // replaces with 0. When it returns, the first add SyncRequest for node 1 has been sent.
    void bootToPreOp2()
    {
        ASSERT_EQ(enter(kNmtGsResetConfiguration), kErrorOk);
        ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
        ASSERT_EQ(reportAllSent(), kErrorOk);
        ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
        ASSERT_EQ(identResponse(1, 0x1D, 0, 0x00040000), kErrorOk);
        ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
        ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
        ASSERT_EQ(statusResponse(1, 0x5D), kErrorOk);
    }
};

} // namespace

TEST_F(PrcTest, ChainedNodeIsAddedBySyncRequest)
{
    bootToPreOp2();
    EXPECT_TRUE(fake::w.added.empty());         // not through the DLL's node list
    ASSERT_EQ(fake::w.syncRequests.size(), 1u);
    // First chained node: no predecessor, so no measuring; straight to the add.
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].relPropagationDelayNs, 960u);
    // The third word is 0 here, where node 2's add request in
    // SecondChainedNodeIsMeasuredAgainstTheFirst carries its 6310 ns PResTimeFirst.
    EXPECT_EQ(words(fake::w.syncRequests[0]),
              (std::vector<std::uint32_t>{1, 0x80000031, 0, 40000u * 1000 + 100000}));
    EXPECT_NE(nmtMnuInstance_g.flags & kMnuFlagPrcAddInProgress, 0);

    std::size_t framesBefore = fake::w.sentFrames.size();
    // A 44-byte response completes the add, so every following effect, one NMT frame with command
    // 0x24 and a plain {1, 0x20} request, is counted against framesBefore.
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);
    EXPECT_NE(nmtMnuInstance_g.aNodeInfo[0].flags & kMnuNodeFlagIsochron, 0);
    // Boot step 2 follows at once, then the node's timing is verified.
    ASSERT_EQ(fake::w.sentFrames.size(), framesBefore + 1);
    EXPECT_EQ(command(fake::w.sentFrames.back()).command, 0x24);
    ASSERT_EQ(fake::w.syncRequests.size(), 2u);
    EXPECT_EQ(words(fake::w.syncRequests[1]), (std::vector<std::uint32_t>{1, 0x20}));
    EXPECT_EQ(nmtMnuInstance_g.flags & kMnuFlagPrcAddInProgress, 0);
    // A 44-byte response with all three words zero answers the request sent after the add and
    // clears the pending verify flag.
    ASSERT_EQ(syncResponse(1, 44, 0, 0, 0), kErrorOk);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].prcFlags & kPrcFlagsVerifyPending, 0);
}

TEST_F(PrcTest, StopOfAChainedNodeWaitsUntilItLeftTheChain)
{
    bootToPreOp2();
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);       // added
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);       // verified
    std::size_t framesBefore = fake::w.sentFrames.size();
    // The stop command is held back while node 1 is chained: no frame goes out, and instead a
    // SyncRequest with second word 0x40000020 is sent and the node loses its isochronous flag at
    // once.
    ASSERT_EQ(nmtmnu_sendNmtCommand(1, kNmtCmdStopNode), kErrorOk);
    EXPECT_EQ(fake::w.sentFrames.size(), framesBefore);
    EXPECT_EQ(words(fake::w.syncRequests.back()), (std::vector<std::uint32_t>{1, 0x40000020}));
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].flags & kMnuNodeFlagIsochron, 0);
    // Only the response to that request releases the held command, sent as a frame with command
    // 0x22.
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);
    ASSERT_EQ(fake::w.sentFrames.size(), framesBefore + 1);
    EXPECT_EQ(command(fake::w.sentFrames.back()).command, 0x22);
    EXPECT_TRUE(fake::w.deleted.empty());         // chained CNs are not in the DLL's list
}

TEST_F(PrcTest, NodeWithoutChainingFeatureBootsAsynchronousOnly)
{
    // Unlike bootToPreOp2 this skips the GsResetConfiguration step; node 1 is identified with
    // feature flags 0, so its nodeCfg drops to 0x10B while the configured 0x400B stays in
    // savedNodeCfg.
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    ASSERT_EQ(identResponse(1, 0x1D, 0, 0), kErrorOk);
    const tNmtMnuNodeInfo& node = nmtMnuInstance_g.aNodeInfo[0];
    EXPECT_EQ(node.nodeCfg, 0x0000010Bu);
    EXPECT_EQ(node.savedNodeCfg, 0x0000400Bu);
    // After a reset and a new identification that includes 0x00040000, the saved configuration is
    // put back and prcCfgSaved is cleared.
    ASSERT_EQ(nmtmnu_requestNmtCommand(1, kNmtCmdResetNode, nullptr, 0), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    ASSERT_EQ(identResponse(1, 0x1D, 0, 0x00040000), kErrorOk);
    EXPECT_EQ(node.nodeCfg, 0x0000400Bu);
    EXPECT_EQ(node.prcCfgSaved, 0u);
}

TEST_F(PrcTest, SecondChainedNodeIsMeasuredAgainstTheFirst)
{
    writeU32(0x1F81, 2, 0x00004003);
    ASSERT_EQ(enter(kNmtGsResetConfiguration), kErrorOk);
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    for (std::uint32_t node : {1u, 2u})
    {
        ASSERT_EQ(fire(node, kMnuTimerArgIdentReq), kErrorOk);
        ASSERT_EQ(identResponse(node, 0x1D, 0, 0x00040000), kErrorOk);
    }
    ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
    for (std::uint32_t node : {1u, 2u})
    {
        ASSERT_EQ(fire(node, kMnuTimerArgStateMon), kErrorOk);
        ASSERT_EQ(statusResponse(node, 0x5D), kErrorOk);
    }
    // Node 1 is being added; node 2 waits for its turn.
    ASSERT_EQ(fake::w.syncRequests.size(), 1u);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[1].prcFlags & kPrcFlagsAddScheduled, kPrcFlagsAddScheduled);
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);
    // Node 1 joined: node 2 is measured against it (both asked), node 1 verified.
    ASSERT_EQ(fake::w.syncRequests.size(), 4u);
    EXPECT_EQ(words(fake::w.syncRequests[1]), (std::vector<std::uint32_t>{1, 0x20}));
    EXPECT_EQ(words(fake::w.syncRequests[2]), (std::vector<std::uint32_t>{2, 0x20}));
    EXPECT_EQ(words(fake::w.syncRequests[3]), (std::vector<std::uint32_t>{1, 0x20}));
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);                 // node 1's delay is known
    // syncNode 1 and delay 1000 land in the words at offsets 28 and 32, which gives node 2 a
    // relative propagation delay of 1000 ns.
    ASSERT_EQ(syncResponse(2, 44, 1, 1000), kErrorOk);        // node 2 is 1000 ns behind node 1
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[1].relPropagationDelayNs, 1000u);
    // PResTimeFirst = 36 bytes x 80 + 50 + 0 + 1000 + 2880 - 500 (node 1 has none).
    // Node 1's pending verify is asked again with each of its responses.
    ASSERT_EQ(fake::w.syncRequests.size(), 6u);
    EXPECT_EQ(words(fake::w.syncRequests[4]), (std::vector<std::uint32_t>{1, 0x20}));
    // The sum in the comment above, 2880 + 50 + 0 + 1000 + 2880 - 500, comes to 6310, the third
    // word of node 2's add request.
    EXPECT_EQ(words(fake::w.syncRequests[5]),
              (std::vector<std::uint32_t>{2, 0x80000031, 6310, 40000u * 1000 + 100000}));
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[1].presTimeFirstNs, 6310u);
    ASSERT_FALSE(fake::w.configured.empty());
    // Adding node 2 also configured a node at the DLL, and the last such call is for node id 240.
    EXPECT_EQ(fake::w.configured.back().nodeId, 240u);

    // No answer to the add: the node is reset once its SyncRequests are done.
    ASSERT_EQ(syncResponse(1, 44), kErrorOk);                 // node 1 verified
    // A 43-byte frame counts as no answer to the add, so the reset flags clear and a frame with
    // command 0x28 goes to node 2.
    ASSERT_EQ(syncResponse(2, 43), kErrorOk);                 // no add response
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[1].prcFlags & kPrcFlagsResetMask, 0);
    SentCommand last = command(fake::w.sentFrames.back());
    EXPECT_EQ(last.dest, 2);
    EXPECT_EQ(last.command, 0x28);
}

TEST(PrcKeepBack, CommandKeptBackByRule)
{
    struct Case
    {
        unsigned before;
        tNmtCommand cmd;
        unsigned after;
    };
    // Each row gives the 3-bit value in bits 12 to 14 of prcFlags before the command and the value
    // expected after it; the rows show it can rise or fall, e.g. 5 becomes 2 for kNmtCmdResetNode
    // and 1 becomes 5 for kNmtCmdSwReset.
    const Case cases[] = {
        {0, kNmtCmdStopNode, 1}, {3, kNmtCmdStopNodeEx, 3},
        {5, kNmtCmdResetNode, 2}, {0, kNmtCmdResetNodeEx, 2},
        {1, kNmtCmdResetCommunication, 3}, {2, kNmtCmdResetCommunication, 2}, {6, kNmtCmdResetCommunicationEx, 6},
        {5, kNmtCmdResetConfiguration, 4}, {3, kNmtCmdResetConfigurationEx, 3},
        {1, kNmtCmdSwReset, 5}, {4, kNmtCmdSwResetEx, 4},
    };
    for (const Case& c : cases)
    {
        tNmtMnuNodeInfo node{};
        // 0x0401 fills the lower bits as a marker, so for before = 5 the flags start as 0x5401,
        // and the second check proves the call leaves the lower 12 bits alone.
        node.prcFlags = static_cast<std::uint16_t>((c.before << 12) | 0x0401);
        nmtmnu_prcSetFlagsNmtCommandReset(&node, c.cmd);
        EXPECT_EQ((node.prcFlags >> 12) & 7, c.after) << c.before << " " << std::hex << unsigned(c.cmd);
        EXPECT_EQ(node.prcFlags & 0x0FFF, 0x0401);
    }
}
