// The data link layer on the real driver, timers and kernel event thread,
// against the simulated CN on the test network, judged by tshark on the
// tester's end: reduced cycle of SoA frames, identification of node 1, then
// the full cycle with PReq and PRes. The states come from the test as the
// NMT kernel module would give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mnconfig.h"
#include "stack/kernel/dllk.h"
#include "stack/kernel/dllkcal.h"
#include "stack/kernel/dllkinternal.h"
#include "stack/kernel/eventk.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"
#include "stack/os/hrestimer.h"
#include "support/nettest.h"
#include "support/stallwatch.h"

namespace
{

using namespace std::chrono_literals;

constexpr std::uint32_t kCycleUs = 20000;
constexpr std::uint32_t kSlotTimeoutNs = 15000000;

std::atomic<int> lossesOfPres_l{0};

tPlkError countErrors(const tStackEvent* pEvent)
{
    tDllErrorRecord record{};
    if (pEvent->eventArgSize >= sizeof(record))
        std::memcpy(&record, pEvent->pEventArg, sizeof(record));
    if (record.errorFlags == kDllErrMnCnLossPres)
        ++lossesOfPres_l;
    return kErrorOk;
}

class DllNet : public ::testing::Test
{
protected:
    void toState(tNmtState newState)
    {
        tEventNmtStateChange change{newState, state_, 0, {}};
        tStackEvent event{};
        event.eventType = EventTypeNmtStateChange;
        event.eventSink = EventSinkDllk;
        event.eventArgSize = sizeof(change);
        event.pEventArg = &change;
        ASSERT_EQ(dllk_process(&event), kErrorOk);
        state_ = newState;
    }

    void startKernel(const std::string& ifName)
    {
        ASSERT_EQ(eventk_init(), kErrorOk);
        ASSERT_EQ(hrestimer_init(), kErrorOk);
        ASSERT_EQ(edrvcyclic_init(), kErrorOk);
        ASSERT_EQ(dllkcal_init(), kErrorOk);
        ASSERT_EQ(dllk_init(), kErrorOk);
        eventk_registerHandler(EventSinkErrk, countErrors);
        tEdrvStartParam param{};
        param.pfnRxHandler = dllkframe_processFrameReceived;
        param.pDevName = ifName.c_str();
        ASSERT_EQ(edrv_init(&param), kErrorOk);
        fStarted_ = true;

        tDllConfigRecord config = DllTest::mnConfig(kCycleUs, kSlotTimeoutNs);
        ASSERT_EQ(dllk_config(&config), kErrorOk);
        tDllNodeInfo node{1, 36, 36, 4000000};
        ASSERT_EQ(dllk_configNode(&node), kErrorOk);
        for (std::uint8_t service : {kAsndServiceIdentResponse, kAsndServiceStatusResponse})
            ASSERT_EQ(dllk_setAsndServiceIdFilter(service, kDllAsndFilterAny), kErrorOk);
    }

    void TearDown() override
    {
        if (!fStarted_)
            return;
        dllk_exit();
        edrv_exit();
        edrvcyclic_exit();
        hrestimer_exit();
        dllkcal_exit();
        eventk_exit();
        eventk_registerHandler(EventSinkErrk, nullptr);
    }

    bool nodeMacKnown()
    {
        std::uint8_t mac[6] = {};
        dllk_getCnMacAddress(1, mac);
        return std::any_of(std::begin(mac), std::end(mac), [](std::uint8_t b) { return b != 0; });
    }

