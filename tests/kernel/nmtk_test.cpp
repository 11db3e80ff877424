// NMT kernel state machine: sequences of events and the changes they announce.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernelfakes.h"
#include "stack/kernel/nmtk.h"

namespace
{

// Holds the three fields of an announced NMT state change that the tests compare. operator== lets
// EXPECT_EQ compare whole vectors, and operator<< prints each change as new/old/event in hex on
// failure.
struct tChange
{
    std::uint16_t newState;
    std::uint16_t oldState;
    std::uint8_t nmtEvent;
    bool operator==(const tChange& o) const
    {
        return newState == o.newState && oldState == o.oldState && nmtEvent == o.nmtEvent;
    }
};

std::ostream& operator<<(std::ostream& os, const tChange& c)
{
    return os << std::hex << c.newState << "/" << c.oldState << "/" << int(c.nmtEvent);
}

// Hands the event straight to nmtk_process rather than to a queue, so the state has already
// changed, or not, when it returns. The argument points at the parameter, which lives for the
// duration of the call.
tPlkError sendNmtEvent(std::uint8_t nmtEvent)
{
    tStackEvent event{};
    event.eventType = EventTypeNmtEvent;
    event.eventSink = EventSinkNmtk;
    event.eventArgSize = 1;
    event.pEventArg = &nmtEvent;
    return nmtk_process(&event);
}

// Changes announced to the NMT user module since the last reset of the fakes.
std::vector<tChange> announced()
{
    std::vector<tChange> changes;
    for (const tPostedEvent& e : kernelFakes_posted(EventSinkNmtu, EventTypeNmtStateChange))
    {
        tEventNmtStateChange c;
        // Each recorded argument is copied into tEventNmtStateChange, sizeof of it bytes from the
        // start of the recorded bytes, before its three fields are taken.
        std::memcpy(&c, e.arg.data(), sizeof(c));
        changes.push_back({c.newNmtState, c.oldNmtState, c.nmtEvent});
    }
    return changes;
}

// Event paths starting from the state after nmtk_init. The MN and CN paths differ only in their
// last event, and the longer paths below are built by appending to these.
const std::vector<std::uint8_t> kToMsNotActive = {0x10, 0x20, 0x21, 0x23, 0x25};
const std::vector<std::uint8_t> kToCsNotActive = {0x10, 0x20, 0x21, 0x23, 0x24};

// a is taken by value, so appending to it leaves the constant on the left unchanged.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::uint8_t> kToMsPreOp1 = kToMsNotActive + std::vector<std::uint8_t>{0x27};
const std::vector<std::uint8_t> kToMsPreOp2 = kToMsPreOp1 + std::vector<std::uint8_t>{0x29, 0x2A};
const std::vector<std::uint8_t> kToMsOperational = kToMsPreOp2 + std::vector<std::uint8_t>{0x2B, 0x2C};
const std::vector<std::uint8_t> kToCsPreOp2 = kToCsNotActive + std::vector<std::uint8_t>{0x07, 0x07};

class NmtkTest : public ::testing::Test
{
protected:
    // The fakes are reset before nmtk_init, so whatever init records is the only thing in them.
    void SetUp() override
    {
        kernelFakes_reset();
        nmtk_init();
    }

