// NMT user module: what each state reported by the kernel makes it do.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "stack/common/ami.h"
#include "stack/user/dllucal.h"
#include "stack/user/nmtu.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"
#include "stack/user/timeru.h"
#include "tests/ctrlu/ucaltest.h"

namespace ctrlutest
{
namespace
{

// This is the value stateChangeCb returns to nmtu. SetUp sets it back to kErrorOk so that one
// test's rejection cannot affect the next.
tPlkError callbackAnswer_l = kErrorOk;

// Answers kErrorOk to every call, giving obdu_init a callback that never reports an error.
tPlkError noObdCallback(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}
// Holds every change handed to the callback, in order of arrival, and is cleared in SetUp.
std::vector<tEventNmtStateChange> changes_l;

// Records the change first and then answers with callbackAnswer_l, so a test chooses the reply
// nmtu sees.
tPlkError stateChangeCb(tEventNmtStateChange change)
{
    changes_l.push_back(change);
    return callbackAnswer_l;
}

// Adds the object dictionary, user timers and nmtu on top of UserLayer's rings and the stopped
// event thread.
class Nmtu : public UserLayer
{
protected:
    void SetUp() override
    {
        UserLayer::SetUp();
        // The OD is created before obdu_init reads it, and the node id is set as the MN's.
        ASSERT_EQ(obdcreate_initObd(&obdParam_), kErrorOk);
        ASSERT_EQ(obdu_init(&obdParam_, noObdCallback), kErrorOk);
        ASSERT_EQ(obdu_setNodeId(kNodeIdMn, kObdNodeIdHardware), kErrorOk);
        // timeru is started before nmtu_init because the waiting states arm user timers.
        ASSERT_EQ(timeru_init(), kErrorOk);
        ASSERT_EQ(nmtu_init(), kErrorOk);
        ASSERT_EQ(nmtu_registerStateChangeCb(stateChangeCb), kErrorOk);
        // Shared state is reset here, after registration, so every test starts with an accepting
        // callback and no recorded changes.
        callbackAnswer_l = kErrorOk;
        changes_l.clear();
    }
    void TearDown() override
    {
        // Modules are shut down in the reverse order of SetUp.
        nmtu_exit();
        timeru_exit();
        obdu_exit();
        UserLayer::TearDown();
    }

    // Builds a state-change event as the kernel would send it and hands it straight to
    // nmtu_processEvent, returning its result. The change lives on the stack only for the duration
    // of the call. The old state and the event default to 0.
    tPlkError report(std::uint16_t newState, std::uint16_t oldState = 0, std::uint8_t event = 0)
    {
        tEventNmtStateChange change{newState, oldState, event, {}};
        tStackEvent ev{};
        ev.eventSink = EventSinkNmtu;
        ev.eventType = EventTypeNmtStateChange;
        ev.eventArgSize = sizeof(change);
        ev.pEventArg = &change;
        return nmtu_processEvent(&ev);
    }

    // NMT events posted to the kernel (as posts or timer expiries), in order.
    static std::vector<unsigned> nmtEvents(const std::vector<Posted>& events)
    {
        // Keeps only events bound for EventSinkNmtk. A one-byte NMT event arg gives its event
        // code. A 16-byte timer arg gives 0x100 OR'd with the little-endian 32-bit value at byte
        // 8, which the tests compare with the event the timer was armed for. So a timer expiry can
        // never match a direct post.
        std::vector<unsigned> out;
        for (const Posted& e : events)
        {
            if (e.sink != EventSinkNmtk)
                continue;
            if (e.type == EventTypeNmtEvent && e.arg.size() == 1)
                out.push_back(e.arg[0]);
            else if (e.type == EventTypeTimer && e.arg.size() == 16)
                out.push_back(0x100 | ami_getUint32Le(&e.arg[8]));   // marks a timer
        }
        return out;
    }

