// SDO server of the simulated node, driven by hand-built frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <numeric>
#include <random>

#include "tests/simcn/device_services.h"
#include "tests/simcn/sdo_server.h"
#include "tests/simcnsdo/fake_objects.h"
#include "tests/simcnsdo/sdo_test_client.h"

using namespace simcn;
using namespace simcntest;

namespace {

// MAC of the simulated node; MemoryTransport and the address test use it as the source when server
// output goes through sdoAsndFrame.
constexpr std::array<uint8_t, 6> kCnMac{0x02, 0, 0, 0, 0, 0x01};

// Makes deterministic test data in which neighbouring bytes differ. Byte i is (i*7+3) mod 256, so
// pattern(3) is {3, 10, 17}, and a misplaced or dropped segment shows up in a long value.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return v;
}

// Thin wrapper over mnSdoFrame. The defaults address the frame from node 240 to node 1 with
// service 5, the three values that OnlyFramesFromTheMnToThisNodeAreServed varies one at a time.
std::vector<uint8_t> mnFrame(const SdoFrame& sdo, uint8_t dest = 1, uint8_t src = 240, uint8_t service = 5)
{
    return mnSdoFrame(sdo, dest, src, service);
}

// First frame of a segmented write of `size` bytes to 0x2000/0, as the MN builds it.
std::vector<uint8_t> segmentedWriteStart(uint8_t tid, uint32_t size)
{
    // Builds the command header: transaction id tid, flag 0x10 for the first frame of a segmented
    // transfer, command 0x01, and segment size 256 in bytes 4-5, little-endian.
    std::vector<uint8_t> frame{0, tid, 0x10, 0x01, 0, 1, 0, 0};
    // The announced total counts the 4-byte size field and 4 bytes of index and sub-index on top
    // of the data, as SdoTestClient::write does; size 600 announces 608.
    const std::vector<uint8_t> total = le(size + 8, 4);
    frame.insert(frame.end(), total.begin(), total.end());
    frame.insert(frame.end(), {0x00, 0x20, 0x00, 0x00});
    // Fills the payload to 256 bytes (4 size, 4 index, 248 filler data bytes), so the server is
    // left waiting for further segments.
    frame.resize(8 + 256, 0xAA);
    return frame;
}

// In-memory link that hands each client frame straight to the server and queues every answer for
// the client. now is the time passed to onFrame, and dropNext swallows one client frame before the
// server sees it.
class MemoryTransport : public QueueTransport {
public:
    explicit MemoryTransport(SdoServer& server) : server_(server) {}
    void send(const SdoFrame& frame) override
    {
        if (dropNext) {
            dropNext = false;
            return;
        }
        // The length passed is max(60, frame.size()+18), exactly the size that mnFrame builds, so
        // the server reads the whole padded frame.
        for (auto& out : server_.onFrame(mnFrame(frame).data(), 60 > frame.size() + 18 ? 60 : frame.size() + 18,
                                         now)) {
            // Every frame goes out through the real wrapper and back.
            auto wire = sdoAsndFrame(kCnMac, out);
            // Strips the 18-byte header and keeps only out.size() bytes, dropping the padding of
            // short frames, so the client sees the SDO frame as the server built it.
            queue_.emplace_back(wire.begin() + 18, wire.begin() + 18 + out.size());
        }
    }
    // Queues frames for the client as if the server had sent them, without passing them through
    // the server.
    void push(std::vector<SdoFrame> frames)
    {
        for (auto& f : frames) {
            queue_.push_back(f);
        }
    }
    uint64_t now = 0;
    bool dropNext = false;

private:
    SdoServer& server_;
};

