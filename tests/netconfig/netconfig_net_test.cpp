// The MN boots the simulated device from the configuration built out of the
// MN's and the device's XDDs: the configuration manager downloads the node's
// configuration and the device then holds the XDD's actual values. The read
// list is walked by SDO against the running device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "device/network.h"
#include "device/objectdictionary.h"
#include "device/odtestobjects.h"
#include "stack/common/sdodefs.h"
#include "stack/user/api.h"
#include "stack/user/apiservices.h"
#include "stack/user/nmtmnu.h"
#include "support/nettest.h"
#include "support/stackrecorder.h"
#include "engine/stackanswers.h"
#include "engine/stackinit.h"
#include "tests/simcn/mn_client.h"

namespace
{

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Cycle time in milliseconds; bootFrom hands it to the configuration builder as is and to the
// stack as kCycleMs * 1000 = 10000, the value the first test then expects in 0x1006 on both the MN
// and the device.
constexpr std::uint32_t kCycleMs = 10;
const char* const kMnXdd = "00000000_POWERLINK_CiA302-4_MN.xdd";   // beside the test binary

// Records what onEvent sees: besides the base's MN states and node-1 events it keeps boot events,
// the CFM's node commands and SDO completions, each appended under the base's lock.
struct Seen : testsupport::NodeEventRecorder<Seen, 30000>
{
    std::vector<std::uint32_t> boots;
    std::vector<std::uint32_t> cfmResults;
    std::vector<decltype(tPlkApiEventArg::sdoInfo)> sdo;

    bool boot(std::uint32_t event)
    {
        // Succeeds once the event has been recorded at least once, in any position, so earlier
        // boot events do not disturb it; false when waitFor gives up.
        return waitFor([event](Seen& s) { return std::find(s.boots.begin(), s.boots.end(), event) != s.boots.end(); });
    }
};

// onEvent reaches the fixture's recorder only through this pointer, which SetUp sets before any
// stack exists and TearDown clears after the stack has been stopped.
Seen* seen_l = nullptr;

// The engine's answers, except that the configuration manager does its work.
tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    Seen& s = *seen_l;
    std::lock_guard<std::mutex> guard(s.lock);
    // Waiters are woken while the lock is still held, so they can only test their predicate after
    // this event has been appended and the guard released.
    s.changed.notify_all();
    switch (eventType)
    {
        case kPlkApiEventNmtStateChange:
            s.states.push_back(pArg->nmtStateChange.newNmtState);
            return Quarvel::StateChangeAnswer(pArg->nmtStateChange.nmtEvent);
        case kPlkApiEventBoot:
            s.boots.push_back(pArg->boot.bootEvent);
            return Quarvel::BootEventAnswer(pArg->boot.bootEvent);
        case kPlkApiEventNode:
            // Only node 1 is recorded; events of any other node get kErrorOk without being stored.
            if (pArg->nodeEvent.nodeId != 1)
                return kErrorOk;
            // The state rides in the error code's place for state events.
            s.node1.emplace_back(pArg->nodeEvent.nodeEvent, pArg->nodeEvent.nodeEvent == kNmtNodeEventNmtState
                                                                ? static_cast<std::uint16_t>(pArg->nodeEvent.nmtState)
                                                                : pArg->nodeEvent.errorCode);
            return Quarvel::NodeEventAnswer(pArg->nodeEvent.nodeEvent, false);
        case kPlkApiEventCfmResult:
            s.cfmResults.push_back(pArg->cfmResult.nodeCommand);
            return kErrorOk;
        case kPlkApiEventSdo:
            s.sdo.push_back(pArg->sdoInfo);
            return kErrorOk;
        default:
            return kErrorOk;
    }
}

