// The simulated node's SDO server, store and error counters over the veth
// test network: hand-built MN frames from this process, the simulator
// program at the far end, every frame checked by tshark afterwards.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <thread>

#include "support/nettest.h"
#include "tests/simcnsdo/fake_objects.h"
#include "tests/simcnsdo/sdo_test_client.h"

using namespace simcntest;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kMnNode = 240;
const Bytes kMacSoc{0x01, 0x11, 0x1E, 0, 0, 0x01};
const Bytes kMacSoa{0x01, 0x11, 0x1E, 0, 0, 0x03};
const Bytes kMacAsnd{0x01, 0x11, 0x1E, 0, 0, 0x04};

Bytes parseMac(const std::string& text)
{
    Bytes mac(6);
    unsigned v[6] = {};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
        for (int i = 0; i < 6; ++i) {
            mac[i] = static_cast<uint8_t>(v[i]);
        }
    }
    return mac;
}

// Talks to the simulator's control socket: one line out, one line back.
std::string control(const std::string& path, const std::string& line)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::string answer;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string out = line + "\n";
        if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n') {
                answer += c;
            }
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return answer;
}

class SimNode : public SdoTransport {
public:
    explicit SimNode(testsupport::TestNet& net)
        : net_(net), link(net.mnIf()), cnMac(parseMac(net.cnMac())), controlPath(net.dir() + "/control")
    {
    }

    bool start()
    {
        process = std::make_unique<testsupport::Process>(
            std::vector<std::string>{SIMCN_PROGRAM, "--interface", net_.cnIf(), "--xdd", SIMCN_XDD, "--store",
                                     net_.dir() + "/store", "--control", controlPath},
            net_.name(), net_.dir() + "/simcn.log");
        return waitState(0x1D, 5000);
    }

    Bytes frame(const Bytes& dest, uint8_t type, uint8_t destNode, size_t size) const
    {
        Bytes f(std::max<size_t>(size, 60), 0);
        std::copy(dest.begin(), dest.end(), f.begin());
        std::copy(link.mac().begin(), link.mac().end(), f.begin() + 6);
        f[12] = 0x88;
        f[13] = 0xAB;
        f[14] = type;
        f[15] = destNode;
        f[16] = kMnNode;
        return f;
    }
    void soc() { link.send(frame(kMacSoc, 0x01, 255, 60)); }
    void soa(uint8_t service, uint8_t target = 1, uint8_t mnState = 0x1D)
    {
        Bytes f = frame(kMacSoa, 0x05, 255, 60);
        f[17] = mnState;
        f[20] = service;
        f[21] = target;
        f[22] = 0x20;
        link.send(f);
    }
    void preq()
    {
        Bytes f = frame(cnMac, 0x03, 1, 60);
        f[22] = 36;
        link.send(f);
    }
    void nmt(uint8_t command)
    {
        Bytes f = frame(kMacAsnd, 0x06, 1, 60);
        f[17] = 0x04;
        f[18] = command;
        link.send(f);
    }

