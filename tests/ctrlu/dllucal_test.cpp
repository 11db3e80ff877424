// DLL user CAL (queues, configuration events, ASnd dispatch) and the
// IdentResponse / StatusResponse receivers behind it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stack/common/ami.h"
#include "stack/common/frame.h"
#include "stack/user/dllucal.h"
#include "stack/user/identu.h"
#include "stack/user/statusu.h"
#include "tests/ctrlu/ucaltest.h"

namespace ctrlutest
{
namespace
{

// Layout: EtherType big-endian at 12 and 13, message type at 14, destination (the MN) at 15,
// source at 16, service ID at 17, and from 18 the pattern i*7 modulo 256, so byte 20 holds 140;
// header bytes beyond size are left out, so a 17-byte frame has no service ID.
std::vector<std::uint8_t> asndFrame(std::uint8_t srcNode, std::uint8_t serviceId, std::size_t size,
                                    std::uint16_t etherType = kEtherTypePlk, std::uint8_t msgType = kMsgTypeAsnd)
{
    std::vector<std::uint8_t> frame(size);
    for (std::size_t i = 18; i < size; ++i)
        frame[i] = static_cast<std::uint8_t>(i * 7);
    if (size > 13)
        ami_setUint16Be(&frame[12], etherType);
    if (size > 14)
        frame[14] = msgType;
    if (size > 15)
        frame[15] = kNodeIdMn;
    if (size > 16)
        frame[16] = srcNode;
    if (size > 17)
        frame[17] = serviceId;
    return frame;
}

// Hands the frame straight to dllucal_process as a received ASnd, with the frame's length as the
// argument size; the event points into the vector's data.
tPlkError deliver(std::vector<std::uint8_t>& frame)
{
    tStackEvent event{};
    event.eventSink = EventSinkDlluCal;
    event.eventType = EventTypeAsndRx;
    event.eventArgSize = static_cast<std::uint32_t>(frame.size());
    event.pEventArg = frame.data();
    return dllucal_process(&event);
}

// Reports that no answer came from node for service, as a 2-byte argument.
tPlkError notReceived(std::uint8_t node, std::uint8_t service)
{
    std::uint8_t arg[2] = {node, service};
    tStackEvent event{};
    event.eventSink = EventSinkDlluCal;
    event.eventType = EventTypeASndNotRx;
    event.eventArgSize = sizeof(arg);
    event.pEventArg = arg;
    return dllucal_process(&event);
}

// What recordingHandler saw, stored globally because the handler gets no context.
struct Call
{
    std::uint32_t size;
    std::uint8_t node;
    std::uint8_t service;
};
std::vector<Call> calls_l;

// Node and service are read from the frame header, the size from the frame info.
tPlkError recordingHandler(const tFrameInfo* pFrameInfo)
{
    calls_l.push_back({pFrameInfo->frameSize, pFrameInfo->pFrame->srcNodeId, pFrameInfo->pFrame->data.asnd.serviceId});
    return kErrorOk;
}

class Dllucal : public UserLayer
{
protected:
    // The user layer is set up before dllucal_init, and TearDown exits in the reverse order.
    void SetUp() override
    {
        UserLayer::SetUp();
        calls_l.clear();
        ASSERT_EQ(dllucal_init(), kErrorOk);
    }
    void TearDown() override
    {
        dllucal_exit();
        UserLayer::TearDown();
    }
};

TEST_F(Dllucal, ServiceRegistrationPostsTheFilter)
{
    // An invalid service ID is refused and posts nothing to the kernel.
    EXPECT_EQ(dllucal_regAsndService(254, recordingHandler, kDllAsndFilterAny), kErrorDllInvalidAsndServiceId);
    EXPECT_TRUE(takeKernelEvents().empty());

    // Each accepted registration posts a filter event of service ID and filter byte; a null
    // handler posts kDllAsndFilterNone whatever filter was asked for.
    ASSERT_EQ(dllucal_regAsndService(5, recordingHandler, kDllAsndFilterLocal), kErrorOk);
    ASSERT_EQ(dllucal_regAsndService(6, nullptr, kDllAsndFilterAny), kErrorOk);
    auto events = takeKernelEvents();
    ASSERT_EQ(events.size(), 2u);
    for (const Posted& e : events)
    {
        EXPECT_EQ(e.sink, EventSinkDllkCal);
        EXPECT_EQ(e.type, EventTypeDllkServFilter);
    }
    EXPECT_EQ(events[0].arg, (std::vector<std::uint8_t>{5, kDllAsndFilterLocal}));
    EXPECT_EQ(events[1].arg, (std::vector<std::uint8_t>{6, kDllAsndFilterNone}));
}

TEST_F(Dllucal, AsyncFramesGoToTheirQueueAndWakeTheDll)
{
    struct Case
    {
        std::uint8_t priority;
        std::uint16_t etherType;
        tPlkError expected;
        // Index of the queue the frame should land in.
        int ring;   // -1: nothing queued
    };
    // The NMT priority queues even an IPv4 frame; the generic one refuses 0x0800 but takes the
    // POWERLINK type or 0, both into queue 1.
    const Case cases[] = {
        {kDllAsyncReqPrioNmt, 0x0800, kErrorOk, 0},   // NMT queue takes anything
        {kDllAsyncReqPrioGeneric, 0x0800, kErrorIllegalInstance, -1},
        {kDllAsyncReqPrioGeneric, kEtherTypePlk, kErrorOk, 1},
        {kDllAsyncReqPrioGeneric, 0x0000, kErrorOk, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "priority " << int(c.priority) << " type " << c.etherType);
        auto frame = asndFrame(kNodeIdMn, 0xA0, 60, c.etherType);
        tFrameInfo info{};
        info.frameSize = static_cast<std::uint32_t>(frame.size());
        info.pFrame = reinterpret_cast<tPlkFrame*>(frame.data());
        EXPECT_EQ(dllucal_sendAsyncFrame(&info, c.priority), c.expected);
        auto events = takeKernelEvents();
        // All three queues are checked, so a frame in the wrong queue fails the case.
        for (int ring = 0; ring < 3; ++ring)
        {
            auto blocks = queued(ring);
            EXPECT_EQ(blocks.size(), ring == c.ring ? 1u : 0u) << "ring " << ring;
            if (ring == c.ring && !blocks.empty())
            {
                EXPECT_EQ(blocks[0], frame);
            }
        }
        if (c.ring < 0)
        {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // Each queued frame posts one FillTx to the DLL kernel, carrying the priority byte.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].sink, EventSinkDllk);
        EXPECT_EQ(events[0].type, EventTypeDllkFillTx);
        EXPECT_EQ(events[0].arg, std::vector<std::uint8_t>{c.priority});
    }
}

TEST_F(Dllucal, ConfigurationCallsBecomeKernelEvents)
{
    tDllNodeInfo nodeInfo{1, 36, 36, 4000000};
    tDllNodeOpParam op{1, kDllNodeOpTypeSoftDelete};
    tDllConfigRecord config{};
    tDllIdentityRecord identity{};
    // A first argument of 3 is refused, while 1 is accepted below.
    EXPECT_EQ(dllucal_issueRequest(3, 1, 0xFF), kErrorDllInvalidParam);
    ASSERT_EQ(dllucal_issueRequest(1, 1, 0xFF), kErrorOk);
    ASSERT_EQ(dllucal_configNode(&nodeInfo), kErrorOk);
    ASSERT_EQ(dllucal_addNode(&op), kErrorOk);
    ASSERT_EQ(dllucal_deleteNode(&op), kErrorOk);
    ASSERT_EQ(dllucal_config(&config), kErrorOk);
    ASSERT_EQ(dllucal_setIdentity(&identity), kErrorOk);
    // One kernel event per call, in call order, with the argument size each carries.
    const std::array<std::pair<tEventType, std::size_t>, 6> expected = {{
        {EventTypeDllkIssueReq, 12}, {EventTypeDllkConfigNode, 12}, {EventTypeDllkAddNode, 8},
        {EventTypeDllkDelNode, 8}, {EventTypeDllkConfig, 72}, {EventTypeDllkIdentity, 144}}};
    auto events = takeKernelEvents();
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(events[i].sink, EventSinkDllkCal);
        EXPECT_EQ(events[i].type, expected[i].first);
        EXPECT_EQ(events[i].arg.size(), expected[i].second);
    }
    // The request's argument is three 4-byte fields holding 1, 1 and 0xFF, lowest byte first.
    EXPECT_EQ(events[0].arg, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0}));
}

