// The driver on a veth pair, judged by tshark on the device's end.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "drivernet.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"

namespace drivertest {
namespace {

using namespace std::chrono_literals;

// Hook state the tests set; the hooks run on the driver's threads.
struct Hooks
{
    std::mutex lock;
    std::map<std::uint8_t, int> verdictByDestNode;  // transmit verdict per PReq target
    std::map<std::uint8_t, std::uint8_t> rewriteDestNode;
    std::vector<std::uint8_t> txTypes;
    std::vector<std::uint8_t> rxTypes;
};

Hooks g_hooks;

int txHook(tPlkFrame* pFrame, void* pArg)
{
    EXPECT_EQ(pArg, &g_hooks);
    auto* p = reinterpret_cast<std::uint8_t*>(pFrame);
    std::lock_guard<std::mutex> guard(g_hooks.lock);
    g_hooks.txTypes.push_back(p[14]);
    auto rewrite = g_hooks.rewriteDestNode.find(p[15]);
    auto verdict = g_hooks.verdictByDestNode.find(p[15]);
    int result = verdict == g_hooks.verdictByDestNode.end() ? kEdrvRawSend : verdict->second;
    if (rewrite != g_hooks.rewriteDestNode.end())
        p[15] = rewrite->second;
    return result;
}

int rxHook(tPlkFrame* pFrame, void*)
{
    std::lock_guard<std::mutex> guard(g_hooks.lock);
    g_hooks.rxTypes.push_back(reinterpret_cast<std::uint8_t*>(pFrame)[14]);
    return 0;
}

class EdrvNet : public DriverNet
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_hooks.lock);
        g_hooks.verdictByDestNode.clear();
        g_hooks.rewriteDestNode.clear();
        g_hooks.txTypes.clear();
        g_hooks.rxTypes.clear();
        DriverNet::SetUp();
    }

    void attach(std::uint32_t filter)
    {
        edrv_raw_setfilter(filter);
        ASSERT_EQ(edrv_raw_attach(rxHook, txHook, &g_hooks), 1);
    }
};

TEST_F(EdrvNet, WithoutHooksEachFrameOnWireOnceCompletedOnceCountedOnce)
{
    const std::uint8_t types[] = {1, 3, 5, 6};
    const std::uint32_t sizes[] = {36, 24, 54, 300};
    std::vector<tTxFrameBuffer*> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(makeFrame(types[i], sizes[i], i == 1 ? 1 : 255));

    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        for (tTxFrameBuffer* pFrame : frames)
            ASSERT_TRUE(sendAndComplete(pFrame)) << "round " << round;
    std::this_thread::sleep_for(20ms);
    for (tTxFrameBuffer* pFrame : frames)
        EXPECT_EQ(fakeDll().completionCount(pFrame), std::size_t(kRounds));
    EXPECT_EQ(fakeDll().receivedCount(), 0u) << "own frames are no frames of another station";
    EXPECT_EQ(edrv_frmcnt_reset(), 4u * kRounds);
    EXPECT_EQ(edrv_frmcnt_reset(), 0u);

    std::string file = finishCapture();
    auto rows = testsupport::tsharkFields(file, "", {"epl.mtyp", "frame.len"});
    ASSERT_EQ(rows.size(), 4u * kRounds);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        std::size_t k = i % 4;
        EXPECT_EQ(rows[i][0], std::to_string(types[k])) << "frame " << i;
        // Short frames are padded to the Ethernet minimum like a card does.
        EXPECT_EQ(rows[i][1], std::to_string(std::max<std::uint32_t>(60, sizes[k]))) << "frame " << i;
    }
    EXPECT_EQ(testsupport::tsharkExperts(file), "");
}