// Fixture with a small object dictionary. Going by the abort cases, 0x2001/3 accepts only 0x10 to
// 0x1000, 0x2001/5 is write-only and 0x2001/6 is constant. 0x2000/0 starts as {1, 2, 3}, and the
// tests store values of up to 2000 bytes in it.
class SdoServerTest : public ::testing::Test {
protected:
    SdoServerTest()
    {
        od.add(0x1000, 0, Access::ro, 0x000F0191, 4);
        od.add(0x1006, 0, Access::rw, 40000, 4);
        od.add(0x2001, 1, Access::rw, 0x11, 1);
        od.add(0x2001, 2, Access::rw, 0x2222, 2);
        od.add(0x2001, 3, Access::rw, 0x100, 4, 0x10, 0x1000);
        od.add(0x2001, 4, Access::rw, 0x0102030405060708ull, 8);
        od.add(0x2001, 5, Access::wo, 0, 4);
        od.add(0x2001, 6, Access::cnst, 7, 1);
        od.addBytes(0x2000, 0, Access::rw, {1, 2, 3});
    }

    // Each member is built from the ones declared above it, so this declaration order is required.
    FakeObjects od;
    ServiceKnobs knobs;
    SdoServer server{od, knobs};
    MemoryTransport link{server};
    SdoTestClient client{link};
};

TEST_F(SdoServerTest, OpeningFollowsTheThreeWayExchange)
{
    // (RCON,SCON) 0/1 -> 1/1, then 1/2 -> 2/2, numbers echoed.
    link.send({0x00, 0x05, 0, 0});  // client number 1, opening
    auto a = link.receive();
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 0x05);  // RSN 1, RCON 1
    EXPECT_EQ((*a)[1], 0x01);  // SSN 0, SCON 1
    EXPECT_EQ(server.state(), SdoSequence::State::WaitConfirm);
    // Confirms with RCON 1 and SCON 2; the server's 2/2 answer completes the opening and moves the
    // server to Connected.
    link.send({0x01, 0x06, 0, 0});
    a = link.receive();
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 0x06);
    EXPECT_EQ((*a)[1], 0x02);
    EXPECT_EQ(server.state(), SdoSequence::State::Connected);
}

TEST_F(SdoServerTest, ReadsAndWritesEverySizeExpeditedAndSegmented)
{
    ASSERT_TRUE(client.open());
    struct Case {
        uint16_t index;
        uint8_t sub;
        size_t size;
    };
    // Sizes 252 and 253 sit on either side of the point where SdoTestClient::write switches from
    // expedited to segmented; 1000 and 2000 bytes need several segments.
    const Case cases[] = {{0x2001, 1, 1}, {0x2001, 2, 2}, {0x2001, 3, 4},   {0x2001, 4, 8},
                          {0x2000, 0, 252}, {0x2000, 0, 253}, {0x2000, 0, 1000}, {0x2000, 0, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> value = pattern(c.size);
        // pattern(4) is {3, 10, 17, 24}, which is 0x18110A03 little-endian and above the 0x1000
        // limit of 0x2001/3, so an in-range value is written instead.
        if (c.index == 0x2001 && c.sub == 3) {
            value = le(0x0800, 4);
        }
        const SdoResult w = client.write(c.index, c.sub, value);
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.abortCode, 0u);
        EXPECT_EQ(od.value(c.index, c.sub), value);
        const SdoResult r = client.read(c.index, c.sub);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.abortCode, 0u);
        EXPECT_EQ(r.data, value);
    }
}

TEST_F(SdoServerTest, SequenceNumbersWrapAroundOnALongConnection)
{
    ASSERT_TRUE(client.open());
    od.value(0x2000, 0) = pattern(1000);  // five frames a read
    // Twenty five-frame reads plus twenty short ones push the 6-bit sequence numbers, counted mod
    // 64, through several wraps.
    for (int i = 0; i < 40; ++i) {  // past 64 numbers on both sides, several times
        const SdoResult r = client.read(i % 2 ? 0x2000 : 0x1006, 0);
        ASSERT_EQ(r.error, "") << i;
        ASSERT_EQ(r.abortCode, 0u) << i;
        ASSERT_EQ(r.data.size(), i % 2 ? 1000u : 4u) << i;
    }
    // Each read takes one transaction id, so 40 reads leave the counter at 40.
    EXPECT_EQ(client.transactionId, 40);
}

