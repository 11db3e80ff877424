// Whole runs on the scripted stack: the set-up steps, the reaction to every
// status, the failures of the set-up and the faults of the run control mended
// (joins, busy flag last, leftover events, refusals during a run or an import).
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <boost/algorithm/string.hpp>
#include <gtest/gtest.h>

#include "engine/stackanswers.h"
#include "result/resultclasses.h"
#include "tests/engine/runfixture.h"
#include "result/resulttypes.h"
#include "testcases/placeholder.h"
#include "testcases/registration.h"

using namespace Quarvel;
using namespace enginetest;

namespace
{

using RunControl = RunFixture;

// A test that waits for the user's word: a confirmation lets it pass, an
// abort ends the run.
void WaitForUser(ScriptedTest& test)
{
    test.run = [](ScriptedTest& self, TestCaseResultBase&) {
        Event* event = nullptr;
        const int status = self.WaitOnEvent(event, 0);
        delete event;
        return status;
    };
}

} // namespace

TEST_F(RunControl, RunGoesThroughEverySetUpStep)
{
    Add("Testcase_A");
    Build();
    engine->skipDiagnosticNode = false;
    ASSERT_TRUE(engine->RunTests());
    EXPECT_FALSE(engine->RunTests());
    ASSERT_TRUE(engine->WaitForRunEnd());
    EXPECT_FALSE(engine->WaitonTests());

    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_EQ(engine->Texts("RunState"), (std::vector<std::string>{"Generate Network", "Setup POWERLINK stack",
                                                                    "Start of Quarvel Test Run",
                                                                    "End of Quarvel Test Run"}));
    EXPECT_EQ(engine->Texts("TestResult"), (std::vector<std::string>{"reset", "Result"}));
    EXPECT_EQ(stack.Calls(),
              (std::vector<std::string>{"SetSkipDiagnosticNode", "InitObd", "Initialize", "Create", "SetCdcBuffer",
                                        "AllocProcessImage", "ResetFrameCount", "ExecNmtCommand:45",
                                        "FreeProcessImage", "Destroy", "Exit"}));
    EXPECT_FALSE(stack.SkipDiagnosticNode());
    EXPECT_TRUE(boost::filesystem::exists(dir.File("mnodb.txt")));
    EXPECT_TRUE(LogHas("[INFO ] Start of Quarvel Test Run\n"));
    EXPECT_TRUE(LogHas("[INFO ] Config Cycletime: 40ms; Skip Diagnostic Node: false\n")) << TestLog();
    EXPECT_TRUE(LogHas("[INFO ] End of Quarvel Test Run\n"));

    const tStackInitParam rec = stack.LastRecord();
    EXPECT_EQ(rec.sizeOfInitParam, sizeof(tStackInitParam));
    EXPECT_EQ(rec.nodeId, 240);
    EXPECT_EQ(rec.fAsyncOnly, 0);
    for (std::uint8_t byte : rec.aMacAddress)
        EXPECT_EQ(byte, 0);
    const std::uint32_t ones = 0xFFFFFFFF;
    EXPECT_EQ(rec.featureFlags, ones);
    EXPECT_EQ(rec.cycleLen, ones);
    EXPECT_EQ(rec.isochrTxMaxPayload, 256);
    EXPECT_EQ(rec.isochrRxMaxPayload, 1490);
    EXPECT_EQ(rec.presMaxLatency, 50000u);
    EXPECT_EQ(rec.preqActPayloadLimit, 1490);
    EXPECT_EQ(rec.presActPayloadLimit, 1490);
    EXPECT_EQ(rec.asndMaxLatency, 150000u);
    EXPECT_EQ(rec.multiplCylceCnt, 0);
    EXPECT_EQ(rec.asyncMtu, 1500);
    EXPECT_EQ(rec.prescaler, 2);
    EXPECT_EQ(rec.lossOfFrameTolerance, 500000u);
    EXPECT_EQ(rec.waitSocPreq, 1000u);
    EXPECT_EQ(rec.asyncSlotTimeout, 3000000u);
    for (std::uint32_t word : {rec.deviceType, rec.vendorId, rec.productCode, rec.revisionNumber, rec.serialNumber})
        EXPECT_EQ(word, ones);
    EXPECT_EQ(rec.ipAddress, 0xC0A864F0u);
    EXPECT_EQ(rec.subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(rec.defaultGateway, 0xC0A864FEu);
    EXPECT_STREQ(rec.sHostname, "f0-ffffffff");
    EXPECT_EQ(rec.pfnCbEvent, &TestCaseManagement::EventCallback);
    EXPECT_EQ(rec.pEventUserArg, static_cast<TestCaseManagement*>(engine.get()));
    EXPECT_NE(rec.pfnCbSync, nullptr);
    EXPECT_STREQ(rec.pEthDevName, "veth-unit");
    EXPECT_EQ(rec.devNum, 0u);
    EXPECT_EQ(rec.syncNodeId, 255u);
    EXPECT_EQ(rec.fSyncOnPrcNode, 0);

    // The next run: the suffix only while the diagnostic node is in, the cycle time as set.
    engine->skipDiagnosticNode = true;
    ASSERT_TRUE(engine->SetNetworkCycleTime(25));
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("[INFO ] Config Cycletime: 25ms\n")) << TestLog();
    EXPECT_TRUE(stack.SkipDiagnosticNode());
}

namespace
{

struct Reaction
{
    const char* name;
    int prepare;
    int run;
    TCResult verdict;
    TCState state;
    int runs;
    int finishes;
    TestRunState final;
    bool nextRuns;
    const char* box;  // "" for none: the user's own abort
    const char* logLine;
    const char* cancelText;
};

constexpr char kSevereBox[] = "A severe error occured!\nTestcase 'Testcase_A' stopped on an internal error\n"
                              "Please check the test log for details.";

const Reaction kEndingReactions[] = {
    {"prepare failed", 1, 0, FAILED, CANCELLED, 0, 0, RUN_DONE, false,
     "Testcase 'Testcase_A' cancelled: preparation failed\nPlease check the test log for details.",
     "[FATAL] Testcase prepare aborted (failed)\n", "cancelled: preparation failed"},
    {"prepare user abort", 2, 0, FAILED, CANCELLED, 0, 0, RUN_ABORTED, false, "",
     "[FATAL] Testcase prepare aborted (user abort)\n", "cancelled: user abort"},
    {"prepare internal error", 3, 0, FAILED, CANCELLED, 0, 0, RUN_DONE, false, kSevereBox,
     "[FATAL] Testcase prepare aborted (internal error)\n", "cancelled: internal error"},
    {"run user abort", 0, 2, FAILED, CANCELLED, 1, 0, RUN_ABORTED, false, "",
     "[FATAL] Testcase run aborted (user abort)\n", "cancelled: user abort"},
    {"run internal error", 0, 3, FAILED, CANCELLED, 1, 0, RUN_DONE, false, kSevereBox,
     "[FATAL] Testcase run aborted (internal error)\n", "cancelled: internal error"},
};

} // namespace

TEST_F(RunControl, StatusesThatEndTheRun)
{
    for (const Reaction& r : kEndingReactions)
    {
        SCOPED_TRACE(r.name);
        ScriptedTest& test = Add("Testcase_A");
        test.prepareStatus = r.prepare;
        test.runStatus = r.run;
        ScriptedTest& next = Add("Testcase_B");
        Build();
        ASSERT_TRUE(RunToEnd());
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->result, r.verdict);
        EXPECT_EQ(result->state, r.state);
        EXPECT_EQ(result->CancelText(), r.cancelText);
        EXPECT_EQ(test.runs, r.runs);
        EXPECT_EQ(test.finishes, r.finishes);
        EXPECT_EQ(engine->GetRunState(), r.final);
        EXPECT_EQ(next.prepares, 0);
        EXPECT_EQ(Result("Testcase_B"), nullptr);
        EXPECT_EQ(engine->GetTestsDone(), 0u);
        EXPECT_EQ(engine->GetTestsToRun(), 2u);
        // Every end but the user's own shows its box.
        const std::vector<std::string> errors = engine->Texts("Error");
        if (*r.box == '\0')
            EXPECT_TRUE(errors.empty());
        else
            EXPECT_EQ(errors, std::vector<std::string>{r.box});
        if (r.box == kSevereBox)
        {
            EXPECT_TRUE(LogHas("[FATAL] Testcase 'Testcase_A' stopped on an internal error\n")) << TestLog();
        }
        EXPECT_TRUE(LogHas(r.logLine)) << TestLog();
        EXPECT_TRUE(LogHas("[INFO ] End of Testcase 'Testcase_A'\n"));
        EXPECT_FALSE(LogHas("Start of Testcase 'Testcase_B'"));
        // The stack goes down whatever ended the run.
        EXPECT_EQ(stack.Calls().back(), "Exit");
        TearDown();
        SetUp();
    }
}

TEST_F(RunControl, StatusesThatLetTheRunGoOn)
{
    const struct
    {
        const char* id;
        int prepare;
        int run;
        TCResult verdict;
        int runs;
    } rows[] = {
        {"Testcase_P4", 4, 0, NOT_SUPPORTED, 0},
        {"Testcase_R0", 0, 0, PASSED, 1},
        {"Testcase_R1", 0, 1, PASSED, 1},
        {"Testcase_R4", 0, 4, NOT_SUPPORTED, 1},
    };
    std::vector<ScriptedTest*> tests;
    for (const auto& row : rows)
    {
        ScriptedTest& test = Add(row.id);
        test.prepareStatus = row.prepare;
        test.runStatus = row.run;
        tests.push_back(&test);
    }
    ScriptedTest& failing = Add("Testcase_Fatal");
    failing.run = [](ScriptedTest& self, TestCaseResultBase& result) {
        self.UnexpectedError(result, "recorded");
        return TC_RET_OK;
    };
    Build();
    ASSERT_TRUE(RunToEnd());
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(rows[i].id);
        const TestCaseResultBase* result = Result(rows[i].id);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->result, rows[i].verdict);
        EXPECT_EQ(result->state, COMPLETED);
        EXPECT_EQ(result->CancelText(), "");
        EXPECT_EQ(tests[i]->runs, rows[i].runs);
        EXPECT_EQ(tests[i]->finishes, 1);
    }
    EXPECT_EQ(Result("Testcase_Fatal")->result, FAILED);
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_EQ(engine->GetTestsDone(), 5u);
    EXPECT_TRUE(LogHas("[INFO ] Testcase 'Testcase_P4' (not supported)\n"));
    EXPECT_EQ(engine->Texts("TestResult").size(), 6u);
    EXPECT_TRUE(engine->Texts("Error").empty());
}

TEST_F(RunControl, MissingMnDescriptionEndsTheRunBeforeAnyStackCall)
{
    boost::filesystem::remove(dir.File(kMnDescriptionFile));
    Add("Testcase_A");
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
    EXPECT_EQ(engine->Texts("RunState"),
              (std::vector<std::string>{"Generate Network", "MN description failure! (Test aborted)"}));
    EXPECT_TRUE(LogHas("[FATAL] MN description failure! (Test aborted)\n"));
    const std::string cause = "The MN's description " + std::string(kMnDescriptionFile) + " could not be read.";
    EXPECT_TRUE(LogHas("[FATAL] " + cause + "\n")) << TestLog();
    EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{"MN description failure! (Test aborted)\n" + cause +
                                                                "\nPlease check the test log for details."});
    EXPECT_EQ(stack.Calls(), std::vector<std::string>{"SetSkipDiagnosticNode"});
    EXPECT_EQ(Result("Testcase_A"), nullptr);
}

TEST_F(RunControl, StackSetUpFailures)
{
    const struct
    {
        const char* call;
        std::vector<std::string> calls;
        const char* cause; // the step's debug line, without its code
    } rows[] = {
        {"InitObd", {"SetSkipDiagnosticNode", "InitObd"}, "Could not initialize object dictionary (PlkError = 0x"},
        {"Initialize", {"SetSkipDiagnosticNode", "InitObd", "Initialize", "Exit"},
         "Could not initialize POWERLINK stack (PlkError = 0x"},
        {"Create", {"SetSkipDiagnosticNode", "InitObd", "Initialize", "Create", "Exit"},
         "Could not create POWERLINK stack (PlkError = 0x"},
        {"AllocProcessImage",
         {"SetSkipDiagnosticNode", "InitObd", "Initialize", "Create", "SetCdcBuffer", "AllocProcessImage",
          "ExecNmtCommand:45", "Destroy", "Exit"},
         "Failed to allocate ProcessImag (PlkError = 0x0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.call);
        stack.SetResult(row.call, kErrorNoResource);
        Add("Testcase_A");
        Build();
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_EQ(stack.Calls(), row.calls);
        EXPECT_TRUE(LogHas("[FATAL] Setup POWERLINK Stack failed! (Test aborted)\n"));
        // Without a reason of the driver, the failed step is the cause.
        const std::vector<std::string> errors = engine->Texts("Error");
        ASSERT_EQ(errors.size(), 1u);
        std::vector<std::string> lines;
        boost::split(lines, errors[0], boost::is_any_of("\n"));
        ASSERT_EQ(lines.size(), 3u) << errors[0];
        EXPECT_EQ(lines[0], "Setup POWERLINK Stack failed! (Test aborted)");
        EXPECT_EQ(lines[1].rfind(row.cause, 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "Please check the test log for details.");
        EXPECT_TRUE(LogHas("[FATAL] " + lines[1] + "\n")) << TestLog();
        EXPECT_EQ(engine->Texts("RunState").back(), "Setup POWERLINK Stack failed! (Test aborted)");
        EXPECT_EQ(Result("Testcase_A"), nullptr);
        EXPECT_EQ(stack.LogHook(), nullptr);
        stack.SetResult(row.call, kErrorOk);
        stack.ClearCalls();
        TearDown();
        SetUp();
    }
}

// The stack's lines reach the debug log with their level while its stack is
// up, a repeated one once a second with its count; the warnings about a
// device's frames it drops also reach the test log, the SDO server's lines
// do not.
TEST_F(RunControl, StackLinesReachTheLogs)
{
    const char* statusLine = "StatusResponse of node 1 ignored: 60 bytes, at least 72 expected";
    const char* identLine = "IdentResponse of node 1 ignored: 100 bytes, at least 176 expected";
    const char* sdoLine = "SDO server: node 1 wrote 0x1F22/0x01 (4 bytes)";
    const int repeats = 200;
    Add("Testcase_A").run = [&](ScriptedTest&, TestCaseResultBase&) {
        tStackLogHook hook = stack.LogHook();
        if (hook == nullptr)
            return TC_RET_INTERNAL_ERROR;
        for (const char* line : {statusLine, identLine, sdoLine})
            hook(0x2, line);
        for (int i = 1; i < repeats; ++i)
            hook(0x2, sdoLine);
        return TC_RET_OK;
    };
    Build();
    DebugCapture debug("0x3");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Result("Testcase_A")->result, PASSED);
    for (const char* line : {statusLine, identLine, sdoLine})
        EXPECT_EQ(debug.CountEndingWith(std::string("[COM] [WRN] ") + line), 1) << line;
    // The repeats: counted, and written by the stack's tear-down at the latest.
    std::istringstream lines(debug.Take());
    int sdoLines = 0;
    long counted = 0;
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t at = line.find(std::string("[COM] [WRN] ") + sdoLine);
        if (at == std::string::npos)
            continue;
        ++sdoLines;
        const std::size_t repeated = line.find(" ... repeated ", at);
        counted += repeated == std::string::npos ? 1 : std::stol(line.substr(repeated + 14));
    }
    EXPECT_GE(sdoLines, 2);
    EXPECT_EQ(counted, repeats);
    EXPECT_TRUE(LogHas(std::string("[WARN ] ") + statusLine + "\n")) << TestLog();
    EXPECT_TRUE(LogHas(std::string("[WARN ] ") + identLine + "\n")) << TestLog();
    EXPECT_FALSE(LogHas(sdoLine)) << TestLog();
    // Gone with the stack: the engine's test log may go before the hook would.
    EXPECT_EQ(stack.LogHook(), nullptr);
}

