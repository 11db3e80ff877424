// The silence watch: the rule's table, and the verdict on the driver's node
// record. A silence is known by the device's last frame before it
// (lastHeardNs): the driver's record starts a new one with every frame heard.
#include "engine/silencewatch.h"

#include <algorithm>

#include "stack/common/frame.h"

namespace Quarvel
{

namespace
{

constexpr std::uint8_t kNmtStopNode = 0x22;
constexpr std::uint8_t kNmtStopNodeEx = 0x42;

SilenceWatch::Request RequestOf(std::uint8_t type, std::uint8_t service)
{
    if (type == kMsgTypePreq)
        return SilenceWatch::Request::PREQ;
    if (type == kMsgTypeSoa && service == kSoaServiceIdentRequest)
        return SilenceWatch::Request::IDENT_REQUEST;
    if (type == kMsgTypeSoa && service == kSoaServiceStatusRequest)
        return SilenceWatch::Request::STATUS_REQUEST;
    return SilenceWatch::Request::NMT_COMMAND;
}

} // namespace

SilenceWatch::Counts SilenceWatch::Rule(Request request, DeviceState state, Leave leave)
{
    // An NMT command asks for no answer; a STOPPED device sends no PRes.
    if (request == Request::NMT_COMMAND || (request == Request::PREQ && state == DeviceState::STOPPED))
        return Counts::NOTHING_ASKED;
    // The user switches the device off and on as the test asked.
    if (leave == Leave::POWER_OFF)
        return Counts::POWER_OFF;
    // A device resetting has its reset time-out to be heard again; no
    // state command and no MN state change excuses anything.
    if (state == DeviceState::RESETTING && leave == Leave::RESET_RUNNING)
        return Counts::RESET;
    return Counts::DEVICE;
}

SilenceWatch::DeviceState SilenceWatch::StateOf(const tEdrvNodeSilence& silence)
{
    if (!HeardSinceReset(silence))
        return DeviceState::RESETTING;
    const bool stop = silence.lastStateCommand == kNmtStopNode || silence.lastStateCommand == kNmtStopNodeEx;
    if (stop && silence.lastStateCommandNs > silence.lastResetNs)
        return DeviceState::STOPPED;
    return DeviceState::RUNNING;
}

SilenceWatch::DeviceState SilenceWatch::AskedIn(DeviceState state, const tEdrvNodeSilence& silence,
                                                 std::int64_t askedNs)
{
    if (state == DeviceState::STOPPED && askedNs < silence.lastStateCommandNs)
        return DeviceState::RUNNING;
    return state;
}

std::int64_t SilenceWatch::LeaveStart(const tEdrvNodeSilence& silence)
{
    return silence.firstResetNs != 0 ? silence.firstResetNs : silence.lastResetNs;
}

bool SilenceWatch::HeardSinceReset(const tEdrvNodeSilence& silence)
{
    return silence.lastResetNs == 0 || silence.lastHeardNs > silence.lastResetNs;
}

void SilenceWatch::Start(std::int64_t runStartNs, std::int64_t spanNs, std::int64_t resetTimeoutNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_runStartNs = runStartNs;
    m_spanNs = spanNs;
    m_resetTimeoutNs = resetTimeoutNs;
    m_powerOffNs = 0;
    m_powerOffQuietHeardNs = 0;
    m_userAsked = false;
    m_testJudges = false;
    m_bodyStartNs = 0;
    m_testJudged = false;
    m_judgedHeardNs = 0;
    m_judgedInPreparation = false;
}

void SilenceWatch::NotePowerOff(std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_powerOffNs == 0)
        m_powerOffNs = nowNs;
    m_userAsked = true;
}

void SilenceWatch::NoteUserAnswered()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_userAsked = false;
}

bool SilenceWatch::PowerOffOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_powerOffNs != 0;
}

SilenceWatch::CarrierLeave SilenceWatch::LeaveForLostCarrier(const tEdrvNodeSilence& silence,
                                                             std::int64_t nowNs) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    CarrierLeave open;
    if (m_powerOffNs != 0)
        open.leave = Leave::POWER_OFF;
    else if (silence.lastResetNs != 0 && silence.lastResetNs >= m_runStartNs && !HeardSinceReset(silence)
             && nowNs < silence.lastResetNs + m_resetTimeoutNs)
    {
        open.leave = Leave::RESET_RUNNING;
        open.resetNs = silence.lastResetNs;
        open.resetCommand = silence.lastResetCommand;
        open.untilNs = silence.lastResetNs + m_resetTimeoutNs;
    }
    return open;
}

void SilenceWatch::TestJudgesSilence(bool on, const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!on && m_testJudges)
    {
        // The wait ends on a device silent past a span, or not heard since
        // its reset: the wait judged that silence.
        const Verdict verdict = JudgeLocked(silence, nowNs);
        if (verdict == Verdict::TEST_JUDGES
            || (verdict == Verdict::EXCUSED && StateOf(silence) == DeviceState::RESETTING))
        {
            m_testJudged = true;
            m_testJudgedHeardNs = silence.lastHeardNs;
        }
    }
    m_testJudges = on;
}

bool SilenceWatch::TestJudged() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_testJudged;
}

bool SilenceWatch::Carries(const tEdrvNodeSilence& silence) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_judgedHeardNs != 0 && m_judgedInPreparation && silence.lastHeardNs == m_judgedHeardNs;
}

