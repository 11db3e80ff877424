// The test engine in this process, through quarvel-testrun's driver, on the
// test network against the simulated device, with scripted test cases that
// start the MN and wait: an abort while a test waits, confirmations answered
// at the bench, ten runs in a row that must leave nothing behind, and a
// transmit hook that never returns, whose stack the stop leaves behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "device/datafiles.h"
#include "engine/testcasebase.h"
#include "foundation/logdebug.h"
#include "foundation/oswrapper.h"
#include "platform/namedsync.h"
#include "stack/os/edrvinternal.h"
#include "support/nettest.h"
#include "support/wirerun.h"
#include "tests/testrun/runchecks.h"
#include "tests/testrun/benchcontrol.h"
#include "tests/testrun/testrundriver.h"
#include "tests/testrun/workdir.h"

namespace
{

namespace fs = std::filesystem;
using Quarvel::TestCaseResultBase;

// A test case whose steps the test writes. The services it needs of the
// base are opened up here.
class ScriptedTest : public Quarvel::TestCaseBase
{
public:
    using Step = std::function<int(ScriptedTest&, TestCaseResultBase&)>;

    ScriptedTest(std::string id, Step prepare, Step run)
        : Quarvel::TestCaseBase(std::move(id), {}), m_prepare(std::move(prepare)), m_run(std::move(run))
    {
    }
    std::uint32_t GetResultType() const override { return Quarvel::RESULT_TYPE_GENERIC; }
    int Prepare(TestCaseResultBase& result) override
    {
        ++prepared;
        return m_prepare ? m_prepare(*this, result) : Quarvel::TC_RET_OK;
    }
    int Run(TestCaseResultBase& result) override
    {
        ++ran;
        return m_run ? m_run(*this, result) : Quarvel::TC_RET_OK;
    }
    void Finish() override { ++finished; }
    std::uint32_t OnFrameTransmit(tPlkFrame* frame) override
    {
        return onTransmit ? onTransmit(frame) : Quarvel::TestCaseBase::OnFrameTransmit(frame);
    }

    // The MN from a reset to pre-operational 1, where it looks for the
    // device with SoA frames.
    int StartMn()
    {
        if (m_stack->ExecNmtCommand(kNmtEventSwReset) != kErrorOk)
            return Quarvel::TC_RET_INTERNAL_ERROR;
        int status = WaitMnState(kNmtMsNotActive);
        if (status != Quarvel::TC_RET_OK)
            return status;
        if (m_stack->ExecNmtCommand(kNmtEventTimerMsPreOp1) != kErrorOk)
            return Quarvel::TC_RET_INTERNAL_ERROR;
        return WaitMnState(kNmtMsPreOperational1);
    }
    int WaitMnState(std::uint16_t state)
    {
        for (;;)
        {
            Quarvel::Event* event = nullptr;
            const int status = WaitOnEvent(event, 10000);
            if (status != Quarvel::TC_RET_OK)
                return status;
            const bool reached = event->kind == Quarvel::EVENT_STACK && event->value == kPlkApiEventNmtStateChange &&
                                 event->apiArg.nmtStateChange.newNmtState == state;
            delete event;
            if (reached)
                return Quarvel::TC_RET_OK;
        }
    }
    using Quarvel::TestCaseBase::AttachEdrvCallbacks;
    using Quarvel::TestCaseBase::SleepFlushEvents;
    using Quarvel::TestCaseBase::UpdateStatus;
    using Quarvel::TestCaseBase::WaitOnUserConfirmation;

