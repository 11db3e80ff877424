// The services of the test-case base end to end: a scripted test case run by
// quarvel-testrun's driver on the test network against the simulated
// device, judged by what the services return, the engine's logs and, where
// the wire decides, tshark on a capture of the device's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "device/datafiles.h"
#include "engine/testcasebase.h"
#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "result/failedodentry.h"
#include "result/protocolresults.h"
#include "stack/os/edrvinternal.h"
#include "stack/os/edrvraw.h"
#include "stack/user/api.h"
#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/benchcontrol.h"
#include "tests/testrun/runchecks.h"
#include "tests/testrun/testrundriver.h"
#include "tests/services/logtimes.h"
#include "tests/testrun/workdir.h"

namespace
{

namespace fs = std::filesystem;
using Quarvel::TestCaseResultBase;

// A test case whose Run the test writes; it reaches the services directly.
// Its receive hook (once attached) runs on the capture thread.
class ScriptedServices : public Quarvel::TestCaseBase
{
public:
    using Step = std::function<int(ScriptedServices&)>;
    using Receive = std::function<void(const tPlkFrame&)>;
    explicit ScriptedServices(Step run) : Quarvel::TestCaseBase("Testcase_Services", {}), m_run(std::move(run)) {}
    std::uint32_t GetResultType() const override { return Quarvel::RESULT_TYPE_GENERIC; }
    int Prepare(TestCaseResultBase&) override { return Quarvel::TC_RET_OK; }
    int Run(TestCaseResultBase&) override { return m_run(*this); }
    void Finish() override {}
    std::uint32_t OnFrameReceived(tPlkFrame* frame) override
    {
        if (m_receive)
            m_receive(*frame);
        return kEdrvRawSend;
    }
    // Set before the hooks are attached.
    void SetReceive(Receive receive) { m_receive = std::move(receive); }

private:
    Step m_run;
    Receive m_receive;
};

using testrun::EpochNow;

std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += part + " ";
    return text;
}

