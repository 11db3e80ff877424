// Run-time accounts: one atomic counter per part, one depth per thread.
#include "engine/runtimeaccount.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Quarvel
{

namespace
{

// Nanosecond totals, one per RunTimePart and indexed by its enum value 0 to 2; atomic because
// threads add to them while a benchmark reads.
std::atomic<std::int64_t> g_totalNs[3];
thread_local int t_depth = 0;

} // namespace

RunTimeAccount::RunTimeAccount(RunTimePart part)
    : m_part(part), m_outermost(t_depth++ == 0), m_start(std::chrono::steady_clock::now())
{
}

RunTimeAccount::~RunTimeAccount()
{
    --t_depth;
    // Only the account that found depth 0 adds its span, so time in nested accounts is counted
    // once, under the outer part.
    if (m_outermost)
        g_totalNs[static_cast<int>(m_part)] +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
}

std::chrono::milliseconds RunTimeAccount::Total(RunTimePart part)
{
    // Truncates, so 1999999 ns reads as 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(g_totalNs[static_cast<int>(part)].load()));
}

void SleepAccounted(int ms)
{
    RunTimeAccount account(RunTimePart::FixedSleep);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Quarvel
