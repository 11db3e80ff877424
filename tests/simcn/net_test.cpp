// The simulated node on the test network, driven by hand-built MN frames
// and judged on the wire (and by tshark's POWERLINK dissector).
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "stack/os/target.h"
#include "support/nettest.h"
#include "tests/simcn/core.h"
#include "tests/simcn/mn_client.h"

namespace simcn::test {
namespace {

using namespace frame;

// Fixture that owns the test network, the simulator process and the MN client. start() builds them
// in that order, each from the one before.
class SimcnNet : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& extraArgs = {}) {
        net = std::make_unique<testsupport::TestNet>("scn");
        ASSERT_TRUE(net->ok()) << net->error();
        // The simulator runs on the device end and the client below uses the MN end, so frames
        // cross the pair between them.
        sim = std::make_unique<SimProcess>(*net, extraArgs);
        ASSERT_TRUE(sim->ok()) << sim->log();
        mn = std::make_unique<MnClient>(net->mnIf());
        ASSERT_TRUE(mn->ok());
    }
    // Prints the simulator's log only on failure. It then destroys in reverse order of creation,
    // so the client and simulator go before the network they use.
    void TearDown() override {
        if (HasFailure() && sim)
            std::cerr << "simulator log:\n" << sim->log();
        mn.reset();
        sim.reset();
        net.reset();
    }

    // One cycle as the MN runs it (SoC, PReq, SoA with a StatusRequest;
    // only PReq and SoA in PRE_OP1, where a SoC would move the node on),
    // checking the state the node reports in its PRes and StatusResponse.
    // Whole cycles keep the node's loss counters quiet.
    void expectState(uint8_t state, const char* step) {
        SCOPED_TRACE(step);
        // In PRE_OP1 a SoC would move the node on, so the cycle starts at the PReq.
        if (state != nmt::kPreOp1)
            mn->send(soc());
        bool presExpected = state == nmt::kPreOp2 || state == nmt::kReadyToOp || state == nmt::kOperational;
        // When no PRes is expected, 30 ms is enough to show silence without slowing every step by
        // the full 500 ms.
        auto pres = mn->pollRequest(presExpected ? 500 : 30);
        EXPECT_EQ(pres.has_value(), presExpected);
        if (pres) {
            EXPECT_EQ((*pres)[kOffPresState], state);
            // The RD flag must be set in OPERATIONAL and only there.
            EXPECT_EQ(((*pres)[kOffFlags1] & kFlagRd) != 0, state == nmt::kOperational);
        }
        // The state is checked three ways: in the PRes, in the StatusResponse, and in the control
        // socket's "ok XX" answer in hexByte's form.
        EXPECT_EQ(mn->statusState(), state);
        EXPECT_EQ(sim->control("state"), "ok " + hexByte(state));
    }

    void toOperational() {
        // Sends a SoA with no request, then an IdentRequest, which also records the node MAC that
        // pollRequest() needs. A SoC and a PReq then complete a cycle before the two NMT commands.
        mn->send(soa(kReqNone, 0));
        ASSERT_TRUE(mn->identRequest());
        mn->send(soc());
        ASSERT_TRUE(mn->pollRequest());
        mn->send(nmtCommand(nmt::kCmdEnableReadyToOp));
        mn->send(nmtCommand(nmt::kCmdStartNode));
        // statusState() waits for the answer, which also shows that both commands took effect.
        ASSERT_EQ(mn->statusState(), nmt::kOperational);
    }

