// Driver parts that need no network: frame memory and the hooks while the
// driver is not running.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stack/os/edrv.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"

namespace {

TEST(EdrvBuffers, FrameMemoryUpToOneFullFrame)
{
    struct Row
    {
        std::uint32_t size;
        tPlkError expected;
    };
    const Row rows[] = {{1536, kErrorOk}, {60, kErrorOk}, {1537, kErrorEdrvNoFreeBufEntry}, {65535, kErrorEdrvNoFreeBufEntry}};
    for (const Row& row : rows)
    {
        tTxFrameBuffer buffer{};
        buffer.txFrameSize = row.size;
        EXPECT_EQ(edrv_allocTxBuffer(&buffer), row.expected) << row.size;
        EXPECT_EQ(buffer.pBuffer != nullptr, row.expected == kErrorOk) << row.size;
        EXPECT_FALSE(buffer.fAwaitsLoopback);
        EXPECT_EQ(edrv_freeTxBuffer(&buffer), kErrorOk);
        EXPECT_EQ(buffer.pBuffer, nullptr);
    }
}

TEST(EdrvBuffers, SendWithoutRunningDriverFailsAndLeavesNoTrace)
{
    tTxFrameBuffer buffer{};
    buffer.txFrameSize = 60;
    ASSERT_EQ(edrv_allocTxBuffer(&buffer), kErrorOk);
    buffer.pBuffer[12] = 0x88;
    buffer.pBuffer[13] = 0xAB;
    buffer.pBuffer[14] = 0x01;
    EXPECT_EQ(edrv_sendTxBuffer(&buffer), kErrorInvalidOperation);
    EXPECT_FALSE(buffer.fAwaitsLoopback);
    EXPECT_EQ(edrv_sendTxBuffer(&buffer), kErrorInvalidOperation) << "and again, not blocked";
    edrv_freeTxBuffer(&buffer);
}

// The reason of a failed start is kept for the user; the next start begins
// without it. A missing interface is refused by libpcap before any frame,
// for root as "No such device", for others already at the packet socket.
TEST(EdrvStart, FailedOpenKeepsItsReason)
{
    tEdrvStartParam param{};
    param.pDevName = "";
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    EXPECT_EQ(edrv_getFaultText(), "no network interface chosen");

    param.pDevName = "quarvel-nodev0";
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    const std::string fault = edrv_getFaultText();
    EXPECT_EQ(fault.rfind("cannot capture on quarvel-nodev0: ", 0), 0u) << fault;
    EXPECT_NE(fault.find(geteuid() == 0 ? "No such device" : "Operation not permitted"), std::string::npos) << fault;
    edrv_exit();
    EXPECT_EQ(edrv_getFaultText(), fault) << "kept until the next start";
}

// Without the rights to capture, the reason names the capabilities to give,
// not root. Root becomes a user without capabilities in a child of its own.
TEST(EdrvStart, MissingRightsNameTheCapabilities)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startWithoutRights = [] {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            std::_Exit(2);
        tEdrvStartParam param{};
        param.pDevName = "lo";
        if (edrv_init(&param) != kErrorEdrvInit)
            std::_Exit(3);
        std::fprintf(stderr, "%s\n", edrv_getFaultText().c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(startWithoutRights(), testing::ExitedWithCode(0),
                "cannot capture on lo: .*\\(it needs the capabilities cap_net_raw and cap_net_admin: give them to "
                "the executable with setcap rather than running it as root\\)");
}

// Each opening's first fault is told as it happens; once the hook is
// removed nothing more is told.
TEST(EdrvStart, FirstFaultOfEachOpeningReachesTheFaultHook)
{
    std::vector<std::string> heard;
    edrv_setFaultHook(
        [](const char* text, tEdrvFaultKind, void* arg, std::string*) -> bool {
            static_cast<std::vector<std::string>*>(arg)->push_back(text);
            return false;
        },
        &heard);
    tEdrvStartParam param{};
    param.pDevName = "";
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    edrv_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    edrv_exit();
    EXPECT_EQ(heard, (std::vector<std::string>{"no network interface chosen", "no network interface chosen"}));
}

// A fault a layer above met (the data link layer that fell behind) is told
// as the driver's own, with its kind; the first fault of the opening stays
// the one kept.
TEST(EdrvStart, AFaultALayerAboveMeetsIsToldAsTheDriversOwn)
{
    std::vector<std::pair<std::string, tEdrvFaultKind>> heard;
    edrv_setFaultHook(
        [](const char* text, tEdrvFaultKind kind, void* arg, std::string*) -> bool {
            static_cast<std::vector<std::pair<std::string, tEdrvFaultKind>>*>(arg)->emplace_back(text, kind);
            return false;
        },
        &heard);
    tEdrvStartParam param{};
    param.pDevName = "";
    EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
    edrv_reportFault(kEdrvFaultTester, "the test PC fell behind");
    edrv_setFaultHook(nullptr, nullptr);
    edrv_exit();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], std::make_pair(std::string("the test PC fell behind"), kEdrvFaultTester));
    EXPECT_EQ(edrv_getFaultText(), "no network interface chosen");
    EXPECT_EQ(edrv_getFaultKind(), kEdrvFaultInterface);
}

