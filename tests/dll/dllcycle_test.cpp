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

// The slot's answer is judged by when it came on the wire, not by when the
// capture read it: the slot began with its SoA on the wire and ended when its
// time-out fired. While frames wait unread at the time-out (the capture
// thread kept from running), the judgement waits for the capture to read on.
TEST_F(Dll, AnswerIsJudgedByItsWireTimeNotByWhenItIsRead)
{
    struct Case
    {
        const char* name;
        std::int64_t wireAfterSoaNs;     // when the answer came on the wire
        std::int64_t readAfterTimeOutNs;  // when the capture read it
        bool missed;
    };
    const Case cases[] = {
        {"in its slot, read 3 ms late", 1 * kMs, 3 * kMs, false},
        {"in its slot, read 200 ms late", 1 * kMs, 200 * kMs, false},
        {"as the time-out fired, read 100 ms late", kSlotTimeoutNs, 100 * kMs, false},
        {"after the time-out, read 100 ms late", kSlotTimeoutNs + 2 * kMs, 100 * kMs, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        const std::int64_t soaNs = openSlotAsking(kSoaServiceStatusRequest);

        FakeDriver::setRxWaiting(true);
        FakeDriver::advance(kSlotTimeoutNs + c.readAfterTimeOutNs);
        EXPECT_EQ(FakeDriver::sent().size(), 11u) << "no judgement while frames wait unread";
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());

        FakeDriver::receive(statusResponse(1, 0), soaNs + c.wireAfterSoaNs);
        FakeDriver::setRxWaiting(false);
        EXPECT_EQ(FakeDriver::sent().size(), 12u) << "judged once read: the next SoA";
        EXPECT_EQ(FakeDriver::sent().back().timeNs, FakeDriver::now());
        const auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
        if (c.missed)
        {
            ASSERT_EQ(notRx.size(), 1u);
            EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceStatusRequest}));
        }
        else
            EXPECT_TRUE(notRx.empty());
        EXPECT_TRUE(FakeDriver::errors().empty());
    }
}

// Once the capture reads a frame that came on the wire after the slot ended,
// the answer was not before it: the slot is judged at once, not when the
// capture has caught up.
TEST_F(Dll, FrameFromAfterTheSlotEndsItsWaitForTheAnswer)
{
    const std::int64_t soaNs = openSlotAsking(kSoaServiceIdentRequest);

    FakeDriver::setRxWaiting(true);
    FakeDriver::advance(kSlotTimeoutNs + 20 * kMs);
    FakeDriver::receive(asnd(1, kNodeIdMn, kAsndServiceSdo), soaNs + 2 * kMs);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty()) << "a frame from within the slot";
    FakeDriver::receive(asnd(1, kNodeIdMn, kAsndServiceSdo), soaNs + kSlotTimeoutNs + kMs);
    const auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
    ASSERT_EQ(notRx.size(), 1u);
    EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceIdentRequest}));
    EXPECT_EQ(FakeDriver::sent().size(), 12u);
}

// A capture still behind half a second after the time-out leaves the tester
// unable to judge: no "not received" against the node, a warning that names
// the tester, and the node is asked again. Its answer to the first request,
// read later, does not close the new slot (it came before that SoA).
TEST_F(Dll, CaptureBehindPastHalfASecondIsTheTestersFaultNotTheNodes)
{
    const std::int64_t soaNs = openSlotAsking(kSoaServiceStatusRequest);

    FakeDriver::setRxWaiting(true);
    FakeDriver::advance(kSlotTimeoutNs + 499 * kMs);
    EXPECT_EQ(FakeDriver::sent().size(), 11u);
    EXPECT_TRUE(FakeDriver::errors().empty());
    FakeDriver::advance(2 * kMs);
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
    ASSERT_EQ(FakeDriver::errors().size(), 1u);
    EXPECT_EQ(FakeDriver::errors()[0].error, kErrorDllAnswerNotJudged);
    ASSERT_EQ(FakeDriver::sent().size(), 12u);
    EXPECT_EQ(FakeDriver::sent().back().at(20), kSoaServiceStatusRequest) << "asked again";
    EXPECT_EQ(FakeDriver::sent().back().at(21), 1);

    FakeDriver::receive(statusResponse(1, 0), soaNs + kMs);
    FakeDriver::setRxWaiting(false);
    EXPECT_EQ(FakeDriver::sent().size(), 12u) << "the answer to the first request";
    EXPECT_EQ(FakeDriver::postedTo(EventSinkDlluCal, EventTypeAsndRx).size(), 1u);
    FakeDriver::advance(kMs);
    FakeDriver::receive(statusResponse(1, 0));
    EXPECT_EQ(FakeDriver::sent().size(), 13u) << "the answer to the second";
    EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
}

