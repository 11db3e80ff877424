// The client against the simulated node's server: sizes, the wire, aborts,
// time-outs, lost and repeated frames.
#include <algorithm>
#include <numeric>

#include "sdofixture.h"

namespace
{

using namespace sdotest;
using SdoClient = SdoClientFixture;

// Gives deterministic bytes for round trips. Entry i is the low byte of i*7+3, so 0 gives 3, 1
// gives 10 and 36 gives 255. The bytes are not all one value, so a misplaced or dropped byte shows
// up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return data;
}

// Data frames the MN sent, each once (repeats dropped), with their command data.
std::vector<Frame> dataFrames(const std::vector<Frame>& log)
{
    std::vector<Frame> out;
    std::vector<std::uint8_t> seen;
    for (const Frame& f : log)
    {
        // The low two bits of the sequence byte are the send code and the upper six are the
        // frame's number. A repeat keeps that number, so the number is the key for dropping
        // repeats.
        const std::uint8_t number = ssnByte(f) & 0xFC;
        // Send codes 0 and 1 carry no command data. A frame whose segment size, flags and command
        // id are all zero is a bare acknowledgement. Neither kind counts as a data frame.
        if ((ssnByte(f) & 3) < 2 || (cmdSegmSize(f) == 0 && cmdFlags(f) == 0 && cmdId(f) == 0))
            continue;
        // A number already seen means a repeat of an earlier frame. Only the first copy is kept,
        // so out is in the order of first sending.
        if (std::find(seen.begin(), seen.end(), number) != seen.end())
            continue;
        seen.push_back(number);
        out.push_back(f);
    }
    return out;
}

// One object of the round trip: its byte count, and the index and subindex it is written to and
// read back from.
struct SizeCase
{
    std::uint32_t size;
    std::uint16_t index;
    std::uint8_t sub;
};

