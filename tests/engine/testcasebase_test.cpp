// The test-case base without a stack: error ids, logging to both logs, the
// waits and their rhythm of silence, the user confirmation and the event line.
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "foundation/oswrapper.h"
#include "result/resultclasses.h"
#include "tests/engine/enginetestsupport.h"
#include "tests/engine/fakestack.h"
#include "tests/engine/scriptedtest.h"

using namespace Quarvel;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace
{

// Builds a stack node event for node 1 with the given node event and NMT state; every other field
// stays zero from the value-initialisation of `arg`.
Event* NodeEvent(std::uint32_t nodeEvent, std::uint16_t state)
{
    tPlkApiEventArg arg{};
    arg.nodeEvent.nodeId = 1;
    arg.nodeEvent.nodeEvent = nodeEvent;
    arg.nodeEvent.nmtState = state;
    return Event::Stack(kPlkApiEventNode, &arg);
}

// Runs a ScriptedTest against a real log, network and event queue and a FakeStack, with no stack
// thread. Events come from threads in `producers`, which TearDown joins. Tests that reuse the
// fixture call TearDown and then clear `producers`.
class TestCaseBaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The log reaches the file system through the OS wrapper. Stdout is switched off so the
        // test output shows only what the tests print. Reset points the log at the fixture's
        // temporary directory, which is where TestLog later reads it back.
        log.Init(&os);
        log.EnableStdout(false);
        log.Reset(dir.Path());
        // The first callback records each text the test asks the user to confirm, and the second
        // records each status text. WaitOnUserConfirmation and UpdateStatus are checked through
        // these two vectors.
        test.Init(
            &log, &network, &queue, &stack, [this](const std::string& text) { confirmations.push_back(text); },
            [this](const std::string& text) { statuses.push_back(text); }, nullptr);
    }
    // Reads the whole test log file from disk at the name the log reports, so each check sees what
    // has been written so far.
    std::string TestLog() { return ReadFile(log.GetLogfileName()); }
    // Pushes `event` after `ms`, on another thread.
    void PushLater(int ms, Event* event)
    {
        // `ms` and `event` are captured by value, so the thread needs nothing from the caller. The
        // queue it pushes into is a fixture member, so the thread has to be joined before the
        // fixture goes; TearDown does that.
        producers.emplace_back([this, ms, event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            queue.Push(event);
        });
    }
    // Pushes the events one after the other, each after its pause (ms).
    void PushSeries(std::vector<std::pair<int, Event*>> series)
    {
        // `series` is captured by value, so the caller's vector may go out of scope while the
        // thread is still pushing.
        producers.emplace_back([this, series] {
            for (const auto& [pause, event] : series)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                queue.Push(event);
            }
        });
    }
    void TearDown() override
    {
        // A joined std::thread is no longer joinable, and joining it again throws. A test that
        // calls TearDown part-way must therefore clear `producers` before the final TearDown runs.
        for (auto& producer : producers)
            producer.join();
    }

    TempDir dir;
    OSWrapper os;
    LogTest log;
    Network network;
    EventQueue queue;
    FakeStack stack;
    // With this id, error labels come out as E3_2_6_T2_1_<label>, as the UnexpectedError test
    // checks.
    ScriptedTest test{"Testcase_3_2_6_T2_1"};
    std::vector<std::string> confirmations;
    std::vector<std::string> statuses;
    std::vector<std::thread> producers;
};

} // namespace

