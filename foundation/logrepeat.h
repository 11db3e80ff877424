// Keeps a line that repeats from drowning a log.
//
// Lines are grouped by a kind the caller names (for a stack event: its code,
// error and source). The first line of a kind is written; after it, at most
// one line of that kind per interval: the lines in between are held back
// and counted. A line written after held-back ones ends with
// "... repeated N times", N being the lines it stands for since the previous
// line of its kind, itself included. Flush writes, for every kind that holds
// lines back, its newest held line the same way; call it at the end of a run
// so that no count is lost. At most kMaxKinds kinds are kept apart: the lines
// of further kinds are written as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace Quarvel
{

class LogRepeatFilter
{
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;
    using WriteFunction = std::function<void(const std::string&)>;
    static constexpr std::size_t kMaxKinds = 1024;

    // `write` gets every line that is let through; it is called under the
    // filter's lock, so lines of one kind reach it in order.
    explicit LogRepeatFilter(WriteFunction write, std::chrono::milliseconds interval = std::chrono::seconds(1),
                             NowFunction now = &Clock::now);

    // Writes `line` or holds it back as a repeat of `kind`.
    void Log(const std::string& kind, const std::string& line);
    void Flush();

    // "<line> ... repeated N times".
    static std::string Repeated(const std::string& line, std::uint64_t times);

private:
    struct Kind
    {
        Clock::time_point lastWritten;
        std::uint64_t held = 0;
        std::string newestHeld;
    };

    WriteFunction m_write;
    std::chrono::milliseconds m_interval;
    NowFunction m_now;
    std::mutex m_mutex;
    std::map<std::string, Kind> m_kinds;
};

} // namespace Quarvel