    std::atomic<int> prepared{0}, ran{0}, finished{0};
    // The transmit hook, once attached (on the stack's sending thread).
    std::function<std::uint32_t(tPlkFrame*)> onTransmit;

private:
    Step m_prepare, m_run;
};

int countEntries(const char* folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder))
    {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The test network with the simulated device (control socket on), a working
// folder filled as the program fills it, and the process inside it.
class EngineRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARVEL_REQUIRE_ROOT();
        net = std::make_unique<testsupport::TestNet>("trengine");
        ASSERT_TRUE(net->ok()) << net->error();
        testsupport::DeviceOptions options;
        options.control = true;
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
        ASSERT_TRUE(notFound.empty());
        oldCwd = fs::current_path();
        fs::current_path(workdir);
        LogDebug::Init(false, workdir);
        LogDebug::SetFilter("0x33333333");
    }
    void TearDown() override
    {
        LogDebug::SetFilter("0");
        if (!oldCwd.empty())
            fs::current_path(oldCwd);
    }

    // A driver with these test cases, all enabled, set up as the program does.
    std::unique_ptr<testrun::TestRunDriver> makeDriver(std::vector<ScriptedTest*> tests, bool control = true,
                                                       std::uint32_t powerDownMs = 300)
    {
        auto driver = std::make_unique<testrun::TestRunDriver>(
            &os,
            [&tests](Quarvel::TestCaseManagement& m) {
                for (ScriptedTest* t : tests)
                    m.AddTestCase(std::unique_ptr<Quarvel::TestCaseBase>(t));
            },
            out, control ? socket : std::string(), powerDownMs);
        driver->EnableConsoleLog(false);
        driver->SetLogFilePath(workdir);
        driver->SetNetworkInterface(net->mnIf());
        EXPECT_TRUE(driver->SetXDDFile(SIMCN_XDD));
        for (ScriptedTest* t : tests)
            EXPECT_TRUE(driver->EnableTestCase(t->GetId(), true));
        return driver;
    }

    Quarvel::OSWrapper os;
    std::unique_ptr<testsupport::TestNet> net;
    std::unique_ptr<testsupport::SimDevice> sim;
    std::string socket, workdir;
    fs::path oldCwd;
    std::ostringstream out;
};

// An abort while a test waits (the driver's watchdog, the same request as a
// user's Abort) ends that test cancelled without Finish, runs no further
// test, ends the run RUN_ABORTED and takes the MN off the wire.
TEST_F(EngineRun, AbortWhileATestWaits)
{
    struct Case
    {
        const char* name;
        bool inPrepare;
        std::vector<std::string> logLines;
    };
    const Case cases[] = {
        {"run", false, {"[FATAL] Testcase run aborted (user abort)"}},
        {"prepare", true, {"[FATAL] Testcase prepare aborted (user abort)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        out.str("");
        testsupport::Capture cap(net->cnIf(), net->dir() + "/abort-" + c.name + ".pcapng", net->name());
        ASSERT_TRUE(cap.ok()) << cap.error();
        auto wait = [](ScriptedTest& t, TestCaseResultBase&) {
            const int status = t.StartMn();
            if (status != Quarvel::TC_RET_OK)
                return status;
            t.UpdateStatus("waiting");
            return t.SleepFlushEvents(600000);
        };
        auto* slow = new ScriptedTest("Testcase_Slow", c.inPrepare ? ScriptedTest::Step(wait) : nullptr,
                                      c.inPrepare ? nullptr : ScriptedTest::Step(wait));
        auto* next = new ScriptedTest("Testcase_Next", nullptr, nullptr);
        auto driver = makeDriver({slow, next});
        const auto start = std::chrono::steady_clock::now();
        // Time enough to load the MN's description and start the MN on a
        // busy machine: the abort must meet the test in its long wait.
        EXPECT_EQ(driver->Execute(8), 1);
        const double end = testrun::EpochNow();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120)) << "not the 600 s wait";
        testrun::ExpectInOrder(out.str(), {"state Start of Quarvel Test Run\n", "start Testcase_Slow\n",
                                           "status waiting\n", "abort: timeout after 8 s\n",
                                           "Testcase_Slow FAILED CANCELLED -\n", "state End of Quarvel Test Run\n",
                                           "run RUN_ABORTED\n"});
        EXPECT_EQ(out.str().find("Testcase_Next"), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("error "), std::string::npos) << "no severe-error message:\n" << out.str();
        EXPECT_EQ(driver->GetRunState(), Quarvel::RUN_ABORTED);
        EXPECT_EQ(slow->ran.load(), c.inPrepare ? 0 : 1);
        EXPECT_EQ(slow->finished.load(), 0);
        EXPECT_EQ(next->prepared.load(), 0);
        EXPECT_EQ(driver->GetTestsDone(), 0u);
        testrun::ExpectInOrder(testrun::ReadFile(workdir + "/TestLogging.txt"), c.logLines);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        cap.stop();
        char filter[120];
        std::snprintf(filter, sizeof(filter), "epl.src == 240 && frame.time_epoch > %.3f", end);
        EXPECT_GT(testsupport::tsharkCount(cap.file(), "epl.src == 240 && epl.mtyp == 5"), 0) << "the MN ran";
        EXPECT_EQ(testsupport::tsharkCount(cap.file(), filter), 0) << "the MN is gone after the run";
    }
}

