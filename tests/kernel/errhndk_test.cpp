// Error handler: counters per error and per good cycle, thresholds, history
// entries and the NMT reactions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernelfakes.h"
#include "stack/common/frame.h"
#include "stack/kernel/errhndk.h"

namespace
{

// Builds one DLL error record and hands it straight to errhndk_process, so all counting and
// reactions happen before this returns; errorCode defaults to 0.
tPlkError reportError(std::uint32_t flags, std::uint32_t nodeId, std::uint16_t nmtState,
                      std::uint32_t errorCode = 0)
{
    tDllErrorRecord rec{};
    rec.errorFlags = flags;
    rec.nodeId = nodeId;
    rec.nmtState = nmtState;
    rec.errorCode = errorCode;
    tStackEvent event{};
    event.eventType = EventTypeDllError;
    event.eventSink = EventSinkErrk;
    event.eventArgSize = sizeof(rec);
    event.pEventArg = &rec;
    return errhndk_process(&event);
}

// Decodes each history entry posted to the API sink; every event argument must be exactly one
// tErrHistoryEntry in size.
std::vector<tErrHistoryEntry> history()
{
    std::vector<tErrHistoryEntry> entries;
    for (const tPostedEvent& e : kernelFakes_posted(EventSinkApi, EventTypeHistoryEntry))
    {
        tErrHistoryEntry entry;
        EXPECT_EQ(e.arg.size(), sizeof(entry));
        std::memcpy(&entry, e.arg.data(), sizeof(entry));
        entries.push_back(entry);
    }
    return entries;
}

// Heartbeat events posted to the NMT MN sink; each carries the node id, state and error code of a
// node the handler dropped.
std::vector<tHeartbeatEvent> heartbeats()
{
    std::vector<tHeartbeatEvent> result;
    for (const tPostedEvent& e : kernelFakes_posted(EventSinkNmtMnu, EventTypeHeartbeat))
    {
        tHeartbeatEvent hb;
        std::memcpy(&hb, e.arg.data(), sizeof(hb));
        result.push_back(hb);
    }
    return result;
}

// Collects the first argument byte of each event posted to the kernel NMT sink, which is the NMT
// event the handler raised.
std::vector<std::uint8_t> nmtEvents()
{
    std::vector<std::uint8_t> result;
    for (const tPostedEvent& e : kernelFakes_posted(EventSinkNmtk, EventTypeNmtEvent))
        result.push_back(e.arg.at(0));
    return result;
}

class ErrhndkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernelFakes_reset();
        errhndk_init();
        fakes_g.aCnNodeIdList[0] = 1;           // the finished cycle had node 1 only
        // A direct pointer to the kernel counters, so tests set thresholds and read counts without
        // going through the object dictionary.
        pObj = errhndk_getMemPtr();
    }

    // One MN cycle: a lost PRes of node 1 ('L') or none ('G'), then its end.
    void runCycles(const std::string& pattern)
    {
        for (char c : pattern)
        {
            if (c == 'L')
                reportError(kDllErrMnCnLossPres, 1, kNmtMsOperational);
            // Ends the cycle; an error reported in this same cycle is not decremented by it.
            errhndk_decrementCounters(true);
        }
    }

    tErrorCounterObjects* pObj = nullptr;
};

TEST_F(ErrhndkTest, LossOfPresAgainstThreshold15)
{
    struct tCase
    {
        const char* pattern;
        std::uint32_t cumulative;
        std::uint32_t thresholdCnt;
        bool fRemoved;
    };
    // Each loss adds 8 to the threshold count, and each good cycle other than the loss's own takes
    // 1 off. At 15 or more the node is dropped and the count returns to 0. For "LGGGGGGGG" the
    // count reaches 8, eight good cycles bring it to 0, and the cumulative count stays 1.
    const tCase cases[] = {
        {"LL", 2, 0, true},       // 8, 16
        {"LGL", 2, 0, true},      // 8, 7, 15
        {"LGGL", 2, 14, false},   // 8, 7, 6, 14
        {"L", 1, 8, false},
        {"LGGGGGGGG", 1, 0, false},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        // Each case resets the fakes and the handler, and the node list entry is set again after
        // that reset.
        kernelFakes_reset();
        fakes_g.aCnNodeIdList[0] = 1;
        errhndk_init();
        pObj->aMnCnLossPres[0].threshold = 15;
        runCycles(c.pattern);
        EXPECT_EQ(pObj->aMnCnLossPres[0].cumulativeCnt, c.cumulative);
        EXPECT_EQ(pObj->aMnCnLossPres[0].thresholdCnt, c.thresholdCnt);
        std::vector<tErrHistoryEntry> entries = history();
        ASSERT_EQ(entries.size(), c.fRemoved ? 1u : 0u);
        ASSERT_EQ(fakes_g.deletedNodes.size(), c.fRemoved ? 1u : 0u);
        ASSERT_EQ(heartbeats().size(), c.fRemoved ? 1u : 0u);
        if (!c.fRemoved)
            continue;
        // A dropped node gives one history entry of this type with the node id as first extra
        // byte, one removal as an isochronous node, and one heartbeat reporting it as not active.
        EXPECT_EQ(entries[0].entryType, 0x3002);
        EXPECT_EQ(entries[0].errorCode, E_DLL_LOSS_PRES_TH);
        EXPECT_EQ(entries[0].aAddInfo[0], 1);
        EXPECT_EQ(fakes_g.deletedNodes[0].nodeId, 1u);
        EXPECT_EQ(fakes_g.deletedNodes[0].opNodeType, kDllNodeOpTypeIsochronous);
        EXPECT_EQ(heartbeats()[0].nodeId, 1u);
        EXPECT_EQ(heartbeats()[0].nmtState, kNmtCsNotActive);
        EXPECT_EQ(heartbeats()[0].errorCode, E_DLL_LOSS_PRES_TH);
    }
}