int CountOf(const std::string& text, const std::string& what)
{
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Epoch seconds of the debug-log lines with `text`.
std::vector<double> DebugLineTimes(const std::string& log, const std::string& text)
{
    return servicestest::LineTimes(log, text);
}

// The device's StatusResponse slots as the wire shows them: every SoA with a
// StatusRequest to node 1 opens one, its answer is the next StatusResponse of
// node 1 before the MN's next SoA, in time if within `timeoutS` of the SoA.
// The capture stamps in microseconds: an answer that near the slot's end may
// have been judged either way (`missedMaybe` counts it, `missedSure` not),
// and so may a slot the capture ends in.
struct StatusSlotsOnWire
{
    int asked = 0;
    int missedSure = 0;
    int missedMaybe = 0;
    std::string missed;  // "SoA frame 177: answered after 105.3 ms" ...
};

StatusSlotsOnWire StatusSlotsOf(const std::string& file, double timeoutS)
{
    constexpr double kStampS = 5e-6;
    StatusSlotsOnWire slots;
    auto rows = testsupport::tsharkFields(
        file, "(epl.mtyp == 5 && epl.src == 240) || (epl.mtyp == 6 && epl.src == 1 && epl.asnd.svid == 2)",
        {"frame.number", "frame.time_epoch", "epl.mtyp", "epl.soa.svid", "epl.soa.svtg"});
    // The capture writes a frame the MN sent and one it heard in the order
    // it read them, not always in the order of their time stamps.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::stod(a[1]) < std::stod(b[1]); });
    const std::string* openFrame = nullptr;
    double openedS = 0;
    for (const auto& row : rows)
    {
        const double atS = std::stod(row[1]);
        if (row[2] == "5")
        {
            if (openFrame != nullptr)
            {
                ++slots.missedSure;
                ++slots.missedMaybe;
                slots.missed += "SoA frame " + *openFrame + ": no answer before the next SoA; ";
            }
            const bool asks = !row[3].empty() && std::stoi(row[3], nullptr, 0) == kSoaServiceStatusRequest &&
                              row[4] == "1";
            openFrame = asks ? &row[0] : nullptr;
            openedS = atS;
            slots.asked += asks ? 1 : 0;
        }
        else if (openFrame != nullptr)
        {
            const double delayS = atS - openedS;
            if (delayS > timeoutS - kStampS)
            {
                ++slots.missedMaybe;
                if (delayS > timeoutS + kStampS)
                    ++slots.missedSure;
                slots.missed += "SoA frame " + *openFrame + ": answered after " + std::to_string(delayS * 1e3) +
                                " ms; ";
            }
            openFrame = nullptr;
        }
    }
    if (openFrame != nullptr)
        ++slots.missedMaybe;
    return slots;
}

class ServicesNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARVEL_REQUIRE_ROOT();
        net = std::make_unique<testsupport::TestNet>("svcnet");
        ASSERT_TRUE(net->ok()) << net->error();
        testsupport::DeviceOptions options;
        options.control = true;
        options.verbose = true;
        sim = std::make_unique<testsupport::SimDevice>(*net, SIMCN_XDD, options);
        ASSERT_TRUE(sim->Up()) << sim->Log();
        socket = sim->Socket();
        std::string error;
        workdir = testrun::MakeWorkdir(net->dir() + "/work", "", error);
        ASSERT_FALSE(workdir.empty()) << error;
        std::vector<std::string> notFound;
        ASSERT_TRUE(testrun::CopyDataFiles(Quarvel::ExecutableFolder(), workdir,
                                           {"00000000_POWERLINK_CiA302-4_MN.xdd"}, notFound, error))
            << error;
        oldCwd = fs::current_path();
        fs::current_path(workdir);
        LogDebug::Init(false, workdir);
        LogDebug::SetFilter("0x33333333");
        // The tester's end sees both sides (the device's own sends bypass
        // a capture on its end).
        cap = std::make_unique<testsupport::Capture>(net->mnIf(), net->dir() + "/mn.pcapng");
        ASSERT_TRUE(cap->ok()) << cap->error();
    }
    void TearDown() override
    {
        LogDebug::SetFilter("0");
        if (!oldCwd.empty())
            fs::current_path(oldCwd);
    }

    // Runs the scripted test case in a whole run; returns the driver's lines.
    std::string Run(ScriptedServices::Step step)
    {
        std::ostringstream out;
        auto* test = new ScriptedServices(std::move(step));
        testrun::TestRunDriver driver(
            &os, [test](Quarvel::TestCaseManagement& m) { m.AddTestCase(std::unique_ptr<Quarvel::TestCaseBase>(test)); },
            out, socket, 2000);
        driver.EnableConsoleLog(false);
        driver.SetLogFilePath(workdir);
        driver.SetNetworkInterface(net->mnIf());
        EXPECT_TRUE(driver.SetXDDFile(SIMCN_XDD));
        EXPECT_TRUE(driver.EnableTestCase("Testcase_Services", true));
        driver.Execute(280);
        cap->stop();
        // The folders go with the network: keep the capture and the logs.
        const std::string kept = "/tmp/svcnet-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code ec;
        fs::remove_all(kept, ec);
        fs::copy(workdir, kept, fs::copy_options::recursive, ec);
        fs::copy_file(cap->file(), kept + "/mn.pcapng", ec);
        fs::copy_file(net->dir() + "/sim.log", kept + "/sim.log", ec);
        return out.str();
    }
    std::string Knob(const std::string& line)
    {
        std::string error;
        return testrun::ControlCommand(socket, line, error);
    }
    std::string DebugLog()
    {
        for (const auto& entry : fs::directory_iterator(workdir))
            if (entry.path().filename().string().rfind("debug_", 0) == 0)
                return testrun::ReadFile(entry.path().string());
        return std::string();
    }
    std::vector<std::vector<std::string>> Wire(const std::string& filter, const std::vector<std::string>& fields)
    {
        return testsupport::tsharkFields(cap->file(), filter, fields);
    }

    Quarvel::OSWrapper os;
    std::unique_ptr<testsupport::TestNet> net;
    std::unique_ptr<testsupport::SimDevice> sim;
    std::unique_ptr<testsupport::Capture> cap;
    std::string socket, workdir;
    fs::path oldCwd;
};

