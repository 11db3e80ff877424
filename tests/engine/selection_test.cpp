// The registered test list and the selection over the catalogue's groups,
// with the real registration and no run.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/testcatalogue.h"
#include "result/resulttypes.h"
#include "tests/engine/enginetestsupport.h"
#include "tests/engine/fakestack.h"
#include "tests/engine/recordingengine.h"
#include "testcases/registration.h"

using namespace Quarvel;
using namespace enginetest;

namespace
{

// All 99 registered ids in the order GetTestList yields them, which is the order a run takes; the
// first test compares them whole, so adding, removing or moving a registration means editing this
// list.
const std::vector<std::string> kRunOrder = {
    "Testcase_3_2_1_T1", "Testcase_3_2_1_T2", "Testcase_3_2_2_T1", "Testcase_3_2_3_T1", "Testcase_3_2_3_T2",
    "Testcase_3_2_4_T1", "Testcase_3_2_4_T3", "Testcase_3_2_5_T1", "Testcase_3_2_5_T2", "Testcase_3_2_6_T1",
    "Testcase_3_2_6_T2_1", "Testcase_3_2_6_T3_1", "Testcase_3_2_6_T4_1", "Testcase_3_2_6_T5_1",
    "Testcase_3_2_6_T6_1", "Testcase_3_2_6_T8_1", "Testcase_3_2_6_T9_1", "Testcase_3_2_6_T10_1",
    "Testcase_3_2_6_T2_2", "Testcase_3_2_6_T2_3", "Testcase_3_2_7_T2_1", "Testcase_3_2_7_T2_2",
    "Testcase_3_2_7_T3_1", "Testcase_3_2_7_T3_2", "Testcase_3_2_7_T3_3", "Testcase_3_2_7_T4", "Testcase_3_2_7_T5_1",
    "Testcase_3_2_7_T5_2", "Testcase_3_2_9_T1", "Testcase_3_2_9_T2", "Testcase_3_2_9_T3_1", "Testcase_3_2_9_T3_2",
    "Testcase_3_2_9_T3_3", "Testcase_3_2_9_T3_4", "Testcase_3_2_9_T4_1", "Testcase_3_2_9_T4_2", "Testcase_3_2_9_T5_1",
    "Testcase_3_2_9_T5_2", "Testcase_3_2_9_T5_3", "Testcase_3_2_9_T5_4", "Testcase_3_2_9_T5_5", "Testcase_3_2_9_T5_6",
    "Testcase_3_2_9_T5_7", "Testcase_3_2_9_T5_8", "Testcase_3_2_9_T6_1", "Testcase_3_2_9_T6_2", "Testcase_3_2_9_T7_1",
    "Testcase_3_2_9_T7_2", "Testcase_3_2_9_T7_3", "Testcase_3_2_9_T7_4", "Testcase_3_2_9_T7_5", "Testcase_3_2_9_T7_6",
    "Testcase_3_2_9_T7_7", "Testcase_3_2_9_T7_8", "Testcase_3_2_9_T9_1", "Testcase_3_2_9_T9_2", "Testcase_3_2_9_T9_3",
    "Testcase_3_2_9_T9_4", "Testcase_3_2_9_T10_1", "Testcase_3_2_9_T10_2", "Testcase_3_2_9_T10_3",
    "Testcase_3_2_9_T10_4", "Testcase_3_3_1_1_T1", "Testcase_3_3_1_1_T2", "Testcase_3_3_1_1_T3", "Testcase_3_3_1_1_T4",
    "Testcase_3_3_1_1_T5", "Testcase_3_3_1_1_T6", "Testcase_3_3_1_1_T7", "Testcase_3_3_1_1_T8", "Testcase_3_3_1_1_T9",
    "Testcase_3_3_1_3_T1", "Testcase_3_3_1_3_T2", "Testcase_3_3_1_3_T3", "Testcase_3_3_1_4_T1", "Testcase_3_3_1_4_T2",
    "Testcase_3_3_1_4_T4", "Testcase_3_3_1_4_T5", "Testcase_3_3_1_4_T6", "Testcase_3_3_1_4_T7", "Testcase_3_3_1_4_T9",
    "Testcase_3_3_1_4_T10", "Testcase_Ext_1", "Testcase_Ext_Z31_PDO1", "Testcase_Ext_Z31_PDO2",
    "Testcase_Ext_Z31_MUX1", "Testcase_Ext_Z31_CYC1", "Testcase_Ext_Z31_CYC2", "Testcase_Ext_Z31_DL1",
    "Testcase_Ext_Z31_DL2", "Testcase_Ext_Z31_DL3", "Testcase_Ext_Z31_CT1", "Testcase_Ext_Z31_CT2",
    "Testcase_Ext_Z31_CT3", "Testcase_Ext_Z31_EXTC1", "Testcase_Ext_Z31_EXTC2", "Testcase_Ext_Z31_TMO1",
    "Testcase_Ext_Z31_TMO2", "Testcase_Ext_Z31_TMO3"};

// The real registration on an engine whose stack only records calls; no device description is
// loaded and nothing runs, so these tests see only the list and its enabled flags.
class SelectionTest : public testing::Test
{
protected:
    // A set, so comparisons ignore the order in which the entries were enabled.
    std::set<std::string> Enabled()
    {
        std::set<std::string> ids;
        for (const TestObject* entry : engine.GetTestList())
            if (entry->enabled)
                ids.insert(entry->test->GetId());
        return ids;
    }
    // Sets the flags directly instead of calling EnableTestCase, so no prerequisites are walked
    // and no notes are made; the notes are then cleared so that later Texts checks count only the
    // notes from the test's own calls.
    void EnableAll()
    {
        for (const TestObject* entry : engine.GetTestList())
            engine.GetTestObject(entry->test->GetId())->enabled = true;
        engine.ClearNotes();
    }

