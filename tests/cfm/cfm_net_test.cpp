// The configuration manager against the simulated device on the test
// network: the MN's concise configuration holds the node's own, which is
// downloaded at boot-up (restore, reset, entries, store, cycle length,
// reset); the device then holds the values. A refused entry ends with the
// node's configuration error. Remote reads through the API complete with
// the caller's argument; while the download runs they are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/user/api.h"

#include "stack/common/sdodefs.h"
#include "stack/user/apiservices.h"
#include "stack/user/nmtmnu.h"
#include "support/nettest.h"
#include "support/stackrecorder.h"
#include "tests/ctrlu/testcdc.h"
#include "engine/stackinit.h"
#include "tests/simcn/mn_client.h"

namespace
{

using namespace std::chrono_literals;

// Shared between onEvent, which runs on the stack's event thread, and the test body; every vector
// here is read and written only under the recorder's lock, and waiters are woken through its
// changed condition.
struct Seen : testsupport::NodeEventRecorder<Seen, 20000>
{
    // Node command of each configuration result event, in arrival order, so a test can compare a
    // whole boot-up's sequence at once.
    std::vector<std::uint32_t> cfmResults;
    std::vector<decltype(tPlkApiEventArg::sdoInfo)> sdo;
    // Return code of the read attempted in each progress event; the first test expects every entry
    // to be kErrorSdoChannelInUse.
    std::vector<tPlkError> readsWhileDownloading;
    std::vector<std::uint32_t> boots;
    std::vector<std::uint32_t> userValues;
    // Each PDO change event flattened in the order activated, transmit, node, mapping index,
    // object count, so a sequence compares with one EXPECT_EQ.
    std::vector<std::array<std::uint32_t, 5>> pdoChanges;
};

// onEvent ignores its own user argument and reaches the recorder through this pointer, which is
// set in SetUp and cleared in TearDown.
Seen* seen_l = nullptr;

// Answers as the test engine does, but lets the configuration manager work.
tPlkError onEvent(tPlkApiEventType eventType, const tPlkApiEventArg* pArg, void*)
{
    Seen& s = *seen_l;
    // Progress events issue their read before taking the lock and store the result under it; they
    // do not wake waiters.
    if (eventType == kPlkApiEventCfmProgress)
    {
        // The download owns the node's channel now.
        tSdoComConHdl hdl = 0;
        std::uint8_t buf[4];
        unsigned int size = sizeof(buf);
        // The return code is recorded rather than checked here, so the test body can judge every
        // attempt after the download.
        tPlkError ret = plk_readObject(&hdl, 1, 0x1000, 0, buf, &size, 2, nullptr);
        std::lock_guard<std::mutex> guard(s.lock);
        s.readsWhileDownloading.push_back(ret);
        return kErrorOk;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    // Waiters are notified while the lock is still held, so they wake only after the guard
    // releases and see the entry pushed below.
    s.changed.notify_all();
    switch (eventType)
    {
        case kPlkApiEventNmtStateChange:
            s.states.push_back(pArg->nmtStateChange.newNmtState);
            // Only the listed NMT events are accepted; any other state change is answered with
            // kErrorReject.
            switch (pArg->nmtStateChange.nmtEvent)
            {
                case 0x10: case 0x13: case 0x20: case 0x21: case 0x23: case 0x25:
                    return kErrorOk;
                default:
                    return kErrorReject;
            }
        case kPlkApiEventBoot:
            s.boots.push_back(pArg->boot.bootEvent);
            // Only the end of boot step 1 is accepted; every other boot event is rejected.
            return pArg->boot.bootEvent == kNmtBootEventBootStep1Finished ? kErrorOk : kErrorReject;
        case kPlkApiEventNode:
            // Only node 1's events are recorded, as (event, error code) pairs, but the reply below
            // applies to every node: error events are rejected, all others accepted.
            if (pArg->nodeEvent.nodeId == 1)
                s.node1.emplace_back(pArg->nodeEvent.nodeEvent, pArg->nodeEvent.errorCode);
            return pArg->nodeEvent.nodeEvent == kNmtNodeEventError ? kErrorReject : kErrorOk;
        case kPlkApiEventCfmResult:
            s.cfmResults.push_back(pArg->cfmResult.nodeCommand);
            return kErrorOk;
        case kPlkApiEventUserDef:
            s.userValues.push_back(pArg->userDefValue);
            return kErrorOk;
        case kPlkApiEventPdoChange:
        {
            const tPlkApiEventPdoChange& c = pArg->pdoChange;
            s.pdoChanges.push_back({c.fActivated, c.fTx, c.nodeId, c.mappParamIndex, c.mappObjectCount});
            return kErrorOk;
        }
        case kPlkApiEventSdo:
            s.sdo.push_back(pArg->sdoInfo);
            return kErrorOk;
        default:
            return kErrorOk;
    }
}

// Each {index, sub-index, value} triple becomes a four-byte entry; index and sub-index are cast
// down to the builder's types, so wider numbers are truncated.
std::vector<std::uint8_t> nodeCdc(std::initializer_list<std::array<std::uint32_t, 3>> entries)
{
    ctrlutest::CdcBuilder b;
    for (const auto& e : entries)
        b.add(static_cast<std::uint16_t>(e[0]), static_cast<std::uint8_t>(e[1]), e[2], 4);
    return b.bytes();
}

class CfmNet : public ::testing::Test
{
protected:
    // The recorder is published before start creates the stack, so the first callback already
    // finds it.
    void SetUp() override { seen_l = &seen_; }
    void TearDown() override
    {
        // The two flags tell stopStack which steps succeeded, since start can leave through a
        // failed ASSERT at any step; seen_l is cleared only after the stack and the simulated node
        // are stopped.
        testsupport::stopStack(created_, initialised_, HasFailure(), sim_);
        sim_.reset();
        seen_l = nullptr;
    }

    // extraMn: further entries of the MN's configuration, as {index, sub-index, value, size}.
    void start(const char* prefix, const std::vector<std::uint8_t>& node1Cdc,
               std::initializer_list<std::array<std::uint64_t, 4>> extraMn = {})
    {
        net_ = std::make_unique<testsupport::TestNet>(prefix);
        ASSERT_TRUE(net_->ok()) << net_->error();
        sim_ = std::make_unique<simcn::test::SimProcess>(*net_, std::vector<std::string>{});
        ASSERT_TRUE(sim_->ok()) << sim_->log();
        node1Cdc_ = node1Cdc;
        ctrlutest::CdcBuilder mn;
        mn.add(0x1F81, 1, 0x0000000B, 4)
            .add(0x1F8B, 1, 36, 2)
            .add(0x1F8D, 1, 36, 2)
            .add(0x1F92, 1, 4000000, 4)
            .add(0x1F8A, 2, 20000000, 4)
            .add(0x1F26, 1, 0x1234, 4)
            .add(0x1F27, 1, 0x5678, 4);
        // Extra MN entries carry a 64-bit value and an explicit size, which lets the PDO test add
        // eight-byte mapping entries.
        for (const auto& e : extraMn)
            mn.add(static_cast<std::uint16_t>(e[0]), static_cast<std::uint8_t>(e[1]), e[2], static_cast<unsigned>(e[3]));
        cdc_ = mn.bytes();
        // 0x1F22/1: a domain holding the node's configuration.
        cdc_[0] = static_cast<std::uint8_t>(cdc_[0] + 1);
        // Index 0x1F22 is stored low byte first, then sub-index 1 and a four-byte size with only
        // its low byte set from the node's configuration size.
        const std::uint8_t head[] = {0x22, 0x1F, 1, std::uint8_t(node1Cdc_.size()), 0, 0, 0};
        cdc_.insert(cdc_.end(), std::begin(head), std::end(head));
        cdc_.insert(cdc_.end(), node1Cdc_.begin(), node1Cdc_.end());

        // The string lives in the fixture, so the c_str() pointer handed to the stack record stays
        // valid while the stack runs.
        ifName_ = net_->mnIf();
        // The capture starts before the stack so the whole boot-up is on file for sentToNode1.
        cap_ = std::make_unique<testsupport::Capture>(net_->mnIf(), net_->dir() + "/mn.pcapng");
        ASSERT_TRUE(cap_->ok()) << cap_->error();
        g_plink_skip_diagnostic_node = 1;
        ASSERT_EQ(plk_initialize(), kErrorOk);
        initialised_ = true;
        tStackInitParam rec = Quarvel::EngineStackRecord(ifName_.c_str(), 40000, onEvent);
        std::uint32_t value = 0;
        unsigned int size = sizeof(value);
        // Even after a successful plk_initialize, local reads fail with kErrorStackNotInitialized
        // until plk_create.
        EXPECT_EQ(plk_readLocalObject(0x1006, 0, &value, &size), kErrorStackNotInitialized);
        ASSERT_EQ(plk_create(&rec), kErrorOk);
        created_ = true;
        // The buffer is handed over after create and before the reset, so boot-up uses it; cdc_ is
        // a member and outlives the stack.
        ASSERT_EQ(plk_setCdcBuffer(cdc_.data(), static_cast<std::uint32_t>(cdc_.size())), kErrorOk);
        // The software reset starts boot-up; start returns only once the MN has reached
        // PreOperational1.
        ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
        ASSERT_TRUE(seen_.reached(kNmtMsPreOperational1));
    }

    // SDO write requests and NMT commands the MN sent to node 1, in order.
    std::vector<std::string> sentToNode1()
    {
        // Stopping the capture lets its file be read; the tests call this once, after all traffic
        // they check.
        cap_->stop();
        std::vector<std::string> seq;
        for (const auto& row : testsupport::tsharkFields(
                 cap_->file(),
                 "epl.src == 240 && epl.dest == 1 && ((epl.asnd.svid == 5 && epl.asnd.sdo.cmd.command.id == 1 && "
                 "epl.asnd.sdo.cmd.response == 0 && epl.asnd.sdo.cmd.data.index) || epl.asnd.svid == 4)",
                 {"epl.asnd.nmtcommand.cid", "epl.asnd.sdo.cmd.data.index", "epl.asnd.sdo.cmd.data.subindex"}))
        {
            // An NMT row gives "nmt <command>", an SDO row gives "sdo index/sub-index" with an
            // empty sub-index shown as 0x00, and shorter rows give nothing.
            std::string item = row.size() > 0 && !row[0].empty() ? "nmt " + row[0]
                               : row.size() > 2 ? "sdo " + row[1] + "/" + (row[2].empty() ? "0x00" : row[2])
                                                                : "";
            // Consecutive equal items collapse, so two frames writing 0x1020/1 back to back yield
            // one "sdo 0x1020/0x01".
            if (!item.empty() && (seq.empty() || seq.back() != item))
                seq.push_back(item);
        }
        return seq;
    }

    Seen seen_;
    std::vector<std::uint8_t> cdc_;
    std::vector<std::uint8_t> node1Cdc_;
    std::string ifName_;
    std::unique_ptr<testsupport::TestNet> net_;
    std::unique_ptr<simcn::test::SimProcess> sim_;
    std::unique_ptr<testsupport::Capture> cap_;
    // Set as each start step succeeds, so TearDown undoes only completed steps.
    bool initialised_ = false;
    bool created_ = false;
};

} // namespace

TEST_F(CfmNet, DownloadsTheNodeConfiguration)
{
    QUARVEL_REQUIRE_ROOT();
    start("cfmok", nodeCdc({{0x1020, 1, 0x1234}, {0x1020, 2, 0x5678}}));
    ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventConfDone));
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        for (const auto& ev : seen_.node1)
        {
            EXPECT_NE(ev.first, static_cast<std::uint32_t>(kNmtNodeEventError)) << std::hex << ev.second;
        }
        // The first boot-up reports restored before reset, and nothing else.
        EXPECT_EQ(seen_.cfmResults,
                  (std::vector<std::uint32_t>{kNmtNodeCommandConfRestored, kNmtNodeCommandConfReset}));
        // Non-empty proves at least one progress event tried the read while the download ran.
        ASSERT_FALSE(seen_.readsWhileDownloading.empty());
        for (tPlkError ret : seen_.readsWhileDownloading)
            EXPECT_EQ(ret, kErrorSdoChannelInUse);
    }

    // The device holds the values; a remote read completes with the caller's argument.
    tSdoComConHdl hdl = 0;
    std::uint8_t value[4] = {};
    unsigned int size = sizeof(value);
    int userArg = 0;
    // The read is deferred; its completion arrives as an SDO event carrying this handle and the
    // caller's argument.
    ASSERT_EQ(plk_readObject(&hdl, 1, 0x1020, 1, value, &size, 2, &userArg), kErrorTaskDeferred);
    ASSERT_TRUE(seen_.waitFor([](Seen& s) { return !s.sdo.empty(); }, 5000ms));
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        EXPECT_EQ(seen_.sdo[0].sdoComConHdl, hdl);
        EXPECT_EQ(seen_.sdo[0].sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(seen_.sdo[0].pUserArg, &userArg);
        EXPECT_EQ(seen_.sdo[0].transferredBytes, 4u);
    }
    // Bytes arrive little-endian: 0x34, 0x12 give 0x1234, the value the download wrote.
    EXPECT_EQ(value[0] | value[1] << 8, 0x1234);
    const std::uint8_t newTime[] = {0x9A, 0x78, 0, 0};
    // Bytes 0x9A, 0x78 write 0x789A to sub-index 2; its completion is the second SDO event.
    ASSERT_EQ(plk_writeObject(&hdl, 1, 0x1020, 2, newTime, 4, 2, &userArg), kErrorTaskDeferred);
    ASSERT_TRUE(seen_.waitFor([](Seen& s) { return s.sdo.size() == 2; }, 5000ms));
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        EXPECT_EQ(seen_.sdo[1].sdoComConState, kSdoComTransferFinished);
        EXPECT_EQ(seen_.sdo[1].pUserArg, &userArg);
    }
    // The channel is freed only after both transfers have completed.
    EXPECT_EQ(plk_freeSdoChannel(hdl), kErrorOk);
    // A user event comes back through the stack's event thread.
    ASSERT_EQ(plk_postUserEvent(0x1234), kErrorOk);
    EXPECT_TRUE(seen_.waitFor([](Seen& s) { return s.userValues == std::vector<std::uint32_t>{0x1234}; }, 2000ms));
    // Local objects of the MN: the node's state as the MN sees it.
    std::uint8_t state = 0;
    size = 1;
    EXPECT_EQ(plk_readLocalObject(0x1F8E, 1, &state, &size), kErrorOk);
    EXPECT_EQ(state, 0x1D);
    const std::uint8_t stampBack[] = {0x78, 0x56, 0, 0};
    ASSERT_EQ(plk_writeLocalObject(0x1F27, 1, stampBack, 4), kErrorOk);

    // The device stored the configuration with its stamp: the next boot-up
    // writes only the cycle length.
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        // Cleared so the second boot-up's events are compared alone; the capture keeps both
        // boot-ups for sentToNode1.
        seen_.node1.clear();
        seen_.cfmResults.clear();
    }
    ASSERT_EQ(plk_execNmtCommand(kNmtEventSwReset), kErrorOk);
    ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventConfDone));
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        EXPECT_EQ(seen_.cfmResults, (std::vector<std::uint32_t>{kNmtNodeCommandConfReset}));
    }

    // First boot-up: restore, reset, entries in order, store, cycle length,
    // reset. Second: cycle length, reset.
    std::vector<std::string> sent = sentToNode1();
    // The first boot-up must open the sequence; the last two items come from the second boot-up,
    // and a single restore write shows the second skipped it.
    std::vector<std::string> firstBoot = {"sdo 0x1011/0x01", "nmt 0x28",        "sdo 0x1020/0x01", "sdo 0x1020/0x02",
                                          "sdo 0x1010/0x01", "sdo 0x1006/0x00", "nmt 0x2a"};
    ASSERT_GE(sent.size(), firstBoot.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + firstBoot.size()), firstBoot);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
              (std::vector<std::string>{"sdo 0x1006/0x00", "nmt 0x2a"}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "sdo 0x1011/0x01"), 1);
}

