// Boot-up of node 1 through its events and timers: node states, node and
// boot events, error codes of a device that misbehaves.
#include "nmtmn/nmtmnfixture.h"

namespace
{

using W = fake::World;

// Node events the fixture recorded for one node, reduced to event and state, in arrival order.
std::vector<std::pair<tNmtNodeEvent, tNmtState>> eventsOf(std::uint32_t nodeId)
{
    std::vector<std::pair<tNmtNodeEvent, tNmtState>> events;
    for (const NodeEventRec& rec : NmtMnTest::nodeEventsView())
        if (rec.nodeId == nodeId)
            events.emplace_back(rec.event, rec.state);
    return events;
}

} // namespace

TEST_F(NmtMnTest, GoodBootRaisesNodeAndBootEventsInOrder)
{
    // After bootToOperational the state monitor timer is fired and node 1 answers 0xFD, the value
    // 0x1F8E/1 and 0x1F8F/1 then hold.
    bootToOperational();
    ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
    ASSERT_EQ(statusResponse(1, 0xFD), kErrorOk);

    using E = std::pair<tNmtNodeEvent, tNmtState>;
    EXPECT_EQ(eventsOf(1), (std::vector<E>{{kNmtNodeEventNmtState, kNmtCsPreOperational1},
                                           {kNmtNodeEventFound, kNmtCsPreOperational1},
                                           {kNmtNodeEventCheckConf, kNmtCsPreOperational1},
                                           {kNmtNodeEventNmtState, kNmtCsPreOperational2},
                                           {kNmtNodeEventNmtState, kNmtCsReadyToOperate},
                                           {kNmtNodeEventNmtState, kNmtCsOperational}}));
    // Each boot event is paired with the MN state it arrived in.
    ASSERT_EQ(bootEvents.size(), 4u);
    const std::pair<tNmtBootEvent, tNmtState> expectedBoot[] = {
        {kNmtBootEventBootStep1Finished, kNmtMsPreOperational1},
        {kNmtBootEventBootStep2Finished, kNmtMsPreOperational2},
        {kNmtBootEventCheckComFinish, kNmtMsReadyToOperate},
        {kNmtBootEventOperational, kNmtMsOperational}};
    for (std::size_t i = 0; i < bootEvents.size(); i++)
    {
        EXPECT_EQ(bootEvents[i].event, expectedBoot[i].first) << i;
        EXPECT_EQ(bootEvents[i].state, expectedBoot[i].second) << i;
    }
    // One NMT event per completed step is raised towards the MN state machine.
    EXPECT_EQ(fake::w.nmtEvents, (std::vector<tNmtEvent>{kNmtEventAllMandatoryCNIdent,
                                                         kNmtEventEnterReadyToOperate,
                                                         kNmtEventEnterMsOperational}));
    // Broadcast reset at pre-operational 1, EnableReadyToOperate once the DLL
    // added the node, StartNode at operational.
    ASSERT_EQ(fake::w.sentFrames.size(), 3u);
    EXPECT_EQ(command(fake::w.sentFrames[0]).dest, 255);
    EXPECT_EQ(command(fake::w.sentFrames[0]).command, 0x28);
    EXPECT_EQ(command(fake::w.sentFrames[1]).dest, 1);
    EXPECT_EQ(command(fake::w.sentFrames[1]).command, 0x24);
    EXPECT_EQ(command(fake::w.sentFrames[2]).dest, 1);
    EXPECT_EQ(command(fake::w.sentFrames[2]).command, 0x21);
    EXPECT_EQ(fake::w.sentFrames[0][17], kAsndServiceNmtCommand);
    ASSERT_EQ(fake::w.added.size(), 1u);
    EXPECT_EQ(fake::w.added[0].nodeId, 1u);
    EXPECT_EQ(fake::w.added[0].opNodeType, kDllNodeOpTypeIsochronous);
    // 0x1F8E/240 is the MN's own entry; it too reads 0xFD.
    EXPECT_EQ(readU8(0x1F8E, 1), 0xFD);
    EXPECT_EQ(readU8(0x1F8F, 1), 0xFD);
    EXPECT_EQ(readU8(0x1F8E, 240), 0xFD);
    // aNodeInfo[0] is the entry node 1 uses throughout these tests.
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeOperational);
    ASSERT_FALSE(fake::w.posted.empty());
    // The first posted event starts the reduced cycle in the DLL.
    EXPECT_EQ(fake::w.posted[0].type, EventTypeDllkStartReducedCycle);
    EXPECT_EQ(fake::w.posted[0].sink, EventSinkDllk);
}