// The "Testcase_" prefix is replaced by "E", and "_" plus the label is appended:
// "Testcase_3_2_1_T1" with "UNKNOWN_ERROR" gives "E3_2_1_T1_UNKNOWN_ERROR". An id without that
// prefix, or with nothing after it, gives just "E_" plus the label.
TEST(TestCaseBase, ErrorLabels)
{
    const struct
    {
        const char* id;
        const char* label;
        const char* expected;
    } cases[] = {
        {"Testcase_3_2_6_T2_1", "F1", "E3_2_6_T2_1_F1"},
        {"Testcase_3_2_1_T1", "UNKNOWN_ERROR", "E3_2_1_T1_UNKNOWN_ERROR"},
        {"Test", "F1", "E_F1"},
        {"Testcase_", "F2", "E_F2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptedTest(c.id).GetErrorLabel(c.label), c.expected) << c.id;
}

// One call gives one error and exactly one FATAL description. That same description text appears
// in the test log as [FATAL] and in the debug output as [TCX] [ERR].
TEST_F(TestCaseBaseTest, UnexpectedErrorFailsTheTestWithOneFatalDescription)
{
    DefaultResult result;
    DebugCapture debug("0x100");
    EXPECT_EQ(test.UnexpectedError(result, "boom"), 1);
    const std::string debugText = debug.Take();

    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0]->id, "E3_2_6_T2_1_UNKNOWN_ERROR");
    ASSERT_EQ(result.errors[0]->descriptions.size(), 1u);
    const ErrorDescription& description = *result.errors[0]->descriptions[0];
    EXPECT_EQ(description.GetSeverity(), Quarvel::FATAL);
    const std::string text = description.GetDescription();
    EXPECT_NE(description.GetDetails().find("Error Description: boom"), std::string::npos);
    EXPECT_NE(TestLog().find("[FATAL] " + text + "\n"), std::string::npos) << TestLog();
    EXPECT_NE(debugText.find("[TCX] [ERR] " + text), std::string::npos) << debugText;

    // Finishing as COMPLETED still yields FAILED, because the fatal error recorded above decides
    // the result.
    result.FinishResult(COMPLETED);
    EXPECT_EQ(result.result, FAILED);
}

// A plain Log call goes to the debug output as [TCL] [MSG]; with kLogTcxMsg it goes there as [TCX]
// [MSG]. The kLogTcxDump line does not pass this capture's mask, but it still reaches the test
// log. In the test log the level tag is padded to five characters.
TEST_F(TestCaseBaseTest, LogWritesTheDebugLogThenTheTestLog)
{
    DebugCapture debug("0x30000300");
    test.Log(LogTestLevel::INFO, "count %d", 3);
    test.Log(LogTestLevel::WARN, std::string("plain"));
    test.Log(LogTestLevel::FATAL, kLogTcxMsg, "at %s", "TCX");
    test.Log(LogTestLevel::INFO, kLogTcxDump, std::string("filtered out"));
    const std::string debugText = debug.Take();
    EXPECT_NE(debugText.find("[TCL] [MSG] count 3\n"), std::string::npos) << debugText;
    EXPECT_NE(debugText.find("[TCL] [MSG] plain\n"), std::string::npos);
    EXPECT_NE(debugText.find("[TCX] [MSG] at TCX\n"), std::string::npos);
    EXPECT_EQ(debugText.find("filtered out"), std::string::npos);
    const std::string testLog = TestLog();
    EXPECT_NE(testLog.find("[INFO ] count 3\n"), std::string::npos) << testLog;
    EXPECT_NE(testLog.find("[WARN ] plain\n"), std::string::npos);
    EXPECT_NE(testLog.find("[FATAL] at TCX\n"), std::string::npos);
    EXPECT_NE(testLog.find("[INFO ] filtered out\n"), std::string::npos);
}

TEST_F(TestCaseBaseTest, StatusTextsReachTheCallbackOnlyWhenSet)
{
    test.UpdateStatus("step %d of %d", 1, 3);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], "step 1 of 3");
    // A ScriptedTest that was never Init'd has no status callback, so this call only has to return
    // without effect.
    ScriptedTest bare("Testcase_x");
    bare.UpdateStatus("nobody listens");
}

// A confirmation is handed over and the caller deletes it. An abort ends the wait with
// TC_RET_USER_ABORT and leaves `event` null.
TEST_F(TestCaseBaseTest, WaitOnEventHandsOverAllButAnAbort)
{
    Event* event = nullptr;
    queue.Push(Event::User(USER_EVENT_CONFIRM));
    EXPECT_EQ(test.WaitOnEvent(event, 100), TC_RET_OK);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->kind, EVENT_USER);
    EXPECT_EQ(event->value, static_cast<std::uint32_t>(USER_EVENT_CONFIRM));
    delete event;

    queue.Push(Event::User(USER_EVENT_ABORT));
    EXPECT_EQ(test.WaitOnEvent(event, 100), TC_RET_USER_ABORT);
    EXPECT_EQ(event, nullptr);

    // On a time-out the wait clears `event` even though it held a pointer on entry. The test keeps
    // its own copy in `stale` so it can delete it.
    event = Event::Test(1);
    Event* stale = event;
    EXPECT_EQ(test.WaitOnEvent(event, 50), TC_RET_FAILED);
    EXPECT_EQ(event, nullptr);
    delete stale;
}

