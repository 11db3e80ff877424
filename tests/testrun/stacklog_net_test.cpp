// What a misbehaving device leaves in the logs of a run: quarvel-testrun
// against the simulated device with one fault knob. The stack's warning about
// the frames it drops reaches the debug log and the test log, and a warning
// the device makes the stack repeat with every frame does not flood the
// debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/runchecks.h"

namespace
{

namespace fs = std::filesystem;

struct LoggedRun
{
    std::string out;
    std::string testLog;
    std::vector<std::string> debugLines;
};

// Testcase_3_2_1_T1 against the device with `knob`, as a verdict row runs it.
LoggedRun RunWithKnob(const char* netName, const std::string& knob)
{
    LoggedRun run;
    testsupport::TestNet net(netName);
    EXPECT_TRUE(net.ok()) << net.error();
    if (!net.ok())
        return run;
    testsupport::SimDevice sim(net, SIMCN_XDD, testsupport::DeviceOptions::WithSwitch({knob}));
    EXPECT_TRUE(sim.Up()) << sim.Log();
    const std::string workdir = net.dir() + "/work";
    testsupport::RunTester(net, SIMCN_XDD,
                           {"--workdir", workdir, "--control", sim.Socket(), "--cycle-ms", "40", "--timeout", "120",
                            "--tests", "Testcase_3_2_1_T1"},
                           &run.out);
    run.testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(workdir, ec))
    {
        if (entry.path().filename().string().rfind("debug_", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            run.debugLines.push_back(line);
    }
    return run;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    int count = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// StatusResponses of 60 bytes: the MN drops them and the device looks
// silent; both logs say why, once.
TEST(StackLogWire, ShortStatusResponseIsNamedInBothLogs)
{
    QUARVEL_REQUIRE_ROOT();
    const LoggedRun run = RunWithKnob("slshort", "status.size=60");
    const std::string warning = "StatusResponse of node 1 ignored: 60 bytes, at least 72 expected";
    // Once per reset of the MN, not once per frame.
    const int debugWarnings = CountContaining(run.debugLines, "[COM]  [WRN] " + warning);
    EXPECT_GE(debugWarnings, 1) << run.out;
    EXPECT_LE(debugWarnings, 3) << run.out;
    EXPECT_NE(run.testLog.find("[WARN ] " + warning + "\n"), std::string::npos) << run.testLog;
}

// EC never set: the MN polls the device in a loop, and the stack may warn of
// a full transmit buffer with every answer. At most a line a second of it.
TEST(StackLogWire, RepeatedStackWarningIsThrottled)
{
    QUARVEL_REQUIRE_ROOT();
    const LoggedRun run = RunWithKnob("slnoec", "status.no_ec=1");
    EXPECT_NE(run.out.find("Testcase_3_2_1_T1 PASSED"), std::string::npos) << run.out;
    ASSERT_FALSE(run.debugLines.empty());
    EXPECT_LT(CountContaining(run.debugLines, "(WRN) 0x26 "), 100);
    std::cout << "debug log: " << run.debugLines.size() << " lines, "
              << CountContaining(run.debugLines, "(WRN) 0x26 ") << " of warning 0x26" << std::endl;
}

} // namespace
