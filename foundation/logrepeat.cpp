#include "foundation/logrepeat.h"

#include <utility>

namespace Quarvel
{

LogRepeatFilter::LogRepeatFilter(WriteFunction write, std::chrono::milliseconds interval, NowFunction now)
    : m_write(std::move(write)), m_interval(interval), m_now(std::move(now))
{
}

void LogRepeatFilter::Log(const std::string& kind, const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    const auto found = m_kinds.find(kind);
    if (found == m_kinds.end())
    {
        // Kinds come from what a device makes the program say; their number
        // must not grow the memory without end.
        if (m_kinds.size() < kMaxKinds)
            m_kinds.emplace(kind, Kind{now, 0, {}});
        m_write(line);
        return;
    }
    Kind& entry = found->second;
    if (now - entry.lastWritten < m_interval)
    {
        ++entry.held;
        entry.newestHeld = line;
        return;
    }
    m_write(entry.held == 0 ? line : Repeated(line, entry.held + 1));
    entry = Kind{now, 0, {}};
}

void LogRepeatFilter::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = m_now();
    for (auto& [kind, entry] : m_kinds)
    {
        if (entry.held == 0)
            continue;
        m_write(entry.held == 1 ? entry.newestHeld : Repeated(entry.newestHeld, entry.held));
        // The interval starts again: a flood that goes on after the flush
        // still gets one line per interval.
        entry = Kind{now, 0, {}};
    }
}

std::string LogRepeatFilter::Repeated(const std::string& line, std::uint64_t times)
{
    return line + " ... repeated " + std::to_string(times) + " times";
}

} // namespace Quarvel