// The warnings that name the tester, not the node, for an answer it could
// not judge: each one's argument (node id, service, 0, 0).
std::vector<Bytes> notJudgedWarnings()
{
    std::vector<Bytes> result;
    for (const auto& error : FakeDriver::errors())
        if (error.error == kErrorDllAnswerNotJudged)
            result.push_back(error.arg);
    return result;
}

// A slot is judged by the wire, however late its time-out handler ran (the
// machine stalled): once the capture has read past the slot's end, no answer
// from the node inside the slot is a miss, and an answer inside it is none,
// whether the capture read it before the handler ran or only after. No
// warning: the tester could judge.
TEST_F(Dll, SlotIsJudgedByTheWireHoweverLateItsTimeOutRan)
{
    enum Answer
    {
        kNone,            // the capture read past the slot: nothing from the node
        kReadBefore,      // in the slot, read before the handler ran
        kUnreadAtHandler  // in the slot, still unread when the handler ran
    };
    struct Case
    {
        Answer answer;
        std::size_t missed;
    };
    const Case answers[] = {{kNone, 1}, {kReadBefore, 0}, {kUnreadAtHandler, 0}};
    const std::int64_t lates[] = {0, kMs / 2, kSlotTimeoutNs / 2, 4800000, 25 * kMs, 400 * kMs};
    bool first = true;
    for (const std::int64_t lateNs : lates)
        for (const Case& c : answers)
        {
            SCOPED_TRACE(testing::Message() << "handler " << lateNs / 1000 << " us late, answer " << c.answer);
            freshForRow(first);
            first = false;
            const std::int64_t soaNs = openSlotAsking(kSoaServiceStatusRequest);
            FakeDriver::setRxWaiting(c.answer == kUnreadAtHandler);
            FakeDriver::stall(kSlotTimeoutNs + lateNs);
            if (c.answer == kReadBefore)
                FakeDriver::receive(statusResponse(1, 0), soaNs + kMs);
            FakeDriver::advance(0);
            if (c.answer == kUnreadAtHandler)
            {
                EXPECT_EQ(FakeDriver::sent().size(), 11u) << "no judgement while the answer waits unread";
                FakeDriver::receive(statusResponse(1, 0), soaNs + kMs);
                FakeDriver::setRxWaiting(false);
            }
            ASSERT_EQ(FakeDriver::sent().size(), 12u) << "the next SoA once judged";
            EXPECT_EQ(FakeDriver::sent().back().timeNs, FakeDriver::now());
            const auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
            ASSERT_EQ(notRx.size(), c.missed);
            if (c.missed != 0)
            {
                EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceStatusRequest}));
            }
            EXPECT_TRUE(notJudgedWarnings().empty());
            EXPECT_TRUE(FakeDriver::faults().empty());
            EXPECT_EQ(criticalErrors(), 0);
        }
}

// A slot the capture has not read past when its time-out runs late is not
// judged yet: the handler looks again until the capture has read past the
// slot's end (a frame from after it taken up, or nothing left unread); then
// the silence inside the slot is a miss. Only a capture still behind half a
// second after the end leaves it unjudged
// (CaptureBehindPastHalfASecondIsTheTestersFaultNotTheNodes).
TEST_F(Dll, SlotTheCaptureHasNotReadPastIsJudgedOnceItHas)
{
    enum ReadPast
    {
        kNothingLeftUnread,   // the capture reads on: nothing from the node came
        kFrameFromAfterRead,  // another node's frame from after the slot is handed on
        kFrameFromAfterTakenUp  // one is taken up, not yet handed on (frames still wait)
    };
    struct Case
    {
        const char* name;
        ReadPast readPast;
        std::int64_t readPastAfterNs;  // after the handler ran, 25 ms late
    };
    const Case cases[] = {
        {"nothing left unread 3 ms later", kNothingLeftUnread, 3 * kMs},
        {"nothing left unread 400 ms later", kNothingLeftUnread, 400 * kMs},
        {"another node's frame from after the slot read 20 ms later", kFrameFromAfterRead, 20 * kMs},
        {"the capture at a frame from after the slot, frames still waiting", kFrameFromAfterTakenUp, 2 * kMs},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        const std::int64_t soaNs = openSlotAsking(kSoaServiceStatusRequest);
        FakeDriver::setRxWaiting(true);
        FakeDriver::stall(kSlotTimeoutNs + 25 * kMs);
        FakeDriver::advance(0);
        EXPECT_EQ(FakeDriver::sent().size(), 11u) << "not judged while the capture has not read past the slot";
        FakeDriver::advance(c.readPastAfterNs - 2 * kMs);
        EXPECT_EQ(FakeDriver::sent().size(), 11u);
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());

        const std::int64_t afterSlotNs = soaNs + kSlotTimeoutNs + kMs;
        if (c.readPast == kNothingLeftUnread)
            FakeDriver::setRxWaiting(false);
        else if (c.readPast == kFrameFromAfterRead)
            FakeDriver::receive(asnd(2, kNodeIdMn, kAsndServiceSdo), afterSlotNs);
        else
            FakeDriver::takeUp(afterSlotNs);
        FakeDriver::advance(2 * kMs);
        const auto notRx = FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx);
        ASSERT_EQ(notRx.size(), 1u) << "judged once the capture has read past the slot";
        EXPECT_EQ(notRx[0].arg, (Bytes{1, kSoaServiceStatusRequest}));
        EXPECT_EQ(FakeDriver::sent().size(), 12u);
        EXPECT_TRUE(notJudgedWarnings().empty());
        EXPECT_EQ(criticalErrors(), 0);
        FakeDriver::setRxWaiting(false);
    }
}