TEST_F(NmtMnTest, TimersFollowTheCycleAndBootTime)
{
    ASSERT_EQ(enter(kNmtGsResetConfiguration), kErrorOk);
    EXPECT_EQ(nmtMnuInstance_g.statusRequestDelay, 200u);    // 5 cycles of 40 ms
    EXPECT_EQ(nmtMnuInstance_g.timeoutCheckCom, 200u);
    EXPECT_EQ(nmtMnuInstance_g.timeoutReadyToOp, 5000u);
    // Written before pre-operational 1 so that the MN-state timer is started with it.
    writeU32(0x1F89, 2, 1500);
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    // The MN-state timer: 1500 us truncated to 1 ms, argument 0.
    ASSERT_NE(nmtMnuInstance_g.timerHdlNmtState, 0u);
    EXPECT_EQ(fake::w.timers[nmtMnuInstance_g.timerHdlNmtState].timeoutMs, 1u);
    EXPECT_EQ(fake::w.timers[nmtMnuInstance_g.timerHdlNmtState].argument, 0u);
    // Firing that timer asks nobody yet: no IdentRequest goes out until the queued frames are
    // reported sent.
    EXPECT_EQ(fireArg(0), kErrorOk);
    EXPECT_TRUE(fake::w.identRequests.empty());

    ASSERT_EQ(reportAllSent(), kErrorOk);
    tTimerHdl hdl = fake::findTimer(1, kMnuTimerArgIdentReq);
    ASSERT_NE(hdl, 0u);
    // The IdentRequest timer runs for statusRequestDelay, 200 ms, and 0x1F8F/1 holds 0x1C, the
    // value other tests expect alongside kNmtCsNotActive.
    EXPECT_EQ(fake::w.timers[hdl].timeoutMs, 200u);
    EXPECT_EQ(readU8(0x1F8F, 1), 0x1C);
}

TEST_F(NmtMnTest, StaleTimerIsDropped)
{
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    ASSERT_EQ(reportSent(0), kErrorOk);
    std::uint32_t oldArg = fake::w.timers[fake::findTimer(1, kMnuTimerArgIdentReq)].argument;
    ASSERT_EQ(reportSent(0), kErrorOk);      // the same command again restarts the timer
    std::uint32_t newArg = fake::w.timers[fake::findTimer(1, kMnuTimerArgIdentReq)].argument;
    EXPECT_NE(oldArg, newArg);
    // The two arguments differ only in bits 8 to 15, so the node and timer kind stay the same
    // while the expiry of the replaced timer can be told apart.
    EXPECT_EQ(oldArg & 0xFFFF00FF, newArg & 0xFFFF00FF);

    // The stale expiry is ignored; only the current one sends an IdentRequest to node 1.
    EXPECT_EQ(fireArg(oldArg), kErrorOk);
    EXPECT_TRUE(fake::w.identRequests.empty());
    EXPECT_EQ(fireArg(newArg), kErrorOk);
    EXPECT_EQ(fake::w.identRequests, std::vector<std::uint32_t>{1});
}

struct WrongStateCase
{
    const char* name;
    bool fInPreOp2;             // checked by a StatusResponse in MN pre-operational 2
    std::uint8_t reported;
    std::uint32_t reportedType;
    tNmtState errorState;       // state in the Error node event
    std::uint16_t errorCode;
    std::uint8_t currentAfter;  // 0x1F8E/1 afterwards
};

