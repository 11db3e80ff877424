// User events: routing by sink, dispatch and its error events, the queues and
// the user event thread.
#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <optional>
#include <vector>

#include "eventu/eventu_fixture.h"
#include "platform/namedsync.h"
#include "stack/kernel/circbuf.h"

using namespace eventutest;

namespace
{

// An error event reduced to what the tests compare: the code, the argument bytes past the fixed
// part, and the source. source defaults to EventSourceEventu, so expected lists give only code and
// data.
struct ErrorSeen
{
    tPlkError code;
    std::vector<std::uint8_t> data;
    std::uint32_t source = EventSourceEventu;
};

// Decodes an error event as the API handler saw it.
ErrorSeen decodeError(const Seen& seen)
{
    EXPECT_EQ(seen.handlerSink, EventSinkApi);
    EXPECT_EQ(seen.type, EventTypeError);
    tEventError error = seen.ArgAs<tEventError>();
    // Only argument bytes past the first 8 count as error data. For example, argSize 9 gives one
    // data byte, and an argument of 8 bytes or fewer gives none.
    std::size_t dataSize = seen.argSize >= 8 ? seen.argSize - 8 : 0;
    return {error.errorCode, std::vector<std::uint8_t>(error.aErrorArg, error.aErrorArg + dataSize),
            error.eventSource};
}

// The user side's queues with the thread stopped: events are taken by hand.
// The kernel's rings are set up without the kernel's thread.
class UserQueues : public testing::Test
{
protected:
    void SetUp() override
    {
        recorder().Reset();
        // The kernel side's three rings must exist before eventu_init connects to them. The
        // lifecycle test shows that without them init returns kErrorNoResource.
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelToUser), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueUserToKernel), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelInternal), kErrorOk);
        registerUserHandlers();
        ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
        // With the thread stopped, posted events stay in the queues, so each test can count them
        // and hand them over itself with TakeAll.
        eventu_stopThread();
    }

    void TearDown() override
    {
        // SetUp's steps are undone in reverse order: the user side first, then the kernel rings it
        // was connected to.
        eventu_exit();
        unregisterUserHandlers();
        eventkcal_exitQueueCircbuf(kEventQueueKernelToUser);
        eventkcal_exitQueueCircbuf(kEventQueueUserToKernel);
        eventkcal_exitQueueCircbuf(kEventQueueKernelInternal);
    }

    static std::uint32_t UserCount() { return eventucal_getEventCountCircbuf(kEventQueueUserInternal); }
    // Counts the user-to-kernel ring as the kernel side sees it, which is where posts routed to
    // the kernel land.
    static std::uint32_t KernelCount() { return eventkcal_getEventCountCircbuf(kEventQueueUserToKernel); }

    // Hands every queued user event to its handler.
    static void TakeAll()
    {
        // Processing one event may post error events into this same queue, so the loop runs until
        // the count is zero. It would never end if processing kept refilling the queue, which is
        // why SinkWithoutHandler uses a bounded loop instead.
        while (UserCount() > 0)
            eventucal_processEventCircbuf(kEventQueueUserInternal);
    }

    // The error events the API handler got, from the first one on.
    static std::vector<ErrorSeen> ErrorsSeen(std::size_t from)
    {
        std::vector<ErrorSeen> errors;
        std::vector<Seen> seen = recorder().Events();
        // Entries before from are the test's own handler calls. Every later entry is decoded as an
        // error event, and decodeError checks that it reached the API sink.
        for (std::size_t i = from; i < seen.size(); ++i)
            errors.push_back(decodeError(seen[i]));
        return errors;
    }
};

enum Route { ToKernel, ToUser, Refused };