// The time-out of a slot runs at the slot's end by wire time: an SoA whose
// loop-back the capture read late does not lengthen its slot, so the next
// SoA goes out at that end, not the read lag later.
TEST_F(Dll, SlotTimeOutRunsAtTheSlotsEndHoweverLateItsSoaWasRead)
{
    bootToPreOp1();
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
    FakeDriver::advance(10 * kSlotTimeoutNs);
    FakeDriver::holdLoopbacks(true);
    FakeDriver::advance(kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().size(), 11u);
    const std::int64_t soaNs = FakeDriver::sent().back().timeNs;
    FakeDriver::advance(3 * kMs);
    FakeDriver::holdLoopbacks(false);
    FakeDriver::releaseLoopbacks();
    FakeDriver::advance(kSlotTimeoutNs);
    ASSERT_EQ(FakeDriver::sent().size(), 12u);
    EXPECT_EQ(FakeDriver::sent().back().timeNs, soaNs + kSlotTimeoutNs) << "the slot's end on the wire";
    EXPECT_EQ(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).size(), 1u);
}

// Slots the capture cannot judge (it stays more than half a second behind
// the wire) are each asked again; a bounded number of them in a row ends
// the run as the tester's fault (it fell behind), told once. A slot judged
// in between starts the count anew. The warning that names the tester is
// written at most once a second, however many slots go unjudged.
TEST_F(Dll, SlotsTheCaptureCannotJudgeInARowAreTheTestersFault)
{
    struct Case
    {
        const char* name;
        unsigned before;        // unjudged slots, then one answered
        unsigned after;         // then unjudged slots
        std::size_t faults;
    };
    const Case cases[] = {
        {"one short of the bound", 0, kDllkUnjudgedSlotsLimit - 1, 0},
        {"the bound", 0, kDllkUnjudgedSlotsLimit, 1},
        {"twice the bound", 0, 2 * kDllkUnjudgedSlotsLimit, 1},
        {"an answer in between", kDllkUnjudgedSlotsLimit - 1, kDllkUnjudgedSlotsLimit - 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        openSlotAsking(kSoaServiceStatusRequest);
        FakeDriver::setRxWaiting(true);
        // Each slot is given up half a second after its end; the next one,
        // asking again, goes out then.
        const auto unjudged = [](unsigned slots) {
            for (unsigned i = 0; i < slots; ++i)
            {
                const std::size_t sent = FakeDriver::sent().size();
                FakeDriver::advance(kSlotTimeoutNs + kDllkCaptureLagLimitNs);
                ASSERT_EQ(FakeDriver::sent().size(), sent + 1);
                EXPECT_EQ(FakeDriver::sent().back().at(20), kSoaServiceStatusRequest) << "asked again";
            }
        };
        unjudged(c.before);
        if (c.before != 0)
        {
            FakeDriver::advance(kMs);
            FakeDriver::receive(statusResponse(1, 0));
            ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
            FakeDriver::advance(kSlotTimeoutNs);
        }
        unjudged(c.after);
        EXPECT_TRUE(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).empty());
        ASSERT_EQ(FakeDriver::faults().size(), c.faults);
        if (c.faults != 0)
        {
            EXPECT_EQ(FakeDriver::faults()[0].kind, kEdrvFaultTester);
            EXPECT_EQ(FakeDriver::faults()[0].text,
                      "the capture read the wire more than 500 ms late for 4 answer slots in a row (the last "
                      "awaited node 1's StatusResponse): the test PC fell behind");
        }
        std::vector<std::int64_t> warned;
        for (const auto& error : FakeDriver::errors())
            if (error.error == kErrorDllAnswerNotJudged)
                warned.push_back(error.timeNs);
        const std::int64_t spanNs = FakeDriver::now() - warned.front();
        EXPECT_EQ(warned.size(), static_cast<std::size_t>(spanNs / 1000000000 + 1)) << "one a second";
        for (std::size_t i = 1; i < warned.size(); ++i)
            EXPECT_GE(warned[i] - warned[i - 1], 1000000000) << i;
        EXPECT_EQ(criticalErrors(), 0);
        FakeDriver::setRxWaiting(false);
    }
}

