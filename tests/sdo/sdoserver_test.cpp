// The MN's own object dictionary served to a peer: sizes, aborts, NIL, the
// multiple-parameter forms, the write log, and a response that has to wait.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/logdebug.h"
#include "stack/common/stacklog.h"
#include "sdoodfixture.h"
#include "stack/user/sdocomsrv.h"

namespace
{

using namespace sdotest;

// Each test talks to the MN's SDO server through the fixture's client; transId is raised by tests
// that must tell requests apart, and every answer's byte 23 has to echo the id of the request it
// answers.
class SdoServer : public SdoOdFixture
{
protected:
    // A write of any size as the stack's own client would send it.
    std::vector<Frame> write(std::uint16_t index, std::uint8_t sub, const std::vector<std::uint8_t>& data)
    {
        std::vector<std::uint8_t> payload = objectRef(index, sub);
        // Up to 252 bytes go in one frame after the object reference, with flags 0x00. Longer data
        // are split. The first frame (0x10) carries a declared size of data.size() + 8, then the
        // reference, then 248 bytes. Segments of up to 256 bytes follow. For 2000 bytes that is
        // 248 bytes first, six full segments starting at 248, 504, 760, 1016, 1272 and 1528, and a
        // last one of 216 bytes starting at 1784.
        if (data.size() <= 252)
        {
            payload.insert(payload.end(), data.begin(), data.end());
            return client.request(cmdFrame(transId, 0x00, 0x01, payload));
        }
        std::vector<std::uint8_t> first = u32le(static_cast<std::uint32_t>(data.size() + 8));
        first.insert(first.end(), payload.begin(), payload.end());
        first.insert(first.end(), data.begin(), data.begin() + 248);
        // The answers to every frame are collected, so a caller can check that the whole write got
        // exactly one answer.
        std::vector<Frame> answers = client.request(cmdFrame(transId, 0x10, 0x01, first));
        for (std::size_t pos = 248; pos < data.size(); pos += 256)
        {
            const std::size_t n = std::min<std::size_t>(256, data.size() - pos);
            // Only the segment that reaches the end of data carries 0x30; all others carry 0x20.
            // For 253 bytes the single segment holds 5 bytes and is already the last.
            const std::uint8_t flags = (pos + n == data.size()) ? 0x30 : 0x20;
            std::vector<std::uint8_t> segment(data.begin() + pos, data.begin() + pos + n);
            std::vector<Frame> more = client.request(cmdFrame(transId, flags, 0x01, segment));
            answers.insert(answers.end(), more.begin(), more.end());
        }
        return answers;
    }

    std::vector<Frame> read(std::uint16_t index, std::uint8_t sub)
    {
        return client.request(cmdFrame(transId, 0x00, 0x02, objectRef(index, sub)));
    }

    std::uint8_t transId = 7;
};

// Each byte is i * 13 + 1 cut to 8 bits (1, 14, 27, ...), so a lost, repeated or shifted byte
// changes the data compared afterwards.
std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return data;
}

TEST_F(SdoServer, WritesAndReadsOfEverySize)
{
    // The sizes straddle the single-frame limit: 252 fits one frame both ways, 253 is the smallest
    // segmented transfer, and 1000 and 2000 need several segments.
    for (std::size_t size : {1, 2, 4, 8, 252, 253, 1000, 2000})
    {
        SCOPED_TRACE(size);
        // The write and the read each take a fresh transaction id, so an answer that echoes a
        // stale id fails the byte 23 checks.
        ++transId;
        const std::vector<std::uint8_t> data = pattern(size);
        std::vector<Frame> answers = write(0x1F22, 1, data);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(cmdFlags(answers[0]), 0x80);
        EXPECT_EQ(answers[0][23], transId);
        EXPECT_EQ(cmdSegmSize(answers[0]), 0);
        // The fixture's domain buffer must hold exactly the written bytes, so this proves the data
        // arrived and not only that the server answered.
        EXPECT_EQ(std::vector<std::uint8_t>(domain, domain + size), data);

        ++transId;
        answers = read(0x1F22, 1);
        ASSERT_FALSE(answers.empty());
        std::vector<std::uint8_t> back;
        if (size <= 252)
        {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(cmdFlags(answers[0]), 0x80);
            back = payloadOf(answers[0]);
        }
        else
        {
            // A segmented read answers first with 0x90 and declares size + 4 at frame offset 30.
            // Its payload starts with those 4 size bytes, which are skipped before the data are
            // collected.
            EXPECT_EQ(cmdFlags(answers[0]), 0x90);
            EXPECT_EQ(le32(answers[0], 30), size + 4);
            const std::vector<std::uint8_t> first = payloadOf(answers[0]);
            back.assign(first.begin() + 4, first.end());
            for (std::size_t i = 1; i < answers.size(); ++i)
            {
                // Middle segments carry 0xA0 and only the last one carries 0xB0.
                EXPECT_EQ(cmdFlags(answers[i]), (i + 1 == answers.size()) ? 0xB0 : 0xA0);
                const std::vector<std::uint8_t> part = payloadOf(answers[i]);
                back.insert(back.end(), part.begin(), part.end());
            }
        }
        for (const Frame& f : answers)
            EXPECT_EQ(f[23], transId);
        EXPECT_EQ(back, data);
    }
}