TEST_F(SdoServerTest, SegmentedReadAnnouncesDataPlusSizeFieldAndUsesFullSegments)
{
    ASSERT_TRUE(client.open());
    od.value(0x2000, 0) = pattern(300);
    // Read request for 0x2000/0 with transaction id 9: flags 0, command 0x02, and 4 payload bytes
    // holding the index and sub-index.
    const auto answers = client.exchange({0, 9, 0x00, 0x02, 4, 0, 0, 0, 0x00, 0x20, 0x00, 0x00});
    ASSERT_EQ(answers.size(), 2u);
    // 0x90 is response plus first segment. That frame carries the 4-byte total (300 data + 4 =
    // 304) and 252 data bytes, filling 256, so the last segment (0xB0) holds the remaining 48.
    EXPECT_EQ(answers[0][2], 0x90);
    EXPECT_EQ(answers[0][4] | answers[0][5] << 8, 256);
    EXPECT_EQ(fromLe({answers[0].begin() + 8, answers[0].begin() + 12}), 304u);
    EXPECT_EQ(answers[1][2], 0xB0);
    EXPECT_EQ(answers[1][4] | answers[1][5] << 8, 48);
    for (const auto& a : answers) {
        EXPECT_EQ(a[1], 9) << "transaction id echoed";
        EXPECT_EQ(a[3], 0x02);
    }
}

TEST_F(SdoServerTest, AbortsWithTheCodeOfEachFault)
{
    ASSERT_TRUE(client.open());
    struct Case {
        const char* what;
        bool write;
        uint16_t index;
        uint8_t sub;
        std::vector<uint8_t> data;
        uint32_t code;
    };
    const Case cases[] = {
        {"read missing object", false, 0x1012, 0, {}, 0x06020000},
        {"write missing object", true, 0x1012, 0, le(1, 4), 0x06020000},
        {"read missing sub-index", false, 0x1000, 0x42, {}, 0x06090011},
        {"write missing sub-index", true, 0x1000, 0x42, le(1, 4), 0x06090011},
        {"write read-only", true, 0x1000, 0, le(1, 4), 0x06010002},
        {"write const", true, 0x2001, 6, le(1, 1), 0x06010002},
        {"read write-only", false, 0x2001, 5, {}, 0x06010001},
        {"value too high", true, 0x2001, 3, le(0x1001, 4), 0x06090031},
        {"value too low", true, 0x2001, 3, le(0x0F, 4), 0x06090032},
        {"size mismatch", true, 0x1006, 0, le(1, 2), 0x06070010},
        {"segmented write of wrong size", true, 0x1006, 0, pattern(300), 0x06070010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SdoResult r = c.write ? client.write(c.index, c.sub, c.data) : client.read(c.index, c.sub);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.abortCode, c.code);
    }
    // Faulted writes must leave the stored values as they were.
    EXPECT_EQ(od.number(0x1000, 0), 0x000F0191u);
    EXPECT_EQ(od.number(0x2001, 3), 0x100u);
}

TEST_F(SdoServerTest, UnknownCommandIsAbortedWithItsTransactionId)
{
    ASSERT_TRUE(client.open());
    // Command 0x42 is unknown to the server. The payload content does not matter; the test checks
    // that the abort carries transaction id 0x17.
    std::vector<uint8_t> cmd{0, 0x17, 0x00, 0x42, 8, 0, 0, 0, 'I', 'N', 'V', 'A', 'L', 'I', 'D', 0};
    const auto answers = client.exchange(cmd);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][1], 0x17);
    // 0xC0 is response with the abort flag set; the 4-byte payload holds the abort code.
    EXPECT_EQ(answers[0][2], 0xC0);
    EXPECT_EQ(answers[0][4], 4);
    EXPECT_EQ(fromLe({answers[0].begin() + 8, answers[0].begin() + 12}), 0x05040001u);
}