    // Next frame of node 1 of this message type (and ASnd service), if one
    // comes. An SDO frame met on the way waits for receive().
    std::optional<Bytes> expect(uint8_t type, int service = -1, int timeoutMs = 40)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            auto f = link.receive(5);
            if (f && fromNode(*f, type, service)) {
                return f;
            }
            if (f) {
                keepSdo(*f);
            }
        }
        return std::nullopt;
    }

    // Takes in what arrived before it was asked for. An answer read late (a
    // StatusResponse after its wait, or the burst of answers to the requests
    // sent before the node ran) would pass for the answer to the next
    // request, with an old queue count: it is dropped. SDO frames are kept.
    void settle()
    {
        while (auto f = link.receive(0)) {
            keepSdo(*f);
        }
    }
    static bool fromNode(const Bytes& f, uint8_t type, int service)
    {
        return f.size() >= 18 && f[14] == type && f[16] == 1 && (service < 0 || f[17] == service);
    }
    void keepSdo(const Bytes& f)
    {
        if (fromNode(f, 0x06, 5)) {
            early_.emplace_back(f.begin() + 18, f.end());
        }
    }

    // StatusResponses the node has sent so far (its control channel).
    uint64_t statusCount() const
    {
        const std::string stats = control(controlPath, "stats");
        const size_t at = stats.find(" status=");
        return at == std::string::npos ? 0 : std::stoull(stats.substr(at + 8));
    }

    // NMT state from a StatusResponse, 0 when none came.
    uint8_t state()
    {
        settle();
        soa(2);
        auto f = expect(0x06, 2);
        return f && f->size() > 20 ? (*f)[20] : 0;
    }
    bool waitState(uint8_t wanted, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (state() == wanted) {
                return true;
            }
        }
        return false;
    }

    // One cycle; returns the NMT state in the PRes, or 0 without PRes.
    uint8_t cycle(bool dropSoc = false, bool dropPreq = false, bool dropSoa = false)
    {
        if (!dropSoc) {
            soc();
        }
        uint8_t presState = 0;
        if (!dropPreq) {
            preq();
            if (auto f = expect(0x04, -1, 100)) {
                presState = (*f)[17];
            }
        }
        if (!dropSoa) {
            soa(0, 0, 0xFD);
        }
        return presState;
    }

    // SDO transport: frames go out as the MN's ASnd; answers come one per invitation.
    void send(const simcn::SdoFrame& sdo) override
    {
        Bytes f = frame(kMacAsnd, 0x06, 1, 18 + sdo.size());
        f[17] = 0x05;
        std::copy(sdo.begin(), sdo.end(), f.begin() + 18);
        link.send(f);
    }
    // The node announces queued frames in RS of its StatusResponse: ask first,
    // invite only when something waits, so an empty queue costs no time-out.
    // A busy node may queue its answer a moment after the request: the queue
    // counts as empty only when it stays so for a few asks.
    std::optional<simcn::SdoFrame> receive() override
    {
        int emptyAnswers = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            settle();
            if (!early_.empty()) {
                simcn::SdoFrame f = std::move(early_.front());
                early_.pop_front();
                return f;
            }
            beginCycle();
            soa(2, 1, mnState());
            const auto status = expect(0x06, 2, 500);
            if (!early_.empty()) {
                continue;
            }
            if (status && ((*status)[19] & 0x07) == 0) {
                if (++emptyAnswers == 3) {
                    return std::nullopt;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            beginCycle();
            soa(255, 1, mnState());
            if (auto f = expect(0x06, 5, 500)) {
                return simcn::SdoFrame(f->begin() + 18, f->end());
            }
        }
        return std::nullopt;
    }

    // In the cyclic states every SoA belongs to a whole cycle, or the node
    // rightly counts lost frames.
    void beginCycle()
    {
        if (cyclic) {
            soc();
            preq();
            expect(0x04, -1, 100);
        }
    }
    uint8_t mnState() const { return cyclic ? 0xFD : 0x1D; }

    testsupport::TestNet& net_;
    testsupport::RawLink link;
    Bytes cnMac;
    std::string controlPath;
    std::unique_ptr<testsupport::Process> process;
    bool cyclic = false;

private:
    std::deque<simcn::SdoFrame> early_;  // SDO frames that came before receive() asked
};

class SdoNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUARVEL_REQUIRE_ROOT();
        net = std::make_unique<testsupport::TestNet>("sdo");
        ASSERT_TRUE(net->ok()) << net->error();
        capture = std::make_unique<testsupport::Capture>(net->mnIf(), net->dir() + "/sdo.pcapng");
        ASSERT_TRUE(capture->ok()) << capture->error();
        node = std::make_unique<SimNode>(*net);
        ASSERT_TRUE(node->link.ok()) << node->link.error();
        ASSERT_TRUE(node->start()) << node->process->log();
        client = std::make_unique<SdoTestClient>(*node);
        ASSERT_TRUE(client->open());
    }

    // Every frame of the test decodes cleanly, SDO frames included.
    void TearDown() override
    {
        if (!capture) {
            return;
        }
        capture->stop();
        if (!HasFailure()) {
            EXPECT_GT(testsupport::tsharkCount(capture->file(), "epl.asnd.svid == 5"), 0);
            EXPECT_EQ(expertsBesidesRepeats(testsupport::tsharkExperts(capture->file())), "");
        }
    }

    // A repeated frame is reported as a duplicate; where a test repeats
    // frames on purpose that note is expected, anything else is not.
    std::string expertsBesidesRepeats(const std::string& experts) const
    {
        if (!repeatsExpected) {
            return experts;
        }
        std::string kept;
        std::istringstream lines(experts);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Duplication of Frame") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    uint64_t readNumber(uint16_t index, uint8_t sub)
    {
        const SdoResult r = client->read(index, sub);
        EXPECT_EQ(r.abortCode, 0u) << std::hex << index << "/" << int(sub);
        EXPECT_EQ(r.error, "");
        return fromLe(r.data);
    }

    // Sets what the tester sets before a drop plan (threshold, cumulative
    // count 0, empty history), then brings the node to Operational.
    void startCounting(uint16_t index, uint32_t threshold)
    {
        ASSERT_EQ(client->write(index, 3, le(threshold, 4)).abortCode, 0u);
        ASSERT_EQ(client->write(index, 1, le(0, 4)).abortCode, 0u);
        ASSERT_EQ(client->write(0x1003, 0, le(0, 1)).abortCode, 0u);
        node->cycle();
        node->nmt(0x24);
        node->nmt(0x21);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(node->cycle(), 0xFD);
        }
    }

    std::unique_ptr<testsupport::TestNet> net;
    std::unique_ptr<testsupport::Capture> capture;
    std::unique_ptr<SimNode> node;
    std::unique_ptr<SdoTestClient> client;
    bool repeatsExpected = false;
};

Bytes pattern(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    return v;
}

TEST_F(SdoNetTest, ReadsWritesAndAbortsOverTheWire)
{
    struct Case {
        uint16_t index;
        uint8_t sub;
        Bytes value;
    };
    const Case cases[] = {
        {0x2001, 1, le(0x5A, 1)},       {0x2001, 2, le(0x1234, 2)},   {0x2001, 3, le(0x0800, 4)},
        {0x2001, 4, le(0x0102030405060708ull, 8)}, {0x2000, 0, pattern(252)}, {0x2000, 0, pattern(253)},
        {0x2000, 0, pattern(1000)},     {0x2000, 0, pattern(2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.size());
        const SdoResult w = client->write(c.index, c.sub, c.value);
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.abortCode, 0u);
        const SdoResult r = client->read(c.index, c.sub);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.abortCode, 0u);
        EXPECT_EQ(r.data, c.value);
    }
    const struct {
        bool write;
        uint16_t index;
        uint8_t sub;
        uint32_t code;
    } aborts[] = {
        {false, 0x1012, 0, 0x06020000}, {true, 0x1012, 0, 0x06020000}, {false, 0x1000, 0x42, 0x06090011},
        {true, 0x1000, 0x42, 0x06090011}, {true, 0x1000, 0, 0x06010002}, {false, 0x2001, 5, 0x06010001},
    };
    for (const auto& a : aborts) {
        const SdoResult r = a.write ? client->write(a.index, a.sub, le(1, 4)) : client->read(a.index, a.sub);
        EXPECT_EQ(r.abortCode, a.code) << std::hex << a.index << "/" << int(a.sub);
    }
    EXPECT_EQ(client->write(0x2001, 3, le(0x1001, 4)).abortCode, 0x06090031u);
    EXPECT_EQ(client->write(0x2001, 3, le(0x0F, 4)).abortCode, 0x06090032u);
    EXPECT_EQ(client->write(0x1006, 0, le(1, 2)).abortCode, 0x06070010u);
    const auto unknown = client->exchange({0, 0x33, 0x00, 0x42, 4, 0, 0, 0, 'I', 'N', 'V', 'A'});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(fromLe(Bytes(unknown[0].begin() + 8, unknown[0].begin() + 12)), 0x05040001u);
    // Close, reopen, and the connection serves again.
    client->close();
    ASSERT_TRUE(client->open());
    EXPECT_EQ(readNumber(0x2001, 3), 0x0800u);
}

