// Kernel events: routing by sink, dispatch and error events, the event thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "stack/common/nmtdefs.h"
#include "stack/kernel/circbuf.h"
#include "stack/kernel/eventk.h"
#include "stack/kernel/eventkcal.h"
#include "stack/os/target.h"
#include "support/sinkrecorder.h"
#include "support/stackevent.h"

namespace
{

// The sinks that registerAll gives a recording handler. unregisterAll walks this list to clear
// them, so the two must name the same six sinks.
const tEventSink kHandledSinks[] = {EventSinkNmtk, EventSinkDllk, EventSinkDllkCal,
                                    EventSinkErrk, EventSinkPdokCal, EventSinkTimesynck};

using Seen = testsupport::SeenEvent;
// Shared by every test in the file. Each handler instance records into it, and each fixture calls
// Reset in SetUp so that events from an earlier test are not counted.
testsupport::SinkRecorder recorder_l;

// One instantiation per sink, so the recorder learns which sink's handler ran. The handler returns
// whatever the recorder was told to return with SetResult, which is how tests make a handler fail.
template <tEventSink sink>
tPlkError recordingHandler(const tStackEvent* pEvent)
{
    return recorder_l.Record(sink, pEvent);
}

// Registers the six handlers. Tests that expect kErrorEventUnknownSink rely on every other sink
// having no handler.
void registerAll()
{
    eventk_registerHandler(EventSinkNmtk, recordingHandler<EventSinkNmtk>);
    eventk_registerHandler(EventSinkDllk, recordingHandler<EventSinkDllk>);
    eventk_registerHandler(EventSinkDllkCal, recordingHandler<EventSinkDllkCal>);
    eventk_registerHandler(EventSinkErrk, recordingHandler<EventSinkErrk>);
    eventk_registerHandler(EventSinkPdokCal, recordingHandler<EventSinkPdokCal>);
    eventk_registerHandler(EventSinkTimesynck, recordingHandler<EventSinkTimesynck>);
}

// Registering nullptr removes a handler, so the next test does not find handlers left over from
// this one.
void unregisterAll()
{
    for (tEventSink sink : kHandledSinks)
        eventk_registerHandler(sink, nullptr);
}

using testsupport::makeEvent;

// One block read from the kernel-to-user queue: its header, the full byte size of the block, and
// every byte after the header taken as the argument.
struct ReadEvent
{
    tStackEvent header;
    std::size_t blockSize;
    std::vector<std::uint8_t> arg;
};

// Pops the next block into a stack buffer sized for the largest block. A read error and an empty
// queue (size 0) both give nullopt, so callers cannot tell them apart. A block of exactly
// sizeof(tStackEvent) bytes yields an empty arg.
std::optional<ReadEvent> takeUserEvent()
{
    alignas(8) std::uint8_t buffer[kEventMaxBlockSize];
    std::size_t size = 0;
    if (eventkcal_getEventCircbuf(kEventQueueKernelToUser, buffer, &size) != kErrorOk || size == 0)
        return std::nullopt;
    ReadEvent read;
    std::memcpy(&read.header, buffer, sizeof(tStackEvent));
    read.blockSize = size;
    read.arg.assign(buffer + sizeof(tStackEvent), buffer + size);
    return read;
}

// Queues without the thread: events are taken by hand.
class KernelQueues : public testing::Test
{
protected:
    // Sets up the three kernel-side queues without eventk_init, so no thread runs and tests
    // process or read each queue by hand. If an ASSERT fails here, the test stops before any
    // handler is registered.
    void SetUp() override
    {
        recorder_l.Reset();
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelToUser), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueUserToKernel), kErrorOk);
        ASSERT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelInternal), kErrorOk);
        registerAll();
    }

    // Undoes SetUp: handlers first, then queues. Initialising a queue that is still set up fails
    // with kErrorNoResource, so each exit here lets the next test's SetUp succeed.
    void TearDown() override
    {
        unregisterAll();
        eventkcal_exitQueueCircbuf(kEventQueueKernelToUser);
        eventkcal_exitQueueCircbuf(kEventQueueUserToKernel);
        eventkcal_exitQueueCircbuf(kEventQueueKernelInternal);
    }

    static std::uint32_t Count(tEventQueue queue) { return eventkcal_getEventCountCircbuf(queue); }

    // Expects exactly one error event from eventk in the queue to the user.
    static void ExpectErrorEvent(tPlkError code, std::vector<std::uint8_t> errorArg, bool last = true)
    {
        // Takes one block. Passing last=false lets a caller read a second error event straight
        // after, as the SoA test does.
        auto read = takeUserEvent();
        ASSERT_TRUE(read.has_value()) << "no error event";
        EXPECT_EQ(read->header.eventType, EventTypeError);
        EXPECT_EQ(read->header.eventSink, EventSinkApi);
        // Checks both the size declared in the header and the number of bytes actually read, so a
        // mismatch between the two shows up.
        ASSERT_EQ(read->header.eventArgSize, 8 + errorArg.size());
        ASSERT_EQ(read->arg.size(), 8 + errorArg.size());
        tEventError error = {};
        // Only the bytes that arrived are copied over a zeroed tEventError, so any error-argument
        // bytes that were not sent stay zero.
        std::memcpy(&error, read->arg.data(), read->arg.size());
        EXPECT_EQ(error.eventSource, EventSourceEventk);
        EXPECT_EQ(error.errorCode, code);
        EXPECT_EQ(std::vector<std::uint8_t>(error.aErrorArg, error.aErrorArg + errorArg.size()), errorArg);
        // With last set, a second block in the queue fails the test, so "exactly one" error event
        // is enforced.
        if (last)
        {
            EXPECT_FALSE(takeUserEvent().has_value()) << "more error events than expected";
        }
    }
};