TEST_F(EdrvNet, TransmitHookVerdicts)
{
    // Each PReq carries its row's node number, by which the hook finds the verdict.
    struct Row
    {
        std::uint8_t node;
        int verdict;
        int rewriteTo;          // node the hook writes into the frame, or -1
        bool onWire;
        bool dummyAfter;
        std::uint32_t counted;  // counter after send and capture
    };
    const Row rows[] = {
        {10, kEdrvRawSend, -1, true, false, 1},
        {11, 7, -1, true, false, 1},                 // unknown verdicts send
        {12, kEdrvRawSendDummy, -1, true, true, 3},  // frame, dummy, and the dummy seen as foreign
        {13, kEdrvRawDrop, -1, false, false, 0},
        {14, kEdrvRawSend, 239, true, false, 1},     // changed in place
    };
    attach(kEdrvRawFilterPreq);
    {
        std::lock_guard<std::mutex> guard(g_hooks.lock);
        for (const Row& row : rows)
        {
            g_hooks.verdictByDestNode[row.node] = row.verdict;
            if (row.rewriteTo >= 0)
                g_hooks.rewriteDestNode[row.node] = static_cast<std::uint8_t>(row.rewriteTo);
        }
    }
    for (const Row& row : rows)
    {
        tTxFrameBuffer* pFrame = makeFrame(3, 40, row.node);
        edrv_frmcnt_reset();
        std::size_t receivedBefore = fakeDll().receivedCount();
        auto sent = Clock::now();
        ASSERT_EQ(edrv_sendTxBuffer(pFrame), kErrorOk) << int(row.node);
        ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pFrame) == 1; }, 2s)) << int(row.node);
        if (!row.onWire)
        {
            auto delay = fakeDll().completions[pFrame].front() - sent;
            EXPECT_GE(delay, 1ms) << "a suppressed frame counts as sent 1 to 2 ms later";
            EXPECT_LT(delay, 2ms + 30ms);
        }
        std::size_t foreign = row.dummyAfter ? 1 : 0;
        EXPECT_TRUE(waitUntil([&] { return fakeDll().receivedCount() - receivedBefore == foreign; }, 2s))
            << "the dummy comes back as a frame of another station";
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(edrv_get_frmcnt(), row.counted) << int(row.node);
        EXPECT_EQ(fakeDll().receivedCount() - receivedBefore, foreign);
    }

    std::vector<std::string> seen;
    std::vector<WireFrame> frames = wireFrames(finishCapture());
    for (const WireFrame& frame : frames)
        seen.push_back(frame.msgType.empty() ? "dummy" : frame.msgType + "/" + frame.dest);
    EXPECT_EQ(seen, (std::vector<std::string>{"3/10", "3/11", "3/12", "dummy", "3/239"}));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[3].src, "00:00:00:00:00:00");
    EXPECT_EQ(frames[3].dst, "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(frames[3].len, "60");
    EXPECT_EQ(testsupport::tsharkCount(capture_->file(), "eth.type == 0x88ab && frame[14:3] == 00:01:f0"), 1);
}

// The delay thread held back (a loaded machine) while the hook suppresses
// frame after frame, one buffer twice: every send is taken as sent, and once
// the thread runs each suppression is completed, in the order they came.
TEST_F(EdrvNet, SuppressedFramesWaitForAHeldDelayThreadAndAllCompleteInOrder)
{
    attach(kEdrvRawFilterPreq);
    g_hooks.verdictByDestNode = {{1, kEdrvRawDrop}, {2, kEdrvRawDrop}, {3, kEdrvRawDrop}};
    tTxFrameBuffer* pFirst = makeFrame(3, 40, 1);
    tTxFrameBuffer* pSecond = makeFrame(3, 40, 2);
    tTxFrameBuffer* pThird = makeFrame(3, 40, 3);
    const std::vector<tTxFrameBuffer*> sends = {pFirst, pSecond, pThird, pFirst};

    struct Unhold
    {
        ~Unhold() { edrv_holdDelayThread(false); }
    } unhold;
    edrv_holdDelayThread(true);
    for (tTxFrameBuffer* pBuffer : sends)
    {
        EXPECT_EQ(edrv_sendTxBuffer(pBuffer), kErrorOk) << "a suppressed frame is never refused";
        std::this_thread::sleep_for(3ms);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fakeDll().completionCount(pFirst) + fakeDll().completionCount(pSecond) +
                  fakeDll().completionCount(pThird),
              0u)
        << "held back, the delay thread completes nothing";

    const auto released = Clock::now();
    edrv_holdDelayThread(false);
    ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pFirst) == 2; }, 2s));
    ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pThird) == 1; }, 2s));
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> guard(fakeDll().lock);
    const auto& first = fakeDll().completions[pFirst];
    const auto& second = fakeDll().completions[pSecond];
    const auto& third = fakeDll().completions[pThird];
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_GE(first[0], released);
    EXPECT_LE(first[0], second[0]);
    EXPECT_LE(second[0], third[0]);
    EXPECT_LE(third[0], first[1]);
    EXPECT_EQ(edrv_getFaultText(), "");
    EXPECT_EQ(edrv_get_frmcnt(), 0u) << "suppressed frames are not counted";
    EXPECT_EQ(testsupport::tsharkCount(finishCapture(), "epl"), 0);
}

