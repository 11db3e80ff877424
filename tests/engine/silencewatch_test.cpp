// The silence watch's rule as tables: what the MN sent the device on the
// wire (its requests, its NMT commands and their wire times), what the
// device sent back, and whether its silence counts as its own.
#include <gtest/gtest.h>

#include <vector>

#include "engine/silencewatch.h"

namespace
{

using Quarvel::SilenceWatch;
using Counts = SilenceWatch::Counts;
using DeviceState = SilenceWatch::DeviceState;
using Leave = SilenceWatch::Leave;
using Request = SilenceWatch::Request;
using Verdict = SilenceWatch::Verdict;

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kRunStart = 1000 * kMs;
constexpr std::int64_t kSpan = 1000 * kMs;
constexpr std::int64_t kResetTimeout = 10000 * kMs;

constexpr std::uint8_t kPreq = 0x03;
constexpr std::uint8_t kSoa = 0x05;
constexpr std::uint8_t kIdent = 0x01;
constexpr std::uint8_t kStatus = 0x02;
constexpr std::uint8_t kNone = 0x00;

// ms after the run's start; -1: none (0), -2000: before the run.
std::int64_t At(std::int64_t ms)
{
    return ms < 0 && ms != -2000 ? 0 : kRunStart + ms * kMs;
}

// Each request the MN sends x the device's state x the leave open: what an
// unanswered request counts as. Every cell is written out: no state command
// excuses a silence, only a reset within its time-out, a power-off the user
// was asked for, or a request that asks for no answer.
TEST(SilenceWatch, RuleTable)
{
    struct Row
    {
        Request request;
        DeviceState state;
        Counts none, resetRunning, resetOver, powerOff;
    };
    constexpr Counts D = Counts::DEVICE, R = Counts::RESET, P = Counts::POWER_OFF, N = Counts::NOTHING_ASKED;
    const Row rows[] = {
        {Request::STATUS_REQUEST, DeviceState::RUNNING, D, D, D, P},
        {Request::STATUS_REQUEST, DeviceState::STOPPED, D, D, D, P},
        {Request::STATUS_REQUEST, DeviceState::RESETTING, D, R, D, P},
        {Request::IDENT_REQUEST, DeviceState::RUNNING, D, D, D, P},
        {Request::IDENT_REQUEST, DeviceState::STOPPED, D, D, D, P},
        {Request::IDENT_REQUEST, DeviceState::RESETTING, D, R, D, P},
        {Request::PREQ, DeviceState::RUNNING, D, D, D, P},
        {Request::PREQ, DeviceState::STOPPED, N, N, N, N},
        {Request::PREQ, DeviceState::RESETTING, D, R, D, P},
        {Request::NMT_COMMAND, DeviceState::RUNNING, N, N, N, N},
        {Request::NMT_COMMAND, DeviceState::STOPPED, N, N, N, N},
        {Request::NMT_COMMAND, DeviceState::RESETTING, N, N, N, N},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "request " << static_cast<int>(row.request) << ", state "
                                          << static_cast<int>(row.state));
        EXPECT_EQ(SilenceWatch::Rule(row.request, row.state, Leave::NONE), row.none);
        EXPECT_EQ(SilenceWatch::Rule(row.request, row.state, Leave::RESET_RUNNING), row.resetRunning);
        EXPECT_EQ(SilenceWatch::Rule(row.request, row.state, Leave::RESET_OVER), row.resetOver);
        EXPECT_EQ(SilenceWatch::Rule(row.request, row.state, Leave::POWER_OFF), row.powerOff);
    }
}

// The verdict on the driver's record, as the wire gave it.
struct Wire
{
    std::int64_t heardMs;             // the device's last frame
    std::uint8_t firstType, firstService;
    std::int64_t firstMs;             // first request unanswered since
    std::uint8_t lastType, lastService;
    std::int64_t lastMs;              // latest request unanswered since
    std::uint8_t reset;               // the MN's latest reset command (0: none)
    std::int64_t resetMs;
    std::uint8_t state;               // the MN's latest state command (0: none)
    std::int64_t stateMs;
    std::int64_t firstResetMs = -1;   // the first reset since the device was heard (-1: the latest)
};