TEST_F(SdoServerTest, NilIsAcknowledgedOnTheSequenceLayerOnly)
{
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.read(0x1006, 0).abortCode, 0u);
    const uint8_t ownBefore = client.recvNumber;
    client.seen.clear();
    // Command 0x00 (NIL) with transaction id 5.
    const auto answers = client.exchange({0, 5, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(client.seen.size(), 1u);
    const SdoFrame& ack = client.seen[0];
    EXPECT_EQ(ack.size(), 4u) << "header only";
    // Sequence byte 0 carries RSN in bits 2-7 and RCON in bits 0-1. An RSN equal to the client's
    // send number means the NIL frame was taken in order.
    EXPECT_EQ(ack[0], client.sendNumber << 2 | 2) << "acknowledges the NIL frame";
    EXPECT_EQ(ack[1] >> 2, ownBefore) << "no new send number";
    // The connection goes on serving.
    const SdoResult r = client.read(0x1000, 0);
    EXPECT_EQ(r.abortCode, 0u);
    EXPECT_EQ(fromLe(r.data), 0x000F0191u);
}

TEST_F(SdoServerTest, NilKnobsChangeOnlyTheNilAnswer)
{
    struct Case {
        const char* knob;
        const char* value;
        size_t commandAnswers;
        size_t frames;
        bool acksNil;
    };
    const Case cases[] = {
        {"sdo_nil_answer", "1", 1, 1, true},
        {"sdo_nil_ack", "1", 0, 1, false},
        {"sdo_nil_ack", "2", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knob) + "=" + c.value);
        // Resets the knobs so each case runs with only its own setting, and reopens the connection
        // for each case.
        knobs = ServiceKnobs{};
        ASSERT_EQ(setServiceKnob(knobs, c.knob, c.value), "");
        ASSERT_TRUE(client.open());
        client.seen.clear();
        const auto answers = client.exchange({0, 1, 0x00, 0x00, 0, 0, 0, 0});
        EXPECT_EQ(answers.size(), c.commandAnswers);
        ASSERT_EQ(client.seen.size(), c.frames);
        if (c.frames > 0) {
            // Whether the first frame acknowledges the NIL (RSN equal to the client's send number,
            // RCON 2) is what the knob changes.
            EXPECT_EQ(client.seen[0][0] == (client.sendNumber << 2 | 2), c.acksNil);
        }
    }
}

TEST_F(SdoServerTest, AbortAndAnswerKnobs)
{
    ASSERT_TRUE(client.open());
    // Replaces the code of the missing-object abort with a chosen one.
    ASSERT_EQ(setServiceKnob(knobs, "sdo_abort_code", "0x08000000"), "");
    EXPECT_EQ(client.read(0x1012, 0).abortCode, 0x08000000u);
    knobs = ServiceKnobs{};
    ASSERT_EQ(setServiceKnob(knobs, "sdo_unknown_answer", "1"), "");
    // With sdo_unknown_answer set, the unknown command 0x42 gets a plain response (0x80) that
    // echoes the command id instead of an abort.
    const auto answers = client.exchange({0, 3, 0x00, 0x42, 0, 0, 0, 0});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][2], 0x80);
    EXPECT_EQ(answers[0][3], 0x42);
}

