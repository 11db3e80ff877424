// quarvel-testrun on the test network against the simulated device: the
// lines of whole runs, the files they leave in the working folder, and the
// wire afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/testcasemanagement.h"
#include "foundation/oswrapper.h"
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
    std::string workdir;
    int mnFrames = -1;         // frames the MN sent while the program ran
    int mnFramesAfter = -1;    // and after it ended
};

// Runs the program against the simulated device on a network of its own;
// the capture is taken on the device's end.
// `wrapper` (a command and its arguments) starts the program when given.
ProgramRun runProgram(const char* netName, const std::vector<std::string>& args,
                      const std::string& program = TESTRUN_PROGRAM, const std::vector<std::string>& wrapper = {})
{
    ProgramRun run;
    testsupport::TestNet net(netName);
    EXPECT_TRUE(net.ok()) << net.error();
    if (!net.ok())
        return run;
    testsupport::SimDevice sim(net, SIMCN_XDD);
    testsupport::Capture cap(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    EXPECT_TRUE(cap.ok()) << cap.error();
    run.workdir = net.dir() + "/work";
    std::vector<std::string> argv = {program,    "--interface", net.mnIf(), "--xdd", SIMCN_XDD,
                                     "--workdir", run.workdir,  "--timeout", "120"};
    // "@WORK@" in an argument stands for the run's working folder.
    for (std::string arg : args)
    {
        const std::size_t at = arg.find("@WORK@");
        if (at != std::string::npos)
            arg.replace(at, 6, run.workdir);
        argv.push_back(arg);
    }
    argv.insert(argv.begin(), wrapper.begin(), wrapper.end());
    const double start = testrun::EpochNow();
    run.status = testsupport::runCommand(argv, &run.out);
    const double end = testrun::EpochNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cap.stop();
    char window[160];
    std::snprintf(window, sizeof(window), "epl.src == 240 && frame.time_epoch >= %.3f && frame.time_epoch <= %.3f",
                  start, end);
    run.mnFrames = testsupport::tsharkCount(cap.file(), window);
    std::snprintf(window, sizeof(window), "epl.src == 240 && frame.time_epoch > %.3f", end);
    run.mnFramesAfter = testsupport::tsharkCount(cap.file(), window);
    // The folder goes with the network: keep what the checks read (the
    // test removes it when done).
    const std::string kept = ::testing::TempDir() + "testrun-" + netName;
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::copy(run.workdir, kept, fs::copy_options::recursive, ec);
    run.workdir = kept;
    return run;
}

// An engine with no test case of its own, for reading a written report back.
class ImportingEngine : public Quarvel::TestCaseManagement
{
public:
    explicit ImportingEngine(Quarvel::OSWrapper* os) : TestCaseManagement(os, nullptr) { EnableConsoleLog(false); }
    ~ImportingEngine() override { WaitonImport(); }
};

// Runs of the registered test cases: nothing enabled, one test at a cycle
// time of its own, one that brings its prerequisites. (The whole list runs
// as a row of the verdict table.)
TEST(TestRunProgram, RunsAgainstTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    struct Case
    {
        const char* net;
        std::vector<std::string> args;
        std::vector<std::string> lines;     // in this order
        std::vector<std::string> logLines;  // of the test log, in this order
        int status;
        bool mnStarts = false;              // a test case of the run starts the MN
    };
    const std::vector<std::string> setUp = {"state Generate Network\n", "state Setup POWERLINK stack\n",
                                            "state Start of Quarvel Test Run\n"};
    auto with = [&setUp](std::vector<std::string> rest) {
        std::vector<std::string> all = setUp;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const Case cases[] = {
        // (A run with nothing enabled is refused before it starts:
        // TestRunProgram.NothingToRunIsAnErrorAndGivesNoReport.)
        // The cycle time given reaches the stack and the log.
        {"trcycle",
         {"--tests", "Testcase_3_2_1_T1", "--cycle-ms", "10"},
         with({"start Testcase_3_2_1_T1\n", "Testcase_3_2_1_T1 PASSED COMPLETED -\n",
               "state End of Quarvel Test Run\n", "run RUN_DONE\n"}),
         {"Config Cycletime: 10ms", "[INFO ] Start of Testcase 'Testcase_3_2_1_T1'",
          "[INFO ] End of Testcase 'Testcase_3_2_1_T1'", "[INFO ] End of Quarvel Test Run"},
         0,
         true},
        // The prerequisites come with it and run first (the IdentResponse
        // test, SDO by ASnd), then the test itself; the report is written
        // after the run.
        {"trprereq",
         {"--tests", "Testcase_3_2_6_T3_1", "--report", "@WORK@/r"},
         with({"start Testcase_3_2_1_T1\n", "Testcase_3_2_1_T1 PASSED COMPLETED -\n", "start Testcase_3_2_6_T2_1\n",
               "Testcase_3_2_6_T2_1 PASSED COMPLETED -\n", "start Testcase_3_2_6_T3_1\n",
               "Testcase_3_2_6_T3_1 PASSED COMPLETED -\n", "run RUN_DONE\n", "state Report generation done\n",
               "report "}),
         {"Start of Testcase 'Testcase_3_2_1_T1'", "IdentResponse evaluated (No errors were found)",
          "Start of Testcase 'Testcase_3_2_6_T3_1'", "End of Quarvel Test Run"},
         0,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.net);
        const ProgramRun run = runProgram(c.net, c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        testrun::ExpectInOrder(run.out, {"workdir "});
        testrun::ExpectInOrder(run.out, c.lines);
        if (std::string(c.net) != "trprereq")
        {
            EXPECT_EQ(run.out.find("start Testcase_3_2_6_T3_1"), std::string::npos) << "the run ended before it";
        }
        const std::string log = testrun::ReadFile(run.workdir + "/TestLogging.txt");
        testrun::ExpectInOrder(log, c.logLines);
        EXPECT_NE(testrun::ReadFile(run.workdir + "/mnodb.txt").find("Cycle time: "), std::string::npos);
        if (std::string(c.net) == "trprereq")
        {
            for (const char* name : {"/r.xml", "/r.html", "/Powerlink_Logo.jpg"})
                EXPECT_TRUE(fs::exists(run.workdir + name)) << name;
            EXPECT_EQ(testsupport::runCommand({"xmllint", "--noout", run.workdir + "/r.xml"}, nullptr), 0);
            // The report imports back through the import worker with the
            // verdicts the run printed.
            Quarvel::OSWrapper os;
            ImportingEngine engine(&os);
            ASSERT_TRUE(engine.ImportReport(run.workdir + "/r.xml"));
            engine.WaitonImport();
            const Quarvel::TestCaseResultBase* ident = engine.GetTestResult("Testcase_3_2_1_T1");
            const Quarvel::TestCaseResultBase* next = engine.GetTestResult("Testcase_3_2_6_T2_1");
            ASSERT_NE(ident, nullptr);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(ident->result, Quarvel::PASSED);
            EXPECT_EQ(next->result, Quarvel::PASSED);
        }
        EXPECT_TRUE(fs::exists(run.workdir + "/00000000_POWERLINK_CiA302-4_MN.xdd"));
        bool debugLog = false;
        for (const auto& entry : fs::directory_iterator(run.workdir))
            debugLog = debugLog || entry.path().filename().string().rfind("debug_", 0) == 0;
        EXPECT_TRUE(debugLog) << "debug log in " << run.workdir;
        // Neither the set-up nor a placeholder starts the MN; after the
        // run it is gone.
        if (c.mnStarts)
            EXPECT_GT(run.mnFrames, 0);
        else
            EXPECT_EQ(run.mnFrames, 0);
        EXPECT_EQ(run.mnFramesAfter, 0);
        fs::remove_all(run.workdir);
    }
}

// A program whose MN description is missing beside it: the run ends at its
// first step, aborted, with the FATAL line, and the stack is never created.
TEST(TestRunProgram, MissingMnDescriptionAbortsTheRun)
{
    QUARVEL_REQUIRE_ROOT();
    const std::string alone = ::testing::TempDir() + "testrun-alone";
    std::error_code ec;
    fs::remove_all(alone, ec);
    fs::create_directories(alone);
    fs::copy_file(TESTRUN_PROGRAM, alone + "/quarvel-testrun");
    fs::permissions(alone + "/quarvel-testrun", fs::perms::owner_all);
    const ProgramRun run = runProgram("trnomn", {"--tests", "Testcase_3_2_7_T2_1"}, alone + "/quarvel-testrun");
    EXPECT_EQ(run.status, 1) << run.out;
    testrun::ExpectInOrder(run.out, {"note 00000000_POWERLINK_CiA302-4_MN.xdd not found beside the program\n",
                            "state Generate Network\n", "state MN description failure! (Test aborted)\n",
                            "run RUN_ABORTED\n"});
    EXPECT_EQ(run.out.find("Setup POWERLINK stack"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("start "), std::string::npos) << run.out;
    const std::string log = testrun::ReadFile(run.workdir + "/TestLogging.txt");
    EXPECT_NE(log.find("[FATAL] MN description failure! (Test aborted)"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(run.workdir + "/mnodb.txt"));
    EXPECT_EQ(run.mnFrames, 0);
    EXPECT_EQ(run.mnFramesAfter, 0);
    fs::remove_all(run.workdir, ec);
    fs::remove_all(alone, ec);
}

// Without the right to real-time scheduling the run goes on, and says so:
// a warning, the test log's WARN line at the start and the report's page.
TEST(TestRunProgram, RunWithoutRealTimePriorityIsSaid)
{
    QUARVEL_REQUIRE_ROOT();
    const char* capsh = "/usr/sbin/capsh";
    if (!fs::exists(capsh))
        GTEST_SKIP() << "no capsh (package libcap2-bin) to run the program without cap_sys_nice";
    const ProgramRun run = runProgram("trnoprio", {"--tests", "Testcase_3_2_1_T1", "--report", "@WORK@/r"},
                                      TESTRUN_PROGRAM,
                                      {capsh, "--drop=cap_sys_nice", "--", "-c", "exec \"$0\" \"$@\""});
    EXPECT_EQ(run.status, 0) << run.out;
    testrun::ExpectInOrder(run.out, {"state Setup POWERLINK stack\n",
                                     "warning Run without real-time priority: timing and frame-loss verdicts are not "
                                     "reliable.\nwarning Threads without real-time priority: ",
                                     "Testcase_3_2_1_T1 PASSED COMPLETED -\n", "run RUN_DONE\n"});
    const std::string log = testrun::ReadFile(run.workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(log, {"[WARN ] Run without real-time priority: timing and frame-loss verdicts are not "
                                 "reliable (threads without real-time priority: ",
                                 "capture", "Start of Testcase 'Testcase_3_2_1_T1'"});
    EXPECT_NE(testrun::ReadFile(run.workdir + "/r.html")
                  .find("run without real-time priority: timing and frame-loss verdicts are not reliable"),
              std::string::npos);
    std::error_code ec;
    fs::remove_all(run.workdir, ec);
}

} // namespace

// The device dies while an SDO test runs (its program killed): the run ends
// with a reason that names the device, in the output, the box and the test
// log, never an internal error of the tester; the tests before keep their
// verdicts.
TEST(TestRunProgram, DeviceThatDiesIsNamedAsTheCause)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("trdead");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD);
    const std::string workdir = net.dir() + "/work";
    const std::string outFile = net.dir() + "/testrun.out";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir", workdir,
                                 "--timeout", "150", "--tests", "Testcase_3_2_6_T8_1,Testcase_3_2_6_T9_1"},
                                "", outFile);
    const auto waitFor = [&](const std::string& text, int seconds) {
        for (int i = 0; i < seconds * 20 && tester.running(); ++i)
        {
            if (testrun::ReadFile(outFile).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return testrun::ReadFile(outFile).find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("start Testcase_3_2_6_T8_1\n", 120)) << testrun::ReadFile(outFile);
    sim.Stop();
    int status = -1;
    ASSERT_TRUE(tester.wait(150000, &status)) << testrun::ReadFile(outFile);
    const std::string out = testrun::ReadFile(outFile);
    // The folder goes with the network: keep it (with the debug log) for a failure.
    const std::string kept = ::testing::TempDir() + "testrun-trdead";
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::copy(workdir, kept, fs::copy_options::recursive, ec);
    testrun::ExpectInOrder(out, {"Testcase_3_2_1_T1 PASSED COMPLETED -\n", "Testcase_3_2_6_T2_1 PASSED COMPLETED -\n",
                                 "start Testcase_3_2_6_T8_1\n", "cancelled: the device does not answer (no ",
                                 " CANCELLED -\n", "run RUN_DONE: "});
    EXPECT_EQ(out.find("internal error"), std::string::npos) << out;
    EXPECT_NE(out.find("error Testcase 'Testcase_3_2_6_T"), std::string::npos) << out;
    EXPECT_NE(out.find("error Check the device's power, its cable and its node ID.\n"), std::string::npos) << out;
    const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
    EXPECT_NE(log.find("[FATAL] Testcase "), std::string::npos) << log;
    EXPECT_NE(log.find(" aborted (the device does not answer): no "), std::string::npos) << log;
}

// The device dies the moment an SDO test starts, as the user pulls its plug
// then: that test is cancelled a second or so after the MN's first request in
// vain, none of what the device did not answer is a verdict, the tests after
// it do not run, and the run is over within seconds. The reason stands in
// the output, the box, the test log and the report.
TEST(TestRunProgram, DeviceThatDiesMidTestEndsTheRunWithinSeconds)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("trmid");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::SimDevice sim(net, SIMCN_XDD);
    const std::string workdir = net.dir() + "/work";
    const std::string outFile = net.dir() + "/testrun.out";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir", workdir,
                                 "--timeout", "150", "--report", workdir + "/r", "--tests",
                                 "Testcase_3_2_6_T4_1,Testcase_3_2_6_T5_1,Testcase_3_2_6_T6_1,Testcase_3_2_6_T8_1"},
                                "", outFile);
    using Clock = std::chrono::steady_clock;
    const auto waitFor = [&](const std::string& text, int seconds) {
        for (int i = 0; i < seconds * 100 && tester.running(); ++i)
        {
            if (testrun::ReadFile(outFile).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testrun::ReadFile(outFile).find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("start Testcase_3_2_6_T4_1\n", 120)) << testrun::ReadFile(outFile);
    sim.Stop();
    const Clock::time_point killed = Clock::now();
    const bool cancelled = waitFor("reason Testcase_3_2_6_T4_1 ", 60);
    const double toCancel = std::chrono::duration<double>(Clock::now() - killed).count();
    const bool ended = waitFor("run RUN_", 60);
    const double toEnd = std::chrono::duration<double>(Clock::now() - killed).count();
    int status = -1;
    ASSERT_TRUE(tester.wait(150000, &status)) << testrun::ReadFile(outFile);
    const std::string out = testrun::ReadFile(outFile);
    const std::string kept = ::testing::TempDir() + "testrun-trmid";
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::copy(workdir, kept, fs::copy_options::recursive, ec);
    ASSERT_TRUE(cancelled && ended) << out;
    std::cout << "device killed -> test cancelled " << toCancel << " s, -> run line " << toEnd << " s\n";
    // A second's span and the MN's next request; the run line follows the
    // stack's tear-down (two quiet seconds).
    EXPECT_LT(toCancel, 3.0) << out;
    EXPECT_LT(toEnd, 6.0) << out;
    testrun::ExpectInOrder(out, {"start Testcase_3_2_6_T4_1\n",
                                 "reason Testcase_3_2_6_T4_1 cancelled: the device does not answer (no ",
                                 "Testcase_3_2_6_T4_1 FAILED CANCELLED -\n",
                                 "run RUN_DONE: 3 of 6 enabled tests did not run: Testcase 'Testcase_3_2_6_T4_1' "
                                 "cancelled: the device does not answer (no "});
    for (const char* later : {"Testcase_3_2_6_T5_1", "Testcase_3_2_6_T6_1", "Testcase_3_2_6_T8_1"})
        EXPECT_EQ(out.find(later), std::string::npos) << later << "\n" << out;
    EXPECT_NE(out.find("error Testcase 'Testcase_3_2_6_T4_1' cancelled: the device does not answer (no "),
              std::string::npos)
        << out;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
    const std::string log = testrun::ReadFile(workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(log, {"Start of Testcase 'Testcase_3_2_6_T4_1'",
                                 "aborted (the device does not answer): no ",
                                 "End of Testcase 'Testcase_3_2_6_T4_1'", "End of Quarvel Test Run"});
    EXPECT_EQ(log.find("Start of Testcase 'Testcase_3_2_6_T5_1'"), std::string::npos) << log;
    const std::string page = testrun::ReadFile(workdir + "/r.html");
    EXPECT_NE(page.find(">cancelled: the device does not answer (no "), std::string::npos) << page;
}

// The device killed by its own knob right after one kind of frame the MN
// sent it: the run ends within seconds, nothing is judged after the test
// whose own wait met the silence, and the run's last line and exit code say
// that it ended on the device's silence (or short of its list). The time
// runs from the device's own "power off" line to the run's end shown
// ("state End of Quarvel Test Run"; the stack's tear-down follows).
TEST(TestRunProgram, DeviceKilledAfterEachKindOfFrameEndsTheRunWithinSeconds)
{
    QUARVEL_REQUIRE_ROOT();
    struct Case
    {
        const char* name;
        std::vector<std::string> knobs;
        const char* tests;
        const char* powerDownMs;
        std::vector<std::string> inOrder;  // lines of the tester's output
        const char* notRun;                // a test that must not start
        double endWithinS;                 // from the kill to the run's end shown
        int exitCode = 1;
    };
    const Case cases[] = {
        {"0.05 s into the wait for the IdentResponse",
         {"die.after=0x28", "die.count=2", "die.delay_ms=50"}, "Testcase_3_2_1_T1,Testcase_3_2_1_T2", "3000",
         {"reason Testcase_3_2_1_T1 the run ended after this test: the device does not answer (no IdentResponse "
          "since ",
          "Testcase_3_2_1_T1 FAILED COMPLETED E3_2_1_T1_F1\n",
          "error After Testcase 'Testcase_3_2_1_T1': the device does not answer (no IdentResponse since ",
          "\nrun RUN_DONE: 1 of 2 enabled tests did not run: the device does not answer after Testcase "
          "'Testcase_3_2_1_T1' (no IdentResponse since "},
         "start Testcase_3_2_1_T2", 15.0},
        // The last test: no later preparation may reset the device out of
        // its silence, so it is judged when the test ends. Its own wait met
        // the silence: it keeps its verdict, and the run is complete (exit
        // 0); the reset it did not come back from tells it is gone.
        {"0.05 s into the wait for the IdentResponse of the last test",
         {"die.after=0x28", "die.count=2", "die.delay_ms=50"}, "Testcase_3_2_1_T1", "3000",
         {"reason Testcase_3_2_1_T1 the device does not answer after NMTResetNode (no IdentResponse since ",
          "): not back within its reset time-out of 3 s\n", "Testcase_3_2_1_T1 FAILED COMPLETED E3_2_1_T1_F1\n",
          "error After Testcase 'Testcase_3_2_1_T1': the device does not answer after NMTResetNode (no "
          "IdentResponse since ",
          "error Check the device's power, its cable and its node ID.\n", "\nrun RUN_DONE\n"},
         nullptr, 15.0, 0},
        {"0.15 s after NMTStartNode", {"die.after=0x21", "die.delay_ms=150"}, "Testcase_3_2_3_T2", "10000",
         {"reason Testcase_3_2_3_T2 cancelled: the device does not answer (no ",
          "Testcase_3_2_3_T2 FAILED CANCELLED -", "\nrun RUN_DONE: Testcase 'Testcase_3_2_3_T2' cancelled: "},
         nullptr, 4.0},
        // After the test's verdict, in the second it waits before its end
        // (it sees OPERATIONAL well within 0.8 s of the command): the test's
        // end waits for the silence to its span's end, and it cancels that
        // test, whether another follows or not.
        {"0.8 s after NMTStartNode, after the test's verdict", {"die.after=0x21", "die.delay_ms=800"},
         "Testcase_3_2_3_T2,Testcase_3_2_4_T1", "10000",
         {"reason Testcase_3_2_3_T2 cancelled: the device does not answer (no PRes since ",
          "Testcase_3_2_3_T2 FAILED CANCELLED -\n",
          "\nrun RUN_DONE: 1 of 3 enabled tests did not run: Testcase 'Testcase_3_2_3_T2' cancelled: the device "
          "does not answer (no PRes since "},
         "start Testcase_3_2_4_T1", 2.5},
        {"0.8 s after NMTStartNode, after the verdict of the run's last test", {"die.after=0x21", "die.delay_ms=800"},
         "Testcase_3_2_3_T2", "10000",
         {"reason Testcase_3_2_3_T2 cancelled: the device does not answer (no PRes since ",
          "Testcase_3_2_3_T2 FAILED CANCELLED -\n",
          "\nrun RUN_DONE: Testcase 'Testcase_3_2_3_T2' cancelled: the device does not answer (no PRes since "},
         nullptr, 2.5},
        {"as the MN enters PRE_OPERATIONAL_2 (the test's own wait: F2)", {"die.after=soc"},
         "Testcase_3_2_1_T1,Testcase_3_2_1_T2,Testcase_3_2_2_T1", "3000",
         {"Testcase_3_2_1_T1 PASSED", "Testcase_3_2_1_T2 FAILED COMPLETED E3_2_1_T2_F2",
          "reason Testcase_3_2_2_T1 cancelled: the device does not answer (no ", "\nrun RUN_DONE: "},
         nullptr, 30.0},
        {"while the MN configures it", {"die.after=sdo", "die.count=12"}, "Testcase_3_2_1_T1,Testcase_3_2_1_T2",
         "10000",
         {"Testcase_3_2_1_T1 PASSED", "reason Testcase_3_2_1_T2 cancelled: the device does not answer (no ",
          "Testcase_3_2_1_T2 FAILED CANCELLED -", "\nrun RUN_DONE: "},
         nullptr, 4.0},
        {"inside the ResetConfiguration it never returns from",
         {"die.after=0x2A", "die.delay_ms=100", "nmt.boot_delay_ms=2000", "nmt.boot_delay_only=0x2A"},
         "Testcase_3_2_1_T1,Testcase_3_2_1_T2", "3000",
         {"Testcase_3_2_1_T1 PASSED", "reason Testcase_3_2_1_T2 cancelled: the device does not answer (no ",
          "Testcase_3_2_1_T2 FAILED CANCELLED -", "\nrun RUN_DONE: "},
         nullptr, 6.0},
    };
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TestNet net("trkill");
        ASSERT_TRUE(net.ok()) << net.error();
        testsupport::DeviceOptions options;
        options.knobs = c.knobs;
        testsupport::SimDevice sim(net, SIMCN_XDD, options);
        const std::string workdir = net.dir() + "/work";
        const std::string outFile = net.dir() + "/testrun.out";
        testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                                     workdir, "--timeout", "150", "--power-down-ms", c.powerDownMs, "--tests",
                                     c.tests},
                                    "", outFile);
        // The kill as the device logs it, then the run's end, each in 10 ms steps.
        bool killed = false;
        Clock::time_point killedAt;
        bool ended = false;
        for (int step = 0; step < 150 * 100 && !ended; ++step)
        {
            if (!killed && sim.Log().find("power off (die.after)") != std::string::npos)
            {
                killed = true;
                killedAt = Clock::now();
            }
            ended = testrun::ReadFile(outFile).find("state End of Quarvel Test Run\n") != std::string::npos
                    || !tester.running();
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double toEnd = std::chrono::duration<double>(Clock::now() - killedAt).count();
        int status = -1;
        ASSERT_TRUE(tester.wait(150000, &status));
        const std::string out = testrun::ReadFile(outFile);
        ASSERT_TRUE(killed) << "the device never died\n" << out << sim.Log();
        ASSERT_TRUE(ended) << out;
        std::cout << c.name << ": device killed -> the run's end shown " << toEnd << " s\n";
        EXPECT_LT(toEnd, c.endWithinS) << out;
        testrun::ExpectInOrder(out, c.inOrder);
        // A run the device's silence ended is no success; a complete one is.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status << "\n" << out;
        if (c.notRun != nullptr)
            EXPECT_EQ(out.find(c.notRun), std::string::npos) << out;
    }
}

// A device that dies in the cycle before the MN's NMTStopNode leaves that
// cycle's PReq unanswered: it was asked while running, so its silence counts
// from there, not from the MN's later requests to a STOPPED device. Aimed
// with die.from: the device answers the first PReq after
// NMTEnableReadyToOperate (its PRes shows READY_TO_OPERATE), the preparation
// of the NMTEnterPreOperational2 test then stops it, and the PReq of the
// cycle the NMTStopNode goes out in is the first one it leaves unanswered.
// Read from the wire (the MN's end): the run ends a span after that PReq,
// before the MN's first StatusRequest after the stop is a span old (the
// earliest a silence counted from that request could end it). At 100 ms the
// MN asks that StatusRequest some 0.7 s after the stop.
TEST(TestRunProgram, DeviceDeadInTheCycleBeforeNmtStopNodeIsLostASpanAfterThatPReq)
{
    QUARVEL_REQUIRE_ROOT();
    constexpr double kSpanS = 1.0;  // the silence span at 100 ms
    testsupport::TestNet net("trstop");
    ASSERT_TRUE(net.ok()) << net.error();
    testsupport::DeviceOptions options;
    options.knobs = {"die.after=preq", "die.from=0x24"};
    testsupport::SimDevice sim(net, SIMCN_XDD, options);
    testsupport::Capture cap(net.mnIf(), net.dir() + "/mn.pcapng");
    ASSERT_TRUE(cap.ok()) << cap.error();
    const std::string workdir = net.dir() + "/work";
    const std::string outFile = net.dir() + "/testrun.out";
    testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir", workdir,
                                 "--timeout", "150", "--cycle-ms", "100", "--power-down-ms", "3000", "--tests",
                                 "Testcase_3_2_5_T2"},
                                "", outFile);
    // The run's end as the output shows it, in 10 ms steps, on the capture's clock.
    double endedAt = 0;
    for (int step = 0; step < 150 * 100 && endedAt == 0; ++step)
    {
        if (testrun::ReadFile(outFile).find("state End of Quarvel Test Run\n") != std::string::npos
            || !tester.running())
            endedAt = testrun::EpochNow();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int status = -1;
    ASSERT_TRUE(tester.wait(150000, &status));
    cap.stop();
    const std::string out = testrun::ReadFile(outFile);
    ASSERT_NE(endedAt, 0) << out;
    testrun::ExpectInOrder(out, {"reason Testcase_3_2_5_T2 cancelled: the device does not answer (no PRes since ",
                                 "Testcase_3_2_5_T2 FAILED CANCELLED -\n", "\nrun RUN_DONE: "});

    // The stop, the device's last PRes before it, the PReq it left
    // unanswered, and the MN's first StatusRequest to it after the stop.
    double stop = 0, lastPres = 0, unanswered = 0, statusAfterStop = 0;
    const auto frames = testsupport::tsharkFields(
        cap.file(), "", {"frame.time_epoch", "epl.mtyp", "epl.src", "epl.dest", "epl.soa.svid", "epl.soa.svtg",
                         "epl.asnd.nmtcommand.cid"});
    for (const auto& f : frames)
    {
        ASSERT_EQ(f.size(), 7u);
        const double at = std::stod(f[0]);
        if (stop == 0 && f[1] == "4" && f[2] == "1")
            lastPres = at;
        else if (stop == 0 && f[1] == "3" && f[3] == "1" && at > lastPres && lastPres != 0 && unanswered <= lastPres)
            unanswered = at;
        else if (stop == 0 && f[1] == "6" && f[2] == "240" && f[6] == "0x22")
            stop = at;
        else if (stop != 0 && statusAfterStop == 0 && f[1] == "5" && f[4] == "2" && f[5] == "1")
            statusAfterStop = at;
    }
    ASSERT_NE(stop, 0) << "no NMTStopNode on the wire\n" << out;
    ASSERT_GT(unanswered, lastPres) << "no PReq left unanswered before NMTStopNode\n" << out << sim.Log();
    // Otherwise the device would be lost before the stop went out.
    EXPECT_LT(stop - unanswered, kSpanS) << "NMTStopNode a span after the device's death";
    std::cout << "unanswered PReq -> NMTStopNode " << stop - unanswered << " s, -> first StatusRequest after it "
              << (statusAfterStop != 0 ? statusAfterStop - unanswered : -1) << " s, -> the run's end "
              << endedAt - unanswered << " s\n";
    EXPECT_GE(endedAt - unanswered, kSpanS) << out;
    if (statusAfterStop != 0)
    {
        EXPECT_LT(endedAt - unanswered, statusAfterStop - unanswered + kSpanS)
            << "judged from the StatusRequest after the stop\n" << out;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
}

// A live device that stops answering StatusRequests once it took
// NMTEnterPreOperational2: that test's own wait gives its F2. Whether the
// device is mute or dead only a reset tells: with a test after it, that
// test's preparation resets it and it is back; as the run's last test,
// nothing tells. Either way the run is complete, with the same exit code,
// and nothing sends the user to the device's power and cable; the last
// test's row names the command after which the device fell silent. A test
// after it whose preparation does not reset the device (the SDO transport
// test, which reads the IdentResponse kept) meets the silence at once and is
// cancelled for it, and the box says that no reset told.
TEST(TestRunProgram, AMuteDeviceEndsTheRunAlikeLastOrNot)
{
    QUARVEL_REQUIRE_ROOT();
    const struct
    {
        const char* name;
        const char* tests;
        std::vector<std::string> inOrder;
        int exitCode = 0;
    } rows[] = {
        {"the run's last test", "Testcase_3_2_5_T2",
         {"reason Testcase_3_2_5_T2 the device fell silent after NMTEnterPreOperational2 (no StatusResponse since ",
          "); no later test reset it to tell a mute device from a dead one\n",
          "Testcase_3_2_5_T2 FAILED COMPLETED E3_2_5_T2_F2\n", "\nrun RUN_DONE\n"}},
        {"a test after it", "Testcase_3_2_5_T2,Testcase_3_2_6_T1",
         {"Testcase_3_2_5_T2 FAILED COMPLETED E3_2_5_T2_F2\n", "Testcase_3_2_6_T1 PASSED COMPLETED -\n",
          "\nrun RUN_DONE\n"}},
        {"a test after it that does not reset it", "Testcase_3_2_5_T2,Testcase_3_2_6_T2_2",
         {"Testcase_3_2_5_T2 FAILED COMPLETED E3_2_5_T2_F2\n",
          "reason Testcase_3_2_6_T2_2 cancelled: the device does not answer (no StatusResponse since ",
          " in Testcase_3_2_5_T2)\n",
          "error A test's own wait met this silence, and no reset since told a dead device from one that is only "
          "mute.\n"},
         1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TestNet net("trmute");
        ASSERT_TRUE(net.ok()) << net.error();
        testsupport::DeviceOptions options;
        options.knobs = {"status.stop_after_cmd=0x23"};
        testsupport::SimDevice sim(net, SIMCN_XDD, options);
        const std::string workdir = net.dir() + "/work";
        const std::string outFile = net.dir() + "/testrun.out";
        testsupport::Process tester({TESTRUN_PROGRAM, "--interface", net.mnIf(), "--xdd", SIMCN_XDD, "--workdir",
                                     workdir, "--timeout", "150", "--tests", row.tests},
                                    "", outFile);
        int status = -1;
        ASSERT_TRUE(tester.wait(150000, &status)) << testrun::ReadFile(outFile);
        const std::string out = testrun::ReadFile(outFile);
        testrun::ExpectInOrder(out, row.inOrder);
        EXPECT_EQ(out.find("power, its cable"), std::string::npos) << out;
        if (row.exitCode == 0)
            EXPECT_EQ(out.find("\nerror "), std::string::npos) << out;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode) << status << "\n" << out;
    }
}