TEST_F(UserQueues, PostingRoutesBySink)
{
    // Indexed by sink number from 0 to 19. For example, sink 3 should land in the user queue, sink
    // 0 in the kernel ring, and sink 11 should be refused.
    const Route routes[] = {ToKernel, ToKernel, ToKernel, ToUser, ToKernel, ToKernel, ToUser,
                            ToKernel, ToUser, ToUser, ToUser, Refused, ToKernel, Refused,
                            Refused, ToUser, ToUser, ToKernel, Refused, Refused};
    // The <= runs one extra pass past the table, which posts sink 255. That sink must be refused
    // as well.
    for (unsigned sink = 0; sink <= std::size(routes); ++sink)
    {
        Route route = sink < std::size(routes) ? routes[sink] : Refused;
        unsigned postedSink = sink < std::size(routes) ? sink : 255;
        tStackEvent event = makeEvent(postedSink, EventTypeApiUserDef, nullptr, 0);
        std::uint32_t kernelBefore = KernelCount();
        std::uint32_t userBefore = UserCount();

        // A refused post returns kErrorEventUnknownSink and changes neither count. An accepted
        // post adds exactly one entry to exactly one of the two queues.
        EXPECT_EQ(eventu_postEvent(&event), route == Refused ? kErrorEventUnknownSink : kErrorOk)
            << "sink " << postedSink;
        EXPECT_EQ(KernelCount() - kernelBefore, route == ToKernel ? 1u : 0u) << "sink " << postedSink;
        EXPECT_EQ(UserCount() - userBefore, route == ToUser ? 1u : 0u) << "sink " << postedSink;
    }
}

struct DispatchCase
{
    unsigned sink;
    tPlkError handlerResult;
    bool handlerCalled;
    tPlkError processResult;
    std::vector<ErrorSeen> errors;
};

TEST_F(UserQueues, DispatchCallsTheSinksHandlerAndReportsFailures)
{
    // Each case gives the sink, its handler's result, whether the handler is called,
    // eventu_process's result, and the error events the API gets. A failing module handler yields
    // one error with its source as data, while kErrorShutdown yields none. EventSinkErru is not
    // dispatched, and eventu_process still returns kErrorOk. An unknown sink yields two errors:
    // first kErrorOk with the sink number as data (11, 200), then kErrorEventUnknownSink with
    // 0xFF.
    const DispatchCase cases[] = {
        {EventSinkDlluCal, kErrorOk, true, kErrorOk, {}},
        {EventSinkDlluCal, kErrorGeneralError, true, kErrorGeneralError, {{kErrorGeneralError, {EventSourceDllu}}}},
        {EventSinkNmtu, kErrorInvalidNodeId, true, kErrorInvalidNodeId, {{kErrorInvalidNodeId, {EventSourceNmtu}}}},
        {EventSinkSdoAsySeq, kErrorGeneralError, true, kErrorGeneralError, {{kErrorGeneralError, {EventSourceSdoAsySeq}}}},
        {EventSinkNmtMnu, kErrorGeneralError, true, kErrorGeneralError, {{kErrorGeneralError, {EventSourceNmtMnu}}}},
        {EventSinkApi, kErrorGeneralError, true, kErrorGeneralError, {{kErrorGeneralError, {EventSourcePlkApi}}}},
        {EventSinkSdoTest, kErrorGeneralError, true, kErrorGeneralError, {{kErrorGeneralError, {EventSourceSdoTest}}}},
        {EventSinkNmtu, kErrorShutdown, true, kErrorShutdown, {}},
        {EventSinkErru, kErrorGeneralError, false, kErrorOk, {}},
        {11, kErrorOk, false, kErrorEventUnknownSink, {{kErrorOk, {11}}, {kErrorEventUnknownSink, {0xFF}}}},
        {EventSinkNmtk, kErrorOk, false, kErrorEventUnknownSink, {{kErrorOk, {1}}, {kErrorEventUnknownSink, {0xFF}}}},
        {200, kErrorOk, false, kErrorEventUnknownSink, {{kErrorOk, {200}}, {kErrorEventUnknownSink, {0xFF}}}},
    };
    for (const DispatchCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sink " << c.sink << " result " << c.handlerResult);
        // Resetting per case puts this case's handler call, if any, at index 0, with the error
        // events after it.
        recorder().Reset();
        // Makes every recording handler return this code until it is set again.
        recorder().SetResult(c.handlerResult);
        tStackEvent event = makeEvent(c.sink, EventTypeNmtEvent, nullptr, 0);

        EXPECT_EQ(eventu_process(&event), c.processResult);
        std::size_t called = recorder().Events().size();
        ASSERT_EQ(called, c.handlerCalled ? 1u : 0u);
        if (c.handlerCalled)
        {
            EXPECT_EQ(recorder().Events()[0].handlerSink, c.sink);
        }

        // The result goes back to kErrorOk before draining. Otherwise the API handler that records
        // the error events would itself fail, and that failure would be reported as yet another
        // error event.
        recorder().SetResult(kErrorOk);
        TakeAll();
        // called is 0 or 1, so the handler's own entry is skipped and only error events are
        // decoded.
        std::vector<ErrorSeen> errors = ErrorsSeen(called);
        ASSERT_EQ(errors.size(), c.errors.size());
        for (std::size_t i = 0; i < errors.size(); ++i)
        {
            // Errors raised by the dispatch name eventu as their source. The sink's own source
            // shows up only as the data byte.
            EXPECT_EQ(errors[i].source, EventSourceEventu);
            EXPECT_EQ(errors[i].code, c.errors[i].code) << "error event " << i;
            EXPECT_EQ(errors[i].data, c.errors[i].data) << "error event " << i;
        }
    }
}