// The driver's reason reaches the box and the test log; the box sends the
// user to the debug log only while there is one.
TEST_F(RunControl, DriverFaultIsTheCauseOfTheErrorBox)
{
    const char* const fault = "cannot capture on veth-gone: No such device exists";
    const struct
    {
        const char* debugFilter;
        const char* pointer;
    } rows[] = {
        {"0x0", "Please check the test log for details."},
        {"0x10", "Please check debug logging for details."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.debugFilter);
        stack.SetResult("Create", kErrorEdrvInit);
        stack.SetDriverFault(fault);
        Add("Testcase_A");
        Build();
        DebugCapture debug(row.debugFilter);
        ASSERT_TRUE(RunToEnd());
        debug.Take();
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_EQ(engine->Texts("Error"),
                  std::vector<std::string>{"Setup POWERLINK Stack failed! (Test aborted)\n" + std::string(fault) +
                                           "\n" + row.pointer});
        EXPECT_TRUE(LogHas("[FATAL] Setup POWERLINK Stack failed! (Test aborted)\n"));
        EXPECT_TRUE(LogHas("[FATAL] Network interface: " + std::string(fault) + "\n")) << TestLog();
        stack.SetResult("Create", kErrorOk);
        stack.SetDriverFault("");
        TearDown();
        SetUp();
    }
}

namespace
{

const char* const kLinkDown = "sending on veth-unit failed: Network is down";
const char* const kInterfaceBox = "The network interface failed (Test aborted)\n"
                                  "sending on veth-unit failed: Network is down\n"
                                  "Please check the test log for details.";

} // namespace

// The link goes down on a stack thread while a test waits: every later wait
// of that test returns at once as after a Stop, whatever the test then
// records or returns is no verdict, and no later test runs.
TEST_F(RunControl, DriverFaultEndsTheRunAsAStopWould)
{
    Add("Testcase_A");
    ScriptedTest& pulled = Add("Testcase_B");
    ScriptedTest& later = Add("Testcase_C");
    std::vector<int> waits;
    pulled.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
        result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "a StatusResponse missed", "");
        std::thread driver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stack.ReportDriverFault(kLinkDown);
        });
        Event* event = nullptr;
        waits.push_back(self.WaitOnEvent(event, 30000));
        delete event;
        driver.join();
        // A test that does not give up at the first abort gets no more time.
        int value = 0;
        waits.push_back(self.WaitOnTestEvent(value, 30000));
        waits.push_back(self.SleepFlushEvents(30000));
        self.UnexpectedError(result, "Writing object 0x1000/0x00 failed.");
        return TC_RET_OK;
    };
    Build();
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(waits, (std::vector<int>{TC_RET_USER_ABORT, TC_RET_USER_ABORT, TC_RET_USER_ABORT}));
    EXPECT_EQ(Result("Testcase_A")->state, COMPLETED);
    const TestCaseResultBase* result = Result("Testcase_B");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->state, CANCELLED);
    EXPECT_EQ(result->CancelText(), "cancelled: network interface: " + std::string(kLinkDown));
    // Found around the fault, nothing counts; the log keeps the ids.
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(pulled.finishes, 0);
    EXPECT_EQ(later.prepares, 0);
    EXPECT_EQ(Result("Testcase_C"), nullptr);
    EXPECT_EQ(engine->GetTestsDone(), 1u);
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);

    // The box comes before the stack is taken down, named by its cause.
    int boxes = 0;
    for (const auto& note : engine->Notes())
        if (note.hook == "Error")
        {
            ++boxes;
            EXPECT_EQ(note.text, kInterfaceBox);
            EXPECT_TRUE(note.runBusy);
        }
    EXPECT_EQ(boxes, 1);
    const std::string log = TestLog();
    const std::string cause = "[FATAL] Network interface: " + std::string(kLinkDown) + "\n";
    ASSERT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_EQ(log.find(cause), log.rfind(cause)) << log;
    EXPECT_LT(log.find(cause), log.find("[FATAL] Testcase run aborted (network interface)\n")) << log;
    EXPECT_NE(log.find("[INFO ] Not judged, the network interface failed during the test: EB_F1, EB_UNKNOWN_ERROR\n"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("Start of Testcase 'Testcase_C'"), std::string::npos) << log;
    EXPECT_FALSE(stack.HasDriverFaultHook());
    EXPECT_EQ(stack.Calls().back(), "Exit");
}

// Whatever the step returned after the fault, and whether the driver
// reported it or only kept it, the test is cancelled for the interface; a
// fault met in the test's last step, after its verdict (the port pulled in
// the second the test waits before its end), too.
TEST_F(RunControl, StepsEndedAfterADriverFaultAreCancelledForIt)
{
    enum Step
    {
        PREPARE,
        RUN,
        FINISH
    };
    const struct
    {
        const char* name;
        Step step;
        bool reported;
        int status;
        const char* logLine;
    } rows[] = {
        {"prepare failed", PREPARE, true, TC_RET_FAILED, "[FATAL] Testcase prepare aborted (network interface)\n"},
        {"run passed, fault only kept", RUN, false, TC_RET_OK, "[FATAL] Testcase run aborted (network interface)\n"},
        {"run internal error", RUN, false, TC_RET_INTERNAL_ERROR,
         "[FATAL] Testcase run aborted (network interface)\n"},
        {"run not supported", RUN, true, TC_RET_NOT_SUPPORTED, "[FATAL] Testcase run aborted (network interface)\n"},
        {"finish, after the verdict", FINISH, true, TC_RET_OK,
         "[FATAL] Testcase finish aborted (network interface)\n"},
        {"finish, fault only kept", FINISH, false, TC_RET_OK,
         "[FATAL] Testcase finish aborted (network interface)\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScriptedTest& test = Add("Testcase_A");
        const auto fault = [this, &row] {
            if (row.reported)
                stack.ReportDriverFault(kLinkDown);
            else
                stack.SetDriverFault(kLinkDown);
        };
        if (row.step == FINISH)
            test.finish = [fault](ScriptedTest& self) {
                fault();
                self.Pause(1000);
            };
        else
            (row.step == PREPARE ? test.prepare : test.run) = [fault, &row](ScriptedTest&, TestCaseResultBase&) {
                fault();
                return row.status;
            };
        ScriptedTest& next = Add("Testcase_B");
        Build();
        ASSERT_TRUE(RunToEnd());
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, CANCELLED);
        EXPECT_EQ(result->CancelText(), "cancelled: network interface: " + std::string(kLinkDown));
        EXPECT_EQ(test.runs, row.step == PREPARE ? 0 : 1);
        EXPECT_EQ(test.finishes, row.step == FINISH ? 1 : 0);
        EXPECT_EQ(next.prepares, 0);
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{kInterfaceBox});
        EXPECT_TRUE(LogHas(row.logLine)) << TestLog();
        stack.SetDriverFault("");
        TearDown();
        SetUp();
    }
}

// The tester's capture stopped reading while frames wait: the driver names
// the tester, and the run ends as after a pulled cable, but for the tester:
// the running test is cancelled for it whatever it found or returned, no
// later test runs, and the table, the test log, the report and the box say
// so. Whether the driver reported the fault or only kept it.
TEST_F(RunControl, AStuckCaptureEndsTheRunNamingTheTester)
{
    const std::string stuck =
        "the capture on veth-unit has read no frame for 2 s while frames wait: the test PC fell behind";
    for (const bool reported : {true, false})
    {
        SCOPED_TRACE(reported ? "reported" : "only kept");
        Add("Testcase_A");
        ScriptedTest& held = Add("Testcase_B");
        ScriptedTest& later = Add("Testcase_C");
        std::vector<int> waits;
        held.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
            // What the held answers looked like: missing.
            result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "a StatusResponse missed", "");
            if (!reported)
            {
                stack.SetDriverFault(stuck, kEdrvFaultTester);
                return TC_RET_OK;
            }
            std::thread driver([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                stack.ReportDriverFault(stuck, kEdrvFaultTester);
            });
            Event* event = nullptr;
            waits.push_back(self.WaitOnEvent(event, 30000));
            delete event;
            driver.join();
            return TC_RET_FAILED;
        };
        Build();
        ASSERT_TRUE(RunToEnd());

        if (reported)
            EXPECT_EQ(waits, std::vector<int>{TC_RET_USER_ABORT}) << "the wait ends at the fault";
        EXPECT_EQ(Result("Testcase_A")->state, COMPLETED);
        const TestCaseResultBase* result = Result("Testcase_B");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, CANCELLED);
        EXPECT_EQ(result->cancelReason, CancelReason::TESTER);
        EXPECT_EQ(result->CancelText(), "cancelled: tester: " + stuck);
        EXPECT_TRUE(result->errors.empty()) << "nothing judged";
        EXPECT_EQ(held.finishes, 0);
        EXPECT_EQ(later.prepares, 0);
        EXPECT_EQ(Result("Testcase_C"), nullptr);
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{"The tester fell behind (Test aborted)\n" + stuck +
                                                                    "\nPlease check the test log for details."});
        const std::string log = TestLog();
        std::size_t at = 0;
        for (const std::string& line :
             {std::string("Start of Testcase 'Testcase_B'"), "[FATAL] Tester: " + stuck + "\n",
              std::string("[FATAL] Testcase run aborted (tester)\n"),
              std::string("[INFO ] Not judged, the tester fell behind during the test: EB_F1\n"),
              std::string("End of Quarvel Test Run")})
        {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << "in order: " << line << "\n" << log;
        }
        EXPECT_EQ(TestLog().find("Network interface"), std::string::npos) << TestLog();
        EXPECT_EQ(TestLog().find("Start of Testcase 'Testcase_C'"), std::string::npos) << TestLog();
        // The report's row names the tester too.
        ASSERT_TRUE(engine->GenerateReport(dir.File("r")));
        engine->WaitonReport();
        EXPECT_NE(ReadFile(dir.File("r.html")).find(">cancelled: tester: " + stuck + "</td>"), std::string::npos);
        stack.SetDriverFault("");
        TearDown();
        SetUp();
    }
}

// A transmit hook that never returns holds the sending thread: the MN sends
// nothing, asks the device nothing, and nothing else would end the run. An
// MN that cycles and hands the driver no frame for five cycles (3 s at
// least) is the tester's own fault: the running test is cancelled
// for it and the run ends. An MN that still sends, or does not cycle yet,
// is no fault.
TEST_F(RunControl, AnMnThatSendsNothingWhileItCyclesEndsTheRunNamingTheTester)
{
    const struct
    {
        const char* name;
        std::uint16_t mnState;
        bool sends;
        bool fault;
    } rows[] = {
        {"cycling, sends stop", kNmtMsPreOperational1, false, true},
        {"operational, sends stop", kNmtMsOperational, false, true},
        {"cycling, still sending", kNmtMsPreOperational2, true, false},
        {"not cycling yet, nothing sent", kNmtMsNotActive, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(engine == nullptr || !engine->IsRunBusy());
        ScriptedTest& test = Add("Testcase_A");
        Add("Testcase_B");
        std::int64_t lastSendNs = 0;
        std::int64_t endedNs = 0;
        test.run = [&](ScriptedTest& self, TestCaseResultBase&) {
            stack.RaiseStateChange(kNmtMsNotActive, row.mnState, kNmtEventTimerMsPreOp1);
            lastSendNs = TestCaseBase::GetTimeInNS();
            stack.SetLastSendNs(lastSendNs);
            int status = TC_RET_OK;
            const std::int64_t until = lastSendNs + 4500 * 1000000LL;
            while (status == TC_RET_OK && TestCaseBase::GetTimeInNS() < until)
            {
                if (row.sends)
                    stack.SetLastSendNs(TestCaseBase::GetTimeInNS());
                status = self.SleepFlushEvents(10);
            }
            endedNs = TestCaseBase::GetTimeInNS();
            return status;
        };
        Build();
        ASSERT_TRUE(RunToEnd());
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        if (!row.fault)
        {
            EXPECT_EQ(result->state, COMPLETED) << result->CancelText();
            EXPECT_NE(Result("Testcase_B"), nullptr);
            EXPECT_EQ(engine->GetRunState(), RUN_DONE);
        }
        else
        {
            const long long afterMs = (endedNs - lastSendNs) / 1000000;
            std::cout << row.name << ": the last send to the test's end " << afterMs << " ms\n";
            EXPECT_GE(afterMs, 3000);
            EXPECT_LT(afterMs, 3500);
            EXPECT_EQ(result->state, CANCELLED);
            EXPECT_EQ(result->cancelReason, CancelReason::TESTER);
            EXPECT_EQ(result->CancelText().rfind("cancelled: tester: the MN has sent no frame for ", 0), 0u)
                << result->CancelText();
            EXPECT_NE(result->CancelText().find(" ms while it cycles every 40 ms: a frame hook or a thread of the "
                                                "tester is stuck"),
                      std::string::npos)
                << result->CancelText();
            EXPECT_EQ(Result("Testcase_B"), nullptr);
            EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
            EXPECT_NE(TestLog().find("[FATAL] Tester: the MN has sent no frame for "), std::string::npos)
                << TestLog();
        }
        stack.SetLastSendNs(-1);
        TearDown();
        SetUp();
    }
}

// Each fault of the bench ends the run under its own name: the tester's own
// interface, the link to the device (the carrier lost: the cable, or the
// device switched off or restarting), another station sending what only
// the MN may send, the tester falling behind. The running test is cancelled
// for it in the table, the report, the test log and the box; nothing it
// found counts against the device.
TEST_F(RunControl, EachFaultOfTheBenchEndsTheRunUnderItsOwnName)
{
    const struct
    {
        tEdrvFaultKind kind;
        const char* fault;
        const char* reason;     // "cancelled: <reason>: <fault>", "aborted (<reason>)"
        const char* logName;    // "[FATAL] <logName>: <fault>"
        const char* notJudged;  // "Not judged, <notJudged> during the test"
        const char* box;        // the box's first line
    } rows[] = {
        {kEdrvFaultInterface, "sending on veth-unit failed: Network is down", "network interface",
         "Network interface", "the network interface failed", "The network interface failed (Test aborted)"},
        {kEdrvFaultNoCarrier, "no carrier on veth-unit: the cable is pulled, or the device is switched off or restarting",
         "link to the device", "Link to the device", "the link to the device went down",
         "The link to the device is down (Test aborted)"},
        {kEdrvFaultForeignSender,
         "SoA from node 240 (MAC 02:00:00:00:00:09) on veth-unit: another Managing Node on this network",
         "another POWERLINK sender", "Another POWERLINK sender", "another POWERLINK sender was on the network",
         "Another POWERLINK sender is on the network (Test aborted)"},
        {kEdrvFaultForeignSender,
         "SoC from node 17 (MAC 02:00:00:00:00:09) on veth-unit: a device sending frames only an MN may send",
         "another POWERLINK sender", "Another POWERLINK sender", "another POWERLINK sender was on the network",
         "Another POWERLINK sender is on the network (Test aborted)"},
        {kEdrvFaultTester, "the capture on veth-unit has read no frame for 2 s while frames wait: the test PC fell behind",
         "tester", "Tester", "the tester fell behind", "The tester fell behind (Test aborted)"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.fault);
        const std::string fault = row.fault;
        Add("Testcase_A");
        ScriptedTest& hit = Add("Testcase_B");
        ScriptedTest& later = Add("Testcase_C");
        hit.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
            // What the fault looked like to the test: the device's failure.
            result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "a StatusResponse missed", "");
            std::thread driver([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                stack.ReportDriverFault(fault, row.kind);
            });
            Event* event = nullptr;
            const int waited = self.WaitOnEvent(event, 30000);
            delete event;
            driver.join();
            EXPECT_EQ(waited, TC_RET_USER_ABORT) << "the wait ends at the fault";
            return TC_RET_FAILED;
        };
        Build();
        ASSERT_TRUE(RunToEnd());

        const TestCaseResultBase* result = Result("Testcase_B");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, CANCELLED);
        const std::string cancelText = "cancelled: " + std::string(row.reason) + ": " + fault;
        EXPECT_EQ(result->CancelText(), cancelText);
        EXPECT_TRUE(result->errors.empty()) << "nothing judged";
        EXPECT_EQ(later.prepares, 0);
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{std::string(row.box) + "\n" + fault +
                                                                    "\nPlease check the test log for details."});
        const std::string log = TestLog();
        std::size_t at = 0;
        for (const std::string& line :
             {std::string("Start of Testcase 'Testcase_B'"), "[FATAL] " + std::string(row.logName) + ": " + fault + "\n",
              "[FATAL] Testcase run aborted (" + std::string(row.reason) + ")\n",
              "[INFO ] Not judged, " + std::string(row.notJudged) + " during the test: EB_F1\n",
              std::string("End of Quarvel Test Run")})
        {
            at = log.find(line, at);
            ASSERT_NE(at, std::string::npos) << "in order: " << line << "\n" << log;
        }
        ASSERT_TRUE(engine->GenerateReport(dir.File("r")));
        engine->WaitonReport();
        EXPECT_NE(ReadFile(dir.File("r.html")).find(">" + cancelText + "</td>"), std::string::npos);
        stack.SetDriverFault("");
        TearDown();
        SetUp();
    }
}

