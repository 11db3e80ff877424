// The PRes tests' judgement of one caught PRes through the scripted stack:
// each field wrong on its own gives exactly its error id per test, every
// check runs after a failed one, the size limit is capped at 1490, and a
// description that cannot be read or an abort never passes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "result/errordescription.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "result/testresultlist.h"
#include "testcases/presframetests.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

// The device's description with one attribute text replaced, in a file.
std::string DescriptionWith(const std::string& from, const std::string& to)
{
    // Reads the description into a string; `from` must occur in it, since replace throws
    // std::out_of_range when find returns npos, and only its first occurrence is changed.
    std::ifstream in(SIMCN_XDD);
    std::stringstream text;
    text << in.rdbuf();
    std::string xdd = text.str();
    xdd.replace(xdd.find(from), from.size(), to);
    // Every call writes the same file, so each new description replaces the last one.
    const std::string path = testing::TempDir() + "presframe.xdd";
    std::ofstream(path) << xdd;
    return path;
}

// One byte to overwrite in a PRes: its offset and its new value.
struct Field
{
    std::size_t offset;
    std::uint8_t value;
};

// The PRes the simulated device sends in `state` (payload limit 36).
std::vector<std::uint8_t> PRes(std::uint8_t state, const std::vector<Field>& changes)
{
    // Built from the fake's frame with 0x04, 0xFF and 1: offset 15 holds 0xFF and 16 holds 1, as
    // the destination and source cases below show; 17 takes the state and 22 the payload size 36.
    auto f = ServicesFake::Frame(0x04, 0xFF, 1);
    f[17] = state;
    f[22] = 36;
    // Changes are applied last, so a case can also override the state or the size.
    for (const Field& c : changes)
        f[c.offset] = c.value;
    return f;
}

// Holds Run's status, the error ids in order, every description's text and details joined, and
// whether the result carries the decoded frames.
struct Outcome
{
    int status;
    std::vector<std::string> ids;
    std::string details;  // of every description
    bool frames;
};

// One run of `row` whose MN sends a PReq to node 1 and receives `pres`.
Outcome RunOnce(const PResTestRow& row, Network& network, const std::vector<std::uint8_t>& pres, bool abort = false)
{
    // A fresh queue and fake for each run, so nothing scripted in one run reaches the next.
    EventQueue queue;
    ServicesFake fake;
    PResStateTest test(row, {});
    test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
    // The abort is queued before Run starts.
    if (abort)
        queue.Push(Event::User(USER_EVENT_ABORT));
    // Plays the MN on its own thread: once the test sets filter 0x02, it sends the PReq from 240
    // to node 1 and then the device's answer; with an abort or an empty PRes it sends nothing, and
    // Run must end by itself.
    std::thread mn([&] {
        if (abort || pres.empty() || !fake.WaitFilter(0x02))
            return;
        fake.Transmit(ServicesFake::Frame(0x03, 1, 240));
        fake.Receive(pres);
    });
    auto result = TestResultList::CreateTestResult(RESULT_TYPE_POLL_RESPONSE, row.id, "");
    Outcome outcome;
    outcome.status = test.Run(*result);
    // Joined before Finish so that the thread no longer uses the fake or the test; a std::thread
    // must also be joined before it is destroyed.
    mn.join();
    test.Finish();
    for (const auto& error : result->errors)
    {
        outcome.ids.push_back(error->id);
        for (const auto& d : error->descriptions)
            outcome.details += d->GetDescription() + "\n" + d->GetDetails() + "\n";
    }
    // The dynamic_cast to a reference throws std::bad_cast if the result is not a
    // PollResponseResult.
    outcome.frames = dynamic_cast<PollResponseResult&>(*result).frames != nullptr;
    return outcome;
}