TEST_F(SdoClient, WriteThenReadEverySize)
{
    // The 0x2001 subindices take the small sizes. Index 0x2000 subindex 0 takes sizes around 252
    // bytes, which WritesOnTheWire shows is the most one frame carries, and well beyond it. This
    // covers both single-frame and segmented transfers.
    const SizeCase cases[] = {
        {1, 0x2001, 1},   {2, 0x2001, 2},    {4, 0x2001, 3},    {8, 0x2001, 4},
        {252, 0x2000, 0}, {253, 0x2000, 0},  {1000, 0x2000, 0}, {2000, 0x2000, 0},
    };
    for (const SizeCase& c : cases)
    {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> data = pattern(c.size);
        tSdoComFinished w = transfer(kSdoAccessTypeWrite, c.index, c.sub, data.data(), c.size);
        EXPECT_EQ(w.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(w.abortCode, 0u);
        EXPECT_EQ(w.sdoAccessType, kSdoAccessTypeWrite);
        EXPECT_EQ(w.nodeId, kPeerNode);
        EXPECT_EQ(w.targetIndex, c.index);
        EXPECT_EQ(w.targetSubIndex, c.sub);
        EXPECT_EQ(w.transferredBytes, c.size);
        EXPECT_EQ(w.objectCount, 0u);
        // The user argument comes back as given, and keepCompletion uses it as the vector the
        // completions are kept in.
        EXPECT_EQ(w.pUserArg, &done);
        // The write is checked in the server's object store as well as in the completion.
        EXPECT_EQ(peer.objects.objects[std::make_pair(c.index, c.sub)].value, data);

        // The read buffer is larger than every case and is prefilled with 0xEE. transferredBytes
        // shows the read stopped at the object's size, and only the first c.size bytes are
        // compared after the resize.
        std::vector<std::uint8_t> back(2048, 0xEE);
        tSdoComFinished r = transfer(kSdoAccessTypeRead, c.index, c.sub, back.data(),
                                     static_cast<std::uint32_t>(back.size()));
        EXPECT_EQ(r.sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(r.sdoAccessType, kSdoAccessTypeRead);
        EXPECT_EQ(r.transferredBytes, c.size);
        back.resize(c.size);
        EXPECT_EQ(back, data);
    }
}

TEST_F(SdoClient, OpeningAndRequestsOnTheWire)
{
    std::uint8_t buf[4];
    // This is the first transfer on a fresh fixture, so the logs hold the connection from its
    // opening on.
    transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf));
    const std::vector<Frame>& toPeer = peer.toPeerLog;
    const std::vector<Frame>& toMn = peer.toMnLog;
    ASSERT_GE(toPeer.size(), 3u);
    ASSERT_GE(toMn.size(), 3u);
    // Each side's receive byte echoes the last sequence byte it got from the other side. The MN
    // opens with number 0 and send code 1, and the server confirms. The MN's 0x02 is number 0 with
    // send code 2. The request goes out as 0x06, which keeps send code 2 and steps the number
    // field by one.
    EXPECT_EQ(rsnByte(toPeer[0]), 0x00);
    EXPECT_EQ(ssnByte(toPeer[0]), 0x01);
    EXPECT_EQ(rsnByte(toMn[0]), 0x01);
    EXPECT_EQ(ssnByte(toMn[0]), 0x01);
    EXPECT_EQ(rsnByte(toPeer[1]), 0x01);
    EXPECT_EQ(ssnByte(toPeer[1]), 0x02);
    EXPECT_EQ(rsnByte(toMn[1]), 0x02);
    EXPECT_EQ(ssnByte(toMn[1]), 0x02);
    EXPECT_EQ(rsnByte(toPeer[2]), 0x02);
    EXPECT_EQ(ssnByte(toPeer[2]), 0x06);
    // From byte 22 the request reads: a zero byte, transaction id 0, flags 0, command id 0x02,
    // segment size 4 and two zero bytes. Then come index 0x2001 little-endian, subindex 3 and a
    // zero byte. A read request carries only this object reference.
    const Frame expectRead = {0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x01, 0x20, 0x03, 0x00};
    EXPECT_EQ(Frame(toPeer[2].begin() + 22, toPeer[2].begin() + 34), expectRead);
    EXPECT_EQ(rsnByte(toMn[2]), 0x06);
    EXPECT_EQ(ssnByte(toMn[2]), 0x06);
    // Every frame the MN sent, including the opening and the acknowledgements, is ASnd to the peer
    // node with the SDO service.
    for (const Frame& f : toPeer)
    {
        EXPECT_EQ(f[14], kMsgTypeAsnd);
        EXPECT_EQ(f[15], kPeerNode);
        EXPECT_EQ(f[17], kAsndServiceSdo);
    }
}

// The expected shape of one write on the wire: the flags and segment size of each data frame, and
// the announced total.
struct WireCase
{
    std::uint32_t size;
    std::vector<std::uint8_t> flags;       // of each data frame of the write
    std::vector<std::uint16_t> segmSizes;
    std::uint32_t initiateTotal;           // 0: none
};

TEST_F(SdoClient, WritesOnTheWire)
{
    // Segment sizes count the command payload. An expedited 252-byte write is 4 bytes of object
    // reference plus 252 of data, 256 in all. The first frame of a segmented write carries a
    // 4-byte total, the 4-byte reference and 248 data bytes. So 253 bytes leave 5 for the last
    // frame, and 1000 bytes leave 256, 256 and 240. The announced total is the data plus those 8
    // header bytes: 261 and 1008.
    const WireCase cases[] = {
        {252, {0x00}, {256}, 0},
        {253, {0x10, 0x30}, {256, 5}, 261},
        {1000, {0x10, 0x20, 0x20, 0x30}, {256, 256, 256, 240}, 1008},
    };
    for (const WireCase& c : cases)
    {
        SCOPED_TRACE(c.size);
        // The log is cleared per case so dataFrames sees only this write.
        peer.toPeerLog.clear();
        std::vector<std::uint8_t> data = pattern(c.size);
        transfer(kSdoAccessTypeWrite, 0x2000, 0, data.data(), c.size);
        std::vector<Frame> frames = dataFrames(peer.toPeerLog);
        ASSERT_EQ(frames.size(), c.flags.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            EXPECT_EQ(cmdFlags(frames[i]), c.flags[i]);
            // Every data frame of a write, initiate and later segments alike, uses command id
            // 0x01.
            EXPECT_EQ(cmdId(frames[i]), 0x01);
            EXPECT_EQ(cmdSegmSize(frames[i]), c.segmSizes[i]);
        }
        if (c.initiateTotal != 0)
        {
            // Offset 30 is the first byte of the command payload, where the initiate frame carries
            // the total.
            EXPECT_EQ(le32(frames[0], 30), c.initiateTotal);
        }
    }
}

