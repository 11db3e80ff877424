// The MN cycle on the manual clock: reduced cycle of SoA frames, full cycle
// with its offsets, lost and late PRes frames, node states seen in PRes
// frames, the EC handshake and cycle errors.
#include "dlltest.h"

#include <cstring>

#include "mnconfig.h"
#include "stack/common/ami.h"

namespace DllTest
{
namespace
{

std::vector<tDllErrorRecord> dllErrors()
{
    std::vector<tDllErrorRecord> result;
    for (const auto& event : FakeDriver::postedTo(EventSinkErrk, EventTypeDllError))
    {
        tDllErrorRecord record{};
        std::memcpy(&record, event.arg.data(), std::min(event.arg.size(), sizeof(record)));
        result.push_back(record);
    }
    return result;
}

std::vector<unsigned> lossOfPresNodes()
{
    std::vector<unsigned> nodes;
    for (const auto& record : dllErrors())
        if (record.errorFlags == kDllErrMnCnLossPres)
            nodes.push_back(record.nodeId);
    return nodes;
}

TEST_F(Dll, ReducedCycleSendsOnlySoaSpacedBySlotTimeout)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(12 * kSlotTimeoutNs + kMs);

    const auto& sent = FakeDriver::sent();
    ASSERT_EQ(sent.size(), 12u);
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].msgType(), kMsgTypeSoa);
        EXPECT_EQ(sent[i].timeNs, static_cast<std::int64_t>((i + 1) * kSlotTimeoutNs));
        EXPECT_EQ(sent[i].at(17), 0x1D) << "MN state in the SoA";
        // The first ten invite nobody; the queued IdentRequest waits for the eleventh.
        EXPECT_EQ(sent[i].at(20), i == 10 ? kSoaServiceIdentRequest : kSoaServiceNoService);
        EXPECT_EQ(sent[i].at(21), i == 10 ? 1 : 0);
    }
    EXPECT_EQ(criticalErrors(), 0);
}

TEST_F(Dll, AnswerInReducedCycleSendsNextSoaAtOnce)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(11 * kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().back().at(20), kSoaServiceIdentRequest);

    FakeDriver::advance(kMs);
    FakeDriver::receive(identResponse(1));
    ASSERT_EQ(FakeDriver::sent().size(), 12u);
    EXPECT_EQ(FakeDriver::sent().back().msgType(), kMsgTypeSoa);
    EXPECT_EQ(FakeDriver::sent().back().timeNs, FakeDriver::now());
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
    EXPECT_EQ(FakeDriver::postedTo(EventSinkDlluCal, EventTypeAsndRx).size(), 1u);
}

TEST_F(Dll, UnansweredIdentRequestIsReportedAtTheNextSoa)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(12 * kSlotTimeoutNs);
    auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
    ASSERT_EQ(notRx.size(), 1u);
    EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceIdentRequest}));
}

// A frame that answers an earlier slot, late, is no answer to the open
// StatusRequest or IdentRequest: that slot keeps its full time, and the
// node's answer after the stray frame counts. Ending the slot at once would
// report the node silent before it could answer (0xF002 under load).
TEST_F(Dll, StrayAsndDoesNotEndAnOpenRequestSlot)
{
    struct Case
    {
        const char* name;
        std::uint8_t service;
        Bytes answer;
    };
    const Case cases[] = {
        {"status", kSoaServiceStatusRequest, statusResponse(1, 0)},
        {"ident", kSoaServiceIdentRequest, identResponse(1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (&c != cases)
        {
            TearDown();
            SetUp();
        }
        bootToPreOp1();
        ASSERT_EQ(dllkcal_issueRequest(c.service, 1, 0xFF), kErrorOk);
        FakeDriver::advance(11 * kSlotTimeoutNs);
        ASSERT_EQ(FakeDriver::sent().size(), 11u);
        ASSERT_EQ(FakeDriver::sent().back().at(20), c.service);

        FakeDriver::advance(kMs);
        FakeDriver::receive(asnd(1, kNodeIdMn, kAsndServiceSdo));
        EXPECT_EQ(FakeDriver::sent().size(), 11u) << "no SoA before the slot is over";
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());

        FakeDriver::advance(kMs);
        FakeDriver::receive(c.answer);
        EXPECT_EQ(FakeDriver::sent().size(), 12u) << "the answer ends the slot";
        EXPECT_EQ(FakeDriver::sent().back().timeNs, FakeDriver::now());
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
    }
}

// At the slot's time-out the answer may already be here, unread because the
// capture is behind: the slot is judged once it is read, and the answer
// counts. A capture that stays busy delays the judgement 50 ms at most.
TEST_F(Dll, SlotTimeOutWaitsForFramesStillUnread)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(11 * kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().back().at(20), kSoaServiceStatusRequest);

    FakeDriver::setRxWaiting(true);
    FakeDriver::advance(kSlotTimeoutNs + 3 * kMs);
    EXPECT_EQ(FakeDriver::sent().size(), 11u);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());

    FakeDriver::setRxWaiting(false);
    FakeDriver::receive(statusResponse(1, 0));
    EXPECT_EQ(FakeDriver::sent().size(), 12u);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
}