tEdrvNodeSilence Record(const Wire& w)
{
    tEdrvNodeSilence silence{};
    silence.lastHeardNs = At(w.heardMs);
    silence.firstUnansweredNs = At(w.firstMs);
    silence.firstUnansweredType = w.firstType;
    silence.firstUnansweredService = w.firstService;
    silence.lastAskedNs = At(w.lastMs);
    silence.lastAskedType = w.lastType;
    silence.lastAskedService = w.lastService;
    silence.lastResetNs = w.reset != 0 ? At(w.resetMs) : 0;
    silence.lastResetCommand = w.reset;
    silence.lastStateCommandNs = w.state != 0 ? At(w.stateMs) : 0;
    silence.lastStateCommand = w.state;
    silence.firstResetNs = w.firstResetMs >= 0 ? At(w.firstResetMs) : silence.lastResetNs;
    return silence;
}

TEST(SilenceWatch, JudgesTheSilenceFromTheWire)
{
    struct Case
    {
        const char* name;
        Wire wire;
        std::int64_t powerOffMs;  // the user asked to switch it off (-1: not)
        bool testJudges;          // a wait that is itself the test runs
        std::int64_t nowMs;
        Verdict verdict;
    };
    const Case cases[] = {
        {"answering", {5000, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0}, -1, false, 9000, Verdict::ANSWERS},
        {"a request in flight", {5000, kSoa, kStatus, 5001, kSoa, kStatus, 5001, 0, 0, 0, 0}, -1, false, 5002,
         Verdict::PENDING},
        {"a StatusRequest unanswered for a span",
         {5000, kSoa, kStatus, 5100, kSoa, kStatus, 5300, 0, 0, 0, 0}, -1, false, 6100, Verdict::LOST},
        {"never heard in this run: the set-up's", {-1, kSoa, kIdent, 5100, kSoa, kIdent, 5300, 0, 0, 0, 0}, -1,
         false, 60000, Verdict::ANSWERS},
        {"heard only before the run", {-2000, kSoa, kIdent, 5100, kSoa, kIdent, 5300, 0, 0, 0, 0}, -1, false,
         60000, Verdict::ANSWERS},
        // A slow reset: the leave opens with the reset on the wire, however
        // long the engine took before the MN sent it (a download).
        {"ResetConfiguration on the wire, 1.5 s not back",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 6400, 0x2A, 5000, 0, 0}, -1, false, 6500, Verdict::EXCUSED},
        {"ResetConfiguration on the wire, 5 s not back",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 9900, 0x2A, 5000, 0, 0}, -1, false, 10000, Verdict::EXCUSED},
        {"NMTSwReset, just short of the reset time-out",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 14900, 0x2B, 5000, 0, 0}, -1, false, 14999, Verdict::EXCUSED},
        {"not back when the reset time-out is over",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 14900, 0x28, 5000, 0, 0}, -1, false, 15000, Verdict::LOST},
        {"back from the reset, then silent", {6500, kSoa, kStatus, 6600, kSoa, kStatus, 6600, 0x29, 5000, 0, 0},
         -1, false, 7600, Verdict::LOST},
        {"silent before the reset: the reset excuses nothing",
         {4000, kSoa, kStatus, 4100, kSoa, kIdent, 9000, 0x28, 5000, 0, 0}, -1, false, 9000, Verdict::LOST},
        // A second reset before the device is back from the first, an
        // IdentRequest unanswered between them: the leave runs from the
        // first reset, its time-out from the latest.
        {"a second reset before the device is back",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 6500, 0x2A, 5500, 0, 0, 5000}, -1, false, 6600, Verdict::EXCUSED},
        {"a second reset: past the first's time-out, not the latest's",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 15100, 0x2A, 5500, 0, 0, 5000}, -1, false, 15200,
         Verdict::EXCUSED},
        {"a second reset: the latest's time-out over",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 15400, 0x2A, 5500, 0, 0, 5000}, -1, false, 15500, Verdict::LOST},
        {"silent before the first of two resets",
         {4000, kSoa, kStatus, 4100, kSoa, kIdent, 6500, 0x2A, 5500, 0, 0, 5000}, -1, false, 6600, Verdict::LOST},
        // No state command excuses a silence.
        {"NMTStartNode sent, StatusRequests unanswered for a span",
         {5050, kPreq, kNone, 5100, kSoa, kStatus, 6000, 0x29, 1000, 0x21, 5000}, -1, false, 6100, Verdict::LOST},
        {"NMTEnterPreOperational2 sent, silent for a span",
         {5050, kSoa, kStatus, 5100, kSoa, kStatus, 6000, 0x29, 1000, 0x23, 5000}, -1, false, 6100, Verdict::LOST},
        {"STOPPED: a PReq goes unanswered, nothing else asked",
         {5050, kPreq, kNone, 5100, kPreq, kNone, 5100, 0x29, 1000, 0x22, 5000}, -1, false, 60000,
         Verdict::EXCUSED},
        {"STOPPED: its StatusRequest unanswered, not yet a span",
         {5050, kPreq, kNone, 5100, kSoa, kStatus, 5500, 0x29, 1000, 0x42, 5000}, -1, false, 6400,
         Verdict::PENDING},
        {"STOPPED: its StatusRequest unanswered for a span",
         {5050, kPreq, kNone, 5100, kSoa, kStatus, 5500, 0x29, 1000, 0x22, 5000}, -1, false, 6500, Verdict::LOST},
        // A device that dies in the cycle before NMTStopNode left that
        // cycle's PReq unanswered, asked while it was running: its silence
        // counts from there, however long the MN asks on.
        {"dies in the cycle before NMTStopNode, asked on for a minute",
         {4950, kPreq, kNone, 5000, kSoa, kStatus, 59950, 0x29, 1000, 0x22, 5010}, -1, false, 60000,
         Verdict::LOST},
        {"dies in the cycle before NMTStopNode, not yet a span",
         {4950, kPreq, kNone, 5000, kSoa, kStatus, 5900, 0x29, 1000, 0x22, 5010}, -1, false, 5990,
         Verdict::PENDING},
        {"stopped before its reset: a PReq counts again",
         {5050, kPreq, kNone, 5100, kPreq, kNone, 5100, 0x29, 4000, 0x22, 3000}, -1, false, 6100, Verdict::LOST},
        // The user's hands at the device.
        {"the user asked to switch it off, then silent",
         {5050, kSoa, kStatus, 5100, kSoa, kStatus, 9000, 0, 0, 0, 0}, 5000, false, 60000, Verdict::EXCUSED},
        {"silent before the user was asked", {4900, kSoa, kStatus, 4950, kSoa, kStatus, 9000, 0, 0, 0, 0}, 5000,
         false, 6000, Verdict::LOST},
        // A wait that is itself the test.
        {"the test's own wait meets the silence",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 14900, 0x28, 5000, 0, 0}, -1, true, 15000,
         Verdict::TEST_JUDGES},
        {"the test's own wait, the reset still running",
         {4990, kSoa, kIdent, 5010, kSoa, kIdent, 9000, 0x28, 5000, 0, 0}, -1, true, 9000, Verdict::EXCUSED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        if (c.powerOffMs >= 0)
            watch.NotePowerOff(At(c.powerOffMs));
        const tEdrvNodeSilence silence = Record(c.wire);
        if (c.testJudges)
            watch.TestJudgesSilence(true, silence, At(c.nowMs));
        EXPECT_EQ(static_cast<int>(watch.Judge(silence, At(c.nowMs))), static_cast<int>(c.verdict));
    }
}