// A request the server refuses, and the code its abort must carry to the caller.
struct AbortCase
{
    tSdoAccessType access;
    std::uint16_t index;
    std::uint8_t sub;
    std::uint32_t size;
    std::uint32_t abortCode;
};

TEST_F(SdoClient, AbortsOfTheServerReachTheCaller)
{
    const AbortCase cases[] = {
        {kSdoAccessTypeRead, 0x3000, 0, 4, 0x06020000},
        {kSdoAccessTypeRead, 0x2001, 9, 4, 0x06090011},
        {kSdoAccessTypeWrite, 0x2001, 6, 1, 0x06010002},
        {kSdoAccessTypeRead, 0x2001, 5, 4, 0x06010001},
        {kSdoAccessTypeWrite, 0x2001, 3, 2, 0x06070010},
    };
    std::vector<std::uint8_t> transIds;
    for (const AbortCase& c : cases)
    {
        SCOPED_TRACE(c.abortCode);
        peer.toPeerLog.clear();
        // For a read the buffer is only a target; for a write its 0x5A bytes are the data sent.
        std::vector<std::uint8_t> buf(c.size, 0x5A);
        tSdoComFinished f = transfer(c.access, c.index, c.sub, buf.data(), c.size);
        // RxAborted marks an abort that came from the server. In the tests where the MN aborts on
        // its own, the state is TxAborted instead.
        EXPECT_EQ(f.sdoComConState, kSdoComTransferRxAborted);
        EXPECT_EQ(f.abortCode, c.abortCode);
        if (c.access == kSdoAccessTypeRead)
        {
            // A refused read reports no bytes. For a write the count is left unchecked.
            EXPECT_EQ(f.transferredBytes, 0u);
        }
        std::vector<Frame> frames = dataFrames(peer.toPeerLog);
        ASSERT_FALSE(frames.empty());
        // Byte 23 of a transfer's first data frame is its transaction id.
        transIds.push_back(frames[0][23]);
    }
    // Every transfer, aborted or not, takes the next transaction id.
    for (std::size_t i = 1; i < transIds.size(); ++i)
        EXPECT_EQ(transIds[i], static_cast<std::uint8_t>(transIds[i - 1] + 1));
}

TEST_F(SdoClient, AnswersBeyondTheBuffer)
{
    // Expedited: the buffer is filled, the rest dropped.
    std::uint8_t four[4] = {};
    // The read succeeds, and exactly the buffer's four bytes are counted.
    tSdoComFinished f = transfer(kSdoAccessTypeRead, 0x2000, 0, four, sizeof(four));
    EXPECT_EQ(f.sdoComConState, kSdoComTransferFinished);
    EXPECT_EQ(f.transferredBytes, 4u);
    EXPECT_EQ(four[3], 4);

    // Segmented: announced beyond the buffer, refused before anything is copied.
    peer.objects.objects[{0x2000, 0}].value = pattern(300);
    std::vector<std::uint8_t> small(8, 0xEE);
    f = transfer(kSdoAccessTypeRead, 0x2000, 0, small.data(), 8);
    EXPECT_EQ(f.sdoComConState, kSdoComTransferTxAborted);
    EXPECT_EQ(f.abortCode, SDO_AC_DATA_TYPE_LENGTH_TOO_HIGH);
    EXPECT_EQ(small, std::vector<std::uint8_t>(8, 0xEE));
}