std::string readFile(const std::string& path)
{
    // A path that cannot be opened gives an empty string, which then fails the anchor search in
    // the first test.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::uint64_t littleEndian(const Bytes& bytes)
{
    std::uint64_t value = 0;
    // Walks from the last of at most eight bytes down to the first, so bytes[0] ends lowest:
    // {0x20, 0x4E, 0, 0} gives 0x4E20 = 20000. Bytes past the eighth are ignored, and an empty
    // vector gives 0.
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// Each test creates net_ first; bootFrom then builds the configuration, starts the simulator and
// the stack and drives the MN to Operational, and sdoRead queries node 1. TearDown frees the SDO
// channel and stops whatever part of the stack was started.
class NetConfig : public ::testing::Test
{
protected:
    void SetUp() override { seen_l = &seen_; }
    void TearDown() override
    {
        // hdl_ is passed to plk_readObject by address and is freed here only when a read has set
        // it.
        if (hdl_ != 0)
            plk_freeSdoChannel(hdl_);
        // created_ and initialised_ tell stopStack how far startup got, so a test that failed
        // inside bootFrom still shuts down what it started.
        testsupport::stopStack(created_, initialised_, HasFailure(), sim_);
        sim_.reset();
        seen_l = nullptr;
    }

    // Builds the configuration from the XDDs, boots the device with it to
    // Operational. cnXdd: the device's description as the configuration
    // sees it (the simulator runs from its own).
    void bootFrom(const std::string& cnXdd)
    {
        ASSERT_TRUE(network_.SetMNDescription(kMnXdd));
        ASSERT_TRUE(network_.SetCNDescription(cnXdd));
        network_.SetNetworkCycleTime(kCycleMs);
        std::string message;
        ASSERT_EQ(network_.GenerateConciseDeviceConfiguration(message), 0) << message;
        // The stack's loader takes no copy.
        cdc_ = network_.GetConciseDeviceConfiguration();
        ASSERT_FALSE(cdc_.empty());

        // net_ must already hold the test's network: the simulator runs in it and the stack binds
        // to the MN end of the same link.
        sim_ = std::make_unique<simcn::test::SimProcess>(*net_, std::vector<std::string>{});
        ASSERT_TRUE(sim_->ok()) << sim_->log();
        ifName_ = net_->mnIf();
        // With 1 the MN starts no IdentRequest timer for node 253 (see
        // DiagnosticNodeJoinsOnlyWhenNotSkipped), so node 1 is the only node that has to come up.
        g_plink_skip_diagnostic_node = 1;
        ASSERT_EQ(plk_initialize(), kErrorOk);
        initialised_ = true;
        tStackInitParam rec = Quarvel::EngineStackRecord(ifName_.c_str(), kCycleMs * 1000, onEvent);
        ASSERT_EQ(plk_create(&rec), kErrorOk);
        created_ = true;
        // The configuration is set before the software reset that starts the boot, during which
        // node 1 is expected to report ConfDone.
        ASSERT_EQ(plk_setCdcBuffer(cdc_.data(), static_cast<std::uint32_t>(cdc_.size())), kErrorOk);
        // Each NMT command is issued only after the MN state and the node or boot event that prove
        // the previous step; a failed wait ends bootFrom through ASSERT.
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsPreOperational1));
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventConfDone));
        ASSERT_TRUE(seen_.boot(kNmtBootEventBootStep1Finished));
        ASSERT_EQ(plk_execNmtCommand(kNmtEventTimerMsPreOp2), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsPreOperational2));
        ASSERT_TRUE(seen_.boot(kNmtBootEventBootStep2Finished));
        ASSERT_EQ(plk_execNmtCommand(kNmtEventEnterReadyToOperate), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsReadyToOperate));
        ASSERT_TRUE(seen_.boot(kNmtBootEventCheckComFinish));
        ASSERT_EQ(plk_execNmtCommand(kNmtEventEnterMsOperational), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsOperational));
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, kNmtCsOperational));
        // The callback thread may still append, so the records are read under the lock: no node-1
        // Error event may have come, and the CFM must have reported exactly restore then reset.
        std::lock_guard<std::mutex> guard(seen_.lock);
        for (const auto& ev : seen_.node1)
            EXPECT_NE(ev.first, static_cast<std::uint32_t>(kNmtNodeEventError)) << std::hex << ev.second;
        EXPECT_EQ(seen_.cfmResults,
                  (std::vector<std::uint32_t>{kNmtNodeCommandConfRestored, kNmtNodeCommandConfReset}));
    }

    // One SDO read of node 1 over ASnd; the abort code (0: read, value filled).
    std::uint32_t sdoRead(std::uint16_t index, std::uint8_t subIndex, Bytes& value)
    {
        // 256 bytes is the most one read can return here; on success value is shrunk to the
        // transferred count.
        value.assign(256, 0);
        unsigned int size = static_cast<unsigned int>(value.size());
        std::size_t before;
        {
            std::lock_guard<std::mutex> guard(seen_.lock);
            // The count before the request marks where this read's completion will land in sdo.
            before = seen_.sdo.size();
        }
        tPlkError ret = plk_readObject(&hdl_, 1, index, subIndex, value.data(), &size, 2, nullptr);
        // kErrorTaskDeferred means the transfer runs on and its result arrives later as an SDO
        // event.
        EXPECT_EQ(ret, kErrorTaskDeferred);
        if (ret != kErrorTaskDeferred)
            return 0xFFFFFFFF;
        bool done = seen_.waitFor([before](Seen& s) { return s.sdo.size() > before; }, 3000ms);
        EXPECT_TRUE(done) << "no SDO completion";
        if (!done)
            return 0xFFFFFFFF;
        std::lock_guard<std::mutex> guard(seen_.lock);
        // The first completion after the recorded count is taken as this read's.
        const auto& info = seen_.sdo[before];
        if (info.sdoComConState != kSdoComTransferFinished)
            return info.abortCode != 0 ? info.abortCode : 0xFFFFFFFE;
        value.resize(info.transferredBytes);
        return 0;
    }

    Seen seen_;
    Quarvel::Network network_;
    std::vector<std::uint8_t> cdc_;
    std::string ifName_;
    tSdoComConHdl hdl_ = 0;
    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<simcn::test::SimProcess> sim_;
    bool initialised_ = false;
    bool created_ = false;
};

