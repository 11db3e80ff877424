/*
 * Drives the MN's user-layer NMT module on the real object dictionary against a fake stack. SetUp
 * resets the fake world and the static recorders, builds the OD with node 1 as a mandatory CN, and
 * initialises the module with two static callbacks; these record node and boot events and answer
 * from nodeAnswers and bootAnswer. The helpers play the CNs (calling the IdentRequest and
 * StatusRequest callbacks parked in fake::w), the DLL (events handed straight to
 * nmtmnu_processEvent) and the timer thread (firing timers the module registered). The boot
 * helpers build on each other in order: bootToConfigured, then bootToPreOperational2InCycle, then
 * bootToOperational.
 */
#include "nmtmn/nmtmnfixture.h"

#include <cstring>

#include "stack/common/ami.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

// The recorders are static because the module's callbacks are plain functions, so SetUp must clear
// them or one test's events would show up in the next.
std::vector<NodeEventRec> NmtMnTest::nodeEvents;
std::vector<BootEventRec> NmtMnTest::bootEvents;
std::map<tNmtNodeEvent, tPlkError> NmtMnTest::nodeAnswers;
tPlkError NmtMnTest::bootAnswer = kErrorOk;

namespace
{
tPlkError noObdCallback(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}
} // namespace

void NmtMnTest::SetUp()
{
    fake::reset();
    nodeEvents.clear();
    bootEvents.clear();
    nodeAnswers.clear();
    bootAnswer = kErrorOk;
    framesReported = 0;
    g_plink_skip_diagnostic_node = 1;
    ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
    ASSERT_EQ(obdu_init(&initParam, noObdCallback), kErrorOk);
    ASSERT_EQ(obdu_setNodeId(kNodeIdMn, kObdNodeIdSoftware), kErrorOk);
    writeU32(0x1006, 0, 40000);          // 40 ms cycle: 200 ms status request delay
    writeU32(0x1F81, 1, 0x0000000B);     // node 1: exists, CN, mandatory
    writeU32(0x1F89, 2, 0);              // no MN-state timer
    writeU32(0x1F89, 4, 5000000);        // ReadyToOperate within 5 s
    ASSERT_EQ(nmtmnu_init(cbNodeEvent, cbBootEvent), kErrorOk);
    // Checks that nmtmnu_init registered nmtmnu_processEvent with the fake stack as the MN's event
    // handler.
    ASSERT_EQ(fake::w.nmtMnuHandler, nmtmnu_processEvent);
}

void NmtMnTest::TearDown()
{
    nmtmnu_exit();
    obdu_exit();
}

// Each node event is recorded first; the answer is then looked up by event, so a test can make the
// application reject one kind of event by putting an error in nodeAnswers, while every other event
// gets kErrorOk.
tPlkError NmtMnTest::cbNodeEvent(std::uint32_t nodeId, tNmtNodeEvent event, tNmtState state,
                                 std::uint16_t errorCode, bool)
{
    nodeEvents.push_back({nodeId, event, state, errorCode});
    auto it = nodeAnswers.find(event);
    return (it == nodeAnswers.end()) ? kErrorOk : it->second;
}

tPlkError NmtMnTest::cbBootEvent(tNmtBootEvent event, tNmtState state, std::uint16_t)
{
    bootEvents.push_back({event, state});
    return bootAnswer;
}

void NmtMnTest::writeU32(std::uint32_t index, std::uint32_t subIndex, std::uint32_t value)
{
    ASSERT_EQ(obdu_writeEntry(index, subIndex, &value, sizeof(value)), kErrorOk)
        << std::hex << index << "/" << subIndex;
}

void NmtMnTest::writeU8(std::uint32_t index, std::uint32_t subIndex, std::uint8_t value)
{
    ASSERT_EQ(obdu_writeEntry(index, subIndex, &value, sizeof(value)), kErrorOk);
}

std::uint8_t NmtMnTest::readU8(std::uint32_t index, std::uint32_t subIndex)
{
    std::uint8_t value = 0;
    tObdSize size = 1;
    EXPECT_EQ(obdu_readEntry(index, subIndex, &value, &size), kErrorOk);
    return value;
}

