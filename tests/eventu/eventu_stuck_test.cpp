// A handler that never returns holds the user event thread: the stop leaves
// the thread behind by its deadline and says so in the stack's log, a new
// start runs beside it, and when the handler returns at last the old thread
// ends without handling anything more (also under AddressSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "eventu/eventu_fixture.h"
#include "stack/common/stacklog.h"
#include "stack/os/stackthread.h"

using namespace eventutest;

namespace
{

std::mutex linesLock_l;
std::vector<std::string> lines_l;

void takeLine(std::uint32_t, const char* pText)
{
    std::lock_guard<std::mutex> guard(linesLock_l);
    lines_l.emplace_back(pText);
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(UserEventStop, AHandlerThatNeverReturnsIsLeftBehindByTheDeadline)
{
    recorder().Reset();
    registerUserHandlers();
    stacklog_setHook(takeLine);
    ASSERT_EQ(eventk_init(), kErrorOk);
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);

    std::future<void> entered = recorder().HoldNext();
    tStackEvent first = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    ASSERT_EQ(eventu_postEvent(&first), kErrorOk);
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(2)), std::future_status::ready);

    const auto start = std::chrono::steady_clock::now();
    std::future<tPlkError> stopped = std::async(std::launch::async, eventu_exit);
    if (stopped.wait_for(std::chrono::seconds(8)) != std::future_status::ready)
    {
        recorder().Open();
        stopped.wait();
        FAIL() << "the stop waited for the stuck handler past 8 s";
    }
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(stopped.get(), kErrorOk);
    EXPECT_GE(stopMs, 1900);
    EXPECT_LT(stopMs, 4000);
    EXPECT_EQ(stackthread_leftBehind(), 1);
    {
        std::lock_guard<std::mutex> guard(linesLock_l);
        ASSERT_EQ(lines_l.size(), 1u);
        EXPECT_EQ(lines_l[0], "Stack stop: the user event thread did not end within 2000 ms of the stop; it was left "
                              "behind and ends when its handler returns");
    }

    // A new start runs beside the thread left behind.
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
    tStackEvent second = makeEvent(EventSinkNmtMnu, EventTypeTimer, nullptr, 0);
    ASSERT_EQ(eventu_postEvent(&second), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(2, std::chrono::seconds(2)));

    // The handler returns: the old thread ends and handles nothing more.
    recorder().Open();
    EXPECT_TRUE(waitUntil([] { return stackthread_leftBehind() == 0; }, std::chrono::milliseconds(2000)));
    tStackEvent third = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    ASSERT_EQ(eventu_postEvent(&third), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(3, std::chrono::seconds(2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder().Events().size(), 3u);

    EXPECT_EQ(eventu_exit(), kErrorOk);
    EXPECT_EQ(eventk_exit(), kErrorOk);
    stacklog_setHook(nullptr);
    unregisterUserHandlers();
}

namespace
{

// A handler that holds its first event until the test lets it go, and reads
// the event again as it returns.
struct HeldRead
{
    std::promise<void> entered;
    std::promise<void> gate;
    std::promise<void> done;
    tEventType typeBefore{}, typeAfter{};
    std::vector<std::uint8_t> argBefore, argAfter;
    std::atomic<bool> taken{false};
};

HeldRead* held_l = nullptr;

std::vector<std::uint8_t> argOf(const tStackEvent* pEvent)
{
    const auto* p = static_cast<const std::uint8_t*>(pEvent->pEventArg);
    return p != nullptr ? std::vector<std::uint8_t>(p, p + pEvent->eventArgSize) : std::vector<std::uint8_t>();
}

tPlkError holdingHandler(const tStackEvent* pEvent)
{
    HeldRead* held = held_l;
    if (held == nullptr || held->taken.exchange(true))
        return recordingHandler<EventSinkNmtu>(pEvent);
    held->typeBefore = pEvent->eventType;
    held->argBefore = argOf(pEvent);
    held->entered.set_value();
    held->gate.get_future().wait();
    held->typeAfter = pEvent->eventType;
    held->argAfter = argOf(pEvent);
    held->done.set_value();
    return kErrorOk;
}

} // namespace

// The event a handler left behind by the stop still holds is its own when it
// returns, though the next start's thread has read another event meanwhile.
TEST(UserEventStop, AHandlerLeftBehindReadsNothingOfTheNextStart)
{
    recorder().Reset();
    registerUserHandlers();
    HeldRead held;
    held_l = &held;
    eventu_registerHandler(EventSinkNmtu, holdingHandler);
    ASSERT_EQ(eventk_init(), kErrorOk);
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);

    const std::uint8_t firstArg[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    tStackEvent first = makeEvent(EventSinkNmtu, EventTypeTimer, firstArg, sizeof(firstArg));
    ASSERT_EQ(eventu_postEvent(&first), kErrorOk);
    std::future<void> entered = held.entered.get_future();
    std::future<void> done = held.done.get_future();
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    std::future<tPlkError> stopped = std::async(std::launch::async, eventu_exit);
    if (stopped.wait_for(std::chrono::seconds(8)) != std::future_status::ready)
    {
        held.gate.set_value();
        stopped.wait();
        FAIL() << "the stop waited for the stuck handler past 8 s";
    }
    EXPECT_EQ(stackthread_leftBehind(), 1);

    // The next start reads an event of its own, of another kind and size.
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
    const std::uint8_t secondArg[20] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    tStackEvent second = makeEvent(EventSinkNmtMnu, EventTypeNmtEvent, secondArg, sizeof(secondArg));
    ASSERT_EQ(eventu_postEvent(&second), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(1, std::chrono::seconds(2)));

    held.gate.set_value();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(held.typeAfter, held.typeBefore);
    EXPECT_EQ(held.argAfter, held.argBefore);
    EXPECT_EQ(held.argAfter, std::vector<std::uint8_t>(firstArg, firstArg + sizeof(firstArg)));
    EXPECT_TRUE(waitUntil([] { return stackthread_leftBehind() == 0; }, std::chrono::milliseconds(2000)));

    held_l = nullptr;
    EXPECT_EQ(eventu_exit(), kErrorOk);
    EXPECT_EQ(eventk_exit(), kErrorOk);
    unregisterUserHandlers();
}