TEST_F(CfmNet, RefusedEntryEndsWithConfigurationError)
{
    QUARVEL_REQUIRE_ROOT();
    // 0x1000 (device type) is read-only on the device.
    start("cfmerr", nodeCdc({{0x1020, 1, 0x1234}, {0x1000, 0, 7}}));
    // Waits with the recorder's default timeout until any node 1 error has been seen.
    ASSERT_TRUE(seen_.waitFor([](Seen& s) {
        for (const auto& ev : s.node1)
            if (ev.first == kNmtNodeEventError)
                return true;
        return false;
    }));
    std::lock_guard<std::mutex> guard(seen_.lock);
    // The last configuration result must be the error command, whatever came before it.
    EXPECT_EQ(seen_.cfmResults.back(), static_cast<std::uint32_t>(kNmtNodeCommandConfErr));
    for (const auto& ev : seen_.node1)
    {
        if (ev.first == kNmtNodeEventError)
        {
            // Every error event for node 1 must carry the verify error code.
            EXPECT_EQ(ev.second, E_NMT_BPO1_CF_VERIFY);
        }
    }
}

TEST_F(CfmNet, TransmitPdoOfTheMnSetsThePreqSize)
{
    QUARVEL_REQUIRE_ROOT();
    // Transmit PDO 0 to node 1: two bytes of 0xA4C0.
    start("cfmpdo", nodeCdc({}),
          {{0x1800, 1, 1, 1}, {0x1A00, 1, 0x000800000001A4C0ull, 8}, {0x1A00, 2, 0x000800080002A4C0ull, 8},
           {0x1A00, 0, 2, 1}});
    ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventConfDone));
    ASSERT_TRUE(seen_.waitFor([](Seen& s) {
        return std::count(s.boots.begin(), s.boots.end(), kNmtBootEventBootStep1Finished) > 0;
    }));
    // The NMT event moves the MN on to PreOperational2, where its transmit PDO becomes active.
    ASSERT_EQ(plk_execNmtCommand(kNmtEventTimerMsPreOp2), kErrorOk);
    ASSERT_TRUE(seen_.reached(kNmtMsPreOperational2));
    // Half a second of cycles gives the capture PReq frames to count.
    std::this_thread::sleep_for(500ms);
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        // Exactly one PDO change event: activated, transmit, node 1, mapping 0x1A00, two objects.
        EXPECT_EQ(seen_.pdoChanges, (std::vector<std::array<std::uint32_t, 5>>{{1, 1, 1, 0x1A00, 2}}));
    }
    cap_->stop();
    // At least one PReq to node 1 has size 2 and none has any other size.
    EXPECT_GT(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 3 && epl.dest == 1 && epl.preq.size == 2"), 0);
    EXPECT_EQ(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 3 && epl.dest == 1 && epl.preq.size != 2"), 0);
}