// Every rung of the ladder up to a stopped device under an operational MN,
// the request that finds both already there, the StatusResponse capture, and
// a stack restart: the states on the wire in the ladder's order, and SDO
// writes to the device only while the MN configures it.
TEST_F(ServicesNet, LadderStatusFrameAndRestart)
{
    int forced = -1, again = -1, ladder = -1, status = -1, restart = -1, after = -1;
    long long latency = 0;
    std::vector<std::uint8_t> frame;
    double ladderStart = 0, ladderEnd = 0;
    Run([&](ScriptedServices& t) {
        forced = t.SetToPreConditionState(0x1D, 0x1D, true);
        again = t.SetToPreConditionState(0x1D, 0x1D, false);
        auto captured = std::make_unique<tPlkFrame>();
        status = t.GetStatusFrm(captured.get(), &latency);
        const auto* b = reinterpret_cast<const std::uint8_t*>(captured.get());
        frame.assign(b, b + 60);
        ladderStart = EpochNow();
        ladder = t.SetToPreConditionState(0xFD, 0x4D, false);
        ladderEnd = EpochNow();
        restart = t.RestartStack();
        after = t.SetToPreConditionState(0x1D, 0x1D, true);
        return Quarvel::TC_RET_OK;
    });
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(frame.size(), 60u);
    EXPECT_EQ(frame[14], 0x06);
    EXPECT_EQ(frame[16], 1);
    EXPECT_EQ(frame[17], 0x02);
    EXPECT_EQ(frame[20], 0x1D);
    EXPECT_GT(latency, 0);
    EXPECT_LT(latency, 40000000);
    EXPECT_EQ(ladder, 0);
    EXPECT_EQ(restart, 0);
    EXPECT_EQ(after, 0);

    const std::string log = DebugLog();
    EXPECT_EQ(DebugLineTimes(log, "MN/DUT are already in expected state").size(), 1u);
    EXPECT_GE(DebugLineTimes(log, "MN stack re-created").size(), 2u);

    // The commands of the ladder, in its order.
    char window[128];
    // The device's last answer may come within a millisecond of the end.
    std::snprintf(window, sizeof(window), "frame.time_epoch >= %.6f && frame.time_epoch <= %.6f", ladderStart,
                  ladderEnd + 0.2);
    std::vector<std::string> commands;
    for (const auto& row : Wire(std::string(window) + " && epl.src == 240 && epl.asnd.svid == 4",
                                {"epl.asnd.nmtcommand.cid"}))
        if (!row.empty() && (commands.empty() || commands.back() != row[0]))
            commands.push_back(row[0]);
    testrun::ExpectInOrder(Join(commands), {"0x28 ", "0x24 ", "0x21 ", "0x22 "});
    EXPECT_EQ(commands.back(), "0x22");
    EXPECT_GT(testsupport::tsharkCount(cap->file(), std::string(window) + " && epl.src == 1 && epl.asnd.sres.stat == 0x4d"), 0);

    // SDO writes to the device only inside a configuration wait.
    const auto starts = DebugLineTimes(log, "Request kNmtNodeCommandBoot");
    std::vector<double> ends = DebugLineTimes(log, "Wait for ConfigDoneEvent done");
    const auto quiet = DebugLineTimes(log, "Failed to wait for configuration");
    ends.insert(ends.end(), quiet.begin(), quiet.end());
    std::sort(ends.begin(), ends.end());
    ASSERT_FALSE(starts.empty());
    const auto writes = Wire("epl.src == 240 && epl.dest == 1 && epl.asnd.svid == 5 && epl.asnd.sdo.cmd.command.id == 1 "
                             "&& epl.asnd.sdo.cmd.response == 0",
                             {"frame.time_epoch", "epl.asnd.sdo.cmd.data.index"});
    EXPECT_FALSE(writes.empty()) << "the configuration writes the device";
    for (const auto& w : writes)
    {
        const double at = std::stod(w.at(0));
        bool inside = false;
        for (std::size_t i = 0; i < starts.size(); ++i)
        {
            const auto end = std::lower_bound(ends.begin(), ends.end(), starts[i]);
            inside = inside || (at >= starts[i] - 0.05 && end != ends.end() && at <= *end + 0.05);
        }
        EXPECT_TRUE(inside) << "SDO write of " << (w.size() > 1 ? w[1] : "?") << " at " << w[0];
    }
}