// Actual values added to the device's XDD: each lands in its object.
struct ActualValue
{
    // Must occur exactly once in the XDD; the actualValue attribute is inserted right after it.
    const char* anchor;   // unique attribute text of the object in the XDD
    const char* actual;
    std::uint16_t index;
    std::uint8_t subIndex;
    // Little-endian bytes of the value, e.g. 20000 = 0x4E20 gives {0x20, 0x4E, 0, 0}; strings are
    // their characters without a terminator.
    Bytes expected;       // as read by SDO
};

TEST_F(NetConfig, DeviceHoldsTheActualValuesOfItsXddAfterTheDownload)
{
    QUARVEL_REQUIRE_ROOT();
    net_ = std::make_unique<testsupport::TestNet>("ncfact");
    ASSERT_TRUE(net_->ok()) << net_->error();
    // 0x005B8D80 reads back as {0x80, 0x8D, 0x5B, 0}; the cycle-length entry sets 30000 but
    // expects 0x2710 = 10000, the generated kCycleMs * 1000.
    const std::vector<ActualValue> cases = {
        {"name=\"SDO_SequLayerTimeout_U32\"", "20000", 0x1300, 0, {0x20, 0x4E, 0, 0}},
        {"name=\"NMT_CNBasicEthernetTimeout_U32\"", "0x005B8D80", 0x1F99, 0, {0x80, 0x8D, 0x5B, 0}},
        {"name=\"NMT_HostName_VSTR\"", "netconfig-cn", 0x1F9A, 0,
         Bytes{'n', 'e', 't', 'c', 'o', 'n', 'f', 'i', 'g', '-', 'c', 'n'}},
        // The generated cycle length wins over an actual value.
        {"name=\"NMT_CycleLen_U32\"", "30000", 0x1006, 0, {0x10, 0x27, 0, 0}},
    };
    std::string xdd = readFile(SIMCN_XDD);
    for (const ActualValue& c : cases)
    {
        const std::size_t at = xdd.find(c.anchor);
        ASSERT_NE(at, std::string::npos) << c.anchor;
        // A second hit would make the insert position ambiguous, so the anchor must not appear
        // again after the first.
        ASSERT_EQ(xdd.find(c.anchor, at + 1), std::string::npos) << c.anchor;
        xdd.insert(at + std::strlen(c.anchor), std::string(" actualValue=\"") + c.actual + "\"");
    }
    const std::string cnXdd = net_->dir() + "/cn.xdd";
    std::ofstream(cnXdd) << xdd;

    bootFrom(cnXdd);
    // ASSERTs inside bootFrom only leave the helper, so the test has to stop here itself.
    if (HasFatalFailure())
        return;
    for (const ActualValue& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        Bytes value;
        ASSERT_EQ(sdoRead(c.index, c.subIndex, value), 0u);
        EXPECT_EQ(value, c.expected);
    }
    // The device's own view agrees (its control socket, wire bytes).
    EXPECT_EQ(lower(sim_->control("od get 1300 00")), "ok 204e0000");
    // The MN runs with its part of the built configuration.
    const std::array<std::uint32_t, 3> local[] = {
        {0x1006, 0, kCycleMs * 1000}, {0x1F81, 1, 0x80000003}, {0x1C09, 1, 31}};
    for (const auto& l : local)
    {
        std::uint32_t value = 0;
        unsigned int size = sizeof(value);
        // Each row is index, sub-index and the expected 32-bit value, read from the MN's own
        // dictionary rather than by SDO.
        EXPECT_EQ(plk_readLocalObject(l[0], l[1], &value, &size), kErrorOk) << std::hex << l[0];
        EXPECT_EQ(value, l[2]) << std::hex << l[0] << "/" << l[1];
    }
}

