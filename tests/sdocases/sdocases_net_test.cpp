// The SDO test cases on the test network against the simulated device: the
// frames they rewrite as the wire shows them (NIL commands carrying
// "NILFRM"/"NILFRM2", command 0x42 carrying "INVALID", nothing else
// malformed), and the abort codes with their names in the written report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/runchecks.h"

namespace
{

namespace fs = std::filesystem;

struct ProgramRun
{
    int status = -1;
    std::string out;
    std::string report;
    int nil = -1;        // MN frames with command NIL and "NILFRM" (not "NILFRM2")
    int nil2 = -1;       // ... with "NILFRM2"
    int invalid = -1;    // MN frames with command 0x42 and "INVALID"
    int malformed = -1;  // malformed frames other than those the tests make
};

ProgramRun RunTests(const char* netName, const std::string& tests, const std::vector<std::string>& knobs)
{
    ProgramRun run;
    testsupport::TestNet net(netName);
    EXPECT_TRUE(net.ok()) << net.error();
    if (!net.ok())
        return run;
    testsupport::SimDevice device(net, SIMCN_XDD, {knobs});
    testsupport::Capture cap(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    EXPECT_TRUE(cap.ok()) << cap.error();
    const std::string work = net.dir() + "/work";
    run.status = testsupport::RunTester(
        net, SIMCN_XDD, {"--workdir", work, "--timeout", "240", "--tests", tests, "--report", work + "/r"}, &run.out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cap.stop();
    device.Stop();
    run.report = testrun::ReadFile(work + "/r.xml");
    // By the bytes as the tests write them: the dissector leaves the command
    // layer of some of these frames undecoded.
    const std::string mnSdo = "epl.src == 240 && epl.asnd.svid == 5 && frame[25] == ";
    const std::string nilfrm = "frame[30:6] == 4e:49:4c:46:52:4d";  // "NILFRM"
    run.nil = testsupport::tsharkCount(cap.file(), mnSdo + "00 && " + nilfrm + " && frame[36] == 00");
    run.nil2 = testsupport::tsharkCount(cap.file(), mnSdo + "00 && frame[24] == 00 && " + nilfrm
                                                           + " && frame[36:2] == 32:00");
    run.invalid = testsupport::tsharkCount(cap.file(), mnSdo + "42 && frame[30:7] == 49:4e:56:41:4c:49:44");
    // Malformed frames other than the ones the tests rewrite on purpose (and
    // the device's answer to the undefined command, which echoes it).
    run.malformed = testsupport::tsharkCount(
        cap.file(), "_ws.malformed && !(epl.asnd.svid == 5 && (frame[25] == 00 || frame[25] == 42))");
    return run;
}

// The conformant device: every rewritten frame on the wire as made.
TEST(SdoCasesOnTheWire, RewrittenFrames)
{
    QUARVEL_REQUIRE_ROOT();
    const ProgramRun run = RunTests("sdowire", "Testcase_3_2_6_T8_1,Testcase_3_2_6_T9_1,Testcase_3_2_6_T10_1", {});
    EXPECT_EQ(run.status, 0) << run.out;
    testrun::ExpectInOrder(run.out, {"Testcase_3_2_6_T8_1 PASSED", "Testcase_3_2_6_T9_1 PASSED",
                                     "Testcase_3_2_6_T10_1 PASSED"});
    // T8's request and T9's; T8's abort; T10's request.
    EXPECT_EQ(run.nil, 2);
    EXPECT_GE(run.nil2, 1);
    EXPECT_EQ(run.invalid, 1);
    EXPECT_EQ(run.malformed, 0);
}

// Wrong abort codes reach the report with their names; the undefined
// command's code also as the context variable.
TEST(SdoCasesOnTheWire, AbortCodesInTheReport)
{
    QUARVEL_REQUIRE_ROOT();
    const ProgramRun run = RunTests("sdocodes", "Testcase_3_2_6_T4_1,Testcase_3_2_6_T10_1",
                             {"sdo_code_no_object=0x06090011", "sdo_code_unknown=0x06020000"});
    EXPECT_EQ(run.status, 0) << run.out;
    testrun::ExpectInOrder(run.out, {"Testcase_3_2_6_T4_1 FAILED COMPLETED E3_2_6_T4_F3,E3_2_6_T4_F6",
                                     "Testcase_3_2_6_T10_1 FAILED COMPLETED E3_2_6_T10_F3"});
    testrun::ExpectInOrder(run.report,
                           {"Actual SDO-Abortcode: 0x06090011 (SDO_AC_SUB_INDEX_NOT_EXIST)",
                            "Expected SDO-Abortcode: 0x06020000 (SDO_AC_OBJECT_NOT_EXIST)",
                            "Actual SDO-Abortcode: 0x06020000 (SDO_AC_OBJECT_NOT_EXIST)",
                            "Expected SDO-Abortcode: 0x05040001 (SDO_AC_UNKNOWN_COMMAND_SPECIFIER)",
                            "name=\"Abortcode\" value=\"06020000\""});
    EXPECT_EQ(run.malformed, 0);
}

} // namespace