    // The frame may still be on its way when the control line arrives.
    bool awaitState(const std::string& answer) {
        // Up to 200 tries at 5 ms, about one second.
        for (int i = 0; i < 200; ++i) {
            if (sim->control("state") == answer)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Two upper-case hex digits, as the control socket reports states; for example 10 gives "0A".
    static std::string hexByte(uint8_t v) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", v);
        return buf;
    }

    std::unique_ptr<testsupport::TestNet> net;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<MnClient> mn;
};

TEST_F(SimcnNet, WalksEveryStateAndEveryResetOnTheWire) {
    QUARVEL_REQUIRE_ROOT();
    start();
    // The state a freshly started simulator reports. awaitState in the reset loop expects the same
    // answer after every reset.
    EXPECT_EQ(sim->control("state"), "ok 1C");
    mn->send(soa(kReqNone, 0));
    auto ident = mn->identRequest();
    ASSERT_TRUE(ident);
    EXPECT_EQ((*ident)[kOffIdentState], nmt::kPreOp1);
    expectState(nmt::kPreOp1, "PRE_OP1 on SoA");
    expectState(nmt::kPreOp2, "PRE_OP2 on the cycle's SoC");
    mn->send(nmtCommand(nmt::kCmdEnableReadyToOp));
    expectState(nmt::kReadyToOp, "EnableReadyToOperate");
    mn->send(nmtCommand(nmt::kCmdStartNode));
    expectState(nmt::kOperational, "StartNode");
    mn->send(nmtCommand(nmt::kCmdStopNode));
    expectState(nmt::kStopped, "StopNode");
    mn->send(nmtCommand(nmt::kCmdEnterPreOp2));
    expectState(nmt::kPreOp2, "EnterPreOperational2");

    // Each reset is sent to a node first brought to OPERATIONAL, so every reset starts from the
    // same state. The extended commands carry kNodeList1, which names node 1.
    const std::pair<Frame, const char*> resets[] = {
        {nmtCommand(nmt::kCmdResetNode, 255), "ResetNode to all"},
        {nmtCommand(nmt::kCmdResetCommunication), "ResetCommunication"},
        {nmtCommand(nmt::kCmdResetConfiguration), "ResetConfiguration"},
        {nmtCommand(nmt::kCmdSwReset), "SwReset"},
        {nmtCommand(0x48, 1, kNodeList1), "ResetNodeEx"},
        {nmtCommand(0x49, 255, kNodeList1), "ResetCommunicationEx"},
        {nmtCommand(0x4A, 1, kNodeList1), "ResetConfigurationEx"},
        {nmtCommand(0x4B, 1, kNodeList1), "SwResetEx"},
    };
    for (const auto& [command, what] : resets) {
        SCOPED_TRACE(what);
        toOperational();
        mn->send(command);
        // The answer is polled because the reset frame may not have been handled yet. After it, a
        // SoA must lead back to PRE_OP1.
        EXPECT_TRUE(awaitState("ok 1C")) << "no NOT_ACTIVE after the reset";
        mn->send(soa(kReqNone, 0));
        expectState(nmt::kPreOp1, what);
    }
}

TEST_F(SimcnNet, EveryFrameDecodesCleanlyInTshark) {
    QUARVEL_REQUIRE_ROOT();
    start();
    // The capture runs on the MN end, so it holds both the client's frames and the node's answers.
    testsupport::Capture cap(net->mnIf(), net->dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    mn->send(soa(kReqNone, 0));
    ASSERT_TRUE(mn->identRequest());
    ASSERT_TRUE(mn->statusRequest(true));
    mn->send(soc());
    mn->send(nmtCommand(nmt::kCmdEnableReadyToOp));
    mn->send(nmtCommand(nmt::kCmdStartNode));
    ASSERT_TRUE(mn->pollRequest());
    cap.stop();

    // An empty expert summary means tshark flagged none of the captured frames.
    EXPECT_EQ(testsupport::tsharkExperts(cap.file()), "");
    // The filter picks the node's IdentResponse (source 1, service 1), and each listed field is
    // compared with a fixed expected value.
    auto ident = testsupport::tsharkFields(
        cap.file(), "epl.src == 1 && epl.asnd.svid == 1",
        {"frame.len", "eth.dst", "epl.dest", "epl.asnd.ires.state", "epl.asnd.ires.eplver", "epl.asnd.ires.features",
         "epl.asnd.ires.mtu", "epl.asnd.ires.pollinsize", "epl.asnd.ires.polloutsizes", "epl.asnd.ires.resptime",
         "epl.asnd.ires.vendorid", "epl.asnd.ires.productcode", "epl.asnd.ires.revisionno", "epl.asnd.ires.confdate",
         "epl.asnd.ires.conftime", "epl.asnd.ires.ip", "epl.asnd.ires.subnet", "epl.asnd.ires.gateway",
         "epl.asnd.ires.hostname"});
    ASSERT_EQ(ident.size(), 1u);
    EXPECT_EQ(ident[0], (std::vector<std::string>{"176", "01:11:1e:00:00:04", "255", "0x1d", "32", "0x00000065",
                                                  "300", "36", "36", "2000", "291", "20803", "65536", "0", "0",
                                                  "192.168.100.1", "255.255.255.0", "192.168.100.254",
                                                  "quarvel-simcn"}));
    auto status = testsupport::tsharkFields(cap.file(), "epl.src == 1 && epl.asnd.svid == 2",
                                            {"frame.len", "epl.dest", "epl.asnd.sres.stat", "epl.asnd.sres.ec"});
    ASSERT_EQ(status.size(), 1u);
    // statusRequest(true) sets ER in the SoA, and the node's answer must carry EC.
    EXPECT_EQ(status[0], (std::vector<std::string>{"72", "255", "0x1d", "1"})) << "EC mirrors ER";
    auto pres = testsupport::tsharkFields(cap.file(), "epl.mtyp == 4",
                                          {"frame.len", "eth.dst", "epl.src", "epl.dest", "epl.pres.stat",
                                           "epl.pres.rd", "epl.pres.ms", "epl.pres.pdov", "epl.pres.size"});
    ASSERT_EQ(pres.size(), 1u);
    EXPECT_EQ(pres[0], (std::vector<std::string>{"60", "01:11:1e:00:00:02", "1", "255", "0xfd", "1", "0", "0", "36"}));
}

TEST_F(SimcnNet, MisaddressedFramesChangeNothing) {
    QUARVEL_REQUIRE_ROOT();
    start();
    toOperational();
    // Each frame is addressed so that the node must ignore it: a wrong MAC, another node, an
    // unknown message type or an unknown service. None of them may change the state.
    const std::pair<Frame, const char*> ignored[] = {
        {nmtCommand(nmt::kCmdStopNode, 1, {}, kForeignMac), "foreign unicast MAC"},
        {nmtCommand(nmt::kCmdStopNode, 239, {}, kMacBroadcast), "node 239"},
        {nmtCommand(nmt::kCmdStopNode, 239, {}, kMacAsnd), "node 239, ASnd MAC"},
        {nmtCommand(nmt::kCmdStopNode, 1, {}, kMacAsnd, 0x7F), "message type 0x7F"},
        {nmtCommand(nmt::kCmdStopNode, 1, {}, kMacAsnd, kAsnd, 0x9F), "ASnd service 0x9F"},
        {nmtCommand(nmt::kCmdResetNode, 1, {}, kForeignMac), "reset to a foreign MAC"},
        {soa(0x9F, 1), "SoA service 0x9F"},
    };
    // The PRes shows that the node is answering before the ignored frames arrive.
    mn->send(soc());
    ASSERT_TRUE(mn->pollRequest());
    for (const auto& [frame, what] : ignored)
        mn->send(frame);
    expectState(nmt::kOperational, "after the misaddressed frames");
    // Draining means only answers to the two foreign requests are counted below: a PReq for
    // another MAC and an IdentRequest for node 2.
    mn->drain();
    mn->send(preq(kForeignMac));
    mn->send(soa(kReqIdent, 2));
    EXPECT_EQ(mn->countFor(50), 0u) << "no answer to frames for others";
    EXPECT_EQ(sim->control("state"), "ok FD");
}

TEST_F(SimcnNet, PowerOffIsSilenceAndPowerOnBootsAgain) {
    QUARVEL_REQUIRE_ROOT();
    start();
    toOperational();
    EXPECT_EQ(sim->control("power off"), "ok");
    // The state answer changes as soon as "power off" is sent. After that, no frame of any kind
    // gets an answer within 100 ms.
    EXPECT_EQ(sim->control("state"), "ok 00");
    mn->drain();
    mn->send(soa(kReqIdent, 1));
    mn->send(soa(kReqStatus, 1));
    mn->send(preq(mn->nodeMac()));
    mn->send(soc());
    EXPECT_EQ(mn->countFor(100), 0u);
    // Power on brings back the freshly started state, and identRequest succeeds again without
    // restarting the process.
    EXPECT_EQ(sim->control("power on"), "ok");
    EXPECT_EQ(sim->control("state"), "ok 1C");
    auto ident = mn->identRequest();
    ASSERT_TRUE(ident);
    EXPECT_EQ((*ident)[kOffIdentState], nmt::kPreOp1);
}

TEST_F(SimcnNet, KnobsAndStoreWorkThroughTheProgram) {
    QUARVEL_REQUIRE_ROOT();
    // Knobs given on the command line apply from boot: the IdentResponse's vendor field must read
    // 0x77.
    start({"--knob", "ident.vendor=0x77"});
    mn->send(soa(kReqNone, 0));
    auto ident = mn->identRequest();
    ASSERT_TRUE(ident);
    EXPECT_EQ(get32(ident->data(), kOffIdentVendor), 0x77u);
    // "knob clear" drops the knobs. status.no_ec then suppresses EC even though the request sets
    // ER.
    EXPECT_EQ(sim->control("knob clear"), "ok");
    EXPECT_EQ(sim->control("knob status.no_ec 1"), "ok");
    auto status = mn->statusRequest(true);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)[kOffFlags1] & kFlagEc, 0);
    EXPECT_EQ(sim->control("knob nosuch 1"), "error unknown knob nosuch");
    // Real-time priority where the system grants it, else a warning.
    sched_param fifo{};
    fifo.sched_priority = 1;
    sched_param normal{};
    // The test process tries SCHED_FIFO on itself only to learn whether the system grants it, and
    // returns to SCHED_OTHER at once.
    bool granted = sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    sched_setscheduler(0, SCHED_OTHER, &normal);
    if (granted)
        EXPECT_EQ(sched_getscheduler(sim->pid()), SCHED_FIFO);
    else
        EXPECT_NE(sim->log().find("SCHED_FIFO refused"), std::string::npos) << sim->log();
    // The od line answers with an entry's value as hex wire bytes. Unknown commands answer with an
    // error text, and "quit" is sent last.
    EXPECT_EQ(sim->control("od get 1018 01"), "ok 23010000");
    EXPECT_EQ(sim->control("bogus"), "error unknown command (try help)");
    EXPECT_EQ(sim->control("quit"), "ok");
}