    // A member so that it outlives SetUp, once obdcreate_initObd has filled it and obdu_init has
    // taken it.
    tObdInitParam obdParam_{};
};

TEST_F(Nmtu, StatesThatAdvanceOnTheirOwnPostTheirFollowUp)
{
    std::uint32_t zero = 0;
    // With 0x1F89/3 at zero, PreOperational1 posts its event directly instead of arming a timer.
    // The table can therefore check it without waiting.
    ASSERT_EQ(obdu_writeEntry(0x1F89, 3, &zero, 4), kErrorOk);
    struct Case
    {
        std::uint16_t state;
        std::vector<unsigned> posted;
    };
    // An empty list means the state posts nothing and waits for something else to move it on.
    const Case cases[] = {
        {kNmtGsInitialising, {kNmtEventEnterResetApp}},
        {kNmtGsResetApplication, {kNmtEventEnterResetCom}},
        {kNmtGsResetCommunication, {kNmtEventEnterResetConfig}},
        {kNmtGsResetConfiguration, {kNmtEventEnterMsNotActive}},
        {kNmtMsPreOperational1, {kNmtEventTimerMsPreOp2}},   // 0x1F89/3 = 0: at once
        {kNmtMsPreOperational2, {}},
        {kNmtMsOperational, {}},
        {kNmtCsPreOperational2, {kNmtEventEnterReadyToOperate}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.state);
        EXPECT_EQ(report(c.state), kErrorOk);
        // Draining the ring in every case keeps each case's events apart from the next case's.
        EXPECT_EQ(nmtEvents(takeKernelEvents()), c.posted);
        EXPECT_EQ(nmtu_getNmtState(), c.state);
    }
    // An unknown state is refused.
    EXPECT_EQ(report(0x0123), kErrorNmtInvalidState);
    tStackEvent wrong{};
    // An event of the wrong type, with the sink left at zero, is refused as an invalid event.
    wrong.eventType = EventTypeNmtEvent;
    EXPECT_EQ(nmtu_processEvent(&wrong), kErrorNmtInvalidEvent);
    // Exactly one callback call beyond the cases comes from the two refused inputs.
    EXPECT_EQ(changes_l.size(), std::size(cases) + 1);
}

TEST_F(Nmtu, CallbackAnswerHoldsOrFails)
{
    callbackAnswer_l = kErrorReject;
    // The reject answer still gives kErrorOk, but no follow-up such as EnterResetConfig is posted.
    EXPECT_EQ(report(kNmtGsResetCommunication, kNmtGsResetApplication, kNmtEventEnterResetCom), kErrorOk);
    EXPECT_TRUE(takeKernelEvents().empty());
    ASSERT_EQ(changes_l.size(), 1u);
    EXPECT_EQ(changes_l[0].newNmtState, kNmtGsResetCommunication);
    EXPECT_EQ(changes_l[0].oldNmtState, kNmtGsResetApplication);
    EXPECT_EQ(changes_l[0].nmtEvent, kNmtEventEnterResetCom);

    callbackAnswer_l = kErrorNoResource;
    // Any other error the callback returns is passed back unchanged, and again nothing is posted.
    EXPECT_EQ(report(kNmtGsResetCommunication), kErrorNoResource);
    EXPECT_TRUE(takeKernelEvents().empty());
}

TEST_F(Nmtu, TimersOfTheWaitingStatesExpireAsNmtEvents)
{
    std::uint32_t waitUs = 1500;   // rounds up to 2 ms
    // Subindex 1 drives the wait of both NotActive states, and subindex 3 drives the wait of
    // PreOperational1.
    ASSERT_EQ(obdu_writeEntry(0x1F89, 1, &waitUs, 4), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F89, 3, &waitUs, 4), kErrorOk);
    struct Case
    {
        std::uint16_t state;
        unsigned event;
    };
    for (Case c : {Case{kNmtMsNotActive, kNmtEventTimerMsPreOp1}, Case{kNmtMsPreOperational1, kNmtEventTimerMsPreOp2},
                   Case{kNmtRmsNotActive, kNmtEventTimerMsPreOp1}})
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.state);
        ASSERT_EQ(report(c.state), kErrorOk);
        std::vector<unsigned> seen;
        // Polls for up to 200 × 5 ms = 1 s, stopping at the first NMT event. Exactly one event,
        // tagged as a timer, is expected.
        for (int i = 0; i < 200 && seen.empty(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seen = nmtEvents(takeKernelEvents());
        }
        EXPECT_EQ(seen, std::vector<unsigned>{0x100 | c.event});
    }
    // A state change deletes a running timer: its event never comes.
    ASSERT_EQ(report(kNmtMsNotActive), kErrorOk);
    // NotActive has just armed its 2 ms timer, and leaving the state must delete it.
    ASSERT_EQ(report(kNmtMsPreOperational2), kErrorOk);
    // 30 ms is far beyond the 2 ms wait, so a surviving timer would have expired by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(nmtEvents(takeKernelEvents()).empty());
}

TEST_F(Nmtu, ResetConfigurationConfiguresTheAssignedCns)
{
    struct Assign
    {
        unsigned node;
        std::uint32_t assignment;
    };
    // Node 4 has bit 0 clear and node 2 has bit 8 set. By the comment below, neither of these is
    // configured.
    for (Assign a : {Assign{1, 0x00000003}, Assign{2, 0x00000103}, Assign{3, 0x00000001}, Assign{4, 0x00000002}})
        ASSERT_EQ(obdu_writeEntry(0x1F81, a.node, &a.assignment, 4), kErrorOk);
    // These limits are written only for node 1, so node 3 keeps zeros. The PRes limit of 36 is not
    // written here and comes from the OD.
    std::uint16_t limit = 40;
    std::uint32_t timeout = 4000000;
    ASSERT_EQ(obdu_writeEntry(0x1F8B, 1, &limit, 2), kErrorOk);
    ASSERT_EQ(obdu_writeEntry(0x1F92, 1, &timeout, 4), kErrorOk);

    ASSERT_EQ(report(kNmtGsResetConfiguration), kErrorOk);
    auto events = takeKernelEvents();
    std::vector<tDllNodeInfo> nodes;
    // Config-node events are picked by type and exact size, then copied bytewise because the arg
    // buffer may not be aligned for tDllNodeInfo.
    for (const Posted& e : events)
        if (e.type == EventTypeDllkConfigNode && e.arg.size() == sizeof(tDllNodeInfo))
        {
            tDllNodeInfo info{};
            std::memcpy(&info, e.arg.data(), sizeof(info));
            nodes.push_back(info);
        }
    // Node 2 is asynchronous-only and node 4 does not exist: neither is configured.
    ASSERT_EQ(nodes.size(), 2u);
    // Nodes arrive in ascending node-id order.
    EXPECT_EQ(nodes[0].nodeId, 1u);
    EXPECT_EQ(nodes[0].preqPayloadLimit, 40);
    EXPECT_EQ(nodes[0].presPayloadLimit, 36);
    EXPECT_EQ(nodes[0].presTimeoutNs, 4000000u);
    EXPECT_EQ(nodes[1].nodeId, 3u);
    EXPECT_EQ(nodes[1].preqPayloadLimit, 0);
    EXPECT_EQ(nodes[1].presTimeoutNs, 0u);
    // After configuring, ResetConfiguration still posts its follow-up, as in the first test.
    EXPECT_EQ(nmtEvents(events), std::vector<unsigned>{kNmtEventEnterMsNotActive});
}

} // namespace
} // namespace ctrlutest