// The NMT command check judged by the device's StatusResponses: a device
// that follows, one that ignores the command, and one that falls silent.
// The MN reports a wrong state once and, as the engine answers, does not
// reset the node, but goes on asking it: an ignored command ends at the
// retry limit, every response counted.
TEST_F(ServicesNet, NmtCommandChecks)
{
    struct Result
    {
        int status = -1, loops = -1;
        Quarvel::NmtStateInfo info;
        double start = 0;
    };
    Result pass, limit, silent;
    Run([&](ScriptedServices& t) {
        // From operational: in pre-operational 2 the MN's own
        // EnableReadyToOperate races the command under test.
        if (t.SetToPreConditionState(0xFD, 0xFD, false) != 0)
            return Quarvel::TC_RET_FAILED;
        pass.start = EpochNow();
        pass.status = t.NMTCommandReqWaitForStatusEx(0x22, 1, 0x4D, nullptr, 0, &pass.loops, 5, &pass.info);

        if (t.SetToPreConditionState(0xFD, 0x4D, false) != 0)
            return Quarvel::TC_RET_FAILED;
        Knob("knob nmt.ignore 0x23");
        limit.status = t.NMTCommandReqWaitForStatusEx(0x23, 1, 0x5D, nullptr, 0, &limit.loops, 5, &limit.info);
        Knob("knob clear");

        if (t.SetToPreConditionState(0x5D, 0x5D, false) != 0)
            return Quarvel::TC_RET_FAILED;
        Knob("knob status.ignore_in 0x4D");
        silent.start = EpochNow();
        silent.status = t.NMTCommandReqWaitForStatusEx(0x22, 1, 0x4D, nullptr, 0, &silent.loops, 5, &silent.info);
        silent.start = EpochNow() - silent.start;
        Knob("knob clear");
        return Quarvel::TC_RET_OK;
    });
    EXPECT_EQ(pass.status, 0);
    EXPECT_EQ(pass.info.actualState, 0x4D);
    EXPECT_EQ(pass.info.sentNmtCommand, 0x22);
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(limit.loops, 5);
    EXPECT_EQ(limit.info.actualState, 0x4D);
    EXPECT_EQ(limit.info.actualCycles, 5);
    EXPECT_EQ(silent.status, 1);
    EXPECT_LE(silent.loops, 1) << "at most the answer before the device stopped";
    EXPECT_NE(silent.info.actualState, 0x4D);
    EXPECT_GE(silent.start, 10.0);
    EXPECT_GE(CountOf(DebugLog(), "Wrong mntStatus=(epx:NmtCsPreOperational2,cur:NmtCsStopped)"), 1);

    // On the wire: the command to node 1, a StatusRequest to it, its answer.
    char after[64];
    std::snprintf(after, sizeof(after), "frame.time_epoch >= %.6f", pass.start);
    const auto rows = Wire(std::string(after) + " && ((epl.src == 240 && epl.dest == 1 && epl.asnd.nmtcommand.cid == 0x22)"
                           " || (epl.soa.svid == 2 && epl.soa.svtg == 1) || (epl.src == 1 && epl.asnd.svid == 2))",
                           {"epl.mtyp", "epl.asnd.sres.stat"});
    std::string sequence;
    for (const auto& r : rows)
        sequence += r.at(0) + (r.size() > 1 && !r[1].empty() ? ":" + r[1] : std::string()) + " ";
    testrun::ExpectInOrder(sequence, {"6 ", "5 ", "6:0x4d "});
}