    tNmtState state_ = kNmtGsOff;
    bool fStarted_ = false;
};

double toDouble(const std::string& text)
{
    return text.empty() ? 0.0 : std::stod(text);
}

TEST_F(DllNet, ReducedCycleIdentifiesTheNodeAndFullCyclePollsIt)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("dllk");
    ASSERT_TRUE(net.ok()) << net.error();
    // On the tester's end: the simulated node's own frames do not show on its end.
    testsupport::Capture cap(net.mnIf(), net.dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD}, net.name(),
                             net.dir() + "/simcn.log");

    startKernel(net.mnIf());
    lossesOfPres_l = 0;
    for (tNmtState state : {kNmtGsInitialising, kNmtGsResetApplication, kNmtGsResetCommunication,
                            kNmtGsResetConfiguration, kNmtMsNotActive, kNmtMsPreOperational1})
        toState(state);
    ASSERT_EQ(dllk_postEvent(EventTypeDllkStartReducedCycle), kErrorOk);
    // The start of the reduced cycle empties the request rings: ask after it.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (dllk_getDllState() != kDllStateMnReducedCycle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF), kErrorOk);

    // Ten SoA frames without invitation, then the IdentRequest; asked again
    // while unanswered, as the NMT MN module does, in case the node started late.
    deadline = std::chrono::steady_clock::now() + 5s;
    auto nextAsk = std::chrono::steady_clock::now() + 500ms;
    while (!nodeMacKnown() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(5ms);
        if (std::chrono::steady_clock::now() >= nextAsk)
        {
            dllkcal_issueRequest(kSoaServiceIdentRequest, 1, 0xFF);
            nextAsk += 300ms;
        }
    }
    if (!nodeMacKnown())
    {
        cap.stop();
        std::string wire;
        for (const auto& row : testsupport::tsharkFields(cap.file(), "", {"frame.time_relative", "epl.mtyp",
                                                                          "epl.src", "epl.dest", "epl.soa.svid"}))
        {
            for (const auto& field : row)
                wire += field + " ";
            wire += "\n";
        }
        FAIL() << "no IdentResponse; simulator log:\n" << sim.log() << "\nwire:\n" << wire;
    }

    // The PReq's delay after the SoC is the MN's, except where the machine
    // itself did not run (a paused virtual machine, a processor held in the
    // kernel): such cycles are set aside, and the cycle runs longer to make
    // up for them.
    testsupport::StallWatch watch;
    tDllNodeOpParam op{1, kDllNodeOpTypeIsochronous};
    ASSERT_EQ(dllk_addNode(&op), kErrorOk);
    toState(kNmtMsPreOperational2);
    auto node1State = [] {
        tDllkLock lock;
        return dllkInstance_g.aNodeInfo[0].nmtState;
    };
    deadline = std::chrono::steady_clock::now() + 3s;
    while (node1State() != kNmtCsPreOperational2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    if (!watch.stalls().empty())
        std::this_thread::sleep_for(700ms);
    EXPECT_EQ(node1State(), kNmtCsPreOperational2) << "PRes state of node 1";
    EXPECT_EQ(dllk_getDllState(), kDllStateMnFullCycle);
    toState(kNmtGsResetCommunication);
    cap.stop();
    watch.stop();

    auto rows = testsupport::tsharkFields(cap.file(), "", {"frame.time_relative", "epl.mtyp", "epl.src", "epl.dest",
                                                          "epl.soa.svid", "epl.pres.stat", "frame.time_epoch"});
    ASSERT_FALSE(rows.empty()) << testsupport::tsharkExperts(cap.file());

    // Reduced cycle: SoA frames only, one slot time-out apart, the first ten
    // inviting nobody.
    std::vector<double> soaTimes;
    std::vector<std::string> soaServices;
    std::size_t firstSoc = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        if (row[1] == "1")
        {
            firstSoc = i;
            break;
        }
        if (row[1] == "5")
        {
            soaTimes.push_back(toDouble(row[0]));
            soaServices.push_back(row[4]);
        }
    }
    ASSERT_GE(soaTimes.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(soaServices[i], "0") << "SoA " << i;
    EXPECT_EQ(soaServices[10], "1") << "the eleventh SoA carries the IdentRequest";
    for (std::size_t i = 1; i < 10; ++i)
    {
        double gap = soaTimes[i] - soaTimes[i - 1];
        EXPECT_GT(gap, 0.013) << "SoA gap " << i;
        EXPECT_LT(gap, 0.100) << "SoA gap " << i;
    }

    // Full cycle: SoC, PReq to node 1, PRes from node 1, SoA, cycle after cycle.
    ASSERT_LT(firstSoc, rows.size());
    std::vector<double> socTimes;
    int preqs = 0;
    int presFromNode1 = 0;
    double lastSoc = 0;
    double lastSocEpoch = 0;
    std::vector<double> preqDelays;
    int setAside = 0;
    for (std::size_t i = firstSoc; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        if (row[1] == "1")
        {
            lastSoc = toDouble(row[0]);
            lastSocEpoch = toDouble(row[6]);
            socTimes.push_back(lastSoc);
        }
        else if (row[1] == "3" && row[3] == "1")
        {
            ++preqs;
            const double delay = toDouble(row[0]) - lastSoc;
            // Late mostly because the machine did not run: not the MN's delay.
            if (watch.longestStall(lastSocEpoch, toDouble(row[6])) >= delay / 2)
                ++setAside;
            else
                preqDelays.push_back(delay);
        }
        else if (row[1] == "4" && row[2] == "1")
        {
            ++presFromNode1;
        }
    }
    ASSERT_GE(socTimes.size(), 10u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < socTimes.size(); ++i)
        gaps.push_back(socTimes[i] - socTimes[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], kCycleUs / 1e6, 0.002) << "median SoC period";
    EXPECT_GE(preqs, static_cast<int>(socTimes.size()) - 2);
    EXPECT_GE(presFromNode1, preqs - 2);
    const std::string judged = std::to_string(preqDelays.size()) + " cycles judged, " + std::to_string(setAside) +
                               " set aside for the machine's stalls (" + watch.summary() + ")";
    ASSERT_GE(preqDelays.size(), 10u) << judged;
    std::sort(preqDelays.begin(), preqDelays.end());
    double preqDelay = preqDelays[preqDelays.size() / 2];
    EXPECT_GE(preqDelay, 0.0009) << "median PReq delay after SoC: at least the 1 ms floor; " << judged;
    EXPECT_LT(preqDelay, 0.005) << "median PReq delay after SoC; " << judged;
    EXPECT_LE(lossesOfPres_l.load(), 5) << "the simulated node answers every PReq";
}

} // namespace
