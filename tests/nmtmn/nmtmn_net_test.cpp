// The MN boots the simulated device on the test network's veth pair through
// the stack's API, with the test engine's answers; NMT commands reach the
// device; a misbehaving device gives the node events and error codes of the
// boot-up. Judged by the API events, the MN's object dictionary and tshark.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nmtmnnet.h"

using namespace nmtmnnet;
using namespace std::chrono_literals;

TEST_F(NmtMnNet, BootsTheDeviceToOperational)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmboot");
    toOperational();
    EXPECT_EQ(readU8(0x1F8E, 1), 0xFD);
    EXPECT_EQ(readU8(0x1F8F, 1), 0xFD);
    EXPECT_EQ(readU8(0x1F8E, 240), 0xFD);
    std::vector<std::uint16_t> states;
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        for (const NodeEv& ev : seen_.node1)
            if (ev.event == kNmtNodeEventNmtState)
                states.push_back(ev.state);
        ASSERT_GE(seen_.node1.size(), 3u);
        EXPECT_EQ(seen_.node1[0].event, kNmtNodeEventNmtState);
        EXPECT_EQ(seen_.node1[1].event, kNmtNodeEventFound);
        EXPECT_EQ(seen_.node1[2].event, kNmtNodeEventCheckConf);
    }
    EXPECT_EQ(states, (std::vector<std::uint16_t>{kNmtCsPreOperational1, kNmtCsPreOperational2,
                                                  kNmtCsReadyToOperate, kNmtCsOperational}));
    EXPECT_EQ(commandsTo(1), (std::vector<std::string>{"0x24", "0x21"}));
    EXPECT_GE(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 6 && epl.asnd.svid == 4 && epl.dest == 255 && "
                                                     "epl.asnd.nmtcommand.cid == 0x28"),
              1);
}

namespace
{

// Node 1's node events as "event/state/error" texts, for comparing lists.
std::vector<std::string> texts(const std::vector<NodeEv>& events)
{
    std::vector<std::string> out;
    for (const NodeEv& ev : events)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%u/%04X/%04X", unsigned(ev.event), ev.state, ev.errorCode);
        out.push_back(text);
    }
    return out;
}

std::string commandId(std::uint8_t cmd)
{
    char id[8];
    std::snprintf(id, sizeof(id), "0x%02x", cmd);
    return id;
}

// An NMT command frame as it should be on the wire.
struct Sent
{
    std::uint8_t cmd;
    const char* name;           // tshark's name of the command
    bool fExtended;
};

// The command frames to one node as tshark reads them; the node list of an
// extended command names node 1 alone.
void expectCommandFrames(const std::vector<CommandFrame>& frames, const std::vector<Sent>& expected)
{
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        SCOPED_TRACE(commandId(expected[i].cmd));
        EXPECT_EQ(frames[i].id, commandId(expected[i].cmd));
        EXPECT_EQ(frames[i].name, expected[i].name);
        if (expected[i].fExtended)
        {
            EXPECT_EQ(frames[i].data.substr(0, 2), "02");
            EXPECT_EQ(frames[i].data.find_first_not_of('0', 2), std::string::npos) << frames[i].data;
        }
    }
}

const Sent enableReadyToOperate = {0x24, "NMTEnableReadyToOperate", false};
const Sent startNode = {0x21, "NMTStartNode", false};
const Sent resetNodeToAll = {0x28, "NMTResetNode", false};

} // namespace