TEST_F(NmtMnTest, WrongStateIsReportedAndResetOnlyWhenTheApplicationAgrees)
{
    // Each case runs once with the application rejecting the Error node event and once agreeing.
    // The device-type case reports 0x000F0191 against the 0x191 written to 0x1F84/1; the other
    // IdentResponse case reports the matching 0x191.
    const WrongStateCase cases[] = {
        {"PreOp2 reported in MN PreOp1", false, 0x5D, 0, kNmtCsPreOperational2, 0x8480, 0x5D},
        {"device type differs", false, 0x1D, 0x000F0191, kNmtCsNotActive, 0x8422, 0x1C},
        {"generic state in PreOp2", true, 0x79, 0, kNmtGsResetConfiguration, 0x8480, 0x1D},
        {"undefined state in PreOp2", true, 0x42, 0, kNmtStateInvalid, 0x8480, 0x1D},
    };
    for (const WrongStateCase& c : cases)
        for (tPlkError answer : {kErrorReject, kErrorOk})
        {
            SCOPED_TRACE(std::string(c.name) + (answer == kErrorOk ? ", answered 0" : ", answered 10"));
            // TearDown then SetUp gives each run a fresh fixture and stack state.
            TearDown();
            SetUp();
            nodeAnswers[kNmtNodeEventError] = answer;
            if (c.fInPreOp2)
            {
                bootToConfigured();
                ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
                ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
                // The boot's earlier events are cleared so that nodeEvents[0] is the one caused by
                // the StatusResponse.
                nodeEvents.clear();
                ASSERT_EQ(statusResponse(1, c.reported), kErrorOk);
            }
            else
            {
                writeU32(0x1F84, 1, 0x00000191);
                ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
                ASSERT_EQ(reportAllSent(), kErrorOk);
                ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
                ASSERT_EQ(identResponse(1, c.reported, c.reportedType ? c.reportedType : 0x191), kErrorOk);
            }
            ASSERT_FALSE(nodeEvents.empty());
            EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
            EXPECT_EQ(nodeEvents[0].state, c.errorState);
            EXPECT_EQ(nodeEvents[0].errorCode, c.errorCode);
            EXPECT_EQ(readU8(0x1F8E, 1), c.currentAfter);
            // A changed CN state is shown at once; a generic or undefined one is not.
            bool fShown = (c.errorState & 0xFF00) == 0x0100 && c.currentAfter != 0x1C;
            // Worked: the first case (CN state, 0x5D left in 0x1F8E/1) expects two events; the
            // device-type case is a CN state but leaves 0x1C, and the last two have no 0x01 high
            // byte, so one each.
            EXPECT_EQ(nodeEvents.size(), fShown ? 2u : 1u);
            EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeUnknown);

            const auto& last = fake::w.sentFrames.back();
            // The reset to node 1 goes out only when the application answered kErrorOk, and it
            // carries the error code low byte first: 0x8480 gives 0x80, 0x84.
            bool fReset = command(last).dest == 1 && command(last).command == 0x28;
            EXPECT_EQ(fReset, answer == kErrorOk);
            if (fReset)
            {
                EXPECT_EQ(command(last).data[0], c.errorCode & 0xFF);
                EXPECT_EQ(command(last).data[1], c.errorCode >> 8);
            }
            // Pre-operational 1 cases raise no boot event; pre-operational 2 cases already had one
            // from bootToConfigured.
            EXPECT_TRUE(bootEvents.empty() || c.fInPreOp2);
        }
}

TEST_F(NmtMnTest, SilentDeviceIsReportedNotActiveOnce)
{
    nodeAnswers[kNmtNodeEventError] = kErrorReject;
    bootToConfigured();
    // The device resets and then stays silent.
    ASSERT_EQ(nmtmnu_requestNmtCommand(1, kNmtCmdResetNode, nullptr, 0), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    nodeEvents.clear();
    std::size_t requests = fake::w.identRequests.size();
    ASSERT_EQ(noIdentResponse(1), kErrorOk);
    ASSERT_EQ(noIdentResponse(1), kErrorOk);
    // Asked again at once in pre-operational 1.
    EXPECT_EQ(fake::w.identRequests.size(), requests + 2);
    // Though the node missed twice, it is reported once, as a state event to not active with
    // 0xF001 in the error code's place.
    ASSERT_EQ(nodeEvents.size(), 1u);
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventNmtState);
    EXPECT_EQ(nodeEvents[0].state, kNmtCsNotActive);
    EXPECT_EQ(nodeEvents[0].errorCode, 0xF001);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeUnknown);
    EXPECT_EQ(readU8(0x1F8E, 1), 0x1C);
}

TEST_F(NmtMnTest, MissingStatusResponseIsAnError)
{
    nodeAnswers[kNmtNodeEventError] = kErrorReject;
    bootToConfigured();
    nodeEvents.clear();
    ASSERT_EQ(noStatusResponse(1), kErrorOk);
    // Unlike a missed IdentResponse, a missed StatusResponse raises an Error event (0xF002) before
    // the not-active state event.
    ASSERT_EQ(nodeEvents.size(), 2u);
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
    EXPECT_EQ(nodeEvents[0].errorCode, 0xF002);
    EXPECT_EQ(nodeEvents[1].event, kNmtNodeEventNmtState);
    EXPECT_EQ(nodeEvents[1].state, kNmtCsNotActive);
    EXPECT_EQ(readU8(0x1F8E, 1), 0x1C);
}