// Only a delay thread held back while every place is taken (a few per frame
// buffer handed out) leaves a suppressed frame without a place: it goes out
// as sent, never refused, and the tester's fault is told once.
TEST_F(EdrvNet, SuppressionWithEveryPlaceTakenSendsTheFrameAndNamesTheTester)
{
    attach(kEdrvRawFilterPreq);
    g_hooks.verdictByDestNode = {{1, kEdrvRawDrop}};
    tTxFrameBuffer* pFrame = makeFrame(3, 40, 1);
    struct Unhold
    {
        ~Unhold() { edrv_holdDelayThread(false); }
    } unhold;
    edrv_holdDelayThread(true);
    // The same buffer, suppressed again and again, until no place is left.
    constexpr std::size_t kAtMost = 4096;
    std::size_t parked = 0;
    for (; parked < kAtMost && edrv_getFaultText().empty(); ++parked)
        ASSERT_EQ(edrv_sendTxBuffer(pFrame), kErrorOk) << "send " << parked;
    ASSERT_LT(parked, kAtMost) << "no end to the places";
    --parked;  // the last one went out
    EXPECT_EQ(edrv_getFaultKind(), kEdrvFaultTester);
    EXPECT_NE(edrv_getFaultText().find("suppressed a frame with all " + std::to_string(parked) +
                                       " places for suppressed frames taken"),
              std::string::npos)
        << edrv_getFaultText();
    EXPECT_NE(edrv_getFaultText().find("the test PC fell behind"), std::string::npos);

    edrv_holdDelayThread(false);
    EXPECT_TRUE(waitUntil([&] { return fakeDll().completionCount(pFrame) == parked + 1; }, 5s))
        << fakeDll().completionCount(pFrame) << " of " << parked + 1;
    EXPECT_EQ(testsupport::tsharkCount(finishCapture(), "epl.mtyp == 3"), 1) << "only the one without a place";
}

TEST_F(EdrvNet, FilterBitsSelectMessageTypesBothWays)
{
    struct Row
    {
        std::uint32_t filter;
        std::vector<std::uint8_t> types;
    };
    const Row rows[] = {
        {kEdrvRawFilterSoc, {1}},  {kEdrvRawFilterPreq, {3}}, {kEdrvRawFilterPres, {4}},
        {kEdrvRawFilterSoa, {5}},  {kEdrvRawFilterAsnd, {6}}, {0x1F, {1, 3, 4, 5, 6}},
        {0, {}},
    };
    const std::uint8_t plkTypes[] = {1, 3, 4, 5, 6, 0x86, 0x13};
    std::vector<tTxFrameBuffer*> outgoing;
    for (std::uint8_t type : plkTypes)
        outgoing.push_back(makeFrame(type, 60, 1));
    attach(0);

    for (const Row& row : rows)
    {
        edrv_raw_setfilter(row.filter);
        {
            std::lock_guard<std::mutex> guard(g_hooks.lock);
            g_hooks.txTypes.clear();
            g_hooks.rxTypes.clear();
        }
        edrv_frmcnt_reset();
        std::size_t receivedBefore = fakeDll().receivedCount();
        for (tTxFrameBuffer* pFrame : outgoing)
            ASSERT_TRUE(sendAndComplete(pFrame));
        for (std::uint8_t type : plkTypes)
            ASSERT_TRUE(peer_->send(peerFrame(0x88AB, type, 60)));
        ASSERT_TRUE(peer_->send(peerFrame(0x0800, 0, 60)));
        std::size_t foreign = std::size(plkTypes) + 1;
        ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() == receivedBefore + foreign; }, 2s));

        std::lock_guard<std::mutex> guard(g_hooks.lock);
        EXPECT_EQ(g_hooks.txTypes, row.types) << "filter " << row.filter;
        EXPECT_EQ(g_hooks.rxTypes, row.types) << "filter " << row.filter;
        EXPECT_EQ(edrv_get_frmcnt(), std::size(plkTypes) + foreign) << "every frame, any EtherType";
    }
}

// Outside input: runts from the wire reach neither the hooks nor the stack.
TEST_F(EdrvNet, FramesTooShortForTheirHeaderGoNowhere)
{
    attach(0x1F);
    const std::size_t sizes[] = {14, 15, 16};
    for (std::size_t size : sizes)
        ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 1, size))) << size;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 1, 17)));
    ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() == 1; }, 2s));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fakeDll().receivedCount(), 1u);
    EXPECT_EQ(fakeDll().received.front().size(), 17u);
    std::lock_guard<std::mutex> guard(g_hooks.lock);
    EXPECT_EQ(g_hooks.rxTypes.size(), 1u);
    EXPECT_EQ(edrv_get_frmcnt(), 4u) << "counted all the same";
}

