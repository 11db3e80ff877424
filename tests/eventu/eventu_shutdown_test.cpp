// Stopping the user events while other threads still post: under
// AddressSanitizer, any use of a freed queue shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "eventu/eventu_fixture.h"
#include "stack/user/timeru.h"

using namespace eventutest;

TEST(UserEventShutdown, PostsDuringStopAndStartFindNoFreedQueue)
{
    recorder().Reset();
    registerUserHandlers();
    ASSERT_EQ(eventk_init(), kErrorOk);
    ASSERT_EQ(timeru_init(), kErrorOk);

    // stop ends the poster's loop. unexpected counts post results outside the accepted set and is
    // checked only after the join, so no assertion runs on the poster thread.
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::thread poster([&] {
        std::uint32_t seq = 0;
        while (!stop)
        {
            // Odd sequence numbers go to EventSinkNmtu and even ones to EventSinkDllk. For
            // example, seq 3 goes to Nmtu and seq 4 to Dllk, so posts alternate between a user
            // sink and one the user side hands toward the kernel.
            tStackEvent event = makeEvent(seq % 2 ? EventSinkNmtu : EventSinkDllk, EventTypeApiUserDef,
                                          &seq, sizeof(seq));
            tPlkError ret = eventu_postEvent(&event);
            // The module is stopped and started again under the poster, so these four results are
            // tolerated. Any other code is counted.
            if (ret != kErrorOk && ret != kErrorNoResource && ret != kErrorInvalidInstanceParam
                && ret != kErrorEventPostError)
                ++unexpected;
            ++seq;
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // keep the queues from filling
        }
    });

    // Each of 20 rounds starts the module and arms 50 timers with timeouts 0, 1 or 2 (i % 3).
    // Expiries can then fall inside the following exit.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
        std::vector<tTimerHdl> handles(50, 0);
        tTimerArg arg = {EventSinkNmtMnu, 0};
        for (std::size_t i = 0; i < handles.size(); ++i)
            ASSERT_EQ(timeru_setTimer(&handles[i], static_cast<std::uint32_t>(i % 3), &arg), kErrorOk);
        std::this_thread::yield();
        // Exit runs while posts and timer expiries may still be arriving. AddressSanitizer reports
        // any later use of a freed queue.
        ASSERT_EQ(eventu_exit(), kErrorOk);
        for (tTimerHdl& handle : handles)
            EXPECT_EQ(timeru_deleteTimer(&handle), kErrorOk);
    }

    // The poster is stopped and joined before timeru_exit and eventk_exit, so no post reaches a
    // kernel side that is being freed.
    stop = true;
    poster.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(timeru_exit(), kErrorOk);
    EXPECT_EQ(eventk_exit(), kErrorOk);
    unregisterUserHandlers();
}