    FakeStack stack;
    // Declared after stack because members are built in declaration order and the engine takes the
    // stack at construction.
    RecordingEngine engine{RegisterTestCases, stack};
};

} // namespace

// Each entry starts disabled, looking it up by its id gives back the same entry, and each of its
// prerequisites is itself registered.
TEST_F(SelectionTest, RegistrationOrderPrerequisitesAndFlags)
{
    std::vector<std::string> ids;
    for (const TestObject* entry : engine.GetTestList())
    {
        ids.push_back(entry->test->GetId());
        EXPECT_FALSE(entry->enabled);
        EXPECT_EQ(engine.GetTestObject(entry->test->GetId()), entry);
        for (const std::string& needed : entry->test->GetPrerequisites())
            EXPECT_NE(engine.GetTestObject(needed), nullptr) << needed;
    }
    EXPECT_EQ(ids, kRunOrder);
    // This id is a catalogue id (the group table below places it in SDO) but is not registered, so
    // looking it up gives null just as an unknown id does.
    EXPECT_EQ(engine.GetTestObject("Testcase_3_2_6_T3_2"), nullptr);
    EXPECT_EQ(engine.GetTestObject("x"), nullptr);
    // No stack call while the list is built.
    EXPECT_TRUE(stack.Calls().empty());

    // The two prerequisite lists the rows expect; vector equality also checks their order.
    const std::vector<std::string> a = {"Testcase_3_2_1_T1"};
    const std::vector<std::string> ab = {"Testcase_3_2_1_T1", "Testcase_3_2_6_T2_1"};
    // A sample of registrations with their prerequisites, result type and the external and
    // user-interaction flags, spread over the whole list down to the last external case.
    const struct
    {
        const char* id;
        std::vector<std::string> prerequisites;
        std::uint32_t resultType;
        bool external;
        bool user;
    } rows[] = {
        {"Testcase_3_2_1_T1", {}, RESULT_TYPE_IDENT_RESPONSE_CHECK, false, false},
        {"Testcase_3_2_1_T2", a, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_3_2_2_T1", a, RESULT_TYPE_POLL_RESPONSE, false, false},
        {"Testcase_3_2_5_T2", a, RESULT_TYPE_NMT_COMMAND, false, false},
        {"Testcase_3_2_6_T1", {}, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_3_2_6_T2_1", a, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_3_2_6_T3_1", ab, RESULT_TYPE_SDO_TRANSFER, false, false},
        {"Testcase_3_2_6_T10_1", ab, RESULT_TYPE_GENERIC, false, false},
        {"Testcase_3_2_6_T2_3", a, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_3_2_7_T4", {}, RESULT_TYPE_NMT_COMMAND, false, false},
        {"Testcase_3_2_9_T1", {}, RESULT_TYPE_SDO_TRANSFER, false, false},
        {"Testcase_3_2_9_T4_1", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T4_2", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T5_1", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T5_2", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T5_3", {}, RESULT_TYPE_SDO_TRANSFER, false, false},
        {"Testcase_3_2_9_T6_2", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T7_2", {}, RESULT_TYPE_SDO_TRANSFER, false, true},
        {"Testcase_3_2_9_T7_8", {}, RESULT_TYPE_SDO_TRANSFER, false, false},
        {"Testcase_3_2_9_T10_4", {}, RESULT_TYPE_SDO_TRANSFER, false, false},
        {"Testcase_3_3_1_1_T9", {}, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_3_3_1_4_T10", {}, RESULT_TYPE_DEFAULT, false, false},
        {"Testcase_Ext_1", {}, RESULT_TYPE_EXTERNAL, true, false},
        {"Testcase_Ext_Z31_TMO3", {}, RESULT_TYPE_EXTERNAL, true, false},
    };
    // Each row's id must be registered, because the lookup's result is dereferenced without a
    // check.
    for (const auto& row : rows)
    {
        const TestCaseBase& test = *engine.GetTestObject(row.id)->test;
        EXPECT_EQ(test.GetPrerequisites(), row.prerequisites) << row.id;
        EXPECT_EQ(test.GetResultType(), row.resultType) << row.id;
        EXPECT_EQ(test.IsExternal(), row.external) << row.id;
        EXPECT_EQ(test.NeedsUserInteraction(), row.user) << row.id;
    }
}

// The enabled set is exactly the requested case plus its two prerequisites, and the single call
// leaves a single Config note.
TEST_F(SelectionTest, EnablingPullsInPrerequisitesOneLevel)
{
    EXPECT_TRUE(engine.EnableTestCase("Testcase_3_2_6_T3_1", true));
    EXPECT_EQ(Enabled(), (std::set<std::string>{"Testcase_3_2_6_T3_1", "Testcase_3_2_1_T1", "Testcase_3_2_6_T2_1"}));
    EXPECT_EQ(engine.Texts("Config"), std::vector<std::string>{"Enable Test case"});
}

// With TC_GRP_ALL the walk goes down through every group; the captured debug text (level 0x30)
// records each step.
TEST_F(SelectionTest, EnablingAllWalksTheWholeTree)
{
    DebugCapture debug("0x30");
    EXPECT_TRUE(engine.EnableTestCase(TC_GRP_ALL, false));
    const std::string text = debug.Take();
    EXPECT_EQ(Enabled().size(), 99u);
    // One per group, test case and unregistered catalogue id passed through.
    EXPECT_EQ(engine.Texts("Config").size(), 121u);
    int missing = 0;
    for (std::size_t at = text.find("is NOT available"); at != std::string::npos;
         at = text.find("is NOT available", at + 1))
        ++missing;
    // The seven catalogue ids that reach no registration are each reported once, as errors, while
    // the walk carries on.
    EXPECT_EQ(missing, 7);
    EXPECT_NE(text.find("[TCM] [ERR] Testcase Testcase_3_2_6_T3_2 is NOT available"), std::string::npos);
    EXPECT_NE(text.find("[TCM] [MSG] Testcase All is group ( Basic Advanced External )"), std::string::npos);
    EXPECT_NE(text.find("[TCM] [MSG] Enabling Testcase Testcase_3_2_1_T1"), std::string::npos);
}

// Enabling a group reaches only the cases under it: disabling the same group leaves nothing
// enabled, so none of its 34 pulled in a prerequisite from outside it.
TEST_F(SelectionTest, GroupsReachTheirLeavesOnly)
{
    engine.EnableTestCase(TC_GRP_OD, true);
    EXPECT_EQ(Enabled().size(), 34u);
    int count = 0;
    EXPECT_TRUE(engine.DisableTestCase(TC_GRP_OD, count, false));
    EXPECT_TRUE(Enabled().empty());
    engine.EnableTestCase(TC_GRP_ADVANCED, true);
    EXPECT_EQ(Enabled().size(), 20u);
    // Testcase_Ext_1 belongs to External, so the Advanced group does not reach it.
    EXPECT_EQ(Enabled().count("Testcase_Ext_1"), 0u);
}

// Unforced, the disable only reports: it returns false, writes the number of dependants (18) into
// count and leaves all 99 enabled.
TEST_F(SelectionTest, DisablingAPrerequisiteAsksFirstThenTakesItsDependants)
{
    EnableAll();
    int count = -1;
    {
        DebugCapture debug("0x30");
        EXPECT_FALSE(engine.DisableTestCase("Testcase_3_2_1_T1", count, false));
        EXPECT_EQ(debug.CountEndingWith("18 Dependencies detected"), 1);
    }
    EXPECT_EQ(count, 18);
    EXPECT_EQ(Enabled().size(), 99u);

    DebugCapture debug("0x30");
    // Forced, count goes back to 0 and the case falls together with its 18 enabled dependants,
    // which leaves 99 - 19 = 80 enabled.
    EXPECT_TRUE(engine.DisableTestCase("Testcase_3_2_1_T1", count, true));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(debug.CountEndingWith("Disabling Testcase Testcase_3_2_1_T1"), 1);
    const std::string text = debug.Take();
    int dependants = 0;
    for (std::size_t at = text.find("Disabling dependent Testcase"); at != std::string::npos;
         at = text.find("Disabling dependent Testcase", at + 1))
        ++dependants;
    EXPECT_EQ(dependants, 18);
    EXPECT_EQ(Enabled().size(), 99u - 19u);

    // Forced again while disabled: its dependants stay as they are.
    engine.GetTestObject("Testcase_3_2_1_T2")->enabled = true;
    // The case is already disabled, so its dependants are not walked again and the one re-enabled
    // by hand stays enabled.
    EXPECT_TRUE(engine.DisableTestCase("Testcase_3_2_1_T1", count, true));
    EXPECT_TRUE(engine.GetTestObject("Testcase_3_2_1_T2")->enabled);
}

// A case with no dependants is disabled at once, even unforced, and notifies twice.
TEST_F(SelectionTest, DisablingWithoutDependantsNotifiesTwice)
{
    engine.EnableTestCase("Testcase_3_2_9_T1", true);
    engine.ClearNotes();
    int count = -1;
    {
        DebugCapture debug("0x30");
        EXPECT_TRUE(engine.DisableTestCase("Testcase_3_2_9_T1", count, false));
        EXPECT_EQ(debug.CountEndingWith("No Dependencies detected"), 1);
    }
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Enabled().empty());
    EXPECT_EQ(engine.Texts("Config"), (std::vector<std::string>{"Disable Test case", "Disable Test case"}));
}

// An unknown id fails to enable, yet a disable returns true with count reset from 5 to 0; both
// calls log that it is not available, at debug level 0x10.
TEST_F(SelectionTest, UnknownIdsAndGroupNames)
{
    DebugCapture debug("0x10");
    EXPECT_FALSE(engine.EnableTestCase("x", true));
    int count = 5;
    EXPECT_TRUE(engine.DisableTestCase("x", count, false));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(debug.CountEndingWith("Testcase x is NOT available"), 2);

    // A test case id maps to its group; a group's own name ("SDO") maps to the group above it; an
    // unknown id maps to "Unknown-Group".
    const struct
    {
        const char* id;
        const char* group;
    } groups[] = {
        {"Testcase_3_2_1_T1", "Bootup"},    {"Testcase_3_2_9_T5_3", "Store"},   {"Testcase_3_2_9_T7_1", "Restore"},
        {"Testcase_3_3_1_4_T1", "Error"},   {"Testcase_3_3_1_3_T2", "Extension"}, {"Testcase_Ext_1", "External"},
        {"Testcase_3_2_6_T3_2", "SDO"},     {"SDO", "Basic"},                   {"x", "Unknown-Group"},
    };
    for (const auto& g : groups)
        EXPECT_EQ(engine.GetGroupName(g.id), g.group) << g.id;
}