// The application refuses the reset after a missed StatusResponse: the node
// was told nothing, so the MN must go on asking it, in pre-operational 1 at
// once after every answer or miss, later by the StatusRequest timer. The
// error is reported once, not once per miss.
struct KeepAskingCase
{
    const char* name;
    bool fInPreOp2;
};

TEST_F(NmtMnTest, NodeWhoseResetWasRefusedIsStillAsked)
{
    const KeepAskingCase cases[] = {
        {"MN in pre-operational 1", false},
        {"MN in pre-operational 2, node out of the cycle", true},
    };
    for (const KeepAskingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        nodeAnswers[kNmtNodeEventError] = kErrorReject;
        bootToConfigured();
        if (c.fInPreOp2)
        {
            ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
            ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
        }
        // The next StatusRequest for node 1 has gone out (or is due by timer).
        auto askedAgain = [&]() -> bool {
            // In pre-operational 1 a new StatusRequest must already be pending; in pre-operational
            // 2 the StatReq timer must exist, and firing it must leave one pending.
            if (!c.fInPreOp2)
                return fake::w.statusWaiting[1] != nullptr;
            if (fake::findTimer(1, kMnuTimerArgStatReq) == 0)
                return false;
            return fire(1, kMnuTimerArgStatReq) == kErrorOk && fake::w.statusWaiting[1] != nullptr;
        };
        // The node answers with the state matching the MN's phase: 0x5D in pre-operational 2, 0x1D
        // in pre-operational 1.
        const std::uint8_t answer = c.fInPreOp2 ? 0x5D : 0x1D;
        std::size_t sent = fake::w.sentFrames.size();
        nodeEvents.clear();

        ASSERT_EQ(noStatusResponse(1), kErrorOk);
        EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeUnknown);
        EXPECT_TRUE(askedAgain()) << "after the missed StatusResponse";
        ASSERT_EQ(noStatusResponse(1), kErrorOk);
        EXPECT_TRUE(askedAgain()) << "after a second miss";
        ASSERT_EQ(statusResponse(1, answer), kErrorOk);
        EXPECT_TRUE(askedAgain()) << "after the node answered again";
        ASSERT_EQ(statusResponse(1, answer), kErrorOk);
        EXPECT_TRUE(askedAgain()) << "after its next answer";

        // No reset went out, and one error came for the whole run of misses.
        EXPECT_EQ(fake::w.sentFrames.size(), sent);
        std::size_t errors = 0;
        for (const NodeEventRec& e : nodeEvents)
            errors += e.event == kNmtNodeEventError ? 1 : 0;
        EXPECT_EQ(errors, 1u);
        ASSERT_FALSE(nodeEvents.empty());
        EXPECT_EQ(nodeEvents[0].errorCode, 0xF002);
        // The answering node is shown in its state again.
        EXPECT_EQ(readU8(0x1F8E, 1), answer);
    }
}

TEST_F(NmtMnTest, NodeWhoseResetWasSentIsAskedByIdentRequestOnly)
{
    bootToConfigured();   // the application agrees to the reset
    ASSERT_EQ(noStatusResponse(1), kErrorOk);
    // With the reset accepted, no StatusRequest stays pending, and once the frames are reported
    // sent node 1 is waited for by the IdentRequest timer alone.
    const auto& last = fake::w.sentFrames.back();
    EXPECT_EQ(command(last).command, 0x28);
    EXPECT_EQ(fake::w.statusWaiting[1], nullptr);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    EXPECT_NE(fake::findTimer(1, kMnuTimerArgIdentReq), 0u);
    EXPECT_EQ(fake::w.statusWaiting[1], nullptr);
}