// A module sink without handler is reported to the API; the API sink without
// handler cannot report to itself, so its events are dropped, and nothing
// keeps circling in the queue.
TEST_F(UserQueues, SinkWithoutHandler)
{
    // With Nmtu's handler removed, its event fails with kErrorEventPostError. The report reaches
    // the API with EventSourceNmtu as its single data byte.
    eventu_registerHandler(EventSinkNmtu, nullptr);
    tStackEvent toNmtu = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    EXPECT_EQ(eventu_process(&toNmtu), kErrorEventPostError);
    TakeAll();
    std::vector<ErrorSeen> errors = ErrorsSeen(0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kErrorEventPostError);
    EXPECT_EQ(errors[0].data, std::vector<std::uint8_t>{EventSourceNmtu});

    recorder().Reset();
    eventu_registerHandler(EventSinkApi, nullptr);
    // This queued Nmtu event has no handler either. Draining it would post an error to the API
    // sink, which now has no handler of its own.
    ASSERT_EQ(eventu_postEvent(&toNmtu), kErrorOk);
    tStackEvent toApi = makeEvent(EventSinkApi, EventTypeApiUserDef, nullptr, 0);
    EXPECT_EQ(eventu_process(&toApi), kErrorEventPostError);
    // The drain is bounded to ten passes so that the test fails instead of hanging if each dropped
    // error event posted another.
    for (int pass = 0; pass < 10 && UserCount() > 0; ++pass)
        eventucal_processEventCircbuf(kEventQueueUserInternal);
    EXPECT_EQ(UserCount(), 0u) << "error events keep feeding themselves";
    EXPECT_TRUE(recorder().Events().empty());

    // Handlers are refused for EventSinkErru and for the kernel sink EventSinkDllk, both with
    // kErrorInvalidInstanceParam.
    EXPECT_EQ(eventu_registerHandler(EventSinkErru, recordingHandler<EventSinkErru>), kErrorInvalidInstanceParam);
    EXPECT_EQ(eventu_registerHandler(EventSinkDllk, recordingHandler<EventSinkDllk>), kErrorInvalidInstanceParam);
}

