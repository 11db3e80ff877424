// The simulated device asks the MN for NMT commands with NMTRequest frames
// on the test network: the MN invites it on the priority it announces,
// serves what it may (the command reaches the target, the device changes
// state, the MN sees it) and answers what it refuses with NMTInvalidService
// to the requester. Judged by the API events, the device and tshark.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nmtmnnet.h"

using namespace nmtmnnet;
using namespace std::chrono_literals;

namespace
{

// One counter of the device's "stats" line, -1 when it is missing.
long simStat(simcn::test::SimProcess& sim, const std::string& name)
{
    const std::string line = sim.control("stats");
    const std::string key = " " + name + "=";
    std::size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    return std::stol(line.substr(at + key.size()));
}

bool waitStat(simcn::test::SimProcess& sim, const std::string& name, long value,
              std::chrono::milliseconds timeout = 8000ms)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (simStat(sim, name) < value)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string rows(const std::vector<std::vector<std::string>>& table)
{
    std::string text;
    for (const auto& row : table)
    {
        for (const std::string& field : row)
            text += field + " ";
        text += "\n";
    }
    return text;
}

} // namespace

class NmtRequestNet : public NmtMnNet
{
protected:
    void clearNodeEvents()
    {
        std::lock_guard<std::mutex> guard(seen_.lock);
        seen_.node1.clear();
    }
};

TEST_F(NmtRequestNet, ServesTheDevicesRequestsAndRefusesTheRest)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmreq");
    toOperational();
    struct Case
    {
        const char* what;
        std::string line;           // control line to the device
        std::uint16_t state;        // the state the MN then sees; 0: refused; 1: passed on
        int times = 1;              // the line sent this often at once
    };
    constexpr std::uint16_t kRefused = 0;
    constexpr std::uint16_t kPassedOn = 1;
    const Case cases[] = {
        {"StopNode for itself", "nmtreq 0x22 1", kNmtCsStopped},
        {"EnterPreOperational2 for itself, from Stopped", "nmtreq 0x23 1", kNmtCsPreOperational2},
        {"extended StopNode to all, node list", "nmtreq 0x42 255 02", kNmtCsStopped},
        {"extended EnterPreOperational2 to all", "nmtreq 0x43 255 02", kNmtCsPreOperational2},
        {"StopNode for a node the MN does not know: sent all the same", "nmtreq 0x22 5", kPassedOn},
        {"StartNode for the MN", "nmtreq 0x21 240", kRefused},
        {"extended reset for the MN", "nmtreq 0x49 240", kRefused},
        {"StopNode for node 0, the MN", "nmtreq 0x22 0", kRefused},
        {"two at once: both invited, both refused", "nmtreq 0x21 240", kRefused, 2},
    };
    long sent = 0;
    long refused = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clearNodeEvents();
        const std::uint8_t before = readU8(0x1F8E, 1);
        for (int i = 0; i < c.times; ++i)
            ASSERT_EQ(sim_->control(c.line), "ok");
        sent += c.times;
        ASSERT_TRUE(waitStat(*sim_, "nmtreq", sent)) << "the MN never invited the request";
        if (c.state == kPassedOn)
            continue;
        if (c.state != kRefused)
        {
            ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventNmtState, c.state));
            EXPECT_EQ(readU8(0x1F8E, 1), c.state & 0xFF);
            EXPECT_EQ(sim_->control("state"), "ok " + std::string(c.state == kNmtCsStopped ? "4D" : "5D"));
        }
        else
        {
            refused += c.times;
            ASSERT_TRUE(waitStat(*sim_, "refused", refused)) << "no NMTInvalidService came back";
            EXPECT_EQ(readU8(0x1F8E, 1), before);
        }
    }
    EXPECT_EQ(simStat(*sim_, "queued"), 0);
    EXPECT_EQ(simStat(*sim_, "refused"), refused);

    EXPECT_EQ(commandsTo(1),
              (std::vector<std::string>{"0x24", "0x21", "0x22", "0x23", "0xff", "0xff", "0xff", "0xff", "0xff"}));
    EXPECT_EQ(commandsTo(5), (std::vector<std::string>{"0x22"}));
    const auto requests = testsupport::tsharkFields(cap_->file(), "epl.mtyp == 6 && epl.asnd.svid == 3",
                                                    {"epl.src", "epl.dest", "epl.asnd.nmtrequest.rcid",
                                                     "epl.asnd.nmtrequest.rct"});
    const std::vector<std::vector<std::string>> expected = {
        {"1", "240", "0x22", "1"},   {"1", "240", "0x23", "1"},   {"1", "240", "0x42", "255"},
        {"1", "240", "0x43", "255"}, {"1", "240", "0x22", "5"},   {"1", "240", "0x21", "240"},
        {"1", "240", "0x49", "240"}, {"1", "240", "0x22", "0"},   {"1", "240", "0x21", "240"},
        {"1", "240", "0x21", "240"},
    };
    EXPECT_EQ(requests, expected) << rows(requests);
    // Each request went out on an NMTRequest invitation of the device.
    EXPECT_GE(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 5 && epl.soa.svid == 3 && epl.soa.svtg == 1"),
              static_cast<int>(expected.size()));
    const auto extended = testsupport::tsharkFields(
        cap_->file(), "epl.mtyp == 6 && epl.src == 240 && epl.asnd.svid == 4 && epl.dest == 255 && "
                      "epl.asnd.nmtcommand.cid >= 0x40",
        {"epl.asnd.nmtcommand.cid", "epl.asnd.nmtcommand.cdat"});
    ASSERT_EQ(extended.size(), 2u) << rows(extended);
    EXPECT_EQ(extended[0][0], "0x42");
    EXPECT_EQ(extended[1][0], "0x43");
    EXPECT_EQ(extended[0][1].substr(0, 2), "02") << "the device's node list goes out as it asked";
}