TEST_F(NmtMnTest, NoReadyToOperateInTimeResetsTheNode)
{
    bootToConfigured();
    ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
    ASSERT_EQ(statusResponse(1, 0x5D), kErrorOk);
    ASSERT_EQ(nodeAdded(1), kErrorOk);
    // Once the node is added, the wait for ReadyToOperate runs on the longer timer for
    // timeoutReadyToOp, 5000 ms.
    tTimerHdl hdl = fake::findTimer(1, kMnuTimerArgLonger);
    ASSERT_NE(hdl, 0u);
    EXPECT_EQ(fake::w.timers[hdl].timeoutMs, 5000u);
    nodeEvents.clear();
    ASSERT_EQ(fire(1, kMnuTimerArgLonger), kErrorOk);
    ASSERT_EQ(nodeEvents.size(), 2u);
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
    EXPECT_EQ(nodeEvents[0].state, kNmtCsNotActive);
    // Its expiry gives 0x8430 in both events and a reset carrying 0x30, 0x84.
    EXPECT_EQ(nodeEvents[0].errorCode, 0x8430);
    EXPECT_EQ(nodeEvents[1].event, kNmtNodeEventNmtState);
    EXPECT_EQ(nodeEvents[1].errorCode, 0x8430);
    EXPECT_EQ(readU8(0x1F8E, 1), 0x1C);
    SentCommand last = command(fake::w.sentFrames.back());
    EXPECT_EQ(last.command, 0x28);
    EXPECT_EQ(last.data[0], 0x30);
    EXPECT_EQ(last.data[1], 0x84);
}

TEST_F(NmtMnTest, WrongStateRightAfterACommandWaitsForTheStateMonitor)
{
    bootToConfigured();
    ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
    nodeEvents.clear();
    // Still pre-operational 1 while the MN expects pre-operational 2.
    ASSERT_EQ(heartbeat(1, kNmtCsPreOperational1), kErrorOk);
    // The early heartbeat raises nothing; the wrong state is only judged from the StatusResponse
    // that follows the state monitor timer, giving 0x8480.
    EXPECT_TRUE(nodeEvents.empty());
    ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
    ASSERT_EQ(statusResponse(1, 0x1D), kErrorOk);
    ASSERT_FALSE(nodeEvents.empty());
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
    EXPECT_EQ(nodeEvents[0].errorCode, 0x8480);
}

TEST_F(NmtMnTest, BootEventAnsweredRejectIsNotRaisedAgainInTheSameState)
{
    // Rejecting BootStep1Finished keeps the MN state machine from being sent any NMT event.
    bootAnswer = kErrorReject;
    bootToConfigured();
    ASSERT_EQ(bootEvents.size(), 1u);
    EXPECT_TRUE(fake::w.nmtEvents.empty());
    // The device resets and is identified again.
    ASSERT_EQ(nmtmnu_requestNmtCommand(1, kNmtCmdResetNode, nullptr, 0), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    ASSERT_EQ(identResponse(1, 0x1D), kErrorOk);
    // Identified again in the same MN state, the node becomes Configured but no second boot event
    // is raised.
    EXPECT_EQ(bootEvents.size(), 1u);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeConfigured);
}

TEST_F(NmtMnTest, HandlerThatFailedPartWayRaisesNoBootEvent)
{
    ASSERT_EQ(enter(kNmtGsResetConfiguration), kErrorOk);
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    // The fake's status answer makes the handler fail part way; that error is returned, and
    // neither a boot nor an NMT event follows.
    fake::w.statusAnswer = kErrorDllAsyncTxBufferFull;
    EXPECT_EQ(identResponse(1, 0x1D), kErrorDllAsyncTxBufferFull);
    EXPECT_TRUE(bootEvents.empty());
    EXPECT_TRUE(fake::w.nmtEvents.empty());
}

TEST_F(NmtMnTest, DiagnosticNodeJoinsOnlyWhenNotSkipped)
{
    // With 1, node 253 is left out (one signalled node, no IdentRequest timer for 253); with 0 it
    // joins (two, with the timer). Node 1 stays the only mandatory node.
    for (std::uint8_t skip : {1, 0})
    {
        SCOPED_TRACE(skip);
        TearDown();
        SetUp();
        g_plink_skip_diagnostic_node = skip;
        ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
        ASSERT_EQ(reportAllSent(), kErrorOk);
        std::uint32_t mandatory = 0, signal = 0;
        std::uint16_t flags = 0;
        ASSERT_EQ(nmtmnu_getDiagnosticInfo(&mandatory, &signal, &flags), kErrorOk);
        EXPECT_EQ(mandatory, 1u);
        EXPECT_EQ(signal, skip ? 1u : 2u);
        EXPECT_EQ(fake::findTimer(253, kMnuTimerArgIdentReq) != 0, skip == 0);
    }
}