TEST_F(UserQueues, ArgumentsTravelWholeAndAnEmptyOneAsNoPointer)
{
    // The pattern i * 7 is truncated to a byte, so index 37 holds 3. It differs from the plain
    // index, so a shifted or partly copied argument would not compare equal.
    std::vector<std::uint8_t> big(kEventMaxArgSize);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> tooBig(kEventMaxArgSize + 1);
    tStackEvent withArg = makeEvent(EventSinkNmtu, EventTypeTimer, big.data(), kEventMaxArgSize);
    tStackEvent empty = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    tStackEvent oversizeUser = makeEvent(EventSinkNmtu, EventTypeTimer, tooBig.data(), kEventMaxArgSize + 1);
    tStackEvent oversizeKernel = makeEvent(EventSinkDllk, EventTypeDllkFillTx, tooBig.data(), kEventMaxArgSize + 1);
    // A size of 4 with no pointer is refused with kErrorEventPostError, a different code from the
    // oversize arguments.
    tStackEvent sizeNoData = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 4);

    EXPECT_EQ(eventu_postEvent(&oversizeUser), kErrorEventWrongSize);
    EXPECT_EQ(eventu_postEvent(&oversizeKernel), kErrorEventWrongSize);
    EXPECT_EQ(eventu_postEvent(&sizeNoData), kErrorEventPostError);
    // All three bad posts are refused before anything is queued, on either side.
    EXPECT_EQ(UserCount(), 0u);
    EXPECT_EQ(KernelCount(), 0u);

    ASSERT_EQ(eventu_postEvent(&withArg), kErrorOk);
    ASSERT_EQ(eventu_postEvent(&empty), kErrorOk);
    TakeAll();
    std::vector<Seen> seen = recorder().Events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].argSize, kEventMaxArgSize);
    EXPECT_EQ(seen[0].arg, big);
    EXPECT_EQ(seen[1].argSize, 0u);
    // An empty argument arrives with no pointer set at all, not as a pointer to zero bytes.
    EXPECT_FALSE(seen[1].argPointerSet);

    // Towards the kernel an event without argument is the bare header.
    tStackEvent toKernel = makeEvent(EventSinkDllk, EventTypeDllkFillTx, nullptr, 0);
    ASSERT_EQ(eventu_postEvent(&toKernel), kErrorOk);
    // The ring block is read into a buffer of the largest block size, aligned to 8. A blockSize
    // equal to sizeof(tStackEvent) shows that no argument bytes follow the header.
    alignas(8) std::uint8_t block[kEventMaxBlockSize];
    std::size_t blockSize = 0;
    ASSERT_EQ(eventkcal_getEventCircbuf(kEventQueueUserToKernel, block, &blockSize), kErrorOk);
    EXPECT_EQ(blockSize, sizeof(tStackEvent));
    // In the ring's copy of the header, the first byte is the event type and the second is the
    // sink.
    EXPECT_EQ(block[0], EventTypeDllkFillTx);
    EXPECT_EQ(block[1], EventSinkDllk);
}