// A test asking the user to power the device off and on: with the control
// socket the driver switches it off, switches it on after the power-down
// time and confirms, and the test sees the device again; without one the
// driver answers abort.
TEST_F(EngineRun, ConfirmationsAnsweredAtTheBench)
{
    struct Case
    {
        const char* name;
        bool control;
        std::vector<std::string> lines;
        int exitCode;
    };
    const Case cases[] = {
        {"control",
         true,
         {"start Testcase_Power\n", "confirm Switch the device off and on\n",
          "answer device off, on again after 300 ms\n", "answer device on, confirmed\n",
          "Testcase_Power PASSED COMPLETED -\n", "run RUN_DONE\n"},
         0},
        {"no control",
         false,
         {"start Testcase_Power\n", "confirm Switch the device off and on\n",
          "answer abort: no --control socket to switch the device off and on\n",
          "Testcase_Power FAILED CANCELLED -\n", "run RUN_ABORTED\n"},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        out.str("");
        auto* power = new ScriptedTest("Testcase_Power", nullptr, [](ScriptedTest& t, TestCaseResultBase&) {
            const int status = t.StartMn();
            if (status != Quarvel::TC_RET_OK)
                return status;
            // Let the MN find the device first, so it is lost and found again.
            t.SleepFlushEvents(1000);
            return t.WaitOnUserConfirmation("Switch the device off and on", kNmtCsPreOperational1, 10000);
        });
        auto driver = makeDriver({power}, c.control);
        EXPECT_EQ(driver->Execute(60), c.exitCode) << out.str();
        testrun::ExpectInOrder(out.str(), c.lines);
        EXPECT_EQ(power->finished.load(), c.control ? 1 : 0);
        std::string error;
        EXPECT_EQ(testrun::ControlCommand(socket, "state", error).rfind("ok", 0), 0u) << error;
        EXPECT_NE(testrun::ControlCommand(socket, "state", error), "ok 00") << "the device is on again";
    }
}

// The tester's capture stops reading while the device goes on answering
// (held with the driver's test seam, the link up): after 2 s the run ends
// naming the tester, not the device nor the link; the waiting test is
// cancelled for it, what it found is not judged, and no later test runs.
TEST_F(EngineRun, AStuckCaptureEndsTheRunNamingTheTester)
{
    std::chrono::steady_clock::duration heldFor{};
    int waited = -1;
    auto* held = new ScriptedTest("Testcase_Held", nullptr, [&](ScriptedTest& t, TestCaseResultBase& result) -> int {
        const int status = t.StartMn();
        if (status != Quarvel::TC_RET_OK)
            return status;
        // The device found and answering.
        t.SleepFlushEvents(1000);
        const auto start = std::chrono::steady_clock::now();
        edrv_holdCapture(true);
        waited = t.SleepFlushEvents(30000);
        heldFor = std::chrono::steady_clock::now() - start;
        edrv_holdCapture(false);
        // What a test would make of the answers held unread.
        result.AddError("E_HELD_F1")->Add(Quarvel::FATAL, "a StatusResponse missed", "");
        return Quarvel::TC_RET_FAILED;
    });
    auto* later = new ScriptedTest("Testcase_Later", nullptr, nullptr);
    auto driver = makeDriver({held, later});
    EXPECT_EQ(driver->Execute(120), 1) << out.str();
    edrv_holdCapture(false);

    const std::string stuck =
        "the capture on " + net->mnIf() + " has read no frame for 2 s while frames wait: the test PC fell behind";
    testrun::ExpectInOrder(out.str(), {"start Testcase_Held\n", "reason Testcase_Held cancelled: tester: " + stuck + "\n",
                                       "Testcase_Held FAILED CANCELLED -\n",
                                       "error The tester fell behind (Test aborted)\n", "error " + stuck + "\n",
                                       "state End of Quarvel Test Run\n", "run RUN_ABORTED\n"});
    EXPECT_EQ(out.str().find("Testcase_Later"), std::string::npos) << out.str();
    EXPECT_EQ(later->prepared.load(), 0);
    EXPECT_EQ(held->finished.load(), 0);
    EXPECT_EQ(waited, Quarvel::TC_RET_USER_ABORT) << "the wait ended at the fault";
    std::cout << "capture held to the end of the test's wait: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(heldFor).count() << " ms" << std::endl;
    EXPECT_GE(heldFor, std::chrono::seconds(2));
    EXPECT_LT(heldFor, std::chrono::seconds(5)) << "not the 30 s wait";
    const std::string testLog = testrun::ReadFile(workdir + "/TestLogging.txt");
    testrun::ExpectInOrder(testLog, {"[FATAL] Tester: " + stuck + "\n", "[FATAL] Testcase run aborted (tester)\n",
                                     "[INFO ] Not judged, the tester fell behind during the test: E_HELD_F1\n",
                                     "End of Quarvel Test Run"});
    EXPECT_EQ(testLog.find("Network interface"), std::string::npos) << testLog;
    EXPECT_EQ(testLog.find("does not answer"), std::string::npos) << testLog;
}

// Ten runs in a row, each starting the MN, leave no thread, descriptor or
// named lock or semaphore behind.
TEST_F(EngineRun, TenRunsLeaveNothingBehind)
{
    auto* quick = new ScriptedTest("Testcase_Quick", nullptr, [](ScriptedTest& t, TestCaseResultBase&) {
        const int status = t.StartMn();
        return status != Quarvel::TC_RET_OK ? status : t.SleepFlushEvents(200);
    });
    auto driver = makeDriver({quick});
    const int threads = countEntries("/proc/self/task");
    const int descriptors = countEntries("/proc/self/fd");
    const std::size_t named = Quarvel::Platform::NamedSyncObjectCount();
    for (int run = 0; run < 10; ++run)
    {
        out.str("");
        EXPECT_EQ(driver->Execute(60), 0) << "run " << run << ":\n" << out.str();
        testrun::ExpectInOrder(out.str(), {"Testcase_Quick PASSED COMPLETED -\n", "run RUN_DONE\n"});
    }
    EXPECT_EQ(quick->finished.load(), 10);
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
    EXPECT_EQ(Quarvel::Platform::NamedSyncObjectCount(), named);
}

// A transmit hook that never returns holds the data link layer's lock, under
// which it runs, and the stack's stop takes that lock in the kernel's order
// (the process data's exits, before the data link layer's own). The MN then
// sends nothing: a few cycles later the run ends by itself as the tester's
// fault, naming it, with no Stop. The stop leaves the stack behind by its
// deadline, the run's end and both logs say so, and the next run is refused
// with the reason until the program is restarted.
TEST_F(EngineRun, AStuckTransmitHookLeavesTheStackBehindByTheStopDeadlineAndRefusesTheNextRun)
{
    std::atomic<bool> gate{false};
    std::atomic<bool> stuck{false};
    std::chrono::steady_clock::time_point stuckAt;
    // Whatever happens below, the hook is let go before the test ends.
    struct Release
    {
        std::atomic<bool>& gate;
        ~Release() { gate = true; }
    } release{gate};
    auto* hooked = new ScriptedTest("Testcase_Hooked", nullptr, [&](ScriptedTest& t, TestCaseResultBase&) -> int {
        const int status = t.StartMn();
        if (status != Quarvel::TC_RET_OK)
            return status;
        t.onTransmit = [&](tPlkFrame*) -> std::uint32_t {
            if (!stuck.exchange(true))
                stuckAt = std::chrono::steady_clock::now();
            while (!gate.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return kEdrvRawSend;
        };
        t.AttachEdrvCallbacks(kEdrvRawFilterSoc | kEdrvRawFilterSoa);
        return t.SleepFlushEvents(600000);
    });
    auto* later = new ScriptedTest("Testcase_Later", nullptr, nullptr);
    auto driver = makeDriver({hooked, later});

    EXPECT_EQ(driver->Execute(120), 1) << out.str();
    ASSERT_TRUE(stuck.load()) << out.str();
    const std::string fault = "the MN has sent no frame for ";
    testrun::ExpectInOrder(out.str(), {"start Testcase_Hooked\n", "reason Testcase_Hooked cancelled: tester: " + fault,
                                       " ms while it cycles every ", " ms: a frame hook or a thread of the tester is "
                                                                     "stuck\n",
                                       "Testcase_Hooked FAILED CANCELLED -\n", "error The tester fell behind (Test "
                                                                               "aborted)\n",
                                       "state End of Quarvel Test Run\n"});
    EXPECT_EQ(out.str().find("abort:"), std::string::npos) << "no Stop, no time-out:\n" << out.str();
    const auto endedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stuckAt).count();
    std::cout << "hook stuck -> the run's end, its stack left behind: " << endedMs << " ms" << std::endl;
    // The watch's cycles, the drain's quiet seconds, then the stop's own deadline.
    EXPECT_LT(endedMs, 22000) << out.str();

    const std::string leftBehind = "the POWERLINK stack did not stop within 10 s and was left behind";
    EXPECT_EQ(driver->GetStackPort().LeftBehind(), leftBehind);
    testrun::ExpectInOrder(out.str(), {"state End of Quarvel Test Run\n",
                                       "error The POWERLINK stack did not stop within 10 s and was left behind.\n",
                                       "error No test can run until Quarvel is restarted: close it and start it "
                                       "again.\n",
                                       "run RUN_ABORTED\n"});
    EXPECT_EQ(out.str().find("Testcase_Later"), std::string::npos) << out.str();
    testrun::ExpectInOrder(testrun::ReadFile(workdir + "/TestLogging.txt"),
                           {"[FATAL] Tester: " + fault, "[FATAL] Testcase run aborted (tester)",
                            "End of Quarvel Test Run",
                            "[WARN ] Stack stop: " + leftBehind + "; no test can run until Quarvel is restarted\n"});

    // The next run is refused at once, with its reason.
    out.str("");
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(driver->Execute(60), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(2));
    testrun::ExpectInOrder(out.str(), {"error Test run refused: " + leftBehind + " in an earlier run.\n",
                                       "error No test can run until Quarvel is restarted: close it and start it "
                                       "again.\n",
                                       "error the run was refused\n"});
    EXPECT_EQ(hooked->prepared.load(), 1);

    // Let go, the stop left behind ends: nothing of the stack outlives the
    // test (its hooks call the test's objects).
    gate = true;
    const auto until = [](const std::function<bool()>& done, int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    EXPECT_TRUE(until([] { return Quarvel::RealStackPort().StopsRunning() == 0; }, 10000))
        << "the stop left behind did not end within 10 s of the hook's return";
    EXPECT_TRUE(until([] { return edrv_capturesLeftBehind() == 0; }, 5000));
}

} // namespace