// A device switched off as the test asked takes the carrier of a direct
// cable with it: no fault of the bench within that test. In the next test
// the same loss is one again.
TEST_F(RunControl, CarrierLostWhileTheUserPowerCyclesIsNoFault)
{
    const std::string noCarrier =
        "no carrier on veth-unit: the cable is pulled, or the device is switched off or restarting";
    ScriptedTest& cycled = Add("Testcase_Cycle");
    cycled.run = [](ScriptedTest& self, TestCaseResultBase&) {
        return self.WaitOnUserConfirmation("Please Power off the DUT now and conform", 0x011C, 5000);
    };
    ScriptedTest& pulled = Add("Testcase_Pulled");
    pulled.run = [this, noCarrier](ScriptedTest& self, TestCaseResultBase&) {
        stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
        return self.SleepFlushEvents(30000);
    };
    Build();
    engine->onConfirm = [this, noCarrier](const std::string&) {
        stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
        engine->ConfirmUserInteraction();
        stack.RaiseNodeEvent(1, kNmtNodeEventNmtState, 0x011C);
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Result("Testcase_Cycle")->state, COMPLETED);
    EXPECT_EQ(Result("Testcase_Cycle")->result, PASSED);
    EXPECT_EQ(Result("Testcase_Pulled")->CancelText(), "cancelled: link to the device: " + noCarrier);
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
    const std::string log = TestLog();
    const std::size_t excused =
        log.find("[INFO ] Link to the device: no carrier on veth-unit (taken for the device switched off");
    const std::size_t fault = log.find("[FATAL] Link to the device: " + noCarrier + "\n");
    ASSERT_NE(excused, std::string::npos) << log;
    ASSERT_NE(fault, std::string::npos) << log;
    EXPECT_LT(excused, log.find("End of Testcase 'Testcase_Cycle'")) << log;
    EXPECT_GT(fault, log.find("Start of Testcase 'Testcase_Pulled'")) << log;
}

// Why a test that ends the run was cancelled: a device heard in this run and
// then asked in vain for a second is lost, whatever status the test gave up
// with; a device never heard fails the set-up; what the services noted is
// the detail; the interface's fault and the user's abort are never the
// device's. The MN gives up on a node before a span has passed: a node
// error while a request waits is the device's silence once that request is
// a span old, and the MN's own when the device answers meanwhile. Every end
// but the user's abort shows its box.
TEST_F(RunControl, ReasonsOfARunEnd)
{
    // RESETTING: heard in this run, reset by the MN 1.6 s ago and asked in
    // vain since, within its reset time-out.
    enum Device { ANSWERS, LOST, NEVER_HEARD, RESETTING };
    struct Case
    {
        const char* name;
        Device device;
        int prepare, run;
        const char* note;  // what the services noted before the test gave up
        const char* driverFault;
        const char* cancelText;  // prefix
        const char* logLine;     // prefix
        const char* box;         // prefix; "" for none
        bool silentInRun = false;  // the device falls silent in Run (else in Prepare)
        int silentMs = 1500;       // how long the StatusRequest has gone unanswered (0: from now)
        int answersAfterMs = 0;    // the device is heard again this long after; 0: never
    };
    constexpr char kNodeError[] = "configuring node 1 failed: the MN reported an error of the node";
    const Case cases[] = {
        {"lost during the run", LOST, 0, 3, "", "",
         "cancelled: the device does not answer (no StatusResponse since ",
         "[FATAL] Testcase run aborted (the device does not answer): no StatusResponse since ",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ", true},
        {"lost before the preparation", LOST, 1, 0, "node 1 does not answer (no IdentResponse in 10 s)", "",
         "cancelled: the device does not answer (no StatusResponse since ",
         "[FATAL] Testcase prepare aborted (the device does not answer): no StatusResponse since ",
         "Testcase 'Testcase_A' cancelled: the device does not answer"},
        {"never heard", NEVER_HEARD, 1, 0, "", "",
         "cancelled: preparation failed: node 1 does not answer: check power, cable and node ID",
         "[FATAL] Testcase prepare aborted (failed): node 1 does not answer: check power, cable and node ID\n",
         "Testcase 'Testcase_A' cancelled: preparation failed: node 1 does not answer"},
        {"the device's refusal noted", ANSWERS, 1, 0,
         "writing 0x1011/01 (restore default parameters) was aborted with 0x08000000: SDO_AC_GENERAL_ERROR", "",
         "cancelled: preparation failed: writing 0x1011/01 (restore default parameters) was aborted with "
         "0x08000000: SDO_AC_GENERAL_ERROR",
         "[FATAL] Testcase prepare aborted (failed): writing 0x1011/01",
         "Testcase 'Testcase_A' cancelled: preparation failed: writing 0x1011/01"},
        {"a node error as the device falls silent", LOST, 1, 0, kNodeError, "",
         "cancelled: the device does not answer (no StatusResponse since ",
         "[FATAL] Testcase prepare aborted (the device does not answer): no StatusResponse since ",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ", false, 0},
        {"a node error, the device heard again", LOST, 1, 0, kNodeError, "",
         "cancelled: preparation failed: configuring node 1 failed: the MN reported an error of the node",
         "[FATAL] Testcase prepare aborted (failed): configuring node 1 failed: the MN reported an error",
         "Testcase 'Testcase_A' cancelled: preparation failed: configuring node 1 failed: the MN reported an error",
         false, 0, 300},
        {"the tester's own fault", ANSWERS, 0, 3, "restarting the MN stack failed: creating the stack (<x & y>)", "",
         "cancelled: internal error: restarting the MN stack failed",
         "[FATAL] Testcase run aborted (internal error): restarting", "A severe error occured!"},
        {"silent behind a pulled cable", LOST, 0, 3, "", "sending on veth-mn failed: Network is down",
         "cancelled: network interface: sending on veth-mn failed: Network is down",
         "[FATAL] Testcase prepare aborted (network interface)\n", "The network interface failed (Test aborted)"},
        // A device the MN reset is the reset's until its time-out, at the
        // run's end as for the watch: the preparation failed on its own
        // (it used to say the device does not answer).
        {"failed while the device resets", RESETTING, 1, 0,
         "node 1 did not reach PreOperational1 in 1 s (not heard since the MN reset it; its reset time-out is 10 s)",
         "", "cancelled: preparation failed: node 1 did not reach PreOperational1 in 1 s",
         "[FATAL] Testcase prepare aborted (failed): node 1 did not reach PreOperational1",
         "Testcase 'Testcase_A' cancelled: preparation failed: node 1 did not reach PreOperational1"},
        // The user's Stop while a request waits for its answer: not waited on.
        {"user abort while silent", LOST, 2, 0, "", "", "cancelled: user abort",
         "[FATAL] Testcase prepare aborted (user abort)\n", "", false, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A test before it notes a failure it got over: never the next one's detail.
        Add("Testcase_0").run = [](ScriptedTest& self, TestCaseResultBase&) {
            self.NoteFailure("an earlier test's failure");
            return TC_RET_OK;
        };
        ScriptedTest& test = Add("Testcase_A");
        std::thread answering;
        const auto silenceNow = [this, &c, &answering] {
            // Heard in this run, or never; a StatusRequest unanswered for
            // silentMs. (The rule reads each time on its own: a run this
            // short cannot hold the frame before the request.)
            std::int64_t now = TestCaseBase::GetTimeInNS();
            tEdrvNodeSilence silence{};
            if (c.device == RESETTING)
            {
                // Heard in this run: it has to have run that long.
                std::this_thread::sleep_for(std::chrono::milliseconds(1700));
                now = TestCaseBase::GetTimeInNS();
                const std::int64_t resetNs = now - 1600000000LL;
                silence = {resetNs - 1000000, resetNs + 1000000, now, 0x05, 0x01, 0x05, 0x01, 0, resetNs, 0, 0x28, 0,
                           resetNs};
            }
            else if (c.device != ANSWERS)
                silence = {c.device == LOST ? now : 0, now - c.silentMs * 1000000LL, now, 0x05, 0x02, 0x05, 0x02};
            stack.SetNodeSilence(silence);
            stack.SetDriverFault(c.driverFault);
            if (c.answersAfterMs != 0)
                answering = std::thread([this, &c] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.answersAfterMs));
                    tEdrvNodeSilence heard{};
                    heard.lastHeardNs = TestCaseBase::GetTimeInNS();
                    stack.SetNodeSilence(heard);
                });
        };
        test.prepare = [&c, silenceNow](ScriptedTest& self, TestCaseResultBase&) {
            if (!c.silentInRun)
                silenceNow();
            if (*c.note != '\0')
                self.NoteFailure(c.note);
            return c.prepare;
        };
        test.run = [&c, silenceNow](ScriptedTest&, TestCaseResultBase&) {
            if (c.silentInRun)
                silenceNow();
            return c.run;
        };
        Build();
        ASSERT_TRUE(RunToEnd());
        if (answering.joinable())
            answering.join();
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, CANCELLED);
        EXPECT_EQ(result->CancelText().rfind(c.cancelText, 0), 0u) << result->CancelText();
        EXPECT_TRUE(LogHas(c.logLine)) << TestLog();
        EXPECT_EQ(engine->GetRunState(), c.prepare == 2 || *c.driverFault != '\0' ? RUN_ABORTED : RUN_DONE);
        std::vector<std::string> boxes = engine->Texts("Error");
        // Every row is judged: a missing box does not hide the next one.
        if (*c.box == '\0')
            EXPECT_TRUE(boxes.empty());
        else
        {
            EXPECT_EQ(boxes.size(), 1u);
            if (boxes.empty())
                boxes.push_back("(no box)");
            EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
        }
        if (result->cancelReason == CancelReason::DEVICE_LOST)
        {
            // "hh:mm:ss)" closes it.
            const std::string text = result->CancelText();
            ASSERT_GE(text.size(), 9u);
            const std::string clock = text.substr(text.size() - 9);
            EXPECT_TRUE(std::isdigit(clock[0]) && clock[2] == ':' && clock[5] == ':' && clock[8] == ')') << text;
            EXPECT_NE(boxes[0].find("\nCheck the device's power, its cable and its node ID.\n"), std::string::npos);
        }
        if (result->cancelReason == CancelReason::INTERNAL_ERROR && !result->cancelDetail.empty())
        {
            // The page's row holds the detail as text.
            ASSERT_TRUE(engine->GenerateReport(dir.File("r")));
            engine->WaitonReport();
            EXPECT_NE(ReadFile(dir.File("r.html"))
                          .find(">cancelled: internal error: restarting the MN stack failed: creating the stack "
                                "(&lt;x &amp; y&gt;)</td>"),
                      std::string::npos);
        }
        stack.SetNodeSilence(tEdrvNodeSilence{});
        stack.SetDriverFault("");
        TearDown();
        SetUp();
    }
}

namespace
{

// The driver's record of a device heard a moment ago and asked in vain since.
tEdrvNodeSilence SilentSince(std::int64_t firstUnansweredNs)
{
    return {firstUnansweredNs - 5000000, firstUnansweredNs, firstUnansweredNs, 0x05, 0x02, 0x05, 0x02};
}

double SecondsSince(std::int64_t startNs)
{
    return (TestCaseBase::GetTimeInNS() - startNs) / 1e9;
}

} // namespace

// A device that falls silent in the middle of a test (switched off,
// unplugged, crashed): a second after the MN's first request in vain every
// wait of the test returns as after a Stop, the test is cancelled with that
// reason, nothing it found counts, no later test runs, and the box says what
// the device did.
TEST_F(RunControl, ADeviceThatFallsSilentEndsTheRunWithinASecond)
{
    Add("Testcase_A");
    ScriptedTest& dying = Add("Testcase_B");
    ScriptedTest& later = Add("Testcase_C");
    std::vector<int> waits;
    double waited = 0;
    dying.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
        const std::int64_t silentSince = TestCaseBase::GetTimeInNS();
        stack.SetNodeSilence(SilentSince(silentSince));
        int value = 0;
        waits.push_back(self.WaitOnTestEvent(value, 30000));
        waited = SecondsSince(silentSince);
        // What the test makes of the silence is no verdict.
        result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "No SDO answer", "");
        waits.push_back(self.SleepFlushEvents(30000));
        return TC_RET_OK;
    };
    Build();
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(waits, (std::vector<int>{TC_RET_USER_ABORT, TC_RET_USER_ABORT}));
    EXPECT_GE(waited, 0.95);
    EXPECT_LT(waited, 2.0);
    EXPECT_EQ(Result("Testcase_A")->state, COMPLETED);
    const TestCaseResultBase* result = Result("Testcase_B");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->state, CANCELLED);
    EXPECT_EQ(result->cancelReason, CancelReason::DEVICE_LOST);
    EXPECT_EQ(result->CancelText().rfind("cancelled: the device does not answer (no StatusResponse since ", 0), 0u)
        << result->CancelText();
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(dying.finishes, 0);
    EXPECT_EQ(later.prepares, 0);
    EXPECT_EQ(Result("Testcase_C"), nullptr);
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    const std::vector<std::string> boxes = engine->Texts("Error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Testcase 'Testcase_B' cancelled: the device does not answer (no StatusResponse since ",
                             0),
              0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("\nCheck the device's power, its cable and its node ID.\n"), std::string::npos);
    EXPECT_TRUE(LogHas("[FATAL] Testcase run aborted (the device does not answer): no StatusResponse since "))
        << TestLog();
    EXPECT_TRUE(LogHas("[INFO ] Not judged, the device fell silent during the test: EB_F1\n")) << TestLog();
}

// A silence shorter than a second at a test's end is waited on before the
// test's verdict: a device that answers keeps it, one that does not is lost.
TEST_F(RunControl, AVerdictWaitsForARequestStillUnanswered)
{
    for (const bool answers : {true, false})
    {
        SCOPED_TRACE(answers ? "the device answers" : "the device stays silent");
        ScriptedTest& test = Add("Testcase_A");
        std::thread device;
        test.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
            stack.SetNodeSilence(SilentSince(TestCaseBase::GetTimeInNS()));
            if (answers)
                device = std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    stack.SetNodeSilence({TestCaseBase::GetTimeInNS(), 0, 0, 0, 0, 0, 0});
                });
            result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "No SDO answer", "");
            return TC_RET_OK;
        };
        Build();
        ASSERT_TRUE(RunToEnd());
        if (device.joinable())
            device.join();
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, answers ? COMPLETED : CANCELLED);
        EXPECT_EQ(result->errors.size(), answers ? 1u : 0u);
        stack.SetNodeSilence(tEdrvNodeSilence{});
        TearDown();
        SetUp();
    }
}

