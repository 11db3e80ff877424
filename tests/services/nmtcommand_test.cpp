// The NMT command tests' verdicts from the StatusResponse count, through the
// scripted stack: too late, never, the state names of each family, the
// failed start condition, and the extended commands a description does not
// declare. The external tests' ids and their do-nothing operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/network.h"
#include "engine/eventqueue.h"
#include "result/errordescription.h"
#include "result/protocolresults.h"
#include "result/resulttypes.h"
#include "result/testerror.h"
#include "result/testresultlist.h"
#include "testcases/externaltests.h"
#include "testcases/nmtcommandtests.h"
#include "tests/services/servicesfake.h"

namespace
{

using servicestest::ServicesFake;
using namespace Quarvel;

// One scripted StatusResponse: how many SoCs the MN sends first, and the NMT state the device
// answers with.
struct Response
{
    int socs;  // SoCs before the StatusRequest
    std::uint8_t state;
};

// The device's description with other feature flags, in a file of its own.
std::string DescriptionWithFeatures(const char* flags)
{
    // Reads the whole description into a string; the text defaultValue="0x00000065" must occur in
    // it, since replace throws std::out_of_range when find returns npos.
    std::ifstream in(SIMCN_XDD);
    std::stringstream text;
    text << in.rdbuf();
    std::string xdd = text.str();
    const std::string from = "defaultValue=\"0x00000065\"";
    // Only the first occurrence is replaced; 0x45, as used below, differs from 0x65 only in bit
    // 0x20.
    xdd.replace(xdd.find(from), from.size(), std::string("defaultValue=\"") + flags + "\"");
    // Every call writes the same file in gtest's temporary folder, so a later call overwrites an
    // earlier description.
    const std::string path = testing::TempDir() + "nmtcommand_features.xdd";
    std::ofstream(path) << xdd;
    return path;
}

class NmtCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from the unchanged description; ExtendedCommandsNotDeclared loads
        // another one on top of it.
        ASSERT_TRUE(network.SetCNDescription(SIMCN_XDD));
        network.SetNetworkCycleTime(40);
        // The request record 0x1F9F/1 starts at zero; erasing it is how a case makes that record
        // unreadable.
        fake.objects[{0x1F9F, 1}] = {0};
    }
    // The MN sends the command, then polls with these answers; a node event
    // with the new state follows for the wait after a pass.
    void Script(std::uint8_t command, std::vector<Response> responses, std::uint8_t expected)
    {
        // The values are captured by copy, so the hook stays valid after Script returns; it runs
        // when the test under check releases its command.
        fake.onCommandReleased = [this, command, responses, expected] {
            fake.Transmit(ServicesFake::NmtCommand(command));
            for (const Response& r : responses)
            {
                for (int i = 0; i < r.socs; ++i)
                    fake.Transmit(ServicesFake::Soc());
                fake.Transmit(ServicesFake::StatusRequest());
                fake.Receive(ServicesFake::StatusResponse(r.state));
            }
            // After the last answer, a node event for node 1 carrying the expected state with
            // 0x100 added is queued for the wait that follows a pass.
            tPlkApiEventArg arg{};
            arg.nodeEvent.nodeId = 1;
            arg.nodeEvent.nodeEvent = kNmtNodeEventNmtState;
            arg.nodeEvent.nmtState = static_cast<std::uint16_t>(0x100 | expected);
            queue.Push(Event::Stack(kPlkApiEventNode, &arg));
        };
    }

    Network network;
    EventQueue queue;
    ServicesFake fake;
};

// Builds `wrongCount` answers in `wrong`, then one in `right` unless `right` is 0; the first
// answer comes after 5 SoCs and each later one after 1. Answers(0xFD, 1, 0x4D) gives {5, 0xFD},
// {1, 0x4D}: the right state arrives with the second answer, which the table below expects as late
// with {10} 2.
std::vector<Response> Answers(std::uint8_t wrong, int wrongCount, std::uint8_t right)
{
    std::vector<Response> answers;
    for (int i = 0; i < wrongCount; ++i)
        answers.push_back({i == 0 ? 5 : 1, wrong});
    // A zero `right` means the device never reaches the state, so 0 cannot itself be scripted as
    // the right state.
    if (right != 0)
        answers.push_back({answers.empty() ? 5 : 1, right});
    return answers;
}