    void walk(const std::vector<std::uint8_t>& events)
    {
        // The ASSERT stops the walk at the first refused event. Resetting the fakes afterwards,
        // even for an empty path, leaves announced() and dllStateChanges holding only what the
        // events after the path cause.
        for (std::uint8_t e : events)
            ASSERT_EQ(sendNmtEvent(e), kErrorOk) << "event " << int(e);
        kernelFakes_reset();
    }
};

TEST_F(NmtkTest, MnBootUpAnnouncesEachChangeToDllThenUser)
{
    for (std::uint8_t e : kToMsPreOp1)
        ASSERT_EQ(sendNmtEvent(e), kErrorOk);
    // Each change's old state is the previous change's new state, starting from 0x0000 after
    // nmtk_init. The DLL must see the same new states, in the same order, as the user module.
    std::vector<tChange> expected = {
        {0x0019, 0x0000, 0x10}, {0x0029, 0x0019, 0x20}, {0x0039, 0x0029, 0x21},
        {0x0079, 0x0039, 0x23}, {0x021C, 0x0079, 0x25}, {0x021D, 0x021C, 0x27},
    };
    EXPECT_EQ(announced(), expected);
    ASSERT_EQ(fakes_g.dllStateChanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(fakes_g.dllStateChanges[i].newNmtState, expected[i].newState);
}

struct tSequenceCase
{
    const char* name;
    std::vector<std::uint8_t> path;     // reaches the start state
    std::vector<std::uint8_t> events;
    std::uint16_t finalState;
    std::vector<tChange> changes;
};

TEST_F(NmtkTest, SequenceTable)
{
    // A case with no expected changes is an event that must be ignored in that state. The two
    // PreOp2 cases show that both events are needed: the timer alone stays at 0x021D, and with
    // both, one change is announced naming whichever event came second. The CN handshake cases
    // behave the same way with 0x15 and 0x2B.
    const std::vector<tSequenceCase> cases = {
        {"cycle error in MsOperational", kToMsOperational, {0x28}, 0x021D, {{0x021D, 0x02FD, 0x28}}},
        {"PreOp2 timer then all CNs identified", kToMsPreOp1, {0x29, 0x2A}, 0x025D, {{0x025D, 0x021D, 0x2A}}},
        {"all CNs identified then PreOp2 timer", kToMsPreOp1, {0x2A, 0x29}, 0x025D, {{0x025D, 0x021D, 0x29}}},
        {"PreOp2 timer alone", kToMsPreOp1, {0x29}, 0x021D, {}},
        {"other MN seen blocks PreOp1", kToMsNotActive, {0x07, 0x27}, 0x021C, {}},
        {"other MN seen blocks basic ethernet", kToMsNotActive, {0x0A, 0x26}, 0x021C, {}},
        {"other MN's SoC in MsPreOp2", kToMsPreOp2, {0x07}, 0x0039, {{0x0039, 0x025D, 0x07}}},
        {"NotActive timer to basic ethernet", kToMsNotActive, {0x26}, 0x021E, {{0x021E, 0x021C, 0x26}}},
        {"ready to operate and operational", kToMsPreOp2, {0x2B, 0x2C}, 0x02FD,
         {{0x026D, 0x025D, 0x2B}, {0x02FD, 0x026D, 0x2C}}},
        {"critical error from MsOperational", kToMsOperational, {0x2E}, 0x0000, {{0x0000, 0x02FD, 0x2E}}},
        {"switch off from ResetCommunication", {0x10, 0x20, 0x21}, {0x2D}, 0x0000, {{0x0000, 0x0039, 0x2D}}},
        {"critical error from Initialising", {0x10}, {0x2E}, 0x0000, {{0x0000, 0x0019, 0x2E}}},
        {"GsOff takes only SwReset", {}, {0x2E, 0x20, 0x11, 0x10}, 0x0019, {{0x0019, 0x0000, 0x10}}},
        {"SwReset not from Initialising", {0x10}, {0x10}, 0x0019, {}},
        {"ResetNode from ResetCommunication", {0x10, 0x20, 0x21}, {0x11}, 0x0029, {{0x0029, 0x0039, 0x11}}},
        {"ResetNode not from ResetApplication", {0x10, 0x20}, {0x11}, 0x0029, {}},
        {"ResetCom not from ResetCommunication", {0x10, 0x20, 0x21}, {0x12}, 0x0039, {}},
        {"internal com error in MsPreOp1", kToMsPreOp1, {0x22}, 0x0039, {{0x0039, 0x021D, 0x22}}},
        {"internal com error not in reset states", {0x10, 0x20, 0x21, 0x23}, {0x22}, 0x0079, {}},
        {"ResetConfig from MsOperational", kToMsOperational, {0x13}, 0x0079, {{0x0079, 0x02FD, 0x13}}},
        {"unknown events 0x40 and 0x41", kToMsOperational, {0x40, 0x41}, 0x02FD, {}},
        {"CN boot on SoA then SoC", kToCsNotActive, {0x0A, 0x07}, 0x015D,
         {{0x011D, 0x011C, 0x0A}, {0x015D, 0x011D, 0x07}}},
        {"CN handshake enable first", kToCsPreOp2, {0x15, 0x2B}, 0x016D, {{0x016D, 0x015D, 0x2B}}},
        {"CN handshake application first", kToCsPreOp2, {0x2B, 0x15}, 0x016D, {{0x016D, 0x015D, 0x15}}},
        {"CN handshake cleared by a cycle error", kToCsPreOp2, {0x15, 0x28, 0x07, 0x2B}, 0x015D,
         {{0x011D, 0x015D, 0x28}, {0x015D, 0x011D, 0x07}}},
        {"CN stop and back", kToCsPreOp2, {0x17, 0x14}, 0x015D, {{0x014D, 0x015D, 0x17}, {0x015D, 0x014D, 0x14}}},
        {"CN operational", kToCsPreOp2, {0x15, 0x2B, 0x16}, 0x01FD,
         {{0x016D, 0x015D, 0x2B}, {0x01FD, 0x016D, 0x16}}},
        {"CN basic ethernet left on PReq", kToCsNotActive, {0x26, 0x08}, 0x011D,
         {{0x011E, 0x011C, 0x26}, {0x011D, 0x011E, 0x08}}},
    };
    for (const tSequenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // nmtk_init starts each case from the initial state; the fakes are reset by walk, not
        // here.
        nmtk_init();
        walk(c.path);
        for (std::uint8_t e : c.events)
            EXPECT_EQ(sendNmtEvent(e), kErrorOk);
        EXPECT_EQ(nmtk_getNmtState(), c.finalState);
        EXPECT_EQ(announced(), c.changes);
    }
}

TEST_F(NmtkTest, TimerEventCarriesNmtEventAtByteEight)
{
    walk(kToMsNotActive);
    // A timer event carries the NMT event at index 8 of its argument, and the other 15 bytes are
    // zero.
    std::uint8_t aTimerArg[16] = {};
    aTimerArg[8] = kNmtEventTimerMsPreOp1;
    tStackEvent event{};
    event.eventType = EventTypeTimer;
    event.eventSink = EventSinkNmtk;
    event.eventArgSize = sizeof(aTimerArg);
    event.pEventArg = aTimerArg;
    EXPECT_EQ(nmtk_process(&event), kErrorOk);
    EXPECT_EQ(nmtk_getNmtState(), kNmtMsPreOperational1);
}

TEST_F(NmtkTest, OtherEventTypesAndShortArgumentsAreRefused)
{
    // Three refusals: an event type the module does not handle, a timer argument of one byte when
    // index 8 must be read, and an NMT event with no argument byte. None is accepted, so the state
    // is still kNmtGsOff from nmtk_init.
    std::uint8_t arg[8] = {kNmtEventSwReset};
    tStackEvent event{};
    event.eventSink = EventSinkNmtk;
    event.pEventArg = arg;
    event.eventArgSize = 1;
    event.eventType = EventTypeSync;
    EXPECT_EQ(nmtk_process(&event), kErrorNmtInvalidEvent);
    event.eventType = EventTypeTimer;      // too short to hold byte 8
    EXPECT_EQ(nmtk_process(&event), kErrorNmtInvalidEvent);
    event.eventType = EventTypeNmtEvent;
    event.eventArgSize = 0;
    EXPECT_EQ(nmtk_process(&event), kErrorNmtInvalidEvent);
    EXPECT_EQ(nmtk_getNmtState(), kNmtGsOff);
}

TEST_F(NmtkTest, ChangeRefusedByDllLeavesTheOldState)
{
    walk(kToMsPreOp1);
    fakes_g.dllProcessResult = kErrorNmtInvalidState;
    // The refused change comes with the second event: nmtk returns the DLL's error, keeps
    // PreOperational1 and tells the user module nothing. The later success shows that the timer's
    // effect survived the refused attempt.
    EXPECT_EQ(sendNmtEvent(kNmtEventTimerMsPreOp2), kErrorOk);     // flag only
    EXPECT_EQ(sendNmtEvent(kNmtEventAllMandatoryCNIdent), kErrorNmtInvalidState);
    EXPECT_EQ(nmtk_getNmtState(), kNmtMsPreOperational1);
    EXPECT_TRUE(announced().empty());
    // Once the DLL takes it, the same event moves the node.
    fakes_g.dllProcessResult = kErrorOk;
    EXPECT_EQ(sendNmtEvent(kNmtEventAllMandatoryCNIdent), kErrorOk);
    EXPECT_EQ(nmtk_getNmtState(), kNmtMsPreOperational2);
}

TEST_F(NmtkTest, ExitReturnsToOff)
{
    walk(kToMsOperational);
    // Exit from Operational brings the state back to kNmtGsOff.
    EXPECT_EQ(nmtk_exit(), kErrorOk);
    EXPECT_EQ(nmtk_getNmtState(), kNmtGsOff);
}

} // namespace
