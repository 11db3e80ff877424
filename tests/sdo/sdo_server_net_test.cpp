// The MN's own SDO server over the wire: a peer on the device end of the
// test network (node 2, a frame-level client in this process) reads and
// writes the running MN's object dictionary, meets its aborts, and sends
// some of its frames twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logdebug.h"
#include "stack/user/obdu.h"
#include "sdonetmn.h"
#include "support/nettest.h"
#include "tests/simcn/frames.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPeerNode = 2;
constexpr std::uint8_t kMn = 240;
constexpr int kWaitMs = 10000;   // a loaded machine may be slow; done means done at once

Bytes le(std::uint32_t v, std::size_t n)
{
    Bytes out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return simcn::frame::get32(b.data(), at);
}

Bytes command(std::uint8_t transId, std::uint8_t flags, std::uint8_t id, const Bytes& payload)
{
    Bytes cmd = {0, transId, flags, id};
    const Bytes size = le(static_cast<std::uint32_t>(payload.size()), 2);
    cmd.insert(cmd.end(), size.begin(), size.end());
    cmd.insert(cmd.end(), {0, 0});
    cmd.insert(cmd.end(), payload.begin(), payload.end());
    return cmd;
}

Bytes objectRef(std::uint16_t index, std::uint8_t sub)
{
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), sub, 0};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Last frame of a transfer: an abort, an expedited answer or a last segment.
bool isFinal(const Bytes& cmd)
{
    const std::uint8_t flags = cmd.size() > 2 ? cmd[2] : 0;
    return (flags & 0x40) != 0 || (flags & 0x30) == 0x00 || (flags & 0x30) == 0x30;
}

// What the peer puts twice on the wire during one transfer.
struct Twice
{
    std::set<int> dataFrames;   // its n-th data frame of the transfer, from 0
    bool fAcks = false;         // every acknowledgement
    std::set<int> late;         // data frame n-1 again, right after frame n
};

struct Outcome
{
    std::uint32_t abortCode = 0;
    Bytes data;            // read data
    std::size_t answers = 0;   // command frames the MN sent for the transfer
    std::string error;
};

// The peer: sequence layer numbering and acknowledgement by hand, over a
// packet socket on the device end (opened inside its namespace: a packet
// socket stays with the namespace of the thread that created it).
class WirePeer
{
public:
    explicit WirePeer(const testsupport::TestNet& net)
    {
        std::thread opener([&] {
            const int nsFd = ::open(("/var/run/netns/" + net.name()).c_str(), O_RDONLY | O_CLOEXEC);
            if (nsFd < 0)
                return;
            const bool fEntered = setns(nsFd, CLONE_NEWNET) == 0;
            close(nsFd);
            if (fEntered)
                link_ = std::make_unique<testsupport::RawLink>(net.cnIf());
        });
        opener.join();
    }

    bool ok() const { return link_ != nullptr && link_->ok(); }

    // The three-way opening; the MN answers passively.
    bool open()
    {
        link_->drain();
        own_ = 0;
        mnAcked_ = 0;
        sendSeq(0x00, 0x01, {});
        auto first = awaitFrame([](std::uint8_t r, std::uint8_t s) { return (r & 3) == 1 && (s & 3) == 1; });
        if (!first)
            return false;
        mn_ = (*first)[19] >> 2;
        sendSeq(static_cast<std::uint8_t>((mn_ << 2) | 1), 0x02, {});
        return awaitFrame([](std::uint8_t r, std::uint8_t s) { return (r & 3) == 2 && (s & 3) == 2; })
            .has_value();
    }

    Outcome read(std::uint16_t index, std::uint8_t sub, const Twice& twice = {})
    {
        twice_ = twice;
        frameNo_ = 0;
        answers_.clear();
        sendData(command(++transId_, 0x00, 0x02, objectRef(index, sub)));
        Outcome out = finish();
        if (!out.error.empty() || out.abortCode != 0)
            return out;
        for (const Bytes& a : answers_)
        {
            const Bytes payload(a.begin() + 8, a.end());
            if ((a[2] & 0x30) == 0x10)
            {
                if (payload.size() < 4 || le32(payload, 0) < 4)
                    out.error = "initiate without its size";
                else
                    out.data.insert(out.data.end(), payload.begin() + 4, payload.end());
            }
            else
                out.data.insert(out.data.end(), payload.begin(), payload.end());
        }
        return out;
    }