struct Expect
{
    int status;
    std::string id;      // empty: passed
    std::vector<std::pair<const char*, const char*>> arguments;
};

// Compares Run's status, then requires an NmtCommandResult that carries the sent command even on a
// pass; a failure must hold exactly one error whose first description, text plus details, contains
// every expected argument value.
void Check(TestCaseResultBase& result, int status, const Expect& e)
{
    EXPECT_EQ(status, e.status);
    auto* nmt = dynamic_cast<NmtCommandResult*>(&result);
    ASSERT_NE(nmt, nullptr);
    EXPECT_NE(nmt->nmtInfo.sentNmtCommand, 0) << "the check's record is kept whatever the verdict";
    if (e.id.empty())
    {
        EXPECT_TRUE(result.errors.empty());
        return;
    }
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0]->id, e.id);
    // at(0) throws std::out_of_range rather than reading past an error that has no descriptions.
    const ErrorDescription& d = *result.errors[0]->descriptions.at(0);
    for (const auto& [key, value] : e.arguments)
        EXPECT_NE((d.GetDescription() + d.GetDetails()).find(value), std::string::npos) << key << " " << value;
}

// Chapters 3.2.3 to 3.2.5: count 0 or 1 passes, 2 to 5 is late, a sixth
// answer or the check giving up is F3 (whose {11} is "1" for the
// PRE_OPERATIONAL_2 test).
TEST_F(NmtCommands, StateCommandVerdictFromTheCount)
{
    struct Case
    {
        const char* name;
        const NmtStateCommandRow& row;
        std::vector<Response> responses;
        Expect expect;
    };
    // Answers(0xFD, 4, 0x4D) puts the right state fifth, still judged late; Answers(0xFD, 5, 0)
    // gives five wrong answers and no right one, which the error reports as CS_OPERATIONAL against
    // the expected CS_STOPPED.
    const Case cases[] = {
        {"first answer", kNmtStopNode, Answers(0xFD, 0, 0x4D), {0, "", {}}},
        {"second answer", kNmtStopNode, Answers(0xFD, 1, 0x4D), {1, "E3_2_4_T3_F1", {{"{10}", "2"}, {"{60}", "NMTStopNode"}}}},
        {"fifth answer", kNmtStopNode, Answers(0xFD, 4, 0x4D), {1, "E3_2_4_T3_F1", {{"{10}", "5"}}}},
        {"never", kNmtStopNode, Answers(0xFD, 5, 0),
         {1, "E3_2_4_T3_F3", {{"{11}", "within: 5"}, {"{50}", "CS_OPERATIONAL"}, {"{52}", "CS_STOPPED"}}}},
        {"never, PRE_OPERATIONAL_2", kNmtEnterPreOperational2, Answers(0x4D, 5, 0),
         {1, "E3_2_5_T2_F3", {{"{11}", "within: 1"}, {"{50}", "CS_STOPPED"}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh test, but the fixture's network, queue and fake are shared across
        // cases.
        NmtStateCommandTest test(c.row, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        // The command and expected state come from the row, so the scripted node event matches
        // what the test waits for.
        Script(c.row.command, c.responses, c.row.expected);
        auto result = TestResultList::CreateTestResult(test.GetResultType(), c.row.id, "");
        Check(*result, test.Run(*result), c.expect);
        // Drops anything a case left queued, such as a node event its run did not take, so that
        // the next case starts from an empty queue.
        queue.Clear();
    }
}

// Chapter 3.2.7: ids without the leading E for T2 to T4, the node list of
// the extended commands, and a start condition that failed.
TEST_F(NmtCommands, ChapterSevenVerdicts)
{
    struct Case
    {
        const char* name;
        int row;  // in kNmtCommandTests
        bool startFails;
        std::vector<Response> responses;
        Expect expect;
    };
    // Row 2 answered at once passes; row 0 with two wrong answers first is late at count 3; with
    // the start condition failed, row 2 gives F3 even though its first answer is right.
    const Case cases[] = {
        {"StopNodeEx passes", 2, false, Answers(0x5D, 0, 0x4D), {0, "", {}}},
        {"StopNode late", 0, false, Answers(0x5D, 2, 0x4D),
         {1, "T3_2_7_T2_F1", {{"{60}", "MNTStopNode"}, {"{51}", "CS_PRE_OPERATIONAL_2"}, {"{10}", "3"}}}},
        {"EnterPreOperational2Ex never", 5, false, Answers(0x4D, 5, 0),
         {1, "T3_2_7_T4_F3", {{"{60}", "NMTEnterPreOperational2Ex"}, {"{50}", "CS_STOPPED"}}}},
        {"EnterPreOperational2 by name", 6, false, Answers(0xFD, 5, 0),
         {1, "E3_2_7_T5_F3", {{"{60}", "ENTER_PREOPERATIONAL_2"}}}},
        {"start condition failed: a first answer cannot pass", 2, true, Answers(0x5D, 0, 0x4D),
         {1, "T3_2_7_T3_F3", {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NmtCommandRow& row = kNmtCommandTests[c.row];
        NmtCommandTest test(row, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        // Both already in the start states, or no MN state to read.
        fake.objects.erase({0x1F8E, 240});
        // Key 240 holds the MN's state and key 1 the device's; with startFails the MN's entry
        // stays erased, so its state cannot be read.
        if (!c.startFails)
        {
            fake.objects[{0x1F8E, 240}] = {row.mnState};
            fake.objects[{0x1F8E, 1}] = {row.cnState};
        }
        // Cleared so that the node-list check below sees only this case's local writes.
        fake.localWrites.clear();
        Script(row.command, c.responses, row.expected);
        auto result = TestResultList::CreateTestResult(test.GetResultType(), row.id, "");
        Check(*result, test.Run(*result), c.expect);
        // A node-list write appears as the entry 1F9F/4=02; it must occur exactly for rows whose
        // withNodeList is set.
        const bool listed = std::find(fake.localWrites.begin(), fake.localWrites.end(), "1F9F/4=02")
                            != fake.localWrites.end();
        EXPECT_EQ(listed, row.withNodeList);
        queue.Clear();
    }
}

// The stop commands from PRE_OPERATIONAL_2 are sent while the MN holds back
// its own EnableReadyToOperate to the device; the hold is asked before the
// start condition and let go on every way out. From READY_TO_OPERATE nothing
// is held.
TEST_F(NmtCommands, StopFromPreOperational2HoldsTheMnsBootStep2)
{
    enum Way
    {
        // How the command's wait ends: the right answer, five wrong ones, a user abort at release,
        // or a missing request record.
        kPass,
        kFail,
        kAbort,
        kInternalError
    };
    struct Case
    {
        const char* name;
        int row;  // in kNmtCommandTests
        Way way;
        int status;
    };
    const Case cases[] = {
        {"StopNode passes", 0, kPass, TC_RET_OK},
        {"StopNode fails", 0, kFail, TC_RET_FAILED},
        {"StopNode aborted", 0, kAbort, TC_RET_USER_ABORT},
        {"StopNodeEx passes", 2, kPass, TC_RET_OK},
        {"StopNodeEx fails", 2, kFail, TC_RET_FAILED},
        {"StopNodeEx aborted", 2, kAbort, TC_RET_USER_ABORT},
        {"StopNodeEx, request record unreadable", 2, kInternalError, TC_RET_INTERNAL_ERROR},
        {"StopNode from READY_TO_OPERATE", 1, kPass, TC_RET_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NmtCommandRow& row = kNmtCommandTests[c.row];
        // Only rows that start the MN in 0x5D expect the hold; the READY_TO_OPERATE row expects no
        // node command at all.
        const bool held = row.mnState == 0x5D;
        NmtCommandTest test(row, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        fake.objects[{0x1F8E, 240}] = {row.mnState};
        fake.objects[{0x1F8E, 1}] = {row.cnState};
        fake.objects[{0x1F9F, 1}] = {0};
        // Removing 0x1F9F/1 makes the run return TC_RET_INTERNAL_ERROR, as the table expects.
        if (c.way == kInternalError)
            fake.objects.erase({0x1F9F, 1});
        // Cleared so that the hold and release checked below are this case's own.
        fake.nodeCommands.clear();
        // A pass answers the target state at once; every other way scripts five answers still in
        // the CN's start state and no right one.
        Script(row.command, c.way == kPass ? Answers(row.cnState, 0, 0x4D) : Answers(row.cnState, 5, 0), 0x4D);
        std::vector<tNmtNodeCommand> atCommand;
        // Keeps the scripted hook so that the wrapper below can still play it.
        const auto script = fake.onCommandReleased;
        // Captures by reference; at release it records the node commands sent so far, then either
        // queues an abort in place of the answers or plays the script.
        fake.onCommandReleased = [&] {
            atCommand = fake.nodeCommands;
            if (c.way == kAbort)
                queue.Push(Event::User(USER_EVENT_ABORT));
            else
                script();
        };
        auto result = TestResultList::CreateTestResult(test.GetResultType(), row.id, "");
        EXPECT_EQ(test.Run(*result), c.status);
        if (held)
        {
            // The internal-error case is not checked at release; only its final list of hold and
            // release is required.
            if (c.way != kInternalError)
            {
                EXPECT_EQ(atCommand, std::vector<tNmtNodeCommand>{kNmtNodeCommandHoldBootStep2});
            }
            // Whatever the way out, the hold was followed by exactly one release.
            EXPECT_EQ(fake.nodeCommands, (std::vector<tNmtNodeCommand>{kNmtNodeCommandHoldBootStep2,
                                                                       kNmtNodeCommandReleaseBootStep2}));
        }
        else
        {
            EXPECT_TRUE(fake.nodeCommands.empty());
        }
        queue.Clear();
    }
}

// Without extended commands in the description the extended tests record
// the INFO error and touch nothing; the plain EnterPreOperational2 runs.
TEST_F(NmtCommands, ExtendedCommandsNotDeclared)
{
    // Loads the description with 0x45; the fixture's SetUp restores the plain one for the next
    // test.
    ASSERT_TRUE(network.SetCNDescription(DescriptionWithFeatures("0x00000045")));
    for (const NmtCommandRow& row : kNmtCommandTests)
    {
        // Rows whose command has bit 0x40 clear are skipped; every remaining row must be refused.
        if ((row.command & 0x40) == 0)
            continue;
        SCOPED_TRACE(row.id);
        NmtCommandTest test(row, {});
        test.Init(nullptr, &network, &queue, &fake, nullptr, nullptr, nullptr);
        fake.localWrites.clear();
        auto result = TestResultList::CreateTestResult(test.GetResultType(), row.id, "");
        EXPECT_EQ(test.Run(*result), TC_RET_NOT_SUPPORTED);
        ASSERT_EQ(result->errors.size(), 1u);
        // The id is the row's error prefix followed by F4, at severity INFO.
        EXPECT_EQ(result->errors[0]->id, std::string(row.errorPrefix) + "F4");
        EXPECT_EQ(result->errors[0]->descriptions.at(0)->GetSeverity(), Quarvel::INFO);
        EXPECT_TRUE(fake.localWrites.empty()) << "no NMT request made";
    }
}

TEST(ExternalTests, IdsInOrderAndNothingDone)
{
    // TC_EXT_1 comes first, then one test per entry of kExternalZ31Suffixes in its order; 17 ids
    // means 16 suffixes, the last being TMO3.
    std::vector<std::string> ids = {TC_EXT_1({}).GetId()};
    for (const char* suffix : kExternalZ31Suffixes)
        ids.push_back(TC_EXT_Z31_X(suffix, {}).GetId());
    EXPECT_EQ(ids.size(), 17u);
    EXPECT_EQ(ids[1], "Testcase_Ext_Z31_PDO1");
    EXPECT_EQ(ids[12], "Testcase_Ext_Z31_EXTC1");
    EXPECT_EQ(ids[16], "Testcase_Ext_Z31_TMO3");

    TC_EXT_Z31_X test("DL2", {});
    EXPECT_TRUE(test.IsExternal());
    EXPECT_EQ(test.GetResultType(), RESULT_TYPE_EXTERNAL);
    auto result = TestResultList::CreateTestResult(RESULT_TYPE_EXTERNAL, test.GetId(), "");
    // Prepare and Run of an external test both return TC_RET_OK and record no error.
    EXPECT_EQ(test.Prepare(*result), TC_RET_OK);
    EXPECT_EQ(test.Run(*result), TC_RET_OK);
    EXPECT_TRUE(result->errors.empty());
}

} // namespace