// Answers nobody read (four StatusResponses, as a node that starts late
// sends for the requests that waited for it) are no answers to later
// requests: with their old queue count they hid the answer of a new
// connection's opening, and the opening failed.
TEST_F(SdoNetTest, UnreadStatusResponsesDoNotHideANewConnectionsAnswers)
{
    const uint64_t answered = node->statusCount();
    for (int i = 0; i < 4; ++i) {
        node->soa(2);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (node->statusCount() < answered + 4 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(node->statusCount(), answered + 4) << "the node did not answer all four";
    client->close();
    ASSERT_TRUE(client->open());
    EXPECT_EQ(readNumber(0x2001, 3), 0x0100u);
}

TEST_F(SdoNetTest, LostServerFrameIsRepeatedOnRequest)
{
    repeatsExpected = true;
    const Bytes value = pattern(1000);  // five frames
    ASSERT_EQ(client->write(0x2000, 0, value).abortCode, 0u);
    client->sendNumber = (client->sendNumber + 1) & 0x3F;
    const uint8_t tid = client->transactionId++;
    node->send({static_cast<uint8_t>(client->recvNumber << 2 | 2), static_cast<uint8_t>(client->sendNumber << 2 | 2),
                0, 0, 0, tid, 0x00, 0x02, 4, 0, 0, 0, 0x00, 0x20, 0x00, 0x00});
    Bytes data;
    bool dropped = false;
    for (int frames = 0; frames < 20; ++frames) {
        auto f = node->receive();
        ASSERT_TRUE(f) << "node fell silent";
        const uint8_t number = (*f)[1] >> 2;
        if (number != ((client->recvNumber + 1) & 0x3F)) {
            // A gap: ask for everything after the last frame taken.
            node->send({static_cast<uint8_t>(client->recvNumber << 2 | 3),
                        static_cast<uint8_t>(client->sendNumber << 2 | 2), 0, 0});
            continue;
        }
        if (!dropped && data.size() >= 252) {
            dropped = true;  // this one is lost on the way
            continue;
        }
        client->recvNumber = number;
        const size_t seg = (*f)[8] | (*f)[9] << 8;
        const uint8_t flags = (*f)[6];
        data.insert(data.end(), f->begin() + 12 + ((flags & 0x30) == 0x10 ? 4 : 0), f->begin() + 12 + seg);
        if ((flags & 0x30) == 0x30) {
            break;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(data, value);
    client->close();
    ASSERT_TRUE(client->open());
}

TEST_F(SdoNetTest, ServiceKnobsReachTheNodeThroughItsControlChannel)
{
    const struct {
        const char* knob;
        bool write;
        uint16_t index;
        uint8_t sub;
        uint32_t code;
    } rows[] = {
        {"sdo_abort_code 0x08000000", false, 0x1012, 0, 0x08000000},
        {"od_accept_readonly 1", true, 0x1000, 0, 0},
        {"clear", false, 0x1012, 0, 0x06020000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.knob);
        ASSERT_EQ(control(node->controlPath, std::string("knob ") + row.knob), "ok");
        const SdoResult r =
            row.write ? client->write(row.index, row.sub, le(0x1234, 4)) : client->read(row.index, row.sub);
        EXPECT_EQ(r.abortCode, row.code);
    }
    EXPECT_NE(control(node->controlPath, "knob sdo_no_such_knob 1").rfind("ok", 0), 0u);
}

TEST_F(SdoNetTest, StoredValuesSurvivePowerAndLoadRestoresAtTheNextReset)
{
    ASSERT_EQ(client->write(0x2001, 3, le(0x0200, 4)).abortCode, 0u);
    ASSERT_EQ(client->write(0x1010, 1, le(0x65766173, 4)).abortCode, 0u);  // "save"
    ASSERT_EQ(control(node->controlPath, "power off").rfind("ok", 0), 0u);
    ASSERT_EQ(control(node->controlPath, "power on").rfind("ok", 0), 0u);
    ASSERT_TRUE(node->waitState(0x1D, 5000));
    ASSERT_TRUE(client->open());
    EXPECT_EQ(readNumber(0x2001, 3), 0x0200u) << "stored value back after power";
    ASSERT_EQ(client->write(0x1011, 1, le(0x64616F6C, 4)).abortCode, 0u);  // "load"
    EXPECT_EQ(readNumber(0x2001, 3), 0x0200u) << "no change before the reset";
    node->nmt(0x2A);  // ResetConfiguration keeps
    ASSERT_TRUE(node->waitState(0x1D, 5000));
    EXPECT_EQ(readNumber(0x2001, 3), 0x0200u);
    node->nmt(0x28);  // ResetNode brings the defaults
    ASSERT_TRUE(node->waitState(0x1D, 5000));
    ASSERT_TRUE(client->open());
    EXPECT_EQ(readNumber(0x2001, 3), 0x0100u);
}

TEST_F(SdoNetTest, DroppedCycleFramesMoveTheCountersAndFallBackAtTheThreshold)
{
    struct Row {
        const char* what;
        uint16_t index;
        uint16_t code;
        bool soc, preq, soa;
    };
    const Row rows[] = {
        {"SoC", 0x1C0B, 0x8245, true, false, false},
        {"SoA", 0x1C0C, 0x8244, false, false, true},
        {"PReq", 0x1C0D, 0x8242, false, true, false},
    };
    node->cyclic = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(startCounting(row.index, 15));
        // Drop one, pass one, drop one: 8, 7, 15 reaches the threshold 15.
        EXPECT_EQ(node->cycle(row.soc, row.preq, row.soa), row.preq ? 0 : 0xFD);
        EXPECT_EQ(node->cycle(), 0xFD);
        const uint8_t lossCycle = node->cycle(row.soc, row.preq, row.soa);
        const uint8_t after = node->cycle();
        if (row.soa) {
            EXPECT_EQ(lossCycle, 0xFD) << "a lost SoA shows at the next SoC";
            EXPECT_EQ(after, 0) << "fell back to PreOp1 on that SoC";
        } else {
            // The PRes of the cycle goes out before the loss is counted.
            EXPECT_EQ(lossCycle, row.preq ? 0 : 0xFD);
            EXPECT_EQ(after, 0x5D) << "fell back, PreOp2 again on the next SoC";
        }
        EXPECT_EQ(readNumber(row.index, 1), 2u);
        EXPECT_EQ(readNumber(row.index, 2), 0u);
        EXPECT_EQ(readNumber(0x1003, 0), 1u);
        const SdoResult entry = client->read(0x1003, 1);
        ASSERT_EQ(entry.data.size(), 20u);
        EXPECT_EQ((entry.data[0] | entry.data[1] << 8) & 0x0FFF, 2);
        EXPECT_EQ(entry.data[2] | entry.data[3] << 8, row.code);
        // Back to a known start for the next row.
        node->nmt(0x28);
        ASSERT_TRUE(node->waitState(0x1D, 5000));
        ASSERT_TRUE(client->open());
        EXPECT_EQ(readNumber(row.index, 1), 2u) << "cumulative count survives ResetNode";
    }
}

TEST_F(SdoNetTest, PositiveAndDisabledDropPlansKeepTheNodeOperational)
{
    enum class Lost { Soc, Soa, Preq };
    struct Row {
        const char* what;
        uint16_t index;
        Lost lost;
        std::vector<int> plan;  // drop n cycles, pass n, drop n, ...
        uint32_t threshold;
        uint32_t cumulative;
    };
    const std::vector<int> positive{1, 2, 1, 8, 1, 8, 1};  // counts up to 14, never 15
    const Row rows[] = {
        {"positive SoC", 0x1C0B, Lost::Soc, positive, 15, 4},
        {"positive SoA", 0x1C0C, Lost::Soa, positive, 15, 4},
        {"positive PReq", 0x1C0D, Lost::Preq, positive, 15, 4},
        {"disabled SoC", 0x1C0B, Lost::Soc, {2}, 0, 2},
        {"disabled SoA", 0x1C0C, Lost::Soa, {2}, 0, 2},
        {"disabled PReq", 0x1C0D, Lost::Preq, {2}, 0, 2},
    };
    node->cyclic = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(startCounting(row.index, row.threshold));
        for (size_t step = 0; step < row.plan.size(); ++step) {
            const bool drop = step % 2 == 0;
            for (int n = 0; n < row.plan[step]; ++n) {
                const bool dropPreq = drop && row.lost == Lost::Preq;
                const uint8_t pres =
                    node->cycle(drop && row.lost == Lost::Soc, dropPreq, drop && row.lost == Lost::Soa);
                EXPECT_EQ(pres, dropPreq ? 0 : 0xFD) << "step " << step;
            }
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(node->cycle(), 0xFD);
        }
        EXPECT_EQ(readNumber(row.index, 1), row.cumulative);
        EXPECT_LT(readNumber(row.index, 2), 15u);
        EXPECT_EQ(readNumber(0x1003, 0), 0u) << "no history entry";
    }
}

}  // namespace