// A silence is never judged twice. One a test's own wait met and left
// behind: a device not heard since its reset once the time-out is over is
// lost at once; one silent in STOPPED is excused through the next
// preparation only while it resets the device, and counts as the device's
// when the preparation ends without it.
TEST(SilenceWatch, ASilenceATestJudgedIsNotJudgedAgain)
{
    const Wire stopped{5050, kSoa, kStatus, 5100, kSoa, kStatus, 8000, 0x29, 1000, 0x22, 5000};
    const Wire resetting{4990, kSoa, kIdent, 5010, kSoa, kIdent, 14900, 0x28, 5000, 0, 0};
    {
        SCOPED_TRACE("not back from its reset past the time-out");
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        const tEdrvNodeSilence silence = Record(resetting);
        watch.TestJudgesSilence(true, silence, At(5020));
        EXPECT_EQ(watch.Judge(silence, At(15000)), Verdict::TEST_JUDGES);
        watch.TestJudgesSilence(false, silence, At(15010));
        EXPECT_TRUE(watch.TestJudged());
        EXPECT_TRUE(watch.EndTest(silence, At(15020)));
        EXPECT_EQ(watch.Judge(silence, At(15030)), Verdict::LOST);
    }
    {
        SCOPED_TRACE("silent in STOPPED, the next preparation resets it");
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        tEdrvNodeSilence silence = Record(stopped);
        watch.TestJudgesSilence(true, silence, At(5020));
        watch.TestJudgesSilence(false, silence, At(7000));
        // Judged by the test's wait: the test's until it ends.
        EXPECT_EQ(watch.Judge(silence, At(7005)), Verdict::TEST_JUDGES);
        EXPECT_TRUE(watch.EndTest(silence, At(7010)));
        EXPECT_EQ(watch.Judge(silence, At(7500)), Verdict::EXCUSED);
        silence.lastResetNs = At(8000);
        silence.lastResetCommand = 0x28;
        EXPECT_EQ(watch.Judge(silence, At(12000)), Verdict::EXCUSED);
        EXPECT_EQ(watch.Judge(silence, At(18000)), Verdict::LOST);
        silence = Record({12000, 0, 0, -1, 0, 0, -1, 0x28, 8000, 0x22, 5000});
        EXPECT_EQ(watch.Judge(silence, At(12100)), Verdict::ANSWERS);
    }
    {
        SCOPED_TRACE("silent in STOPPED, the next preparation ends without a reset");
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        const tEdrvNodeSilence silence = Record(stopped);
        watch.TestJudgesSilence(true, silence, At(5020));
        watch.TestJudgesSilence(false, silence, At(7000));
        EXPECT_TRUE(watch.EndTest(silence, At(7010)));
        EXPECT_EQ(watch.Judge(silence, At(7500)), Verdict::EXCUSED);
        watch.EndPreparation(silence, At(7600));
        EXPECT_EQ(watch.Judge(silence, At(7700)), Verdict::LOST);
    }
    {
        SCOPED_TRACE("a silence that began in the preparation is not the test's wait's");
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        const tEdrvNodeSilence silence = Record({4000, kSoa, kStatus, 4100, kSoa, kIdent, 9000, 0x28, 5000, 0, 0});
        watch.EndPreparation(silence, At(4500));
        watch.TestJudgesSilence(true, silence, At(5020));
        EXPECT_EQ(watch.Judge(silence, At(6000)), Verdict::LOST);
    }
    {
        SCOPED_TRACE("a test without a wait of its own leaves nothing behind");
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        const tEdrvNodeSilence silence = Record(stopped);
        EXPECT_FALSE(watch.EndTest(silence, At(7010)));
        EXPECT_EQ(watch.Judge(silence, At(7500)), Verdict::LOST);
    }
}

