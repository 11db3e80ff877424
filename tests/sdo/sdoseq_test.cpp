// The sequence layer on its own: opening, numbering, the history window,
// repeat requests, time-outs.
#include <gtest/gtest.h>

#include <vector>

#include "sdotestenv.h"
#include "stack/user/sdoseq.h"

namespace
{

using namespace sdotest;

// One call of the receive callback: the connection and a copy of its bytes.
struct Delivered
{
    tSdoSeqConHdl hdl;
    std::vector<std::uint8_t> data;
};
// The callbacks fill these; SetUp clears the lists, and lastHdl_l keeps the handle from the latest
// state report.
std::vector<Delivered> delivered_l;
std::vector<tSdoSeqConState> states_l;
tSdoSeqConHdl lastHdl_l = 0;

tPlkError onReceive(tSdoSeqConHdl hdl, const std::uint8_t* pData, std::uint32_t size)
{
    delivered_l.push_back(Delivered{hdl, std::vector<std::uint8_t>(pData, pData + size)});
    return kErrorOk;
}

tPlkError onConState(tSdoSeqConHdl hdl, tSdoSeqConState state)
{
    lastHdl_l = hdl;
    states_l.push_back(state);
    return kErrorOk;
}

// Sequence bytes are the number shifted left by 2 plus two low bits: 1 opens, 2 means a valid
// connection, 3 requests a repeat (in the receive byte) or an acknowledgement (in the send byte),
// and 0 closes. So 0x06 is number 1 on a valid connection, and 0x12 is number 4.
class SdoSeq : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env::get().reset();
        delivered_l.clear();
        states_l.clear();
        ASSERT_EQ(sdoseq_init(onReceive, onConState), kErrorOk);
        // A timeout of 15000 gives a tick of 5000 ms, the step the timing tests use.
        sdoseq_setTimeout(15000);
    }
    void TearDown() override { sdoseq_exit(); }

    void feed(std::uint8_t rsn, std::uint8_t ssn, const std::vector<std::uint8_t>& cmd = {})
    {
        Env::get().receive(Env::sdoFrame(kPeerNode, rsn, ssn, cmd));
    }
    // The sequence bytes of every frame sent since the last call.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> sent()
    {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
        for (const Frame& f : Env::get().takeSent())
            out.emplace_back(rsnByte(f), ssnByte(f));
        return out;
    }
    // The peer opens; returns the connection.
    tSdoSeqConHdl openPassive()
    {
        // The peer opens with both numbers 0 and then confirms the MN's answer; the Connected
        // callback sets lastHdl_l.
        feed(0x00, 0x01);
        feed(0x01, 0x02);
        // The two answers are discarded, and the recorded states cleared, so each test sees only
        // what follows the opening.
        Env::get().takeSent();
        EXPECT_EQ(states_l.back(), kSdoSeqConConnected);
        states_l.clear();
        return lastHdl_l;
    }
    tPlkError sendData(tSdoSeqConHdl hdl, std::uint8_t marker)
    {
        // Byte 22 is where the command layer starts, as the 60 − 22 byte deliveries below show;
        // the marker there tells the frames apart.
        std::vector<std::uint8_t> frame(40, 0);
        frame[22] = marker;
        return sdoseq_sendData(hdl, 10, reinterpret_cast<tPlkFrame*>(frame.data()));
    }
    using Bytes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
};

TEST_F(SdoSeq, PeerOpens)
{
    // The answer (0x01, 0x01) echoes the peer's opening, and the confirmation (0x01, 0x02) is
    // answered with (0x02, 0x02).
    feed(0x00, 0x01);
    EXPECT_EQ(sent(), (Bytes{{0x01, 0x01}}));
    feed(0x01, 0x02);
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x02}}));
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConConnected}));
    EXPECT_EQ(sdoseq_getState(lastHdl_l), kSdoSeqStateConnected);
    EXPECT_EQ(sdoseq_getNodeId(lastHdl_l), kPeerNode);
}