TEST_F(SdoClient, SilentPeerTimesOutAfterTwoRepeats)
{
    std::uint8_t buf[4];
    // A first transfer opens the connection, so the timed transfer below starts straight with its
    // request.
    transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf));
    peer.fSilent = true;
    ASSERT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
    peer.pump();
    // The log is cleared after the request went out, so only repeats land in it.
    peer.toPeerLog.clear();
    const std::size_t before = done.size();

    std::vector<std::uint32_t> repeatTimes;
    // Time goes on in 100 ms steps, for at most 16 s, until the completion arrives. Each new frame
    // with send code 3 and the read command id is the request sent again asking for an
    // acknowledgement. It is stamped with the end time of its step.
    for (std::uint32_t t = 0; t < 16000 && done.size() == before; t += 100)
    {
        const std::size_t sent = peer.toPeerLog.size();
        peer.advance(100);
        for (std::size_t i = sent; i < peer.toPeerLog.size(); ++i)
            if ((ssnByte(peer.toPeerLog[i]) & 3) == 3 && cmdId(peer.toPeerLog[i]) == 0x02)
                repeatTimes.push_back(t + 100);
    }
    // Expect two repeats 5 s apart, then the time-out at 15 s, the value SetUp passes to
    // sdoseq_setTimeout. A clock at exactly 15000 shows the loop ended on the completion.
    EXPECT_EQ(repeatTimes, (std::vector<std::uint32_t>{5000, 10000}));
    ASSERT_EQ(done.size(), before + 1);
    EXPECT_EQ(done.back().sdoComConState, kSdoComTransferLowerLayerAbort);
    EXPECT_EQ(done.back().abortCode, SDO_AC_TIME_OUT);
    EXPECT_EQ(Env::get().nowMs, 15000u);
}

// The frame numbers, per direction, that the peer drops or sends twice.
struct LossCase
{
    const char* what;
    tSdoAccessType access;
    std::set<unsigned> dropToPeer, dropToMn, repeatToMn;
};

