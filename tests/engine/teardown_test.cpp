// The run's end never waits for good: a stack that keeps sending events, or
// whose switch-off holds the tear-down, is shut down by the tear-down's
// deadline, and the test log and the run's end say so; a driver that left
// its capture thread behind makes the tear-down late too; a stop that does
// not end leaves the stack behind by its deadline and refuses the next run; a
// run whose thread the system refuses leaves no busy flag behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/engine/runfixture.h"

using namespace Quarvel;
using namespace enginetest;

namespace
{

using Steady = std::chrono::steady_clock;
using StackTearDown = RunFixture;

// The scripted stack's answer to the switch-off: GsOff, then a node event
// every 50 ms for a while (or for good), from a thread of its own as the
// stack's event thread would.
class Chatter
{
public:
    explicit Chatter(FakeStack& stack) : m_stack(stack) {}
    ~Chatter() { Stop(); }
    // Before the engine goes: the events reach it through its callback.
    void Stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Called on the engine's test thread from the switch-off command.
    void Start(int forMs)
    {
        m_stack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
        if (forMs == 0)
            return;
        m_thread = std::thread([this, forMs] {
            const Steady::time_point end = Steady::now() + std::chrono::milliseconds(forMs);
            while (!m_stop.load() && (forMs < 0 || Steady::now() < end))
            {
                m_stack.RaiseNodeEvent(kDutNodeId, kNmtNodeEventNmtState, kNmtCsPreOperational1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

private:
    FakeStack& m_stack;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct TearDownCase
{
    const char* name;
    int eventsForMs;        // after GsOff, the stack sends events this long; -1: for good
    int commandMs;          // the switch-off command returns after this long
    std::int64_t deadlineMs;
    bool late;
    const char* busy;       // what the test log names as still busy when late
};

const TearDownCase kTearDownCases[] = {
    {"a stack that never goes quiet", -1, 0, 2500, true, "events still arriving: "},
    {"a stack quiet after 1.5 s of events", 1500, 0, 6000, false, nullptr},
    {"a stack that goes quiet at once", 0, 0, 6000, false, nullptr},
    {"a switch-off command that holds 3 s", 0, 3000, 2000, true, "the switch-off command took 3"},
};

} // namespace

TEST_F(StackTearDown, EndsByItsDeadlineAndSaysSo)
{
    for (const TearDownCase& row : kTearDownCases)
    {
        SCOPED_TRACE(row.name);
        Chatter chatter(stack);
        Steady::time_point switchedOff;
        stack.OnNmtCommand([&chatter, &row, &switchedOff](tNmtEvent event) {
            if (event != kNmtEventSwitchOff)
                return;
            switchedOff = Steady::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(row.commandMs));
            chatter.Start(row.eventsForMs);
        });
        Add("Testcase_A");
        Build();
        engine->SetStackQuietDeadline(row.deadlineMs);

        ASSERT_TRUE(RunToEnd());
        // The tear-down's time, from its switch-off to the run's end.
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - switchedOff).count();
        EXPECT_EQ(engine->GetRunState(), RUN_DONE);

        const std::string log = TestLog();
        const std::string warning = "[WARN ] The POWERLINK stack did not go quiet within "
                                    + std::to_string(row.deadlineMs) + " ms of its switch-off (";
        if (row.late)
        {
            // By the deadline, give or take a loaded machine's scheduling.
            EXPECT_GE(tookMs, row.deadlineMs - 100);
            EXPECT_LT(tookMs, row.deadlineMs + 3000);
            const std::size_t at = log.find(warning);
            ASSERT_NE(at, std::string::npos) << log;
            const std::string line = log.substr(at, log.find('\n', at) - at);
            std::cout << line << '\n';
            EXPECT_EQ(line.compare(warning.size(), std::strlen(row.busy), row.busy), 0) << line;
            EXPECT_NE(line.find("); it was shut down anyway"), std::string::npos) << line;
            if (row.eventsForMs != 0)
            {
                // About 20 a second.
                EXPECT_NE(line.find(" in the last 1000 ms, "), std::string::npos) << line;
                EXPECT_EQ(line.find("arriving: 0 in"), std::string::npos) << line;
                EXPECT_NE(line.find("the MN reported GsOff; the last: PLKEVT("), std::string::npos) << line;
            }
            // After the run's end: the window reloads the log for it.
            EXPECT_LT(log.find("[INFO ] End of Quarvel Test Run"), at);
            EXPECT_EQ(engine->RunFinishedTexts(), std::vector<std::string>{kTearDownLateText});
            // A late end is no end the user asked for: it has its box.
            EXPECT_EQ(engine->Texts("Error"),
                      std::vector<std::string>{"The POWERLINK stack did not stop in time and was shut down anyway.\n"
                                               "Please check the test log for details."});
        }
        else
        {
            EXPECT_LT(tookMs, row.deadlineMs);
            EXPECT_EQ(log.find("did not go quiet"), std::string::npos) << log;
            EXPECT_EQ(engine->RunFinishedTexts(), std::vector<std::string>{""});
            EXPECT_TRUE(engine->Texts("Error").empty());
        }
        // Shut down all the same, in the usual order.
        const std::vector<std::string> calls = stack.Calls();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
                  (std::vector<std::string>{"ExecNmtCommand:45", "FreeProcessImage", "Destroy", "Exit"}));
        EXPECT_FALSE(engine->IsStackUp());
        chatter.Stop();
        engine.reset();
    }
}

// The driver says in the stack's log that it left its capture thread
// behind: the test log gets the line and the run's end says it was late.
TEST_F(StackTearDown, ACaptureLeftBehindMakesItLate)
{
    const char* const kLeftBehind = "Ethernet driver: the capture thread of veth-unit did not end within 2000 ms of "
                                    "the stop; it was left behind and closes its capture when it ends";
    stack.OnNmtCommand([this, kLeftBehind](tNmtEvent event) {
        if (event != kNmtEventSwitchOff)
            return;
        const tStackLogHook hook = stack.LogHook();
        ASSERT_NE(hook, nullptr);
        hook(0x1, kLeftBehind);
        stack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
    });
    Add("Testcase_A");
    Build();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(LogHas("[WARN ] " + std::string(kLeftBehind) + "\n")) << TestLog();
    EXPECT_EQ(engine->RunFinishedTexts(), std::vector<std::string>{kTearDownLateText});

    // The next run's tear-down is on time again.
    stack.OnNmtCommand([this](tNmtEvent event) {
        if (event == kNmtEventSwitchOff)
            stack.RaiseStateChange(kNmtMsPreOperational1, kNmtGsOff, kNmtEventSwitchOff);
    });
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->RunFinishedTexts(), (std::vector<std::string>{kTearDownLateText, ""}));
}

// std::thread throws when the system gives no thread: the run never began,
// so nothing may stay busy, and the user learns why.
TEST_F(StackTearDown, ARunThreadThatCouldNotStartClearsTheBusyFlag)
{
    Add("Testcase_A");
    Build();
    engine->refuseRunThread = true;
    EXPECT_FALSE(engine->RunTests());
    EXPECT_FALSE(engine->IsRunBusy());
    EXPECT_FALSE(engine->AbortTests());
    const std::vector<std::string> boxes = engine->Texts("Error");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The test run could not be started: the system gave it no thread.\nno thread for the "
                             "test: ",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(boxes[0].substr(boxes[0].size() - 18), "\nPlease try again.");
    EXPECT_EQ(engine->GetRunState(), RUN_IDLE);
    EXPECT_TRUE(stack.Calls().empty());
    EXPECT_TRUE(engine->RunFinishedTexts().empty());

    // The next click is taken.
    engine->refuseRunThread = false;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(engine->GetRunState(), RUN_DONE);
}

namespace
{

// A stop that holds in Destroy (a thread of the stack stuck with a lock the
// stop takes) until the test lets it go.
class StackLeftBehind : public RunFixture
{
protected:
    void TearDown() override
    {
        m_gate = true;
        RunFixture::TearDown();
        // The stop thread left behind ends before the stack it calls goes.
        for (int i = 0; i < 500 && stack.StopsRunning() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Check(bool inRestart)
    {
        stack.OnDestroy([this] {
            m_destroyedAt = Steady::now().time_since_epoch().count();
            while (!m_gate.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ScriptedTest& test = Add("Testcase_A");
        if (inRestart)
            test.run = [](ScriptedTest& self, TestCaseResultBase&) { return self.RestartStack(); };
        Add("Testcase_B");
        Build();
        ASSERT_TRUE(RunToEnd());
        // From the stop's start to the run's end.
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                Steady::now() - Steady::time_point(Steady::duration(m_destroyedAt.load())))
                                .count();
        std::cout << (inRestart ? "in a restart: " : "at the run's end: ") << tookMs << " ms\n";
        EXPECT_GE(tookMs, kStackStopDeadline.count() - 100);
        EXPECT_LT(tookMs, kStackStopDeadline.count() + 5000);

        const std::string leftBehind = "the POWERLINK stack did not stop within 10 s and was left behind";
        EXPECT_EQ(stack.LeftBehind(), leftBehind);
        EXPECT_TRUE(LogHas("[WARN ] Stack stop: " + leftBehind + "; no test can run until Quarvel is restarted\n"))
            << TestLog();
        EXPECT_EQ(engine->RunFinishedTexts(), std::vector<std::string>{kStackLeftBehindRunText});
        const std::vector<std::string> errors = engine->Texts("Error");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "The POWERLINK stack did not stop within 10 s and was left behind.\nNo test can run "
                                 "until Quarvel is restarted: close it and start it again.\nPlease check the test "
                                 "log for details.");
        if (inRestart)
        {
            // The test that restarted is cancelled with the reason; no later test runs.
            ASSERT_NE(Result("Testcase_A"), nullptr);
            EXPECT_NE(TestLog().find("restarting the MN stack failed: " + leftBehind), std::string::npos)
                << TestLog();
            EXPECT_EQ(Result("Testcase_B"), nullptr);
            EXPECT_EQ(errors.size(), 1u) << errors.front();
        }
        // Nothing of the stack runs after the stop it was left in.
        const std::vector<std::string> calls = stack.Calls();
        const auto destroyed = std::find(calls.begin(), calls.end(), "Destroy");
        ASSERT_NE(destroyed, calls.end());
        for (auto call = destroyed + 1; call != calls.end(); ++call)
            for (const char* step : {"Exit", "ExecNmtCommand", "FreeProcessImage", "Destroy", "Initialize",
                                     "Create", "Raw", "ReadLocalObject", "WriteLocalObject", "FreeSdoChannel"})
                EXPECT_NE(call->rfind(step, 0), 0u) << *call;
        EXPECT_FALSE(engine->IsStackUp());

        // The stuck stack's threads go on logging: never into the finished
        // run's test log.
        const std::string late = "Stack stop: the user event thread did not end within 2000 ms of the stop; it was "
                                 "left behind and ends when its handler returns";
        if (const tStackLogHook hook = stack.LogHook())
            hook(0x1, late.c_str());
        EXPECT_EQ(TestLog().find(late), std::string::npos) << TestLog();

        // The next run is refused, with the reason, and calls nothing.
        engine->ClearNotes();
        stack.ClearCalls();
        EXPECT_FALSE(engine->RunTests());
        EXPECT_FALSE(engine->IsRunBusy());
        EXPECT_EQ(engine->Texts("Error"),
                  std::vector<std::string>{"Test run refused: " + leftBehind
                                           + " in an earlier run.\nNo test can run until Quarvel is restarted: "
                                             "close it and start it again."});
        EXPECT_TRUE(stack.Calls().empty());

        // Let go, the stop ends on its own thread; the stack stays left behind.
        m_gate = true;
        for (int i = 0; i < 500 && stack.StopsRunning() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(stack.StopsRunning(), 0);
        EXPECT_TRUE(stack.Called("Exit"));
        EXPECT_FALSE(engine->RunTests());
    }

    std::atomic<bool> m_gate{false};
    std::atomic<Steady::rep> m_destroyedAt{0};
};

} // namespace

TEST_F(StackLeftBehind, AtTheRunsEndByTheStopDeadline)
{
    Check(false);
}

TEST_F(StackLeftBehind, InARestartInsideTheRunByTheStopDeadline)
{
    Check(true);
}

// A stop that ends in time, with a thread of the stack left behind by that
// thread's own deadline: it may still be inside its module. No start sets
// the stack up under it: not the restart inside the run (the test fails
// naming it, no later test runs), not the next run (refused with its
// reason, nothing called) until it has ended; then a run is taken again.
using StackThreadLeftBehind = RunFixture;

TEST_F(StackThreadLeftBehind, HoldsEveryStartUntilItEnds)
{
    const std::string why = "a thread of the POWERLINK stack that a stop left behind by its deadline is still running "
                            "(stuck in a frame hook or a handler)";
    for (const bool inRestart : {false, true})
    {
        SCOPED_TRACE(inRestart ? "in a restart" : "at the run's end");
        stack.OnDestroy([this] { stack.SetThreadsLeftBehind(1); });
        ScriptedTest& test = Add("Testcase_A");
        if (inRestart)
            test.run = [](ScriptedTest& self, TestCaseResultBase&) { return self.RestartStack(); };
        ScriptedTest& later = Add("Testcase_B");
        Build();
        ASSERT_TRUE(RunToEnd());
        EXPECT_TRUE(stack.LeftBehind().empty()) << "the stop itself ended in time";
        if (inRestart)
        {
            const std::vector<std::string> calls = stack.Calls();
            const auto exited = std::find(calls.begin(), calls.end(), "Exit");
            ASSERT_NE(exited, calls.end());
            for (auto call = exited + 1; call != calls.end(); ++call)
                for (const char* start : {"InitObd", "Initialize", "Create", "SetCdcBuffer", "AllocProcessImage"})
                    EXPECT_NE(call->rfind(start, 0), 0u) << *call;
            EXPECT_NE(TestLog().find("restarting the MN stack failed: " + why), std::string::npos) << TestLog();
            EXPECT_EQ(later.prepares, 0);
        }
        else
            EXPECT_EQ(later.runs, 1);

        // Refused while the thread runs, with its reason, calling nothing.
        stack.OnDestroy(nullptr);
        engine->ClearNotes();
        stack.ClearCalls();
        EXPECT_FALSE(engine->RunTests());
        EXPECT_FALSE(engine->IsRunBusy());
        EXPECT_EQ(engine->Texts("Error"),
                  std::vector<std::string>{"Test run refused: " + why
                                           + ".\nTry again once it has ended, or restart Quarvel: close it and "
                                             "start it again."});
        EXPECT_TRUE(stack.Calls().empty());

        // It ended: the next run is taken.
        stack.SetThreadsLeftBehind(0);
        ASSERT_TRUE(RunToEnd());
        EXPECT_TRUE(stack.Called("Initialize"));
        TearDown();
        SetUp();
    }
}