// What must happen to a posted event: it is queued to the kernel-internal queue, queued to the
// user queue, or refused with kErrorEventUnknownSink and queued nowhere.
enum Route { ToKernel, ToUser, Refused };

TEST_F(KernelQueues, PostingRoutesBySink)
{
    // One entry per sink value, indexed by the sink number.
    const Route routes[] = {ToKernel, ToKernel, ToKernel, ToUser, ToKernel, ToKernel, ToUser,
                            ToKernel, ToUser, ToUser, ToUser, Refused, ToKernel, Refused,
                            Refused, ToUser, Refused, ToKernel, Refused, Refused};
    // Runs one step past the table. That extra step posts sink 255, which is outside the table and
    // must be refused.
    for (unsigned sink = 0; sink < std::size(routes) + 1; ++sink)
    {
        Route route = sink < std::size(routes) ? routes[sink] : Refused;
        unsigned postedSink = sink < std::size(routes) ? sink : 255;
        tStackEvent event = makeEvent(postedSink, EventTypeApiUserDef, nullptr, 0);
        // Counts are taken before and after each post, so each sink is judged only by what its own
        // post added while the queues fill over the loop.
        std::uint32_t kernelBefore = Count(kEventQueueKernelInternal);
        std::uint32_t userBefore = Count(kEventQueueKernelToUser);

        tPlkError ret = eventk_postEvent(&event);

        EXPECT_EQ(ret, route == Refused ? kErrorEventUnknownSink : kErrorOk) << "sink " << postedSink;
        EXPECT_EQ(Count(kEventQueueKernelInternal) - kernelBefore, route == ToKernel ? 1u : 0u)
            << "sink " << postedSink;
        EXPECT_EQ(Count(kEventQueueKernelToUser) - userBefore, route == ToUser ? 1u : 0u)
            << "sink " << postedSink;
    }
}