TEST_F(SdoClient, LostAndRepeatedFramesAreRecovered)
{
    // Frame numbers count each direction from the opening on.
    const LossCase cases[] = {
        {"request lost", kSdoAccessTypeRead, {2}, {}, {}},
        {"answer lost", kSdoAccessTypeRead, {}, {2}, {}},
        {"answer segment lost", kSdoAccessTypeRead, {}, {3}, {}},
        {"answer repeated", kSdoAccessTypeRead, {}, {}, {2, 3}},
        {"write segment lost", kSdoAccessTypeWrite, {3}, {}, {}},
        {"write acknowledgement lost", kSdoAccessTypeWrite, {}, {2}, {}},
    };
    // Numbers start at 0 with the opening. So 2 is the request toward the peer, or the first
    // answer toward the MN, as in OpeningAndRequestsOnTheWire.
    for (const LossCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh clock, a fresh command layer and its own Peer. Frame
        // numbers, drop sets and the object store begin anew.
        Env::get().reset();
        sdocom_exit();
        ASSERT_EQ(sdocom_init(0, noObdAccess, noObdAccess), kErrorOk);
        Peer fresh;
        fresh.objects.objects[{0x2000, 0}].value = pattern(1000);
        fresh.dropToPeer = c.dropToPeer;
        fresh.dropToMn = c.dropToMn;
        fresh.repeatToMn = c.repeatToMn;
        // A write sends pattern(1000) reversed, so it differs from the 1000 bytes the object
        // already holds; the final comparison then proves the new data arrived. A read starts from
        // zeros and must end equal to the stored pattern.
        std::vector<std::uint8_t> data = (c.access == kSdoAccessTypeWrite) ? pattern(1000)
                                                                           : std::vector<std::uint8_t>(1000);
        if (c.access == kSdoAccessTypeWrite)
            std::reverse(data.begin(), data.end());
        const std::size_t before = done.size();
        ASSERT_EQ(start(c.access, 0x2000, 0, data.data(), 1000), kErrorOk);
        fresh.pump();
        // Up to 200 steps of 100 ms, 20 s in all, which reaches past the 15 s time-out. A recovery
        // must therefore end as Finished, not as a time-out abort.
        for (int i = 0; i < 200 && done.size() == before; ++i)
            fresh.advance(100);
        ASSERT_EQ(done.size(), before + 1);
        EXPECT_EQ(done.back().sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(done.back().transferredBytes, 1000u);
        if (c.access == kSdoAccessTypeWrite)
            EXPECT_EQ(fresh.objects.objects[std::make_pair(std::uint16_t(0x2000), std::uint8_t(0))].value, data);
        else
            EXPECT_EQ(data, pattern(1000));
    }
}

// The server's frames of the old connection that arrive after the MN has
// opened a new one (its last answer, that answer repeated with an
// acknowledge request, an earlier opening's confirmation, its close) end
// neither the opening nor the transfer waiting for it.
TEST_F(SdoClient, ANewConnectionOpensBehindFramesOfTheOldOne)
{
    // Each row is either the server's last answer, optionally with its send code replaced, or a
    // bare header built from the given receive and send bytes.
    const struct
    {
        const char* what;
        int ssnCode;   // -1: the answer as it was; else its send code
        bool fBare;    // a bare header instead: rsn and ssn below
        std::uint8_t rsn, ssn;
    } rows[] = {
        {"the last answer again", -1, false, 0, 0},
        {"the last answer asking for an acknowledgement", 3, false, 0, 0},
        {"an earlier opening's confirmation", -1, true, 0x02, 0x02},
        {"the close", -1, true, 0x00, 0x00},
    };
    std::uint8_t buf[4];
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row first runs a full read, so the server's last answer is in toMnLog to replay.
        ASSERT_EQ(transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)).sdoComConState,
                  kSdoComTransferFinished);
        Frame stale = row.fBare ? Env::sdoFrame(kPeerNode, row.rsn, row.ssn) : peer.toMnLog.back();
        // Byte 19 is the sequence byte. Replacing its low two bits turns the replayed answer into
        // one with send code 3.
        if (row.ssnCode >= 0)
            stale[19] = static_cast<std::uint8_t>((stale[19] & 0xFC) | row.ssnCode);
        // The old connection is closed first. The pump lets the close go out and be handled before
        // the new opening starts.
        ASSERT_EQ(sdocom_undefineConnection(connect()), kErrorOk);
        peer.pump();

        const std::size_t before = done.size();
        const std::size_t sentBefore = peer.toPeerLog.size();
        ASSERT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
        // The stale frame arrives right after the new opening went out, before the server's
        // confirmation.
        Env::get().receive(stale);
        peer.pump();
        for (int i = 0; i < 100 && done.size() == before; ++i)
            peer.advance(100);
        ASSERT_EQ(done.size(), before + 1);
        EXPECT_EQ(done.back().sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(done.back().transferredBytes, 4u);
        // Send code 0 marks a close. Any close sent after the new start would mean a stale frame
        // ended the new connection.
        const auto closes = std::count_if(peer.toPeerLog.begin() + sentBefore, peer.toPeerLog.end(),
                                          [](const Frame& f) { return (ssnByte(f) & 3) == 0; });
        EXPECT_EQ(closes, 0) << "the new connection was closed";
    }
}

// An opening the MN cannot send is the MN's own trouble: the transfer does
// not start and its caller hears why, instead of a lower-layer abort a tick
// later that reads like a silent device; the next transfer opens normally.
TEST_F(SdoClient, OpeningThatCannotBeSentRefusesTheTransfer)
{
    std::uint8_t buf[4] = {1, 2, 3, 4};
    // One send fails as a full transmit buffer. That send is the opening inside defineConnection,
    // which returns the error itself.
    Env::get().txFullCount = 1;
    tSdoComConHdl hdl = 0;
    EXPECT_EQ(sdocom_defineConnection(&hdl, kPeerNode, kSdoTypeAsnd), kErrorDllAsyncTxBufferFull);
    // The failed opening left nothing behind: a transfer to the same node opens again and
    // finishes.
    EXPECT_EQ(transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)).sdoComConState, kSdoComTransferFinished);

    // The server closes the connection; the next transfer reopens it.
    peer.knobs.sdoCloseWrite = 0x2001;
    EXPECT_EQ(transfer(kSdoAccessTypeWrite, 0x2001, 3, buf, sizeof(buf)).sdoComConState,
              kSdoComTransferLowerLayerAbort);
    peer.knobs.sdoCloseWrite = 0;
    const std::size_t before = done.size();
    // The reopening now happens inside the transfer start, so its failed send is returned by
    // start.
    Env::get().txFullCount = 1;
    EXPECT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorDllAsyncTxBufferFull);
    peer.advance(6000);
    EXPECT_EQ(done.size(), before) << "a transfer that did not start has no completion";
    EXPECT_EQ(transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)).sdoComConState, kSdoComTransferFinished);
}

