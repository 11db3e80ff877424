// A witness of the machine's stalls, for tests that judge times on the wire.
//
// A frame the MN sends late because the machine did not run it (a virtual
// machine paused by its host, a processor held in the kernel) is no fault of
// the MN. The watch runs one thread on each processor this process may use,
// pinned to it at the highest real-time priority, waking every half
// millisecond on the wall clock (the clock of the capture's time stamps). A
// wake-up later than `kStallS` is a stall of that processor: no thread of the
// tester could have run there either. Threads of the stack never delay the
// watch: none runs above it.
//
//   testsupport::StallWatch watch;          // watches from here
//   ...                                     // the cycle on the wire
//   watch.stop();                           // ends it (the destructor too)
//   watch.longestStall(fromS, untilS)       // seconds of that span the machine stalled
//   watch.stalls()                          // every stall, for messages
//
// Without real-time priority (refused) the watch still runs: its stalls then
// include the scheduler's delays of ordinary threads, and more is set aside.
// `stop` returns within a period of each thread (they sleep, never block).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Stall {
    double fromS;   // wall clock, seconds since the epoch: when the processor was due
    double untilS;  // when it ran again
    int cpu;
};

class StallWatch {
public:
    static constexpr double kStallS = 0.001;

    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    void stop();
    // The longest part of the span (wall clock, seconds) that one stall took.
    double longestStall(double fromS, double untilS) const;
    std::vector<Stall> stalls() const;
    bool realtime() const { return realtime_; }
    // "3 stalls of 1 ms or more, longest 7.1 ms on processor 5" (or "no stall").
    std::string summary() const;

private:
    void watch(int cpu);

    std::atomic<bool> stop_{false};
    std::atomic<bool> realtime_{true};
    mutable std::mutex lock_;
    std::vector<Stall> stalls_;
    std::vector<std::thread> threads_;
};

}  // namespace testsupport
