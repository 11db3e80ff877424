// The loss and invalid-frame tests on the wire: quarvel-testrun runs them
// against the conformant simulated device while dumpcap records the
// device's end, and tshark decides which MN frames were missing or
// rewritten.
//
// Lost SoCs are counted by the SoC's relative time, which the MN advances by
// one cycle for every SoC it builds, sent or dropped; lost SoAs and PReqs by
// the cycles between two consecutive SoCs that hold none. Neither depends on
// the timing of the capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/nettest.h"
#include "support/wirerun.h"

namespace
{

struct Wire
{
    std::string output;  // quarvel-testrun's result lines
    std::string capture; // pcapng of the device's end
};

// The tests, run once against the conformant device on a network of its own.
class ErrorFramesNet : public ::testing::Test
{
protected:
    Wire Run(const std::string& tests)
    {
        net = std::make_unique<testsupport::TestNet>("ef");
        EXPECT_TRUE(net->ok()) << net->error();
        cap = std::make_unique<testsupport::Capture>(net->cnIf(), net->dir() + "/cn.pcapng", net->name());
        EXPECT_TRUE(cap->ok()) << cap->error();
        testsupport::SimDevice device(*net, SIMCN_XDD);
        Wire wire;
        testsupport::RunTester(*net, SIMCN_XDD, {"--workdir", net->dir() + "/work", "--timeout", "280", "--tests", tests},
                               &wire.output);
        device.Stop();
        cap->stop();
        wire.capture = cap->file();
        return wire;
    }