// 300 bytes: the first answer holds the 4-byte size 304 and 252 data bytes (256 in all), and the
// second holds the remaining 48 with 0xB0.
TEST_F(SdoServer, ThreeHundredBytesInTwoFrames)
{
    write(0x1F22, 1, pattern(300));
    std::vector<Frame> answers = read(0x1F22, 1);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(cmdFlags(answers[0]), 0x90);
    EXPECT_EQ(cmdSegmSize(answers[0]), 256);
    EXPECT_EQ(le32(answers[0], 30), 304u);
    EXPECT_EQ(cmdFlags(answers[1]), 0xB0);
    EXPECT_EQ(cmdSegmSize(answers[1]), 48);
    // The next request on the connection is served normally.
    answers = read(0x1006, 0);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(cmdFlags(answers[0]), 0x80);
}

// One request and the answer it must get. cmd is the whole command layer: its byte 1 is the
// transaction id and its byte 3 the command id, and the answer echoes them at frame offsets 23 and
// 25.
struct RequestCase
{
    const char* what;
    std::vector<std::uint8_t> cmd;
    std::uint8_t flags;          // of the answer
    std::uint32_t abortCode;     // 0: no abort
};

TEST_F(SdoServer, RequestsAndTheirAnswers)
{
    // 0x1006/0 starts at 40000, so cycle() at the end shows that the accepted write of 20000 took
    // effect and the refused requests, among them the two-byte write to this same object, changed
    // nothing.
    ASSERT_EQ(obdu_writeEntry(0x1006, 0, u32le(40000).data(), 4), kErrorOk);
    const RequestCase cases[] = {
        {"read a number", cmdFrame(1, 0x00, 0x02, objectRef(0x1006, 0)), 0x80, 0},
        {"write a number", cmdFrame(2, 0x00, 0x01, [] { auto p = objectRef(0x1006, 0); auto v = u32le(20000); p.insert(p.end(), v.begin(), v.end()); return p; }()), 0x80, 0},
        {"write read-only", cmdFrame(3, 0x00, 0x01, [] { auto p = objectRef(0x1F82, 0); auto v = u32le(1); p.insert(p.end(), v.begin(), v.end()); return p; }()), 0xC0, 0x06010002},
        {"write wrong size", cmdFrame(4, 0x00, 0x01, [] { auto p = objectRef(0x1006, 0); p.push_back(1); p.push_back(2); return p; }()), 0xC0, 0x06070010},
        {"unknown command", cmdFrame(5, 0x00, 0x42, objectRef(0x1006, 0)), 0xC0, 0x05040001},
        {"missing object", cmdFrame(6, 0x00, 0x02, objectRef(0x1012, 0)), 0xC0, 0x06020000},
        {"missing sub-index", cmdFrame(7, 0x00, 0x02, objectRef(0x1000, 0x42)), 0xC0, 0x06090011},
    };
    for (const RequestCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Frame> answers = client.request(c.cmd);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(cmdFlags(answers[0]), c.flags);
        EXPECT_EQ(answers[0][23], c.cmd[1]);
        EXPECT_EQ(cmdId(answers[0]), c.cmd[3]);
        // An abort (answer flags 0xC0 in these cases) carries only the 4-byte code, read at frame
        // offset 30.
        if (c.abortCode != 0)
        {
            EXPECT_EQ(cmdSegmSize(answers[0]), 4);
            EXPECT_EQ(le32(answers[0], 30), c.abortCode);
        }
    }
    EXPECT_EQ(cycle(), 20000u);
}