TEST_F(SdoSeq, WeOpen)
{
    tSdoSeqConHdl hdl = 0;
    ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
    EXPECT_EQ(sent(), (Bytes{{0x00, 0x01}}));
    feed(0x01, 0x01);
    EXPECT_EQ(sent(), (Bytes{{0x01, 0x02}}));
    feed(0x02, 0x02);
    // A confirmation of the MN's opening needs no answer, so nothing further is sent.
    EXPECT_EQ(sent(), Bytes{});
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConConnected}));
    ASSERT_EQ(sendData(hdl, 0xA1), kErrorOk);
    // The first data frame carries send byte 0x06, number 1.
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x06}}));

    // The same node again: the same connection, no new opening.
    tSdoSeqConHdl again = 0;
    ASSERT_EQ(sdoseq_initCon(&again, kPeerNode, kSdoTypeAsnd), kErrorOk);
    EXPECT_EQ(again, hdl);
    EXPECT_EQ(sent(), Bytes{});
}

// Each rejected request returns its own error: the UDP type, node IDs 0 and 255, handles with no
// usable connection, an NMT event, and an init with no receive callback.
TEST_F(SdoSeq, RefusedRequests)
{
    tSdoSeqConHdl hdl = 0;
    EXPECT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeUdp), kErrorSdoSeqUnsupportedProt);
    EXPECT_EQ(sdoseq_initCon(&hdl, 0, kSdoTypeAsnd), kErrorSdoAsndInvalidNodeId);
    EXPECT_EQ(sdoseq_initCon(&hdl, 255, kSdoTypeAsnd), kErrorSdoAsndInvalidNodeId);
    EXPECT_EQ(sdoseq_sendData(kSdoSeqHandle | 5, 0, nullptr), kErrorSdoSeqInvalidHdl);
    EXPECT_EQ(sdoseq_sendData(kSdoSeqHandle | 100, 0, nullptr), kErrorSdoSeqInvalidHdl);
    EXPECT_EQ(sdoseq_deleteCon(kSdoSeqHandle | 100), kErrorSdoSeqInvalidHdl);
    tStackEvent event{};
    event.eventType = EventTypeNmtEvent;
    EXPECT_EQ(sdoseq_processEvent(&event), kErrorSdoSeqInvalidEvent);
    EXPECT_EQ(sdoseq_init(nullptr, onConState), kErrorSdoSeqMissCb);
}

TEST_F(SdoSeq, TickIsAThirdOfTheTimeout)
{
    // The tick is the timeout divided by three, with integer division (2 gives 0), and it stops at
    // 28800000: 100000000 gives the same tick as 86400000.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {15000, 5000}, {3000, 1000}, {86400000, 28800000}, {100000000, 28800000}, {2, 0},
    };
    for (const auto& [timeout, tick] : cases)
    {
        sdoseq_setTimeout(timeout);
        EXPECT_EQ(sdoseq_getTick(), tick) << timeout;
    }
}

TEST_F(SdoSeq, FourUnacknowledgedFramesWaitForAnAcknowledgement)
{
    const tSdoSeqConHdl hdl = openPassive();
    // Numbers 1 to 4 fill the history window, so a fifth frame is refused as busy.
    for (std::uint8_t i = 0; i < 4; ++i)
        ASSERT_EQ(sendData(hdl, i), kErrorOk);
    EXPECT_EQ(sdoseq_getState(hdl), kSdoSeqStateWaitAck);
    EXPECT_EQ(sendData(hdl, 4), kErrorSdoSeqConnectionBusy);
    // Each frame goes out once; nothing is repeated unasked.
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x06}, {0x02, 0x0A}, {0x02, 0x0E}, {0x02, 0x12}}));

    // Receive byte 0x12 is number 4, which confirms the whole window at once and frees it for
    // number 5.
    feed(0x12, 0x02);   // acknowledges number 4, the last one
    EXPECT_EQ(sdoseq_getState(hdl), kSdoSeqStateConnected);
    EXPECT_EQ(states_l.back(), kSdoSeqConAckReceived);
    EXPECT_EQ(sendData(hdl, 5), kErrorOk);
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x16}}));
}

