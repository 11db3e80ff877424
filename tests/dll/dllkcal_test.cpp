// The kernel CAL: the SoA scheduler's round robin, invitations from the
// CNs' announcements, the MN's own flag 2, NMT commands to NMT events and
// the asynchronous transmit queues.
#include "dlltest.h"

#include <algorithm>
#include <cstring>

#include "stack/common/ami.h"

namespace DllTest
{
namespace
{

struct Choice
{
    std::uint8_t service;
    unsigned nodeId;
};

Choice nextRequest(std::uint8_t preset)
{
    Choice choice{preset, 0};
    tSoaFrame soa{};
    EXPECT_EQ(dllkcal_getSoaRequest(&choice.service, &choice.nodeId, &soa), kErrorOk);
    return choice;
}

TEST_F(Dll, SchedulerTakesTheSixSourcesInTurn)
{
    ASSERT_EQ(dllkcal_setAsyncPendingRequests(2, kDllAsyncReqPrioGeneric, 1), kErrorOk);
    ASSERT_EQ(dllkcal_setAsyncPendingRequests(3, kDllAsyncReqPrioNmt, 1), kErrorOk);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 4, 0xFF), kErrorOk);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 5, 0xFF), kErrorOk);
    std::uint32_t sync[4] = {6, 0x80000000u, 1000, 2000};
    tFrameInfo info{};
    info.frameSize = sizeof(sync);
    info.pFrame = reinterpret_cast<tPlkFrame*>(sync);
    ASSERT_EQ(dllkcal_writeAsyncFrame(&info, kDllCalQueueTxSync), kErrorOk);

    const Choice expected[] = {
        {kSoaServiceUnspecified, 2}, {kSoaServiceNmtRequest, 3},  {kSoaServiceNmtRequest, 0},
        {kSoaServiceIdentRequest, 4}, {kSoaServiceStatusRequest, 5}, {kSoaServiceSyncRequest, 6},
        {kSoaServiceNmtRequest, 0},   // only the MN itself is left
        {kSoaServiceNoService, 0},
    };
    std::uint8_t presets[] = {3, 3, 3, 3, 3, 3, 3, 0};
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        Choice got = nextRequest(presets[i]);
        EXPECT_EQ(got.service, expected[i].service);
        EXPECT_EQ(got.nodeId, expected[i].nodeId);
    }
}

TEST_F(Dll, SyncRequestFillsTheSoa)
{
    std::uint32_t sync[4] = {1, 0x00000021u, 0x11111111u, 0x22222222u};
    tFrameInfo info{};
    info.frameSize = sizeof(sync);
    info.pFrame = reinterpret_cast<tPlkFrame*>(sync);
    ASSERT_EQ(dllkcal_writeAsyncFrame(&info, kDllCalQueueTxSync), kErrorOk);
    Bytes soa(kPlkFrameSizeSoa, 0);
    tSoaFrame* pSoa = &reinterpret_cast<tPlkFrame*>(soa.data())->data.soa;
    std::uint8_t service = 0;
    unsigned nodeId = 0;
    for (int i = 0; i < 6 && service == 0; ++i)
        ASSERT_EQ(dllkcal_getSoaRequest(&service, &nodeId, pSoa), kErrorOk);
    EXPECT_EQ(service, kSoaServiceSyncRequest);
    EXPECT_EQ(ami_getUint32Le(&soa[24]), 0x21u);
    EXPECT_EQ(ami_getUint32Le(&soa[28]), 0x11111111u);
    EXPECT_EQ(ami_getUint32Le(&soa[44]), 0x22222222u);
}

TEST_F(Dll, PresAnnouncementsBecomeOneInvitationEach)
{
    bootToFullCycle();
    const std::uint8_t prRs3 = (kDllAsyncReqPrioGeneric << 3) | 3;
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        FakeDriver::advance(2 * kMs);
        FakeDriver::receive(pres(1, 0x5D, cycle < 3 ? prRs3 : 0));
        runToNextSoc();
    }
    int invitations = 0;
    for (const auto& soa : sentOfType(kMsgTypeSoa))
        if (soa.at(20) == kSoaServiceUnspecified && soa.at(21) == 1)
            ++invitations;
    EXPECT_EQ(invitations, 3);
    EXPECT_EQ(dllkcal_getPendingCount(1, kDllAsyncReqPrioGeneric), 0u);
    EXPECT_EQ(criticalErrors(), 0);
}

TEST_F(Dll, AnnouncementOfZeroClearsTheCounter)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(dllkcal_setAsyncPendingRequests(1, kDllAsyncReqPrioNmt, 3), kErrorOk);
    EXPECT_EQ(dllkcal_getPendingCount(1, kDllAsyncReqPrioNmt), 3u);
    ASSERT_EQ(dllkcal_setAsyncPendingRequests(1, kDllAsyncReqPrioNmt, 0), kErrorOk);
    EXPECT_EQ(dllkcal_getPendingCount(1, kDllAsyncReqPrioNmt), 0u);
    // The queued ids are still read, but a node with counter 0 is not invited.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(nextRequest(0).service, kSoaServiceNoService);
}