TEST_F(NmtRequestNet, InPreOp1AnIdentRequestAndAResetOfTheWholeNetwork)
{
    QUARVEL_REQUIRE_ROOT();
    start("nmreqmn");
    // In pre-operational 1 there is no PRes: the StatusResponses announce
    // the request and the reduced cycle invites it.
    ASSERT_TRUE(seen_.nodeEvent(kNmtNodeEventCheckConf, kNmtCsPreOperational1));
    ASSERT_EQ(sim_->control("nmtreq 0x21 240"), "ok");
    ASSERT_TRUE(waitStat(*sim_, "refused", 1)) << "no NMTInvalidService came back";
    toOperational();
    // An IdentRequest the device asks for itself: the MN polls it.
    const long idents = simStat(*sim_, "ident");
    ASSERT_EQ(sim_->control("nmtreq 1 1"), "ok");
    ASSERT_TRUE(waitStat(*sim_, "nmtreq", 2));
    ASSERT_TRUE(waitStat(*sim_, "ident", idents + 1)) << "no IdentRequest followed";
    // ResetCommunication for the MN: all nodes get it, then the MN resets
    // its own communication (and stays there: the engine holds it).
    const long obeyed = simStat(*sim_, "nmt");
    ASSERT_EQ(sim_->control("nmtreq 0x29 240"), "ok");
    ASSERT_TRUE(waitStat(*sim_, "nmtreq", 3));
    ASSERT_TRUE(seen_.reached(kNmtGsResetCommunication));
    ASSERT_TRUE(waitStat(*sim_, "nmt", obeyed + 1)) << "the device was not reset";
    EXPECT_NE(sim_->control("state"), "ok FD");
    EXPECT_EQ(simStat(*sim_, "refused"), 1);
    cap_->stop();
    EXPECT_EQ(testsupport::tsharkCount(cap_->file(), "epl.mtyp == 6 && epl.src == 240 && epl.asnd.svid == 4 && "
                                                     "epl.dest == 255 && epl.asnd.nmtcommand.cid == 0x29"),
              1);
}