// The fake's MN state is set before the callback runs, so it already equals newNmtState while the
// module handles the change; oldNmtState takes the state it had before.
tPlkError NmtMnTest::enter(tNmtState state, tNmtEvent event)
{
    tEventNmtStateChange change{};
    change.oldNmtState = fake::w.mnState;
    change.newNmtState = state;
    change.nmtEvent = event;
    fake::w.mnState = state;
    return nmtmnu_cbNmtStateChange(change);
}

tPlkError NmtMnTest::identResponse(std::uint32_t nodeId, std::uint8_t nmtStatus,
                                   std::uint32_t deviceType, std::uint32_t featureFlags)
{
    // Clearing the parked callback before calling it means a second answer to the same request
    // fails with kErrorGeneralError, and the callback is free to park a new request for the node.
    tIdentuCbResponse cb = fake::w.identWaiting[nodeId];
    EXPECT_NE(cb, nullptr) << "no IdentRequest waits for node " << nodeId;
    if (cb == nullptr)
        return kErrorGeneralError;
    fake::w.identWaiting[nodeId] = nullptr;
    tIdentResponse response{};
    response.nmtStatus = nmtStatus;
    ami_setUint32Le(&response.deviceType, deviceType);
    ami_setUint32Le(&response.featureFlags, featureFlags);
    return cb(nodeId, &response);
}

tPlkError NmtMnTest::noIdentResponse(std::uint32_t nodeId)
{
    tIdentuCbResponse cb = fake::w.identWaiting[nodeId];
    EXPECT_NE(cb, nullptr);
    if (cb == nullptr)
        return kErrorGeneralError;
    fake::w.identWaiting[nodeId] = nullptr;
    // A null response is how a node that stayed silent reaches the callback.
    return cb(nodeId, nullptr);
}

tPlkError NmtMnTest::statusResponse(std::uint32_t nodeId, std::uint8_t nmtStatus)
{
    tStatusuCbResponse cb = fake::w.statusWaiting[nodeId];
    EXPECT_NE(cb, nullptr) << "no StatusRequest waits for node " << nodeId;
    if (cb == nullptr)
        return kErrorGeneralError;
    fake::w.statusWaiting[nodeId] = nullptr;
    // The buffer is 54 bytes (72 - 18), all zero but byte 2, which carries the NMT status, e.g.
    // 0x5D in bootToPreOperational2InCycle.
    std::uint8_t data[72 - 18] = {};
    data[2] = nmtStatus;
    return cb(nodeId, data);
}

tPlkError NmtMnTest::noStatusResponse(std::uint32_t nodeId)
{
    tStatusuCbResponse cb = fake::w.statusWaiting[nodeId];
    EXPECT_NE(cb, nullptr);
    if (cb == nullptr)
        return kErrorGeneralError;
    fake::w.statusWaiting[nodeId] = nullptr;
    return cb(nodeId, nullptr);
}

tPlkError NmtMnTest::event(tEventType type, const void* pArg, std::uint32_t size)
{
    tStackEvent ev{};
    ev.eventType = type;
    ev.eventSink = EventSinkNmtMnu;
    ev.eventArgSize = size;
    ev.pEventArg = const_cast<void*>(pArg);
    return nmtmnu_processEvent(&ev);
}

tPlkError NmtMnTest::reportSent(std::size_t frameIndex)
{
    // Copying the frame keeps the event argument valid even if handling it appends to sentFrames;
    // at() fails on an index past the frames sent.
    std::vector<std::uint8_t> frame = fake::w.sentFrames.at(frameIndex);
    return event(EventTypeNmtMnuNmtCmdSent, frame.data(), static_cast<std::uint32_t>(frame.size()));
}