TEST_F(SimcnNet, FaultKnobsFromTheCommandLineAndThePowerSwitchThatStaysOn) {
    QUARVEL_REQUIRE_ROOT();
    // Three knobs are given together: the first IdentRequest is ignored, the power stays on, and
    // reads of 1018 are refused.
    start({"--knob", "ident.ignore_count=1", "--knob", "power.keep_on=1", "--knob", "od_refuse_read=0x1018"});
    mn->send(soa(kReqNone, 0));
    mn->drain();
    mn->send(soa(kReqIdent, 1));
    EXPECT_EQ(mn->countFor(50), 0u) << "the first IdentRequest after the boot goes unanswered";
    EXPECT_EQ(sim->control("power off"), "ok");
    // With power.keep_on the state stays as it was instead of dropping to the powered-off answer
    // seen in the power-off test.
    EXPECT_EQ(sim->control("state"), "ok 1D") << "the switch did not cut the power";
    auto ident = mn->identRequest();
    ASSERT_TRUE(ident);
    EXPECT_EQ((*ident)[kOffIdentState], nmt::kPreOp1);
    // Set at run time. StatusRequests then go unanswered, as the next check expects for the
    // current state.
    EXPECT_EQ(sim->control("knob status.ignore_in 0x1D,0x5D"), "ok");
    mn->drain();
    mn->send(soa(kReqStatus, 1));
    EXPECT_EQ(mn->countFor(50), 0u) << "no StatusResponse in PRE_OP1";
    // A knob name the program does not know is refused with an error, unlike od_refuse_read given
    // at start.
    EXPECT_EQ(sim->control("knob od_code_nothing 1"), "error unknown knob od_code_nothing");
}