TEST_F(SdoServer, NilIsOnlyAcknowledged)
{
    // A NIL command (command id 0x00, no data) gets no command-layer answer; the MN sends only a
    // sequence-layer frame that acknowledges it.
    std::vector<Frame> answers = client.request(cmdFrame(9, 0x00, 0x00, {}));
    EXPECT_TRUE(answers.empty());
    // client.all holds every frame the MN sent, so a single entry shows nothing else went out.
    ASSERT_EQ(client.all.size(), 1u);
    EXPECT_EQ(rsnByte(client.all[0]), 0x06);   // our number 1, RCON 2
    EXPECT_EQ(ssnByte(client.all[0]), 0x02);
    // Later requests are served, whatever their transaction id.
    answers = client.request(cmdFrame(12, 0x00, 0x02, objectRef(0x1006, 0)));
    ASSERT_EQ(answers.size(), 1u);
    // Transaction id 12 follows 9 with a gap, and the answer still echoes 12.
    EXPECT_EQ(answers[0][23], 12);
}

TEST_F(SdoServer, MultipleParameters)
{
    // Read 0x1006/0, the missing 0x1012/0 and 0x1F82/0.
    std::vector<std::uint8_t> req = objectRef(0x1006, 0);
    for (auto ref : {objectRef(0x1012, 0), objectRef(0x1F82, 0)})
        req.insert(req.end(), ref.begin(), ref.end());
    // Command 0x32 reads several entries at once; the three object references are simply placed
    // one after another.
    std::vector<Frame> answers = client.request(cmdFrame(1, 0x00, 0x32, req));
    ASSERT_EQ(answers.size(), 1u);
    const Frame& f = answers[0];
    // The command layer starts at frame offset 22 and its data 8 bytes later. Each answer entry is
    // an 8-byte header, starting with the offset of the next entry, plus 4 bytes, which makes 36
    // bytes for three entries.
    const std::size_t cmd = 22;
    ASSERT_EQ(cmdSegmSize(f), 8 + 4 + 8 + 4 + 8 + 4);
    // Next-entry offsets count from the start of the command layer. The entries sit at cmd + 8,
    // cmd + 20 and cmd + 32, and an offset of 0 marks the last entry.
    EXPECT_EQ(le32(f, cmd + 8), 20u);                    // next entry
    EXPECT_EQ(f[cmd + 8 + 7], 0);                       // data, no padding
    EXPECT_EQ(le32(f, cmd + 20), 32u);
    EXPECT_EQ(f[cmd + 20 + 7], 0x80);                   // an abort entry
    EXPECT_EQ(le32(f, cmd + 28), 0x06020000u);
    EXPECT_EQ(le32(f, cmd + 32), 0u);                   // the last entry
    // The value of 0x1F82/0 follows the last entry's header at cmd + 40.
    EXPECT_EQ(le32(f, cmd + 40), 0x00000367u);

    // Write 0x1006/0 (accepted) and 0x1F82/0 (read-only).
    std::vector<std::uint8_t> w = {20, 0, 0, 0, 0x06, 0x10, 0, 0};   // next at 20 (8 + 12)
    auto v = u32le(30000);
    w.insert(w.end(), v.begin(), v.end());
    // This entry's next offset of 0 makes it the last; it writes 1 to the read-only 0x1F82/0.
    std::vector<std::uint8_t> second = {0, 0, 0, 0, 0x82, 0x1F, 0, 0, 1, 0, 0, 0};
    w.insert(w.end(), second.begin(), second.end());
    // Command 0x31 writes several entries, and the answer lists only the refused one in 8 bytes:
    // index 0x1F82 at frame offsets 30-31, the abort flag 0x80 at 33 and the code at 34.
    answers = client.request(cmdFrame(2, 0x00, 0x31, w));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(cmdSegmSize(answers[0]), 8);
    EXPECT_EQ(answers[0][30], 0x82);
    EXPECT_EQ(answers[0][31], 0x1F);
    EXPECT_EQ(answers[0][33], 0x80);
    EXPECT_EQ(le32(answers[0], 34), 0x06010002u);
    // The accepted entry took effect even though its neighbour was refused.
    EXPECT_EQ(cycle(), 30000u);
}

TEST_F(SdoServer, EveryAcceptedWriteIsLogged)
{
    // The stack's log reaches the console only while stdout is captured. Everything is undone
    // before the checks, so a failing expectation leaves no hook or filter behind.
    LogDebug::SetFilter("0x2");
    LogDebug::ConsoleOutput(true);
    stacklog_setHook(LogDebug::LogText);
    testing::internal::CaptureStdout();
    write(0x1006, 0, u32le(12345));
    write(0x1F82, 0, u32le(1));   // refused: not logged
    write(0x1F22, 1, pattern(600));
    const std::string out = testing::internal::GetCapturedStdout();
    stacklog_setHook(nullptr);
    LogDebug::ConsoleOutput(false);
    LogDebug::SetFilter("0");
    EXPECT_NE(out.find("SDO server: node 1 wrote 0x1006/0x00 (4 bytes)"), std::string::npos) << out;
    EXPECT_NE(out.find("SDO server: node 1 wrote 0x1F22/0x01 (600 bytes)"), std::string::npos) << out;
    // No captured line may mention the refused object at all.
    EXPECT_EQ(out.find("0x1F82"), std::string::npos) << out;
}