namespace
{

// The driver's record of a device heard a moment before the MN's reset
// command at `resetNs` and asked in vain since.
tEdrvNodeSilence ResetAt(std::int64_t resetNs)
{
    tEdrvNodeSilence silence{resetNs - 5000000, resetNs + 1000000, resetNs + 1000000, 0x05, 0x01, 0x05, 0x01};
    silence.lastResetNs = resetNs;
    silence.lastResetCommand = 0x2A;
    return silence;
}

} // namespace

// A reset on the wire gives the device its reset time-out to be heard
// again, whoever made the MN send it (a test, the MN's boot of the device
// after its download): a device back after 1.5 s is no silence.
TEST_F(RunControl, AResetOnTheWireGivesTheDeviceItsResetTimeOut)
{
    ScriptedTest& test = Add("Testcase_A");
    int waited = -1;
    test.run = [&](ScriptedTest& self, TestCaseResultBase&) {
        const std::int64_t reset = TestCaseBase::GetTimeInNS();
        stack.SetNodeSilence(ResetAt(reset));
        std::thread device([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            stack.SetNodeSilence({TestCaseBase::GetTimeInNS(), 0, 0, 0, 0, 0, 0});
        });
        waited = self.SleepFlushEvents(2000);
        device.join();
        return TC_RET_OK;
    };
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(waited, TC_RET_OK);
    ASSERT_NE(Result("Testcase_A"), nullptr);
    EXPECT_EQ(Result("Testcase_A")->state, COMPLETED);
    EXPECT_TRUE(engine->Texts("Error").empty());
}

// A carrier lost belongs to what the device was doing when it went: a reset
// the MN sent (the device not heard since, within its reset time-out) or a
// power-off the user was asked for holds it, and the run waits for the
// carrier and the device as it waits for a silent device. A carrier still
// down when that reset's time-out is over ends the run as the link's fault,
// naming the reset; one lost with nothing open (a pulled cable), or lost
// again once the device was back from its power-off, ends it within a
// second.
TEST_F(RunControl, ALostCarrierBelongsToTheResetOrPowerOffItFallsIn)
{
    const std::string noCarrier =
        "no carrier on veth-unit: the cable is pulled, or the device is switched off or restarting";
    enum Leave
    {
        NO_LEAVE,
        RESET,
        POWER_OFF
    };
    const struct Row
    {
        const char* name;
        Leave leave;
        bool heardAgainFirst;  // power-off: the device back before the carrier goes
        int carrierBackMs;     // after the loss; -1: never
        const char* excused;   // the test log's note on the loss; nullptr: the link's fault
        const char* faultTail;  // after the driver's text in the cancel reason
        double minS, maxS;      // from the loss to the end of the test's wait
    } rows[] = {
        {"nothing open: a pulled cable", NO_LEAVE, false, -1, nullptr, "", 0.0, 1.0},
        {"a reset open, the carrier back within its time-out", RESET, false, 700,
         " (taken for the device restarting after NMTResetConfiguration at ", nullptr, 0, 0},
        {"a reset open, its time-out over with the carrier down", RESET, false, -1, nullptr,
         "; not back from NMTResetConfiguration (sent at ", 1.7, 3.0},
        {"a power-off open", POWER_OFF, false, 1000, " (taken for the device switched off as asked)", nullptr, 0, 0},
        {"a power-off, the device heard again", POWER_OFF, true, -1, nullptr, "", 0.0, 1.0},
    };
    const auto heard = [](std::int64_t ns) { return tEdrvNodeSilence{ns, 0, 0, 0, 0, 0, 0}; };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        stack.SetCarrier(true);
        ScriptedTest& test = Add("Testcase_B");
        ScriptedTest& later = Add("Testcase_C");
        std::int64_t lostAt = 0;
        std::int64_t endedAt = 0;
        int status = -1;
        test.run = [&](ScriptedTest& self, TestCaseResultBase&) {
            status = TC_RET_OK;
            if (row.leave == POWER_OFF
                && (status = self.WaitOnUserConfirmation("Please Power off the DUT now and conform", 0x011C, 5000))
                       != TC_RET_OK)
                return status;
            const std::int64_t start = TestCaseBase::GetTimeInNS();
            stack.SetNodeSilence(row.leave == RESET       ? ResetAt(start)
                                 : row.leave == POWER_OFF ? SilentSince(start)
                                                          : heard(start));
            if (row.heardAgainFirst)
            {
                if ((status = self.SleepFlushEvents(300)) != TC_RET_OK)
                    return status;
                stack.SetNodeSilence(heard(TestCaseBase::GetTimeInNS()));
            }
            if ((status = self.SleepFlushEvents(300)) != TC_RET_OK)
                return status;
            lostAt = TestCaseBase::GetTimeInNS();
            stack.SetCarrier(false);
            stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
            if (row.carrierBackMs >= 0 && (status = self.SleepFlushEvents(row.carrierBackMs)) == TC_RET_OK)
            {
                stack.SetCarrier(true);
                stack.SetNodeSilence(heard(TestCaseBase::GetTimeInNS()));
                status = self.SleepFlushEvents(1500);
            }
            else if (row.carrierBackMs < 0)
                status = self.SleepFlushEvents(5000);
            endedAt = TestCaseBase::GetTimeInNS();
            return status;
        };
        Build();
        ASSERT_TRUE(engine->SetPowerDownUpTime(2000));
        engine->onConfirm = [this](const std::string&) {
            engine->ConfirmUserInteraction();
            stack.RaiseNodeEvent(1, kNmtNodeEventNmtState, 0x011C);
        };
        ASSERT_TRUE(RunToEnd());

        const TestCaseResultBase* result = Result("Testcase_B");
        ASSERT_NE(result, nullptr);
        const std::string log = TestLog();
        if (row.excused != nullptr)
        {
            EXPECT_EQ(status, TC_RET_OK);
            EXPECT_EQ(result->state, COMPLETED) << result->CancelText();
            EXPECT_EQ(result->result, PASSED);
            EXPECT_EQ(later.prepares, 1);
            EXPECT_EQ(engine->GetRunState(), RUN_DONE);
            EXPECT_TRUE(engine->Texts("Error").empty());
            EXPECT_NE(log.find("[INFO ] Link to the device: no carrier on veth-unit" + std::string(row.excused)),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("[FATAL]"), std::string::npos) << log;
        }
        else
        {
            const double took = (endedAt - lostAt) / 1e9;
            EXPECT_EQ(status, TC_RET_USER_ABORT);
            EXPECT_GE(took, row.minS);
            EXPECT_LT(took, row.maxS);
            EXPECT_EQ(result->state, CANCELLED);
            EXPECT_EQ(result->cancelReason, CancelReason::LINK_DOWN);
            const std::string fault = noCarrier + row.faultTail;
            EXPECT_EQ(result->CancelText().rfind("cancelled: link to the device: " + fault, 0), 0u)
                << result->CancelText();
            if (row.leave == RESET)
            {
                EXPECT_NE(result->CancelText().find(") within the device's reset time-out of 2 s"),
                          std::string::npos)
                    << result->CancelText();
            }
            else
            {
                EXPECT_EQ(result->CancelText(), "cancelled: link to the device: " + fault);
            }
            EXPECT_EQ(later.prepares, 0);
            EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
            const std::vector<std::string> boxes = engine->Texts("Error");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("The link to the device is down (Test aborted)\n" + fault, 0), 0u) << boxes[0];
            EXPECT_NE(log.find("[FATAL] Link to the device: " + fault), std::string::npos) << log;
            EXPECT_EQ(log.find("the device does not answer"), std::string::npos) << log;
        }
        stack.SetDriverFault("");
        stack.SetNodeSilence(tEdrvNodeSilence{});
        TearDown();
        SetUp();
    }
}

// A port that restarted with the device's reset and came back is no trace on
// what follows: each loss is noted in the test log as it happens, and a later
// failure names its own cause, never the link's.
TEST_F(RunControl, AnExcusedPortRestartLeavesNoTraceOnWhatFollows)
{
    const std::string noCarrier =
        "no carrier on veth-unit: the cable is pulled, or the device is switched off or restarting";
    const std::string prepareFailure = "node 1 did not reach PreOperational2 in 10 s (the MN sees it in PreOperational1)";
    enum Later
    {
        PREPARATION_FAILED,
        PREPARATION_INTERNAL_ERROR,
        RUN_INTERNAL_ERROR,
        DEVICE_SILENT,
        CABLE_PULLED
    };
    const struct Row
    {
        std::uint8_t reset;
        const char* resetName;
        Later later;
    } rows[] = {
        {0x2B, "NMTSwReset", PREPARATION_FAILED},
        {0x28, "NMTResetNode", PREPARATION_INTERNAL_ERROR},
        {0x29, "NMTResetCommunication", RUN_INTERNAL_ERROR},
        {0x2A, "NMTResetConfiguration", DEVICE_SILENT},
        {0x4B, "NMTSwResetEx", CABLE_PULLED},
        {0x48, "NMTResetNodeEx", PREPARATION_FAILED},
        {0x49, "NMTResetCommunicationEx", RUN_INTERNAL_ERROR},
        {0x4A, "NMTResetConfigurationEx", PREPARATION_INTERNAL_ERROR},
        {0x2A, "NMTResetConfiguration", PREPARATION_FAILED},
        {0x2B, "NMTSwReset", CABLE_PULLED},
    };
    const auto heard = [](std::int64_t ns) { return tEdrvNodeSilence{ns, 0, 0, 0, 0, 0, 0}; };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.resetName) + ", then later failure " + std::to_string(row.later));
        stack.SetCarrier(true);
        ScriptedTest& restarting = Add("Testcase_A");
        ScriptedTest& failing = Add("Testcase_B");
        // Twice: each loss is the device's restart, each noted on its own.
        restarting.run = [&](ScriptedTest& self, TestCaseResultBase&) -> int {
            for (int loss = 1; loss <= 2; ++loss)
            {
                tEdrvNodeSilence reset = ResetAt(TestCaseBase::GetTimeInNS());
                reset.lastResetCommand = row.reset;
                reset.firstResetNs = reset.lastResetNs;
                stack.SetNodeSilence(reset);
                stack.SetCarrier(false);
                stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
                int status = self.SleepFlushEvents(300);
                self.Log(LogTestLevel::INFO, "loss %d seen by the test", loss);
                if (status == TC_RET_OK)
                {
                    stack.SetCarrier(true);
                    stack.SetNodeSilence(heard(TestCaseBase::GetTimeInNS()));
                    status = self.SleepFlushEvents(300);
                }
                if (status != TC_RET_OK)
                    return status;
            }
            return TC_RET_OK;
        };
        switch (row.later)
        {
        case PREPARATION_FAILED:
            failing.prepare = [&](ScriptedTest& self, TestCaseResultBase&) {
                self.NoteFailure(prepareFailure);
                return TC_RET_FAILED;
            };
            break;
        case PREPARATION_INTERNAL_ERROR: failing.prepareStatus = TC_RET_INTERNAL_ERROR; break;
        case RUN_INTERNAL_ERROR: failing.runStatus = TC_RET_INTERNAL_ERROR; break;
        case DEVICE_SILENT:
            failing.run = [&](ScriptedTest& self, TestCaseResultBase&) {
                stack.SetNodeSilence(SilentSince(TestCaseBase::GetTimeInNS()));
                return self.SleepFlushEvents(5000);
            };
            break;
        case CABLE_PULLED:
            failing.run = [&](ScriptedTest& self, TestCaseResultBase&) {
                stack.SetNodeSilence(heard(TestCaseBase::GetTimeInNS()));
                stack.SetCarrier(false);
                stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
                return self.SleepFlushEvents(5000);
            };
            break;
        }
        Build();
        ASSERT_TRUE(engine->SetPowerDownUpTime(2000));
        ASSERT_TRUE(RunToEnd());

        const std::string log = TestLog();
        ASSERT_NE(Result("Testcase_A"), nullptr);
        EXPECT_EQ(Result("Testcase_A")->state, COMPLETED) << Result("Testcase_A")->CancelText();
        EXPECT_EQ(Result("Testcase_A")->result, PASSED);
        // Each loss in the test log when it happened, before the test went on.
        const std::string note = "[INFO ] Link to the device: no carrier on veth-unit (taken for the device "
                                 "restarting after "
                                 + std::string(row.resetName) + " at ";
        const std::size_t first = log.find(note);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find(", within its reset time-out)\n", first), std::string::npos) << log;
        const std::size_t second = log.find(note, first + 1);
        EXPECT_NE(second, std::string::npos) << log;
        EXPECT_EQ(log.find(note, second + 1), std::string::npos) << log;
        EXPECT_LT(first, log.find("loss 1 seen by the test")) << log;
        EXPECT_GT(second, log.find("loss 1 seen by the test")) << log;
        EXPECT_LT(second, log.find("loss 2 seen by the test")) << log;

        const TestCaseResultBase* result = Result("Testcase_B");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->state, CANCELLED);
        const std::vector<std::string> boxes = engine->Texts("Error");
        ASSERT_EQ(boxes.size(), 1u) << log;
        const std::string& box = boxes[0];
        switch (row.later)
        {
        case PREPARATION_FAILED:
            EXPECT_EQ(result->CancelText(), "cancelled: preparation failed: " + prepareFailure);
            EXPECT_EQ(box, "Testcase 'Testcase_B' cancelled: preparation failed: " + prepareFailure
                               + "\nPlease check the test log for details.");
            EXPECT_EQ(engine->GetRunState(), RUN_DONE);
            break;
        case PREPARATION_INTERNAL_ERROR:
        case RUN_INTERNAL_ERROR:
            EXPECT_EQ(result->CancelText(), "cancelled: internal error");
            EXPECT_EQ(box, "A severe error occured!\nTestcase 'Testcase_B' stopped on an internal error\n"
                           "Please check the test log for details.");
            EXPECT_EQ(engine->GetRunState(), RUN_DONE);
            break;
        case DEVICE_SILENT:
            EXPECT_EQ(result->cancelReason, CancelReason::DEVICE_LOST);
            EXPECT_EQ(box.rfind("Testcase 'Testcase_B' cancelled: the device does not answer (no StatusResponse "
                                "since ",
                                0),
                      0u)
                << box;
            break;
        case CABLE_PULLED:
            EXPECT_EQ(result->cancelReason, CancelReason::LINK_DOWN);
            EXPECT_EQ(result->CancelText(), "cancelled: link to the device: " + noCarrier);
            EXPECT_EQ(box, "The link to the device is down (Test aborted)\n" + noCarrier
                               + "\nPlease check the test log for details.");
            EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
            break;
        }
        if (row.later != CABLE_PULLED)
        {
            EXPECT_EQ(box.find("carrier"), std::string::npos) << box;
            EXPECT_EQ(log.find("[FATAL] Link to the device"), std::string::npos) << log;
            EXPECT_EQ(engine->GetRunEnding().cause.find("carrier"), std::string::npos)
                << engine->GetRunEnding().cause;
        }
        stack.SetDriverFault("");
        stack.SetNodeSilence(tEdrvNodeSilence{});
        TearDown();
        SetUp();
    }
}