TEST_F(UserQueues, PostErrorKeepsAtMostEightArgumentBytes)
{
    const std::uint8_t arg[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twelve bytes posted keep only the first 8, and 3 bytes stay 3. A size of 3 with a null
    // pointer gives empty data, as the expected table below lists.
    ASSERT_EQ(eventu_postError(EventSourceNmtMnu, kErrorInvalidEvent, sizeof(arg), arg), kErrorOk);
    ASSERT_EQ(eventu_postError(EventSourceNmtMnu, kErrorInvalidEvent, 3, arg), kErrorOk);
    ASSERT_EQ(eventu_postError(EventSourceNmtMnu, kErrorInvalidEvent, 3, nullptr), kErrorOk);
    TakeAll();
    std::vector<ErrorSeen> errors = ErrorsSeen(0);
    ASSERT_EQ(errors.size(), 3u);
    const std::vector<std::uint8_t> expected[] = {{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3}, {}};
    for (std::size_t i = 0; i < errors.size(); ++i)
    {
        EXPECT_EQ(errors[i].source, EventSourceNmtMnu);
        EXPECT_EQ(errors[i].code, kErrorInvalidEvent);
        EXPECT_EQ(errors[i].data, expected[i]);
    }
}

// A block that no event reader can hold, or one too short to be an event, is
// reported once and dropped, so that the queue goes on.
TEST_F(UserQueues, UnreadableBlockIsReportedAndDropped)
{
    tCircBufInstance* writer = nullptr;
    // Writing to the user's internal ring directly skips eventu_postEvent's checks, so malformed
    // blocks can be queued.
    ASSERT_EQ(circbuf_connect(kCircBufIdUserInternal, &writer), kCircBufOk);
    std::vector<std::uint8_t> tooLong(kEventMaxBlockSize + 4);
    std::uint32_t tooShort = 0;
    tStackEvent after = makeEvent(EventSinkNmtMnu, EventTypeTimer, nullptr, 0);
    // The ring holds, in order, a block longer than any event, a 4-byte block, and a valid event.
    // Each of the next two processing calls returns kErrorGeneralError and removes one bad block,
    // so the queue can go on.
    ASSERT_EQ(circbuf_writeData(writer, tooLong.data(), tooLong.size()), kCircBufOk);
    ASSERT_EQ(circbuf_writeData(writer, &tooShort, sizeof(tooShort)), kCircBufOk);
    ASSERT_EQ(circbuf_writeData(writer, &after, sizeof(after)), kCircBufOk);
    circbuf_disconnect(writer);

    EXPECT_EQ(eventucal_processEventCircbuf(kEventQueueUserInternal), kErrorGeneralError);
    EXPECT_EQ(eventucal_processEventCircbuf(kEventQueueUserInternal), kErrorGeneralError);
    TakeAll();
    std::vector<Seen> seen = recorder().Events();
    // The NmtMnu event is recorded first because the two error reports were queued behind it.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].handlerSink, EventSinkNmtMnu);
    // The ring's result for each bad block travels as the first of four data bytes, the other
    // three zero. The long block gives kCircBufReadSizeTooSmall and the short one
    // kCircBufInvalidArg.
    const std::uint8_t ringResults[] = {kCircBufReadSizeTooSmall, kCircBufInvalidArg};
    for (std::size_t i = 0; i < 2; ++i)
    {
        ErrorSeen error = decodeError(seen[1 + i]);
        EXPECT_EQ(error.source, EventSourceEventk);
        EXPECT_EQ(error.code, kErrorEventReadError);
        EXPECT_EQ(error.data, (std::vector<std::uint8_t>{ringResults[i], 0, 0, 0}));
    }
}

TEST_F(UserQueues, QueueIdsOutsideTheUserSideAreRefused)
{
    tStackEvent event = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    // Queue ids 1, 4, 5 and 200 are refused by every user-side call with
    // kErrorInvalidInstanceParam, and their event count reads 0.
    for (std::uint32_t queue : {1u, 4u, 5u, 200u})
    {
        auto id = static_cast<tEventQueue>(queue);
        EXPECT_EQ(eventucal_initQueueCircbuf(id), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventucal_postEventCircbuf(id, &event), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventucal_processEventCircbuf(id), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventucal_setSignalingCircbuf(id, nullptr), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventucal_exitQueueCircbuf(id), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventucal_getEventCountCircbuf(id), 0u) << queue;
    }
    // Ids 0, 2 and 3 are open after SetUp, so initialising one of them a second time returns
    // kErrorNoResource.
    for (std::uint32_t queue : {0u, 2u, 3u})
        EXPECT_EQ(eventucal_initQueueCircbuf(static_cast<tEventQueue>(queue)), kErrorNoResource)
            << "already open: " << queue;
}

// The whole module with both event threads.
class UserEventThread : public testing::Test
{
protected:
    void SetUp() override
    {
        recorder().Reset();
        registerUserHandlers();
        // Dllk's handler is registered with the kernel module, so events the user side posts to it
        // are recorded as well.
        eventk_registerHandler(EventSinkDllk, recordingHandler<EventSinkDllk>);
        ASSERT_EQ(eventk_init(), kErrorOk);
        ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
    }

    void TearDown() override
    {
        eventu_exit();
        eventk_exit();
        eventk_registerHandler(EventSinkDllk, nullptr);
        unregisterUserHandlers();
    }

    static void Post(unsigned sink, std::uint32_t seq)
    {
        tStackEvent event = makeEvent(sink, EventTypeApiUserDef, &seq, sizeof(seq));
        ASSERT_EQ(eventu_postEvent(&event), kErrorOk);
    }

    // Posts through the kernel module, so a user sink's event reaches the user side from the
    // kernel instead of the user's own queue.
    static void PostFromKernel(unsigned sink, std::uint32_t seq)
    {
        tStackEvent event = makeEvent(sink, EventTypeApiUserDef, &seq, sizeof(seq));
        ASSERT_EQ(eventk_postEvent(&event), kErrorOk);
    }

    // Each recorded argument is the uint32 sequence number posted with it, so the order of
    // handling can be compared as a list.
    static std::vector<std::uint32_t> Sequence()
    {
        std::vector<std::uint32_t> sequence;
        for (const Seen& seen : recorder().Events())
            sequence.push_back(seen.ArgAs<std::uint32_t>());
        return sequence;
    }
};

// Far more events than the semaphore can count arrive while the thread is
// busy. When it is free again it takes every one of them, the kernel's first,
// without waiting for further signals.
TEST_F(UserEventThread, AWakeUpTakesEveryWaitingEventKernelFirst)
{
    // HoldNext blocks the next handler call. Waiting on busy makes sure the thread sits inside the
    // handler for seq 0 before the backlog is posted.
    std::future<void> busy = recorder().HoldNext();
    Post(EventSinkNmtu, 0);
    busy.wait();
    std::vector<std::uint32_t> expected = {0};
    for (std::uint32_t seq = 1; seq <= 150; ++seq)
        Post(seq % 2 ? EventSinkNmtMnu : EventSinkSdoAsySeq, seq);
    for (std::uint32_t seq = 1001; seq <= 1003; ++seq)
    {
        PostFromKernel(EventSinkDlluCal, seq);
        expected.push_back(seq);
    }
    for (std::uint32_t seq = 1; seq <= 150; ++seq)
        expected.push_back(seq);

    recorder().Open();
    // All 154 events must be handled after a single release. A thread that took only as many
    // events as its semaphore had counted would leave some waiting, and WaitFor would fail.
    ASSERT_TRUE(recorder().WaitFor(expected.size())) << "events left waiting for a signal";
    EXPECT_EQ(Sequence(), expected);
}

TEST_F(UserEventThread, EventsCrossTheLayers)
{
    Post(EventSinkDllk, 1);          // user to kernel
    PostFromKernel(EventSinkNmtu, 2);  // kernel to user
    ASSERT_TRUE(recorder().WaitFor(2));
    ASSERT_EQ(eventk_postError(EventSourceDllk, kErrorInvalidNodeId, 0, nullptr), kErrorOk);
    ASSERT_TRUE(recorder().WaitFor(3));

    std::vector<Seen> seen = recorder().Events();
    // The first two events cross the layers on different threads and may arrive in either order,
    // so they are sorted by sequence number. The error is posted only after both were seen, so it
    // stays third.
    std::sort(seen.begin(), seen.begin() + 2,
              [](const Seen& a, const Seen& b) { return a.ArgAs<std::uint32_t>() < b.ArgAs<std::uint32_t>(); });
    EXPECT_EQ(seen[0].handlerSink, EventSinkDllk);
    EXPECT_EQ(seen[1].handlerSink, EventSinkNmtu);
    ErrorSeen error = decodeError(seen[2]);
    EXPECT_EQ(error.source, EventSourceDllk);
    EXPECT_EQ(error.code, kErrorInvalidNodeId);
}

// Exit waits for the handler in progress before it frees anything; a new
// start afterwards works like the first.
TEST_F(UserEventThread, ExitJoinsTheThreadAndAStartAfterItWorks)
{
    std::future<void> busy = recorder().HoldNext();
    Post(EventSinkNmtu, 1);
    busy.wait();
    // Exit runs on another thread because it must block while the held handler runs. Still pending
    // after 50 ms is taken as proof that it waits.
    auto exiting = std::async(std::launch::async, [] { return eventu_exit(); });
    EXPECT_EQ(exiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "exit returned while a handler still ran";
    recorder().Open();
    EXPECT_EQ(exiting.get(), kErrorOk);

    // After exit, posting is refused with kErrorNoResource, here even for a null event.
    EXPECT_EQ(eventu_postEvent(nullptr), kErrorNoResource);
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
    // A second init while running is refused. The running instance keeps working, as the next post
    // shows.
    EXPECT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorNoResource) << "second start while running";
    Post(EventSinkNmtu, 2);
    ASSERT_TRUE(recorder().WaitFor(2));
    // The held event 1 is handled once, and event 2 reaches the restarted thread.
    EXPECT_EQ(Sequence(), (std::vector<std::uint32_t>{1, 2}));
}

// Holds the value eventu_exit returned from inside the handler. It is replaced at the start of the
// test because a promise can be set only once.
std::promise<tPlkError> exitedInHandler_l;

tPlkError exitingHandler(const tStackEvent*)
{
    // Exit is called on the user event thread itself. The test expects it to return kErrorOk
    // within 10 s instead of waiting to join its own thread.
    exitedInHandler_l.set_value(eventu_exit());
    return kErrorOk;
}

// A handler may stop the user events itself (the application shutting the
// stack down from its callback): no self-join, and a later start works.
TEST_F(UserEventThread, ExitFromInsideAHandler)
{
    exitedInHandler_l = std::promise<tPlkError>();
    std::future<tPlkError> exited = exitedInHandler_l.get_future();
    eventu_registerHandler(EventSinkNmtMnu, exitingHandler);
    Post(EventSinkNmtMnu, 1);
    ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(exited.get(), kErrorOk);
    tStackEvent event = makeEvent(EventSinkNmtu, EventTypeApiUserDef, nullptr, 0);
    EXPECT_EQ(eventu_postEvent(&event), kErrorNoResource);

    // exitingHandler is still registered for NmtMnu. This puts the recording handlers back before
    // the restart.
    registerUserHandlers();
    ASSERT_EQ(eventu_init(recordingHandler<EventSinkApi>), kErrorOk);
    for (std::uint32_t seq = 1; seq <= 20; ++seq)
        Post(EventSinkNmtu, seq);
    ASSERT_TRUE(recorder().WaitFor(20));
    std::vector<std::uint32_t> expected(20);
    // expected holds 1 to 20, so the restarted thread must handle every post in the order it was
    // sent.
    std::iota(expected.begin(), expected.end(), 1u);
    EXPECT_EQ(Sequence(), expected);
}

} // namespace