// The callback below has no capture, so the handle it receives is kept here for the test to fill
// in and finish.
tObdAlConHdl deferred_l;

// An object the OD lacks, answered by the application later.
TEST_F(SdoServer, DeferredAccessIsAnsweredWhenFinished)
{
    // The OD access layer is set up again with a callback that stores each user access and answers
    // kErrorReject. That leaves the read of 0x5000 pending, so it gets no answer yet.
    obdal_exit();
    ASSERT_EQ(obdal_init([](tObdAlConHdl* p) -> tPlkError {
                  deferred_l = *p;
                  return kErrorReject;
              }),
              kErrorOk);
    ASSERT_EQ(obdal_enableUserObdAccess(true), kErrorOk);
    EXPECT_TRUE(read(0x5000, 0).empty());

    const std::uint8_t value[4] = {1, 2, 3, 4};
    // The test plays the application: it fills the destination buffer and the sizes, then
    // finishing the access releases the held answer. The client picks that answer up with its next
    // acknowledgement.
    std::memcpy(deferred_l.pDstData, value, sizeof(value));
    deferred_l.totalPendSize = 4;
    deferred_l.accessSize = 4;
    ASSERT_EQ(obdal_finishUserObdAccess(&deferred_l), kErrorOk);
    std::vector<Frame> answers = client.acknowledge();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(cmdFlags(answers[0]), 0x80);
    EXPECT_EQ(payloadOf(answers[0]), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A finish nobody waits for is refused.
    tSdoObdConHdl stale{};
    stale.sdoHdl = 12345;
    EXPECT_EQ(sdocomsrv_obdFinishCb(&stale), kErrorSdoComInvalidHandle);
    // The connection serves the next request.
    EXPECT_EQ(read(0x1006, 0).size(), 1u);
}

// A short answer that meets a full history goes out with the next acknowledgement.
TEST_F(SdoServer, AnswerWaitsForRoomInTheHistory)
{
    // The 2000-byte write leaves both sides with advanced sequence numbers; its frames are then
    // dropped from the sent list.
    write(0x1F22, 1, pattern(2000));
    Env& env = Env::get();
    env.takeSent();
    // The numbers both sides reached with the write; from here on the peer
    // acknowledges nothing of what the MN sends.
    std::uint8_t mn = 0;
    // mn is the highest send number the MN used and own is the peer's last number; seq puts a
    // number into bits 7-2 with connection state 2.
    for (const Frame& f : client.all)
        mn = std::max<std::uint8_t>(mn, ssnByte(f) >> 2);
    std::uint8_t own = static_cast<std::uint8_t>(rsnByte(client.all.back()) >> 2);
    const auto seq = [](std::uint8_t number) { return static_cast<std::uint8_t>((number << 2) | 2); };

    // A segmented read fills the MN's history: four frames, then it waits.
    env.receive(Env::sdoFrame(kPeerNode, seq(mn), seq(++own), cmdFrame(20, 0x00, 0x02, objectRef(0x1F22, 1))));
    EXPECT_EQ(env.takeSent().size(), 4u);
    // The peer gives the read up and asks for 0x1006, still acknowledging nothing.
    env.receive(Env::sdoFrame(kPeerNode, seq(mn), seq(++own), cmdFrame(20, 0x40, 0x02, u32le(0x08000000))));
    env.receive(Env::sdoFrame(kPeerNode, seq(mn), seq(++own), cmdFrame(21, 0x00, 0x02, objectRef(0x1006, 0))));
    for (const Frame& f : env.takeSent())
        EXPECT_NE(f[23], 21) << "answered before there was room";
    // Everything acknowledged: the waiting answer comes.
    env.receive(Env::sdoFrame(kPeerNode, seq(static_cast<std::uint8_t>(mn + 4)), seq(own)));
    std::vector<Frame> after = env.takeSent();
    ASSERT_FALSE(after.empty());
    // The held answer to 0x1006 is the last frame sent: unsegmented (0x80) with its 4 bytes.
    EXPECT_EQ(after.back()[23], 21);
    EXPECT_EQ(cmdFlags(after.back()), 0x80);
    EXPECT_EQ(cmdSegmSize(after.back()), 4);
}

} // namespace
