#include "engine/sendwatch.h"

#include <algorithm>

#include "stack/common/nmtdefs.h"

namespace Quarvel
{

namespace
{

constexpr std::int64_t kNsPerMs = 1000000;
constexpr int kSilentCycles = 5;
// A capture that stopped reading holds the cycle too, and a sender that
// waits for a stuck receive hook's lock sends again after 2 s: the driver's
// watches name those causes by then, so this one waits longer.
constexpr std::int64_t kMinLimitNs = 3000 * kNsPerMs;
// Judgements this far apart mean the watch did not run either.
constexpr std::int64_t kWatchGapNs = 250 * kNsPerMs;

bool Cycles(std::uint16_t state)
{
    return state == kNmtMsPreOperational1 || state == kNmtMsPreOperational2 || state == kNmtMsReadyToOperate
           || state == kNmtMsOperational;
}

} // namespace

std::int64_t SendWatch::LimitNs(std::int64_t cycleNs)
{
    return std::max(kSilentCycles * cycleNs, kMinLimitNs);
}

void SendWatch::Start(std::int64_t cycleNs, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cycleNs = cycleNs;
    m_lastJudgedNs = nowNs;
    m_watchedSinceNs = nowNs;
}

void SendWatch::NoteMnState(std::uint16_t state, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const bool cycling = Cycles(state);
    if (cycling && !m_cycling)
        m_cyclingSinceNs = nowNs;
    m_cycling = cycling;
}

std::string SendWatch::Judge(std::int64_t lastSendNs, std::int64_t nowNs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (nowNs - m_lastJudgedNs > kWatchGapNs)
        m_watchedSinceNs = nowNs;
    m_lastJudgedNs = nowNs;
    if (lastSendNs < 0 || !m_cycling)
        return std::string();
    const std::int64_t since = std::max({lastSendNs, m_cyclingSinceNs, m_watchedSinceNs});
    const std::int64_t limit = LimitNs(m_cycleNs);
    if (nowNs - since < limit)
        return std::string();
    return "the MN has sent no frame for " + std::to_string((nowNs - since) / kNsPerMs) + " ms while it cycles every "
           + std::to_string(m_cycleNs / kNsPerMs) + " ms: a frame hook or a thread of the tester is stuck";
}

} // namespace Quarvel