// The state commands, plain and extended, each from a state where the
// device obeys it; the extended ones also to all nodes, where the node list
// picks node 1. The MN stays in ready to operate, where it starts no node
// by itself. Each command gives one node event: the device's new state.
TEST_F(NmtMnNet, StateCommandsReachTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmcmd");
    toReadyToOperate();
    ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, kNmtCsReadyToOperate));
    struct Case
    {
        std::uint8_t cmd;
        std::uint8_t nodeList;      // byte 0 of the node list, 0: plain command
        std::uint8_t target;
        std::uint16_t state;
        const char* name;           // tshark's name of the command
    };
    const Case cases[] = {
        {0x21, 0, 1, kNmtCsOperational, "NMTStartNode"},
        {0x22, 0, 1, kNmtCsStopped, "NMTStopNode"},
        {0x23, 0, 1, kNmtCsPreOperational2, "NMTEnterPreOperational2"},
        {0x24, 0, 1, kNmtCsReadyToOperate, "NMTEnableReadyToOperate"},
        {0x41, 0x02, 1, kNmtCsOperational, "NMTStartNodeEx"},
        {0x42, 0x02, 1, kNmtCsStopped, "NMTStopNodeEx"},
        {0x43, 0x02, 1, kNmtCsPreOperational2, "NMTEnterPreOperational2Ex"},
        {0x44, 0x02, 1, kNmtCsReadyToOperate, "NMTEnableReadyToOperateEx"},
        {0x41, 0x02, 255, kNmtCsOperational, "NMTStartNodeEx"},
        {0x42, 0x02, 255, kNmtCsStopped, "NMTStopNodeEx"},
        {0x43, 0x02, 255, kNmtCsPreOperational2, "NMTEnterPreOperational2Ex"},
        {0x44, 0x02, 255, kNmtCsReadyToOperate, "NMTEnableReadyToOperateEx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << commandId(c.cmd) << " to " << unsigned(c.target));
        forgetNode1Events();
        command(c.cmd, c.nodeList, c.target);
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, c.state));
        EXPECT_EQ(readU8(0x1F8E, 1), c.state & 0xFF);
        EXPECT_EQ(readU8(0x1F8F, 1), c.state & 0xFF);
        std::this_thread::sleep_for(100ms);     // nothing else follows
        EXPECT_EQ(texts(node1Events()), texts({{kNmtNodeEventNmtState, c.state, 0}}));
    }
    // The boot's EnableReadyToOperate and broadcast ResetNode, then the
    // commands.
    std::vector<Sent> to1 = {enableReadyToOperate}, toAll = {resetNodeToAll};
    for (const Case& c : cases)
        (c.target == 1 ? to1 : toAll).push_back({c.cmd, c.name, c.nodeList != 0});
    expectCommandFrames(commandFramesTo(1), to1);
    expectCommandFrames(commandFramesTo(255), toAll);
    EXPECT_EQ(testsupport::tsharkExperts(cap_->file()), "");
}

// A reset takes the device back to NotActive; the MN identifies it again
// and boots it up to where the MN is: EnableReadyToOperate, and StartNode
// once the communication check time has passed. A device that takes its
// time to come back misses the first IdentRequest and is reported
// NotActive first. An extended reset to all nodes resets the device named in
// its node list, not the MN.
TEST_F(NmtMnNet, ResetCommandsRebootTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmrst");
    toOperational();
    struct Case
    {
        std::uint8_t cmd;
        std::uint8_t nodeList;
        std::uint8_t target;
        bool fSlow;                 // the device stays silent 600 ms after the reset
        const char* name;           // tshark's name of the command
    };
    const Case cases[] = {
        {0x28, 0, 1, false, "NMTResetNode"},
        {0x48, 0x02, 1, true, "NMTResetNodeEx"},
        {0x29, 0, 1, true, "NMTResetCommunication"},
        {0x49, 0x02, 1, false, "NMTCommunicationEx"},
        {0x2A, 0, 1, false, "NMTResetConfiguration"},
        {0x4A, 0x02, 1, true, "NMTResetConfigurationEx"},
        {0x2B, 0, 1, true, "NMTSwReset"},
        {0x4B, 0x02, 1, false, "NMTSwResetEx"},
        {0x49, 0x02, 255, false, "NMTCommunicationEx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << commandId(c.cmd) << " to " << unsigned(c.target));
        ASSERT_EQ(sim_->control(c.fSlow ? "knob nmt.boot_delay_ms 600" : "knob nmt.boot_delay_ms default"), "ok");
        forgetNode1Events();
        command(c.cmd, c.nodeList, c.target);
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventCheckConf));
        ASSERT_EQ(nmtmnu_triggerStateChange(1, kNmtNodeCommandConfOk), kErrorOk);
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, kNmtCsOperational));
        // The device may answer the IdentRequest in PreOp1 or PreOp2; the
        // states the MN reports do not depend on it.
        std::vector<NodeEv> states;
        int found = 0, checks = 0;
        for (const NodeEv& ev : node1Events())
        {
            if (ev.event == kNmtNodeEventNmtState)
                states.push_back(ev);
            found += ev.event == kNmtNodeEventFound;
            checks += ev.event == kNmtNodeEventCheckConf;
        }
        std::vector<NodeEv> expected = {{kNmtNodeEventNmtState, kNmtCsPreOperational2, 0},
                                        {kNmtNodeEventNmtState, kNmtCsReadyToOperate, 0},
                                        {kNmtNodeEventNmtState, kNmtCsOperational, 0}};
        if (c.fSlow)
            expected.insert(expected.begin(), {kNmtNodeEventNmtState, kNmtCsNotActive, 0xF001});
        EXPECT_EQ(texts(states), texts(expected));
        EXPECT_EQ(found, 1);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(readU8(0x1F8E, 1), 0xFD);
    }
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        EXPECT_EQ(seen_.states.back(), kNmtMsOperational);
    }
    // The boot's commands, then each reset and the MN's own commands that
    // boot the device again; to all nodes the boot's ResetNode and the
    // extended reset.
    std::vector<Sent> to1 = {enableReadyToOperate, startNode}, toAll = {resetNodeToAll};
    for (const Case& c : cases)
    {
        (c.target == 1 ? to1 : toAll).push_back({c.cmd, c.name, c.nodeList != 0});
        to1.insert(to1.end(), {enableReadyToOperate, startNode});
    }
    expectCommandFrames(commandFramesTo(1), to1);
    expectCommandFrames(commandFramesTo(255), toAll);
    EXPECT_EQ(testsupport::tsharkExperts(cap_->file()), "");
}