// A failed send used to stay on the loop-back list: every later send of the
// buffer answered 5 and no later frame was ever completed.
TEST_F(EdrvNet, FailedSendLeavesNothingBehind)
{
    tTxFrameBuffer* pBig = makeFrame(6, 1536);  // beyond the link's MTU
    tTxFrameBuffer* pOther = makeFrame(1, 36);
    ASSERT_EQ(edrv_sendTxBuffer(pBig), kErrorInvalidOperation);
    EXPECT_FALSE(pBig->fAwaitsLoopback);
    EXPECT_TRUE(sendAndComplete(pOther)) << "a later frame still completes";
    pBig->txFrameSize = 300;
    EXPECT_TRUE(sendAndComplete(pBig)) << "the buffer can be sent again";
    EXPECT_EQ(edrv_get_frmcnt(), 2u);
    // Kept for the user, who may have no console.
    EXPECT_EQ(edrv_getFaultText(), "sending on " + net_->mnIf() + " failed: Message too long");
}

bool carrierIs(const std::string& ifName, char state)
{
    return waitUntil(
        [&] {
            std::ifstream file("/sys/class/net/" + ifName + "/carrier");
            char value = 0;
            file >> value;
            return value == state;
        },
        2s);
}

std::string noCarrierText(const std::string& ifName)
{
    return "no carrier on " + ifName + ": the cable is pulled, or the device is switched off or restarting";
}

// Without carrier the kernel drops a frame before the capture could see it.
// Its buffer used to wait for a loop-back forever, and every later loop-back
// queued behind it: the cycle never came back with the link.
TEST_F(EdrvNet, FrameLostOnTheWayOutCompletesWithoutLoopback)
{
    tTxFrameBuffer* pSoc = makeFrame(1, 36);
    EXPECT_EQ(edrv_getFaultText(), "");
    std::vector<bool> told;  // the hook's no-carrier mark, per fault told
    edrv_setFaultHook(
        [](const char*, tEdrvFaultKind kind, void* arg, std::string*) -> bool {
            static_cast<std::vector<bool>*>(arg)->push_back(kind == kEdrvFaultNoCarrier);
            return false;
        },
        &told);
    ASSERT_EQ(testsupport::runCommand({"ip", "-n", net_->name(), "link", "set", net_->cnIf(), "down"}), 0);
    ASSERT_TRUE(carrierIs(net_->mnIf(), '0'));
    auto sent = Clock::now();
    ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
    ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == 1; }, 2s));
    EXPECT_GE(fakeDll().completions[pSoc].front() - sent, 20ms) << "completed by the loop-back watchdog";
    // One late frame may be a busy machine, but not with the kernel saying
    // the carrier is gone: told with the first, not after ten (a second at a
    // slow cycle). Told once however many follow.
    EXPECT_EQ(edrv_getFaultText(), noCarrierText(net_->mnIf()));
    for (std::size_t count = 2; count <= 10; ++count)
    {
        ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
        ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == count; }, 2s));
    }
    EXPECT_EQ(told, std::vector<bool>{true});

    ASSERT_EQ(testsupport::runCommand({"ip", "-n", net_->name(), "link", "set", net_->cnIf(), "up"}), 0);
    ASSERT_TRUE(carrierIs(net_->mnIf(), '1'));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(sendAndComplete(pSoc));
    EXPECT_EQ(testsupport::tsharkCount(finishCapture(), "epl.mtyp == 1"), 1) << "the link works again";

    // Lost once more after frames passed: told again (the device switched
    // off and on, then the cable pulled); the first text stays.
    ASSERT_EQ(testsupport::runCommand({"ip", "-n", net_->name(), "link", "set", net_->cnIf(), "down"}), 0);
    ASSERT_TRUE(carrierIs(net_->mnIf(), '0'));
    for (std::size_t count = 12; count <= 21; ++count)
    {
        ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
        ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == count; }, 2s));
    }
    edrv_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    EXPECT_EQ(edrv_getFaultText(), noCarrierText(net_->mnIf()));
}