// The silence counts only as far as the capture has read the wire: a
// capture that fell behind may hold the device's answer unread.
TEST(SilenceWatch, CountsTheSilenceOnlyAsFarAsTheCaptureRead)
{
    struct Row
    {
        const char* name;
        std::int64_t seenMs;  // wire time of the capture's latest frame; -1: not known
        Verdict verdict;
    };
    const Row rows[] = {
        {"not known (no capture's word): by the clock", -1, Verdict::LOST},
        {"read a span past the request: lost", 6100, Verdict::LOST},
        {"read only to just before the span's end: not yet", 6099, Verdict::PENDING},
        {"the capture stopped before the request", 5050, Verdict::PENDING},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SilenceWatch watch;
        watch.Start(kRunStart, kSpan, kResetTimeout);
        tEdrvNodeSilence silence{At(5000), At(5100), At(5300), 0x05, 0x02, 0x05, 0x02, At(row.seenMs)};
        EXPECT_EQ(watch.Judge(silence, At(60000)), row.verdict);
    }
}

// A power-off leave ends with its test, and a new run forgets it.
TEST(SilenceWatch, APowerOffLeaveEndsWithItsTestAndItsRun)
{
    const tEdrvNodeSilence silence{At(5000), At(5100), At(5100), kSoa, kStatus, kSoa, kStatus};
    SilenceWatch watch;
    watch.Start(kRunStart, kSpan, kResetTimeout);
    watch.NotePowerOff(At(4000));
    EXPECT_EQ(watch.Judge(silence, At(9000)), Verdict::EXCUSED);
    watch.EndTest(silence, At(9000));
    EXPECT_EQ(watch.Judge(silence, At(9000)), Verdict::LOST);
    watch.NotePowerOff(At(4000));
    watch.Start(kRunStart, kSpan, kResetTimeout);
    EXPECT_EQ(watch.Judge(silence, At(9000)), Verdict::LOST);
}