TEST_F(SdoSeq, InOrderFramesAreDeliveredOnce)
{
    const tSdoSeqConHdl hdl = openPassive();
    feed(0x02, 0x06, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(delivered_l.size(), 1u);
    EXPECT_EQ(delivered_l[0].hdl, hdl);
    // Delivery runs from byte 22 to the end of the frame, which is padded to 60 bytes.
    EXPECT_EQ(delivered_l[0].data.size(), 60u - 22u);   // the padding comes along
    EXPECT_EQ(delivered_l[0].data[0], 1);
    EXPECT_EQ(states_l.back(), kSdoSeqConFrameReceived);

    // A frame whose number is already delivered is dropped silently, unless its send byte requests
    // an acknowledgement. In that case the answer (0x06, 0x02) confirms number 1.
    feed(0x02, 0x06, {1, 2, 3, 4, 5, 6, 7, 8});   // repeated
    EXPECT_EQ(delivered_l.size(), 1u);
    EXPECT_EQ(sent(), Bytes{});
    feed(0x02, 0x07, {1, 2, 3, 4, 5, 6, 7, 8});   // repeated, asking for an acknowledgement
    EXPECT_EQ(delivered_l.size(), 1u);
    EXPECT_EQ(sent(), (Bytes{{0x06, 0x02}}));
}

TEST_F(SdoSeq, SkippedNumberAsksForARepeat)
{
    openPassive();
    // Send byte 0x0A is number 2; the answer 0x03 confirms number 0 with a repeat request, and the
    // out-of-order frame is not kept, so number 2 must arrive again after 1.
    feed(0x02, 0x0A, {9, 9, 9, 9, 9, 9, 9, 9});   // number 2 while 1 is expected
    EXPECT_TRUE(delivered_l.empty());
    EXPECT_EQ(sent(), (Bytes{{0x03, 0x02}}));
    feed(0x02, 0x06, {1, 1, 1, 1, 1, 1, 1, 1});
    feed(0x02, 0x0A, {9, 9, 9, 9, 9, 9, 9, 9});
    ASSERT_EQ(delivered_l.size(), 2u);
    EXPECT_EQ(delivered_l[1].data[0], 9);
}

TEST_F(SdoSeq, RepeatRequestSendsTheHistoryAgain)
{
    const tSdoSeqConHdl hdl = openPassive();
    ASSERT_EQ(sendData(hdl, 0xA1), kErrorOk);
    ASSERT_EQ(sendData(hdl, 0xA2), kErrorOk);
    sent();
    // Receive byte 0x07 confirms number 1 and requests a repeat, so only number 2 (0x0A) is sent
    // again.
    feed(0x07, 0x02);   // number 1 arrived, repeat what follows
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x0A}}));
}

// A bare header padded to the minimum size would pass for a data frame the
// peer lost, so it carries the last number the peer confirmed.
TEST_F(SdoSeq, HeadersCarryOnlyConfirmedNumbers)
{
    const tSdoSeqConHdl hdl = openPassive();
    ASSERT_EQ(sendData(hdl, 0xA1), kErrorOk);
    ASSERT_EQ(sendData(hdl, 0xA2), kErrorOk);
    sent();
    feed(0x06, 0x03);   // number 1 confirmed, please acknowledge
    // The answer carries send byte 0x06, the last number the peer confirmed, not number 2; after
    // 0x0A confirms everything, the header moves to 0x0A.
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x06}}));
    feed(0x0A, 0x03);   // everything confirmed
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x0A}}));
}

TEST_F(SdoSeq, SilentPeerIsGivenUpOnTheThirdTick)
{
    const tSdoSeqConHdl hdl = openPassive();
    ASSERT_EQ(sendData(hdl, 0xA1), kErrorOk);
    sent();
    states_l.clear();
    // One tick after the send, number 1 is sent again with an acknowledgement request (0x07). The
    // second tick repeats it once more, and the third gives up: a Timeout state, a close frame,
    // and the idle state.
    Env::get().advance(4999);
    EXPECT_EQ(sent(), Bytes{});
    Env::get().advance(1);
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x07}}));   // repeated with an acknowledge request
    Env::get().advance(5000);
    EXPECT_EQ(sent(), (Bytes{{0x02, 0x07}}));
    EXPECT_TRUE(states_l.empty());
    Env::get().advance(5000);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConTimeout}));
    EXPECT_EQ(sent(), (Bytes{{0x00, 0x00}}));    // the close
    EXPECT_EQ(sdoseq_getState(hdl), kSdoSeqStateIdle);
}

TEST_F(SdoSeq, UnansweredOpeningFailsAfterOneTick)
{
    tSdoSeqConHdl hdl = 0;
    ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
    // An opening that gets no answer fails at the first tick, not after three.
    Env::get().advance(5000);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConInitError}));
}