TEST(PResJudgement, EachFieldItsOwnError)
{
    Network network;
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    struct Case
    {
        const char* name;
        std::vector<Field> changes;
        std::vector<std::string> readyToOperate, operational;  // error ids
        const char* details;                                   // in both
    };
    // Offset 18 carries flags: 0x01 is judged as RD and 0x20 as MS, so 0x21 sets both. Size 37
    // exceeds the limit 36, shown as 0x00000024 (36). An empty details string is found in any
    // text.
    const Case cases[] = {
        {"conformant", {}, {}, {}, ""},
        {"source", {{16, 2}}, {"E3_2_3_T1_F4"}, {"E3_2_4_T1_F2"}, "0x00000002 (2)"},
        {"destination", {{15, 1}}, {"E3_2_3_T1_F5"}, {"E3_2_4_T1_F4"}, "Expected value: 0x000000ff (255)"},
        {"RD, not judged in OPERATIONAL", {{18, 0x01}}, {"E3_2_3_T1_F2"}, {}, ""},
        {"MS", {{18, 0x20}}, {"E3_2_3_T1_F6"}, {"E3_2_4_T1_F5"}, "true"},
        {"PDO version", {{20, 0x11}}, {"E3_2_3_T1_F8"}, {"E3_2_4_T1_F7"}, "0x11 (17)"},
        {"size beyond the limit", {{22, 37}}, {"E3_2_3_T1_F9"}, {"E3_2_4_T1_F8"}, "0x00000024 (36)"},
        {"every check runs", {{16, 2}, {18, 0x21}, {22, 37}},
         {"E3_2_3_T1_F4", "E3_2_3_T1_F2", "E3_2_3_T1_F6", "E3_2_3_T1_F9"},
         {"E3_2_4_T1_F2", "E3_2_4_T1_F5", "E3_2_4_T1_F8"}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case runs against both tests, each with a PRes in the state that test expects; RD
        // alone yields no error in OPERATIONAL.
        for (const PResTestRow* row : {&kPResReadyToOperate, &kPResOperational})
        {
            SCOPED_TRACE(row->id);
            const Outcome o = RunOnce(*row, network, PRes(row->nmtState, c.changes));
            EXPECT_EQ(o.status, TC_RET_OK);
            EXPECT_EQ(o.ids, row == &kPResReadyToOperate ? c.readyToOperate : c.operational);
            EXPECT_NE(o.details.find(c.details), std::string::npos) << o.details;
            EXPECT_TRUE(o.frames) << "the decoded PRes goes with every verdict";
        }
    }
    // The state each test expects, and PRE_OPERATIONAL_2, where only RD counts.
    EXPECT_EQ(RunOnce(kPResReadyToOperate, network, PRes(0xFD, {})).ids, std::vector<std::string>{"E3_2_3_T1_F10"});
    EXPECT_EQ(RunOnce(kPResOperational, network, PRes(0x6D, {})).ids, std::vector<std::string>{"E3_2_4_T1_F9"});
    // A wrong source together with both flags in PRE_OPERATIONAL_2 still gives only the RD error,
    // and the frames go with it.
    const Outcome preOp2 = RunOnce(kPResPreOperational2, network, PRes(0x6D, {{16, 1}, {18, 0x21}}));
    EXPECT_EQ(preOp2.ids, std::vector<std::string>{"E3_2_2_T1_F2"});
    EXPECT_TRUE(preOp2.frames);
    EXPECT_FALSE(RunOnce(kPResPreOperational2, network, PRes(0x5D, {})).frames) << "frames only with an error";
}

TEST(PResJudgement, LimitCappedAt1490)
{
    Network network;
    // Raises the description's limit from 36 to 1500, so that the cap decides instead.
    ASSERT_TRUE(network.SetCNDescription(
        DescriptionWith("name=\"PResActPayloadLimit_U16\" objectType=\"7\" dataType=\"0006\" accessType=\"rw\" "
                        "defaultValue=\"36\"",
                        "name=\"PResActPayloadLimit_U16\" objectType=\"7\" dataType=\"0006\" accessType=\"rw\" "
                        "defaultValue=\"1500\"")));
    // Bytes 22 and 23 are read little-endian: D2 05 is 0x05D2, 1490, the largest size that passes;
    // D3 05 is 1491 and fails, with the expected value shown as 1490.
    EXPECT_TRUE(RunOnce(kPResOperational, network, PRes(0xFD, {{22, 0xD2}, {23, 0x05}})).ids.empty());
    const Outcome o = RunOnce(kPResOperational, network, PRes(0xFD, {{22, 0xD3}, {23, 0x05}}));
    EXPECT_EQ(o.ids, std::vector<std::string>{"E3_2_4_T1_F8"});
    EXPECT_NE(o.details.find("0x000005d2 (1490)"), std::string::npos) << o.details;
}

// An async-only device: the dummy PReq goes to its MAC address right after
// an SoC; a PRes to it fails the test, silence passes it.
TEST(PResJudgement, AsyncOnlyDummyPReq)
{
    Network network;
    // 0x64 clears bit 0x01 of the default 0x65; the tests treat such a device as async-only.
    ASSERT_TRUE(network.SetCNDescription(DescriptionWith("defaultValue=\"0x00000065\"", "defaultValue=\"0x00000064\"")));
    auto ident = ServicesFake::Frame(0x06, 0xFF, 1);
    const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Puts the device's MAC at bytes 6 to 11 of a kept IdentResponse; the dummy frame must carry
    // it as its first six bytes.
    std::copy(mac, mac + 6, ident.begin() + 6);
    TestCaseBase::KeepIdentFrame(reinterpret_cast<tPlkFrame*>(ident.data()));
    struct Case
    {
        const PResTestRow& row;
        bool answers;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {kPResPreOperational2, true, {"E3_2_2_T1_F3"}},
        {kPResReadyToOperate, true, {"E3_2_3_T1_F3"}},
        {kPResOperational, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row.id);
        EventQueue queue;
        ServicesFake fake;
        PResStateTest test(c.row, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        int verdict = 0;
        std::vector<std::uint8_t> dummy;
        // Once the test sets filter 0x01, the thread sends an SoC; Transmit's return must be 2,
        // and the dummy frame's first 24 bytes are kept for the checks below.
        std::thread mn([&] {
            if (!fake.WaitFilter(0x01))
                return;
            verdict = fake.Transmit(ServicesFake::Soc());
            const std::uint8_t* d = fake.RawGetDummyFrame(60);
            dummy.assign(d, d + 24);
            // Only the PRE_OPERATIONAL_2 and READY_TO_OPERATE cases answer, and each answer is an
            // error for its test; silence in OPERATIONAL passes.
            if (c.answers)
                fake.Receive(PRes(c.row.nmtState, {}));
        });
        auto result = TestResultList::CreateTestResult(RESULT_TYPE_POLL_RESPONSE, c.row.id, "");
        EXPECT_EQ(test.Run(*result), TC_RET_OK);
        mn.join();
        EXPECT_EQ(verdict, 2) << "the SoC is followed by the dummy frame";
        ASSERT_EQ(dummy.size(), 24u);
        EXPECT_TRUE(std::equal(mac, mac + 6, dummy.begin()));
        // Byte 14 is 0x03, the type RunOnce gives the MN's PReq, and bytes 22 and 23 hold a zero
        // size.
        EXPECT_EQ(dummy[14], 0x03);
        EXPECT_EQ(dummy[22] | dummy[23], 0);
        std::vector<std::string> ids;
        for (const auto& error : result->errors)
            ids.push_back(error->id);
        EXPECT_EQ(ids, c.ids);
    }
    // Clears the kept IdentResponse so that later tests see none.
    TestCaseBase::ClearIdentFrame();
}

// No description to read the mode from, or an abort: never a pass.
TEST(PResJudgement, NoDescriptionOrAbort)
{
    // A Network without SetCNDescription gives no description to read the mode from.
    Network empty;
    Network network;
    ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
    for (const PResTestRow* row : {&kPResPreOperational2, &kPResReadyToOperate, &kPResOperational})
    {
        SCOPED_TRACE(row->id);
        // An empty PRes makes the MN thread send nothing.
        const Outcome o = RunOnce(*row, empty, {});
        EXPECT_EQ(o.status, TC_RET_FAILED);
        // substr(9) drops a 9-character prefix such as Testcase_, so an id like Testcase_3_2_3_T1
        // expects E3_2_3_T1_UNKNOWN_ERROR.
        EXPECT_EQ(o.ids, std::vector<std::string>{"E" + std::string(row->id).substr(9) + "_UNKNOWN_ERROR"});
        // With a valid description but an abort queued first, the run ends as a user abort with no
        // error recorded.
        const Outcome aborted = RunOnce(*row, network, {}, true);
        EXPECT_EQ(aborted.status, TC_RET_USER_ABORT);
        EXPECT_TRUE(aborted.ids.empty());
    }
}

} // namespace