TEST_F(SdoClient, OneConnectionPerNode)
{
    tSdoComConHdl first = connect();
    tSdoComConHdl second = 0;
    // A second define for the same node fails with kErrorSdoComHandleExists but still hands back
    // the existing handle.
    EXPECT_EQ(sdocom_defineConnection(&second, kPeerNode, kSdoTypeAsnd), kErrorSdoComHandleExists);
    EXPECT_EQ(second, first);
    EXPECT_EQ(sdocom_getNodeId(first), kPeerNode);

    std::uint8_t buf[4];
    transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf));
    transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf));
    // Send code 1 marks an opening. Two transfers share the one connection and its single opening.
    const auto openings = std::count_if(peer.toPeerLog.begin(), peer.toPeerLog.end(),
                                        [](const Frame& f) { return (ssnByte(f) & 3) == 1; });
    EXPECT_EQ(openings, 1);

    tSdoComConHdl other = 0;
    // UDP is refused with a sequence-layer error, and Auto and PDO with command-layer errors. Node
    // ids 0 and 255 are refused even over ASnd.
    EXPECT_EQ(sdocom_defineConnection(&other, 1, kSdoTypeUdp), kErrorSdoSeqUnsupportedProt);
    EXPECT_EQ(sdocom_defineConnection(&other, 1, kSdoTypeAuto), kErrorSdoComUnsupportedProt);
    EXPECT_EQ(sdocom_defineConnection(&other, 1, kSdoTypePdo), kErrorSdoComUnsupportedProt);
    EXPECT_EQ(sdocom_defineConnection(&other, 0, kSdoTypeAsnd), kErrorInvalidNodeId);
    EXPECT_EQ(sdocom_defineConnection(&other, 255, kSdoTypeAsnd), kErrorInvalidNodeId);
}

TEST_F(SdoClient, OneTransferAtATime)
{
    std::uint8_t buf[4];
    ASSERT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
    // While the first transfer is outstanding, a second start is busy. The two invalid calls get
    // InvalidParam rather than HandleBusy, so arguments are checked before the busy state.
    EXPECT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorSdoComHandleBusy);
    EXPECT_EQ(start(kSdoAccessTypeRead, 0, 3, buf, sizeof(buf)), kErrorSdoComInvalidParam);
    EXPECT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, nullptr, 4), kErrorSdoComInvalidParam);
    // The pump runs the first transfer to its end, the only completion. Afterwards the handle
    // accepts a new start.
    peer.pump();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
}

TEST_F(SdoClient, AbortByTheCaller)
{
    std::uint8_t buf[4];
    transfer(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf));
    // The peer stays silent, so the second transfer is still outstanding when it is aborted.
    peer.fSilent = true;
    ASSERT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
    peer.pump();
    peer.toPeerLog.clear();
    // The completion is delivered within sdocom_abortTransfer, so done holds it on return. The
    // abort frame goes out with the next pump.
    ASSERT_EQ(sdocom_abortTransfer(connect(), 0x08000000), kErrorOk);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done.back().sdoComConState, kSdoComTransferTxAborted);
    EXPECT_EQ(done.back().abortCode, 0x08000000u);
    peer.pump();
    // Exactly one frame goes out: flags 0x40 and a 4-byte payload with the caller's code at offset
    // 30.
    ASSERT_EQ(peer.toPeerLog.size(), 1u);
    EXPECT_EQ(cmdFlags(peer.toPeerLog.back()), 0x40);
    EXPECT_EQ(cmdSegmSize(peer.toPeerLog.back()), 4);
    EXPECT_EQ(le32(peer.toPeerLog.back(), 30), 0x08000000u);
    // Handle 77 was never defined.
    EXPECT_EQ(sdocom_abortTransfer(77, 0), kErrorSdoComInvalidHandle);
}