// A device in the wrong state, or silent, from the start or once it got
// somewhere. The engine answers the error node event with 10: the device is
// not reset.
TEST_F(NmtMnNet, DeviceInTheWrongStateOrSilent)
{
    QUARVEL_REQUIRE_ROOT();
    enum Reach
    {
        Boot,           // the MN in pre-operational 1
        Identified,     // the device found, its configuration not confirmed
        PreOp2,         // the MN in pre-operational 2
        Operational,    // the device booted to Operational
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> knobs;
        std::uint32_t expectedType;
        Reach reach;
        const char* control;        // control line once there, or none
        tNmtNodeEvent event;
        std::uint16_t state;
        std::uint16_t errorCode;
        bool fRetried;              // the MN kept asking for the IdentResponse
    };
    const Case cases[] = {
        {"device type differs", {"ident.devicetype=0x000F0191"}, 0x00000191, Boot, nullptr, kNmtNodeEventError,
         kNmtCsNotActive, 0x8422, false},
        {"PreOp2 in an IdentResponse", {"ident.state=0x5D"}, 0, Boot, nullptr, kNmtNodeEventError,
         kNmtCsPreOperational2, 0x8480, false},
        {"never ReadyToOperate", {"nmt.ignore=0x24"}, 0, PreOp2, nullptr, kNmtNodeEventError, kNmtCsNotActive,
         0x8430, false},
        // The node's state is NotActive from the start: nothing to report
        // until the device answers.
        {"IdentRequests unanswered for a while", {"ident.ignore_ms=1000"}, 0, Boot, nullptr, kNmtNodeEventFound,
         kNmtCsPreOperational1, 0, true},
        {"silent once identified", {}, 0, Identified, "knob silent 1", kNmtNodeEventError, kNmtCsNotActive, 0xF002,
         false},
        {"powered off in Operational", {}, 0, Operational, "power off", kNmtNodeEventError, kNmtCsNotActive, 0x8243,
         false},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        seen_.node1.clear();
        start(("nmbad" + std::to_string(round++)).c_str(), c.knobs, c.expectedType);
        // The loss-of-PRes threshold the tester's configuration sets.
        ASSERT_EQ(writeObject<std::uint32_t>(0x1C09, 1, 31), kErrorOk);
        if (c.reach == Identified)
        {
            ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventCheckConf));
        }
        else if (c.reach == PreOp2)
        {
            configured();
            ASSERT_EQ(plk_execNmtCommand(kNmtEventTimerMsPreOp2), kErrorOk);
            ASSERT_TRUE(seen_.reached(kNmtMsPreOperational2));
        }
        else if (c.reach == Operational)
        {
            toOperational();
        }
        if (c.control != nullptr)
        {
            ASSERT_EQ(sim_->control(c.control), "ok");
        }
        ASSERT_TRUE(seen_.nodeEvent(c.event, c.state, c.errorCode));
        if (c.state == kNmtCsNotActive)
        {
            // Reported once the MN had seen the device in another state.
            if (c.reach != Boot)
            {
                EXPECT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, kNmtCsNotActive, c.errorCode));
            }
            EXPECT_EQ(readU8(0x1F8E, 1), 0x1C);
        }
        // The engine answers 10: the device is not reset.
        std::this_thread::sleep_for(300ms);
        for (const std::string& id : commandsTo(1))
            EXPECT_NE(id, "0x28");
        if (c.fRetried)
        {
            EXPECT_GE(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 5 && epl.soa.svid == 1 && epl.soa.svtg == 1"),
                      5);
        }
        created_ = false;
        plk_destroy();
    }
}