TEST_F(Dllucal, ReceivedFramesReachTheHandlerOfTheirService)
{
    ASSERT_EQ(dllucal_regAsndService(1, recordingHandler, kDllAsndFilterAny), kErrorOk);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> frame;
        tPlkError expected;
        bool handled;
    };
    // Only a POWERLINK ASnd with a registered service reaches the handler; a wrong message type is
    // the only error, and a frame cut before byte 17 is dropped quietly.
    Case cases[] = {
        {"IdentResponse", asndFrame(1, 1, 176), kErrorOk, true},
        {"no handler for the service", asndFrame(1, 200, 60), kErrorOk, false},
        {"not POWERLINK", asndFrame(1, 1, 60, 0x0800), kErrorOk, false},
        {"not an ASnd", asndFrame(1, 1, 60, kEtherTypePlk, 4), kErrorInvalidOperation, false},
        {"cut before the service ID", asndFrame(1, 1, 17), kErrorOk, false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls_l.clear();
        EXPECT_EQ(deliver(c.frame), c.expected);
        EXPECT_EQ(calls_l.size(), c.handled ? 1u : 0u);
    }

    calls_l.clear();
    // For a registered service the handler is called with a frame of kDllucalNotReceivedFrameSize
    // from the silent node.
    EXPECT_EQ(notReceived(7, 1), kErrorOk);
    EXPECT_EQ(notReceived(7, 2), kErrorOk);   // nobody listens to service 2
    ASSERT_EQ(calls_l.size(), 1u);
    EXPECT_EQ(calls_l[0].size, kDllucalNotReceivedFrameSize);
    EXPECT_EQ(calls_l[0].node, 7);
    EXPECT_EQ(calls_l[0].service, 1);

    // An event type this module does not handle is refused with kErrorInvalidEvent.
    tStackEvent other{};
    other.eventType = EventTypeDllkConfig;
    EXPECT_EQ(dllucal_process(&other), kErrorInvalidEvent);
}

