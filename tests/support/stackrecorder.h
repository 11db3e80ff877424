// What the network tests of the MN stack share around the API callback:
// the recorder's lock and waiting, the NMT states and node events it
// records, and the stack's tear-down. Header-only; each test keeps its own
// fields and its own callback answers.
//
//   struct Seen : testsupport::RecorderBase<Seen, 8000> { ... };
//       lock, changed, waitFor(pred, timeout = 8000 ms); pred gets a Seen&.
//   struct Seen : testsupport::StateRecorder<Seen, 8000> { ... };
//       plus states (NMT states, newest last) and reached(state): the
//       newest state is `state`. The element type is the third argument
//       (std::uint16_t, or a state change with newNmtState).
//   struct Seen : testsupport::NodeEventRecorder<Seen, 8000> { ... };
//       plus node1 ({node event, error code or state} of node 1) and
//       nodeEvent(event, second = 0xFFFF): such an event was recorded, with
//       that second value unless it is 0xFFFF.
//
//   testsupport::stopStack(created_, initialised_, HasFailure(), sim_);
//       plk_destroy() and plk_exit() as far as the stack was started; after
//       a failure, the simulator's log on stderr.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "stack/user/api.h"

namespace testsupport
{

template <typename Derived, long long DefaultTimeoutMs>
struct RecorderBase
{
    std::mutex lock;
    std::condition_variable changed;

    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(DefaultTimeoutMs))
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, timeout, [&] { return pred(static_cast<Derived&>(*this)); });
    }
};

inline std::uint16_t nmtStateOf(std::uint16_t state)
{
    return state;
}

template <typename Change>
auto nmtStateOf(const Change& change) -> decltype(change.newNmtState)
{
    return change.newNmtState;
}

template <typename Derived, long long DefaultTimeoutMs, typename State = std::uint16_t>
struct StateRecorder : RecorderBase<Derived, DefaultTimeoutMs>
{
    std::vector<State> states;

    bool reached(std::uint16_t state)
    {
        return this->waitFor(
            [state](Derived& s) { return !s.states.empty() && nmtStateOf(s.states.back()) == state; });
    }
};

template <typename Derived, long long DefaultTimeoutMs>
struct NodeEventRecorder : StateRecorder<Derived, DefaultTimeoutMs>
{
    std::vector<std::pair<std::uint32_t, std::uint16_t>> node1;   // node event, error code (or state)

    bool nodeEvent(std::uint32_t event, std::uint16_t second = 0xFFFF)
    {
        return this->waitFor([=](Derived& s) {
            for (const auto& ev : s.node1)
                if (ev.first == event && (second == 0xFFFF || ev.second == second))
                    return true;
            return false;
        });
    }
};

template <typename Sim>
void stopStack(bool created, bool initialised, bool failed, const Sim& sim)
{
    if (created)
        plk_destroy();
    if (initialised)
        plk_exit();
    if (failed && sim)
        std::cerr << "simulator log:\n" << sim->log();
}

} // namespace testsupport