TEST_F(SdoServerTest, LostClientFrameIsRequestedAgainAndNotExecutedEarly)
{
    ASSERT_TRUE(client.open());
    // The write frame is lost on the way; the next frame jumps one number.
    client.sendNumber = (client.sendNumber + 1) & 0x3F;  // the lost write's number
    const uint8_t lost = client.sendNumber;
    // Expedited write of 10000 (0x2710, bytes 0x10 0x27) to 0x1006/0.
    std::vector<uint8_t> cmd{0, 0, 0x00, 0x01, 8, 0, 0, 0, 0x06, 0x10, 0x00, 0x00, 0x10, 0x27, 0, 0};
    // exchange numbers this read lost+1, one past the number the server expects next.
    const auto jump = client.exchange({0, 1, 0x00, 0x02, 4, 0, 0, 0, 0x00, 0x10, 0x00, 0x00});
    EXPECT_TRUE(jump.empty());
    ASSERT_FALSE(client.seen.empty());
    // The server asks for retransmission with RCON 3 and RSN set to the last frame it took in
    // order, lost-1.
    EXPECT_EQ(client.seen.back()[0], (lost - 1) << 2 | 3) << "retransmission request for the lost frame";
    EXPECT_EQ(od.number(0x1006, 0), 40000u);
    // Client repeats from the lost frame on.
    client.sendNumber = (lost - 1) & 0x3F;
    const auto answers = client.exchange(cmd);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][2], 0x80);
    EXPECT_EQ(od.number(0x1006, 0), 10000u);
}

TEST_F(SdoServerTest, DuplicateFrameIsNotExecutedTwiceButAckRequestIsAnswered)
{
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.write(0x2000, 0, {9}).abortCode, 0u);
    const int writes = od.writes;
    // Same number again, plain: ignored.
    SdoFrame repeat{static_cast<uint8_t>(client.recvNumber << 2 | 2), static_cast<uint8_t>(client.sendNumber << 2 | 2),
                    0, 0, 0, 1, 0, 1, 5, 0, 0, 0, 0x00, 0x20, 0, 0, 9};
    link.send(repeat);
    EXPECT_FALSE(link.receive());
    // Same number with an acknowledge request: a header comes back.
    repeat[1] |= 3;
    link.send(repeat);
    auto ack = link.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->size(), 4u);
    EXPECT_EQ((*ack)[0], client.sendNumber << 2 | 2);
    // od.writes counts writes to the dictionary; an unchanged count means the duplicate was not
    // executed.
    EXPECT_EQ(od.writes, writes);
}

// Knob sdo_duplicate N: every Nth frame the server sends goes out twice,
// right behind itself; the transfers still end right.
TEST_F(SdoServerTest, DuplicateKnobSendsEveryNthFrameTwice)
{
    ASSERT_TRUE(client.open());
    for (const char* every : {"1", "3"}) {
        SCOPED_TRACE(every);
        ASSERT_EQ(setServiceKnob(knobs, "sdo_duplicate", every), "");
        client.seen.clear();
        const std::vector<uint8_t> value = pattern(1000);
        EXPECT_EQ(client.write(0x2000, 0, value).abortCode, 0u);
        const SdoResult r = client.read(0x2000, 0);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.data, value);
        size_t copies = 0;
        // Counts each pair of adjacent identical frames as one copy and skips past the copy, so a
        // run of three counts once.
        for (size_t i = 1; i < client.seen.size(); ++i) {
            if (client.seen[i] == client.seen[i - 1]) {
                ++copies;
                ++i;
            }
        }
        // One copy per N frames (the count runs on across transfers).
        const size_t n = std::stoul(every);
        const size_t originals = client.seen.size() - copies;
        // The margin of one on each side allows for the counter carrying over from the previous
        // transfer and the previous case.
        EXPECT_GE(copies, originals / n - 1);
        EXPECT_LE(copies, originals / n + 1);
    }
}