    // Expedited up to 252 bytes, else an initiate frame and segments, sent
    // while fewer than `window` of the peer's frames wait for confirmation.
    Outcome write(std::uint16_t index, std::uint8_t sub, const Bytes& data, const Twice& twice = {})
    {
        twice_ = twice;
        frameNo_ = 0;
        answers_.clear();
        const std::uint8_t id = ++transId_;
        if (data.size() <= 252)
        {
            sendData(command(id, 0x00, 0x01, concat(objectRef(index, sub), data)));
            return finish();
        }
        Bytes first = concat(le(static_cast<std::uint32_t>(data.size() + 8), 4), objectRef(index, sub));
        first.insert(first.end(), data.begin(), data.begin() + 248);
        sendData(command(id, 0x10, 0x01, first));
        for (std::size_t pos = 248; pos < data.size(); pos += 256)
        {
            if (!waitFor([this] { return ((own_ - mnAcked_) & 0x3F) < window || !answers_.empty(); }))
                return Outcome{0, {}, 0, "segment not confirmed"};
            if (!answers_.empty())
                break;
            const std::size_t n = std::min<std::size_t>(256, data.size() - pos);
            const std::uint8_t flags = pos + n == data.size() ? 0x30 : 0x20;
            sendData(command(id, flags, 0x01, Bytes(data.begin() + pos, data.begin() + pos + n)));
        }
        return finish();
    }

    // Raw command data as the next data frame, and its answers.
    std::vector<Bytes> request(const Bytes& cmd)
    {
        twice_ = {};
        frameNo_ = 0;
        answers_.clear();
        sendData(cmd);
        waitFor([this] { return !answers_.empty() && isFinal(answers_.back()); });
        return answers_;
    }

    // Data frames of the MN that come within `ms` (none expected).
    std::size_t lateAnswers(int ms)
    {
        answers_.clear();
        waitFor([] { return false; }, ms);
        return answers_.size();
    }

    int window = 1;

    std::uint8_t transId() const { return transId_; }
    void setTransId(std::uint8_t id) { transId_ = id; }

private:
    Outcome finish()
    {
        Outcome out;
        if (!waitFor([this] { return !answers_.empty() && isFinal(answers_.back()); }))
            out.error = "no last answer";
        out.answers = answers_.size();
        for (const Bytes& a : answers_)
        {
            if (a.size() < 8 || a[1] != transId_ || (a[2] & 0x80) == 0)
                out.error = "answer without the response flag or the transaction id";
            else if ((a[2] & 0x40) != 0)
                out.abortCode = a.size() >= 12 ? le32(a, 8) : 0xFFFFFFFF;
        }
        return out;
    }

    void sendSeq(std::uint8_t rsn, std::uint8_t ssn, const Bytes& cmd, int copies = 1, bool fKeep = false)
    {
        Bytes f(std::max<std::size_t>(22 + cmd.size(), 60), 0);
        const std::uint8_t asndMac[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, 0x04};
        std::copy(asndMac, asndMac + 6, f.begin());
        std::copy(link_->mac().begin(), link_->mac().end(), f.begin() + 6);
        f[12] = 0x88;
        f[13] = 0xAB;
        f[14] = 0x06;
        f[15] = kMn;
        f[16] = kPeerNode;
        f[17] = 0x05;
        f[18] = rsn;
        f[19] = ssn;
        std::copy(cmd.begin(), cmd.end(), f.begin() + 22);
        for (int i = 0; i < copies; ++i)
            link_->send(f);
        if (fKeep)
        {
            if (twice_.late.count(frameNo_ - 1) != 0)
                link_->send(lastData_);
            lastData_ = f;
        }
    }

    std::uint8_t rsn() const { return static_cast<std::uint8_t>((mn_ << 2) | 2); }
    std::uint8_t ssn() const { return static_cast<std::uint8_t>((own_ << 2) | 2); }

    void sendData(const Bytes& cmd)
    {
        own_ = (own_ + 1) & 0x3F;
        const int copies = twice_.dataFrames.count(frameNo_++) != 0 ? 2 : 1;
        sendSeq(rsn(), ssn(), cmd, copies, true);
    }