// A device switched off for a test, its carrier still down when that test
// ends: the test keeps its own verdict (its time-outs judged the device that
// did not come back), and the run ends there as the link's fault.
TEST_F(RunControl, ACarrierStillDownWhenThePowerOffTestEndsEndsTheRun)
{
    const std::string noCarrier =
        "no carrier on veth-unit: the cable is pulled, or the device is switched off or restarting";
    ScriptedTest& cycled = Add("Testcase_Cycle");
    ScriptedTest& later = Add("Testcase_Later");
    cycled.run = [&](ScriptedTest& self, TestCaseResultBase&) {
        const int status = self.WaitOnUserConfirmation("Please Power off the DUT now and conform", 0x011C, 5000);
        stack.SetCarrier(false);
        stack.ReportDriverFault(noCarrier, kEdrvFaultNoCarrier);
        return status == TC_RET_OK ? self.SleepFlushEvents(500) : status;
    };
    Build();
    engine->onConfirm = [this](const std::string&) {
        engine->ConfirmUserInteraction();
        stack.RaiseNodeEvent(1, kNmtNodeEventNmtState, 0x011C);
    };
    ASSERT_TRUE(RunToEnd());
    stack.SetCarrier(true);
    ASSERT_NE(Result("Testcase_Cycle"), nullptr);
    EXPECT_EQ(Result("Testcase_Cycle")->state, COMPLETED);
    EXPECT_EQ(later.prepares, 0);
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
    const std::string fault = noCarrier + "; still down when the test that asked for the power-off ended";
    EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{"The link to the device is down (Test aborted)\n" +
                                                                fault + "\nPlease check the test log for details."});
    EXPECT_TRUE(LogHas("[FATAL] Link to the device: " + fault + "\n")) << TestLog();
}

// No NMT state command excuses a silence: a device that stops answering
// after NMTStartNode is lost a span later, as anywhere else.
TEST_F(RunControl, AStateCommandExcusesNoSilence)
{
    ScriptedTest& test = Add("Testcase_A");
    int command = -1;
    int waited = -1;
    double seconds = 0;
    test.run = [&](ScriptedTest& self, TestCaseResultBase&) {
        command = self.NMTCommandReqEx(0x21, 1, nullptr, 0, false, nullptr);
        const std::int64_t start = TestCaseBase::GetTimeInNS();
        stack.SetNodeSilence(SilentSince(start));
        int value = 0;
        waited = self.WaitOnTestEvent(value, 5000);
        seconds = SecondsSince(start);
        return TC_RET_OK;
    };
    Build();
    stack.SetLocalObject(0x1F9F, 1, {0});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(command, TC_RET_OK);
    EXPECT_EQ(waited, TC_RET_USER_ABORT);
    EXPECT_LT(seconds, 2.0);
    ASSERT_NE(Result("Testcase_A"), nullptr);
    EXPECT_EQ(Result("Testcase_A")->cancelReason, CancelReason::DEVICE_LOST);
}

// A wait that is itself the test (here: for the device's answer after its
// reset) judges the silence it meets by its own error; a device still not
// heard since its reset when the time-out is over then ends the run: no
// later test is judged, and the box says why.
TEST_F(RunControl, AWaitThatIsItselfTheTestKeepsItsVerdictAndEndsTheRun)
{
    ScriptedTest& judging = Add("Testcase_A");
    ScriptedTest& later = Add("Testcase_B");
    int waited = -1;
    judging.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
        stack.SetNodeSilence(ResetAt(TestCaseBase::GetTimeInNS()));
        int value = 0;
        {
            const TestCaseBase::SilenceIsTheTest judged(self);
            waited = self.WaitOnTestEvent(value, 2500);
        }
        result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "No IdentResponse", "");
        return TC_RET_OK;
    };
    Build();
    ASSERT_TRUE(engine->SetPowerDownUpTime(2000));
    const std::int64_t start = TestCaseBase::GetTimeInNS();
    ASSERT_TRUE(RunToEnd());
    // About 5 s: the wait and the reset time-out. That the run did not go on
    // to the next test is checked below (no preparation, no result); the
    // bound only catches a run that hangs, and is loose since the
    // ThreadSanitizer build took up to 34 s on a machine loaded 15 to 35.
    EXPECT_LT(SecondsSince(start), 45.0);
    EXPECT_EQ(waited, TC_RET_FAILED);
    const TestCaseResultBase* first = Result("Testcase_A");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state, COMPLETED);
    EXPECT_EQ(first->result, FAILED);
    EXPECT_EQ(first->errors.size(), 1u);
    EXPECT_EQ(later.prepares, 0);
    EXPECT_EQ(Result("Testcase_B"), nullptr);
    const std::vector<std::string> boxes = engine->Texts("Error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("After Testcase 'Testcase_A': the device does not answer (no IdentResponse since ", 0),
              0u)
        << boxes[0];
    EXPECT_TRUE(LogHas("[FATAL] Testcase 'Testcase_A': the device does not answer (no IdentResponse since "))
        << TestLog();
}

namespace
{

// The driver's record of a device that was sent NMTStopNode at `commandNs`,
// heard a moment before, and asked in vain for its StatusResponse since.
tEdrvNodeSilence StoppedAt(std::int64_t commandNs)
{
    tEdrvNodeSilence silence = SilentSince(commandNs + 1000000);
    silence.lastStateCommandNs = commandNs;
    silence.lastStateCommand = 0x22;
    return silence;
}

// A text of the silence that ends in its time: "... since hh:mm:ss" and
// `tail` right after it.
bool EndsInClockThen(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size() + 8 || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string clock = text.substr(text.size() - tail.size() - 8, 8);
    return std::isdigit(static_cast<unsigned char>(clock[0])) && clock[2] == ':' && clock[5] == ':';
}

} // namespace

// A run that the device's silence ended says so wherever its results are
// read: the row of the test it ended after (a note beside the verdict the
// test keeps), the box, the report's "Not run:" row and the run's ending
// that the headless run prints. A silence a test's own wait met is judged
// when no later preparation will reset the device (the last test of the
// run, or only tests the device does not support after it): the test keeps
// its verdict and the run is complete, its row's note naming the command
// after which the device fell silent; only a reset the device did not come
// back from tells it is gone (a box then). After NMTStopNode only the next
// preparation's reset tells a dead device from one that is only mute, and
// the test cancelled then names the test the silence began in; a silence
// that began after a test's verdict is waited on to its span's end when
// that test ends, and cancels it, whether a test follows or not.
TEST_F(RunControl, ARunTheDevicesSilenceEndedSaysSoWhereverItIsRead)
{
    enum class Kill
    {
        OWN_WAIT_AFTER_RESET,  // in Testcase_A's own wait for the device back from its reset
        OWN_WAIT_STOPPED,      // in its own wait for the StatusResponse after NMTStopNode
        AFTER_VERDICT          // in its Finish, after its verdict
    };
    struct Case
    {
        const char* name;
        Kill kill;
        int waitMs;         // Testcase_A's own wait
        bool later;         // Testcase_B is enabled after it
        int backAfterMs;    // the device heard again this long after its reset; 0: never
        bool unsupported;   // Testcase_B's preparation finds it not supported (no reset)
        bool firstCancelled;  // Testcase_A is cancelled (then `note` is its cancel text)
        const char* note;   // prefix of Testcase_A's note; "": none
        const char* cancel; // prefix of Testcase_B's cancel text; "": Testcase_B has no result
        const char* box;    // prefix; "": none
        const char* cause;  // prefix of the run's ending; "": none
        const char* notRun; // prefix of the page's "Not run:" row; "": none
        const char* since;  // what follows the silence's time in the texts naming it
    };
    const char* const mute = "); no later test reset it to tell a mute device from a dead one";
    const Case cases[] = {
        {"own wait after its reset, a test after it", Kill::OWN_WAIT_AFTER_RESET, 2500, true, 0, false, false,
         "the run ended after this test: the device does not answer (no IdentResponse since ", "",
         "After Testcase 'Testcase_A': the device does not answer (no IdentResponse since ",
         "the device does not answer after Testcase 'Testcase_A' (no IdentResponse since ",
         "1 of 2 enabled tests did not run: the device does not answer after Testcase &#39;Testcase_A&#39; (no "
         "IdentResponse since ",
         ")"},
        // The run is complete: no cause, no "Not run:" row.
        {"own wait after its reset, the last test, its wait shorter than the reset time-out",
         Kill::OWN_WAIT_AFTER_RESET, 500, false, 0, false, false,
         "the device does not answer after NMTResetConfiguration (no IdentResponse since ", "",
         "After Testcase 'Testcase_A': the device does not answer after NMTResetConfiguration (no IdentResponse "
         "since ",
         "", "", "): not back within its reset time-out of 2 s"},
        {"own wait after its reset, the last test, the device back within its reset time-out",
         Kill::OWN_WAIT_AFTER_RESET, 500, false, 1000, false, false, "", "", "", "", "", ""},
        // Mute or dead, no reset tells: no box sends the user to the device.
        {"own wait after NMTStopNode, the last test", Kill::OWN_WAIT_STOPPED, 1500, false, 0, false, false,
         "the device fell silent after NMTStopNode (no StatusResponse since ", "", "", "", "", mute},
        {"own wait after NMTStopNode, only a test not supported after it", Kill::OWN_WAIT_STOPPED, 1500, true, 0,
         true, false, "the device fell silent after NMTStopNode (no StatusResponse since ", "", "", "", "", mute},
        {"own wait after NMTStopNode, not back from the next preparation's reset", Kill::OWN_WAIT_STOPPED, 1500,
         true, 0, false, false, "", "cancelled: the device does not answer (no StatusResponse since ",
         "Testcase 'Testcase_B' cancelled: the device does not answer (no StatusResponse since ",
         "Testcase 'Testcase_B' cancelled: the device does not answer (no StatusResponse since ", "",
         " in Testcase_A)"},
        {"after its verdict, a test after it", Kill::AFTER_VERDICT, 0, true, 0, false, true,
         "cancelled: the device does not answer (no StatusResponse since ", "",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ",
         "1 of 2 enabled tests did not run: Testcase &#39;Testcase_A&#39; cancelled: the device does not answer (no "
         "StatusResponse since ",
         ")"},
        {"after its verdict, the last test", Kill::AFTER_VERDICT, 0, false, 0, false, true,
         "cancelled: the device does not answer (no StatusResponse since ", "",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ",
         "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ", "", ")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedTest& dying = Add("Testcase_A");
        ScriptedTest& next = Add("Testcase_B", c.later);
        std::atomic<std::int64_t> silentSinceNs{0};
        std::thread device;
        dying.run = [&](ScriptedTest& self, TestCaseResultBase& result) {
            if (c.kill == Kill::AFTER_VERDICT)
                return TC_RET_OK;
            const std::int64_t now = TestCaseBase::GetTimeInNS();
            silentSinceNs.store(now);
            stack.SetNodeSilence(c.kill == Kill::OWN_WAIT_STOPPED ? StoppedAt(now) : ResetAt(now));
            if (c.backAfterMs != 0)
                device = std::thread([this, &c, now] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.backAfterMs));
                    tEdrvNodeSilence heard = ResetAt(now);
                    heard.lastHeardNs = TestCaseBase::GetTimeInNS();
                    heard.firstUnansweredNs = heard.lastAskedNs = 0;
                    stack.SetNodeSilence(heard);
                });
            int value = 0;
            int waited = TC_RET_OK;
            {
                const TestCaseBase::SilenceIsTheTest judged(self);
                waited = self.WaitOnTestEvent(value, c.waitMs);
            }
            EXPECT_EQ(waited, TC_RET_FAILED);
            result.AddError(self.GetErrorLabel("F1"))->Add(Quarvel::FATAL, "No answer", "");
            return TC_RET_OK;
        };
        dying.finish = [&](ScriptedTest&) {
            if (c.kill != Kill::AFTER_VERDICT)
                return;
            // The device dies in the second the test waits before it ends.
            const std::int64_t now = TestCaseBase::GetTimeInNS();
            silentSinceNs.store(now);
            stack.SetNodeSilence(SilentSince(now));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        next.prepare = [&](ScriptedTest& self, TestCaseResultBase&) -> int {
            if (c.unsupported)
                return TC_RET_NOT_SUPPORTED;
            if (c.kill == Kill::OWN_WAIT_STOPPED)
            {
                // Its preparation resets the device, which stays silent.
                tEdrvNodeSilence reset = StoppedAt(silentSinceNs.load());
                reset.lastResetNs = reset.lastAskedNs = TestCaseBase::GetTimeInNS();
                reset.lastResetCommand = 0x28;
                stack.SetNodeSilence(reset);
                return self.SleepFlushEvents(8000);
            }
            // The stack's restart, which reads no event for seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            return TC_RET_OK;
        };
        Build();
        ASSERT_TRUE(engine->SetPowerDownUpTime(2000));
        ASSERT_TRUE(RunToEnd());
        if (device.joinable())
            device.join();

        const TestCaseResultBase* first = Result("Testcase_A");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->state, c.firstCancelled ? CANCELLED : COMPLETED);
        EXPECT_EQ(first->errors.size(), c.kill == Kill::AFTER_VERDICT ? 0u : 1u);
        const std::string firstNote = c.firstCancelled ? first->CancelText() : first->runEndNote;
        if (*c.note == '\0')
            EXPECT_EQ(firstNote, "");
        else
        {
            EXPECT_EQ(firstNote.rfind(c.note, 0), 0u) << firstNote;
            EXPECT_TRUE(EndsInClockThen(firstNote, c.since)) << firstNote;
        }
        const TestCaseResultBase* second = Result("Testcase_B");
        if (c.unsupported)
        {
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->result, NOT_SUPPORTED);
            EXPECT_EQ(second->state, COMPLETED);
        }
        else if (*c.cancel == '\0')
        {
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(next.prepares, 0);
        }
        else if (second == nullptr)
            ADD_FAILURE() << "Testcase_B has no result";
        else
        {
            EXPECT_EQ(second->state, CANCELLED);
            EXPECT_EQ(second->CancelText().rfind(c.cancel, 0), 0u) << second->CancelText();
            EXPECT_TRUE(EndsInClockThen(second->CancelText(), c.since)) << second->CancelText();
        }

        std::vector<RecordingEngine::Note> boxes;
        std::int64_t endShownNs = 0;
        for (const RecordingEngine::Note& note : engine->Notes())
        {
            if (note.hook == "Error")
                boxes.push_back(note);
            if (note.hook == "RunState" && note.text == "End of Quarvel Test Run")
                endShownNs = note.atNs;
        }
        if (*c.box == '\0')
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        else if (boxes.size() != 1u)
            ADD_FAILURE() << boxes.size() << " boxes";
        else
        {
            EXPECT_EQ(boxes[0].text.rfind(c.box, 0), 0u) << boxes[0].text;
            const std::string firstLine = boxes[0].text.substr(0, boxes[0].text.find('\n'));
            EXPECT_TRUE(EndsInClockThen(firstLine, c.since)) << firstLine;
        }
        EXPECT_EQ(engine->GetRunState(), RUN_DONE);

        const TestCaseManagement::RunEnding ending = engine->GetRunEnding();
        if (*c.cause == '\0')
            EXPECT_EQ(ending.cause, "");
        else
        {
            EXPECT_EQ(ending.cause.rfind(c.cause, 0), 0u) << ending.cause;
            EXPECT_TRUE(EndsInClockThen(ending.cause, c.since)) << ending.cause;
        }
        ASSERT_TRUE(engine->GenerateReport(dir.File("r")));
        engine->WaitonReport();
        const std::string page = ReadFile(dir.File("r.html"));
        const std::size_t notRun = page.find("<td>Not run:</td>\n<td>");
        if (*c.notRun == '\0')
            EXPECT_EQ(notRun, std::string::npos) << page;
        else
            EXPECT_EQ(page.find(c.notRun, notRun), notRun + 22) << page;
        if (*c.note != '\0' && !c.firstCancelled)
            EXPECT_NE(page.find(std::string("<td colspan=\"4\" style=\"color:red\">") + c.note), std::string::npos)
                << page;
        // Judged at its span's end: no preparation of seconds before it.
        if (c.kill == Kill::AFTER_VERDICT)
        {
            EXPECT_EQ(next.prepares, 0);
            // A span and the run's closing lines; loose for the sanitizer builds.
            EXPECT_LT((endShownNs - silentSinceNs.load()) / 1e9, 2.5);
        }
        stack.SetNodeSilence(tEdrvNodeSilence{});
        TearDown();
        SetUp();
    }
}