// Standard error says a fault as it happens; one the hook excuses (a
// carrier the device took with it while it restarts) is said as what it was
// taken for, never as the fault it would be otherwise. The driver keeps the
// text either way.
TEST(EdrvStart, AFaultTheHookExcusesIsSaidAsWhatItWasTakenFor)
{
    const struct
    {
        const char* name;
        bool excuse;
        const char* note;
        const char* said;  // standard error's line
    } rows[] = {
        {"not excused", false, "", "edrv: no carrier on eth9: the cable is pulled\n"},
        {"excused with a note", true, "no carrier on eth9 (taken for the device restarting)",
         "edrv: no carrier on eth9 (taken for the device restarting)\n"},
        {"excused without a note", true, "", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        edrv_setFaultHook(
            [](const char*, tEdrvFaultKind kind, void* arg, std::string* pNote) -> bool {
                if (kind != kEdrvFaultNoCarrier)
                    return false;
                const auto* pRow = static_cast<const decltype(&rows[0])>(arg);
                *pNote = pRow->note;
                return pRow->excuse;
            },
            const_cast<void*>(static_cast<const void*>(&row)));
        tEdrvStartParam param{};
        param.pDevName = "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(edrv_init(&param), kErrorEdrvInit);
        const std::string opening = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        edrv_reportFault(kEdrvFaultNoCarrier, "no carrier on eth9: the cable is pulled");
        const std::string said = testing::internal::GetCapturedStderr();
        edrv_setFaultHook(nullptr, nullptr);
        edrv_exit();
        EXPECT_EQ(said, row.said);
        EXPECT_EQ(edrv_getFaultText(), "no network interface chosen") << opening;
    }
}

int hookNeverCalled(tPlkFrame*, void*)
{
    ADD_FAILURE() << "hook called";
    return kEdrvRawSend;
}

TEST(EdrvRaw, AttachAndDetachRefusedWhileDriverDown)
{
    EXPECT_EQ(edrv_raw_attach(hookNeverCalled, hookNeverCalled, nullptr), 0);
    EXPECT_EQ(edrv_raw_detach(), 0);
}

TEST(EdrvRaw, DefaultDummyFrame)
{
    edrv_raw_reset_dummy_frame();
    const std::uint8_t* pDummy = edrv_raw_get_dummy_frame(60);
    const std::uint8_t expected[17] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x88, 0xAB, 0x00, 0x01, 0xF0};
    for (std::size_t i = 0; i < sizeof(expected); ++i)
        EXPECT_EQ(pDummy[i], expected[i]) << "byte " << i;
    for (std::size_t i = sizeof(expected); i < kEdrvRawDummyBufferSize; ++i)
        ASSERT_EQ(pDummy[i], 0) << "byte " << i;
}

}  // namespace