TEST_F(ErrhndkTest, RemovedNodeIsNotCountedUntilAddedAgain)
{
    // With threshold 8 the first loss alone drops the node: cumulative 1 and threshold count back
    // to 0. The next two losses are not counted at all while the node is out.
    pObj->aMnCnLossPres[0].threshold = 8;
    runCycles("LLL");
    EXPECT_EQ(pObj->aMnCnLossPres[0].cumulativeCnt, 1u);
    EXPECT_EQ(fakes_g.deletedNodes.size(), 1u);
    // Resetting the node's error lets the next loss count again, giving cumulative 2 and a second
    // removal.
    EXPECT_EQ(errhndk_resetCnError(1), kErrorOk);
    runCycles("L");
    EXPECT_EQ(pObj->aMnCnLossPres[0].cumulativeCnt, 2u);
    EXPECT_EQ(fakes_g.deletedNodes.size(), 2u);
}

TEST_F(ErrhndkTest, ThresholdZeroCountsOnlyCumulativeOncePerCycle)
{
    // Threshold 0 leaves the threshold count at 0 and grows only the cumulative count, once per
    // cycle even when the loss is reported twice, so five cycles give 5.
    for (int i = 0; i < 5; ++i)
    {
        // A pass-over and the end of the cycle report the same loss.
        reportError(kDllErrMnCnLossPres, 1, kNmtMsOperational);
        reportError(kDllErrMnCnLossPres, 1, kNmtMsOperational);
        errhndk_decrementCounters(true);
    }
    EXPECT_EQ(pObj->aMnCnLossPres[0].cumulativeCnt, 5u);
    EXPECT_EQ(pObj->aMnCnLossPres[0].thresholdCnt, 0u);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(fakes_g.deletedNodes.empty());
}

TEST_F(ErrhndkTest, CycleTimeExceeded)
{
    // Threshold 0: a history entry each time and nothing else.
    EXPECT_EQ(reportError(kDllErrMnCycTimeExceed, 0, kNmtMsOperational, kErrorEdrvTxListNotFinishedYet), kErrorOk);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].errorCode, E_DLL_CYCLE_EXCEED);
    // The first extra info holds the driver error passed in as the error code.
    EXPECT_EQ(history()[0].aAddInfo[0], kErrorEdrvTxListNotFinishedYet);
    EXPECT_TRUE(nmtEvents().empty());
    EXPECT_EQ(pObj->mnCycTimeExceed.cumulativeCnt, 1u);

    // Threshold 15: below it 0x8232, at it 0x8233 and a cycle error.
    kernelFakes_reset();
    // kernelFakes_reset clears the posted events but errhndk_init is not called again, so the
    // counters carry over. The first report brings the threshold count to 8, below 15. The second
    // brings it to 16, which posts the threshold entry and the cycle error and resets the count to
    // 0.
    pObj->mnCycTimeExceed.threshold = 15;
    reportError(kDllErrMnCycTimeExceed, 0, kNmtMsOperational, 0x1E);
    reportError(kDllErrMnCycTimeExceed, 0, kNmtMsOperational, 0x1E);
    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(history()[0].errorCode, E_DLL_CYCLE_EXCEED);
    EXPECT_EQ(history()[1].errorCode, E_DLL_CYCLE_EXCEED_TH);
    EXPECT_EQ(nmtEvents(), std::vector<std::uint8_t>{kNmtEventNmtCycleError});
    EXPECT_EQ(pObj->mnCycTimeExceed.thresholdCnt, 0u);
}