// --- IdentResponse and StatusResponse receivers ------------------------------

struct Answer
{
    unsigned node;
    // False when the callback got a null pointer, meaning no valid answer.
    bool data;
    std::vector<std::uint8_t> bytes;
};
std::vector<Answer> answers_l;

// Copies the whole struct so tests can compare it with the frame's service data.
tPlkError identCb(unsigned int nodeId, const tIdentResponse* p)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    answers_l.push_back({nodeId, p != nullptr,
                         p != nullptr ? std::vector<std::uint8_t>(b, b + sizeof(tIdentResponse))
                                      : std::vector<std::uint8_t>()});
    return kErrorOk;
}

// Copies the 54 bytes of a StatusResponse, as the network test's callback does.
tPlkError statusCb(unsigned int nodeId, const std::uint8_t* p)
{
    answers_l.push_back({nodeId, p != nullptr, p != nullptr ? std::vector<std::uint8_t>(p, p + 54)
                                                            : std::vector<std::uint8_t>()});
    return kErrorOk;
}

class Requests : public Dllucal
{
protected:
    void SetUp() override
    {
        Dllucal::SetUp();
        answers_l.clear();
        ASSERT_EQ(identu_init(), kErrorOk);
        ASSERT_EQ(statusu_init(), kErrorOk);
        // Discards what initialising posted, so each test sees only its own kernel events.
        takeKernelEvents();
    }
    void TearDown() override
    {
        identu_exit();
        statusu_exit();
        Dllucal::TearDown();
    }
};