// Restore of the defaults, and reads and writes whose abort codes reach the
// entry.
TEST_F(ServicesNet, RestoreAndSdoAccess)
{
    int restore = -1;
    struct Access
    {
        const char* name;
        bool write;
        std::uint16_t index;
        std::uint8_t sub;
        std::uint32_t abort;
        const char* value;  // valueOnDevice of a read
        int status = -1;
        std::uint32_t gotAbort = 1;
        Quarvel::FailedOdEntry entry{};
    };
    std::vector<Access> accesses = {
        {"missing object", false, 0x2FFF, 0, 0x06020000, ""},
        {"missing sub-index", false, 0x1018, 9, 0x06090011, ""},
        {"write to read-only", true, 0x1000, 0, 0x06010002, ""},
        {"cycle time", false, 0x1006, 0, 0, "00009c40"},
    };
    Run([&](ScriptedServices& t) {
        restore = t.RestoreDefaults(true);
        for (Access& a : accesses)
        {
            std::uint8_t buffer[16] = {0x12, 0x34, 0x56, 0x78};
            std::uint32_t size = 0;
            a.status = a.write ? t.WaitOnWriteSDOObject(a.index, a.sub, 2, buffer, 4, a.gotAbort, 1, nullptr, true,
                                                        &a.entry)
                               : t.WaitOnReadSDOObject(a.index, a.sub, 2, buffer, sizeof(buffer), size, a.gotAbort,
                                                       1, nullptr, true, &a.entry, 10000);
        }
        return Quarvel::TC_RET_OK;
    });
    EXPECT_EQ(restore, 0);
    const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(log, {"[INFO ] Restore Default configuration (startMaster = true)",
                                 "[INFO ] Restore Default configuration done"});
    EXPECT_EQ(testsupport::tsharkCount(cap->file(), "epl.src == 240 && epl.dest == 1 && epl.asnd.sdo.cmd.data.index == "
                                                    "0x1011 && epl.asnd.sdo.cmd.data.subindex == 1 && frame contains "
                                                    "6c:6f:61:64"),
              1);
    for (const Access& a : accesses)
    {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.gotAbort, a.abort);
        EXPECT_EQ(a.entry.sdoAbortCode, a.abort);
        EXPECT_EQ(a.entry.index, a.index);
        if (!a.write)
            EXPECT_EQ(a.entry.valueOnDevice, a.value);
        else
            EXPECT_EQ(a.entry.valueToWrite, "78563412");
    }
}

// A tester that reads late never blames the device. The MN in
// PRE_OPERATIONAL_1 asks the device for its status while the test reads and
// writes objects, the restore write among them; the device answers at once.
// The capture thread is held back, as a busy machine keeps it from running,
// past the slot's time-out: three times with the device's StatusResponse
// unread (its receive hook waits 250 ms, past the old 50 ms grace), twice
// with everything unread for 800 ms (edrv_holdCapture; the loop-back
// watchdog completes the SoA meanwhile, so its slot runs out too). Judged by
// their wire time: the MN counts a StatusResponse missing (node event 0xF002)
// exactly where the wire shows none in its slot, and nothing is left
// unjudged. The device answers at once, but this machine may stall its
// processor past the slot now and then: only a transfer such a miss broke
// may fail.
TEST_F(ServicesNet, CaptureHeldPastTheSlotBlamesNoDevice)
{
    using namespace std::chrono_literals;
    constexpr int kHookHolds = 3;
    constexpr auto kHookHold = 250ms;
    constexpr int kCaptureHolds = 2;
    constexpr auto kCaptureHold = 800ms;
    int preOp1 = -1;
    std::vector<int> statuses;
    std::atomic<int> hookHeld{0};
    std::uint32_t slotTimeoutNs = 0;
    tPlkError readTimeout = kErrorOk;
    Run([&](ScriptedServices& t) -> int {
        preOp1 = t.SetToPreConditionState(0x1D, 0x1D, false);
        if (preOp1 != Quarvel::TC_RET_OK)
            return preOp1;
        unsigned int size = sizeof(slotTimeoutNs);
        readTimeout = plk_readLocalObject(0x1F8A, 2, &slotTimeoutNs, &size);
        std::atomic<bool> armed{false};
        t.SetReceive([&](const tPlkFrame& frame) {
            if (frame.messageType == kMsgTypeAsnd && frame.srcNodeId == 1 &&
                frame.data.asnd.serviceId == kAsndServiceStatusResponse && armed.exchange(false))
            {
                std::this_thread::sleep_for(kHookHold);
                ++hookHeld;
            }
        });
        t.AttachEdrvCallbacks(kEdrvRawFilterAsnd);
        std::atomic<bool> holding{true};
        std::thread holder([&] {
            for (int hold = 0; hold < kHookHolds; ++hold)
            {
                armed = true;
                std::this_thread::sleep_for(kHookHold + 200ms);
            }
            for (int hold = 0; hold < kCaptureHolds; ++hold)
            {
                edrv_holdCapture(true);
                std::this_thread::sleep_for(kCaptureHold);
                edrv_holdCapture(false);
                std::this_thread::sleep_for(300ms);
            }
            holding = false;
        });
        static const std::uint8_t kLoad[4] = {0x6C, 0x6F, 0x61, 0x64};
        for (int round = 0; holding; ++round)
        {
            std::uint8_t buffer[8] = {};
            std::uint32_t size = 0, abort = 0;
            statuses.push_back(round % 2 == 0
                                   ? t.WaitOnReadSDOObject(0x1006, 0, 2, buffer, sizeof(buffer), size, abort, 1,
                                                           nullptr, true, nullptr, 10000)
                                   : t.WaitOnWriteSDOObject(0x1011, 1, 2, kLoad, sizeof(kLoad), abort, 1, nullptr,
                                                            true, nullptr));
        }
        holder.join();
        t.DetachEdrvCallbacks();
        return Quarvel::TC_RET_OK;
    });
    edrv_holdCapture(false);
    EXPECT_EQ(preOp1, 0);
    EXPECT_EQ(hookHeld.load(), kHookHolds) << "StatusResponses held unread";
    ASSERT_EQ(readTimeout, kErrorOk);
    ASSERT_GT(slotTimeoutNs, 0u);
    ASSERT_GE(statuses.size(), 4u);
    const StatusSlotsOnWire wire = StatusSlotsOf(cap->file(), slotTimeoutNs * 1e-9);
    ASSERT_GT(wire.asked, 0) << "no StatusRequest on the wire";
    const std::string log = DebugLog();
    const int counted = CountOf(log, "Error: 0xF002");
    EXPECT_LE(counted, wire.missedMaybe) << "a StatusResponse in its slot on the wire counted missing; the wire: "
                                         << wire.missed;
    EXPECT_GE(counted, wire.missedSure) << "a StatusResponse absent from its slot on the wire not counted: "
                                        << wire.missed;
    const auto failed = std::count_if(statuses.begin(), statuses.end(), [](int status) { return status != 0; });
    EXPECT_LE(CountOf(log, "Missed status response"), counted);
    EXPECT_LE(failed, counted) << "a transfer failed with no StatusResponse missing";
    for (std::size_t i = 0; i < statuses.size() && counted == 0; ++i)
        EXPECT_EQ(statuses[i], 0) << "transfer " << i;
    EXPECT_EQ(CountOf(log, "(WRN) 0x2A"), 0) << "left unjudged";
    const std::string testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
    EXPECT_EQ(CountOf(testLog, "cancelled"), 0);
    EXPECT_EQ(CountOf(testLog, "The tester read the wire too late"), 0);
}