TEST_F(Dll, BusyCaptureDelaysTheSlotJudgement50MsAtMost)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(11 * kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().back().at(20), kSoaServiceIdentRequest);

    // A capture held back for tens of milliseconds on a busy PC.
    FakeDriver::setRxWaiting(true);
    FakeDriver::advance(kSlotTimeoutNs + 40 * kMs);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
    EXPECT_EQ(FakeDriver::sent().size(), 11u);
    FakeDriver::advance(12 * kMs);
    auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
    ASSERT_EQ(notRx.size(), 1u);
    EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceIdentRequest}));
    EXPECT_EQ(FakeDriver::sent().size(), 12u);
}

TEST_F(Dll, NoSecondSoaWhileTheFirstIsInFlight)
{
    bootToPreOp1();
    FakeDriver::holdLoopbacks(true);
    FakeDriver::advance(kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().size(), 1u);

    // Two answers before the SoA's loop-back: no second send of that buffer.
    FakeDriver::receive(asnd(1, kNodeIdMn, kAsndServiceSdo));
    FakeDriver::receive(asnd(1, kNodeIdMn, kAsndServiceSdo));
    EXPECT_EQ(FakeDriver::sent().size(), 1u);
    EXPECT_TRUE(FakeDriver::errors().empty());

    FakeDriver::releaseLoopbacks();
    FakeDriver::holdLoopbacks(false);
    FakeDriver::advance(kSlotTimeoutNs);
    EXPECT_EQ(FakeDriver::sent().size(), 2u) << "the cycle goes on from the completion";
}

TEST_F(Dll, FullCycleOffsets)
{
    bootToFullCycle();
    runToNextSoc();
    runToNextSoc();
    const auto& sent = FakeDriver::sent();
    std::int64_t lastSoc = -1;
    std::int64_t lastPreq = -1;
    int cycles = 0;
    for (const auto& frame : sent)
    {
        if (frame.msgType() == kMsgTypeSoc)
        {
            lastSoc = frame.timeNs;
            ++cycles;
        }
        else if (frame.msgType() == kMsgTypePreq && lastSoc >= 0)
        {
            lastPreq = frame.timeNs;
            EXPECT_EQ(frame.timeNs - lastSoc, kMs) << "wait 1000 ns + SoC time, at least 1 ms";
        }
        else if (frame.msgType() == kMsgTypeSoa && lastPreq >= 0 && lastSoc >= 0)
        {
            EXPECT_EQ(frame.timeNs - lastPreq, kPresTimeoutNs) << "SoA after node 1's PRes time-out";
        }
    }
    EXPECT_GE(cycles, 3);
    EXPECT_EQ(dllk_getDllState(), kDllStateMnFullCycle);
    EXPECT_EQ(criticalErrors(), 0);
}

TEST_F(Dll, ErrorHandlerSeesTheNodeListOfTheCycleJustFinished)
{
    bootToFullCycle();
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D));
    tDllNodeOpParam op{1, kDllNodeOpTypeIsochronous};
    ASSERT_EQ(dllk_deleteNode(&op), kErrorOk);
    runToNextSoc();   // the cycle with node 1 has just finished
    const std::uint8_t* pList = nullptr;
    ASSERT_EQ(dllk_getCurrentCnNodeIdList(&pList), kErrorOk);
    EXPECT_EQ(pList[0], 1);
    EXPECT_EQ(pList[1], 0);
    runToNextSoc();   // and now the first one without it
    ASSERT_EQ(dllk_getCurrentCnNodeIdList(&pList), kErrorOk);
    EXPECT_EQ(pList[0], 0);
    EXPECT_TRUE(lossOfPresNodes().empty());
}