// Frames that no longer pass are the link's fault only when the carrier is
// lost (the device's end of the cable down: switched off, restarting,
// unplugged); the tester's own end set down is the interface's, however the
// driver meets it first (a failed send, or frames without their loop-back).
TEST_F(EdrvNet, FramesThatNoLongerPassNameTheLinkOnlyWhenTheCarrierIsLost)
{
    const struct
    {
        const char* name;
        bool devicesEnd;
        tEdrvFaultKind kind;
    } rows[] = {
        {"the device's end down", true, kEdrvFaultNoCarrier},
        {"the tester's end down", false, kEdrvFaultInterface},
    };
    tTxFrameBuffer* pSoc = makeFrame(1, 36);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        reopenDriver();
        const std::vector<std::string> down =
            row.devicesEnd ? std::vector<std::string>{"ip", "-n", net_->name(), "link", "set", net_->cnIf(), "down"}
                           : std::vector<std::string>{"ip", "link", "set", net_->mnIf(), "down"};
        ASSERT_EQ(testsupport::runCommand(down), 0);
        // (An interface set down has no carrier to read.)
        if (row.devicesEnd)
            ASSERT_TRUE(carrierIs(net_->mnIf(), '0'));
        // Ten frames in a row without their loop-back, or a send refused.
        for (int count = 0; count < 12 && edrv_getFaultText().empty(); ++count)
        {
            const std::size_t before = fakeDll().completionCount(pSoc);
            if (edrv_sendTxBuffer(pSoc) == kErrorOk)
                ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) > before; }, 2s));
        }
        EXPECT_EQ(edrv_getFaultKind(), row.kind) << edrv_getFaultText();
        if (row.devicesEnd)
            EXPECT_EQ(edrv_getFaultText(), noCarrierText(net_->mnIf()));
        else
            EXPECT_NE(edrv_getFaultText().find(net_->mnIf()), std::string::npos) << edrv_getFaultText();
        EXPECT_EQ(edrv_getFaultText().find("no carrier"), row.devicesEnd ? 0u : std::string::npos);
        std::vector<std::string> up = down;
        up.back() = "up";
        ASSERT_EQ(testsupport::runCommand(up), 0);
        ASSERT_TRUE(carrierIs(net_->mnIf(), '1'));
    }
}

// Another station sending what only the MN may send (SoC, PReq, SoA) keeps
// the MN from starting: the driver names it with the first such frame, once
// per opening, by its kind and sender. Node 240 (or an id no device has) is
// another MN; a device's id is a device that behaves as one. The device's
// own frames, and the driver's dummy coming back, are nobody's fault.
TEST_F(EdrvNet, FramesOnlyAnMnMaySendNameTheirSenderOncePerOpening)
{
    struct Sent
    {
        std::uint8_t type;
        std::uint8_t source;
        bool dummyMac;  // the source address of the driver's dummy (none)
    };
    const struct
    {
        const char* name;
        std::vector<Sent> frames;
        const char* told;  // after "<kind> from node <n> (MAC <cn>) on <if>: "; "" for none
    } rows[] = {
        {"the device's PRes and ASnd", {{0x04, 1, false}, {0x06, 1, false}}, ""},
        {"the dummy's loop-back", {{0x03, 240, true}, {0x01, 240, true}}, ""},
        {"an SoC from node 240", {{0x04, 1, false}, {0x01, 240, false}, {0x05, 17, false}},
         "SoC from node 240|another Managing Node on this network"},
        {"an SoA from a device's id", {{0x05, 17, false}, {0x01, 240, false}},
         "SoA from node 17|a device sending frames only an MN may send"},
        {"a PReq from the device", {{0x03, 1, false}}, "PReq from node 1|a device sending frames only an MN may send"},
        {"an SoC from a reserved id", {{0x01, 250, false}}, "SoC from node 250|another Managing Node on this network"},
    };
    struct Told
    {
        std::mutex lock;
        std::vector<std::pair<tEdrvFaultKind, std::string>> faults;
    } told;
    edrv_setFaultHook(
        [](const char* text, tEdrvFaultKind kind, void* arg, std::string*) -> bool {
            auto* pTold = static_cast<Told*>(arg);
            std::lock_guard<std::mutex> guard(pTold->lock);
            pTold->faults.emplace_back(kind, text);
            return false;
        },
        &told);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        reopenDriver();
        {
            std::lock_guard<std::mutex> guard(told.lock);
            told.faults.clear();
        }
        for (const Sent& sent : row.frames)
        {
            Bytes frame = peerFrame(0x88AB, sent.type, 60);
            frame[15] = sent.type == 0x03 ? 240 : 255;
            frame[16] = sent.source;
            if (sent.dummyMac)
                std::fill(frame.begin() + 6, frame.begin() + 12, 0);
            const std::size_t before = fakeDll().receivedCount();
            ASSERT_TRUE(peer_->send(frame));
            ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() > before; }, 2s)) << "the frame came";
        }
        std::lock_guard<std::mutex> guard(told.lock);
        if (*row.told == '\0')
        {
            EXPECT_TRUE(told.faults.empty()) << told.faults.front().second;
            EXPECT_EQ(edrv_getFaultText(), "");
            continue;
        }
        const std::string text(row.told);
        const std::string expected = text.substr(0, text.find('|')) + " (MAC " + net_->cnMac() + ") on " + net_->mnIf() +
                                     ": " + text.substr(text.find('|') + 1);
        ASSERT_EQ(told.faults.size(), 1u) << "once per opening";
        EXPECT_EQ(told.faults[0].first, kEdrvFaultForeignSender);
        EXPECT_EQ(told.faults[0].second, expected);
        EXPECT_EQ(edrv_getFaultText(), expected);
    }
    edrv_setFaultHook(nullptr, nullptr);
}

