// Whether the device under test has fallen silent on its own (switched off,
// unplugged, crashed), read from the wire: the requests the MN sent it, its
// NMT commands, their wire times and the device's last frame, all from the
// driver's node record (tEdrvNodeSilence). When the engine asked for
// anything plays no part.
//
// The rule is one table (Counts below): a request the device leaves
// unanswered counts as its silence unless
// - it asks for no answer (an NMT command; a PReq while the device is
//   STOPPED by the MN's NMTStopNode, where no PRes is due);
// - the MN reset the device (its reset command on the wire) and it has not
//   been heard since: the reset's, from the first reset since the device
//   was last heard, for at most the device's reset time-out counted from the
//   latest reset's wire time; past it the silence is the device's;
// - the user was asked to switch the device off: the user's, until the
//   device is heard again after the silence it excused, or the test ends
//   (when the user switches it on again is the user's to choose, and the
//   test's own time-outs judge a device that does not come back); a later
//   silence in the same test is the device's again.
// No state command excuses a silence: in every NMT state a device answers
// StatusRequests and IdentRequests. A request is judged by the state the
// device was in when it went out: a PReq sent before NMTStopNode asks for
// a PRes, and the silence counts from it however long the MN asks on.
//
// A wait that is itself the test (e.g. the wait for the IdentResponse after
// a reset, with its own error for no answer) judges the silence it meets:
// the watch leaves it to the test. A silence is never judged twice: one a
// test judged and left behind is excused only through the next preparation,
// and only while that preparation's reset runs; a device not heard since its
// last reset once the reset time-out is over counts as lost wherever that
// falls.
//
// Every time is the steady clock in nanoseconds; the record's are wire
// times (the MN's frames and the device's in one time domain), and the
// caller passes "now", so tests drive it.
#pragma once

#include <cstdint>
#include <mutex>

#include "stack/os/edrvraw.h"

namespace Quarvel
{

class SilenceWatch
{
public:
    // What the MN asked of the device.
    enum class Request
    {
        STATUS_REQUEST,  // SoA StatusRequest
        IDENT_REQUEST,   // SoA IdentRequest
        PREQ,
        NMT_COMMAND      // any NMT command: no answer is due
    };
    // The device's state as the MN's commands on the wire left it.
    enum class DeviceState
    {
        RUNNING,    // heard since its last reset; not stopped since
        STOPPED,    // NMTStopNode (or its extended form) sent since its last reset
        RESETTING   // a reset command sent, the device not heard since
    };
    enum class Leave
    {
        NONE,
        RESET_RUNNING,  // its reset's time-out not yet over
        RESET_OVER,     // its reset's time-out over
        POWER_OFF       // the user was asked to switch the device off in this test
    };
    // What an unanswered request counts as.
    enum class Counts
    {
        NOTHING_ASKED,  // no answer was due
        RESET,          // the device resets: not yet its silence
        POWER_OFF,      // the user's hands are at the device
        DEVICE          // the device's silence
    };
    static Counts Rule(Request request, DeviceState state, Leave leave);

    enum class Verdict
    {
        ANSWERS,   // nothing left unanswered, or a device never heard in this run
        EXCUSED,   // a silence the rule excuses (a reset, a power-off, nothing asked)
        PENDING,   // the device's silence, not yet for a span
        TEST_JUDGES,  // the device's silence, met by a wait that is itself the test
        LOST       // the device's silence for a span: it does not answer
    };

    // A run begins: a device heard before `runStartNs` is none of its
    // business. `spanNs`: SilenceSpanNs of the run's cycle time;
    // `resetTimeoutNs`: the device's reset time-out.
    void Start(std::int64_t runStartNs, std::int64_t spanNs, std::int64_t resetTimeoutNs);
    // The user was asked to switch the device off (or on) at `nowNs`.
    void NotePowerOff(std::int64_t nowNs);
    // The user answered that question. While a question is open
    // the device is in the user's hands, heard or not: the leave ends only
    // when the device is heard after the latest silence it excused with no
    // question open.
    void NoteUserAnswered();
    // Whether the power-off leave is open: asked for in the running test,
    // the device not heard since the silence it excused (or since the
    // user's last answer), or a question still open.
    bool PowerOffOpen() const;
    // What a carrier lost at `nowNs` belongs to: a reset of the MN's still
    // open (RESET_RUNNING: sent in this run, the device not heard since, its
    // time-out not over: `untilNs` is when it is), the power-off leave
    // (POWER_OFF), or nothing (NONE: a pulled cable).
    struct CarrierLeave
    {
        Leave leave = Leave::NONE;
        std::int64_t resetNs = 0;
        std::uint8_t resetCommand = 0;
        std::int64_t untilNs = 0;
    };
    CarrierLeave LeaveForLostCarrier(const tEdrvNodeSilence& silence, std::int64_t nowNs) const;
    // A wait that is itself the test begins (true) or ends (false); `silence`
    // is the driver's record then.
    void TestJudgesSilence(bool on, const tEdrvNodeSilence& silence, std::int64_t nowNs);
    // The running test's preparation ended.
    void EndPreparation(const tEdrvNodeSilence& silence, std::int64_t nowNs);
    // The running test ended; `silence` is the driver's record then. True
    // when a wait that was itself the test met the device's silence and it
    // is still on: the test keeps its verdict, and the silence is the
    // device's once the next preparation has not reset it out of it.
    bool EndTest(const tEdrvNodeSilence& silence, std::int64_t nowNs);
    // Whether the running test's own wait met the device's silence.
    bool TestJudged() const;
    // Whether a silence a test's own wait met is still on and carried to a
    // preparation that is to reset the device out of it.
    bool Carries(const tEdrvNodeSilence& silence) const;
    Verdict Judge(const tEdrvNodeSilence& silence, std::int64_t nowNs);
    std::int64_t Span() const;

    // The device's state and the open leave as the record shows them.
    static DeviceState StateOf(const tEdrvNodeSilence& silence);
    // Whether the device was heard since the MN's last reset command to it.
    static bool HeardSinceReset(const tEdrvNodeSilence& silence);
    // The state the device was in when a request at `askedNs` was sent, of
    // its state now: not yet STOPPED before the stop went out.
    static DeviceState AskedIn(DeviceState state, const tEdrvNodeSilence& silence, std::int64_t askedNs);
    // Where a reset's leave starts: the first reset since the device was
    // last heard.
    static std::int64_t LeaveStart(const tEdrvNodeSilence& silence);

private:
    Verdict JudgeLocked(const tEdrvNodeSilence& silence, std::int64_t nowNs);

    mutable std::mutex m_lock;
    std::int64_t m_runStartNs = 0;
    std::int64_t m_spanNs = 1000000000;
    std::int64_t m_resetTimeoutNs = 10000000000;
    std::int64_t m_powerOffNs = 0;  // the running test asked the user; 0: not
    // The device's last frame before the silence the power-off leave
    // excused (0: none seen yet): a later frame ends the leave.
    std::int64_t m_powerOffQuietHeardNs = 0;
    bool m_userAsked = false;  // a question to the user is open
    bool m_testJudges = false;
    std::int64_t m_bodyStartNs = 0;  // the running test's preparation ended
    bool m_testJudged = false;  // the running test's own wait met a silence
    std::int64_t m_testJudgedHeardNs = 0;  // ... known by the device's last frame before it
    // A silence a test judged and left behind, known by the device's last
    // frame before it (0: none), and whether a preparation is still to reset
    // the device out of it.
    std::int64_t m_judgedHeardNs = 0;
    bool m_judgedInPreparation = false;
};

} // namespace Quarvel