// The driver's record of unanswered requests outlives a run: the next run,
// which only asked for the IdentResponse, must not name the StatusRequest
// the run before left unanswered.
TEST_F(RunControl, ARunNamesOnlyTheRequestsItSentItself)
{
    constexpr std::uint8_t kSoa = 0x05, kIdentRequest = 0x01, kStatusRequest = 0x02;
    ScriptedTest& test = Add("Testcase_A");
    test.prepare = [this](ScriptedTest& self, TestCaseResultBase&) {
        stack.NoteAsked(kSoa, kIdentRequest, TestCaseBase::GetTimeInNS() - 1500000000);
        return self.WaitForCNState(0x11D, 100);
    };
    Build();
    stack.SetLocalObject(0x1F8E, 1, {0x1C});
    // What the run before left: the device heard, then a StatusRequest in vain.
    const std::int64_t before = TestCaseBase::GetTimeInNS() - 60000000000LL;
    stack.SetNodeSilence({before, before + 1000000, before + 2000000, kSoa, kStatusRequest, kSoa, kStatusRequest});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Result("Testcase_A")->CancelText(),
              "cancelled: preparation failed: node 1 does not answer (no IdentResponse in 0.1 s): check power, "
              "cable and node ID");
}

TEST_F(RunControl, FailedDestroyIsStillFollowedByExit)
{
    stack.SetResult("Destroy", kErrorInvalidOperation);
    stack.SetResult("FreeProcessImage", kErrorInvalidOperation);
    Add("Testcase_A");
    Build();
    DebugCapture debug("0x10");
    ASSERT_TRUE(RunToEnd());
    const std::vector<std::string> calls = stack.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"FreeProcessImage", "Destroy", "Exit"}));
    char line[80];
    std::snprintf(line, sizeof line, "Could not destroy POWERLINK stack (PlkError = 0x%X)",
                  static_cast<unsigned>(kErrorInvalidOperation));
    EXPECT_EQ(debug.CountEndingWith(line), 1);
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
}

TEST_F(RunControl, ConfigurationFailureCancelsTheFirstTestWhileTheRunIsStillBusy)
{
    Add("Testcase_Off", false);
    Add("Testcase_External").external = true;
    Add("Testcase_First");
    Add("Testcase_Second");
    Build();
    // A device object of a data type the configuration cannot encode.
    std::string xdd = ReadFile(CN_XDD);
    const std::string anchor = "<Object index=\"1006\"";
    ASSERT_NE(xdd.find(anchor), std::string::npos);
    xdd.insert(xdd.find(anchor), "<Object index=\"2100\" name=\"Odd\" objectType=\"7\" dataType=\"0017\" "
                                 "accessType=\"rw\" defaultValue=\"1\" actualValue=\"1\" PDOmapping=\"no\"/>\n");
    std::ofstream(dir.File("odd.xdd")) << xdd;
    ASSERT_TRUE(engine->SetXDDFile(dir.File("odd.xdd")));
    engine->ClearNotes();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
    const std::vector<std::string> errors = engine->Texts("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error generating CDC (Test aborted)\nReason:\n", 0), 0u) << errors[0];
    const std::string advice = "\nPlease check the manual if datatype is supported, or change datatype!";
    EXPECT_EQ(errors[0].substr(errors[0].size() - advice.size()), advice);
    EXPECT_TRUE(LogHas("[FATAL] Error generating CDC (Test aborted) (95) \"")) << TestLog();
    EXPECT_EQ(engine->Texts("RunState"),
              (std::vector<std::string>{"Generate Network", "Error generating CDC (Test aborted)"}));
    EXPECT_EQ(Result("Testcase_Off"), nullptr);
    EXPECT_EQ(Result("Testcase_External"), nullptr);
    EXPECT_EQ(Result("Testcase_Second"), nullptr);
    const TestCaseResultBase* first = Result("Testcase_First");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->result, FAILED);
    EXPECT_EQ(first->state, CANCELLED);
    EXPECT_EQ(first->CancelText(), "cancelled: preparation failed");
    EXPECT_TRUE(stack.Calls() == std::vector<std::string>{"SetSkipDiagnosticNode"});
    // Nothing could start in between: every notification came while the run was busy.
    for (const auto& note : engine->Notes())
        EXPECT_TRUE(note.runBusy) << note.hook << ": " << note.text;
}

TEST_F(RunControl, EventsLeftFromBeforeTheRunAreDropped)
{
    int firstWait = -1;
    ScriptedTest& test = Add("Testcase_A");
    test.prepare = [&firstWait](ScriptedTest& self, TestCaseResultBase&) {
        Event* event = nullptr;
        firstWait = self.WaitOnEvent(event, 300);
        delete event;
        return TC_RET_OK;
    };
    Build();
    engine->GetEventQueue().Push(Event::User(USER_EVENT_ABORT));
    engine->GetEventQueue().Push(Event::User(USER_EVENT_CONFIRM));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(firstWait, TC_RET_FAILED);
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_EQ(Result("Testcase_A")->result, PASSED);
}

TEST_F(RunControl, NoRunWhileAnImportRuns)
{
    Add("Testcase_A");
    Build();
    engine->m_importBusy = true;
    EXPECT_FALSE(engine->RunTests());
    EXPECT_FALSE(engine->IsRunBusy());
    EXPECT_TRUE(stack.Calls().empty());
    engine->m_importBusy = false;
    EXPECT_TRUE(RunToEnd());
}

// A description that cannot be read says why, and changes nothing: the
// description read before and its test log stay. One with values that fit
// no data type is read, and the values are named at the import and again in
// the log of every run.
TEST_F(RunControl, DeviceDescriptionReasonsAndValueWarnings)
{
    Add("Testcase_A");
    Build();
    const std::string logBefore = TestLog();
    std::ofstream(dir.File("empty.xdd")).flush();
    EXPECT_FALSE(engine->SetXDDFile(dir.File("empty.xdd")));
    EXPECT_EQ(engine->GetXDDError(), "the file is empty: it holds no XML element");
    EXPECT_EQ(TestLog(), logBefore);
    EXPECT_TRUE(engine->IsXDDLoaded());
    EXPECT_EQ(engine->GetXDDFile(), CN_XDD);
    EXPECT_TRUE(engine->GetXDDWarnings().empty());

    std::string xdd = ReadFile(CN_XDD);
    const std::string anchor = "<Object index=\"1006\"";
    const std::size_t at = xdd.find("defaultValue=\"", xdd.find(anchor));
    ASSERT_NE(at, std::string::npos);
    xdd.replace(at, xdd.find('"', at + 14) + 1 - at, "defaultValue=\"forty\"");
    std::ofstream(dir.File("forty.xdd")) << xdd;
    ASSERT_TRUE(engine->SetXDDFile(dir.File("forty.xdd")));
    EXPECT_EQ(engine->GetXDDError(), "");
    const std::string warning = "Object 0x1006, attribute defaultValue: value \"forty\" is no UNSIGNED32";
    EXPECT_EQ(engine->GetXDDWarnings(), std::vector<std::string>{warning});
    EXPECT_TRUE(LogHas("[WARN ] Device description: " + warning + "\n")) << TestLog();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("[WARN ] Device description: " + warning + "\n")) << TestLog();

    ASSERT_TRUE(engine->SetXDDFile(CN_XDD));
    EXPECT_TRUE(engine->GetXDDWarnings().empty());
}

TEST_F(RunControl, SettingsDuringARun)
{
    std::uint32_t cycleSeen = 0;
    std::uint32_t resetSeen = 0;
    ScriptedTest& test = Add("Testcase_A");
    WaitForUser(test);
    test.prepare = [&](ScriptedTest& self, TestCaseResultBase&) {
        cycleSeen = self.GetNetworkCycleTime();
        resetSeen = self.GetDeviceResetTimeout();
        return TC_RET_OK;
    };
    Add("Testcase_B", false);
    Build();
    ASSERT_TRUE(engine->SetPowerDownUpTime(500));
    ASSERT_TRUE(engine->RunTests());
    while (test.runs == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine->ClearNotes();

    EXPECT_FALSE(engine->SetXDDFile(CN_XDD));
    EXPECT_EQ(engine->GetXDDFile(), CN_XDD);
    EXPECT_EQ(engine->GetXDDError(), "a test run is using the current device description");
    EXPECT_FALSE(engine->EnableTestCase("Testcase_B", true));
    int count = 7;
    EXPECT_FALSE(engine->DisableTestCase("Testcase_A", count, true));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(engine->Texts("Config").empty());
    EXPECT_FALSE(engine->GetTestObject("Testcase_B")->enabled);
    EXPECT_TRUE(engine->GetTestObject("Testcase_A")->enabled);
    // Taken for the next run; this one keeps what it started with.
    EXPECT_TRUE(engine->SetNetworkCycleTime(100));
    EXPECT_TRUE(engine->SetPowerDownUpTime(900));

    EXPECT_TRUE(engine->ConfirmUserInteraction());
    ASSERT_TRUE(engine->WaitForRunEnd());
    // The refused settings left the run alone: it ended by itself, with
    // nothing left to wait for.
    EXPECT_FALSE(engine->WaitonTests());
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_EQ(cycleSeen, 40000u);
    EXPECT_EQ(resetSeen, 500u);
    EXPECT_EQ(Result("Testcase_A")->result, PASSED);
    EXPECT_TRUE(engine->SetXDDFile(CN_XDD));
}

TEST_F(RunControl, TimingSettingsAreRangeChecked)
{
    Add("Testcase_A");
    Build();
    const struct
    {
        bool cycle;
        std::uint32_t ms;
        bool accepted;
    } rows[] = {
        {true, 0, false},         {true, 1, true},          {true, 4294967, true}, {true, 4294968, false},
        {true, 0xFFFFFFFF, false}, {false, 0, false},       {false, 1, true},      {false, 0xFFFFFFFF, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.cycle ? engine->SetNetworkCycleTime(row.ms) : engine->SetPowerDownUpTime(row.ms), row.accepted)
            << row.cycle << " " << row.ms;
    // A refused value leaves the last good one.
    ASSERT_TRUE(engine->SetNetworkCycleTime(30));
    EXPECT_FALSE(engine->SetNetworkCycleTime(0));
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("Config Cycletime: 30ms")) << TestLog();
}

TEST_F(RunControl, AbortAndConfirmOnlyDuringARun)
{
    ScriptedTest& test = Add("Testcase_A");
    WaitForUser(test);
    Add("Testcase_B");
    Build();
    EXPECT_FALSE(engine->AbortTests());
    EXPECT_FALSE(engine->ConfirmUserInteraction());
    EXPECT_EQ(engine->GetEventQueue().Next(10), nullptr);
    EXPECT_FALSE(engine->WaitonTests());

    ASSERT_TRUE(engine->RunTests());
    while (test.runs == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(engine->AbortTests());
    EXPECT_TRUE(engine->WaitonTests());
    EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
    EXPECT_EQ(Result("Testcase_A")->state, CANCELLED);
    EXPECT_EQ(Result("Testcase_B"), nullptr);
    EXPECT_TRUE(LogHas("[FATAL] Testcase run aborted (user abort)\n"));
}

TEST(RunControlLifetime, EngineGoesWithoutWaitingForItsRun)
{
    TempDir dir;
    FakeStack stack;
    OSWrapper os;
    // A finished run nobody waited for, and one still waiting in a test.
    for (bool blocked : {false, true})
    {
        auto engine = std::make_unique<TestCaseManagement>(
            &os,
            [blocked](TestCaseManagement& m) {
                auto test = std::make_unique<ScriptedTest>("Testcase_A");
                if (blocked)
                    WaitForUser(*test);
                m.AddTestCase(std::move(test));
            },
            stack);
        engine->EnableConsoleLog(false);
        engine->SetLogFilePath(dir.Path());
        engine->EnableTestCase("Testcase_A", true);
        ASSERT_TRUE(engine->SetXDDFile(CN_XDD));
        ASSERT_TRUE(engine->RunTests());
        if (!blocked)
            while (engine->IsRunBusy())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.reset();
    }
}

TEST_F(RunControl, EventCallbackQueuesEveryEventAndAnswers)
{
    Build();
    const auto nmt = [](std::uint8_t event) {
        tPlkApiEventArg arg{};
        arg.nmtStateChange = {0x021D, 0x021C, event, {}};
        return arg;
    };
    const auto boot = [](std::uint32_t event) {
        tPlkApiEventArg arg{};
        arg.boot.bootEvent = event;
        return arg;
    };
    const auto node = [](std::uint32_t event) {
        tPlkApiEventArg arg{};
        arg.nodeEvent.nodeId = 1;
        arg.nodeEvent.nodeEvent = event;
        return arg;
    };
    tPlkApiEventArg sdo{};
    sdo.sdoInfo.abortCode = 0x06020000;
    tPlkApiEventArg progress{};
    progress.cfmProgress.error = kErrorInvalidOperation;
    const struct
    {
        tPlkApiEventType code;
        tPlkApiEventArg arg;
        bool skip;
        tPlkError answer;
    } rows[] = {
        {kPlkApiEventNmtStateChange, nmt(0x10), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x13), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x20), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x21), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x23), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x25), true, kErrorOk},
        {kPlkApiEventNmtStateChange, nmt(0x11), true, kErrorReject},
        {kPlkApiEventNmtStateChange, nmt(0x12), true, kErrorReject},
        {kPlkApiEventNmtStateChange, nmt(0x27), true, kErrorReject},
        {kPlkApiEventNmtStateChange, nmt(0x2D), true, kErrorReject},
        {kPlkApiEventBoot, boot(0), true, kErrorOk},
        {kPlkApiEventBoot, boot(1), true, kErrorReject},
        {kPlkApiEventBoot, boot(5), true, kErrorReject},
        {kPlkApiEventNode, node(kNmtNodeEventCheckConf), true, kErrorReject},
        {kPlkApiEventNode, node(kNmtNodeEventCheckConf), false, kErrorOk},
        {kPlkApiEventNode, node(kNmtNodeEventError), false, kErrorReject},
        {kPlkApiEventNode, node(kNmtNodeEventNmtState), true, kErrorOk},
        {kPlkApiEventNode, node(kNmtNodeEventFound), true, kErrorOk},
        {kPlkApiEventSdo, sdo, true, kErrorOk},
        {kPlkApiEventCfmProgress, progress, true, kErrorOk},
        {kPlkApiEventWarning, tPlkApiEventArg{}, true, kErrorOk},
    };
    EXPECT_TRUE(engine->GetSkipConfig());
    for (const auto& row : rows)
    {
        engine->SetSkipConfig(row.skip);
        EXPECT_EQ(TestCaseManagement::EventCallback(row.code, &row.arg, engine.get()), row.answer)
            << std::hex << row.code;
        std::unique_ptr<Event> event(engine->GetEventQueue().Next(10));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->kind, EVENT_STACK);
        EXPECT_EQ(event->value, static_cast<std::uint32_t>(row.code));
        EXPECT_EQ(std::memcmp(&event->apiArg, &row.arg, sizeof(tPlkApiEventArg)), 0);
        EXPECT_EQ(engine->GetEventQueue().Next(1), nullptr);
    }
    engine->SetSkipConfig(true);
}