namespace {

// A POWERLINK frame of the given type from `source` to `dest`; for an SoA,
// the service asked of `dest`.
std::vector<std::uint8_t> plkFrame(std::uint8_t type, std::uint8_t source, std::uint8_t dest,
                                   std::uint8_t service = 0)
{
    std::vector<std::uint8_t> frame(60, 0);
    frame[12] = 0x88;
    frame[13] = 0xAB;
    frame[14] = type;
    frame[15] = type == 0x05 ? 0xFF : dest;
    frame[16] = source;
    frame[20] = service;
    frame[21] = type == 0x05 ? dest : 0;
    return frame;
}

// What the record says of a node, as "first unanswered type/service, latest
// type/service, heard": times only as zero or not.
std::string silenceOf(std::uint8_t node)
{
    tEdrvNodeSilence s{};
    edrv_raw_get_node_silence(node, &s);
    char text[64];
    std::snprintf(text, sizeof(text), "%s%u/%u %s%u/%u %s", s.firstUnansweredNs != 0 ? "" : "-",
                  s.firstUnansweredType, s.firstUnansweredService, s.lastAskedNs != 0 ? "" : "-", s.lastAskedType,
                  s.lastAskedService, s.lastHeardNs != 0 ? "heard" : "never");
    if (s.firstUnansweredNs != 0 && s.firstUnansweredNs <= s.lastHeardNs)
        return std::string(text) + " (asked before heard)";
    return text;
}

// The record outlives the stack and so a run: the reset at a run's start
// leaves only what the new run asked. A frame from the node answers every
// request before it; the next request starts the silence again.
TEST(EdrvRaw, NodeSilenceRecordsWhatWasAskedSinceTheReset)
{
    enum Step { SEND, RECEIVE, RESET };
    struct Row
    {
        const char* name;
        Step step;
        std::vector<std::uint8_t> frame;
        const char* node1;
    };
    const Row rows[] = {
        {"the run before: a StatusRequest in vain", SEND, plkFrame(0x05, 240, 1, 0x02), "5/2 5/2 never"},
        {"a new run starts", RESET, {}, "-0/0 -0/0 never"},
        {"its IdentRequest is the first unanswered", SEND, plkFrame(0x05, 240, 1, 0x01), "5/1 5/1 never"},
        {"and stays first", SEND, plkFrame(0x03, 240, 1), "5/1 3/0 never"},
        {"a request to another node", SEND, plkFrame(0x05, 240, 2, 0x02), "5/1 3/0 never"},
        {"an SoA asking nothing", SEND, plkFrame(0x05, 240, 1, 0x00), "5/1 3/0 never"},
        {"the node answers", RECEIVE, plkFrame(0x04, 1, 255), "-0/0 -0/0 heard"},
        {"asked again", SEND, plkFrame(0x05, 240, 1, 0x02), "5/2 5/2 heard"},
    };
    edrv_raw_reset_node_silence();
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> frame = row.frame;
        if (row.step == SEND)
            edrv_raw_note_sent(frame.data(), static_cast<std::uint32_t>(frame.size()), now());
        else if (row.step == RECEIVE)
            edrv_raw_recvframe(frame.data(), static_cast<std::uint32_t>(frame.size()), now());
        else
            edrv_raw_reset_node_silence();
        EXPECT_EQ(silenceOf(1), row.node1);
    }
    EXPECT_EQ(silenceOf(2), "5/2 5/2 never");
    edrv_raw_reset_node_silence();
    EXPECT_EQ(silenceOf(2), "-0/0 -0/0 never");
}

// An NMT command of the MN to `dest`; an extended one names `listed` in its
// node list.
std::vector<std::uint8_t> nmtCommandFrame(std::uint8_t command, std::uint8_t dest,
                                          std::vector<std::uint8_t> listed = {})
{
    std::vector<std::uint8_t> frame = plkFrame(0x06, 240, dest);
    frame[17] = 0x04;
    frame[18] = command;
    for (const std::uint8_t node : listed)
        frame[20 + node / 8] |= static_cast<std::uint8_t>(1u << (node % 8));
    return frame;
}

