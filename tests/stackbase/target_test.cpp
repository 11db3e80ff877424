// Target services: system time, tick, sleep, named mutexes and semaphores.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "stack/os/target.h"

namespace
{

// Wall-clock nanoseconds from CLOCK_REALTIME, used as bounds around a target_getSystemTime
// reading. For example, 2 s and 5 ns give 2000000005.
std::uint64_t realtimeNs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(Target, SystemTimeRefusesMissingArguments)
{
    tNetTime time;
    std::uint8_t valid = 7;
    // A null time or a null valid pointer gives kErrorNoResource. valid keeps its sentinel 7,
    // showing nothing is written when the call refuses.
    EXPECT_EQ(target_getSystemTime(nullptr, &valid), kErrorNoResource);
    EXPECT_EQ(target_getSystemTime(&time, nullptr), kErrorNoResource);
    EXPECT_EQ(valid, 7);
}

// Seconds and nanoseconds come from one clock: every reading lies between two
// readings of the wall clock taken around it, also across second boundaries.
TEST(Target, SystemTimeIsOneReadingOfTheWallClock)
{
    // 2000 readings make it likely that some fall across a change of second. If seconds and
    // nanoseconds came from two separate reads, such a reading would fall outside the bounds.
    for (int i = 0; i < 2000; ++i)
    {
        tNetTime time = {};
        std::uint8_t valid = 0;
        std::uint64_t before = realtimeNs();
        ASSERT_EQ(target_getSystemTime(&time, &valid), kErrorOk);
        std::uint64_t after = realtimeNs();

        ASSERT_EQ(valid, 1);
        ASSERT_LT(time.nsec, 1000000000u);
        // Combined into nanoseconds the same way as realtimeNs, so both sides of the comparison
        // use one unit.
        std::uint64_t reading = static_cast<std::uint64_t>(time.sec) * 1000000000ull + time.nsec;
        ASSERT_LE(before, reading);
        ASSERT_LE(reading, after);
    }
}

TEST(Target, SleepLastsAtLeastItsTime)
{
    std::uint32_t start = target_getTickCount();
    target_msleep(20);
    // The difference is taken as unsigned 32-bit, so it stays right even if the tick count wraps
    // between the two reads.
    EXPECT_GE(static_cast<std::uint32_t>(target_getTickCount() - start), 20u);
}

TEST(Target, SameNameGivesOneRecursiveMutex)
{
    std::size_t before = Quarvel::Platform::NamedSyncObjectCount();
    tMutexHdl first = nullptr;
    tMutexHdl second = nullptr;
    ASSERT_EQ(target_createMutex("/stackbaseTestMutex", &first), kErrorOk);
    ASSERT_EQ(target_createMutex("/stackbaseTestMutex", &second), kErrorOk);
    EXPECT_EQ(first, second);

    ASSERT_EQ(target_lockMutex(first), 0);
    ASSERT_EQ(target_lockMutex(second), 0);  // same thread: no deadlock

    std::atomic<bool> taken{false};
    // This thread must block until both locks taken above are released. The check after only the
    // first unlock shows the mutex counts its locks.
    std::thread other([&] {
        target_lockMutex(second);
        taken = true;
        target_unlockMutex(second);
    });
    target_msleep(30);
    EXPECT_FALSE(taken.load()) << "the other thread got the mutex while it was held";
    target_unlockMutex(first);
    target_msleep(10);
    EXPECT_FALSE(taken.load()) << "one unlock released a mutex locked twice";
    target_unlockMutex(second);
    other.join();
    EXPECT_TRUE(taken.load());

    // After one destroy per create, the named object count is back where it started.
    target_destroyMutex(first);
    target_destroyMutex(second);
    EXPECT_EQ(Quarvel::Platform::NamedSyncObjectCount(), before);
    // Locking a null handle returns 1 instead of 0.
    EXPECT_EQ(target_lockMutex(nullptr), 1);
}

TEST(Target, SemaphoreCountsUpToItsLimitAndStartsFreshAfterTheLastClose)
{
    tSemaphoreHdl sem = nullptr;
    ASSERT_EQ(target_createSemaphore("Local\\stackbaseTestSem", 0, 100, &sem), kErrorOk);
    tSemaphoreHdl same = nullptr;
    // Opening the same name again with an initial count of 5 returns the same handle and leaves
    // the count at 0.
    ASSERT_EQ(target_createSemaphore("Local\\stackbaseTestSem", 5, 100, &same), kErrorOk);
    EXPECT_EQ(sem, same);
    EXPECT_FALSE(target_waitSemaphore(same, 0)) << "an open must not change the count";

    // Exactly 100 releases fit within the limit. The 101st returns kErrorNoResource, and then 100
    // waits succeed before one fails.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(target_releaseSemaphore(sem), kErrorOk) << i;
    EXPECT_EQ(target_releaseSemaphore(sem), kErrorNoResource);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(target_waitSemaphore(same, 0)) << i;
    EXPECT_FALSE(target_waitSemaphore(sem, 0));

    // The count is left at 1 before both handles close. Creating the name again must start at 0,
    // showing the last close discarded the object and its count.
    ASSERT_EQ(target_releaseSemaphore(sem), kErrorOk);
    target_destroySemaphore(sem);
    target_destroySemaphore(same);
    ASSERT_EQ(target_createSemaphore("Local\\stackbaseTestSem", 0, 100, &sem), kErrorOk);
    EXPECT_FALSE(target_waitSemaphore(sem, 0)) << "a new start must not inherit the old count";
    target_destroySemaphore(sem);
}

TEST(Target, SemaphoreWaitWakesOnRelease)
{
    tSemaphoreHdl sem = nullptr;
    ASSERT_EQ(target_createSemaphore("Local\\stackbaseWakeSem", 0, 100, &sem), kErrorOk);
    // The waiter may block for up to 10 s. The release 10 ms later must wake it well before the 5
    // s check.
    auto waiter = std::async(std::launch::async, [sem] { return target_waitSemaphore(sem, 10000); });
    target_msleep(10);
    target_releaseSemaphore(sem);
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    target_destroySemaphore(sem);
}

TEST(Target, PriorityRefusalWarnsOncePerThread)
{
    testing::internal::CaptureStderr();
    tPlkError first = kErrorOk;
    std::thread([&] {
        first = target_raiseThreadPriority(kTargetThreadPriorityAboveNormal, "stackbase test");
        target_raiseThreadPriority(kTargetThreadPriorityAboveNormal, "stackbase test");
    }).join();
    std::string output = testing::internal::GetCapturedStderr();

    // If the raise succeeds, nothing is printed. If it is refused, both calls on the same thread
    // must produce a single warning line naming the thread, so the only newline is the last
    // character.
    if (first == kErrorOk)
    {
        EXPECT_EQ(output, "");
    }
    else
    {
        EXPECT_EQ(first, kErrorNoResource);
        EXPECT_NE(output.find("stackbase test"), std::string::npos);
        EXPECT_EQ(output.find('\n'), output.size() - 1) << "one warning line only: " << output;
    }
}

// Raises the priority on a thread of its own that, when `refuse` is set,
// first gives up its right to real-time scheduling (capabilities are per
// thread, so the test process keeps it).
void RaiseOnThread(const char* name, bool refuse)
{
    std::thread([&] {
        if (refuse)
        {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
            // Clears CAP_SYS_NICE from this thread's effective set only.
            data[0].effective &= ~(1u << CAP_SYS_NICE);
            ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        }
        target_raiseThreadPriority(kTargetThreadPriorityTimeCritical, name);
    }).join();
}

// The threads refused SCHED_FIFO are named once each, in the order they
// asked, until the next reset; a thread that got it is not named.
TEST(Target, RefusedPriorityThreadsAreNotedUntilTheReset)
{
    target_resetRefusedPriorityThreads();
    // Only root is expected to be granted the priority, so the case of a thread that gets it runs
    // only then.
    if (geteuid() == 0)
    {
        RaiseOnThread("allowed", false);
        EXPECT_EQ(target_getRefusedPriorityThreads(), "");
    }
    RaiseOnThread("capture", true);
    RaiseOnThread("timer", true);
    // The second "capture" is not added again: names appear once each, in the order first asked.
    RaiseOnThread("capture", true);
    EXPECT_EQ(target_getRefusedPriorityThreads(), "capture, timer");
    target_resetRefusedPriorityThreads();
    EXPECT_EQ(target_getRefusedPriorityThreads(), "");
}

} // namespace