// Frames of an earlier connection still on their way when we open anew (sent
// by the peer before it saw our opening) are no answer to it: the opening
// waits for the peer's own answer, and nothing closes it.
TEST_F(SdoSeq, FramesOfAnEarlierConnectionDoNotEndAnOpening)
{
    const struct
    {
        const char* what;
        std::uint8_t rsn, ssn;
    } stale[] = {
        {"an answer", 0x0A, 0x0E},
        {"a repeat asking for an acknowledgement", 0x0A, 0x0F},
        {"a repeat request", 0x0B, 0x0E},
        {"the confirmation of an earlier opening", 0x02, 0x02},
        {"the close", 0x00, 0x00},
    };
    for (const auto& frame : stale)
    {
        SCOPED_TRACE(frame.what);
        states_l.clear();
        tSdoSeqConHdl hdl = 0;
        ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
        EXPECT_EQ(sent(), (Bytes{{0x00, 0x01}}));
        // Each stale frame carries command data; none of it may be delivered, answered or reported
        // while the opening waits in Init1.
        feed(frame.rsn, frame.ssn, {0, 0, 0x80, 0x02, 4, 0, 0, 0, 1, 2, 3, 4});
        EXPECT_EQ(sent(), Bytes{});
        EXPECT_TRUE(states_l.empty());
        EXPECT_EQ(sdoseq_getState(hdl), kSdoSeqStateInit1);
        feed(0x01, 0x01);
        EXPECT_EQ(sent(), (Bytes{{0x01, 0x02}}));
        feed(0x02, 0x02);
        EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConConnected}));
        EXPECT_TRUE(delivered_l.empty());
        // The connection is deleted and its close frame drained, so the next case starts a fresh
        // opening.
        ASSERT_EQ(sdoseq_deleteCon(hdl), kErrorOk);
        sent();
    }
    // The tick still ends an opening that only such frames follow.
    states_l.clear();
    tSdoSeqConHdl hdl = 0;
    ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
    // A stale frame does not restart the opening's tick, so the tick still ends it at 5000 ms.
    feed(0x0A, 0x0E);
    Env::get().advance(5000);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConInitError}));
}

// An opening that could not be sent is the caller's to hear at once, not a
// peer that seems not to answer a tick later; nothing stays bound.
TEST_F(SdoSeq, OpeningThatCannotBeSentFailsAtOnce)
{
    // One send is made to fail, so the opening's frame cannot go out.
    Env::get().txFullCount = 1;
    tSdoSeqConHdl hdl = 0;
    EXPECT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorDllAsyncTxBufferFull);
    // No timer is left running and the node is not bound (node ID 0), so a second attempt opens
    // normally.
    EXPECT_EQ(Env::get().activeTimers(), 0u);
    EXPECT_EQ(sdoseq_getNodeId(hdl), 0u);
    EXPECT_EQ(sent(), Bytes{});
    ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
    EXPECT_EQ(sent(), (Bytes{{0x00, 0x01}}));
}

TEST_F(SdoSeq, PeerClosesOrOpensAnew)
{
    tSdoSeqConHdl hdl = openPassive();
    // A close (0x00, 0x00) from the peer reports Closed and leaves the connection idle but
    // reusable.
    feed(0x00, 0x00);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConClosed}));
    EXPECT_EQ(sdoseq_getState(hdl), kSdoSeqStateIdle);

    states_l.clear();
    feed(0x00, 0x01);
    EXPECT_EQ(sent(), (Bytes{{0x01, 0x01}}));
    feed(0x01, 0x02);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConConnected}));

    // An opening on a connected link restarts it.
    states_l.clear();
    sent();
    // A new opening on a connected link reports PeerRestart and is answered like any first
    // opening.
    feed(0x00, 0x01);
    EXPECT_EQ(states_l, (std::vector<tSdoSeqConState>{kSdoSeqConPeerRestart}));
    EXPECT_EQ(sent(), (Bytes{{0x01, 0x01}}));
}

TEST_F(SdoSeq, TheLastUserClosesTheConnection)
{
    tSdoSeqConHdl hdl = 0;
    ASSERT_EQ(sdoseq_initCon(&hdl, kPeerNode, kSdoTypeAsnd), kErrorOk);
    feed(0x01, 0x01);
    feed(0x02, 0x02);
    sent();
    // Deleting the only connection sends the close, stops its timers and unbinds the node.
    EXPECT_EQ(sdoseq_deleteCon(hdl), kErrorOk);
    EXPECT_EQ(sent(), (Bytes{{0x00, 0x00}}));
    EXPECT_EQ(Env::get().activeTimers(), 0u);
    EXPECT_EQ(sdoseq_getNodeId(hdl), 0u);
}

} // namespace