    void acknowledge() { sendSeq(rsn(), ssn(), {}, twice_.fAcks ? 2 : 1); }

    // The next SDO frame of the MN to the peer, within the wait.
    std::optional<Bytes> next(std::chrono::steady_clock::time_point end)
    {
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto f = link_->receive(static_cast<int>(left.count()));
            if (f && f->size() >= 22 && (*f)[12] == 0x88 && (*f)[13] == 0xAB && (*f)[14] == 0x06 &&
                (*f)[15] == kPeerNode && (*f)[16] == kMn && (*f)[17] == 0x05)
                return f;
        }
    }

    std::optional<Bytes> awaitFrame(const std::function<bool(std::uint8_t, std::uint8_t)>& match)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (auto f = next(end))
            if (match((*f)[18], (*f)[19]))
                return f;
        return std::nullopt;
    }

    // Takes the MN's frames (acknowledging its data frames and its
    // acknowledge requests) until `done` or the wait is over.
    bool waitFor(const std::function<bool()>& done, int ms = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done())
        {
            auto f = next(end);
            if (!f)
                return false;
            const std::uint8_t r = (*f)[18];
            const std::uint8_t s = (*f)[19];
            if ((r & 3) == 2 || (r & 3) == 3)
                mnAcked_ = r >> 2;
            if ((s >> 2) == ((mn_ + 1) & 0x3F))
            {
                // A new number: a command frame (headers repeat the last one).
                mn_ = s >> 2;
                Bytes cmd(f->begin() + 22, f->end());
                if (cmd.size() >= 8)
                    cmd.resize(std::min<std::size_t>(cmd.size(), 8u + (cmd[4] | (cmd[5] << 8))));
                answers_.push_back(cmd);
                acknowledge();
            }
            else if ((s & 3) == 3)
                acknowledge();
        }
        return true;
    }

    std::unique_ptr<testsupport::RawLink> link_;
    std::uint8_t own_ = 0;       // our last data number
    std::uint8_t mn_ = 0;        // the MN's last data number taken
    std::uint8_t mnAcked_ = 0;   // our last number the MN confirmed
    std::uint8_t transId_ = 0;
    Twice twice_;
    int frameNo_ = 0;
    Bytes lastData_;   // the data frame sent last, as it went
    std::vector<Bytes> answers_;
};

Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return data;
}

Bytes localObject(std::uint16_t index, std::uint8_t sub)
{
    Bytes value(4096);
    tObdSize size = static_cast<tObdSize>(value.size());
    if (obdu_readEntry(index, sub, value.data(), &size) != kErrorOk)
        return {};
    value.resize(size);
    return value;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

class SdoServerNet : public ::testing::Test
{
protected:
    // The MN on the tester end, cycling in PreOperational1 with no device
    // on the wire (node 2 is no configured node); the capture sees both ways.
    // The peer sends without invitation: beside a device its frames could
    // end the device's slot, and the MN would count a StatusResponse as lost.
    void startMn(const char* capture)
    {
        net_ = std::make_unique<testsupport::TestNet>("sdosrv");
        ASSERT_TRUE(net_->ok()) << net_->error();
        cap_ = std::make_unique<testsupport::Capture>(net_->mnIf(), net_->dir() + "/" + capture);
        ASSERT_TRUE(cap_->ok()) << cap_->error();
        peer_ = std::make_unique<WirePeer>(*net_);
        ASSERT_TRUE(peer_->ok());
        ASSERT_NO_FATAL_FAILURE(mn_.start(net_->mnIf(), 10000));
        ASSERT_TRUE(peer_->open());
        // The server's write log (module COM, warnings) goes to a file.
        ASSERT_TRUE(LogDebug::Init(false, net_->dir()));
        LogDebug::SetFilter("0x2");
        plk_setLogHook(LogDebug::LogText);
        fLog_ = true;
    }

    void TearDown() override
    {
        const std::unique_ptr<testsupport::Process> noSimulator;
        mn_.stop(HasFailure(), noSimulator);
        if (fLog_)
        {
            plk_setLogHook(nullptr);
            LogDebug::SetFilter("0");
            LogDebug::Exit();
        }
    }

    std::string debugLog() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(net_->dir()))
            if (entry.path().filename().string().rfind("debug_", 0) == 0)
            {
                std::ifstream in(entry.path());
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return text;
    }

    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<testsupport::Capture> cap_;
    std::unique_ptr<WirePeer> peer_;
    sdonet::MnStack mn_;
    bool fLog_ = false;
};

