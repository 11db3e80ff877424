// quarvel-mnrun on the test network: its options, its lines and the frames
// the MN sends on the way to pre-operational 1.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/nettest.h"
#include "tests/ctrlu/testcdc.h"

namespace
{

std::string writeCdc(const std::string& dir)
{
    const std::string path = dir + "/mn.cdc";
    auto bytes = ctrlutest::node1Cdc();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(MnRun, BadOptionsAreRefused)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{}, 2},
        {{"--interface", "x", "--cdc", "/nonexistent.cdc", "--until", "mn-preop1"}, 2},
        {{"--interface", "x", "--cdc", "f", "--until", "cn-operational"}, 2},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--cycle-ms", "0"}, 2},
        {{"--interface", "x", "--cdc", "f", "--until", "mn-preop1", "--timeout"}, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {MNRUN_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        int status = testsupport::runCommand(argv, &out);
        EXPECT_EQ(status, c.status) << out;
    }
}

TEST(MnRun, WrongInterfaceFailsCleanly)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("mrbad");
    ASSERT_TRUE(net.ok()) << net.error();
    std::string out;
    int status = testsupport::runCommand(
        {MNRUN_PROGRAM, "--interface", "nosuchif0", "--cdc", writeCdc(net.dir()), "--until", "mn-preop1"}, &out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("error 0x13"), std::string::npos) << out;
}

TEST(MnRun, ReachesPreOp1WithTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("mrboot");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::Process sim({SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD}, net.name(),
                             net.dir() + "/sim.log");
    testsupport::Capture cap(net.mnIf(), net.dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    std::string out;
    int status = testsupport::runCommand({MNRUN_PROGRAM, "--interface", net.mnIf(), "--cdc", writeCdc(net.dir()),
                                          "--cycle-ms", "40", "--timeout", "10", "--hold", "1", "--until", "mn-preop1"},
                                         &out);
    cap.stop();
    EXPECT_EQ(status, 0) << out;

    // One line per state change, in the order of the walk.
    const char* expected[] = {"state 0x0019", "state 0x0029", "state 0x0039", "state 0x0079",
                              "state 0x021C", "state 0x021D", "reached mn-preop1"};
    std::size_t pos = 0;
    for (const char* line : expected)
    {
        pos = out.find(line, pos);
        ASSERT_NE(pos, std::string::npos) << line << " missing in:\n" << out;
    }
    EXPECT_NE(out.find("state 0x021D NmtMsPreOperational1 old 0x021C event 0x27"), std::string::npos) << out;
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 5 && epl.src == 240"), 10) << "SoA";
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 5 && epl.soa.svid == 1 && epl.soa.svtg == 1"), 1)
        << "IdentRequest for node 1";
    EXPECT_GE(testsupport::tsharkCount(cap.file(), "epl.mtyp == 6 && epl.src == 1 && epl.asnd.svid == 1"), 1)
        << "IdentResponse of node 1";
    EXPECT_EQ(testsupport::tsharkCount(cap.file(), "epl.mtyp == 1"), 0) << "no SoC";
    EXPECT_EQ(testsupport::tsharkExperts(cap.file()), "");
}

} // namespace