TEST_F(Dll, OnePreparationPerCycle)
{
    bootToFullCycle();
    runToNextSoc();
    FakeDriver::advance(6 * kMs);   // past the SoA: the next cycle is prepared
    // More triggers in the same cycle, and an SoA of another station seen
    // through the NMT module, must not rewrite the buffers on the wire.
    ASSERT_EQ(dllk_postEvent(EventTypeSync), kErrorOk);
    ASSERT_EQ(dllk_postEvent(EventTypeDllkCycleFinish), kErrorOk);
    std::uint8_t soa = kNmtEventDllCeSoa;
    tStackEvent event{};
    event.eventType = EventTypeNmtEvent;
    event.eventSink = EventSinkDllk;
    event.eventArgSize = 1;
    event.pEventArg = &soa;
    ASSERT_EQ(dllk_process(&event), kErrorOk);
    FakeDriver::pump();
    std::size_t socs = sentOfType(kMsgTypeSoc).size();
    std::size_t preqs = sentOfType(kMsgTypePreq).size();
    runToNextSoc();
    runToNextSoc();
    EXPECT_EQ(sentOfType(kMsgTypeSoc).size(), socs + 2);
    EXPECT_EQ(sentOfType(kMsgTypePreq).size(), preqs + 1) << "one PReq per cycle, the second still to come";
    EXPECT_TRUE(FakeDriver::errors().empty());
}

TEST_F(Dll, MissingPresCountsOneLossAtTheNextSoc)
{
    bootToFullCycle();
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D));
    runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty()) << "answered cycle";

    FakeDriver::advance(9 * kMs);   // no PRes in this cycle
    EXPECT_TRUE(lossOfPresNodes().empty()) << "not before the next SoC";
    runToNextSoc();
    EXPECT_EQ(lossOfPresNodes(), std::vector<unsigned>{1});
}

TEST_F(Dll, LatePresIsCountedLostThenTakenAsTheNextCyclesPres)
{
    bootToFullCycle();
    runToNextSoc();   // cycle without PRes
    // The PRes of the finished cycle arrives after the SoC: lost, and it
    // stands in for the new cycle's PRes, so the on-time one is ignored.
    EXPECT_EQ(lossOfPresNodes(), std::vector<unsigned>{1});
    FakeDriver::receive(pres(1, 0x5D));
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0x5D));
    runToNextSoc();
    EXPECT_EQ(lossOfPresNodes(), std::vector<unsigned>{1});
}

TEST_F(Dll, PresOfALaterNodeMarksTheNodesPassedOver)
{
    for (unsigned nodeId : {2u, 3u})
    {
        tDllNodeInfo node{nodeId, 36, 36, kPresTimeoutNs};
        ASSERT_EQ(dllk_configNode(&node), kErrorOk);
    }
    bootToPreOp1();
    for (unsigned nodeId : {1u, 2u, 3u})
        addNode(nodeId);
    toState(kNmtMsPreOperational2);
    runToNextSoc();
    FakeDriver::receive(pres(3, 0x5D));
    EXPECT_EQ(lossOfPresNodes(), (std::vector<unsigned>{2, 1}));
    EXPECT_EQ(dllkInstance_g.curNodeIndex, 3u);
}

TEST_F(Dll, ChangedStateInPresRaisesOneHeartbeat)
{
    bootToFullCycle();
    FakeDriver::receive(pres(1, 0x1D));
    runToNextSoc();
    FakeDriver::receive(pres(1, 0x5D));
    runToNextSoc();
    FakeDriver::receive(pres(1, 0x5D));
    auto beats = FakeDriver::postedTo(EventSinkNmtMnu, EventTypeHeartbeat);
    ASSERT_EQ(beats.size(), 2u);
    tHeartbeatEvent beat{};
    std::memcpy(&beat, beats[1].arg.data(), sizeof(beat));
    EXPECT_EQ(beat.nodeId, 1u);
    EXPECT_EQ(beat.nmtState, 0x015D);
    EXPECT_EQ(beat.errorCode, 0);
}

TEST_F(Dll, PresLargerThanTheLimitIsAnInvalidFormat)
{
    bootToFullCycle();
    toState(kNmtMsReadyToOperate);
    toState(kNmtMsOperational);
    FakeDriver::advance(2 * kMs);
    FakeDriver::receive(pres(1, 0xFD, 0, 37, 61));
    auto errors = dllErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().errorFlags, kDllErrInvalidFormat);
    EXPECT_EQ(errors.back().nodeId, 1u);
}