tPlkError NmtMnTest::reportAllSent()
{
    tPlkError ret = kErrorOk;
    // The size is read on every pass, so frames the module sends while earlier ones are reported
    // are reported too; on the first error the loop stops, with framesReported already past the
    // failed frame.
    while (framesReported < fake::w.sentFrames.size() && ret == kErrorOk)
        ret = reportSent(framesReported++);
    return ret;
}

tPlkError NmtMnTest::nodeAdded(std::uint32_t nodeId)
{
    return event(EventTypeNmtMnuNodeAdded, &nodeId, sizeof(nodeId));
}

tPlkError NmtMnTest::heartbeat(std::uint32_t nodeId, tNmtState state, std::uint16_t errorCode)
{
    tHeartbeatEvent hb{nodeId, state, errorCode};
    return event(EventTypeHeartbeat, &hb, sizeof(hb));
}

tPlkError NmtMnTest::fireArg(std::uint32_t argument)
{
    tTimerEventArg arg{};
    arg.argument = argument;
    return event(EventTypeTimer, &arg, sizeof(arg));
}

tPlkError NmtMnTest::fire(std::uint32_t nodeId, std::uint32_t kind)
{
    // Handle 0 means no running timer matches the node and kind; the timer is erased before it
    // fires, so the module may start a new one of the same kind.
    tTimerHdl hdl = fake::findTimer(nodeId, kind);
    EXPECT_NE(hdl, 0u) << "no timer " << std::hex << kind << " for node " << std::dec << nodeId;
    if (hdl == 0)
        return kErrorGeneralError;
    std::uint32_t argument = fake::w.timers[hdl].argument;
    fake::w.timers.erase(hdl);
    return fireArg(argument);
}

// Node 1 is found in PreOp1: its IdentRequest timer fires and it answers with status 0x1D.
void NmtMnTest::bootToConfigured()
{
    ASSERT_EQ(enter(kNmtGsResetConfiguration), kErrorOk);
    ASSERT_EQ(enter(kNmtMsNotActive), kErrorOk);
    ASSERT_EQ(enter(kNmtMsPreOperational1, kNmtEventTimerMsPreOp1), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgIdentReq), kErrorOk);
    ASSERT_EQ(identResponse(1, 0x1D), kErrorOk);
}

void NmtMnTest::bootToPreOperational2InCycle()
{
    bootToConfigured();
    ASSERT_EQ(enter(kNmtMsPreOperational2, kNmtEventAllMandatoryCNIdent), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgStateMon), kErrorOk);
    ASSERT_EQ(statusResponse(1, 0x5D), kErrorOk);
    ASSERT_EQ(nodeAdded(1), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
}

void NmtMnTest::bootToOperational()
{
    bootToPreOperational2InCycle();
    ASSERT_EQ(heartbeat(1, kNmtCsReadyToOperate), kErrorOk);
    ASSERT_EQ(enter(kNmtMsReadyToOperate, kNmtEventEnterReadyToOperate), kErrorOk);
    ASSERT_EQ(fire(1, kMnuTimerArgLonger), kErrorOk);
    ASSERT_EQ(enter(kNmtMsOperational, kNmtEventEnterMsOperational), kErrorOk);
    ASSERT_EQ(reportAllSent(), kErrorOk);
    ASSERT_EQ(heartbeat(1, kNmtCsOperational), kErrorOk);
}

// Byte 15 holds the destination, byte 18 the command id and bytes 20 to 51 the 32 data bytes; a
// frame shorter than 52 bytes gives a zeroed command with no data.
SentCommand command(const std::vector<std::uint8_t>& frame)
{
    SentCommand cmd{};
    if (frame.size() < 52)
        return cmd;
    cmd.dest = frame[15];
    cmd.command = frame[18];
    cmd.data.assign(frame.begin() + 20, frame.begin() + 52);
    return cmd;
}

// One id per sent frame, in send order; a frame of 18 bytes or fewer yields 0.
std::vector<std::uint8_t> commandIds()
{
    std::vector<std::uint8_t> ids;
    for (const auto& frame : fake::w.sentFrames)
        ids.push_back(frame.size() > 18 ? frame[18] : 0);
    return ids;
}