// The suite runs testers and devices side by side on few processors: a
// device below any thread of a tester waits for it and answers late, which
// its tester then holds against it. Where real-time priority is granted the
// device runs above the tester's most urgent thread, as if on a processor of
// its own.
TEST_F(SimcnNet, RunsAboveEveryThreadOfTheTester) {
    QUARVEL_REQUIRE_ROOT();
    // The probe runs in its own thread, so raising its priority leaves the test's main thread
    // unchanged. testerPriority stays -1 unless that thread ends up under SCHED_FIFO.
    int testerPriority = -1;
    std::thread([&testerPriority] {
        if (target_raiseThreadPriority(kTargetThreadPriorityTimeCritical, "priority probe") != kErrorOk)
            return;
        sched_param param{};
        int policy = 0;
        if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_FIFO)
            testerPriority = param.sched_priority;
    }).join();
    // Without a granted real-time priority the comparison has nothing to compare against, so the
    // test is skipped.
    if (testerPriority < 0)
        GTEST_SKIP() << "no real-time priority granted here";
    start();
    ASSERT_EQ(sim->control("state"), "ok 1C") << "the device serves its control lines once its priority is set";
    sched_param device{};
    ASSERT_EQ(sched_getparam(sim->pid(), &device), 0);
    EXPECT_EQ(sched_getscheduler(sim->pid()), SCHED_FIFO);
    // The device must be strictly above, because under SCHED_FIFO an equal priority still lets the
    // tester's thread keep the processor.
    EXPECT_GT(device.sched_priority, testerPriority) << "the tester's most urgent threads run at " << testerPriority;
}