TEST_F(NmtMnTest, ConfigurationThroughNodeCommands)
{
    // The configuration manager holds the node and drives it by node commands.
    nodeAnswers[kNmtNodeEventCheckConf] = kErrorReject;
    nodeAnswers[kNmtNodeEventUpdateConf] = kErrorReject;
    bootToConfigured();
    // With both configuration events rejected, node 1 stops at SwChecked and no boot event is
    // raised.
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeSwChecked);
    EXPECT_TRUE(bootEvents.empty());

    // triggerStateChange only posts the command to the MNU sink; the test delivers the posted
    // argument through event() to run it.
    auto nodeCommand = [&](tNmtNodeCommand cmd) {
        ASSERT_EQ(nmtmnu_triggerStateChange(1, cmd), kErrorOk);
        const fake::Posted& posted = fake::w.posted.back();
        ASSERT_EQ(posted.type, EventTypeNmtMnuNodeCmd);
        ASSERT_EQ(posted.sink, EventSinkNmtMnu);
        ASSERT_EQ(event(EventTypeNmtMnuNodeCmd, posted.arg.data(), posted.arg.size()), kErrorOk);
    };
    auto reidentify = [&] {
        ASSERT_EQ(reportAllSent(), kErrorOk);
        ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
        ASSERT_EQ(identResponse(1, 0x1D), kErrorOk);
    };
    nodeCommand(kNmtNodeCommandConfRestored);
    // ConfRestored leads to the 0x28 reset and, after re-identification, to UpdateConf; ConfReset
    // sends 0x2A and leads to ConfDone, Configured and the single BootStep1Finished.
    EXPECT_EQ(command(fake::w.sentFrames.back()).command, 0x28);
    // A StatusRequest still queued goes unanswered by the node resetting as
    // told, before the command's sent event arrives: no error.
    nodeEvents.clear();
    ASSERT_EQ(noStatusResponse(1), kErrorOk);
    for (const auto& nodeEvent : nodeEvents)
        EXPECT_NE(nodeEvent.event, kNmtNodeEventError) << std::hex << nodeEvent.errorCode;
    reidentify();
    EXPECT_EQ(nodeEvents.back().event, kNmtNodeEventUpdateConf);
    nodeCommand(kNmtNodeCommandConfReset);
    EXPECT_EQ(command(fake::w.sentFrames.back()).command, 0x2A);
    reidentify();
    EXPECT_EQ(nodeEvents.back().event, kNmtNodeEventConfDone);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeConfigured);
    ASSERT_EQ(bootEvents.size(), 1u);
    EXPECT_EQ(bootEvents[0].event, kNmtBootEventBootStep1Finished);

    EXPECT_EQ(nmtmnu_triggerStateChange(0, kNmtNodeCommandBoot), kErrorInvalidNodeId);
    EXPECT_EQ(nmtmnu_triggerStateChange(255, kNmtNodeCommandBoot), kErrorInvalidNodeId);
}

// A held node reaches pre-operational 2 in the cycle and gets no
// EnableReadyToOperate: the hold outlasts the MN's reset and the node's new
// IdentResponse, a release sends nothing, and a new stack has forgotten it.
TEST_F(NmtMnTest, HeldBootStep2SendsNoEnableReadyToOperate)
{
    // Unlike the previous test, the command goes straight to event() without triggerStateChange.
    auto nodeCommand = [&](tNmtNodeCommand cmd) {
        tNmtMnuNodeCmd arg{1, cmd};
        ASSERT_EQ(event(EventTypeNmtMnuNodeCmd, &arg, sizeof(arg)), kErrorOk);
    };
    // Set before the boot, the hold keeps node 1 in the cycle but withholds EnableReadyToOperate
    // (0x24): only the reset 0x28 appears, and a release sends nothing by itself.
    nodeCommand(kNmtNodeCommandHoldBootStep2);
    bootToPreOperational2InCycle();
    EXPECT_EQ(commandIds(), std::vector<std::uint8_t>{0x28});
    EXPECT_EQ(fake::findTimer(1, kMnuTimerArgLonger), 0u) << "no ReadyToOperate time-out either";
    EXPECT_NE(nmtMnuInstance_g.aNodeInfo[0].flags & kMnuNodeFlagIsochron, 0);
    EXPECT_EQ(readU8(0x1F8E, 1), 0x5D);
    nodeCommand(kNmtNodeCommandReleaseBootStep2);
    EXPECT_EQ(commandIds(), std::vector<std::uint8_t>{0x28});

    nodeCommand(kNmtNodeCommandHoldBootStep2);
    // After exit and init, the fixture's frame record, reported count and MN state are reset so
    // that the second boot is compared from zero; the new stack holds nothing, so 0x24 follows.
    nmtmnu_exit();
    ASSERT_EQ(nmtmnu_init(cbNodeEvent, cbBootEvent), kErrorOk);
    fake::w.sentFrames.clear();
    framesReported = 0;
    fake::w.mnState = kNmtGsInitialising;
    bootToPreOperational2InCycle();
    EXPECT_EQ(commandIds(), (std::vector<std::uint8_t>{0x28, 0x24}));
}