TEST_F(Requests, IdentResponseIsStoredAsReceived)
{
    const tIdentResponse* pStored = nullptr;
    // Nodes 0 and 255 are invalid, and node 1 has nothing stored yet; the pointer stays null.
    EXPECT_EQ(identu_getIdentResponse(0, &pStored), kErrorInvalidNodeId);
    EXPECT_EQ(identu_getIdentResponse(255, &pStored), kErrorInvalidNodeId);
    EXPECT_EQ(identu_getIdentResponse(1, &pStored), kErrorInvalidOperation);
    EXPECT_EQ(pStored, nullptr);

    // An answer nobody asked for is ignored: no callback and nothing stored.
    auto unrequested = asndFrame(1, 1, 176);
    EXPECT_EQ(deliver(unrequested), kErrorOk);
    EXPECT_TRUE(answers_l.empty());
    EXPECT_EQ(identu_getIdentResponse(1, &pStored), kErrorInvalidOperation);

    ASSERT_EQ(identu_requestIdentResponse(1, identCb), kErrorOk);
    // A second request while the first is pending is refused and sends nothing.
    EXPECT_EQ(identu_requestIdentResponse(1, identCb), kErrorInvalidOperation);
    auto events = takeKernelEvents();
    ASSERT_EQ(events.size(), 1u);   // the refused second request sent nothing
    EXPECT_EQ(events[0].type, EventTypeDllkIssueReq);

    auto full = asndFrame(1, 1, 176);
    ASSERT_EQ(deliver(full), kErrorOk);
    ASSERT_EQ(identu_getIdentResponse(1, &pStored), kErrorOk);
    // The stored copy is bytes 18 to 175 of the frame, 158 bytes.
    const std::vector<std::uint8_t> expected(full.begin() + 18, full.end());
    EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pStored),
                                        reinterpret_cast<const std::uint8_t*>(pStored) + 158),
              expected);

    // A short one counts as no answer and keeps the stored copy.
    ASSERT_EQ(identu_requestIdentResponse(1, identCb), kErrorOk);
    // One byte short; byte 20 is changed so that a stored copy taken from this frame would show at
    // offset 2.
    auto shortFrame = asndFrame(1, 1, 175);
    shortFrame[20] = 0x99;
    ASSERT_EQ(deliver(shortFrame), kErrorOk);
    ASSERT_EQ(answers_l.size(), 2u);
    EXPECT_TRUE(answers_l[0].data);
    EXPECT_EQ(answers_l[0].bytes, expected);
    EXPECT_FALSE(answers_l[1].data);
    ASSERT_EQ(identu_getIdentResponse(1, &pStored), kErrorOk);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(pStored)[2], expected[2]);

    // The node itself (0) goes to the DLL without a waiting caller.
    EXPECT_EQ(identu_requestIdentResponse(0, identCb), kErrorOk);
    EXPECT_EQ(identu_requestIdentResponse(255, identCb), kErrorInvalidNodeId);
    ASSERT_EQ(identu_reset(), kErrorOk);
    EXPECT_EQ(identu_getIdentResponse(1, &pStored), kErrorInvalidOperation);
}

TEST_F(Requests, StatusResponseNeedsItsFullSize)
{
    struct Case
    {
        std::size_t size;
        bool data;
    };
    // 71 bytes is one short of a StatusResponse and gives no data; 72 gives the 54 bytes from
    // offset 18; the 18 case reports no answer through notReceived.
    for (Case c : {Case{71, false}, Case{72, true}, Case{18, false}})
    {
        SCOPED_TRACE(c.size);
        answers_l.clear();
        ASSERT_EQ(statusu_requestStatusResponse(1, statusCb), kErrorOk);
        auto frame = asndFrame(1, 2, c.size);
        if (c.size == 18)
            ASSERT_EQ(notReceived(1, 2), kErrorOk);
        else
            ASSERT_EQ(deliver(frame), kErrorOk);
        ASSERT_EQ(answers_l.size(), 1u);
        EXPECT_EQ(answers_l[0].data, c.data);
        if (c.data)
        {
            EXPECT_EQ(answers_l[0].bytes, std::vector<std::uint8_t>(frame.begin() + 18, frame.end()));
        }
    }
    // Frames from a node nobody waits for, or from no valid node, change nothing.
    auto stray = asndFrame(0, 2, 72);
    EXPECT_EQ(deliver(stray), kErrorOk);
    EXPECT_EQ(statusu_requestStatusResponse(1, statusCb), kErrorOk);
    EXPECT_EQ(statusu_requestStatusResponse(1, statusCb), kErrorInvalidOperation);
    EXPECT_EQ(statusu_reset(), kErrorOk);
    EXPECT_EQ(statusu_requestStatusResponse(1, statusCb), kErrorOk);
}

} // namespace
} // namespace ctrlutest