TEST_F(Dll, OwnFlag2FollowsQueuesAndBuffers)
{
    bootToPreOp1();
    Bytes frame = asnd(kNodeIdMn, 1, kAsndServiceSdo);
    tFrameInfo info{};
    info.frameSize = static_cast<std::uint32_t>(frame.size());
    info.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioGeneric), kErrorOk);
    FakeDriver::pump();
    // One frame waits ready in the generic buffer, eight in the queue: RS capped at 7.
    EXPECT_EQ(dllkInstance_g.flag2, (kDllAsyncReqPrioGeneric << 3) | 7);

    Bytes command = nmtCommand(kNodeIdMn, 1, kNmtCmdStopNode);
    info.frameSize = static_cast<std::uint32_t>(command.size());
    info.pFrame = reinterpret_cast<tPlkFrame*>(command.data());
    ASSERT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioNmt), kErrorOk);
    FakeDriver::pump();
    EXPECT_EQ(dllkInstance_g.flag2, (kDllAsyncReqPrioNmt << 3) | 1);
}

TEST_F(Dll, OwnNmtCommandFollowsTheSoaInvitingTheMn)
{
    bootToPreOp1();
    FakeDriver::advance(10 * kSlotTimeoutNs);
    Bytes command = nmtCommand(0, 1, kNmtCmdStopNode);
    command[6] = 0;   // the DLL completes source MAC and node
    tFrameInfo info{};
    info.frameSize = static_cast<std::uint32_t>(command.size());
    info.pFrame = reinterpret_cast<tPlkFrame*>(command.data());
    ASSERT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioNmt), kErrorOk);
    FakeDriver::pump();
    std::size_t before = FakeDriver::sent().size();
    FakeDriver::advance(kSlotTimeoutNs);

    const auto& sent = FakeDriver::sent();
    ASSERT_EQ(sent.size(), before + 2);
    const auto& soa = sent[before];
    EXPECT_EQ(soa.msgType(), kMsgTypeSoa);
    EXPECT_EQ(soa.at(20), kSoaServiceNmtRequest);
    EXPECT_EQ(soa.at(21), kNodeIdMn);
    const auto& own = sent[before + 1];
    EXPECT_EQ(own.msgType(), kMsgTypeAsnd);
    EXPECT_EQ(own.at(16), kNodeIdMn);
    EXPECT_EQ(own.at(17), kAsndServiceNmtCommand);
    EXPECT_EQ(own.at(18), kNmtCmdStopNode);
    EXPECT_EQ(own.timeNs, soa.timeNs);
    EXPECT_EQ(dllkInstance_g.flag2, 0) << "nothing left to announce";
}

TEST_F(Dll, IdentAndStatusRequestInviteOneSoaEach)
{
    bootToPreOp1();
    FakeDriver::advance(10 * kSlotTimeoutNs);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(3 * kSlotTimeoutNs);
    auto soas = sentOfType(kMsgTypeSoa);
    ASSERT_EQ(soas.size(), 13u);
    EXPECT_EQ(soas[10].at(20), kSoaServiceIdentRequest);
    EXPECT_EQ(soas[11].at(20), kSoaServiceStatusRequest);
    EXPECT_EQ(soas[11].at(18), kPlkFrameFlag1Er) << "StatusRequest carries the node's ER";
    EXPECT_EQ(soas[12].at(20), kSoaServiceNoService);
}

// The user layer's StatusRequest for node 1, as it arrives in the kernel.
void userAsksForStatus()
{
    tDllCalIssueRequest request{kSoaServiceStatusRequest, 1, 0xFF, {}};
    tStackEvent event{};
    event.eventType = EventTypeDllkIssueReq;
    event.eventSink = EventSinkDllkCal;
    event.eventArgSize = sizeof(request);
    event.pEventArg = &request;
    ASSERT_EQ(dllkcal_process(&event), kErrorOk);
}

bool invitesNode1ForStatus(const FakeDriver::SentFrame& soa)
{
    return soa.msgType() == kMsgTypeSoa && soa.at(20) == kSoaServiceStatusRequest && soa.at(21) == 1;
}