TEST_F(KernelQueues, ArgumentsTravelWholeAndAnEmptyOneAsNoPointer)
{
    std::vector<std::uint8_t> big(kEventMaxArgSize);
    // i*7 truncated to a byte gives bytes 0, 7, 14, ..., a pattern that differs from byte to byte,
    // so a shift or cut in the copy would show.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    tStackEvent withArg = makeEvent(EventSinkTimesynck, EventTypeSync, big.data(), kEventMaxArgSize);
    tStackEvent empty = makeEvent(EventSinkTimesynck, EventTypeSync, nullptr, 0);
    ASSERT_EQ(eventk_postEvent(&withArg), kErrorOk);
    ASSERT_EQ(eventk_postEvent(&empty), kErrorOk);

    // Two posts, then three process calls. The third finds the queue empty and still returns
    // kErrorOk, so processing an empty queue is not an error.
    EXPECT_EQ(eventkcal_processEventCircbuf(kEventQueueKernelInternal), kErrorOk);
    EXPECT_EQ(eventkcal_processEventCircbuf(kEventQueueKernelInternal), kErrorOk);
    EXPECT_EQ(eventkcal_processEventCircbuf(kEventQueueKernelInternal), kErrorOk) << "empty queue";
    ASSERT_EQ(recorder_l.Events().size(), 2u);
    EXPECT_EQ(recorder_l.Events()[0].argSize, kEventMaxArgSize);
    EXPECT_EQ(recorder_l.Events()[0].arg, big);
    EXPECT_EQ(recorder_l.Events()[1].argSize, 0u);
    // argPointerSet false shows that a zero-size argument reaches the handler as no pointer at
    // all, not as a pointer to zero bytes.
    EXPECT_FALSE(recorder_l.Events()[1].argPointerSet);

    // An event without argument is the bare 24-byte header in the queue.
    tStackEvent toUser = makeEvent(EventSinkNmtu, EventTypeTimer, nullptr, 0);
    ASSERT_EQ(eventk_postEvent(&toUser), kErrorOk);
    auto read = takeUserEvent();
    ASSERT_TRUE(read.has_value());
    // A block size equal to sizeof(tStackEvent) shows that nothing is stored after the header when
    // there is no argument.
    EXPECT_EQ(read->blockSize, sizeof(tStackEvent));
}

// Arguments that could never be delivered are refused when posted.
TEST_F(KernelQueues, UndeliverableArgumentsAreRefusedWhenPosted)
{
    // One byte over the largest argument an event may carry.
    std::vector<std::uint8_t> tooBig(kEventMaxArgSize + 1);
    tStackEvent oversize = makeEvent(EventSinkDllk, EventTypeDllkFillTx, tooBig.data(), kEventMaxArgSize + 1);
    tStackEvent sizeNoData = makeEvent(EventSinkDllk, EventTypeDllkFillTx, nullptr, 4);
    tStackEvent sizeNoDataToUser = makeEvent(EventSinkApi, EventTypeApiUserDef, nullptr, 4);

    // An oversized argument gets kErrorEventWrongSize. A nonzero size with a null pointer gets
    // kErrorEventPostError, whether the sink is in the kernel or bound for the user.
    EXPECT_EQ(eventk_postEvent(&oversize), kErrorEventWrongSize);
    EXPECT_EQ(eventk_postEvent(&sizeNoData), kErrorEventPostError);
    EXPECT_EQ(eventk_postEvent(&sizeNoDataToUser), kErrorEventPostError);
    // None of the refused posts left anything in either queue.
    EXPECT_EQ(Count(kEventQueueKernelInternal), 0u);
    EXPECT_EQ(Count(kEventQueueKernelToUser), 0u);
}

// One row of the handler-failure table: the sink, what its handler returns, whether an error event
// must follow, the single error-argument byte naming the source, and what eventk_process must
// return.
struct FailureCase
{
    tEventSink sink;
    tPlkError handlerResult;
    bool errorEvent;
    std::uint8_t sourceByte;
    tPlkError processResult;
};

