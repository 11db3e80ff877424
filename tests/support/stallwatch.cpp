/*
 * One watcher thread per processor this process may use, each pinned to it at the top FIFO
 * priority, sleeps to absolute half-millisecond deadlines on the wall clock. Any wake-up late by
 * at least kStallS is appended to a list shared under lock_. The queries read that list under the
 * same lock, and stop() sets the flag and joins every thread.
 */
#include "support/stallwatch.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {

constexpr long kPeriodNs = 500000;

double seconds(const timespec& ts) { return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9; }

// Carries whole seconds out of tv_nsec: 999800000 + 500000 becomes 1000300000, then tv_sec + 1 and
// 300000.
void advance(timespec& ts, long ns) {
    ts.tv_nsec += ns;
    while (ts.tv_nsec >= 1000000000) {
        ts.tv_nsec -= 1000000000;
        ++ts.tv_sec;
    }
}

}  // namespace

StallWatch::StallWatch() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // On failure no thread starts, so no stall is ever recorded.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            threads_.emplace_back(&StallWatch::watch, this, cpu);
}

StallWatch::~StallWatch() { stop(); }

void StallWatch::stop() {
    stop_ = true;
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void StallWatch::watch(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Refusal clears the flag shared by all threads; this thread still watches at its usual
    // priority.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        realtime_ = false;

    timespec due{};
    clock_gettime(CLOCK_REALTIME, &due);
    while (!stop_) {
        advance(due, kPeriodNs);
        // An absolute deadline keeps wake-ups from drifting by the time each loop takes.
        clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &due, nullptr);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const double lateS = seconds(now) - seconds(due);
        if (lateS < kStallS)
            continue;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stalls_.push_back({seconds(due), seconds(now), cpu});
        }
        // Restarting from the wake-up records a long stall once, instead of counting each missed
        // period as late too.
        due = now;
    }
}

double StallWatch::longestStall(double fromS, double untilS) const {
    std::lock_guard<std::mutex> guard(lock_);
    double longest = 0;
    for (const Stall& s : stalls_)
        longest = std::max(longest, std::min(s.untilS, untilS) - std::max(s.fromS, fromS));
    return longest;
}

std::vector<Stall> StallWatch::stalls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stalls_;
}

std::string StallWatch::summary() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (stalls_.empty())
        return "no stall";
    auto longest = std::max_element(stalls_.begin(), stalls_.end(), [](const Stall& a, const Stall& b) {
        return a.untilS - a.fromS < b.untilS - b.fromS;
    });
    char text[160];
    std::snprintf(text, sizeof text, "%zu stall%s of %.0f ms or more, longest %.1f ms on processor %d%s",
                  stalls_.size(), stalls_.size() == 1 ? "" : "s", kStallS * 1e3,
                  (longest->untilS - longest->fromS) * 1e3, longest->cpu,
                  realtime_ ? "" : " (without real-time priority)");
    return text;
}

}  // namespace testsupport