// The record of unanswered requests follows the frames that really went out
// and the node's frames that came in.
TEST_F(EdrvNet, SilenceRecordFollowsTheWire)
{
    edrv_raw_reset_node_silence();
    const auto silence = [] {
        tEdrvNodeSilence s{};
        edrv_raw_get_node_silence(1, &s);
        return s;
    };
    tTxFrameBuffer* pPreq = makeFrame(3, 60, 1);
    attach(kEdrvRawFilterPreq);
    {
        std::lock_guard<std::mutex> guard(g_hooks.lock);
        g_hooks.verdictByDestNode[1] = kEdrvRawDrop;
    }
    ASSERT_TRUE(sendAndComplete(pPreq));
    EXPECT_EQ(silence().firstUnansweredNs, 0) << "a suppressed PReq asked nothing";
    {
        std::lock_guard<std::mutex> guard(g_hooks.lock);
        g_hooks.verdictByDestNode.clear();
    }
    const std::int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    Clock::now().time_since_epoch()).count();
    ASSERT_TRUE(sendAndComplete(pPreq));
    EXPECT_GE(silence().firstUnansweredNs, before);
    EXPECT_EQ(silence().firstUnansweredType, 3);
    EXPECT_EQ(silence().lastHeardNs, 0);
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    ASSERT_TRUE(waitUntil([&] { return silence().lastHeardNs != 0; }, 2s));
    EXPECT_EQ(silence().firstUnansweredNs, 0) << "answered";
    EXPECT_EQ(silence().lastAskedNs, 0);

    // Every time is the wire's: a PRes that passed the wire before the MN's
    // reset, read by a capture held back until after the reset went out, is
    // not heard since that reset (it used to count as heard when it was
    // read, and the reset was noted before it went out).
    tTxFrameBuffer* pReset = makeFrame(6, 60, 1);
    pReset->pBuffer[17] = 0x04;  // NMT command
    pReset->pBuffer[18] = 0x28;  // NMTResetNode
    const std::int64_t heardBefore = silence().lastHeardNs;
    edrv_holdCapture(true);
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    std::this_thread::sleep_for(5ms);
    ASSERT_EQ(edrv_sendTxBuffer(pReset), kErrorOk);
    std::this_thread::sleep_for(5ms);
    edrv_holdCapture(false);
    ASSERT_TRUE(waitUntil([&] { return silence().lastHeardNs != heardBefore && silence().lastResetNs != 0; }, 2s))
        << "the PRes and the reset read";
    EXPECT_LT(silence().lastHeardNs, silence().lastResetNs) << "the PRes passed the wire before the reset";
    EXPECT_EQ(silence().firstResetNs, silence().lastResetNs) << "resetting since";
}