// The same in the full cycle: the capture held back (edrv_holdCapture) for
// 800 ms, so that the loop-back watchdog completes the cycle's frames and
// the MN goes on with its cycle while the device's PRes frames wait unread.
// Judged by their wire time they came in their cycles: the MN counts no lost
// PRes (0x1C07/1) for the time the tester was held back.
TEST_F(ServicesNet, CaptureHeldInTheFullCycleCountsNoLostPres)
{
    using namespace std::chrono_literals;
    constexpr int kHolds = 2;
    int preOp2 = -1;
    std::uint32_t lossesBefore = 1, lossesAfter = 0;
    tPlkError readBefore = kErrorOk, readAfter = kErrorOk;
    int readStatus = -1;
    Run([&](ScriptedServices& t) -> int {
        preOp2 = t.SetToPreConditionState(0x5D, 0x5D, false);
        if (preOp2 != Quarvel::TC_RET_OK)
            return preOp2;
        unsigned int size = sizeof(lossesBefore);
        readBefore = plk_readLocalObject(0x1C07, 1, &lossesBefore, &size);
        for (int held = 0; held < kHolds; ++held)
        {
            edrv_holdCapture(true);
            std::this_thread::sleep_for(800ms);
            edrv_holdCapture(false);
            std::this_thread::sleep_for(300ms);
        }
        std::uint8_t buffer[8] = {};
        std::uint32_t got = 0, abort = 0;
        readStatus = t.WaitOnReadSDOObject(0x1006, 0, 2, buffer, sizeof(buffer), got, abort, 1, nullptr, true,
                                           nullptr, 10000);
        size = sizeof(lossesAfter);
        readAfter = plk_readLocalObject(0x1C07, 1, &lossesAfter, &size);
        return Quarvel::TC_RET_OK;
    });
    edrv_holdCapture(false);
    EXPECT_EQ(preOp2, 0);
    EXPECT_EQ(readBefore, kErrorOk);
    EXPECT_EQ(readAfter, kErrorOk);
    EXPECT_EQ(lossesAfter, lossesBefore) << "PRes counted lost while the tester was held back";
    EXPECT_EQ(readStatus, 0);
}

} // namespace
