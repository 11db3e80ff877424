// Frames from the wire that do not fit their own headers (short, bad sizes,
// bad offsets), through the receive path under AddressSanitizer: dropped or
// aborted, never read or written beyond a buffer.
#include <gtest/gtest.h>

#include <algorithm>

#include "sdofixture.h"
#include "sdoodfixture.h"

namespace
{

using namespace sdotest;
using Bytes = std::vector<std::uint8_t>;

// Joins byte vectors in order, to build command payloads from a size, a reference and data.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ----- the MN as client: answers a peer should never send -----

using MalformedAnswer = SdoClientFixture;

// An answer a peer sends, and the abort code the MN must answer it with.
struct AnswerCase
{
    const char* what;
    Bytes cmd;
    std::uint32_t abortCode;
};

TEST_F(MalformedAnswer, ReadAnswersOutsideTheirFrameAbortTheTransfer)
{
    // Only the "beyond the buffer" case is about room: it announces 300 bytes against the 4-byte
    // buffer. The others break their own header: a declared size the frame doesn't hold, a total
    // of 8 or 2 that doesn't fit, a segment with no initiate, or a write answer to a read.
    const AnswerCase cases[] = {
        {"expedited beyond the frame", cmdFrame(0, 0x80, 0x02, Bytes(4, 1), 100), SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate of 8 carrying 252", cmdFrame(0, 0x90, 0x02, concat({u32le(8), Bytes(252, 0xAA)})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate without its size", cmdFrame(0, 0x90, 0x02, Bytes(2, 0), 2), SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate size below 4", cmdFrame(0, 0x90, 0x02, u32le(2)), SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate beyond the buffer", cmdFrame(0, 0x90, 0x02, concat({u32le(300), Bytes(4, 0)})),
         SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH},
        {"segment without initiate", cmdFrame(0, 0xA0, 0x02, Bytes(4, 0)), SDO_AC_GENERAL_ERROR},
        {"other command", cmdFrame(0, 0x80, 0x01, Bytes(4, 0)), SDO_AC_GENERAL_ERROR},
    };
    for (const AnswerCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts over with a fresh clock, a fresh command layer and no completions, so
        // one case's abort cannot touch the next.
        Env::get().reset();
        sdocom_exit();
        ASSERT_EQ(sdocom_init(0, noObdAccess, noObdAccess), kErrorOk);
        done.clear();
        // The transfer is given 4 of the 16 bytes. The 0xEE tail checked below shows no answer
        // wrote past that size.
        std::uint8_t buf[16];
        std::fill(std::begin(buf), std::end(buf), 0xEE);
        startByHand(buf, 4);
        answer(c.cmd);
        ASSERT_EQ(done.size(), 1u);
        // TxAborted: the MN refused the answer itself, and the abort frame it sends carries the
        // same code as the completion.
        EXPECT_EQ(done[0].sdoComConState, kSdoComTransferTxAborted);
        EXPECT_EQ(done[0].abortCode, c.abortCode);
        EXPECT_TRUE(std::all_of(buf + 4, buf + 16, [](std::uint8_t b) { return b == 0xEE; }));
        // The abort goes to the server.
        std::vector<Frame> sent = Env::get().takeSent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(cmdFlags(sent.back()), 0x40);
        EXPECT_EQ(le32(sent.back(), 30), c.abortCode);
    }
}

TEST_F(MalformedAnswer, MultipleObjectAnswersThatDoNotAddUpAreAborts)
{
    std::uint8_t a[4] = {};
    std::uint8_t b[4] = {};
    tSdoMultiAccEntry list[2] = {{0x2001, 1, a, 4, 0}, {0x2001, 2, b, 4, 0}};
    // Offsets count from the start of the command data, where the first entry sits at 8. So 8
    // points at the entry itself, and 12 in the second entry, which sits at 20, points back. 200
    // lies beyond the segment. A padding count of 3 with one data byte claims more padding than
    // data.
    const AnswerCase cases[] = {
        {"entry points at itself",
         cmdFrame(0, 0x80, 0x32, concat({u32le(8), {0x01, 0x20, 1, 0}, u32le(7)})), SDO_AC_INVALID_BLOCK_SIZE},
        {"entry points back",
         cmdFrame(0, 0x80, 0x32, concat({u32le(20), {0x01, 0x20, 1, 0}, u32le(7), u32le(12), {0x01, 0x20, 2, 0}})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"entry beyond the segment",
         cmdFrame(0, 0x80, 0x32, concat({u32le(200), {0x01, 0x20, 1, 0}, u32le(7)})), SDO_AC_INVALID_BLOCK_SIZE},
        {"padding beyond the data",
         cmdFrame(0, 0x80, 0x32, concat({u32le(0), {0x01, 0x20, 1, 3}, {7}})), SDO_AC_INVALID_BLOCK_SIZE},
        {"segmented answer", cmdFrame(0, 0x90, 0x32, concat({u32le(8), Bytes(8, 0)})), SDO_AC_UNSUPPORTED_ACCESS},
    };
    for (const AnswerCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Env::get().reset();
        sdocom_exit();
        ASSERT_EQ(sdocom_init(0, noObdAccess, noObdAccess), kErrorOk);
        done.clear();
        startByHand(nullptr, 0, kSdoAccessTypeReadMultiple, list, 2);
        answer(c.cmd);
        // Only the last completion is checked; it is the one that closes the transfer.
        ASSERT_FALSE(done.empty());
        // Not "finished": the transfer failed.
        EXPECT_EQ(done.back().sdoComConState, kSdoComTransferTxAborted);
        EXPECT_EQ(done.back().abortCode, c.abortCode);
        EXPECT_EQ(done.back().sdoAccessType, kSdoAccessTypeReadMultiple);
    }
}

TEST_F(MalformedAnswer, ShortFramesAreDropped)
{
    std::uint8_t buf[4] = {};
    startByHand(buf, 4);
    // Frames cut to 17 through 29 bytes end before offset 30, where the command payload starts.
    // None may count as the answer.
    for (std::size_t size = 17; size <= 29; ++size)
    {
        Frame f = Env::sdoFrame(kPeerNode, 0x06, 0x06, cmdFrame(0, 0x80, 0x02, u32le(0x12345678)), false);
        f.resize(size);
        Env::get().receive(f);
    }
    EXPECT_TRUE(done.empty());
    // From sources that are no node, nothing is taken at all.
    for (std::uint8_t src : {0, 255})
        Env::get().receive(Env::sdoFrame(src, 0x00, 0x01));
    EXPECT_TRUE(Env::get().takeSent().empty());
    // The transfer is still there and ends normally.
    answer(cmdFrame(0, 0x80, 0x02, u32le(0x12345678)));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].sdoComConState, kSdoComTransferFinished);
    EXPECT_EQ(done[0].transferredBytes, 4u);
}