TEST_F(TestCaseBaseTest, WaitOnTestEventTimesTheSilenceNotTheWait)
{
    // Stack events 200 ms apart for 1.2 s keep a 1 s wait alive.
    std::vector<std::pair<int, Event*>> series;
    // Six stack events 200 ms apart, then the test event 200 ms later, take 7 × 200 = 1400 ms. No
    // gap reaches the 1000 ms time-out, so the wait succeeds. The check for at least 1350 ms shows
    // the wait did not end early.
    for (int i = 0; i < 6; ++i)
        series.emplace_back(200, Event::Stack(kPlkApiEventNode, nullptr));
    series.emplace_back(200, Event::Test(7));
    PushSeries(series);
    int value = 0;
    auto start = Clock::now();
    EXPECT_EQ(test.WaitOnTestEvent(value, 1000), TC_RET_OK);
    EXPECT_EQ(value, 7);
    EXPECT_GE(MsSince(start), 1350);
    TearDown();
    producers.clear();

    // Without the test event: one time-out after the last one.
    PushSeries({{200, Event::Stack(kPlkApiEventNode, nullptr)},
                {200, Event::Stack(kPlkApiEventNode, nullptr)},
                {200, Event::Stack(kPlkApiEventNode, nullptr)}});
    // Stack events arrive at 200, 400 and 600 ms, then 500 ms of silence passes, so the failure
    // comes at about 1100 ms. The check for at least 1050 ms shows the time-out counted from the
    // last event.
    start = Clock::now();
    EXPECT_EQ(test.WaitOnTestEvent(value, 500), TC_RET_FAILED);
    EXPECT_GE(MsSince(start), 1050);

    // All three events are queued at once. The stack event is passed over and the abort ends this
    // wait.
    queue.Push(Event::Stack(kPlkApiEventNode, nullptr));
    queue.Push(Event::User(USER_EVENT_ABORT));
    queue.Push(Event::Test(3));
    EXPECT_EQ(test.WaitOnTestEvent(value, 250), TC_RET_USER_ABORT);
    // The abort was taken, the test event behind it stays for the next wait.
    EXPECT_EQ(test.WaitOnTestEvent(value, 250), TC_RET_OK);
    EXPECT_EQ(value, 3);
}

TEST_F(TestCaseBaseTest, SleepFlushEvents)
{
    queue.Push(Event::Test(1));
    auto start = Clock::now();
    // A zero or negative time returns at once. The queued Test(1) is gone by the Next check below,
    // so one of these flushing calls removed it.
    EXPECT_EQ(test.SleepFlushEvents(0), TC_RET_OK);
    EXPECT_LT(MsSince(start), 50);
    EXPECT_EQ(test.SleepFlushEvents(-3), TC_RET_OK);

    // Events are taken and deleted while the time runs.
    start = Clock::now();
    EXPECT_EQ(test.SleepFlushEvents(150), TC_RET_OK);
    EXPECT_GE(MsSince(start), 145);
    EXPECT_EQ(queue.Next(10), nullptr);

    PushLater(100, Event::User(USER_EVENT_ABORT));
    start = Clock::now();
    // The abort pushed at 100 ms cuts the 3000 ms sleep short; the bound of 2000 ms leaves room
    // for a slow machine.
    EXPECT_EQ(test.SleepFlushEvents(3000), TC_RET_USER_ABORT);
    EXPECT_LT(MsSince(start), 2000);
}