TEST_F(Dll, EcHandshakeClearsErOnTheSecondEc)
{
    bootToFullCycle();
    tDllkNodeInfo& node = dllkInstance_g.aNodeInfo[0];
    ASSERT_NE(node.soaFlag1 & kPlkFrameFlag1Er, 0);
    struct Step
    {
        std::uint8_t ec;
        bool fEr;
        bool fNewRequest;
    };
    const Step steps[] = {{kPlkFrameFlag1Ec, true, true}, {kPlkFrameFlag1Ec, false, true}, {0, false, false},
                          {0, false, false}};
    std::size_t requests = 0;
    for (const Step& step : steps)
    {
        FakeDriver::receive(statusResponse(1, step.ec));
        EXPECT_EQ((node.soaFlag1 & kPlkFrameFlag1Er) != 0, step.fEr);
        std::size_t now = dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest);
        EXPECT_EQ(now - requests, step.fNewRequest ? 1u : 0u);
        requests = now;
    }
}

TEST_F(Dll, CycleErrorsGoToTheErrorHandler)
{
    bootToFullCycle();
    tTxFrameBuffer* pSoc = &dllkInstance_g.aTxBuffer[kDllkTxBufSoc];
    for (tPlkError error : {kErrorEdrvNoFreeTxDesc, kErrorEdrvCurTxListEmpty, kErrorEdrvTxListNotFinishedYet})
    {
        ASSERT_EQ(dllk_cbCyclicError(error, pSoc), kErrorOk);
        EXPECT_EQ(dllErrors().back().errorFlags, kDllErrMnCycTimeExceed);
        EXPECT_EQ(dllErrors().back().errorCode, error);
    }
    // A failed send is a warning; the cycle goes on.
    std::size_t records = dllErrors().size();
    ASSERT_EQ(dllk_cbCyclicError(kErrorInvalidOperation, pSoc), kErrorOk);
    EXPECT_EQ(dllErrors().size(), records);
    EXPECT_EQ(criticalErrors(), 0);
    ASSERT_FALSE(FakeDriver::errors().empty());
    EXPECT_EQ(FakeDriver::errors().back().error, kErrorInvalidOperation);
}

TEST_F(Dll, CycleErrorFallsBackToTheReducedCycle)
{
    bootToFullCycle();
    toState(kNmtMsPreOperational1);
    ASSERT_EQ(dllk_postEvent(EventTypeDllkStartReducedCycle), kErrorOk);
    FakeDriver::pump();
    std::size_t before = FakeDriver::sent().size();
    FakeDriver::advance(50 * kMs);
    const auto& sent = FakeDriver::sent();
    ASSERT_GT(sent.size(), before);
    for (std::size_t i = before; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].msgType(), kMsgTypeSoa);
    EXPECT_EQ(dllk_getDllState(), kDllStateMnReducedCycle);
}

// The CN part, reached only if the node runs in a CN state: which losses a
// sequence of MN frames raises.
struct CnCase
{
    const char* name;
    tNmtState state;
    const char* frames;            // S SoC, P PReq, A SoA
    std::uint32_t expectedFlags;   // CN flags of the last frame's record
};

TEST_F(Dll, CnStateMachineRaisesLosses)
{
    const CnCase cases[] = {
        {"PReq after SoC", kNmtCsOperational, "SP", kDllErrCnPreqReceived},
        {"SoA without PReq", kNmtCsOperational, "SPAS" "A", kDllErrCnLossPreq},
        {"SoC without SoA", kNmtCsOperational, "SPS", kDllErrCnLossSoa},
        {"SoA without SoC", kNmtCsOperational, "SPAA", kDllErrCnLossSoc},
        {"PreOperational2 has no PReq loss", kNmtCsPreOperational2, "SPASA", 0},
    };
    for (const CnCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        tDllConfigRecord config = mnConfig(kCycleUs, kSlotTimeoutNs);
        config.nodeId = 1;
        config.lossOfFrameTolerance = 0;   // no CN timer: frames only
        ASSERT_EQ(dllk_config(&config), kErrorOk);
        for (tNmtState state : {kNmtGsInitialising, kNmtGsResetApplication, kNmtGsResetCommunication,
                                kNmtGsResetConfiguration, kNmtCsNotActive, kNmtCsPreOperational1, c.state})
            toState(state);
        for (const char* p = c.frames; *p != 0; ++p)
        {
            Bytes frame;
            if (*p == 'S')
                frame = cnFrame(kMsgTypeSoc, kNodeIdMn, kNodeIdBroadcast, 60);
            else if (*p == 'P')
                frame = cnFrame(kMsgTypePreq, kNodeIdMn, 1, 60);
            else
                frame = cnFrame(kMsgTypeSoa, kNodeIdMn, kNodeIdBroadcast, 60);
            FakeDriver::posted().clear();
            FakeDriver::receive(frame);
        }
        auto errors = dllErrors();
        std::uint32_t flags = errors.empty() ? 0 : errors.back().errorFlags;
        EXPECT_EQ(flags, c.expectedFlags);
    }
}

} // namespace
} // namespace DllTest