// Needs no root and no network. Bad command lines exit with 2 and a usage text; unreadable inputs
// and a missing interface exit with 1 and a specific message.
TEST(SimcnProgram, RefusesBadStartsWithAClearMessage) {
    const std::string dir = ::testing::TempDir();
    const std::string badXdd = dir + "/simcn-bad.xdd";
    // The temporary stream writes an unclosed XML document and closes at the end of the statement,
    // so the file is complete before the cases run.
    std::ofstream(badXdd) << "<ISO15745ProfileContainer><unclosed>";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"--interface", "x"}, 2, "usage:"},
        {{"--interface", "x", "--xdd", SIMCN_XDD, "--node", "0"}, 2, "usage:"},
        {{"--interface", "x", "--xdd", SIMCN_XDD, "--bogus"}, 2, "usage:"},
        {{"--interface", "x", "--xdd", dir + "/missing.xdd"}, 1, "cannot open"},
        {{"--interface", "x", "--xdd", badXdd}, 1, "not well-formed XML"},
        {{"--interface", "simcn-no-such-if", "--xdd", SIMCN_XDD}, 1, "no interface simcn-no-such-if"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {SIMCN_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        // Exit code and message are checked for each case, and the output is shown when either
        // differs.
        EXPECT_EQ(testsupport::runCommand(argv, &output), c.exitCode) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace simcn::test