// A device that never sets EC and answers every StatusRequest at once; the
// next SoA leaves at once. With `fBootUpAsks` the MN's boot-up asks again
// after each answer, as it does in PRE_OPERATIONAL_1. Runs `answers` rounds
// (a slot-timer tick where an SoA invites nobody or somebody else, at most
// `maxTicks` of them); returns the frames sent meanwhile.
std::vector<FakeDriver::SentFrame> statusLoop(int answers, bool fBootUpAsks, std::uint32_t* pMaxQueued,
                                              int maxTicks = 1000)
{
    std::vector<FakeDriver::SentFrame> frames;
    while (answers > 0 && maxTicks > 0)
    {
        const std::size_t before = FakeDriver::sent().size();
        if (invitesNode1ForStatus(FakeDriver::sent().back()))
        {
            FakeDriver::receive(statusResponse(1, 0));
            --answers;
            if (fBootUpAsks)
                userAsksForStatus();
        }
        else
        {
            FakeDriver::advance(kSlotTimeoutNs);
            --maxTicks;
        }
        FakeDriver::pump();
        *pMaxQueued = std::max(*pMaxQueued, dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest));
        frames.insert(frames.end(), FakeDriver::sent().begin() + static_cast<std::ptrdiff_t>(before),
                      FakeDriver::sent().end());
    }
    return frames;
}

std::size_t statusRequestsIn(const std::vector<FakeDriver::SentFrame>& frames)
{
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), invitesNode1ForStatus));
}

// However often a node is asked, its queued requests stay bounded and a
// request beyond the bound is no failure; other nodes and services still
// get their place, and the ring gives the node up again entry by entry.
TEST_F(Dll, QueuedRequestsOfOneNodeStayBounded)
{
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk) << i;
        ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk) << i;
    }
    EXPECT_EQ(dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest), 16u);
    EXPECT_EQ(dllkcal_getQueuedRequestCount(1, kSoaServiceIdentRequest), 16u);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 2, 0xFF), kErrorOk);
    EXPECT_EQ(dllkcal_getQueuedRequestCount(2, kSoaServiceStatusRequest), 1u);

    int status1 = 0, status2 = 0, ident1 = 0;
    for (int i = 0; i < 200; ++i)
    {
        Choice got = nextRequest(0);
        status1 += got.service == kSoaServiceStatusRequest && got.nodeId == 1;
        status2 += got.service == kSoaServiceStatusRequest && got.nodeId == 2;
        ident1 += got.service == kSoaServiceIdentRequest && got.nodeId == 1;
    }
    EXPECT_EQ(status1, 16);
    EXPECT_EQ(status2, 1);
    EXPECT_EQ(ident1, 16);
    EXPECT_EQ(dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest), 0u);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
    EXPECT_EQ(dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest), 1u);
}

// The StatusRequest loop of a device that never sets EC. While the boot-up
// asks after each answer the device is asked again at once, answer after
// answer, as a conformant device is; nothing overflows (no warning, no lost
// event), its queued requests stay bounded and one cycle-finish event
// stands for a burst of SoA frames. The handshake by itself asks only the
// first answers at once: without the boot-up's requests the loop ends.
TEST_F(Dll, StatusRequestLoopOfADeviceWithoutEcStaysBounded)
{
    bootToPreOp1();
    FakeDriver::advance(10 * kSlotTimeoutNs);
    userAsksForStatus();
    FakeDriver::advance(kSlotTimeoutNs);

    std::uint32_t maxQueued = 0;
    const int kAnswers = 2000;
    EXPECT_EQ(statusRequestsIn(statusLoop(kAnswers, true, &maxQueued)), static_cast<std::size_t>(kAnswers))
        << "each answer is asked again at once";
    EXPECT_LE(maxQueued, 16u);
    EXPECT_TRUE(FakeDriver::errors().empty()) << "first error 0x" << std::hex
                                              << (FakeDriver::errors().empty() ? 0 : FakeDriver::errors()[0].error);

    // A burst of answers before the kernel event thread runs: one event.
    FakeDriver::posted().clear();
    for (int i = 0; i < 50 && invitesNode1ForStatus(FakeDriver::sent().back()); ++i)
    {
        Bytes answer = statusResponse(1, 0);
        answer.resize(kEdrvMaxFrameSize, 0);
        tRxFrameBuffer rx{kEdrvBufferLastInFrame, kPlkFrameSizeStatusResponse, answer.data(), 0};
        dllkframe_processFrameReceived(&rx);  // no pump: the event thread lags behind
        userAsksForStatus();
    }
    EXPECT_EQ(FakeDriver::postedTo(EventSinkDllk, EventTypeDllkCycleFinish).size(), 1u);
    FakeDriver::pump();

    // Left to the handshake the loop ends: what was queued, then no more.
    const auto tail = statusLoop(100, false, &maxQueued, 5);
    EXPECT_LE(statusRequestsIn(tail), 17u);
    EXPECT_TRUE(FakeDriver::errors().empty());
}