// What the DLL could not judge reaches the test log as the tester's fault,
// once per warning the DLL posts; the device's verdict is untouched.
TEST_F(RunControl, AnswersTheTesterCouldNotJudgeAreLoggedAsItsFault)
{
    ScriptedTest& late = Add("Testcase_Late");
    late.run = [this](ScriptedTest& self, TestCaseResultBase&) {
        for (const std::uint8_t service : {2, 0})
        {
            tPlkApiEventArg arg{};
            arg.internalError.eventSource = EventSourceDllu;
            arg.internalError.errorCode = kErrorDllAnswerNotJudged;
            arg.internalError.aErrorArg[0] = 1;
            arg.internalError.aErrorArg[1] = service;
            stack.Raise(kPlkApiEventWarning, arg);
        }
        return self.SleepFlushEvents(20);
    };
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Result("Testcase_Late")->result, PASSED);
    for (const char* answer : {"StatusResponse", "PRes"})
        EXPECT_TRUE(LogHas(std::string("[WARN ] The tester read the wire too late to judge whether node 1's ") +
                           answer + " came in time: not held against the device (the tester's fault)\n"))
            << answer << "\n"
            << TestLog();
}

TEST_F(RunControl, UserAndExternalTests)
{
    ScriptedTest& user = Add("Testcase_User");
    user.userInteraction = true;
    ScriptedTest& external = Add("Testcase_External");
    external.external = true;
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(user.prepares, 0);
    EXPECT_EQ(Result("Testcase_User")->result, NOT_SUPPORTED);
    EXPECT_EQ(Result("Testcase_User")->state, COMPLETED);
    EXPECT_TRUE(LogHas("[INFO ] Testcase skipped (userinteraction required but not supported)\n"));
    EXPECT_EQ(external.prepares, 0);
    EXPECT_EQ(Result("Testcase_External"), nullptr);
    EXPECT_FALSE(LogHas("Testcase_External"));

    // A window that drives the user's part runs it.
    engine->skipUserTests = false;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(user.prepares, 1);
    EXPECT_EQ(Result("Testcase_User")->result, PASSED);
}

TEST_F(RunControl, ConfirmationRequestsReachTheWindowHook)
{
    ScriptedTest& test = Add("Testcase_Power");
    test.run = [](ScriptedTest& self, TestCaseResultBase&) {
        return self.WaitOnUserConfirmation("Switch the device off", 0x011C, 500);
    };
    Build();
    engine->onConfirm = [this](const std::string&) {
        engine->ConfirmUserInteraction();
        stack.RaiseNodeEvent(1, kNmtNodeEventNmtState, 0x011C);
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->Texts("Confirm"), std::vector<std::string>{"Switch the device off"});
    EXPECT_EQ(Result("Testcase_Power")->result, PASSED);
}

// The box's question and the user's answer are in the test log, so that a
// run can be judged afterwards.
TEST_F(RunControl, ConfirmationAnswersGoToTheTestLog)
{
    ScriptedTest& test = Add("Testcase_Power");
    test.run = [](ScriptedTest& self, TestCaseResultBase&) {
        return self.WaitOnUserConfirmation("Please Power off the DUT now and conform", 0x011C, 500);
    };
    Build();
    engine->onConfirm = [this](const std::string&) {
        engine->ConfirmUserInteraction();
        stack.RaiseNodeEvent(1, kNmtNodeEventNmtState, 0x011C);
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("[INFO ] User confirmation asked: \"Please Power off the DUT now and conform\"\n")) << TestLog();
    EXPECT_TRUE(LogHas("[INFO ] User answered Ok: \"Please Power off the DUT now and conform\"\n")) << TestLog();
    EXPECT_FALSE(LogHas("abort"));

    engine->onConfirm = [this](const std::string&) { engine->AbortTests(); };
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("[INFO ] User answered abort: \"Please Power off the DUT now and conform\"\n")) << TestLog();
    EXPECT_FALSE(LogHas("User answered Ok"));
    EXPECT_EQ(Result("Testcase_Power")->CancelText(), "cancelled: user abort");
}

// A run without a test to run would end as a run in which all passed.
TEST_F(RunControl, NothingToRunIsRefusedWithAReason)
{
    Add("Testcase_A");
    Add("Testcase_Off", false);
    Add("Testcase_External").external = true;
    Build();
    ASSERT_TRUE(RunToEnd());
    ASSERT_NE(Result("Testcase_A"), nullptr);
    int count = 0;
    ASSERT_TRUE(engine->DisableTestCase("Testcase_A", count, true));
    stack.ClearCalls();
    engine->ClearNotes();

    // Only a disabled and an external test: nothing starts, nothing is lost.
    EXPECT_FALSE(engine->RunTests());
    EXPECT_FALSE(engine->IsRunBusy());
    EXPECT_EQ(engine->Texts("Error"),
              std::vector<std::string>{
                  "No test case enabled: nothing to run.\nEnable at least one test case that is not external."});
    EXPECT_TRUE(engine->Texts("RunState").empty());
    EXPECT_TRUE(stack.Calls().empty());
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_NE(Result("Testcase_A"), nullptr);

    ASSERT_TRUE(engine->EnableTestCase("Testcase_A", true));
    EXPECT_TRUE(RunToEnd());
}

// The report of a run says what the run did not do: a run that ended
// before any test gives no report, a stopped run names why its last test was
// cancelled, and how many enabled tests did not run and why.
TEST_F(RunControl, ReportsOfIncompleteRuns)
{
    boost::filesystem::remove(dir.File(kMnDescriptionFile));
    ScriptedTest& first = Add("Testcase_A");
    first.runStatus = TC_RET_USER_ABORT;
    Add("Testcase_B");
    Add("Testcase_C");
    Add("Testcase_External").external = true;
    Build();
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(engine->GetRunState(), RUN_ABORTED);
    engine->ClearNotes();  // the run's own box
    ASSERT_TRUE(engine->GenerateReport(dir.File("none")));
    engine->WaitonReport();
    EXPECT_EQ(engine->Texts("Error"), std::vector<std::string>{"Generation not possible, no data available."});
    EXPECT_FALSE(boost::filesystem::exists(dir.File("none.html")));

    boost::filesystem::copy_file(MN_XDD, dir.File(kMnDescriptionFile));
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(engine->GetRunState(), RUN_ABORTED);
    ASSERT_TRUE(engine->GenerateReport(dir.File("stopped")));
    engine->WaitonReport();
    const std::string page = ReadFile(dir.File("stopped.html"));
    // Why they did not run: the run's end, not a Stop it may not have been.
    EXPECT_NE(page.find("<td>Not run:</td>\n<td>2 of 3 enabled tests did not run: Testcase &#39;Testcase_A&#39; "
                        "cancelled: user abort</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<td colspan=\"4\" style=\"color:red\">cancelled: user abort</td>"), std::string::npos);
    // The stored report keeps its elements, the reason as its code beside
    // the state, and the run's end as the page says it.
    const std::string xml = ReadFile(dir.File("stopped.xml"));
    EXPECT_NE(xml.find("className=\"Testcase_A\" testGroup=\"\" returnCode=\"FAILED\" testState=\"CANCELLED\" "
                       "cancelReason=\"USER_ABORT\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<RunEnd enabledTests=\"3\" notRunTests=\"2\" cause=\"Testcase &apos;Testcase_A&apos; "
                       "cancelled: user abort\"/>"),
              std::string::npos)
        << xml;

    // A complete run has no such row.
    first.runStatus = TC_RET_OK;
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(engine->GenerateReport(dir.File("complete")));
    engine->WaitonReport();
    EXPECT_EQ(ReadFile(dir.File("complete.html")).find("Not run:"), std::string::npos);
}

TEST(RunControlPlaceholder, APlaceholderNeverPasses)
{
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    boost::filesystem::copy_file(MN_XDD, dir.File(kMnDescriptionFile));
    {
        FakeStack stack;
        // A test list whose one entry has no class written for it yet.
        RecordingEngine engine(
            [](TestCaseManagement& management) {
                management.AddTestCase(std::make_unique<PlaceholderTestCase>(
                    "Testcase_3_3_1_1_T1", std::vector<std::string>{}, RESULT_TYPE_DEFAULT));
            },
            stack);
        engine.SetLogFilePath(dir.Path());
        ASSERT_TRUE(engine.SetXDDFile(CN_XDD));
        ASSERT_TRUE(engine.EnableTestCase("Testcase_3_3_1_1_T1", true));
        ASSERT_TRUE(engine.RunTests());
        ASSERT_TRUE(engine.WaitForRunEnd());
        engine.WaitonTests();
        const TestCaseResultBase* result = engine.GetTestResult("Testcase_3_3_1_1_T1");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->result, FAILED);
        ASSERT_EQ(result->errors.size(), 1u);
        EXPECT_EQ(result->errors[0]->id, "E3_3_1_1_T1_UNKNOWN_ERROR");
        EXPECT_NE(result->errors[0]->descriptions[0]->GetDetails().find("Testcase_3_3_1_1_T1"), std::string::npos);
        EXPECT_EQ(engine.GetRunState(), RUN_DONE);
        EXPECT_EQ(engine.Texts("Error"),
                  std::vector<std::string>{"A severe error occured!\nTestcase 'Testcase_3_3_1_1_T1' stopped on an "
                                           "internal error\nPlease check the test log for details."});
        EXPECT_NE(ReadFile(dir.File("TestLogging.txt")).find("[FATAL] Testcase run aborted (internal error)"),
                  std::string::npos);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// Threads the stack ran without real-time priority make the run's timing verdicts
// doubtful: said once per run, at its start or, for a thread that asked
// late, at its end; in the test log, as a warning and in the report.
TEST_F(RunControl, RunWithoutRealTimePriorityIsSaidOncePerRun)
{
    const std::string warn = "[WARN ] Run without real-time priority: timing and frame-loss verdicts are not reliable"
                             " (threads without real-time priority: ";
    const struct
    {
        const char* what;
        const char* atStart;   // refused when the stack is set up
        const char* duringRun; // refused while the test runs
        const char* noted;     // "" none
    } rows[] = {
        {"refused at the start", "capture, kernel event", nullptr, "capture, kernel event"},
        {"a thread asked late", "", "high-resolution timer", "high-resolution timer"},
        {"all got it", "", nullptr, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        stack.SetRefusedPriorityThreads(row.atStart);
        const char* late = row.duringRun;
        // No drain of the stack's events at the end: nothing here waits for them.
        stack.SetResult("ExecNmtCommand:" + std::to_string(static_cast<unsigned>(kNmtEventSwitchOff)),
                        kErrorInvalidOperation);
        Add("Testcase_A").run = [this, late](ScriptedTest&, TestCaseResultBase&) {
            if (late != nullptr)
                stack.SetRefusedPriorityThreads(late);
            return TC_RET_OK;
        };
        Build();
        for (int run = 0; run < 2; ++run)
        {
            stack.SetRefusedPriorityThreads(row.atStart);
            engine->ClearNotes();
            ASSERT_TRUE(RunToEnd());
            const std::string log = TestLog();
            const std::string line = warn + row.noted + ")\n";
            EXPECT_EQ(engine->GetRefusedPriorityThreads(), row.noted);
            ASSERT_TRUE(engine->GenerateReport(dir.File("report")));
            engine->WaitonReport();
            const std::string page = ReadFile(dir.File("report.html"));
            if (*row.noted == '\0')
            {
                EXPECT_EQ(log.find("real-time"), std::string::npos) << log;
                EXPECT_TRUE(engine->Texts("Warning").empty());
                EXPECT_EQ(page.find("real-time priority"), std::string::npos);
                continue;
            }
            ASSERT_NE(log.find(line), std::string::npos) << log;
            EXPECT_EQ(log.find(line), log.rfind(line)) << log;
            const std::size_t testStart = log.find("Start of Testcase 'Testcase_A'");
            if (late == nullptr)
                EXPECT_LT(log.find(line), testStart) << log;
            else
                EXPECT_LT(log.find("End of Testcase 'Testcase_A'"), log.find(line)) << log;
            const std::vector<std::string> warnings = engine->Texts("Warning");
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].rfind("Run without real-time priority: timing and frame-loss verdicts are not "
                                        "reliable.\nThreads without real-time priority: " + std::string(row.noted) + ".\n", 0),
                      0u)
                << warnings[0];
            EXPECT_NE(page.find("run without real-time priority: timing and frame-loss verdicts are not reliable"),
                      std::string::npos);
        }
        TearDown();
        SetUp();
    }
    stack.SetRefusedPriorityThreads("");
}

namespace
{

// Another maker's device: its description is the simulated device's with
// another vendor id and product name.
std::string WriteOtherDeviceXdd(const TempDir& dir)
{
    std::string xdd = ReadFile(CN_XDD);
    for (const auto& change : {std::make_pair("0x00000123</vendorID>", "0x00000456</vendorID>"),
                               std::make_pair("quarvel-simcn</productName>", "other-device</productName>")})
    {
        const std::size_t at = xdd.find(change.first);
        EXPECT_NE(at, std::string::npos) << change.first;
        if (at != std::string::npos)
            xdd.replace(at, std::strlen(change.first), change.second);
    }
    const std::string path = dir.File("other.xdd");
    std::ofstream(path) << xdd;
    return path;
}

} // namespace