// The slot ends at its opening plus its time-out, by wire time, not when
// its time-out handler runs: an answer that came on the wire after that is
// no answer, even when read before the handler ran, however late that is.
TEST_F(Dll, SlotEndsAtItsTimeOutByWireTimeNotWhenItsHandlerRuns)
{
    struct Case
    {
        const char* name;
        std::int64_t wireAfterSoaNs;  // when the answer came on the wire
        std::int64_t readAfterSoaNs;  // when it was read, the time-out not yet run
        std::size_t notReceived;
        std::size_t notJudged;
    };
    const Case cases[] = {
        {"just in its slot", kSlotTimeoutNs - kMs / 10, kSlotTimeoutNs + kMs / 2, 0, 0},
        {"0.2 ms after its slot", kSlotTimeoutNs + kMs / 5, kSlotTimeoutNs + kMs / 2, 1, 0},
        {"after its slot, the time-out 4.8 ms late", kSlotTimeoutNs + 4 * kMs, kSlotTimeoutNs + 4800000, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        const std::int64_t soaNs = openSlotAsking(kSoaServiceStatusRequest);
        FakeDriver::stall(c.readAfterSoaNs);
        FakeDriver::receive(statusResponse(1, 0), soaNs + c.wireAfterSoaNs);
        ASSERT_EQ(FakeDriver::sent().size(), 12u) << "the frame ends the slot: the next SoA at once";
        EXPECT_EQ(FakeDriver::sent().back().timeNs, FakeDriver::now());
        FakeDriver::advance(0);
        EXPECT_EQ(FakeDriver::sent().size(), 12u) << "the late time-out belongs to no slot now";
        EXPECT_EQ(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).size(), c.notReceived);
        EXPECT_EQ(notJudgedWarnings().size(), c.notJudged);
        EXPECT_EQ(criticalErrors(), 0);
    }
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

// In the full cycle an SoA's slot ends with the next SoC: its loop-back read,
// every answer that came before it has been read too. A SoC completed without
// its loop-back while frames still wait unread leaves the slot unjudged (the
// tester's fault, the node asked again); with nothing unread the answer
// never came.
TEST_F(Dll, FullCycleSlotIsJudgedOnlyOnceTheCaptureHasCaughtUp)
{
    struct Case
    {
        const char* name;
        bool rxWaiting;
        std::size_t notReceived;
        std::size_t notJudged;
    };
    const Case cases[] = {
        {"caught up", false, 1, 0},
        {"still behind", true, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        bootToFullCycle();
        ASSERT_EQ(dllkcal_issueRequest(kSoaServiceStatusRequest, 1, 0xFF), kErrorOk);
        // The request goes into the next cycle prepared; its SoA is the one after.
        std::size_t soa = 0;
        for (int cycle = 0; cycle < 3 && soa == 0; ++cycle)
        {
            runToNextSoc();
            FakeDriver::advance(6 * kMs);
            for (const auto& frame : sentOfType(kMsgTypeSoa))
                soa += frame.at(20) == kSoaServiceStatusRequest ? 1 : 0;
        }
        ASSERT_EQ(soa, 1u);
        FakeDriver::setLoopbacksUnseen(true);
        FakeDriver::setRxWaiting(c.rxWaiting);
        runToNextSoc();
        FakeDriver::setLoopbacksUnseen(false);
        FakeDriver::setRxWaiting(false);
        EXPECT_EQ(FakeDriver::postedTo(EventSinkDlluCal, EventTypeASndNotRx).size(), c.notReceived);
        std::size_t notJudged = 0;
        for (const auto& error : FakeDriver::errors())
            notJudged += error.error == kErrorDllAnswerNotJudged ? 1 : 0;
        EXPECT_EQ(notJudged, c.notJudged);
        EXPECT_EQ(dllkcal_getQueuedRequestCount(1, kSoaServiceStatusRequest), c.notJudged) << "asked again";
    }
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

// A cycle that ends before its PRes is read leaves the PRes owed, not lost:
// read later, a PRes that came on the wire before the next SoC counts for
// that cycle, and the next PRes for the next.
TEST_F(Dll, PresReadAfterTheNextSocButOnTheWireInItsCycleIsNoLoss)
{
    bootToFullCycle();
    FakeDriver::advance(kMs);
    ASSERT_FALSE(sentOfType(kMsgTypePreq).empty());
    const std::int64_t preqNs = sentOfType(kMsgTypePreq).back().timeNs;
    FakeDriver::advance(5 * kMs);     // past the SoA: the next cycle is prepared
    FakeDriver::holdLoopbacks(true);  // the capture behind: nothing read
    runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty());
    FakeDriver::receive(pres(1, 0x5D), preqNs + kMs);
    FakeDriver::releaseLoopbacks();
    FakeDriver::holdLoopbacks(false);
    EXPECT_TRUE(lossOfPresNodes().empty());
    FakeDriver::advance(kMs);
    FakeDriver::receive(pres(1, 0x5D));
    EXPECT_EQ(dllkInstance_g.curNodeIndex, 1u) << "the second PRes is the running cycle's";
    runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty());
    EXPECT_EQ(FakeDriver::postedTo(EventSinkNmtMnu, EventTypeHeartbeat).size(), 1u) << "the late PRes was taken";
}

// What is still owed once the capture has read past the cycle's end is
// lost: the next SoC's loop-back read (wire order), or that SoC completed
// without one while nothing waits unread. With frames unread it stays owed
// until a frame from after the cycle's end is read.
TEST_F(Dll, OwedPresStillMissingOnceTheCaptureReadsPastItsCycleIsLost)
{
    struct Case
    {
        const char* name;
        bool socUnseen;
        bool rxWaiting;
        std::size_t lostAtTheSoc;
    };
    const Case cases[] = {
        {"the SoC's loop-back read", false, false, 1},
        {"the SoC completed unseen, nothing unread", true, false, 1},
        {"the SoC completed unseen, frames unread", true, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshForRow(&c == cases);
        bootToFullCycle();
        FakeDriver::advance(6 * kMs);  // past the SoA: the next cycle is prepared
        FakeDriver::holdLoopbacks(true);
        FakeDriver::setLoopbacksUnseen(c.socUnseen);
        runToNextSoc();
        EXPECT_TRUE(lossOfPresNodes().empty());
        FakeDriver::setRxWaiting(c.rxWaiting);
        FakeDriver::releaseLoopbacks();
        FakeDriver::holdLoopbacks(false);
        FakeDriver::setLoopbacksUnseen(false);
        EXPECT_EQ(lossOfPresNodes().size(), c.lostAtTheSoc);
        FakeDriver::advance(kMs);
        FakeDriver::receive(pres(1, 0x5D));
        runToNextSoc();
        EXPECT_EQ(lossOfPresNodes(), std::vector<unsigned>{1}) << "once read past, and once only";
    }
}

// A capture behind for more than half a second leaves the tester unable to
// judge the PRes frames it has not read (the watchdog completes the SoC
// frames meanwhile): no loss against the node, a warning that names the
// tester.
TEST_F(Dll, PresUnreadPastHalfASecondIsTheTestersFaultNotTheNodes)
{
    bootToFullCycle();
    FakeDriver::setLoopbacksUnseen(true);
    FakeDriver::setRxWaiting(true);
    for (int cycle = 0; cycle < 60; ++cycle)
        runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty());
    ASSERT_FALSE(FakeDriver::errors().empty());
    for (const auto& error : FakeDriver::errors())
        EXPECT_EQ(error.error, kErrorDllAnswerNotJudged);
    EXPECT_EQ(criticalErrors(), 0);
}

// A PReq the tester sent late (its own cycle behind) leaves the node less
// than its PRes time before the cycle ends: the PRes is owed, and counts if it
// comes within its time after that PReq.
TEST_F(Dll, PresAfterALatePreqCountsWithinItsTime)
{
    bootToFullCycle();
    FakeDriver::advance(kCycleUs * 1000 - kMs / 10);
    const std::int64_t latePreqNs = FakeDriver::now();
    for (unsigned half = 0; half < 2; ++half)
        dllkInstance_g.aNodeInfo[0].pPreqTxBuffer[half].sentTimeNs = latePreqNs;
    runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty()) << "not the node's fault";
    FakeDriver::receive(pres(1, 0x5D), latePreqNs + kMs);
    FakeDriver::advance(kMs);
    FakeDriver::receive(pres(1, 0x5D));
    runToNextSoc();
    EXPECT_TRUE(lossOfPresNodes().empty());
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
