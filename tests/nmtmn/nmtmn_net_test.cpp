// The MN boots the simulated device on the test network's veth pair through
// the stack's API, with the test engine's answers; NMT commands reach the
// device; a misbehaving device gives the node events and error codes of the
// boot-up. Judged by the API events, the MN's object dictionary and tshark.
#include <gtest/gtest.h>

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

TEST_F(NmtMnNet, CommandsThroughTheRequestObjectReachTheDevice)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmcmd");
    toOperational();
    struct Case
    {
        std::uint8_t cmd;
        std::uint8_t nodeList;      // byte 0 of the node list, 0: plain command
        std::uint16_t state;
    };
    const Case cases[] = {
        {0x22, 0, kNmtCsStopped},
        {0x23, 0, kNmtCsPreOperational2},
        {0x42, 0x02, kNmtCsStopped},
        {0x43, 0x02, kNmtCsPreOperational2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.cmd));
        {
            std::lock_guard<std::mutex> guard(seen_.lock);
            seen_.node1.clear();
        }
        if (c.nodeList != 0)
        {
            ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 4, c.nodeList), kErrorOk);
        }
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 2, c.cmd), kErrorOk);
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 3, 1), kErrorOk);
        ASSERT_EQ(writeObject<std::uint8_t>(0x1F9F, 1, 1), kErrorOk);
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, c.state));
        EXPECT_EQ(readU8(0x1F8E, 1), c.state & 0xFF);
    }
    EXPECT_EQ(commandsTo(1), (std::vector<std::string>{"0x24", "0x21", "0x22", "0x23", "0x42", "0x43"}));
}

TEST_F(NmtMnNet, DeviceInTheWrongStateOrSilent)
{
    QUARVEL_REQUIRE_ROOT();
    struct Case
    {
        const char* name;
        std::vector<std::string> knobs;
        std::uint32_t expectedType;
        bool fPreOp2;               // the fault shows once the MN is in pre-operational 2
        std::uint16_t state;
        std::uint16_t errorCode;
    };
    const Case cases[] = {
        {"device type differs", {"ident.devicetype=0x000F0191"}, 0x00000191, false, kNmtCsNotActive, 0x8422},
        {"PreOp2 in an IdentResponse", {"ident.state=0x5D"}, 0, false, kNmtCsPreOperational2, 0x8480},
        {"never ReadyToOperate", {"nmt.ignore=0x24"}, 0, true, kNmtCsNotActive, 0x8430},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        seen_.node1.clear();
        start(("nmbad" + std::to_string(round++)).c_str(), c.knobs, c.expectedType);
        if (c.fPreOp2)
        {
            configured();
            ASSERT_EQ(plk_execNmtCommand(kNmtEventTimerMsPreOp2), kErrorOk);
            ASSERT_TRUE(seen_.reached(kNmtMsPreOperational2));
        }
        ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventError, c.state, c.errorCode));
        // The engine answers 10: the device is not reset.
        std::this_thread::sleep_for(300ms);
        const std::vector<std::string> sent = commandsTo(1);
        EXPECT_TRUE(sent.empty() || c.fPreOp2);
        for (const std::string& id : sent)
            EXPECT_NE(id, "0x28");
        created_ = false;
        plk_destroy();
    }
}