// A busy machine may keep the capture thread from running for a while: the
// loop-backs of the frames sent meanwhile wait unread and their buffers are
// completed by the watchdog, yet the link passes every frame. That is never
// a link fault (it used to end the run as a pulled cable). A capture that
// reads nothing for 2 s while frames wait is stuck, not slow: the tester's
// own fault, told once, at its limit; held below it, no fault at all.
TEST_F(EdrvNet, CaptureHeldBackIsTheTestersFaultPastItsLimitNeverTheLinks)
{
    struct Told
    {
        tEdrvFaultKind kind;
        std::string text;
        Clock::time_point when;
    };
    struct Row
    {
        std::size_t frames;      // sent while held, each completed by the watchdog
        std::size_t testerFaults;
    };
    const Row rows[] = {{2, 0}, {12, 1}};
    std::size_t sent = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.frames);
        tTxFrameBuffer* pSoc = makeFrame(1, 36);
        const std::size_t completedBefore = fakeDll().completionCount(pSoc);
        static std::mutex toldLock;
        std::vector<Told> told;
        edrv_setFaultHook(
            [](const char* text, tEdrvFaultKind kind, void* arg, std::string*) -> bool {
                std::lock_guard<std::mutex> guard(toldLock);
                static_cast<std::vector<Told>*>(arg)->push_back({kind, text, Clock::now()});
                return false;
            },
            &told);
        edrv_holdCapture(true);
        const auto held = Clock::now();
        for (std::size_t count = 1; count <= row.frames; ++count)
        {
            ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
            ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == completedBefore + count; }, 2s));
        }
        const auto released = Clock::now();
        edrv_holdCapture(false);
        // The capture catches up with the loop-backs.
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(sendAndComplete(pSoc));
        sent += row.frames + 1;
        edrv_setFaultHook(nullptr, nullptr);
        std::lock_guard<std::mutex> guard(toldLock);
        ASSERT_EQ(told.size(), row.testerFaults) << (told.empty() ? "" : told.front().text);
        if (row.testerFaults == 0)
        {
            EXPECT_LT(released - held, 2s) << "held below the limit";
            EXPECT_EQ(edrv_getFaultText(), "");
            continue;
        }
        EXPECT_GE(released - held, 5s) << "ten frames and more completed by the watchdog";
        EXPECT_EQ(told[0].kind, kEdrvFaultTester) << "the link passed every frame";
        EXPECT_EQ(told[0].text, "the capture on " + net_->mnIf() +
                                    " has read no frame for 2 s while frames wait: the test PC fell behind");
        EXPECT_GE(told[0].when - held, 2s);
        EXPECT_LT(told[0].when - held, 3s);
        EXPECT_EQ(edrv_getFaultText(), told[0].text);
        EXPECT_EQ(edrv_getFaultKind(), kEdrvFaultTester);
    }
    EXPECT_EQ(testsupport::tsharkCount(finishCapture(), "epl.mtyp == 1"), static_cast<int>(sent));
}

TEST_F(EdrvNet, ResendBeforeLoopbackIsRefused)
{
    tTxFrameBuffer* pFrame = makeFrame(1, 36);
    // Hold the capture thread on a frame of another station, so the
    // loop-back waits behind it.
    fakeDll().holdRx = true;
    ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 4, 60)));
    ASSERT_TRUE(waitUntil([] { return fakeDll().rxHeld.load(); }, 2s));
    EXPECT_EQ(edrv_sendTxBuffer(pFrame), kErrorOk);
    EXPECT_EQ(edrv_sendTxBuffer(pFrame), kErrorInvalidOperation);
    fakeDll().holdRx = false;
    ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pFrame) == 1; }, 2s));
    EXPECT_TRUE(sendAndComplete(pFrame));
    EXPECT_EQ(testsupport::tsharkCount(finishCapture(), "epl.mtyp == 1"), 2);
}

// A loop-back that waits unread behind frames of another station is completed
// by the capture in its turn, after them (a device's answer is handled before
// the SoC sent after it), not by the watchdog; only a capture that stays held
// past half a second lets the watchdog complete it, so the cycle goes on.
TEST_F(EdrvNet, LoopbackUnreadBehindReceivedFramesWaitsForTheCapture)
{
    struct Row
    {
        std::chrono::milliseconds held;
        std::size_t completedWhileHeld;
    };
    const Row rows[] = {{100ms, 0}, {800ms, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.held.count());
        tTxFrameBuffer* pSoc = makeFrame(1, 36);
        const std::size_t receivedBefore = fakeDll().receivedCount();
        // Held as a busy machine holds it: before the frame is handled.
        edrv_holdCapture(true);
        ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 6, 60)));
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
        std::this_thread::sleep_for(row.held);
        EXPECT_EQ(fakeDll().completionCount(pSoc), row.completedWhileHeld);
        EXPECT_EQ(fakeDll().receivedCount(), receivedBefore);
        edrv_holdCapture(false);
        ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == 1; }, 2s));
        ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() == receivedBefore + 1; }, 2s));
        EXPECT_EQ(edrv_getFaultText(), "");
    }
}

// What edrv_rxWaiting's callers hold while it polls: the list lock is taken
// by another thread as a sender would take it; a poll under that lock made
// every sender wait for the system call.
namespace rxprobe {
std::mutex lock;
std::vector<std::future<void>> takers;
int asked = 0;
int underListLock = 0;
tTxFrameBuffer spare{};  // on no list: freeing it only takes the list lock

void onRxWaiting()
{
    auto taker = std::async(std::launch::async, [] { edrv_freeTxBuffer(&spare); });
    const bool fFree = taker.wait_for(200ms) == std::future_status::ready;
    std::lock_guard<std::mutex> guard(lock);
    ++asked;
    underListLock += fFree ? 0 : 1;
    // Waited for by the test: a lock held here is released only once this
    // returns.
    takers.push_back(std::move(taker));
}
}  // namespace rxprobe