TEST_F(TestCaseBaseTest, UserConfirmationNeedsTheConfirmationAndTheState)
{
    // The state seen before the confirmation counts.
    queue.Push(NodeEvent(kNmtNodeEventNmtState, 0x011C));
    queue.Push(NodeEvent(kNmtNodeEventFound, 0x011D));
    queue.Push(Event::User(USER_EVENT_CONFIRM));
    {
        DebugCapture debug("0x300");
        EXPECT_EQ(test.WaitOnUserConfirmation("Power off", 0x011C, 200), TC_RET_OK);
        EXPECT_EQ(debug.CountEndingWith("WaitOnUserConfirmation state 284 set"), 1);
        EXPECT_EQ(debug.CountEndingWith("WaitOnUserConfirmation confirmation set"), 1);
    }
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0], "Power off");

    // Silence before the confirmation does not end the wait. (The time-out
    // after the confirmation leaves a busy machine room for the state.)
    PushLater(1500, Event::User(USER_EVENT_CONFIRM));
    PushLater(1550, NodeEvent(kNmtNodeEventNmtState, 0x011C));
    auto start = Clock::now();
    // The confirmation comes at 1500 ms, after the 1000 ms time-out would have run out, and the
    // state follows 50 ms later. The wait lasting at least 1540 ms shows the time-out only runs
    // once the confirmation has come.
    EXPECT_EQ(test.WaitOnUserConfirmation("again", 0x011C, 1000), TC_RET_OK);
    EXPECT_GE(MsSince(start), 1540);
    TearDown();
    producers.clear();

    // Confirmed, but the device never reports the state: a time-out.
    queue.Push(Event::User(USER_EVENT_CONFIRM));
    // The device reports 0x011D rather than the awaited 0x011C, so after the 100 ms time-out the
    // wait fails and writes one [TCX] [ERR] line.
    queue.Push(NodeEvent(kNmtNodeEventNmtState, 0x011D));
    {
        DebugCapture debug("0x100");
        EXPECT_EQ(test.WaitOnUserConfirmation("wrong state", 0x011C, 100), TC_RET_FAILED);
        EXPECT_EQ(debug.CountEndingWith("[TCX] [ERR] WaitOnUserConfirmation failed"), 1);
    }

    queue.Push(Event::User(USER_EVENT_ABORT));
    EXPECT_EQ(test.WaitOnUserConfirmation("abort", 0x011C, 100), TC_RET_USER_ABORT);
}