struct TransferCase
{
    const char* what;
    std::uint16_t index;
    std::uint8_t sub;
    Bytes data;   // written, then read back
    int window;   // the peer's frames in flight
};

TEST_F(SdoServerNet, PeerReadsAndWritesTheMnObjects)
{
    QUARVEL_REQUIRE_ROOT();
    ASSERT_NO_FATAL_FAILURE(startMn("server.pcapng"));

    // Objects the MN itself holds come out as they are.
    const Outcome cycle = peer_->read(0x1006, 0);
    EXPECT_EQ(cycle.error, "");
    EXPECT_EQ(cycle.data, le(10000, 4));
    const Outcome name = peer_->read(0x1008, 0);
    // A visible string comes with its terminator, as the MN's OD reads it.
    EXPECT_EQ(std::string(name.data.begin(), name.data.end()), std::string("Quarvel MN device", 18));

    const TransferCase transfers[] = {
        {"expedited number", 0x1020, 1, le(0x12345678, 4), 1},
        {"expedited string", 0x1F9A, 0, {'p', 'e', 'e', 'r', '-', '2', 0}, 1},
        {"largest expedited", 0x1F22, 3, pattern(252, 1), 1},
        {"smallest segmented", 0x1F22, 3, pattern(253, 2), 1},
        {"segmented", 0x1F22, 3, pattern(600, 3), 1},
        {"segmented, larger", 0x1F22, 3, pattern(2000, 4), 1},
        {"segmented, four frames in flight", 0x1F22, 3, pattern(1500, 5), 4},
    };
    for (const TransferCase& c : transfers)
    {
        SCOPED_TRACE(c.what);
        peer_->window = c.window;
        const Outcome w = peer_->write(c.index, c.sub, c.data);
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.abortCode, 0u);
        EXPECT_EQ(w.answers, 1u);
        EXPECT_EQ(localObject(c.index, c.sub), c.data);
        const Outcome r = peer_->read(c.index, c.sub);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.data, c.data);
        // 252 bytes in the initiate frame, then segments of 256.
        EXPECT_EQ(r.answers, c.data.size() <= 252 ? 1u : 1 + (c.data.size() - 252 + 255) / 256);
    }
    const std::string written = debugLog();
    EXPECT_EQ(occurrences(written, "SDO server: node 2 wrote 0x1F22/0x03 (2000 bytes)"), 1u) << written;
    EXPECT_EQ(occurrences(written, "SDO server: node 2 wrote 0x1020/0x01 (4 bytes)"), 1u) << written;

    // Refusals, each with its abort code; the object keeps its value.
    struct AbortCase
    {
        const char* what;
        Bytes cmd;   // without the transaction id (put in at byte 1)
        std::uint32_t abortCode;
    };
    const AbortCase aborts[] = {
        {"object does not exist", command(0, 0, 0x02, objectRef(0x1012, 0)), 0x06020000},
        {"sub-index does not exist", command(0, 0, 0x02, objectRef(0x1000, 0x42)), 0x06090011},
        {"write to read-only", command(0, 0, 0x01, concat(objectRef(0x1F82, 0), le(1, 4))), 0x06010002},
        {"nothing stored to read", command(0, 0, 0x02, objectRef(0x1F22, 10)), 0x06010001},
        {"length does not match", command(0, 0, 0x01, concat(objectRef(0x1006, 0), le(1, 2))), 0x06070010},
        {"value too low", command(0, 0, 0x01, concat(objectRef(0x1300, 0), le(50, 4))), 0x06090032},
        {"value too high", command(0, 0, 0x01, concat(objectRef(0x1F98, 8), le(2000, 2))), 0x06090031},
        {"unknown command", command(0, 0, 0x42, objectRef(0x1006, 0)), 0x05040001},
    };
    for (const AbortCase& c : aborts)
    {
        SCOPED_TRACE(c.what);
        Bytes cmd = c.cmd;
        cmd[1] = static_cast<std::uint8_t>(peer_->transId() + 1);
        peer_->setTransId(cmd[1]);
        const std::vector<Bytes> answers = peer_->request(cmd);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0][1], cmd[1]);
        EXPECT_EQ(answers[0][2], 0xC0);
        EXPECT_EQ(answers[0][3], cmd[3]);
        ASSERT_EQ(answers[0].size(), 12u);
        EXPECT_EQ(le32(answers[0], 8), c.abortCode);
    }
    EXPECT_EQ(localObject(0x1006, 0), le(10000, 4));
    EXPECT_EQ(localObject(0x1300, 0), le(15000, 4));

    // Every SDO frame of both sides decodes cleanly.
    cap_->stop();
    EXPECT_GT(testsupport::tsharkCount(cap_->file(), "epl.asnd.svid == 5 && epl.src == 2"), 20);
    EXPECT_GT(testsupport::tsharkCount(cap_->file(), "epl.asnd.svid == 5 && epl.src == 240 && epl.dest == 2"), 20);
    EXPECT_EQ(testsupport::tsharkExperts(cap_->file()), "");
}