TEST_F(SdoServerTest, LongReadKeepsTheWindowAndRepeatsOnRequest)
{
    ASSERT_TRUE(client.open());
    od.value(0x2000, 0) = pattern(2000);  // eight frames
    const uint8_t tidRead = 0;
    // Read of 0x2000/0 with transaction id 0, built by hand so the answers stay in the queue for
    // inspection.
    SdoFrame request{static_cast<uint8_t>(client.recvNumber << 2 | 2),
                     static_cast<uint8_t>((client.sendNumber + 1) << 2 | 2),
                     0, 0, 0, tidRead, 0x00, 0x02, 4, 0, 0, 0, 0x00, 0x20, 0x00, 0x00};
    // Keeps the client's numbering in step with the hand-sent frame.
    client.sendNumber++;
    link.send(request);
    ASSERT_EQ(link.queue().size(), 4u) << "window of four";
    EXPECT_EQ(link.queue()[3][1] & 3, 3) << "the frame that fills the window asks for an acknowledgement";
    const uint8_t first = link.queue()[0][1] >> 2;
    link.queue().clear();
    // Client got only the first frame and asks for the rest again: the three
    // repeats go out, and the freed place takes the fifth frame.
    SdoFrame retransmit{static_cast<uint8_t>(first << 2 | 3), static_cast<uint8_t>(client.sendNumber << 2 | 2), 0, 0};
    link.send(retransmit);
    ASSERT_EQ(link.queue().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Three repeats, first+1 to first+3, then the fifth frame at first+4, all numbers mod 64.
        EXPECT_EQ(link.queue()[i][1] >> 2, (first + 1 + i) & 0x3F);
    }
    // Acknowledging everything lets the last three go, the last one complete.
    const uint8_t fifth = link.queue()[3][1] >> 2;
    link.queue().clear();
    // Acknowledges up to the fifth frame, which frees the window for the remaining three of eight.
    link.send({static_cast<uint8_t>(fifth << 2 | 2), static_cast<uint8_t>(client.sendNumber << 2 | 2), 0, 0});
    ASSERT_EQ(link.queue().size(), 3u);
    // Byte 6 is the command flags, after 4 sequence bytes and 2 command bytes: 0xB0 is response
    // plus last segment, 0xA0 response plus middle segment.
    EXPECT_EQ(link.queue()[2][6], 0xB0) << "last segment";
    EXPECT_EQ(link.queue()[1][6], 0xA0);
}

TEST_F(SdoServerTest, SilentClientGetsRepeatsThenTheConnectionCloses)
{
    // With this config the test expects repeats at times 100 and 200 and the close at 300.
    SdoServer quick(od, knobs, SdoSequence::Config{100, 2, 4});
    MemoryTransport quickLink(quick);
    SdoTestClient c(quickLink);
    ASSERT_TRUE(c.open());
    c.sendNumber++;
    // Hand-built read of 0x1006/0, so the answer stays queued and is never acknowledged.
    quickLink.send({static_cast<uint8_t>(c.recvNumber << 2 | 2), static_cast<uint8_t>(c.sendNumber << 2 | 2), 0, 0, 0,
                    0, 0x00, 0x02, 4, 0, 0, 0, 0x06, 0x10, 0x00, 0x00});
    ASSERT_EQ(quickLink.queue().size(), 1u);
    const SdoFrame response = quickLink.queue().front();
    EXPECT_TRUE(quick.poll(99).empty());
    for (uint64_t t : {100, 200}) {
        auto repeat = quick.poll(t);
        ASSERT_EQ(repeat.size(), 1u) << t;
        EXPECT_EQ(repeat[0][1], (response[1] & ~3) | 3) << "same number, acknowledge request";
        EXPECT_EQ(std::vector<uint8_t>(repeat[0].begin() + 4, repeat[0].end()),
                  std::vector<uint8_t>(response.begin() + 4, response.end()));
    }
    auto last = quick.poll(300);
    ASSERT_EQ(last.size(), 1u);
    // RCON and SCON 0 mark a closing frame.
    EXPECT_EQ(last[0][0] & 3, 0);
    EXPECT_EQ(last[0][1] & 3, 0);
    EXPECT_EQ(quick.state(), SdoSequence::State::Closed);
}