TEST_F(ErrhndkTest, MarkedErrorsAreNotDecrementedInTheirCycle)
{
    // The MN cycle-time counter is decremented through decrementCounters(true) and the CN
    // loss-of-SoC counter through decrementCounters(false); in both, the error's own cycle leaves
    // 8 and only the next one takes it to 7.
    pObj->mnCycTimeExceed.threshold = 100;
    reportError(kDllErrMnCycTimeExceed, 0, kNmtMsOperational);
    errhndk_decrementCounters(true);
    EXPECT_EQ(pObj->mnCycTimeExceed.thresholdCnt, 8u);
    errhndk_decrementCounters(true);
    EXPECT_EQ(pObj->mnCycTimeExceed.thresholdCnt, 7u);

    pObj->cnLossSoc.threshold = 100;
    reportError(kDllErrCnLossSoc, 0, kNmtCsOperational);
    errhndk_decrementCounters(false);
    EXPECT_EQ(pObj->cnLossSoc.thresholdCnt, 8u);
    errhndk_decrementCounters(false);
    EXPECT_EQ(pObj->cnLossSoc.thresholdCnt, 7u);
}

TEST_F(ErrhndkTest, CnErrorsAtThresholdGiveHistoryAndCycleError)
{
    struct tCase
    {
        std::uint32_t flag;
        // A member pointer to the counter triplet each error flag feeds, so one loop checks all
        // four; the MN CRC flag fills mnCrcErr yet gives the same code as the CN CRC flag.
        tErrorCounterTriplet tErrorCounterObjects::*pTriplet;
        tPlkErrorCode code;
    };
    const tCase cases[] = {
        {kDllErrCnLossSoc, &tErrorCounterObjects::cnLossSoc, E_DLL_LOSS_SOC_TH},
        {kDllErrCnLossPreq, &tErrorCounterObjects::cnLossPreq, E_DLL_LOSS_PREQ_TH},
        {kDllErrCnCrc, &tErrorCounterObjects::cnCrcErr, E_DLL_CRC_TH},
        {kDllErrMnCrc, &tErrorCounterObjects::mnCrcErr, E_DLL_CRC_TH},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        kernelFakes_reset();
        errhndk_init();
        tErrorCounterTriplet& triplet = pObj->*(c.pTriplet);
        // With threshold 16 the first report (8) stays silent and the second (16) reaches it
        // exactly.
        triplet.threshold = 16;
        reportError(c.flag, 0, kNmtCsOperational);
        EXPECT_TRUE(history().empty());
        reportError(c.flag, 0, kNmtCsOperational);
        ASSERT_EQ(history().size(), 1u);
        EXPECT_EQ(history()[0].errorCode, c.code);
        EXPECT_EQ(nmtEvents(), std::vector<std::uint8_t>{kNmtEventNmtCycleError});
        EXPECT_EQ(triplet.cumulativeCnt, 2u);
        EXPECT_EQ(triplet.thresholdCnt, 0u);
    }
}

TEST_F(ErrhndkTest, PreqReceivedLowersLossOfPreqCount)
{
    pObj->cnLossPreq.threshold = 100;
    reportError(kDllErrCnLossPreq, 0, kNmtCsOperational);
    // A received PReq takes 1 off the loss-of-PReq threshold count, from 8 to 7, without waiting
    // for a cycle end.
    reportError(kDllErrCnPreqReceived, 0, kNmtCsOperational);
    EXPECT_EQ(pObj->cnLossPreq.thresholdCnt, 7u);
}

