// The event queue: silence-based time-outs, early wake-up, order per
// producer, and what is left when nobody takes it.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/eventqueue.h"
#include "tests/engine/enginetestsupport.h"

using namespace Quarvel;
using Clock = std::chrono::steady_clock;
using enginetest::MsSince;

TEST(EventQueue, TimeOutOnSilenceAndEarlyWakeUp)
{
    EventQueue queue;
    auto start = Clock::now();
    // With nothing queued, Next(300) returns null only after the full wait; the 290 ms bound
    // leaves 10 ms of slack for clock granularity.
    EXPECT_EQ(queue.Next(300), nullptr);
    EXPECT_GE(MsSince(start), 290);

    start = Clock::now();
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        queue.Push(Event::Test(7));
    });
    // The producer pushes about 100 ms in, so the 5000 ms wait must end at the push: at least 90
    // ms, and well under 4000 ms, which shows the wait never ran to its time-out.
    Event* event = queue.Next(5000);
    const long long waited = MsSince(start);
    producer.join();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->kind, EVENT_TEST);
    EXPECT_EQ(event->value, 7u);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 4000);
    delete event;
}

TEST(EventQueue, ZeroWaitsWithoutLimitAndQueuedEventsComeAtOnce)
{
    EventQueue queue;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        queue.Push(Event::User(USER_EVENT_CONFIRM));
    });
    const auto start = Clock::now();
    // A time-out of 0 waits without limit: this call returns only because the producer pushes
    // after about 200 ms.
    Event* event = queue.Next(0);
    producer.join();
    ASSERT_NE(event, nullptr);
    EXPECT_GE(MsSince(start), 190);
    EXPECT_EQ(event->kind, EVENT_USER);
    delete event;

    // Already queued: no wait, whatever the time-out, even one already past.
    queue.Push(Event::Test(1));
    queue.Push(Event::Test(2));
    const auto again = Clock::now();
    // Events already queued come back at once and in push order, whether the time-out is long or
    // negative (-5 below); the whole pair must take under a second.
    Event* first = queue.Next(60000);
    Event* second = queue.Next(-5);
    EXPECT_LT(MsSince(again), 1000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, 1u);
    EXPECT_EQ(second->value, 2u);
    delete first;
    delete second;
}

TEST(EventQueue, NullIsIgnoredAndClearDeletesWhatIsLeft)
{
    EventQueue queue;
    // Pushing null queues nothing, so the next wait runs out and returns null.
    queue.Push(nullptr);
    EXPECT_EQ(queue.Next(50), nullptr);
    queue.Push(Event::Test(1));
    queue.Push(Event::User(USER_EVENT_ABORT));
    // Clear deletes the events still queued and returns how many it deleted; a second Clear finds
    // none and returns 0.
    EXPECT_EQ(queue.Clear(), 2u);
    EXPECT_EQ(queue.Next(20), nullptr);
    EXPECT_EQ(queue.Clear(), 0u);
}

TEST(EventQueue, EachProducerKeepsItsOrder)
{
    EventQueue queue;
    constexpr int kPerProducer = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.Push(Event::Test(p * kPerProducer + i));
        });
    // Values are p * 2000 + i, so value / 2000 recovers the producer: 4001 / 2000 gives producer
    // 2. last[p] is the last value seen from that producer; only order within one producer is
    // checked, because producers may interleave freely.
    int last[3] = {-1, -1, -1};
    for (int taken = 0; taken < 3 * kPerProducer; ++taken)
    {
        Event* event = queue.Next(5000);
        ASSERT_NE(event, nullptr);
        const int value = static_cast<int>(event->value);
        const int p = value / kPerProducer;
        EXPECT_GT(value, last[p]);
        last[p] = value;
        delete event;
    }
    for (auto& producer : producers)
        producer.join();
    // After all 6000 events have been taken, nothing is left in the queue.
    EXPECT_EQ(queue.Next(10), nullptr);
}

// An interruption wakes a wait without limit and answers every wait with an
// abort ahead of the queued events, until it is resumed.
TEST(EventQueue, InterruptAnswersEveryWaitUntilResumed)
{
    EventQueue queue;
    queue.Push(Event::Test(1));
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.Interrupt();
    });
    // Test(1) is already queued, so this call returns it before the interruption arrives at about
    // 50 ms.
    std::unique_ptr<Event> first(queue.Next(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, EVENT_TEST);
    std::unique_ptr<Event> woken(queue.Next(0));
    driver.join();
    queue.Push(Event::Test(2));
    // Test(2) is queued, yet this wait still gets an abort ahead of it, because the interruption
    // lasts until Resume.
    std::unique_ptr<Event> again(queue.Next(0));
    for (const Event* event : {woken.get(), again.get()})
    {
        ASSERT_NE(event, nullptr);
        EXPECT_TRUE(IsAbort(event));
    }

    queue.Resume();
    std::unique_ptr<Event> queued(queue.Next(1));
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->value, 2u);
    // After Resume, Test(2) comes out, and then nothing, so the aborts did not stay in the queue.
    EXPECT_EQ(queue.Next(1), nullptr);
}