    std::unique_ptr<testsupport::TestNet> net;
    std::unique_ptr<testsupport::Capture> cap;
};

void ExpectPassed(const std::string& output, const std::vector<std::string>& ids)
{
    const auto verdicts = testsupport::TesterVerdicts(output);
    for (const std::string& id : ids)
    {
        const auto found = verdicts.find(id);
        EXPECT_TRUE(found != verdicts.end() && found->second == "PASSED") << id << "\n" << output;
    }
}

// The MN's SoCs (relative time) and frames of `type` (to `dest` when not 0)
// in capture order: one entry per SoC, counting the frames that follow it
// up to the next SoC. `gap` is the SoC's relative-time step in cycles (0 for
// the first SoC or one after a restart of the MN).
struct Cycle
{
    long long gap;
    int frames;
};

std::vector<Cycle> Cycles(const std::string& file, int type, int dest)
{
    std::string filter = "epl.src == 240 && (epl.mtyp == 1 || epl.mtyp == " + std::to_string(type);
    filter += dest != 0 ? " && epl.dest == " + std::to_string(dest) + ")" : ")";
    const auto rows = testsupport::tsharkFields(file, filter, {"epl.mtyp", "epl.soc.relativetime"});
    std::vector<long long> times;
    std::vector<Cycle> cycles;
    for (const auto& row : rows)
    {
        if (row.size() < 1)
            continue;
        if (row[0] == "1" && row.size() >= 2)
        {
            times.push_back(std::strtoll(row[1].c_str(), nullptr, 0));
            cycles.push_back(Cycle{0, 0});
        }
        else if (!cycles.empty())
            ++cycles.back().frames;
    }
    // The cycle length: the most common step between SoCs.
    std::map<long long, int> steps;
    for (std::size_t i = 1; i < times.size(); ++i)
        ++steps[times[i] - times[i - 1]];
    long long cycle = 0;
    int most = 0;
    for (const auto& [step, count] : steps)
        if (step > 0 && count > most)
        {
            cycle = step;
            most = count;
        }
    for (std::size_t i = 1; i < times.size() && cycle > 0; ++i)
    {
        const long long step = times[i] - times[i - 1];
        cycles[i].gap = step > 0 && step % cycle == 0 ? step / cycle : 0;
    }
    return cycles;
}

// SoC: the negative plan loses two single SoCs, the positive four, the
// disabled one two in a row; no other SoC is missing.
TEST_F(ErrorFramesNet, LostSocs)
{
    QUARVEL_REQUIRE_ROOT();
    const Wire wire = Run("Testcase_3_3_1_1_T1,Testcase_3_3_1_1_T2,Testcase_3_3_1_1_T7");
    ExpectPassed(wire.output, {"Testcase_3_3_1_1_T1", "Testcase_3_3_1_1_T2", "Testcase_3_3_1_1_T7"});
    std::map<long long, int> gaps;
    for (const Cycle& c : Cycles(wire.capture, 1, 0))
        if (c.gap > 1)
            ++gaps[c.gap];
    EXPECT_EQ(gaps, (std::map<long long, int>{{2, 6}, {3, 1}}));
}

// Runs of cycles (between SoCs one cycle apart) without a frame, with a
// frame in the cycles before and after: length → number of runs.
std::map<int, int> Holes(const std::vector<Cycle>& cycles)
{
    std::map<int, int> holes;
    int run = -1; // -1: no cycle with a frame before
    for (const Cycle& c : cycles)
    {
        if (c.gap != 1)
        {
            run = -1;
            if (c.frames > 0)
                run = 0;
            continue;
        }
        if (c.frames == 0)
        {
            if (run >= 0)
                ++run;
            continue;
        }
        if (run > 0)
            ++holes[run];
        run = 0;
    }
    return holes;
}

// SoA and PReq: single cycles without the frame for the negative (two) and
// positive (four) plans, two cycles in a row for the disabled one. A PReq
// hole of three or more cycles is the MN leaving the device out of its cycle
// after the fall-back, no lost frame.
TEST_F(ErrorFramesNet, LostSoasAndPreqs)
{
    QUARVEL_REQUIRE_ROOT();
    const std::vector<std::string> ids = {"Testcase_3_3_1_1_T3", "Testcase_3_3_1_1_T4", "Testcase_3_3_1_1_T8",
                                          "Testcase_3_3_1_1_T5", "Testcase_3_3_1_1_T6", "Testcase_3_3_1_1_T9"};
    std::string list;
    for (const std::string& id : ids)
        list += (list.empty() ? "" : ",") + id;
    const Wire wire = Run(list);
    ExpectPassed(wire.output, ids);
    // SoA holes come from T3, T4, T8; the PReq tests drop none.
    EXPECT_EQ(Holes(Cycles(wire.capture, 5, 0)), (std::map<int, int>{{1, 6}, {2, 1}}));
    std::map<int, int> preq = Holes(Cycles(wire.capture, 3, 1));
    for (auto it = preq.begin(); it != preq.end();)
        it = it->first >= 3 ? preq.erase(it) : std::next(it);
    EXPECT_EQ(preq, (std::map<int, int>{{1, 6}, {2, 1}}));
}

// The rewritten frames as the MN sent them.
TEST_F(ErrorFramesNet, RewrittenFrames)
{
    QUARVEL_REQUIRE_ROOT();
    const std::vector<std::string> ids = {"Testcase_3_3_1_3_T1", "Testcase_3_3_1_3_T2", "Testcase_3_3_1_3_T3",
                                          "Testcase_3_3_1_4_T2", "Testcase_3_3_1_4_T10"};
    std::string list;
    for (const std::string& id : ids)
        list += (list.empty() ? "" : ",") + id;
    const Wire wire = Run(list);
    ExpectPassed(wire.output, ids);
    struct Check
    {
        const char* what;
        const char* filter;
        int count;
    };
    const Check checks[] = {
        // An undefined message type is no POWERLINK frame to tshark: its bytes.
        {"NMTStopNode with message type 0x7F",
         "eth.type == 0x88ab && frame[14] == 0x7f && frame[16] == 0xf0 && frame[17] == 0x04 && frame[18] == 0x22", 1},
        {"SoA with service 0x9F to node 1",
         "epl.src == 240 && epl.mtyp == 5 && epl.soa.svid == 0x9f && epl.soa.svtg == 1", 10},
        {"ASnd with service 0x9F", "epl.src == 240 && epl.mtyp == 6 && epl.asnd.svid == 0x9f", 1},
        {"NMTStopNode to the multicast MAC and node 255",
         "eth.dst == 01:11:1e:00:00:04 && epl.src == 240 && epl.dest == 255 && epl.asnd.nmtcommand.cid == 0x22", 1},
        {"NMTStopNode to a foreign MAC and node 1",
         "eth.dst == 00:01:01:01:01:01 && epl.src == 240 && epl.dest == 1 && epl.asnd.nmtcommand.cid == 0x22", 1},
    };
    for (const Check& check : checks)
        EXPECT_EQ(testsupport::tsharkCount(wire.capture, check.filter), check.count) << check.what;
}

} // namespace