// Outside any fixture: the module before start, a start that cannot connect,
// and nothing left behind.
TEST(UserEventLifecycle, NotStartedRefusesAndAFailedStartLeavesNothing)
{
    // The named sync objects are counted first. Both a failed start and a full start and exit must
    // leave that count unchanged.
    std::size_t namedBefore = Quarvel::Platform::NamedSyncObjectCount();
    tStackEvent event = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    EXPECT_EQ(eventu_postEvent(&event), kErrorNoResource);
    EXPECT_EQ(eventu_postError(EventSourceNmtu, kErrorGeneralError, 0, nullptr), kErrorNoResource);
    EXPECT_EQ(eventu_process(&event), kErrorNoResource);

    // With no eventk_init, the kernel's rings are missing. Init fails, and the module stays
    // unstarted, so posting is still refused.
    EXPECT_EQ(eventu_init(nullptr), kErrorNoResource) << "the kernel's rings are not there";
    EXPECT_EQ(eventu_postEvent(&event), kErrorNoResource);
    EXPECT_EQ(Quarvel::Platform::NamedSyncObjectCount(), namedBefore);

    ASSERT_EQ(eventk_init(), kErrorOk);
    // A null API handler is accepted by init.
    ASSERT_EQ(eventu_init(nullptr), kErrorOk);
    EXPECT_EQ(eventu_exit(), kErrorOk);
    // Calling exit on a module that has already exited returns kErrorOk again.
    EXPECT_EQ(eventu_exit(), kErrorOk) << "a second exit is harmless";
    EXPECT_EQ(eventk_exit(), kErrorOk);
    EXPECT_EQ(Quarvel::Platform::NamedSyncObjectCount(), namedBefore);
}