// The MN's resets and state commands are noted per node by their wire
// time: to the node, to all nodes, or in an extended command's list; other
// NMT commands and frames leave the record as it was. The node's own frames
// do not change them, but end its first reset since it was heard: a second
// reset before the node is back leaves that first one standing. A time
// keeps all its bits however long the clock has run (they were packed with
// the command into one word and lost their top eight past 2^56 ns).
TEST(EdrvRaw, NodeSilenceNotesTheMnsResetsAndStateCommandsByWireTime)
{
    constexpr std::int64_t k2p56 = std::int64_t{1} << 56;
    constexpr std::int64_t k2p57 = std::int64_t{1} << 57;
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> frame;  // empty: node 1 is heard
        std::int64_t ns;                  // when it passed the wire
        std::string node1;  // "reset@time/cmd state@time/cmd first reset since heard"
        std::string node2;
    };
    const Row rows[] = {
        {"NMTStartNode to node 1", nmtCommandFrame(0x21, 1), 100, "-/0 100/33 -", "-/0 -/0 -"},
        {"NMTResetConfiguration to node 1", nmtCommandFrame(0x2A, 1), 200, "200/42 100/33 200", "-/0 -/0 -"},
        {"NMTResetNode to all", nmtCommandFrame(0x28, 0xFF), 300, "300/40 100/33 200", "300/40 -/0 300"},
        {"NMTStopNodeEx naming node 2 only", nmtCommandFrame(0x42, 0xFF, {2}), 400, "300/40 100/33 200",
         "300/40 400/66 300"},
        {"NMTSwResetEx naming node 1", nmtCommandFrame(0x4B, 0xFF, {1, 3}), 500, "500/75 100/33 200",
         "300/40 400/66 300"},
        {"node 1 heard", {}, 550, "500/75 100/33 -", "300/40 400/66 300"},
        {"NMTStopNode to node 1", nmtCommandFrame(0x22, 1), 600, "500/75 600/34 -", "300/40 400/66 300"},
        {"a publish command changes nothing", nmtCommandFrame(0x91, 0xFF), 700, "500/75 600/34 -",
         "300/40 400/66 300"},
        {"an SDO frame changes nothing", plkFrame(0x06, 240, 1, 0), 800, "500/75 600/34 -", "300/40 400/66 300"},
        {"NMTResetCommunication to node 2", nmtCommandFrame(0x29, 2), 900, "500/75 600/34 -", "900/41 400/66 300"},
        {"NMTResetNode to node 1", nmtCommandFrame(0x28, 1), 1000, "1000/40 600/34 1000", "900/41 400/66 300"},
        {"a second reset before node 1 is back", nmtCommandFrame(0x2A, 1), 1100, "1100/42 600/34 1000",
         "900/41 400/66 300"},
        {"NMTSwReset past 2^56 ns of the clock", nmtCommandFrame(0x2B, 1), k2p56 + 1200,
         std::to_string(k2p56 + 1200) + "/43 600/34 1000", "900/41 400/66 300"},
        {"NMTStartNode past 2^57 ns", nmtCommandFrame(0x21, 1), k2p57 + 1300,
         std::to_string(k2p56 + 1200) + "/43 " + std::to_string(k2p57 + 1300) + "/33 1000", "900/41 400/66 300"},
        {"node 1 heard again", {}, k2p57 + 1400,
         std::to_string(k2p56 + 1200) + "/43 " + std::to_string(k2p57 + 1300) + "/33 -", "900/41 400/66 300"},
    };
    const auto commandsOf = [](std::uint8_t node) {
        tEdrvNodeSilence s{};
        edrv_raw_get_node_silence(node, &s);
        const auto entry = [](std::int64_t ns, unsigned command) {
            return (ns == 0 ? std::string("-") : std::to_string(ns)) + "/" + std::to_string(command);
        };
        return entry(s.lastResetNs, s.lastResetCommand) + " " + entry(s.lastStateCommandNs, s.lastStateCommand) + " "
               + (s.firstResetNs == 0 ? std::string("-") : std::to_string(s.firstResetNs));
    };
    edrv_raw_reset_node_silence();
    EXPECT_EQ(commandsOf(1), "-/0 -/0 -");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> frame = row.frame;
        if (frame.empty())
            edrv_raw_note_heard(1, row.ns);
        else
            edrv_raw_note_sent(frame.data(), static_cast<std::uint32_t>(frame.size()), row.ns);
        EXPECT_EQ(commandsOf(1), row.node1);
        EXPECT_EQ(commandsOf(2), row.node2);
    }
    edrv_raw_reset_node_silence();
    EXPECT_EQ(commandsOf(1), "-/0 -/0 -");
}

// A PReq to a node the MN stopped asks for nothing: it is not noted as a
// request, until a later reset or state command; a StatusRequest still is.
TEST(EdrvRaw, NodeSilenceNotesNoPReqToAStoppedNode)
{
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> frame;
        const char* node1;
    };
    const Row rows[] = {
        {"NMTStopNodeEx naming node 1", nmtCommandFrame(0x42, 0xFF, {1}), "-0/0 -0/0 never"},
        {"a PReq after it", plkFrame(0x03, 240, 1), "-0/0 -0/0 never"},
        {"a StatusRequest after it", plkFrame(0x05, 240, 1, 0x02), "5/2 5/2 never"},
        {"NMTEnterPreOperational2", nmtCommandFrame(0x23, 1), "5/2 5/2 never"},
        {"a PReq after that", plkFrame(0x03, 240, 1), "5/2 3/0 never"},
    };
    edrv_raw_reset_node_silence();
    std::int64_t sentNs = 1000;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> frame = row.frame;
        edrv_raw_note_sent(frame.data(), static_cast<std::uint32_t>(frame.size()), sentNs += 1000);
        EXPECT_EQ(silenceOf(1), row.node1);
    }
    edrv_raw_reset_node_silence();
}

