// The silence watch: a leave the test asked for, the silence it covers, and
// the one the last test left behind. A silence is known by the device's last
// frame before it (lastHeardNs): the driver's record starts a new one with
// every frame heard.
#include "engine/silencewatch.h"

#include <algorithm>

namespace Quarvel
{

void SilenceWatch::Start(std::int64_t runStartNs, std::int64_t spanNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_runStartNs = runStartNs;
    m_spanNs = spanNs;
    m_openNs = 0;
    m_lastResetNs = 0;
    m_untilEnd = false;
    m_carriedHeardNs = 0;
    m_carriedFromNs = 0;
}

void SilenceWatch::Allow(Leave leave, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_openNs == 0)
        m_openNs = nowNs;
    if (leave == Leave::UNTIL_END)
        m_untilEnd = true;
    else
        m_lastResetNs = nowNs;
}

void SilenceWatch::EndPreparation(std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_carriedHeardNs != 0 && m_carriedFromNs == 0)
        m_carriedFromNs = nowNs;
}

void SilenceWatch::EndTest(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    // Judged first: a leave the device's answers ended is not carried.
    const Verdict verdict = Judge(silence, nowNs);
    std::lock_guard<std::mutex> guard(m_lock);
    if (verdict == Verdict::ASKED)
    {
        m_carriedHeardNs = silence.lastHeardNs;
        m_carriedFromNs = 0;
    }
    m_openNs = 0;
    m_lastResetNs = 0;
    m_untilEnd = false;
}

SilenceWatch::Verdict SilenceWatch::Judge(const tEdrvNodeSilence& silence, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A device never heard in this run is the set-up's to name ("node 1
    // does not answer (no IdentResponse in 10 s)").
    if (silence.firstUnansweredNs == 0 || silence.lastHeardNs == 0 || silence.lastHeardNs < m_runStartNs)
        return Verdict::ANSWERS;
    // Back from its reset: answering a span after the last one.
    if (m_openNs != 0 && !m_untilEnd && silence.lastHeardNs >= m_lastResetNs + m_spanNs)
    {
        m_openNs = 0;
        m_lastResetNs = 0;
    }
    const bool carried = m_carriedHeardNs != 0 && silence.lastHeardNs == m_carriedHeardNs;
    if (!carried)
    {
        // Heard since: that silence is over.
        m_carriedHeardNs = 0;
        m_carriedFromNs = 0;
    }
    if (carried && m_carriedFromNs == 0)
        return Verdict::ASKED;
    if (m_openNs != 0 && (silence.firstUnansweredNs >= m_openNs || carried))
        return Verdict::ASKED;
    const std::int64_t from =
        carried ? std::max(silence.firstUnansweredNs, m_carriedFromNs) : silence.firstUnansweredNs;
    // A capture that fell behind may hold the device's answer unread: the
    // silence counts only as far as the capture has read the wire. A capture
    // that stopped for good is the tester's fault, which the driver names.
    if (silence.captureSeenNs != 0 && silence.captureSeenNs - from < m_spanNs)
        return Verdict::PENDING;
    return nowNs - from >= m_spanNs ? Verdict::LOST : Verdict::PENDING;
}

std::int64_t SilenceWatch::Span() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_spanNs;
}

} // namespace Quarvel