TEST(SdoTimeoutTest, RepeatsFollowTheNodesSequenceTimeOut)
{
    FakeObjects od;
    od.add(0x1006, 0, Access::rw, 40000, 4);
    od.add(0x1300, 0, Access::rw, 300, 4);
    // Goes through the service layer instead of a bare SdoServer, so the repeat timing follows
    // object 0x1300 (300 here) instead of a config.
    DeviceServices services(od, "");
    services.onReset(ResetKind::PowerOn);
    auto send = [&](const SdoFrame& sdo, uint64_t now) {
        auto frame = mnFrame(sdo);
        return services.onSdoFrame(frame.data(), frame.size(), now);
    };
    // Opens by hand (init, then confirm), then sends a read of 0x1006/0 as sequence number 1.
    ASSERT_EQ(send({0x00, 0x01, 0, 0}, 0).size(), 1u);
    ASSERT_EQ(send({0x01, 0x02, 0, 0}, 0).size(), 1u);
    ASSERT_EQ(send({0x02, 0x06, 0, 0, 0, 0, 0x00, 0x02, 4, 0, 0, 0, 0x06, 0x10, 0x00, 0x00}, 0).size(), 1u);
    EXPECT_TRUE(services.pollSdo(99).empty());
    EXPECT_EQ(services.pollSdo(100).size(), 1u) << "a third of 0x1300";
    EXPECT_EQ(services.pollSdo(200).size(), 1u);
    const auto closing = services.pollSdo(300);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0][1] & 3, 0) << "given up after the whole time-out";
}