TEST_F(ErrhndkTest, InvalidFormat)
{
    struct tCase
    {
        const char* name;
        std::uint32_t nodeId;
        std::uint16_t nmtState;
        bool fRemoved;
        std::vector<std::uint8_t> nmtEvents;
    };
    // The reaction follows the reported state and node id. A CN id in an MN state drops that node,
    // node 0 in an MN state gets only the history entry, and a CN state raises the internal
    // communication error. Each case writes one history entry with the node id as its low byte.
    const tCase cases[] = {
        {"node in an MN cycle state", 1, kNmtMsOperational, true, {}},
        {"node 0 in an MN cycle state", 0, kNmtMsPreOperational2, false, {}},
        {"CN state", 240, kNmtCsOperational, false, {kNmtEventInternComError}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        kernelFakes_reset();
        EXPECT_EQ(reportError(kDllErrInvalidFormat, c.nodeId, c.nmtState), kErrorOk);
        ASSERT_EQ(history().size(), 1u);
        EXPECT_EQ(history()[0].errorCode, E_DLL_INVALID_FORMAT);
        EXPECT_EQ(history()[0].aAddInfo[0], static_cast<std::uint8_t>(c.nodeId));
        EXPECT_EQ(fakes_g.deletedNodes.size(), c.fRemoved ? 1u : 0u);
        EXPECT_EQ(heartbeats().size(), c.fRemoved ? 1u : 0u);
        if (c.fRemoved)
        {
            EXPECT_EQ(heartbeats()[0].errorCode, E_DLL_INVALID_FORMAT);
        }
        EXPECT_EQ(nmtEvents(), c.nmtEvents);
    }
}

TEST_F(ErrhndkTest, ReactionHappensEvenWhenHistoryEntryIsNotPosted)
{
    pObj->aMnCnLossPres[0].threshold = 8;
    // The history post fails and errhndk_process returns that error, but the node removal, the
    // heartbeat and the cycle error still happen, and the count is reset.
    fakes_g.historyPostResult = kErrorEventPostError;
    EXPECT_EQ(reportError(kDllErrMnCnLossPres, 1, kNmtMsOperational), kErrorEventPostError);
    EXPECT_EQ(fakes_g.deletedNodes.size(), 1u);
    EXPECT_EQ(heartbeats().size(), 1u);

    pObj->cnLossSoc.threshold = 8;
    EXPECT_EQ(reportError(kDllErrCnLossSoc, 0, kNmtCsOperational), kErrorEventPostError);
    EXPECT_EQ(nmtEvents(), std::vector<std::uint8_t>{kNmtEventNmtCycleError});
    EXPECT_EQ(pObj->cnLossSoc.thresholdCnt, 0u);
}

TEST_F(ErrhndkTest, ThresholdIsReachedAtOrAbove)
{
    // 8 + 8 passes 10 without hitting it exactly.
    pObj->aMnCnLossPres[0].threshold = 10;
    runCycles("LL");
    EXPECT_EQ(fakes_g.deletedNodes.size(), 1u);
}

TEST_F(ErrhndkTest, BadInputIsRefused)
{
    // Loss of PRes needs a node id from 1 to 254; 0 and 255 are refused, resetting them is refused
    // too, and 254 is accepted.
    EXPECT_EQ(reportError(kDllErrMnCnLossPres, 0, kNmtMsOperational), kErrorInvalidNodeId);
    EXPECT_EQ(reportError(kDllErrMnCnLossPres, 255, kNmtMsOperational), kErrorInvalidNodeId);
    EXPECT_EQ(errhndk_resetCnError(0), kErrorInvalidNodeId);
    EXPECT_EQ(errhndk_resetCnError(255), kErrorInvalidNodeId);
    EXPECT_EQ(errhndk_resetCnError(254), kErrorOk);
    tStackEvent event{};
    event.eventType = EventTypeDllError;
    // Four bytes are less than a tDllErrorRecord, so the event is refused for its size before
    // anything is counted, as the unchanged MN CRC count shows.
    event.eventArgSize = 4;
    std::uint32_t shortArg = kDllErrMnCrc;
    event.pEventArg = &shortArg;
    EXPECT_EQ(errhndk_process(&event), kErrorEventWrongSize);
    // An event type other than a DLL error is refused.
    event.eventType = EventTypeNmtEvent;
    EXPECT_EQ(errhndk_process(&event), kErrorInvalidEvent);
    EXPECT_EQ(pObj->mnCrcErr.cumulativeCnt, 0u);
}

TEST_F(ErrhndkTest, CountersByObjectIndex)
{
    struct tCase
    {
        std::uint32_t index;
        std::uint32_t subIndex;
        std::atomic<std::uint32_t>* pExpected;
    };
    // Triplet objects map subindex 1 to the cumulative count, 2 to the threshold count and 3 to
    // the threshold. The per-node objects 0x1C07, 0x1C08 and 0x1C09 take the node id 1 to 254 as
    // subindex, stored at index node id minus 1. Out-of-range subindexes and indexes without
    // counters give nullptr.
    const tCase cases[] = {
        {0x1C0B, 1, &pObj->cnLossSoc.cumulativeCnt},
        {0x1C0D, 2, &pObj->cnLossPreq.thresholdCnt},
        {0x1C0F, 3, &pObj->cnCrcErr.threshold},
        {0x1C00, 1, &pObj->mnCrcErr.cumulativeCnt},
        {0x1C02, 3, &pObj->mnCycTimeExceed.threshold},
        {0x1C07, 1, &pObj->aMnCnLossPres[0].cumulativeCnt},
        {0x1C08, 254, &pObj->aMnCnLossPres[253].thresholdCnt},
        {0x1C09, 7, &pObj->aMnCnLossPres[6].threshold},
        {0x1C0B, 0, nullptr},
        {0x1C0B, 4, nullptr},
        {0x1C07, 0, nullptr},
        {0x1C09, 255, nullptr},
        {0x1C01, 1, nullptr},
        {0x1C0A, 1, nullptr},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(errhndkcal_getCounter(c.index, c.subIndex), c.pExpected) << std::hex << c.index << "/" << c.subIndex;
}

} // namespace