// Each entry of the read list read from the running device: what the list
// expects is what the device answers.
TEST_F(NetConfig, ReadListEntriesReadBackBySdoAsTheListExpects)
{
    QUARVEL_REQUIRE_ROOT();
    net_ = std::make_unique<testsupport::TestNet>("ncfread");
    ASSERT_TRUE(net_->ok()) << net_->error();
    bootFrom(SIMCN_XDD);
    if (HasFatalFailure())
        return;

    Quarvel::ODTestObjects* list = Quarvel::ObjectDictionary::ReadODTestObjects();
    // The list is filled from the built network's dictionary objects; it must be valid and
    // non-empty, or the loop below proves nothing.
    list->UpdateTestObjects(network_.GetDictionaryObjects(), network_);
    ASSERT_TRUE(list->valid);
    ASSERT_FALSE(list->entries.empty());
    int compared = 0;
    for (const Quarvel::FailedOdEntry* entry : list->entries)
    {
        const Quarvel::FailedOdEntry& e = *entry;
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << e.index << "/0x" << int(e.subIndex));
        Bytes value;
        // Every entry is read; the expected outcome is chosen in order: index missing from the
        // device XDD, sub-index missing, write-only, then a readable value.
        const std::uint32_t abort = sdoRead(e.index, e.subIndex, value);
        if (!e.indexExistsInDeviceXdd)
        {
            EXPECT_EQ(abort, 0x06020000u);
            continue;
        }
        if (!e.existsInDeviceXdd)
        {
            EXPECT_EQ(abort, 0x06090011u);
            continue;
        }
        if (e.odAccessType == "wo")
        {
            EXPECT_EQ(abort, 0x06010001u);
            continue;
        }
        // An empty slot of the error history has no data; the list leaves
        // the history uncompared, the device answers the read with an abort.
        if (e.index == 0x1003 && e.subIndex > 0 && abort == 0x08000024u)
            continue;
        if (abort != 0)
        {
            ADD_FAILURE() << std::hex << "readable entry refused with 0x" << abort;
            continue;
        }
        // Entries the list does not compare, those without a default and those of type 0x0F only
        // have to be readable.
        if (!e.cmpDefValueToActValue || e.defaultValue.empty() || e.dataType == 0x0F)
            continue;
        ++compared;
        // Types 0x09 to 0x0B are compared as text; a type-0x01 default written as true or false as
        // 1 or 0; anything else as a number, where strtoull with base 0 takes decimal, 0x-hex or
        // leading-zero octal.
        if (e.dataType == 0x09 || e.dataType == 0x0A || e.dataType == 0x0B)
            EXPECT_EQ(std::string(value.begin(), value.end()), e.defaultValue);
        else if (e.dataType == 0x01 && (e.defaultValue == "true" || e.defaultValue == "false"))
            EXPECT_EQ(littleEndian(value), e.defaultValue == "true" ? 1u : 0u);
        else
            EXPECT_EQ(littleEndian(value), std::strtoull(e.defaultValue.c_str(), nullptr, 0));
    }
    // Guards against a run in which every entry was skipped.
    EXPECT_GT(compared, 0);
}

} // namespace