// The delay thread asks whether received frames wait unread (one poll) for
// a loop-back overdue behind a held capture, and while the capture reads
// nothing: each time before it takes the list lock, which the real-time
// sender takes twice per frame.
TEST_F(EdrvNet, ReceivedFramesWaitingIsAskedOutsideTheListLock)
{
    {
        std::lock_guard<std::mutex> guard(rxprobe::lock);
        rxprobe::asked = 0;
        rxprobe::underListLock = 0;
    }
    tTxFrameBuffer* pSoc = makeFrame(1, 36);
    edrv_setRxWaitingProbe(rxprobe::onRxWaiting);
    edrv_holdCapture(true);
    ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
    const bool fAsked = waitUntil(
        [] {
            std::lock_guard<std::mutex> guard(rxprobe::lock);
            return rxprobe::asked >= 3;
        },
        3s);
    edrv_holdCapture(false);
    edrv_setRxWaitingProbe(nullptr);
    ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == 1; }, 2s));
    std::lock_guard<std::mutex> guard(rxprobe::lock);
    for (std::future<void>& taker : rxprobe::takers)
        taker.wait();
    rxprobe::takers.clear();
    ASSERT_TRUE(fAsked);
    EXPECT_EQ(rxprobe::underListLock, 0) << "of " << rxprobe::asked << " polls";
}

// A frame carries the time it passed the interface (the kernel's stamp, on
// the driver's clock), however late the capture reads it: a received frame
// and a loop-back read 200 ms late carry the time they were on the wire. A
// loop-back left unread past half a second is completed by the watchdog and
// carries none; the received frame read after it still carries its own.
TEST_F(EdrvNet, FramesCarryTheirWireTimeHoweverLateTheyAreRead)
{
    struct Row
    {
        std::chrono::milliseconds held;
        bool loopbackOnWire;
    };
    const Row rows[] = {{200ms, true}, {800ms, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.held.count());
        tTxFrameBuffer* pSoc = makeFrame(1, 36);
        const std::size_t receivedBefore = fakeDll().receivedCount();
        edrv_holdCapture(true);
        const std::int64_t before = edrv_getTimeNs();
        ASSERT_TRUE(peer_->send(peerFrame(0x88AB, 6, 60)));
        ASSERT_EQ(edrv_sendTxBuffer(pSoc), kErrorOk);
        const std::int64_t sent = edrv_getTimeNs();
        std::this_thread::sleep_for(row.held);
        edrv_holdCapture(false);
        ASSERT_TRUE(waitUntil([&] { return fakeDll().completionCount(pSoc) == 1; }, 2s));
        ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() == receivedBefore + 1; }, 2s));
        std::lock_guard<std::mutex> guard(fakeDll().lock);
        const std::int64_t received = fakeDll().receivedWireNs.back();
        EXPECT_GE(received, before - 1000000);
        EXPECT_LE(received, sent + 20000000) << "stamped as it came, not as it was read";
        const std::int64_t loopback = fakeDll().lastCompletionWireNs[pSoc];
        if (row.loopbackOnWire)
        {
            EXPECT_GE(loopback, before - 1000000);
            EXPECT_LE(loopback, sent + 1000000);
        }
        else
            EXPECT_EQ(loopback, 0) << "completed by the watchdog";
    }
}

TEST_F(EdrvNet, DummyFrameSizeIsClampedToItsBuffer)
{
    struct Row
    {
        std::uint32_t asked;
        std::string onWire;
    };
    const Row rows[] = {{100, "100"}, {292, "292"}, {400, "292"}, {20, "60"}};
    attach(kEdrvRawFilterSoc);
    tTxFrameBuffer* pSoc = makeFrame(1, 36, 255);
    g_hooks.verdictByDestNode[255] = kEdrvRawSendDummy;
    for (const Row& row : rows)
    {
        std::uint8_t* pDummy = edrv_raw_get_dummy_frame(row.asked);
        pDummy[15] = static_cast<std::uint8_t>(row.asked & 0xFF);  // marks the row
        ASSERT_TRUE(sendAndComplete(pSoc));
        ASSERT_TRUE(waitUntil([&] { return fakeDll().receivedCount() >= 1; }, 2s));
        std::lock_guard<std::mutex> guard(fakeDll().lock);
        fakeDll().received.clear();
    }
    std::vector<std::string> lengths;
    for (const WireFrame& frame : wireFrames(finishCapture()))
        if (frame.msgType.empty())
            lengths.push_back(frame.len);
    std::vector<std::string> expected;
    for (const Row& row : rows)
        expected.push_back(row.onWire);
    EXPECT_EQ(lengths, expected);
}

}  // namespace
}  // namespace drivertest