// ----- the MN as server: requests that do not fit their own headers -----

class MalformedRequest : public SdoOdFixture
{
protected:
    void SetUp() override
    {
        SdoOdFixture::SetUp();
        // Object 0x1006 subindex 0 is set to 40000 first. Each case's check then shows no
        // malformed write of 1 reached it.
        ASSERT_EQ(obdu_writeEntry(0x1006, 0, u32le(40000).data(), 4), kErrorOk);
    }
};

struct RequestCase
{
    const char* what;
    Bytes cmd;
    std::uint32_t abortCode;   // 0: no answer at all
};

TEST_F(MalformedRequest, AnsweredWithAnAbortOrIgnored)
{
    // A reference to 0x1006 subindex 0 followed by the value 1, the body of a write several cases
    // reuse.
    const Bytes write1006 = concat({objectRef(0x1006, 0), u32le(1)});
    // Each case has its own transaction id, 1 to 13, so each abort answer can be matched to its
    // request at byte 23.
    const RequestCase cases[] = {
        {"size beyond the frame", cmdFrame(1, 0x00, 0x01, write1006, 300), SDO_AC_INVALID_BLOCK_SIZE},
        {"read without object", cmdFrame(2, 0x00, 0x02, {}, 0), SDO_AC_INVALID_BLOCK_SIZE},
        {"write shorter than its header", cmdFrame(3, 0x00, 0x01, {0x06, 0x10}), SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate shorter than its header", cmdFrame(4, 0x10, 0x01, concat({u32le(20), {0x06, 0x10}})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate total below its header", cmdFrame(5, 0x10, 0x01, concat({u32le(4), objectRef(0x1F22, 1)})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"initiate carrying more than its total",
         cmdFrame(6, 0x10, 0x01, concat({u32le(10), objectRef(0x1F22, 1), Bytes(8, 1)})),
         SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH},
        {"multiple write pointing at itself", cmdFrame(7, 0x00, 0x31, concat({u32le(8), write1006})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"multiple write pointing back",
         cmdFrame(8, 0x00, 0x31, concat({u32le(4), write1006, u32le(0), write1006})), SDO_AC_INVALID_BLOCK_SIZE},
        {"multiple write beyond the segment", cmdFrame(9, 0x00, 0x31, concat({u32le(400), write1006})),
         SDO_AC_INVALID_BLOCK_SIZE},
        {"multiple write padding beyond the data",
         cmdFrame(10, 0x00, 0x31, concat({u32le(0), {0x06, 0x10, 0, 3}, {1}})), SDO_AC_INVALID_BLOCK_SIZE},
        {"segment without a transfer", cmdFrame(11, 0x20, 0x01, Bytes(8, 1)), 0},
        {"a response", cmdFrame(12, 0x80, 0x02, objectRef(0x1006, 0)), 0},
        {"an abort", cmdFrame(13, 0x40, 0x02, u32le(0x08000000)), 0},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Frame> answers = client.request(c.cmd);
        if (c.abortCode == 0)
        {
            EXPECT_TRUE(answers.empty());
        }
        else
        {
            ASSERT_EQ(answers.size(), 1u);
            // An expected abort is one frame with flags 0xC0 that echoes the request's transaction
            // id.
            EXPECT_EQ(cmdFlags(answers[0]), 0xC0);
            EXPECT_EQ(answers[0][23], c.cmd[1]);
            EXPECT_EQ(le32(answers[0], 30), c.abortCode);
        }
        EXPECT_EQ(cycle(), 40000u);
    }
    // The connection still serves.
    std::vector<Frame> answers = client.request(cmdFrame(20, 0x00, 0x02, objectRef(0x1006, 0)));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(le32(answers[0], 30), 40000u);
}

TEST_F(MalformedRequest, SegmentsMustFitTheAnnouncedSize)
{
    // An initiate for 0x1F22 subindex 1 announcing 308 bytes: 300 data plus the 8 header bytes.
    // This frame carries 248 of the data, so 52 remain.
    const Bytes initiate = concat({u32le(300 + 8), objectRef(0x1F22, 1), Bytes(248, 2)});
    EXPECT_TRUE(client.request(cmdFrame(1, 0x10, 0x01, initiate)).empty());
    // A 100-byte segment would bring the data to 348, past 300, and is answered with
    // LENGTH_TOO_HIGH.
    std::vector<Frame> answers = client.request(cmdFrame(1, 0x20, 0x01, Bytes(100, 3)));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(cmdFlags(answers[0]), 0xC0);
    EXPECT_EQ(le32(answers[0], 30), SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);

    // A new transfer with the same initiate; the initiate gets no answer of its own.
    EXPECT_TRUE(client.request(cmdFrame(2, 0x10, 0x01, initiate)).empty());
    // 248 + 20 makes 268 of the 300 announced, so the closing segment leaves the length unmatched.
    answers = client.request(cmdFrame(2, 0x30, 0x01, Bytes(20, 3)));   // ends short
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(le32(answers[0], 30), SDO_AC_DATA_TYPE_LENGTH_NOT_MATCH);
}

TEST_F(MalformedRequest, ShortCommandDataIsNoRequest)
{
    // Requests cut to 17 through 29 bytes end before offset 30, where the object reference would
    // start.
    for (std::size_t size = 17; size <= 29; ++size)
    {
        Frame f = Env::sdoFrame(kPeerNode, 0x02, 0x06, cmdFrame(1, 0x00, 0x02, objectRef(0x1006, 0)), false);
        f.resize(size);
        Env::get().receive(f);
    }
    // A frame sent here may be an acknowledgement, but none may carry the response bit 0x80 as an
    // answer would.
    for (const Frame& f : Env::get().takeSent())
        EXPECT_EQ(cmdFlags(f) & 0x80, 0) << "answered a cut-off request";
}

} // namespace