TEST_F(SdoServerTest, CloseAndReopenAtAnyTime)
{
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.read(0x1006, 0).abortCode, 0u);
    // close sends a frame with RCON and SCON 0.
    client.close();
    EXPECT_EQ(server.state(), SdoSequence::State::Closed);
    // A request on the closed connection is dropped.
    EXPECT_TRUE(client.exchange({0, 1, 0x00, 0x02, 4, 0, 0, 0, 0x06, 0x10, 0x00, 0x00}).empty());
    ASSERT_TRUE(client.open());
    EXPECT_EQ(client.read(0x1006, 0).abortCode, 0u);
    // Reopen in the middle of a segmented write: the old transfer is gone.
    EXPECT_TRUE(client.exchange(segmentedWriteStart(7, 600)).empty());
    ASSERT_TRUE(client.open());
    // A last segment (0x30) with the old transaction id 7 finds no open transfer and gets no
    // command answer.
    EXPECT_TRUE(client.exchange({0, 7, 0x30, 0x01, 4, 0, 0, 0, 1, 2, 3, 4}).empty()) << "segment without a transfer";
    EXPECT_EQ(od.value(0x2000, 0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(client.write(0x2000, 0, pattern(600)).abortCode, 0u);
}

TEST_F(SdoServerTest, ClientAbortEndsASegmentedWriteSilently)
{
    ASSERT_TRUE(client.open());
    EXPECT_TRUE(client.exchange(segmentedWriteStart(4, 600)).empty());
    client.seen.clear();
    // Client abort (flag 0x40) for transaction 4, carrying a 4-byte code.
    EXPECT_TRUE(client.exchange({0, 4, 0x40, 0x01, 4, 0, 0, 0, 0x21, 0, 0, 0x08}).empty());
    EXPECT_EQ(client.seen.size(), 1u);
    EXPECT_EQ(client.seen[0].size(), 4u) << "only the sequence acknowledgement";
    EXPECT_EQ(od.value(0x2000, 0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(client.read(0x1006, 0).abortCode, 0u);
}

TEST_F(SdoServerTest, OnlyFramesFromTheMnToThisNodeAreServed)
{
    struct Case {
        uint8_t dest, src, service, type;
    };
    // Each case breaks one field: destination 2 or 255, source 239, service 4, or byte 14. All
    // must be ignored, leaving the connection Closed.
    const Case cases[] = {{2, 240, 5, 6}, {255, 240, 5, 6}, {1, 239, 5, 6}, {1, 240, 4, 6}, {1, 240, 5, 0x7F}};
    for (const Case& c : cases) {
        auto frame = mnFrame({0x00, 0x01, 0, 0}, c.dest, c.src, c.service);
        // mnSdoFrame puts 0x06 in byte 14; 0x7F there must be rejected.
        frame[14] = c.type;
        EXPECT_TRUE(server.onFrame(frame.data(), frame.size(), 0).empty());
    }
    EXPECT_EQ(server.state(), SdoSequence::State::Closed);
    auto good = mnFrame({0x00, 0x01, 0, 0});
    // 21 bytes leave only 3 SDO bytes, short of the 4-byte sequence header.
    EXPECT_EQ(server.onFrame(good.data(), 21, 0).size(), 0u) << "cut short";
    auto answer = server.onFrame(good.data(), good.size(), 0);
    ASSERT_EQ(answer.size(), 1u);
    const auto wire = sdoAsndFrame(kCnMac, answer[0]);
    // A 4-byte answer plus the 18 header bytes is padded to 60.
    ASSERT_EQ(wire.size(), 60u);
    EXPECT_EQ(std::vector<uint8_t>(wire.begin(), wire.begin() + 6), (std::vector<uint8_t>{1, 0x11, 0x1E, 0, 0, 4}));
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 12, wire.begin() + 18),
              (std::vector<uint8_t>{0x88, 0xAB, 6, 240, 1, 5}));
}

TEST_F(SdoServerTest, GarbageFromTheWireNeverBreaksTheServer)
{
    // Seeded, so every run feeds the same frames: random sequence bytes,
    // then correctly numbered frames with random command headers (sizes
    // beyond the frame, unknown flags, segments out of place), cut frames.
    std::mt19937 random(6);
    std::uniform_int_distribution<int> byte(0, 255);
    int commandAnswers = 0;
    for (int round = 0; round < 3000; ++round) {
        // Time-outs or random closing frames can end the connection; reopening lets later rounds
        // reach the command layer again.
        if (server.state() != SdoSequence::State::Connected) {
            ASSERT_TRUE(client.open());
        }
        // Between 4 and 303 bytes, so each frame has at least a sequence header.
        SdoFrame sdo(4 + byte(random) % 300);
        for (auto& b : sdo) {
            b = static_cast<uint8_t>(byte(random));
        }
        // Three rounds in four get correct sequence numbers so their payload reaches the command
        // layer; the rest exercise the sequence layer alone.
        if (round % 4 != 0) {
            client.sendNumber = (client.sendNumber + 1) & 0x3F;
            sdo[0] = static_cast<uint8_t>(client.recvNumber << 2 | 2);
            sdo[1] = static_cast<uint8_t>(client.sendNumber << 2 | 2);
            if (sdo.size() > 8) {
                // Clears the response flag and picks a command id from 0 to 3.
                sdo[6] &= 0x7F;  // requests, some of them segment frames
                sdo[7] = static_cast<uint8_t>(byte(random) % 4);
            }
        }
        auto frame = mnFrame(sdo);
        // Every fifth round the declared length is cut to somewhere between the bare 18-byte
        // header and the full SDO part.
        const size_t size = round % 5 == 0 ? 18 + byte(random) % (sdo.size() + 1) : frame.size();
        for (const SdoFrame& out : server.onFrame(frame.data(), size, round)) {
            ASSERT_GE(out.size(), 4u);
            commandAnswers += out.size() > 4;
            // Follows the server's send number from any frame that carries one, so later frames
            // acknowledge correctly.
            if ((out[1] & 3) != 0) {
                client.recvNumber = out[1] >> 2;
            }
        }
        // poll gets a clock a hundred times ahead of onFrame's, so repeats and time-outs fire
        // during the loop.
        server.poll(static_cast<uint64_t>(round) * 100);
    }
    // More than 200 answers longer than 4 bytes show that the random frames were not all rejected
    // at the sequence layer.
    EXPECT_GT(commandAnswers, 200) << "the command layer was reached";
    ASSERT_TRUE(client.open());
    EXPECT_EQ(client.read(0x1006, 0).abortCode, 0u);
}

}  // namespace
