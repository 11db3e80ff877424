// The queue's time-out with the wall clock an hour behind: this program
// answers CLOCK_REALTIME an hour early, as after a step of the system clock.
// A wait measured on the wall clock would see its deadline long past and
// return at once; the queue's waits must not notice.
#include <chrono>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/eventqueue.h"

extern "C" int clock_gettime(clockid_t clock, struct timespec* tp)
{
    const long result = syscall(SYS_clock_gettime, clock, tp);
    if (result == 0 && clock == CLOCK_REALTIME)
        tp->tv_sec -= 3600;
    return static_cast<int>(result);
}

TEST(EventQueue, WallClockStepChangesNoTimeOut)
{
    // The shift is in place for this program.
    timespec real{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
    ASSERT_LT(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()), real.tv_sec - 3000);

    Quarvel::EventQueue queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Next(300), nullptr);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 5000);
}