TEST_F(SdoClient, MultipleObjects)
{
    // Read three objects; the server answers two and refuses one.
    std::uint8_t a[4] = {};
    std::uint8_t b[4] = {};
    std::uint8_t c[4] = {};
    tSdoMultiAccEntry reads[3] = {{0x2001, 1, a, 4, 0}, {0x2001, 2, b, 4, 0}, {0x2001, 9, c, 4, 0}};
    // startByHand confirms the opening itself, so the request is the MN's number 1.
    startByHand(nullptr, 0, kSdoAccessTypeReadMultiple, reads, 3);
    ASSERT_EQ(request.size(), 3u);   // opening, confirmation, request
    EXPECT_EQ(cmdId(request[2]), 0x32);
    // Three 4-byte object references make 12 bytes, one per entry.
    EXPECT_EQ(cmdSegmSize(request[2]), 12);
    EXPECT_EQ(Frame(request[2].begin() + 30, request[2].begin() + 42),
              (Frame{0x01, 0x20, 1, 0, 0x01, 0x20, 2, 0, 0x01, 0x20, 9, 0}));
    // This is the response to command 0x32 with 36 payload bytes. Each entry starts with the
    // command-data offset of the next entry: 20, 32, then 0 for the last. Next comes its
    // reference, with a padding count in the fourth byte, then its data. Entry one is 0xA1 plus 3
    // padding bytes, entry two is 0xB1 0xB2 plus 2. For subindex 9, 0x80 replaces the count and
    // the abort code follows little-endian.
    answer({0, 0, 0x80, 0x32, 36, 0, 0, 0,
            20, 0, 0, 0, 0x01, 0x20, 1, 3, 0xA1, 0, 0, 0,
            32, 0, 0, 0, 0x01, 0x20, 2, 2, 0xB1, 0xB2, 0, 0,
            0, 0, 0, 0, 0x01, 0x20, 9, 0x80, 0x11, 0x00, 0x09, 0x06});
    // The refused entry gets its own ObjectError completion with its code. It comes before the
    // Finished completion of the whole transfer.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].sdoComConState, kSdoComTransferObjectError);
    EXPECT_EQ(done[0].targetSubIndex, 9u);
    EXPECT_EQ(done[0].abortCode, 0x06090011u);
    EXPECT_EQ(done[1].sdoComConState, kSdoComTransferFinished);
    EXPECT_EQ(done[1].sdoAccessType, kSdoAccessTypeReadMultiple);
    EXPECT_EQ(done[1].objectCount, 3u);
    // transferredBytes counts only the data of the answered entries, 1 + 2. Each entry's dataSize
    // becomes what arrived, and the refused one keeps 4.
    EXPECT_EQ(done[1].transferredBytes, 3u);
    EXPECT_EQ(reads[0].dataSize, 1u);
    EXPECT_EQ(a[0], 0xA1);
    EXPECT_EQ(reads[1].dataSize, 2u);
    EXPECT_EQ(b[1], 0xB2);
    EXPECT_EQ(reads[2].dataSize, 4u);
}