TEST_F(KernelQueues, HandlerFailureBecomesAnErrorEventNamingTheModule)
{
    // The rows say this. An Nmtk failure is reported, yet eventk_process still returns kErrorOk.
    // The other sinks pass the handler's code on. DllkCal is reported under the Dllk source.
    // kErrorShutdown and kErrorEventUnknownSink from a handler come back without an error event,
    // and kErrorOk produces none.
    const FailureCase cases[] = {
        {EventSinkNmtk, kErrorGeneralError, true, EventSourceNmtk, kErrorOk},
        {EventSinkDllk, kErrorGeneralError, true, EventSourceDllk, kErrorGeneralError},
        {EventSinkDllkCal, kErrorInvalidNodeId, true, EventSourceDllk, kErrorInvalidNodeId},
        {EventSinkErrk, kErrorGeneralError, true, EventSourceErrk, kErrorGeneralError},
        {EventSinkPdokCal, kErrorGeneralError, true, EventSourcePdok, kErrorGeneralError},
        {EventSinkTimesynck, kErrorGeneralError, true, EventSourceTimesynck, kErrorGeneralError},
        {EventSinkDllk, kErrorShutdown, false, 0, kErrorShutdown},
        {EventSinkDllk, kErrorEventUnknownSink, false, 0, kErrorEventUnknownSink},
        {EventSinkErrk, kErrorOk, false, 0, kErrorOk},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sink " << int(c.sink) << " result " << c.handlerResult);
        // Reset for each row, so Events()[0] is this row's call and no earlier error result
        // lingers.
        recorder_l.Reset();
        recorder_l.SetResult(c.handlerResult);
        tStackEvent event = makeEvent(c.sink, EventTypeNmtEvent, nullptr, 0);

        // eventk_process calls the handler directly, bypassing the queues, so any error event it
        // raises is the only block in the user queue.
        EXPECT_EQ(eventk_process(&event), c.processResult);
        ASSERT_EQ(recorder_l.Events().size(), 1u);
        EXPECT_EQ(recorder_l.Events()[0].handlerSink, c.sink);
        // When an error event is expected, its one argument byte is the source id. Otherwise the
        // user queue must stay empty.
        if (c.errorEvent)
            ExpectErrorEvent(c.handlerResult, {c.sourceByte});
        else
            EXPECT_FALSE(takeUserEvent().has_value());
    }
}

TEST_F(KernelQueues, SinkWithoutHandlerReportsUnknownSink)
{
    // registerAll gives these sink numbers no handler. Each must fail and produce one error event
    // whose argument byte is the sink number itself, for example 11 gives {11}.
    for (unsigned sink : {0u, 5u, 3u, 11u})
    {
        SCOPED_TRACE(sink);
        tStackEvent event = makeEvent(sink, EventTypeSync, nullptr, 0);
        EXPECT_EQ(eventk_process(&event), kErrorEventUnknownSink);
        ExpectErrorEvent(kErrorEventUnknownSink, {static_cast<std::uint8_t>(sink)});
    }
    // Removing Errk's handler turns a registered sink into an unknown one. The empty recorder
    // afterwards shows no handler ran.
    eventk_registerHandler(EventSinkErrk, nullptr);
    tStackEvent event = makeEvent(EventSinkErrk, EventTypeDllError, nullptr, 0);
    EXPECT_EQ(eventk_process(&event), kErrorEventUnknownSink);
    ExpectErrorEvent(kErrorEventUnknownSink, {EventSinkErrk});
    EXPECT_TRUE(recorder_l.Events().empty());

    // Registering a handler for EventSinkApi is refused with kErrorInvalidInstanceParam.
    EXPECT_EQ(eventk_registerHandler(EventSinkApi, recordingHandler<EventSinkApi>),
              kErrorInvalidInstanceParam);
}

// An SoA NMT event goes first to the Nmtk handler and then to the Dllk handler. An SoC event goes
// to Nmtk only.
TEST_F(KernelQueues, SoaOfACnCycleGoesToNmtAndDll)
{
    const std::uint8_t soa = kNmtEventDllCeSoa;
    const std::uint8_t soc = kNmtEventDllCeSoc;
    tStackEvent soaEvent = makeEvent(EventSinkNmtk, EventTypeNmtEvent, &soa, 1);
    tStackEvent socEvent = makeEvent(EventSinkNmtk, EventTypeNmtEvent, &soc, 1);

    // Both handlers fail, so two error events appear, one per source, in call order, and
    // eventk_process returns the result of the second (Dllk) call.
    recorder_l.SetResult(kErrorGeneralError);
    EXPECT_EQ(eventk_process(&soaEvent), kErrorGeneralError) << "the DLL's result is returned";
    ASSERT_EQ(recorder_l.Events().size(), 2u);
    EXPECT_EQ(recorder_l.Events()[0].handlerSink, EventSinkNmtk);
    EXPECT_EQ(recorder_l.Events()[1].handlerSink, EventSinkDllk);
    // last=false because the Dllk error event still follows in the queue.
    ExpectErrorEvent(kErrorGeneralError, {EventSourceNmtk}, false);
    ExpectErrorEvent(kErrorGeneralError, {EventSourceDllk});
    recorder_l.Reset();

    EXPECT_EQ(eventk_process(&socEvent), kErrorOk);
    ASSERT_EQ(recorder_l.Events().size(), 1u);
    EXPECT_EQ(recorder_l.Events()[0].handlerSink, EventSinkNmtk);
}