// What the record says of a node with its times: "first latest heard", each
// "type/service@time", "-" for none.
std::string timedSilenceOf(std::uint8_t node)
{
    tEdrvNodeSilence s{};
    edrv_raw_get_node_silence(node, &s);
    const auto entry = [](std::int64_t ns, unsigned type, unsigned service) {
        return ns == 0 ? std::string("-") : std::to_string(type) + "/" + std::to_string(service) + "@" + std::to_string(ns);
    };
    return entry(s.firstUnansweredNs, s.firstUnansweredType, s.firstUnansweredService) + " " +
           entry(s.lastAskedNs, s.lastAskedType, s.lastAskedService) + " " +
           (s.lastHeardNs == 0 ? std::string("-") : "heard@" + std::to_string(s.lastHeardNs));
}

// The capture reads the clock, then stores the time heard; preempted in
// between, it stores a time older than a request the MN sent meanwhile.
// That request was noted while an earlier one still counted as unanswered,
// yet it is the one left waiting: the record must still name it as the
// first unanswered (it used to say none, and the reason then said the MN
// sent no request), with its own kind.
TEST(EdrvRaw, NodeSilenceKeepsARequestNotedWhileTheCaptureStoredLate)
{
    enum Step { SEND, HEARD };
    struct Row
    {
        const char* name;
        Step step;
        std::vector<std::uint8_t> frame;  // SEND
        std::int64_t ns;                  // when sent, or the time heard
        const char* node1;
    };
    const Row rows[] = {
        {"a StatusRequest", SEND, plkFrame(0x05, 240, 1, 0x02), 1000, "5/2@1000 5/2@1000 -"},
        // The capture reads 2000 for the answer and is preempted.
        {"an IdentRequest meanwhile", SEND, plkFrame(0x05, 240, 1, 0x01), 3000, "5/2@1000 5/1@3000 -"},
        {"the capture stores 2000 at last", HEARD, {}, 2000, "5/1@3000 5/1@3000 heard@2000"},
        {"the IdentRequest stays the first", SEND, plkFrame(0x03, 240, 1), 4000, "5/1@3000 3/0@4000 heard@2000"},
        {"the node answers both", HEARD, {}, 5000, "- - heard@5000"},
        {"a StatusRequest again", SEND, plkFrame(0x05, 240, 1, 0x02), 6000, "5/2@6000 5/2@6000 heard@5000"},
        // The capture reads 7000 and is preempted for two requests: the
        // latest stands for the first (later than the true first, so a
        // silence is never made longer than it was).
        {"an IdentRequest meanwhile", SEND, plkFrame(0x05, 240, 1, 0x01), 8000, "5/2@6000 5/1@8000 heard@5000"},
        {"and a PReq", SEND, plkFrame(0x03, 240, 1), 9000, "5/2@6000 3/0@9000 heard@5000"},
        {"the capture stores 7000 at last", HEARD, {}, 7000, "3/0@9000 3/0@9000 heard@7000"},
        {"the next request leaves it first", SEND, plkFrame(0x05, 240, 1, 0x02), 10000,
         "3/0@9000 5/2@10000 heard@7000"},
    };
    edrv_raw_reset_node_silence();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> frame = row.frame;
        if (row.step == SEND)
            edrv_raw_note_sent(frame.data(), static_cast<std::uint32_t>(frame.size()), row.ns);
        else
            edrv_raw_note_heard(1, row.ns);
        EXPECT_EQ(timedSilenceOf(1), row.node1);
    }
    edrv_raw_reset_node_silence();
}