TEST_F(NmtMnTest, ConfigurationErrorResetsTheNode)
{
    nodeAnswers[kNmtNodeEventCheckConf] = kErrorReject;
    bootToConfigured();
    nodeEvents.clear();
    // ConfErr raises 0x8428 and resets the node with 0x28, 0x84 as data.
    tNmtMnuNodeCmd cmd{1, kNmtNodeCommandConfErr};
    ASSERT_EQ(event(EventTypeNmtMnuNodeCmd, &cmd, sizeof(cmd)), kErrorOk);
    ASSERT_EQ(nodeEvents.size(), 2u);
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
    EXPECT_EQ(nodeEvents[0].errorCode, 0x8428);
    EXPECT_EQ(nodeEvents[1].state, kNmtCsNotActive);
    SentCommand last = command(fake::w.sentFrames.back());
    EXPECT_EQ(last.command, 0x28);
    EXPECT_EQ(last.data[0], 0x28);
    EXPECT_EQ(last.data[1], 0x84);
}

TEST_F(NmtMnTest, EventsBeforePreOperational1AndUnknownEvents)
{
    // Before pre-operational 1 a heartbeat raises no node event; Sync is refused as an event, and
    // init is refused without a node-event callback.
    ASSERT_EQ(enter(kNmtMsNotActive), kErrorOk);
    EXPECT_EQ(heartbeat(1, kNmtCsOperational), kErrorOk);
    EXPECT_TRUE(nodeEvents.empty());
    EXPECT_EQ(event(EventTypeSync, nullptr, 0), kErrorNmtInvalidEvent);
    EXPECT_EQ(nmtmnu_init(nullptr, cbBootEvent), kErrorNmtInvalidParam);
}

TEST_F(NmtMnTest, StartAllAtOnceSendsOneBroadcast)
{
    // With this 0x1F80 value the nodes are started by one broadcast StartNode (0x21 to 255)
    // instead of one per node.
    writeU32(0x1F80, 0, 0x00000802);
    bootToOperational();
    std::vector<std::pair<int, int>> starts;
    for (const auto& frame : fake::w.sentFrames)
        if (command(frame).command == 0x21)
            starts.emplace_back(command(frame).dest, command(frame).command);
    EXPECT_EQ(starts, (std::vector<std::pair<int, int>>{{255, 0x21}}));
}

TEST_F(NmtMnTest, HeartbeatWithAnErrorResetsTheNode)
{
    bootToOperational();
    nodeEvents.clear();
    // The DLL lost the node's PRes: it reports the node not active.
    ASSERT_EQ(heartbeat(1, kNmtCsNotActive, 0x8243), kErrorOk);
    // The heartbeat's error code is reported as is and sent with the reset low byte first: 0x8243
    // gives 0x43, 0x82; the node drops back to Unknown.
    ASSERT_EQ(nodeEvents.size(), 2u);
    EXPECT_EQ(nodeEvents[0].event, kNmtNodeEventError);
    EXPECT_EQ(nodeEvents[0].errorCode, 0x8243);
    EXPECT_EQ(nodeEvents[1].state, kNmtCsNotActive);
    SentCommand last = command(fake::w.sentFrames.back());
    EXPECT_EQ(last.command, 0x28);
    EXPECT_EQ(last.data[0], 0x43);
    EXPECT_EQ(last.data[1], 0x82);
    EXPECT_EQ(nmtMnuInstance_g.aNodeInfo[0].nodeState, kMnuNodeUnknown);
}