// Results of one device never meet another's identity: a run keeps an
// imported report's hand-entered results only for the report's device, an
// import of another device's report sets the description aside (no run), and
// a description of another device discards the imported results; one of
// the same device keeps them.
TEST_F(RunControl, ImportedResultsStayWithTheirDevice)
{
    Add("Testcase_A");
    Add("Testcase_External").external = true;
    Build();
    const std::string other = WriteOtherDeviceXdd(dir);
    const auto generate = [&](const std::string& name) {
        EXPECT_TRUE(engine->GenerateReport(dir.File(name)));
        engine->WaitonReport();
        return ReadFile(dir.File(name + ".xml"));
    };
    const auto import = [&](const std::string& name) {
        EXPECT_TRUE(engine->ImportReport(dir.File(name + ".xml")));
        engine->WaitonImport();
        EXPECT_TRUE(engine->HasImportedReport());
    };
    const auto handEntered = [&] {
        const TestCaseResultBase* result = Result("Testcase_External");
        return result && result->result == FAILED && result->errors.size() == 1
            && result->errors.front()->id == "E_BY_HAND";
    };
    const std::string deviceA = "<Vendor name=\"Quarvel\" id=\"0x00000123\"/>";
    const std::string deviceB = "<Vendor name=\"Quarvel\" id=\"0x00000456\"/>";

    // Device A: a result entered by hand and its report.
    auto entry = TestResultList::CreateTestResult(RESULT_TYPE_EXTERNAL, "Testcase_External", "");
    entry->SetResult(FAILED);
    entry->AddError("E_BY_HAND")->Add(Quarvel::FATAL, "entered by hand", "");
    engine->GetResultList().AddResult(std::move(entry));
    const std::string a = generate("a");
    ASSERT_NE(a.find(deviceA), std::string::npos);
    ASSERT_NE(a.find("E_BY_HAND"), std::string::npos);

    // The same device's report imported: the description stays and a run
    // completes the report with the hand-entered result.
    import("a");
    EXPECT_TRUE(engine->IsXDDLoaded());
    EXPECT_FALSE(engine->ResultsOfAnotherDevice(CN_XDD));
    EXPECT_TRUE(engine->ResultsOfAnotherDevice(other));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
    EXPECT_TRUE(handEntered());
    ASSERT_NE(Result("Testcase_A"), nullptr);
    const std::string completed = generate("completed");
    EXPECT_NE(completed.find(deviceA), std::string::npos);
    EXPECT_NE(completed.find("E_BY_HAND"), std::string::npos);

    // Device B's description discards A's results; A's report imported
    // beside it sets B's description aside: nothing runs, the report and a
    // hand entry are A's.
    ASSERT_TRUE(engine->SetXDDFile(other));
    EXPECT_TRUE(engine->GetResultList().results.empty());
    import("a");
    EXPECT_FALSE(engine->IsXDDLoaded());
    EXPECT_TRUE(engine->HasDevice());
    EXPECT_EQ(engine->GetImportedDevice().vendorId, "0x00000123");
    engine->ClearNotes();
    EXPECT_FALSE(engine->RunTests());
    EXPECT_EQ(engine->Texts("Error").size(), 1u);
    EXPECT_TRUE(handEntered());
    const std::string asideReport = generate("aside");
    EXPECT_NE(asideReport.find(deviceA), std::string::npos);
    EXPECT_EQ(asideReport.find(deviceB), std::string::npos);

    // B's description again: A's results go, and with them the report's
    // device; the run is B's alone.
    EXPECT_TRUE(engine->ResultsOfAnotherDevice(other));
    ASSERT_TRUE(engine->SetXDDFile(other));
    EXPECT_TRUE(engine->IsXDDLoaded());
    EXPECT_FALSE(engine->HasImportedReport());
    EXPECT_TRUE(engine->GetResultList().results.empty());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Result("Testcase_External"), nullptr);
    const std::string b = generate("b");
    EXPECT_NE(b.find(deviceB), std::string::npos);
    EXPECT_EQ(b.find("E_BY_HAND"), std::string::npos);

    // A's report over B's description, then A's description: the results
    // are A's, they stay, and a run keeps the hand-entered one.
    import("a");
    EXPECT_FALSE(engine->IsXDDLoaded());
    EXPECT_FALSE(engine->ResultsOfAnotherDevice(CN_XDD));
    ASSERT_TRUE(engine->SetXDDFile(CN_XDD));
    EXPECT_TRUE(engine->HasImportedReport());
    EXPECT_TRUE(handEntered());
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(handEntered());
    EXPECT_NE(generate("again").find(deviceA), std::string::npos);

    // B's report sets A's description aside, A's report takes it up again.
    import("b");
    EXPECT_FALSE(engine->IsXDDLoaded());
    import("again");
    EXPECT_TRUE(engine->IsXDDLoaded());
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(handEntered());

    // A description that cannot be read discards no imported report.
    import("b");
    EXPECT_FALSE(engine->ResultsOfAnotherDevice(dir.File("missing.xdd")));
    EXPECT_FALSE(engine->SetXDDFile(dir.File("missing.xdd")));
    EXPECT_TRUE(engine->HasImportedReport());
    EXPECT_FALSE(engine->GetResultList().results.empty());
}

namespace
{

// One way a test run can end, as the user would meet it.
struct RunEndCase
{
    const char* name;
    // Sets the scene: the stack, the test's steps, the engine's hooks.
    std::function<void(ScriptedTest&)> arrange;
    std::function<void(RecordingEngine&)> afterBuild;
    const char* box;  // the box's first line (prefix); "" for none
    const char* cancelText;  // the test's cancel text (prefix); "" for a test not cancelled or no result
};

} // namespace

// Every way a run can end, and whether the user learns of it in a box: every
// end but the user's own Stop (or a cancelled confirmation, which is a Stop)
// shows one, raised while the run is still busy, naming the cancelled test
// with the same reason as its row in the table.
TEST_F(RunControl, EveryEndButTheUsersOwnShowsItsBox)
{
    const char* const kLeftBehind = "Ethernet driver: the capture thread of veth-unit did not end within 2000 ms of "
                                    "the stop; it was left behind and closes its capture when it ends";
    const auto stepReturns = [](int prepare, int run, const char* note) {
        return [=](ScriptedTest& test) {
            test.prepare = [=](ScriptedTest& self, TestCaseResultBase&) {
                if (*note != '\0')
                    self.NoteFailure(note);
                return prepare;
            };
            test.runStatus = run;
        };
    };
    const auto faultInRun = [this](const char* fault, tEdrvFaultKind kind) {
        return [=](ScriptedTest& test) {
            test.run = [this, fault, kind](ScriptedTest& self, TestCaseResultBase&) {
                stack.ReportDriverFault(fault, kind);
                return self.SleepFlushEvents(30000);
            };
        };
    };
    const std::vector<RunEndCase> cases = {
        {"every test ran", stepReturns(0, 0, ""), nullptr, "", ""},
        {"the MN's description missing",
         [this](ScriptedTest&) { boost::filesystem::remove(dir.File(kMnDescriptionFile)); },
         nullptr, "MN description failure! (Test aborted)\nThe MN's description ", ""},
        {"the stack could not be set up",
         [this](ScriptedTest&) { stack.SetResult("Create", kErrorNoResource); }, nullptr,
         "Setup POWERLINK Stack failed! (Test aborted)\nCould not create POWERLINK stack", ""},
        {"a preparation failed",
         stepReturns(TC_RET_FAILED, 0, "configuring node 1 failed: the device refused an entry of its configuration"),
         nullptr,
         "Testcase 'Testcase_A' cancelled: preparation failed: configuring node 1 failed: the device refused",
         "cancelled: preparation failed: configuring node 1 failed: the device refused"},
        {"an internal error in the preparation", stepReturns(TC_RET_INTERNAL_ERROR, 0, ""), nullptr,
         "A severe error occured!\nTestcase 'Testcase_A' stopped on an internal error", "cancelled: internal error"},
        {"an internal error in the run", stepReturns(0, TC_RET_INTERNAL_ERROR, ""), nullptr,
         "A severe error occured!\nTestcase 'Testcase_A' stopped on an internal error", "cancelled: internal error"},
        {"the link failed", faultInRun("sending on veth-unit failed: Network is down", kEdrvFaultInterface), nullptr,
         "The network interface failed (Test aborted)\nsending on veth-unit failed",
         "cancelled: network interface: sending on veth-unit failed"},
        {"the tester fell behind", faultInRun("the capture on veth-unit has read no frame for 2 s", kEdrvFaultTester),
         nullptr, "The tester fell behind (Test aborted)\nthe capture on veth-unit",
         "cancelled: tester: the capture on veth-unit"},
        {"the device fell silent in the run",
         [this](ScriptedTest& test) {
             test.run = [this](ScriptedTest& self, TestCaseResultBase&) {
                 stack.SetNodeSilence(SilentSince(TestCaseBase::GetTimeInNS()));
                 int value = 0;
                 return self.WaitOnTestEvent(value, 30000);
             };
         },
         nullptr, "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ",
         "cancelled: the device does not answer (no StatusResponse since "},
        {"the MN gave up on a device that fell silent while it was configured",
         [this](ScriptedTest& test) {
             test.prepare = [this](ScriptedTest& self, TestCaseResultBase&) {
                 stack.SetNodeSilence(SilentSince(TestCaseBase::GetTimeInNS()));
                 self.NoteFailure("configuring node 1 failed: the MN reported an error of the node");
                 return TC_RET_FAILED;
             };
         },
         nullptr, "Testcase 'Testcase_A' cancelled: the device does not answer (no StatusResponse since ",
         "cancelled: the device does not answer (no StatusResponse since "},
        {"the tear-down was late",
         [this, kLeftBehind](ScriptedTest&) {
             stack.OnNmtCommand([this, kLeftBehind](tNmtEvent event) {
                 if (event != kNmtEventSwitchOff)
                     return;
                 stack.LogHook()(0x1, kLeftBehind);
                 stack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
             });
         },
         nullptr, "The POWERLINK stack did not stop in time and was shut down anyway.", ""},
        {"the user's Stop",
         [this](ScriptedTest& test) {
             test.run = [this](ScriptedTest& self, TestCaseResultBase&) {
                 std::thread user([this] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     engine->AbortTests();
                 });
                 const int status = self.SleepFlushEvents(30000);
                 user.join();
                 return status;
             };
         },
         nullptr, "", "cancelled: user abort"},
        {"the user cancelled a confirmation",
         [](ScriptedTest& test) {
             test.run = [](ScriptedTest& self, TestCaseResultBase&) {
                 return self.WaitOnUserConfirmation("Switch the device off", 0x011C, 5000);
             };
         },
         [](RecordingEngine& engine) { engine.onConfirm = [&engine](const std::string&) { engine.AbortTests(); }; },
         "", "cancelled: user abort"},
    };
    for (const RunEndCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedTest& test = Add("Testcase_A");
        Add("Testcase_B");
        c.arrange(test);
        Build();
        if (c.afterBuild)
            c.afterBuild(*engine);
        ASSERT_TRUE(RunToEnd());
        std::vector<RecordingEngine::Note> boxes;
        for (const RecordingEngine::Note& note : engine->Notes())
            if (note.hook == "Error")
                boxes.push_back(note);
        // Every row is judged: a missing box does not hide the next one.
        if (*c.box == '\0')
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        else if (boxes.size() != 1u)
            ADD_FAILURE() << boxes.size() << " boxes";
        else
        {
            EXPECT_EQ(boxes[0].text.rfind(c.box, 0), 0u) << boxes[0].text;
            EXPECT_TRUE(boxes[0].runBusy) << "raised by the run before its end";
        }
        const TestCaseResultBase* result = Result("Testcase_A");
        if (*c.cancelText != '\0' && result == nullptr)
            ADD_FAILURE() << "no result";
        else if (*c.cancelText != '\0')
        {
            EXPECT_EQ(result->state, CANCELLED);
            EXPECT_EQ(result->CancelText().rfind(c.cancelText, 0), 0u) << result->CancelText();
            EXPECT_EQ(Result("Testcase_B"), nullptr);
        }
        stack.SetNodeSilence(tEdrvNodeSilence{});
        stack.SetDriverFault("");
        stack.SetResult("Create", kErrorOk);
        stack.OnNmtCommand([this](tNmtEvent event) {
            if (event == kNmtEventSwitchOff)
                stack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
        });
        stack.ClearCalls();
        TearDown();
        SetUp();
    }
}

// The user's Stop in each kind of wait of a run ends the run as a user
// abort within half a second (to its end shown; the stack's tear-down
// follows): the waits on the queue (a state, an SDO answer, the user's
// word) as well as the pauses and polls that take no event (a test's fixed
// pause, the SDO channel held by the MN's configuration, the wait on a
// silence under way at a test's end, on a reset's time-out after a
// preparation, on the silence a last test's own wait met at the run's end).
// The test the Stop came in is cancelled; none after it starts.
TEST_F(RunControl, AStopInEachWaitOfARunEndsItWithinHalfASecond)
{
    using Body = std::function<int(ScriptedTest& self, std::atomic<bool>& waiting)>;
    // A read of 0x1000 whose request the stack answers with `result`.
    const auto readOfObject1000 = [this](tPlkError result) -> Body {
        return [this, result](ScriptedTest& self, std::atomic<bool>& waiting) {
            stack.SetResult("ReadObject", result);
            std::uint8_t buffer[4];
            std::uint32_t size = 0, abortCode = 0;
            waiting = true;
            return self.WaitOnReadSDOObject(0x1000, 0, 2 /* ASnd */, buffer, sizeof buffer, size, abortCode, 1,
                                            nullptr, true, nullptr, 10000);
        };
    };
    const struct Row
    {
        const char* name;
        Body prepare;  // runs in Testcase_A's preparation, else in its run
        Body run;
        Body finish;
        bool last;  // Testcase_A is the run's last test
        const char* cancel;  // Testcase_A's cancel text; "": it keeps its verdict
    } rows[] = {
        {"a state wait", nullptr,
         [](ScriptedTest& self, std::atomic<bool>& waiting) {
             waiting = true;
             return self.WaitForCNState(0x015D, 10000);
         },
         nullptr, false, "cancelled: user abort"},
        {"an SDO answer", nullptr, readOfObject1000(kErrorTaskDeferred), nullptr, false, "cancelled: user abort"},
        {"the SDO channel held by the configuration", nullptr, readOfObject1000(kErrorSdoChannelInUse), nullptr, false,
         "cancelled: user abort"},
        {"the user's word", nullptr,
         [](ScriptedTest& self, std::atomic<bool>& waiting) {
             waiting = true;
             return self.WaitOnUserConfirmation("Please Power off the DUT now and conform", 0x011C, 5000);
         },
         nullptr, false, "cancelled: user abort"},
        {"a fixed pause in the test's finish", nullptr, nullptr,
         [](ScriptedTest& self, std::atomic<bool>& waiting) {
             waiting = true;
             return self.Pause(4000);
         },
         false, "cancelled: user abort"},
        {"a silence under way at the test's end", nullptr,
         [this](ScriptedTest&, std::atomic<bool>& waiting) {
             stack.SetNodeSilence(SilentSince(TestCaseBase::GetTimeInNS()));
             waiting = true;
             return TC_RET_OK;
         },
         nullptr, false, "cancelled: user abort"},
        {"a reset's time-out after the preparation",
         [this](ScriptedTest&, std::atomic<bool>& waiting) {
             stack.SetNodeSilence(ResetAt(TestCaseBase::GetTimeInNS()));
             waiting = true;
             return TC_RET_OK;
         },
         nullptr, nullptr, false, "cancelled: user abort"},
        {"the silence the last test's own wait met, at the run's end", nullptr,
         [this](ScriptedTest& self, std::atomic<bool>& waiting) {
             // Not back from its reset: the reset's time-out (10 s) tells.
             stack.SetNodeSilence(ResetAt(TestCaseBase::GetTimeInNS()));
             int value = 0;
             {
                 const TestCaseBase::SilenceIsTheTest judged(self);
                 self.WaitOnTestEvent(value, 100);
             }
             waiting = true;
             return TC_RET_OK;
         },
         nullptr, true, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ScriptedTest& test = Add("Testcase_A");
        ScriptedTest& later = Add("Testcase_B", !row.last);
        std::atomic<bool> waiting{false};
        if (row.prepare)
            test.prepare = [&](ScriptedTest& self, TestCaseResultBase&) { return row.prepare(self, waiting); };
        if (row.run)
            test.run = [&](ScriptedTest& self, TestCaseResultBase&) { return row.run(self, waiting); };
        if (row.finish)
            test.finish = [&](ScriptedTest& self) { row.finish(self, waiting); };
        Build();
        std::atomic<std::int64_t> stoppedAtNs{0};
        std::thread user([&] {
            for (int i = 0; i < 3000 && !waiting; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Well into the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stoppedAtNs = TestCaseBase::GetTimeInNS();
            engine->AbortTests();
        });
        ASSERT_TRUE(RunToEnd());
        user.join();
        ASSERT_TRUE(waiting.load()) << "the wait never began";
        std::int64_t endShownNs = 0;
        for (const RecordingEngine::Note& note : engine->Notes())
            if (note.hook == "RunState" && note.text == "End of Quarvel Test Run")
                endShownNs = note.atNs;
        const double took = (endShownNs - stoppedAtNs.load()) / 1e9;
        std::cout << row.name << ": Stop -> the run's end shown " << took << " s\n";
        EXPECT_GT(endShownNs, stoppedAtNs.load());
        EXPECT_LT(took, 0.5);
        EXPECT_EQ(engine->GetRunState(), RUN_ABORTED);
        EXPECT_TRUE(engine->Texts("Error").empty());
        const TestCaseResultBase* result = Result("Testcase_A");
        ASSERT_NE(result, nullptr);
        if (*row.cancel == '\0')
            EXPECT_EQ(result->state, COMPLETED) << result->CancelText();
        else
            EXPECT_EQ(result->CancelText(), row.cancel);
        EXPECT_EQ(later.prepares, 0);
        EXPECT_EQ(Result("Testcase_B"), nullptr);
        stack.SetNodeSilence(tEdrvNodeSilence{});
        stack.SetResult("ReadObject", kErrorOk);
        TearDown();
        SetUp();
    }
}