// A reader preempted between any two loads of the record while the MN sends
// another request still pairs each request's time with that request's kind.
// Every IdentRequest has an odd time, every StatusRequest an even one, and
// the node is heard before each request, so the first and the latest entry
// both change with it. With the time and the kind in atomics of their own,
// a reader preempted between the two loads paired one request's time with
// the next one's kind.
namespace pairing {
constexpr std::uint8_t kNode = 7;
std::int64_t sent = 0;
int step = 0;
int preemptAt = 0;

void sendNext()
{
    ++sent;
    std::vector<std::uint8_t> frame = plkFrame(0x05, 240, kNode, (sent & 1) != 0 ? 0x01 : 0x02);
    edrv_raw_note_heard(kNode, 10 * sent - 5);
    edrv_raw_note_sent(frame.data(), static_cast<std::uint32_t>(frame.size()), 10 * sent + (sent & 1));
}

void onReadStep()
{
    if (step++ == preemptAt)
        sendNext();
}

std::string kindsOf(std::int64_t ns, std::uint8_t service)
{
    if (ns == 0)
        return "none";
    const bool fOdd = (ns & 1) != 0;
    return fOdd == (service == 0x01) ? "paired" : "time " + std::to_string(ns) + " with service " + std::to_string(service);
}
}  // namespace pairing

TEST(EdrvRaw, NodeSilenceNeverPairsOneRequestsTimeWithAnothersKind)
{
    using namespace pairing;
    edrv_raw_reset_node_silence();
    sent = 0;
    sendNext();
    edrv_raw_set_silence_read_probe(onReadStep);
    int steps = 0;
    for (preemptAt = 0; preemptAt < 8; ++preemptAt)
    {
        SCOPED_TRACE("preempted before load " + std::to_string(preemptAt + 2));
        step = 0;
        const std::int64_t before = sent;
        tEdrvNodeSilence s{};
        edrv_raw_get_node_silence(kNode, &s);
        steps = std::max(steps, step);
        EXPECT_EQ(kindsOf(s.firstUnansweredNs, s.firstUnansweredService), "paired");
        EXPECT_EQ(kindsOf(s.lastAskedNs, s.lastAskedService), "paired");
        if (sent == before)
            break;  // past the reader's last load
    }
    edrv_raw_set_silence_read_probe(nullptr);
    EXPECT_GE(steps, 2) << "the reader was preempted between its loads";
    edrv_raw_reset_node_silence();
}

// A reader preempted between two loads of the record while the capture
// reads the node's answer never pairs the request with a capture position
// past that answer: the silence watch would count the answered request as
// unanswered for as far as the capture had read. The position is read
// first; read last, it came out past an answer the record did not hold yet.
namespace position {
constexpr std::uint8_t kNode = 9;
std::int64_t answerNs = 0;
int step = 0;
int preemptAt = 0;

// The capture reads the answer: its sender noted first, then the position.
void onReadStep()
{
    if (step++ != preemptAt)
        return;
    edrv_raw_note_heard(kNode, answerNs);
    edrv_setWireSeenNs(answerNs);
}
}  // namespace position

TEST(EdrvRaw, NodeSilenceNeverCountsAnAnswerTheCaptureHadReadAsMissing)
{
    using namespace position;
    edrv_raw_reset_node_silence();
    // The position only grows, from whatever the tests before left.
    std::int64_t now = std::max<std::int64_t>(edrv_getWireSeenNs(), 1000) + 1000;
    edrv_raw_set_silence_read_probe(onReadStep);
    int steps = 0;
    for (preemptAt = 0; preemptAt < 8; ++preemptAt)
    {
        SCOPED_TRACE("preempted before load " + std::to_string(preemptAt + 2));
        // A StatusRequest, the capture caught up with it, the answer on its way.
        std::vector<std::uint8_t> request = plkFrame(0x05, 240, kNode, 0x02);
        edrv_raw_note_sent(request.data(), static_cast<std::uint32_t>(request.size()), now);
        edrv_setWireSeenNs(now);
        answerNs = now + 100;
        step = 0;
        tEdrvNodeSilence s{};
        edrv_raw_get_node_silence(kNode, &s);
        steps = std::max(steps, step);
        if (s.firstUnansweredNs != 0)
            EXPECT_LT(s.captureSeenNs, answerNs) << "request @" << s.firstUnansweredNs << " unanswered, heard @"
                                                 << s.lastHeardNs << ", yet the capture read past its answer";
        const bool fPast = step <= preemptAt;
        // Whatever was read, the record now holds the answer.
        edrv_raw_note_heard(kNode, answerNs);
        edrv_setWireSeenNs(answerNs);
        now = answerNs + 1000;
        if (fPast)
            break;  // past the reader's last load
    }
    edrv_raw_set_silence_read_probe(nullptr);
    EXPECT_GE(steps, 3) << "the reader was preempted between its loads";
    edrv_raw_reset_node_silence();
}

} // namespace