void SilenceWatch::EndPreparation(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bodyStartNs = nowNs;
    // The silence a test judged is excused through the next preparation
    // only: no test body starts on it.
    if (m_judgedHeardNs != 0 && silence.lastHeardNs == m_judgedHeardNs && HeardSinceReset(silence))
        m_judgedHeardNs = 0;
    m_judgedInPreparation = false;
}

bool SilenceWatch::EndTest(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A silence the test's own wait met, still on: the next preparation may
    // reset the device out of it; it is not judged again.
    m_testJudges = false;
    m_powerOffNs = 0;
    m_powerOffQuietHeardNs = 0;
    m_userAsked = false;
    const Verdict verdict = JudgeLocked(silence, nowNs);
    const bool carried = m_testJudged && verdict != Verdict::ANSWERS;
    if (carried)
    {
        m_judgedHeardNs = silence.lastHeardNs;
        m_judgedInPreparation = true;
    }
    m_testJudged = false;
    return carried;
}

SilenceWatch::Verdict SilenceWatch::Judge(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Verdict verdict = JudgeLocked(silence, nowNs);
    if (verdict == Verdict::TEST_JUDGES && !m_testJudged)
    {
        m_testJudged = true;
        m_testJudgedHeardNs = silence.lastHeardNs;
    }
    return verdict;
}

SilenceWatch::Verdict SilenceWatch::JudgeLocked(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    // The device heard again after the silence the power-off leave excused
    // (or after the user's answer), with no question open: it is back, and
    // the leave is over.
    if (!m_userAsked && m_powerOffQuietHeardNs != 0 && silence.lastHeardNs > m_powerOffQuietHeardNs)
    {
        m_powerOffNs = 0;
        m_powerOffQuietHeardNs = 0;
    }
    // A device never heard in this run is the set-up's to name ("node 1
    // does not answer (no IdentResponse in 10 s)").
    if (silence.firstUnansweredNs == 0 || silence.lastHeardNs == 0 || silence.lastHeardNs < m_runStartNs)
        return Verdict::ANSWERS;
    const DeviceState state = StateOf(silence);
    std::int64_t from = silence.firstUnansweredNs;
    Request request = RequestOf(silence.firstUnansweredType, silence.firstUnansweredService);
    // A request is judged by the state the device was in when it was asked:
    // a PReq sent before NMTStopNode asked a running device for its PRes.
    DeviceState askedIn = AskedIn(state, silence, from);
    // A PReq a STOPPED device need not answer: its silence counts from a
    // later request that does ask for an answer.
    if (Rule(request, askedIn, Leave::NONE) == Counts::NOTHING_ASKED && silence.lastAskedNs > from)
    {
        request = RequestOf(silence.lastAskedType, silence.lastAskedService);
        from = silence.lastAskedNs;
        askedIn = AskedIn(state, silence, from);
    }
    const std::int64_t began = from;
    // A silence a test judged and left behind is not judged again: a reset
    // sent since gives the device its time-out from there.
    const bool judged = m_judgedHeardNs != 0 && silence.lastHeardNs == m_judgedHeardNs;
    if (judged && state == DeviceState::RESETTING)
        from = std::max(from, silence.lastResetNs);
    Leave leave = Leave::NONE;
    const std::int64_t resetOverNs = silence.lastResetNs + m_resetTimeoutNs;
    // A leave excuses only a silence that began with it: a device that left
    // a request unanswered before the MN reset it was silent already (it
    // answers a request before the MN's next frame can go out). A second
    // reset before the device is back does not end the leave of the first:
    // the leave runs from the first reset since the device was last heard,
    // its time-out from the latest.
    if (m_powerOffNs != 0 && from >= m_powerOffNs)
        leave = Leave::POWER_OFF;
    else if (state == DeviceState::RESETTING && from >= LeaveStart(silence))
        leave = nowNs < resetOverNs ? Leave::RESET_RUNNING : Leave::RESET_OVER;
    switch (Rule(request, askedIn, leave))
    {
    case Counts::POWER_OFF:
        // The latest silence excused: the user may switch the device off
        // and on again while a question is open.
        m_powerOffQuietHeardNs = silence.lastHeardNs;
        return Verdict::EXCUSED;
    case Counts::NOTHING_ASKED:
    case Counts::RESET: return Verdict::EXCUSED;
    case Counts::DEVICE: break;
    }
    // Past its reset time-out the device has been silent since its reset.
    if (leave == Leave::RESET_OVER)
        from = std::max(from, resetOverNs - m_spanNs);
    // ... and excused while the next preparation is to reset the device;
    // after that, only the reset counts.
    if (judged && m_judgedInPreparation && state != DeviceState::RESETTING)
        return Verdict::EXCUSED;
    // A capture that fell behind may hold the device's answer unread: the
    // silence counts only as far as the capture has read the wire. A capture
    // that stopped for good is the tester's fault, which the driver names.
    if (silence.captureSeenNs != 0 && silence.captureSeenNs - from < m_spanNs)
        return Verdict::PENDING;
    if (nowNs - from < m_spanNs)
        return Verdict::PENDING;
    // The running test's own wait judges this silence, or has judged it: it
    // is the test's until the test ends.
    // A wait that is itself the test judges only a silence of its test's
    // body: one that began in the preparation is the device's.
    const bool judgedByTest = m_testJudged && silence.lastHeardNs == m_testJudgedHeardNs;
    const bool ownWait = m_testJudges && began >= m_bodyStartNs;
    return ownWait || judgedByTest ? Verdict::TEST_JUDGES : Verdict::LOST;
}

std::int64_t SilenceWatch::Span() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_spanNs;
}

} // namespace Quarvel