TEST_F(SdoClient, WriteMultipleObjects)
{
    std::uint8_t one = 0x11;
    std::uint8_t four[4] = {1, 2, 3, 4};
    tSdoMultiAccEntry writes[2] = {{0x2001, 1, &one, 1, 0}, {0x2001, 6, four, 4, 0}};
    startByHand(nullptr, 0, kSdoAccessTypeWriteMultiple, writes, 2);
    ASSERT_EQ(request.size(), 3u);   // opening, confirmation, request
    EXPECT_EQ(cmdId(request[2]), 0x31);
    // 24 bytes in all. The first entry holds next offset 20, its reference with padding count 3,
    // one data byte and 3 padding bytes. The last holds next offset 0, padding 0 and four data
    // bytes.
    EXPECT_EQ(cmdSegmSize(request[2]), 24);
    EXPECT_EQ(Frame(request[2].begin() + 30, request[2].begin() + 54),
              (Frame{20, 0, 0, 0, 0x01, 0x20, 1, 3, 0x11, 0, 0, 0,
                     0, 0, 0, 0, 0x01, 0x20, 6, 0, 1, 2, 3, 4}));
    // The answer lists only the refused entry, subindex 6, with 0x80 and its code. The other entry
    // gets no completion of its own, and objectCount still covers both.
    answer({1, 0, 0x80, 0x31, 8, 0, 0, 0, 0x01, 0x20, 6, 0x80, 0x02, 0x00, 0x01, 0x06});
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].sdoComConState, kSdoComTransferObjectError);
    EXPECT_EQ(done[0].abortCode, 0x06010002u);
    EXPECT_EQ(done[1].sdoComConState, kSdoComTransferFinished);
    EXPECT_EQ(done[1].objectCount, 2u);
    EXPECT_EQ(done[1].sdoAccessType, kSdoAccessTypeWriteMultiple);
}

TEST_F(SdoClient, MultipleObjectRequestsThatCannotGo)
{
    std::uint8_t big[300] = {};
    std::uint8_t one = 0;
    tSdoMultiAccEntry tooBig[2] = {{0x2000, 0, big, 300, 0}, {0x2001, 1, &one, 1, 0}};
    tSdoMultiAccEntry noData[2] = {{0x2001, 1, &one, 1, 0}, {0x2001, 2, nullptr, 2, 0}};
    std::vector<tSdoMultiAccEntry> many(65, tSdoMultiAccEntry{0x2001, 1, &one, 1, 0});
    struct Case
    {
        tSdoAccessType access;
        tSdoMultiAccEntry* pList;
        std::uint32_t count;
        std::uint32_t bufSize;
        tPlkError result;
    };
    // Each start is refused with the result shown. The cases are a 300-byte entry against a
    // 256-byte buffer, a null data pointer with a size, 65 entries, and a 255-byte buffer even for
    // two one-byte reads.
    const Case cases[] = {
        {kSdoAccessTypeWriteMultiple, tooBig, 2, 256, kErrorNoResource},
        {kSdoAccessTypeWriteMultiple, noData, 2, 256, kErrorApiInvalidParam},
        {kSdoAccessTypeReadMultiple, many.data(), 65, 256, kErrorNoResource},
        {kSdoAccessTypeReadMultiple, many.data(), 2, 255, kErrorNoResource},
    };
    std::uint8_t buffer[256];
    for (const Case& c : cases)
    {
        tSdoComTransParamByIndex param{};
        param.sdoComConHdl = connect();
        param.sdoAccessType = c.access;
        param.pMultiObjList = c.pList;
        param.multiObjCount = c.count;
        param.pMultiBuffer = buffer;
        param.multiBufSize = c.bufSize;
        param.pfnSdoFinishedCb = keepCompletion;
        param.pUserArg = &done;
        EXPECT_EQ(sdocom_initTransferByIndex(&param), c.result);
    }
    std::uint8_t buf[4];
    // No refused start left the handle busy: a plain read still starts.
    EXPECT_EQ(start(kSdoAccessTypeRead, 0x2001, 3, buf, sizeof(buf)), kErrorOk);
}

TEST_F(SdoClient, DummyLayerDoesNothing)
{
    sdocom_exit();
    // With the dummy stack type, defining a connection succeeds and nothing reaches the wire.
    ASSERT_EQ(sdocom_init(kSdoStackTypeDummyA, noObdAccess, noObdAccess), kErrorOk);
    tSdoComConHdl hdl = 0;
    EXPECT_EQ(sdocom_defineConnection(&hdl, 1, kSdoTypeAsnd), kErrorOk);
    EXPECT_EQ(Env::get().sentCount(), 0u);
}

} // namespace