TEST_F(KernelQueues, PostErrorKeepsAtMostEightArgumentBytes)
{
    // Twelve argument bytes, but only the first eight reach the error event. With a size of 3,
    // three bytes arrive. A null pointer with size 3 gives no argument bytes at all.
    const std::uint8_t arg[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(eventk_postError(EventSourceEventk, kErrorInvalidEvent, sizeof(arg), arg), kErrorOk);
    ExpectErrorEvent(kErrorInvalidEvent, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(eventk_postError(EventSourceEventk, kErrorInvalidEvent, 3, arg), kErrorOk);
    ExpectErrorEvent(kErrorInvalidEvent, {1, 2, 3});
    ASSERT_EQ(eventk_postError(EventSourceEventk, kErrorInvalidEvent, 3, nullptr), kErrorOk);
    ExpectErrorEvent(kErrorInvalidEvent, {});
}

// A block that no event reader can hold (written past the posting checks) is
// reported once and dropped, so that the queue goes on.
TEST_F(KernelQueues, UnreadableBlockIsReportedAndDropped)
{
    // Writes straight into the user-to-kernel ring, bypassing eventk_postEvent, which is the only
    // way to place a block larger than kEventMaxBlockSize in the queue.
    tCircBufInstance* userSide = nullptr;
    ASSERT_EQ(circbuf_connect(kCircBufIdUserToKernel, &userSide), kCircBufOk);
    std::vector<std::uint8_t> block(kEventMaxBlockSize + 4);
    ASSERT_EQ(circbuf_writeData(userSide, block.data(), block.size()), kCircBufOk);
    tStackEvent after = makeEvent(EventSinkDllk, EventTypeDllkFillTx, nullptr, 0);
    // A valid event placed right behind the bad block shows that processing carries on once the
    // bad block is dropped.
    ASSERT_EQ(circbuf_writeData(userSide, &after, sizeof(after)), kCircBufOk);
    circbuf_disconnect(userSide);

    // The first call meets the oversized block. It returns kErrorGeneralError and posts one
    // read-error event whose argument is kCircBufReadSizeTooSmall followed by three zero bytes.
    EXPECT_EQ(eventkcal_processEventCircbuf(kEventQueueUserToKernel), kErrorGeneralError);
    ExpectErrorEvent(kErrorEventReadError, {kCircBufReadSizeTooSmall, 0, 0, 0});
    // The second call processes the event that followed, reaching the Dllk handler once.
    EXPECT_EQ(eventkcal_processEventCircbuf(kEventQueueUserToKernel), kErrorOk);
    ASSERT_EQ(recorder_l.Events().size(), 1u);
    EXPECT_EQ(recorder_l.Events()[0].handlerSink, EventSinkDllk);
}

TEST_F(KernelQueues, QueueIdsOutsideTheKernelsAreRefused)
{
    tStackEvent event = makeEvent(EventSinkDllk, EventTypeSync, nullptr, 0);
    // None of these ids is one of the three kernel queues. All four calls must refuse them, and
    // the count reads 0.
    for (std::uint32_t queue : {3u, 4u, 5u, 200u})
    {
        auto id = static_cast<tEventQueue>(queue);
        EXPECT_EQ(eventkcal_postEventCircbuf(id, &event), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventkcal_processEventCircbuf(id), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventkcal_setSignalingCircbuf(id, nullptr), kErrorInvalidInstanceParam) << queue;
        EXPECT_EQ(eventkcal_getEventCountCircbuf(id), 0u) << queue;
    }
    // SetUp already set up this queue, so a second init fails with kErrorNoResource.
    EXPECT_EQ(eventkcal_initQueueCircbuf(kEventQueueKernelInternal), kErrorNoResource) << "already set up";
}

// The whole module with its thread.
class KernelThread : public testing::Test
{
protected:
    // Handlers are registered before eventk_init starts the thread, so no event can be processed
    // before its handler exists.
    void SetUp() override
    {
        recorder_l.Reset();
        registerAll();
        ASSERT_EQ(eventk_init(), kErrorOk);
    }

    // eventk_exit runs before unregisterAll, so the thread has stopped before the handlers are
    // removed.
    void TearDown() override
    {
        eventk_exit();
        unregisterAll();
    }

    // Each event carries a 4-byte sequence number as its argument to Nmtk, so Sequence() can show
    // the order in which events were processed.
    static void PostNmt(std::uint32_t seq)
    {
        tStackEvent event = makeEvent(EventSinkNmtk, EventTypeApiUserDef, &seq, sizeof(seq));
        ASSERT_EQ(eventk_postEvent(&event), kErrorOk);
    }

    // An argument shorter than 4 bytes copies only its own bytes into a zeroed seq. For example,
    // an empty argument reads as 0.
    static std::vector<std::uint32_t> Sequence()
    {
        std::vector<std::uint32_t> seqs;
        for (const Seen& s : recorder_l.Events())
        {
            std::uint32_t seq = 0;
            std::memcpy(&seq, s.arg.data(), std::min<std::size_t>(sizeof(seq), s.arg.size()));
            seqs.push_back(seq);
        }
        return seqs;
    }

    // Holds the thread inside the first event's handler.
    std::future<void> m_held;
    // HoldNext makes the next handler call block until Open is called. Its future becomes ready
    // once the thread is inside that handler.
    void CloseGate()
    {
        m_held = recorder_l.HoldNext();
    }
    // Waits up to 5 s until the thread is held, so events posted afterwards pile up in the queue
    // instead of being processed one at a time.
    void WaitUntilHeld()
    {
        ASSERT_EQ(m_held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
};

// More events than the semaphore can count arrive while the thread is busy;
// the thread must take all of them, in order, without further signals.
TEST_F(KernelThread, WakeUpTakesEveryWaitingEventInOrder)
{
    // Event 0 holds the thread. Events 1 to 300 are posted while it is held, and after Open all
    // 301 must arrive as 0..300 with no gaps.
    CloseGate();
    PostNmt(0);
    WaitUntilHeld();
    for (std::uint32_t seq = 1; seq <= 300; ++seq)
        PostNmt(seq);
    recorder_l.Open();

    ASSERT_TRUE(recorder_l.WaitFor(301)) << "processed " << recorder_l.Events().size();
    std::vector<std::uint32_t> expected(301);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(Sequence(), expected);
}

TEST_F(KernelThread, KernelQueueGoesBeforeTheUserQueue)
{
    CloseGate();
    PostNmt(0);
    WaitUntilHeld();

    // The user layer writes into ring 0 and signals the kernel semaphore.
    tCircBufInstance* userSide = nullptr;
    ASSERT_EQ(circbuf_connect(kCircBufIdUserToKernel, &userSide), kCircBufOk);
    std::uint32_t seq = 100;
    tStackEvent fromUser = makeEvent(EventSinkNmtk, EventTypeApiUserDef, nullptr, 0);
    // Header and sequence number go into one ring block in a single write, so the kernel reads
    // them as one event.
    ASSERT_EQ(circbuf_writeMultipleData(userSide, &fromUser, sizeof(fromUser), &seq, sizeof(seq)), kCircBufOk);
    tSemaphoreHdl kernelSem = nullptr;
    // Opens the kernel's named semaphore by name. The target tests show that opening an existing
    // one keeps its count. Releasing it once signals the kernel as the user layer would.
    ASSERT_EQ(target_createSemaphore(kEventSemNameKernel, 0, kEventSemaphoreMaxCount, &kernelSem), kErrorOk);
    target_releaseSemaphore(kernelSem);

    // Event 1 enters the kernel queue after the user event was already waiting. The order 0, 1,
    // 100 shows the kernel queue is emptied before the user queue is read.
    PostNmt(1);
    recorder_l.Open();
    ASSERT_TRUE(recorder_l.WaitFor(3));
    EXPECT_EQ(Sequence(), (std::vector<std::uint32_t>{0, 1, 100}));

    target_destroySemaphore(kernelSem);
    circbuf_disconnect(userSide);
}

TEST_F(KernelThread, HandlerFailureReachesTheUserQueue)
{
    // The Errk handler fails, so the thread must post an error event to the user queue and signal
    // the user semaphore.
    recorder_l.SetResult(kErrorGeneralError);
    tStackEvent event = makeEvent(EventSinkErrk, EventTypeDllError, nullptr, 0);
    ASSERT_EQ(eventk_postEvent(&event), kErrorOk);
    ASSERT_TRUE(recorder_l.WaitFor(1));

    tSemaphoreHdl userSem = nullptr;
    // Opens the user-side named semaphore. Waiting on it for up to 5000 ms succeeds only if eventk
    // released it when posting the error event.
    ASSERT_EQ(target_createSemaphore(kEventSemNameUser, 0, kEventSemaphoreMaxCount, &userSem), kErrorOk);
    EXPECT_TRUE(target_waitSemaphore(userSem, 5000)) << "the user side was not signalled";
    target_destroySemaphore(userSem);
    auto read = takeUserEvent();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header.eventType, EventTypeError);
}

// Two start/stop cycles. A second init while running is refused. Exit returns within a second and
// leaves as many named sync objects as before. Posting afterwards is refused because the queues
// are gone, and a second exit does nothing.
TEST(KernelThreadLifecycle, StopJoinsAndASecondStartWorks)
{
    recorder_l.Reset();
    registerAll();
    std::size_t objectsBefore = Quarvel::Platform::NamedSyncObjectCount();

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_EQ(eventk_init(), kErrorOk);
        EXPECT_EQ(eventk_init(), kErrorNoResource) << "already running";
        std::uint32_t seq = static_cast<std::uint32_t>(run);
        tStackEvent event = makeEvent(EventSinkNmtk, EventTypeApiUserDef, &seq, sizeof(seq));
        ASSERT_EQ(eventk_postEvent(&event), kErrorOk);
        // The recorder is not reset between runs, so run 0 waits for one event and run 1 for two.
        ASSERT_TRUE(recorder_l.WaitFor(static_cast<std::size_t>(run) + 1));

        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(eventk_exit(), kErrorOk);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(Quarvel::Platform::NamedSyncObjectCount(), objectsBefore) << "left behind after exit";
        EXPECT_EQ(eventk_postEvent(&event), kErrorInvalidInstanceParam) << "queues still there";
        EXPECT_EQ(eventk_exit(), kErrorOk) << "a second exit does nothing";
    }
    unregisterAll();
}

} // namespace

namespace
{

// The capture and timer threads outlive the event queues at shut-down; their
// posts must find no queue rather than a freed one.
TEST(KernelThreadLifecycle, PostingWhileStoppingIsRefusedNotUnsafe)
{
    recorder_l.Reset();
    registerAll();
    ASSERT_EQ(eventk_init(), kErrorOk);

    // The poster sets started after its first post returns, so exit is called only while posting
    // is under way.
    std::atomic<bool> started{false};
    std::thread poster([&] {
        std::uint32_t seq = 0;
        tStackEvent event = makeEvent(EventSinkDllk, EventTypeApiUserDef, &seq, sizeof(seq));
        // Posts until a post returns kErrorInvalidInstanceParam, which happens once exit has
        // removed the queues. Until then, only kErrorOk or kErrorEventPostError is accepted.
        for (;; ++seq)
        {
            tPlkError ret = eventk_postEvent(&event);
            started = true;
            if (ret == kErrorInvalidInstanceParam)
                break;
            ASSERT_TRUE(ret == kErrorOk || ret == kErrorEventPostError) << ret;
        }
    });
    while (!started.load())
        std::this_thread::yield();
    // Exit races with the poster. Joining before unregisterAll makes sure the poster has seen the
    // refusal before the handlers go.
    EXPECT_EQ(eventk_exit(), kErrorOk);
    poster.join();
    unregisterAll();
}

} // namespace