// A power-off leave ends once the device is heard again after the silence it
// excused: a later silence in the same test is the device's. A carrier lost
// belongs to that leave while it is open, and to a reset of the MN's while
// the device is not back from it within its time-out.
TEST(SilenceWatch, APowerOffLeaveEndsWhenTheDeviceIsHeardAgain)
{
    SilenceWatch watch;
    watch.Start(kRunStart, kSpan, kResetTimeout);
    watch.NotePowerOff(At(4000));
    watch.NoteUserAnswered();
    EXPECT_TRUE(watch.PowerOffOpen());
    EXPECT_EQ(watch.LeaveForLostCarrier(Record({5000, kSoa, kStatus, 5100, kSoa, kStatus, 9000, 0, 0, 0, 0}), At(9000))
                  .leave,
              Leave::POWER_OFF);
    EXPECT_EQ(watch.Judge(Record({5000, kSoa, kStatus, 5100, kSoa, kStatus, 9000, 0, 0, 0, 0}), At(9000)),
              Verdict::EXCUSED);
    EXPECT_TRUE(watch.PowerOffOpen());
    EXPECT_EQ(watch.Judge(Record({9500, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0}), At(9500)), Verdict::ANSWERS);
    EXPECT_FALSE(watch.PowerOffOpen());
    const tEdrvNodeSilence again = Record({9500, kSoa, kStatus, 9600, kSoa, kStatus, 10700, 0, 0, 0, 0});
    EXPECT_EQ(watch.LeaveForLostCarrier(again, At(10700)).leave, Leave::NONE);
    EXPECT_EQ(watch.Judge(again, At(10700)), Verdict::LOST);

    // A reset open: the carrier's leave ends with the reset's time-out.
    const tEdrvNodeSilence resetting = Record({11900, kSoa, kIdent, 12010, kSoa, kIdent, 13000, 0x2B, 12000, 0, 0});
    const SilenceWatch::CarrierLeave open = watch.LeaveForLostCarrier(resetting, At(12500));
    EXPECT_EQ(open.leave, Leave::RESET_RUNNING);
    EXPECT_EQ(open.resetCommand, 0x2B);
    EXPECT_EQ(open.resetNs, At(12000));
    EXPECT_EQ(open.untilNs, At(12000) + kResetTimeout);
    EXPECT_EQ(watch.LeaveForLostCarrier(resetting, At(12000) + kResetTimeout).leave, Leave::NONE);
    const tEdrvNodeSilence back = Record({12600, kSoa, kStatus, 12700, kSoa, kStatus, 12700, 0x2B, 12000, 0, 0});
    EXPECT_EQ(watch.LeaveForLostCarrier(back, At(12800)).leave, Leave::NONE);
}

// While a question to the user is open the device is in the user's hands:
// heard, then switched off again before the answer, its silence is still the
// power-off's, through the answer and the device's boot, until it is heard
// after that silence with no question open.
TEST(SilenceWatch, APowerOffLeaveHoldsWhileTheUsersQuestionIsOpen)
{
    SilenceWatch watch;
    watch.Start(kRunStart, kSpan, kResetTimeout);
    // Switched off at the first question (off 5.0 s), answered, asked again.
    watch.NotePowerOff(At(4000));
    EXPECT_EQ(watch.Judge(Record({5000, kSoa, kIdent, 5100, kSoa, kIdent, 8000, 0, 0, 0, 0}), At(8000)),
              Verdict::EXCUSED);
    watch.NoteUserAnswered();
    watch.NotePowerOff(At(8010));
    // Heard at 8.03 s while the second question is open, off again at 8.05 s.
    EXPECT_EQ(watch.Judge(Record({8030, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0}), At(8030)), Verdict::ANSWERS);
    EXPECT_TRUE(watch.PowerOffOpen());
    const tEdrvNodeSilence offAgain = Record({8030, kSoa, kIdent, 8070, kSoa, kIdent, 11000, 0, 0, 0, 0});
    EXPECT_EQ(watch.Judge(offAgain, At(9500)), Verdict::EXCUSED);
    // Answered while the device boots: still the power-off's.
    watch.NoteUserAnswered();
    EXPECT_EQ(watch.Judge(offAgain, At(11000)), Verdict::EXCUSED);
    EXPECT_TRUE(watch.PowerOffOpen());
    // Heard again: the leave is over, a later silence is the device's.
    EXPECT_EQ(watch.Judge(Record({11500, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0}), At(11500)), Verdict::ANSWERS);
    EXPECT_FALSE(watch.PowerOffOpen());
    EXPECT_EQ(watch.Judge(Record({11500, kSoa, kIdent, 11600, kSoa, kIdent, 13000, 0, 0, 0, 0}), At(13000)),
              Verdict::LOST);
}

} // namespace