// While the loop runs the MN's own frames (SDO frames, an NMT command)
// keep their SoA slots: every other SoA at the latest.
TEST_F(Dll, OwnFramesKeepTheirSlotsDuringAStatusRequestLoop)
{
    bootToPreOp1();
    FakeDriver::advance(10 * kSlotTimeoutNs);
    userAsksForStatus();
    FakeDriver::advance(kSlotTimeoutNs);
    std::uint32_t maxQueued = 0;
    statusLoop(100, true, &maxQueued);

    Bytes sdo = asnd(kNodeIdMn, 1, kAsndServiceSdo);
    tFrameInfo info{};
    info.frameSize = static_cast<std::uint32_t>(sdo.size());
    info.pFrame = reinterpret_cast<tPlkFrame*>(sdo.data());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioGeneric), kErrorOk);
    Bytes command = nmtCommand(kNodeIdMn, 1, kNmtCmdStopNode);
    info.frameSize = static_cast<std::uint32_t>(command.size());
    info.pFrame = reinterpret_cast<tPlkFrame*>(command.data());
    ASSERT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioNmt), kErrorOk);
    FakeDriver::pump();

    const auto frames = statusLoop(40, true, &maxQueued);
    std::size_t soas = 0, own = 0, sdoSent = 0, commandsSent = 0;
    for (const auto& frame : frames)
    {
        if (frame.msgType() == kMsgTypeSoa && (own < 11))
            ++soas;
        if (frame.msgType() == kMsgTypeAsnd && frame.at(16) == kNodeIdMn)
        {
            ++own;
            sdoSent += frame.at(17) == kAsndServiceSdo;
            commandsSent += frame.at(17) == kAsndServiceNmtCommand;
        }
    }
    EXPECT_EQ(sdoSent, 10u);
    EXPECT_EQ(commandsSent, 1u);
    EXPECT_LE(soas, 2u * 11 + 2) << "the MN's own frames got " << own << " of " << soas << " SoA slots";
    EXPECT_TRUE(FakeDriver::errors().empty());
}

struct CommandCase
{
    const char* name;
    std::uint8_t command;
    std::size_t frameSize;
    bool fMnBit;
    std::uint8_t expectedEvent;
};

TEST_F(Dll, NmtCommandsBecomeNmtEvents)
{
    const CommandCase cases[] = {
        {"start node", kNmtCmdStartNode, 60, false, kNmtEventStartNode},
        {"reset node", kNmtCmdResetNode, 60, false, kNmtEventResetNode},
        {"software reset", kNmtCmdSwReset, 60, false, kNmtEventSwReset},
        {"extended without this node's bit", kNmtCmdStartNodeEx, 60, false, kNmtEventNoEvent},
        {"extended with this node's bit", kNmtCmdStartNodeEx, 60, true, kNmtEventStartNode},
        {"extended list shorter than this node's byte", kNmtCmdResetNodeEx, 50, true, kNmtEventNoEvent},
        {"information service", kNmtCmdPublishActiveNodes, 60, false, kNmtEventNoEvent},
        {"unknown command", 0x30, 60, false, 0x40},
        {"no command byte", kNmtCmdStartNode, 18, false, 0x41},
    };
    for (const CommandCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDriver::posted().clear();
        Bytes frame = nmtCommand(kNodeIdMn, kNodeIdBroadcast, c.command, 60);
        if (c.fMnBit)
            frame[20 + kNodeIdMn / 8] |= static_cast<std::uint8_t>(1u << (kNodeIdMn % 8));
        ASSERT_EQ(dllkcal_nmtCmdReceived(reinterpret_cast<tPlkFrame*>(frame.data()),
                                         static_cast<std::uint32_t>(c.frameSize)),
                  kErrorOk);
        auto events = FakeDriver::postedTo(EventSinkNmtk, EventTypeNmtEvent);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].arg, Bytes{c.expectedEvent});
    }
}

TEST_F(Dll, GenericQueueRefusesForeignEtherTypes)
{
    Bytes ipv4(60, 0);
    ami_setUint16Be(&ipv4[12], 0x0800);
    tFrameInfo info{};
    info.frameSize = 60;
    info.pFrame = reinterpret_cast<tPlkFrame*>(ipv4.data());
    EXPECT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioGeneric), 1u);
    std::uint8_t priority = 0;
    std::uint32_t count = 99;
    ASSERT_EQ(dllkcal_getAsyncTxCount(&priority, &count), kErrorOk);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDllk, EventTypeDllkFillTx).empty());

    EXPECT_EQ(dllkcal_sendAsyncFrame(&info, kDllAsyncReqPrioNmt), kErrorOk) << "NMT queue takes any frame";
    ASSERT_EQ(dllkcal_getAsyncTxCount(&priority, &count), kErrorOk);
    EXPECT_EQ(priority, kDllAsyncReqPrioNmt);
    EXPECT_EQ(count, 1u);
}

} // namespace
} // namespace DllTest
