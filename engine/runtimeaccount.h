// Where the time of a test run goes: stack restarts, the fixed sleeps the
// test cases are written with, and waits for the device. Each thread counts
// only its outermost account, so a sleep inside a stack restart is counted
// once, as restart. The counters are process-wide; a benchmark reads them
// after a run.
#pragma once

#include <chrono>

namespace Quarvel
{

enum class RunTimePart
{
    StackRestart = 0,
    FixedSleep = 1,
    DeviceWait = 2
};

class RunTimeAccount
{
public:
    explicit RunTimeAccount(RunTimePart part);
    ~RunTimeAccount();
    RunTimeAccount(const RunTimeAccount&) = delete;
    RunTimeAccount& operator=(const RunTimeAccount&) = delete;

    static std::chrono::milliseconds Total(RunTimePart part);

private:
    RunTimePart m_part;
    bool m_outermost;
    std::chrono::steady_clock::time_point m_start;
};

// A fixed pause of a test case, counted as such.
void SleepAccounted(int ms);

} // namespace Quarvel
