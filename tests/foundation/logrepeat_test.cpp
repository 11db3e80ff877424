// The filter that keeps a repeating line from drowning a log, on a clock the
// test moves by hand.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/logrepeat.h"

namespace
{

using Quarvel::LogRepeatFilter;
using namespace std::chrono_literals;

struct FakeClockFilter
{
    LogRepeatFilter::Clock::time_point now{};
    std::vector<std::string> written;
    LogRepeatFilter filter{[this](const std::string& line) { written.push_back(line); }, 1s, [this] { return now; }};
};

// The lines a written line stands for: N of "... repeated N times", else 1.
std::uint64_t Stands(const std::string& line)
{
    std::smatch match;
    static const std::regex repeated(" \\.\\.\\. repeated ([0-9]+) times$");
    return std::regex_search(line, match, repeated) ? std::stoull(match[1]) : 1;
}

TEST(LogRepeatFilter, FirstLineThenOnePerIntervalWithTheCount)
{
    FakeClockFilter f;
    f.filter.Log("w26", "full 1");
    f.now += 100ms;
    f.filter.Log("w26", "full 2");
    f.now += 899ms;
    f.filter.Log("w26", "full 3");
    EXPECT_EQ(f.written, (std::vector<std::string>{"full 1"}));
    // A full interval after the last written line: the newest line, standing
    // for the two held back and itself.
    f.now += 1ms;
    f.filter.Log("w26", "full 4");
    // Next interval: nothing held, so the line comes as it is.
    f.now += 1s;
    f.filter.Log("w26", "full 5");
    EXPECT_EQ(f.written, (std::vector<std::string>{"full 1", "full 4 ... repeated 3 times", "full 5"}));
}

TEST(LogRepeatFilter, KindsAreCountedApart)
{
    FakeClockFilter f;
    f.filter.Log("a", "a 1");
    f.filter.Log("b", "b 1");
    f.filter.Log("a", "a 2");
    f.filter.Log("c", "c 1");
    EXPECT_EQ(f.written, (std::vector<std::string>{"a 1", "b 1", "c 1"}));
    f.filter.Flush();
    EXPECT_EQ(f.written, (std::vector<std::string>{"a 1", "b 1", "c 1", "a 2"}));
}

// Beyond the kinds it keeps apart, lines are written as they come.
TEST(LogRepeatFilter, KindsBeyondTheLimitPassUncounted)
{
    FakeClockFilter f;
    for (std::size_t i = 0; i < LogRepeatFilter::kMaxKinds; ++i)
        f.filter.Log(std::to_string(i), "kept");
    f.filter.Log("0", "held");
    f.filter.Log("extra", "extra");
    f.filter.Log("extra", "extra");
    EXPECT_EQ(f.written.size(), LogRepeatFilter::kMaxKinds + 2);
    EXPECT_EQ(f.written.back(), "extra");
    f.filter.Flush();
    EXPECT_EQ(f.written.back(), "held");
}

TEST(LogRepeatFilter, FlushWritesTheHeldCountsAndKeepsTheInterval)
{
    FakeClockFilter f;
    f.filter.Log("a", "a 1");
    f.filter.Log("a", "a 2");
    f.filter.Log("a", "a 3");
    f.filter.Flush();
    // Nothing held any more: a second flush writes nothing.
    f.filter.Flush();
    EXPECT_EQ(f.written, (std::vector<std::string>{"a 1", "a 3 ... repeated 2 times"}));
    // A flood that goes on after the flush is still held for the interval.
    f.now += 500ms;
    f.filter.Log("a", "a 4");
    EXPECT_EQ(f.written.size(), 2u);
    f.now += 500ms;
    f.filter.Log("a", "a 5");
    EXPECT_EQ(f.written.back(), "a 5 ... repeated 2 times");
}

// A stack warning at 2,500 per second for 14 s, two kinds interleaved: at
// most one line per second and kind, and no occurrence lost in the counts.
TEST(LogRepeatFilter, FloodIsBoundedAndFullyCounted)
{
    FakeClockFilter f;
    const int perKind = 35000;
    for (int i = 0; i < perKind; ++i)
    {
        f.filter.Log("w26", "full " + std::to_string(i));
        f.filter.Log("w25", "empty " + std::to_string(i));
        f.now += 400us;
    }
    f.filter.Flush();
    std::map<char, std::uint64_t> total;
    std::map<char, int> lines;
    for (const std::string& line : f.written)
    {
        total[line[0]] += Stands(line);
        ++lines[line[0]];
    }
    EXPECT_EQ(total['f'], static_cast<std::uint64_t>(perKind));
    EXPECT_EQ(total['e'], static_cast<std::uint64_t>(perKind));
    // 14 s: the first line, one per further second, the flush.
    EXPECT_LE(lines['f'], 16);
    EXPECT_LE(lines['e'], 16);
}

} // namespace
