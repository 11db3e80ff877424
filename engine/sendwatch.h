// Whether the MN still sends while it should cycle.
//
// From PreOperational1 on the MN sends at least one frame every cycle. A
// frame hook that never returns holds the thread that sends, and with it the
// whole cycle: the MN then sends nothing, the device is asked nothing and so
// never falls silent, and the run would wait for the user's Stop. No frame
// handed to the driver for a few cycles while the MN cycles is the tester's
// own fault. A stall of the whole machine stalls this watch too: it judges
// only a time it watched without a gap.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Quarvel
{

class SendWatch
{
public:
    // A run's watch begins: its cycle time. The MN's state stays as noted.
    void Start(std::int64_t cycleNs, std::int64_t nowNs);
    // The MN's own state, as the stack reported it (any thread).
    void NoteMnState(std::uint16_t state, std::int64_t nowNs);
    // The fault when the MN cycles and has handed the driver no frame for
    // LimitNs, counted from the latest send, the MN's start to cycle and
    // the watch's last gap; empty otherwise. `lastSendNs` < 0: no driver to
    // ask, nothing is judged.
    std::string Judge(std::int64_t lastSendNs, std::int64_t nowNs);
    // Five cycles, and never less than 3 s: longer than the stalls of a
    // loaded machine and than the driver's own watches of the tester.
    static std::int64_t LimitNs(std::int64_t cycleNs);

private:
    std::mutex m_lock;
    std::int64_t m_cycleNs = 0;
    bool m_cycling = false;
    std::int64_t m_cyclingSinceNs = 0;
    std::int64_t m_lastJudgedNs = 0;
    std::int64_t m_watchedSinceNs = 0;
};

} // namespace Quarvel