struct TwiceCase
{
    const char* what;
    bool fWrite;
    std::uint8_t sub;   // of 0x1F22
    Bytes data;         // written, or what a read must bring
    Twice twice;
};

// Frames the peer puts on the wire twice (same numbers) are taken once: the
// transfer ends as it should, with one answer, and a write happens once.
TEST_F(SdoServerNet, FramesSentTwiceAreTakenOnce)
{
    QUARVEL_REQUIRE_ROOT();
    ASSERT_NO_FATAL_FAILURE(startMn("twice.pcapng"));
    const Bytes stored = pattern(2000, 9);
    ASSERT_EQ(peer_->write(0x1F22, 5, stored).abortCode, 0u);

    const TwiceCase cases[] = {
        {"read request", false, 5, stored, {{0}, false, {}}},
        {"acknowledgements of a segmented read", false, 5, stored, {{}, true, {}}},
        {"expedited write", true, 4, pattern(100, 1), {{0}, false, {}}},
        {"initiate frame", true, 4, pattern(2000, 2), {{0}, false, {}}},
        {"middle segment", true, 4, pattern(2000, 3), {{3}, false, {}}},
        {"last segment", true, 4, pattern(2000, 4), {{7}, false, {}}},
        {"a segment again after the next one", true, 4, pattern(2000, 6), {{}, false, {4}}},
        {"every frame and acknowledgement", true, 4, pattern(1000, 5), {{0, 1, 2, 3, 4}, true, {}}},
    };
    for (const TwiceCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string line = "wrote 0x1F22/0x0" + std::to_string(c.sub) + " (" + std::to_string(c.data.size());
        const std::size_t logged = occurrences(debugLog(), line);
        const Outcome out = c.fWrite ? peer_->write(0x1F22, c.sub, c.data, c.twice)
                                     : peer_->read(0x1F22, c.sub, c.twice);
        EXPECT_EQ(out.error, "");
        EXPECT_EQ(out.abortCode, 0u);
        EXPECT_EQ(out.answers, c.fWrite ? 1u : 1 + (c.data.size() - 252 + 255) / 256);
        EXPECT_EQ(peer_->lateAnswers(300), 0u);
        if (c.fWrite)
            EXPECT_EQ(localObject(0x1F22, c.sub), c.data);
        else
            EXPECT_EQ(out.data, c.data);
        EXPECT_EQ(occurrences(debugLog(), line), logged + (c.fWrite ? 1 : 0));
    }
    // The connection goes on as before, and a peer that opens anew gets a
    // fresh one.
    EXPECT_EQ(peer_->read(0x1006, 0).data, le(10000, 4));
    ASSERT_TRUE(peer_->open());
    EXPECT_EQ(peer_->read(0x1F22, 4).data, pattern(1000, 5));

    // The decoder notes the peer's repeats, and nothing else.
    cap_->stop();
    const auto notes = testsupport::tsharkFields(cap_->file(), "_ws.expert || _ws.malformed",
                                                 {"frame.number", "epl.src", "_ws.expert.message"});
    EXPECT_GE(notes.size(), 10u);
    for (const auto& note : notes)
    {
        EXPECT_EQ(note[1], "2") << note[0] << " " << note[2];
        EXPECT_EQ(note[2].rfind("Duplication of Frame", 0), 0u) << note[0] << " " << note[2];
    }
}

} // namespace