TEST(TestCaseBase, EventLines)
{
    // Builds a stack event from an argument block that `fill` sets up. The line is made while the
    // unique_ptr still holds the event, and the event is deleted after that.
    const auto stack = [](std::uint32_t code, auto fill) {
        tPlkApiEventArg arg{};
        fill(arg);
        std::unique_ptr<Event> event(Event::Stack(code, &arg));
        return TestCaseBase::EventLine(*event, 42);
    };
    const auto none = [](tPlkApiEventArg&) {};
    // A default-built Event with kind 9, which none of the factories used here gives, so it
    // reaches the "EVTTYPE" branch.
    Event other;
    other.kind = 9;

    const struct
    {
        std::string line;
        const char* expected;
    } cases[] = {
        {stack(kPlkApiEventNmtStateChange,
               [](tPlkApiEventArg& a) { a.nmtStateChange = {0x021D, 0x021C, 0x27, {}}; }),
         "PLKEVT(0042): 0x10 NMT state change, old: 0x021C NmtMsNotActive         , new: 0x021D "
         "NmtMsPreOperational1   , Event: 0x27 NmtEventTimerMsPreOp1"},
        {stack(0x99, none), "PLKEVT(0042): 0x99 INVALID"},
        {TestCaseBase::EventLine(*std::unique_ptr<Event>(Event::Test(5)), 42), "TESTEVT(5)"},
        {TestCaseBase::EventLine(*std::unique_ptr<Event>(Event::User(USER_EVENT_ABORT)), 42), "USEREVT: "},
        {TestCaseBase::EventLine(other, 42), "EVTTYPE(9)"},
        {stack(kPlkApiEventCriticalError, [](tPlkApiEventArg& a) { a.internalError.errorCode = 0x2B; }),
         "PLKEVT(0042): 0x12 CRITICAL error -> stack halted (ERR) 2B"},
        {stack(kPlkApiEventWarning,
               [](tPlkApiEventArg& a) {
                   // The line shows error code 10 as 0xA with its meaning, and shows source 0x105
                   // as 0x5, so the upper bits of the source are dropped.
                   a.internalError.errorCode = 10;
                   a.internalError.eventSource = 0x105;
               }),
         "PLKEVT(0042): 0x13 Warning (WRN) 0xA (Reject the subsequent command) source : 0x5"},
        {stack(kPlkApiEventNode,
               [](tPlkApiEventArg& a) {
                   a.nodeEvent.nodeId = 1;
                   a.nodeEvent.nodeEvent = kNmtNodeEventNmtState;
                   a.nodeEvent.nmtState = 0x011D;
               }),
         "PLKEVT(0042): 0x20 Node event, Event: 0x06 NMT state              , State: 0x011D NmtCsPreOperational1"},
        {stack(kPlkApiEventNode,
               [](tPlkApiEventArg& a) {
                   a.nodeEvent.nodeId = 1;
                   a.nodeEvent.nodeEvent = kNmtNodeEventError;
                   a.nodeEvent.nmtState = 0x011D;
                   a.nodeEvent.errorCode = 0xF002;
               }),
         "PLKEVT(0042): 0x20 Node event, Event: 0x07 NMT error              , State: 0x011D NmtCsPreOperational1   "
         "Error: 0xF002 E_NMT_NO_STATUS_RES"},
        {stack(kPlkApiEventBoot,
               [](tPlkApiEventArg& a) {
                   a.boot.nmtState = 0x021D;
                   a.boot.bootEvent = 5;
                   a.boot.errorCode = 0x1234;
               }),
         "PLKEVT(0042): 0x21 Boot event State: 0x021D NmtMsPreOperational1    Event: 0x00000005 Error               "
         "Error: 0x1234"},
        {stack(kPlkApiEventSdo,
               [](tPlkApiEventArg& a) {
                   a.sdoInfo.nodeId = 1;
                   a.sdoInfo.sdoComConState = 5;
                   a.sdoInfo.sdoComConHdl = 0x8001;
                   // The abort code is printed in hex without the 0x prefix and without leading
                   // zeros, followed by its padded name.
                   a.sdoInfo.abortCode = 0x05040000;
               }),
         "PLKEVT(0042): 0x62 SDO event NodeID: 1 sdoComConState: 0x5 sdoComConHdl: 0x8001 SDO AbortCode: 5040000 "
         "SDO_AC_TIME_OUT        "},
        {stack(kPlkApiEventCfmProgress,
               [](tPlkApiEventArg& a) {
                   a.cfmProgress = {1, 0x1006, 0, 0, kErrorOk, 0x40, 0x10};
               }),
         "PLKEVT(0042): 0x71 CFM progress NodeID: 1 Object: 0x1006:0 Progress(40/10) SDO AbortCode: 0 SDO_AC_OK"
         "              "},
        {stack(kPlkApiEventCfmResult, [](tPlkApiEventArg& a) { a.cfmResult = {1, 1}; }),
         "PLKEVT(0042): 0x72 CFM result NodeID: 1 CmdID: 1 NmtNodeCommandBoot     "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

TEST(TestCaseBase, ForwardedPresLineKeepsTheFrameByteOfItsTime)
{
    // Byte 14 of the frame carries the message type that the line prints.
    std::vector<std::uint8_t> frame(60, 0);
    frame[14] = 4;
    tPlkApiEventArg arg{};
    arg.receivedPres.nodeId = 1;
    arg.receivedPres.frameSize = static_cast<std::uint32_t>(frame.size());
    arg.receivedPres.pFrame = reinterpret_cast<const tPlkFrame*>(frame.data());
    std::unique_ptr<Event> event(Event::Stack(kPlkApiEventReceivedPres, &arg));
    // The stack reuses (here: frees) its buffer as soon as the callback returns.
    frame.assign(60, 0xEE);
    frame.clear();
    frame.shrink_to_fit();
    EXPECT_EQ(TestCaseBase::EventLine(*event, 7), "PLKEVT(0007): 0x80 INVALID (PRES): 0x04");
}

TEST_F(TestCaseBaseTest, LogEventWritesTheLineWithTheFrameCounter)
{
    // The frame count is the number that LogEvent puts into the PLKEVT(...) prefix, shown here as
    // 1234.
    stack.SetFrameCount(1234);
    std::unique_ptr<Event> event(Event::Test(2));
    std::unique_ptr<Event> state(Event::Stack(0x99, nullptr));
    DebugCapture debug("0x300");
    test.LogEvent(event.get());
    test.LogEvent(state.get());
    // A null event is accepted; only the two lines counted below are expected.
    test.LogEvent(nullptr);
    EXPECT_EQ(debug.CountEndingWith("[TCX] [MSG] TESTEVT(2)"), 1);
    EXPECT_EQ(debug.CountEndingWith("[TCX] [MSG] PLKEVT(1234): 0x99 INVALID"), 1);
}

// A device that makes the stack repeat a warning with every frame: its line
// once, then at most one a second, and the count of the rest at the flush.
TEST_F(TestCaseBaseTest, RepeatedStackWarningsAreCountedNotWritten)
{
    auto warning = [](tPlkError code) {
        tPlkApiEventArg arg{};
        arg.internalError.errorCode = code;
        arg.internalError.eventSource = 0x77;  // a source no other test logs
        return std::unique_ptr<Event>(Event::Stack(kPlkApiEventWarning, &arg));
    };
    const auto full = warning(kErrorDllAsyncTxBufferFull);
    const auto empty = warning(kErrorDllAsyncTxBufferEmpty);
    DebugCapture debug("0x300");
    // The repeat state belongs to TestCaseBase itself rather than to `test`. Flushing first clears
    // anything earlier tests left behind.
    TestCaseBase::FlushRepeatedEventLines();
    const int repeats = 3000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        test.LogEvent(full.get());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    test.LogEvent(empty.get());
    TestCaseBase::FlushRepeatedEventLines();

    std::istringstream lines(debug.Take());
    int fullLines = 0;
    int emptyLines = 0;
    long counted = 0;
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("source : 0x77") == std::string::npos)
            continue;
        if (line.find("(WRN) 0x25 ") != std::string::npos)
            ++emptyLines;
        if (line.find("(WRN) 0x26 ") == std::string::npos)
            continue;
        ++fullLines;
        // " ... repeated " is 14 characters long, so the count starts right after it. A line
        // without it stands for one warning. The sum over all lines must come to all 3000
        // warnings.
        const std::size_t at = line.find(" ... repeated ");
        counted += at == std::string::npos ? 1 : std::stol(line.substr(at + 14));
    }
    EXPECT_EQ(emptyLines, 1);
    // The first, one a second at most, the flush.
    EXPECT_GE(fullLines, 2);
    // One line for the first warning, at most one more per second of the loop (plus one for a
    // partial second), and one for the flush.
    EXPECT_LE(fullLines, 2 + seconds.count() + 1);
    EXPECT_EQ(counted, repeats);
}

TEST_F(TestCaseBaseTest, DefaultFrameHooksLogTheMessageTypeAndSend)
{
    std::vector<std::uint8_t> frame(60, 0);
    frame[14] = 4;
    auto* plk = reinterpret_cast<tPlkFrame*>(frame.data());
    DebugCapture debug("0x300");
    // Both default hooks return 1. The message type at byte 14 is logged shifted into the high
    // byte: 4 becomes 0x400 and 1 becomes 0x100.
    EXPECT_EQ(test.OnFrameReceived(plk), 1u);
    frame[14] = 1;
    EXPECT_EQ(test.OnFrameTransmit(plk), 1u);
    EXPECT_EQ(debug.CountEndingWith("Frame Received 0x400"), 1);
    EXPECT_EQ(debug.CountEndingWith("Frame Transmit 0x100"), 1);
}

TEST_F(TestCaseBaseTest, LookUps)
{
    network.SetNetworkCycleTime(40);
    network.SetDevicePowerDownUpTime(10000);
    // The cycle time comes back multiplied by 1000, while the power down-up time is returned as
    // set.
    EXPECT_EQ(test.GetNetworkCycleTime(), 40000u);
    EXPECT_EQ(test.GetDeviceResetTimeout(), 10000u);

    stack.SetLocalObject(0x1F8E, 1, {0x1D});
    // Only subindex 1 is read: its 0x1D comes back as 0x011D. Subindex 240 holds a different value
    // so that reading the wrong subindex would show.
    stack.SetLocalObject(0x1F8E, 240, {0x6D});
    EXPECT_EQ(test.GetCNState(), 0x011D);

    const std::int64_t before = TestCaseBase::GetTimeInNS();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Nanoseconds: a 5 ms sleep must advance the time by at least 5,000,000.
    EXPECT_GE(TestCaseBase::GetTimeInNS() - before, 5000000);
}

TEST(TestCaseBase, XddNumbers)
{
    const struct
    {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0x00000220", true, 0x220},
        {"0X1f", true, 0x1F},
        {"1234", true, 1234},
        {"12ab", true, 12},
        {"0x12z", true, 0x12},
        {"$NODEID", true, 1},
        {"$NODEID+0x180", true, 0x181},
        {"0x200+$NODEID", true, 0x201},
        {"", false, 0},
        {"abc", false, 0},
        {"-1", false, 0},
        {"0x1FFFFFFFFFFFFFFFF", false, 0},
    };
    for (const auto& c : cases)
    {
        // The value starts at 99 so that a successful parse visibly overwrites it. For failing
        // texts the value is not checked.
        std::uint64_t value = 99;
        // Hex takes 0x or 0X, and parsing stops at the first character that is not a digit, so
        // "12ab" gives 12. $NODEID stands for 1 and may be added on either side of a "+". Empty
        // text, no digits, a minus sign or a value beyond 64 bits fail.
        EXPECT_EQ(TestCaseBase::ParseXddNumber(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
