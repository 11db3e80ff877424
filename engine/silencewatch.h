// The watch on the device under test while the test list runs: whether it
// has fallen silent on its own (switched off, unplugged, crashed), which
// ends the run within a second, or because the running test asked for it.
//
// The hard decision: from the wire the tester cannot tell a device that died
// from one that was reset and has not come back yet, or one that keeps quiet
// in a state a test put it in. So a silence that begins after the test asked
// for one is the test's to judge, by its own time-outs: after a reset of the
// device (an NMT reset command, the MN's boot, which resets it, a restart of
// the MN, the device's configuration) until the device is heard again a span
// after the last such request; after an NMT state command or a power cycle
// at the user's hands until the test ends. A silence that began before the
// test asked is the device's: a later request does not excuse it. A silence
// the test was given and that outlasts it is the next test's preparation's
// to end (its start condition resets the device, or fails by its own
// time-outs); from the end of that preparation on it counts as the device's.
//
// Every time is the steady clock in nanoseconds, as the driver's record
// (tEdrvNodeSilence) keeps it; the caller passes "now", so tests drive it.
#pragma once

#include <cstdint>
#include <mutex>

#include "stack/os/edrvraw.h"

namespace Quarvel
{

class SilenceWatch
{
public:
    enum class Verdict
    {
        ANSWERS,  // nothing left unanswered, or a device never heard in this run
        ASKED,    // the test asked for this silence: its own rules judge it
        PENDING,  // a request unanswered, not yet for a span
        LOST      // a request unanswered for a span: the device does not answer
    };
    enum class Leave
    {
        RESET,      // the device resets: until it is heard again a span later
        UNTIL_END   // a state the test put it in, a power cycle: until the test ends
    };

    // A run begins: no leave, a device heard before `runStartNs` is none of
    // its business. `spanNs`: SilenceSpanNs of the run's cycle time.
    void Start(std::int64_t runStartNs, std::int64_t spanNs);
    // The test asks for a silence from `nowNs` on.
    void Allow(Leave leave, std::int64_t nowNs);
    // The running test's preparation ended at `nowNs`.
    void EndPreparation(std::int64_t nowNs);
    // The running test ended at `nowNs`; `silence` is the driver's record then.
    void EndTest(const tEdrvNodeSilence& silence, std::int64_t nowNs);
    Verdict Judge(const tEdrvNodeSilence& silence, std::int64_t nowNs);
    std::int64_t Span() const;

private:
    mutable std::mutex m_lock;
    std::int64_t m_runStartNs = 0;
    std::int64_t m_spanNs = 1000000000;
    std::int64_t m_openNs = 0;       // the leave's first request; 0: no leave
    std::int64_t m_lastResetNs = 0;  // its latest reset
    bool m_untilEnd = false;
    // A silence the last test was given and left behind: the device's last
    // frame before it (0: none), and when it counts from (0: not yet, a
    // preparation is to end it).
    std::int64_t m_carriedHeardNs = 0;
    std::int64_t m_carriedFromNs = 0;
};

} // namespace Quarvel
