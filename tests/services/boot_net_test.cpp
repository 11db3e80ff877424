// The boot-up, PRes and NMT command tests on the wire: quarvel-testrun runs
// them against the simulated device on the test network and tshark reads
// what the MN sent (capture on the tester's end): the STOPPED test's dummy
// PReq right behind an SoC, the extended commands to node 1 with their node
// list, no extended command for a description that declares none, and not
// one expert item in the whole run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/nettest.h"
#include "support/wirerun.h"

namespace
{

struct Wire
{
    std::string out;
    std::string capture;
};

// Runs the tests against the device and keeps the tester end's capture
// while the network lives; `xdd` is the tester's description.
class BootWire : public ::testing::Test
{
protected:
    Wire Run(const std::string& tests, const std::string& xdd = SIMCN_XDD, const std::vector<std::string>& more = {})
    {
        Wire wire;
        net = std::make_unique<testsupport::TestNet>("bw");
        EXPECT_TRUE(net->ok()) << net->error();
        if (!net->ok())
            return wire;
        testsupport::SimDevice sim(*net, SIMCN_XDD);
        testsupport::Capture cap(net->mnIf(), net->dir() + "/mn.pcapng");
        EXPECT_TRUE(cap.ok()) << cap.error();
        std::vector<std::string> options = {"--workdir", net->dir() + "/work", "--timeout", "200", "--tests", tests};
        options.insert(options.end(), more.begin(), more.end());
        testsupport::RunTester(*net, xdd, options, &wire.out);
        cap.stop();
        wire.capture = cap.file();
        return wire;
    }

    std::unique_ptr<testsupport::TestNet> net;
};

TEST_F(BootWire, DummyPReqAndExtendedCommands)
{
    QUARVEL_REQUIRE_ROOT();
    const Wire wire = Run("Testcase_3_2_1_T1,Testcase_3_2_5_T1,Testcase_3_2_7_T3_1,Testcase_3_2_7_T4");
    for (const char* line : {"Testcase_3_2_5_T1 PASSED", "Testcase_3_2_7_T3_1 PASSED", "Testcase_3_2_7_T4 PASSED"})
        EXPECT_NE(wire.out.find(line), std::string::npos) << line << "\n" << wire.out;

    // The dummy PReq: 60 bytes to the device's MAC, node 1 from 240, no
    // payload, sent right behind an SoC of the MN.
    const auto dummies = testsupport::tsharkFields(
        wire.capture, "epl.mtyp == 3 && eth.dst == " + net->cnMac() + " && eth.src == 00:00:00:00:00:00",
        {"frame.number", "frame.len", "epl.dest", "epl.src", "epl.preq.size"});
    ASSERT_EQ(dummies.size(), 1u) << "one dummy PReq";
    EXPECT_EQ(dummies[0][1], "60");
    EXPECT_EQ(dummies[0][2], "1");
    EXPECT_EQ(dummies[0][3], "240");
    EXPECT_EQ(dummies[0][4], "0");
    const int before = std::stoi(dummies[0][0]) - 1;
    EXPECT_EQ(testsupport::tsharkCount(wire.capture, "frame.number == " + std::to_string(before) + " && epl.mtyp == 1"),
              1)
        << "the frame before the dummy PReq is an SoC";

    // NMTStopNodeEx and NMTEnterPreOperational2Ex to node 1, node list 0x02.
    for (const char* command : {"0x42", "0x43"})
    {
        SCOPED_TRACE(command);
        const auto frames = testsupport::tsharkFields(
            wire.capture, std::string("epl.asnd.svid == 4 && epl.asnd.nmtcommand.cid == ") + command,
            {"epl.src", "epl.dest", "epl.asnd.nmtcommand.cdat"});
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0][0], "240");
        EXPECT_EQ(frames[0][1], "1");
        EXPECT_EQ(frames[0][2].substr(0, 2), "02") << frames[0][2];
    }
    EXPECT_EQ(testsupport::tsharkExperts(wire.capture), "");
}

// NMTStopNode (T2_1) and NMTStopNodeEx (T3_1) meet the device in
// PRE_OPERATIONAL_2: its last PRes or StatusResponse before each command
// reports 0x5D, and the MN, holding back its own boot step 2, never sends
// NMTEnableReadyToOperate in these runs. Two runs, as the window runs them.
TEST_F(BootWire, StopCommandsMeetTheDeviceInPreOperational2)
{
    QUARVEL_REQUIRE_ROOT();
    constexpr int kRuns = 2;
    for (int run = 0; run < kRuns; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const Wire wire = Run("Testcase_3_2_7_T2_1,Testcase_3_2_7_T3_1", SIMCN_XDD, {"--skip-config"});
        for (const char* line : {"Testcase_3_2_7_T2_1 PASSED", "Testcase_3_2_7_T3_1 PASSED"})
            EXPECT_NE(wire.out.find(line), std::string::npos) << line << "\n" << wire.out;

        // The device's state reports and the MN's stop commands to it, in order.
        const auto frames = testsupport::tsharkFields(
            wire.capture,
            "(epl.src == 1 && (epl.mtyp == 4 || epl.asnd.svid == 2))"
            " || (epl.src == 240 && epl.dest == 1 && epl.asnd.svid == 4 && (epl.asnd.nmtcommand.cid == 0x22 || epl.asnd.nmtcommand.cid == 0x42))",
            {"epl.pres.stat", "epl.asnd.sres.stat", "epl.asnd.nmtcommand.cid"});
        std::map<std::string, std::string> stateBefore;  // command id -> last reported state
        std::string last = "none";
        for (const auto& f : frames)
        {
            if (!f[2].empty())
                stateBefore[f[2]] = last;
            else
                last = f[0].empty() ? f[1] : f[0];
        }
        EXPECT_EQ(stateBefore, (std::map<std::string, std::string>{{"0x22", "0x5d"}, {"0x42", "0x5d"}}));
        EXPECT_EQ(testsupport::tsharkCount(wire.capture, "epl.asnd.svid == 4 && epl.asnd.nmtcommand.cid == 0x24"), 0)
            << "no NMTEnableReadyToOperate";
    }
}

TEST_F(BootWire, NoExtendedCommandWhenNotDeclared)
{
    QUARVEL_REQUIRE_ROOT();
    std::ifstream in(SIMCN_XDD);
    std::stringstream text;
    text << in.rdbuf();
    std::string xdd = text.str();
    const std::string flags = "defaultValue=\"0x00000065\"";
    xdd.replace(xdd.find(flags), flags.size(), "defaultValue=\"0x00000045\"");
    const std::string path = ::testing::TempDir() + "boot_noext.xdd";
    std::ofstream(path) << xdd;

    const Wire wire = Run("Testcase_3_2_7_T3_3,Testcase_3_2_7_T4,Testcase_3_2_7_T5_2", path);
    for (const char* line : {"Testcase_3_2_7_T3_3 NOT_SUPPORTED COMPLETED T3_2_7_T3_F4",
                             "Testcase_3_2_7_T4 NOT_SUPPORTED COMPLETED T3_2_7_T4_F4",
                             "Testcase_3_2_7_T5_2 NOT_SUPPORTED COMPLETED E3_2_7_T5_F4"})
        EXPECT_NE(wire.out.find(line), std::string::npos) << line << "\n" << wire.out;
    EXPECT_EQ(testsupport::tsharkCount(wire.capture, "epl.asnd.svid == 4"), 0) << "no NMT command at all";
    EXPECT_EQ(testsupport::tsharkExperts(wire.capture), "");
}

} // namespace
