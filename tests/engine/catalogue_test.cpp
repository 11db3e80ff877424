// The catalogue as data: group tree and order, every title, the given
// descriptions and the patterns of the store, restore and behaviour families.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/testcatalogue.h"

using namespace Quarvel;

namespace
{

// One expected catalogue row: the leaf group a test belongs to, the test's key, and the exact
// title the catalogue must return for it.
struct TitleRow
{
    // Leaf group key, as returned by FindTestGroup and as listed in s_group_map.
    const char* group;
    // Test key used both in s_description and as a member of a group in s_group_map.
    const char* id;
    // Exact title expected from GetTestTitle, compared character for character, trailing period or
    // not.
    const char* title;
};

// Every test case in member order, with its leaf group and title.
const TitleRow kTitles[] = {
        {"Bootup", "Testcase_3_2_1_T1", "Test IdentResponse-Frame of CN."},
        {"Bootup", "Testcase_3_2_1_T2", "Test state-change PRE_OP1 to PRE_OP2."},
        {"Bootup", "Testcase_3_2_2_T1", "Test PRes-Frame of CN (PRE_OP2)."},
        {"Bootup", "Testcase_3_2_3_T1", "Test PRes-Frame of CN (READY_TO_OP)."},
        {"Bootup", "Testcase_3_2_3_T2", "Test NMT-Command NMTStartNode."},
        {"Bootup", "Testcase_3_2_4_T1", "Test PRes-Frame of CN (OP)."},
        {"Bootup", "Testcase_3_2_4_T3", "Test NMT-Command NMTStopNode."},
        {"Bootup", "Testcase_3_2_5_T1", "Test PRes-Frame of CN (STOPPED)."},
        {"Bootup", "Testcase_3_2_5_T2", "Test NMT-Command NMTEnterPreOperational2."},
        {"SDO", "Testcase_3_2_6_T1", "SDO-Server capabilities of CN."},
        {"SDO", "Testcase_3_2_6_T2_1", "ASnd SDO-Transfermode."},
        {"SDO", "Testcase_3_2_6_T3_1", "ASnd SDO Read/Write by index."},
        {"SDO", "Testcase_3_2_6_T4_1", "ASnd SDO Read/Write of non-existing index."},
        {"SDO", "Testcase_3_2_6_T5_1", "ASnd SDO Read/Write non-existing subindex."},
        {"SDO", "Testcase_3_2_6_T6_1", "ASnd SDO Write read-only index."},
        {"SDO", "Testcase_3_2_6_T8_1", "ASnd Cmd-layer reaction on SDO NIL-Command."},
        {"SDO", "Testcase_3_2_6_T9_1", "ASnd Seq-layer reaction on SDO NIL-Command."},
        {"SDO", "Testcase_3_2_6_T10_1", "ASnd Reaction receiving undefined SDO-Command."},
        {"SDO", "Testcase_3_2_6_T2_2", "UDP SDO-Transfermode."},
        {"SDO", "Testcase_3_2_6_T3_2", "UDP Read/Write by index."},
        {"SDO", "Testcase_3_2_6_T4_2", "UDP SDO Read/Write of non-existing index."},
        {"SDO", "Testcase_3_2_6_T5_2", "UDP SDO Read/Write non-existing subindex."},
        {"SDO", "Testcase_3_2_6_T6_2", "UDP SDO Write read-only index."},
        {"SDO", "Testcase_3_2_6_T8_2", "UDP Cmd-layer reaction on SDO NIL-Command."},
        {"SDO", "Testcase_3_2_6_T9_2", "UDP Seq-layer reaction on SDO NIL-Command."},
        {"SDO", "Testcase_3_2_6_T10_2", "UDP Reaction receiving undefined SDO-Command."},
        {"SDO", "Testcase_3_2_6_T2_3", "PDO SDO-Transfermode."},
        {"NMT", "Testcase_3_2_7_T2_1", "Test Command NMTStopNode (PRE_OP2)."},
        {"NMT", "Testcase_3_2_7_T2_2", "Test Command NMTStopNode (READY_TO_OP)."},
        {"NMT", "Testcase_3_2_7_T3_1", "Test Command NMTStopNodeEx (PRE_OP2)."},
        {"NMT", "Testcase_3_2_7_T3_2", "Test Command NMTStopNodeEx (READY_TO_OP)."},
        {"NMT", "Testcase_3_2_7_T3_3", "Test Command NMTStopNodeEx (OP)."},
        {"NMT", "Testcase_3_2_7_T4", "Test Command NMTEnterPreOperational2Ex (STOPPED)."},
        {"NMT", "Testcase_3_2_7_T5_1", "Test Command NMTEnterPreOperational2 (OP)."},
        {"NMT", "Testcase_3_2_7_T5_2", "Test Command NMTEnterPreOperational2Ex (OP)."},
        {"Read", "Testcase_3_2_9_T1", "Read-Test of OD, indices 0x1000-0x1FFF."},
        {"Write", "Testcase_3_2_9_T2", "Write-Test of OD, indices 0x1000-0x1FFF."},
        {"Write", "Testcase_3_2_9_T3_1", "Write-Test (highLimit) of OD, indices 0x1000-0x1FFF."},
        {"Write", "Testcase_3_2_9_T3_2", "Write-Test (lowLimit) of OD, indices 0x1000-0x1FFF."},
        {"Write", "Testcase_3_2_9_T3_3", "Write-Test (< lowLimit) of OD, indices 0x1000-0x1FFF."},
        {"Write", "Testcase_3_2_9_T3_4", "Write-Test (> highLimit) of OD, indices 0x1000-0x1FFF."},
        {"Store", "Testcase_3_2_9_T4_1", "Storage of all parameters (Power-cycle)."},
        {"Store", "Testcase_3_2_9_T4_2", "Storage of conf. params (Power-cycle)."},
        {"Store", "Testcase_3_2_9_T5_1", "Storage of all parameters (SwReset)."},
        {"Store", "Testcase_3_2_9_T5_2", "Storage of all parameters (ResetNode)."},
        {"Store", "Testcase_3_2_9_T5_3", "Storage of all parameters (ResetConfiguration)."},
        {"Store", "Testcase_3_2_9_T5_4", "Storage of all parameters (ResetCommunication)."},
        {"Store", "Testcase_3_2_9_T5_5", "Storage of conf. params (SwReset)."},
        {"Store", "Testcase_3_2_9_T5_6", "Storage of conf. params (ResetNode)."},
        {"Store", "Testcase_3_2_9_T5_7", "Storage of conf. params (ResetConfiguration)."},
        {"Store", "Testcase_3_2_9_T5_8", "Storage of conf. params (ResetCommunication)."},
        {"Restore", "Testcase_3_2_9_T6_1", "Storage of all/restore of all parameters (Power-cycle)."},
        {"Restore", "Testcase_3_2_9_T6_2", "Storage of conf./restore of all parameters (Power-cycle)."},
        {"Restore", "Testcase_3_2_9_T7_1", "Storage/restore of all parameters (SwReset)."},
        {"Restore", "Testcase_3_2_9_T7_2", "Storage/restore of all parameters (ResetNode)."},
        {"Restore", "Testcase_3_2_9_T7_3", "Storage/restore of all parameters (ResetConfiguration)."},
        {"Restore", "Testcase_3_2_9_T7_4", "Storage/restore of all parameters (ResetCommunication)."},
        {"Restore", "Testcase_3_2_9_T7_5", "Storage/restore of conf. params (SwReset)."},
        {"Restore", "Testcase_3_2_9_T7_6", "Storage/restore of conf. params (ResetNode)."},
        {"Restore", "Testcase_3_2_9_T7_7", "Storage/restore of conf. params (ResetConfiguration)."},
        {"Restore", "Testcase_3_2_9_T7_8", "Storage/restore of conf. params (ResetCommunication)."},
        {"Behaviour", "Testcase_3_2_9_T9_1", "Test OD-Behavior on NMTSwReset"},
        {"Behaviour", "Testcase_3_2_9_T9_2", "Test OD-Behavior on NMTResetNode"},
        {"Behaviour", "Testcase_3_2_9_T9_3", "Test OD-Behavior on NMTResetCommunication"},
        {"Behaviour", "Testcase_3_2_9_T9_4", "Test OD-Behavior on NMTResetConfiguration"},
        {"Behaviour", "Testcase_3_2_9_T10_1", "Test OD-Behavior on NMTSwResetEx"},
        {"Behaviour", "Testcase_3_2_9_T10_2", "Test OD-Behavior on NMTResetNodeEx"},
        {"Behaviour", "Testcase_3_2_9_T10_3", "Test OD-Behavior on NMTResetCommunicationEx"},
        {"Behaviour", "Testcase_3_2_9_T10_4", "Test OD-Behavior on NMTResetConfigurationEx"},
        {"Error", "Testcase_3_3_1_1_T1", "Test SoC error-behavior of CN (negative test)"},
        {"Error", "Testcase_3_3_1_1_T2", "Test SoC error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_1_T3", "Test SoA error-behavior of CN (negative test)."},
        {"Error", "Testcase_3_3_1_1_T4", "Test SoA error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_1_T5", "Test PReq error-behavior of CN (negative test)."},
        {"Error", "Testcase_3_3_1_1_T6", "Test PReq error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_1_T7", "Test SoC error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_1_T8", "Test SoA error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_1_T9", "Test PReq error-behavior of CN (positive test)."},
        {"Error", "Testcase_3_3_1_4_T1", "Test ASnd-Frame with MAC 01:11:1E:00:00:04 and Id 0x01."},
        {"Error", "Testcase_3_3_1_4_T2", "Test ASnd-Frame with MAC 01:11:1E:00:00:04 and Id 0xFF."},
        {"Error", "Testcase_3_3_1_4_T4", "Test ASnd-Frame with MAC FF:FF:FF:FF:FF:FF and Id 0x01."},
        {"Error", "Testcase_3_3_1_4_T5", "Test ASnd-Frame with MAC FF:FF:FF:FF:FF:FF and Id 0xFF."},
        {"Error", "Testcase_3_3_1_4_T6", "Test ASnd-Frame with MAC FF:FF:FF:FF:FF:FF and Id 0xEF."},
        {"Error", "Testcase_3_3_1_4_T7", "Test ASnd-Frame with MAC 01:11:1E:00:00:04 and Id 0xEF."},
        {"Error", "Testcase_3_3_1_4_T9", "Test ASnd-Frame with MAC 00:01:01:01:01:01 and Id 0xEF."},
        {"Error", "Testcase_3_3_1_4_T10", "Test ASnd-Frame with MAC 00:01:01:01:01:01 and Id 0x01."},
        {"Extension", "Testcase_3_3_1_3_T1", "Test unknown POWERLINK message types."},
        {"Extension", "Testcase_3_3_1_3_T2", "Test unknown SoA RequestedServiceIDs."},
        {"Extension", "Testcase_3_3_1_3_T3", "Test unknown ASnd ServiceIDs."},
        {"External", "Testcase_Ext_1", "External test XDD validation"},
        {"External", "Testcase_Ext_Z31_PDO1", "Z31 - PDO1"},
        {"External", "Testcase_Ext_Z31_PDO2", "Z31 - PDO2"},
        {"External", "Testcase_Ext_Z31_MUX1", "Z31 - MUX1"},
        {"External", "Testcase_Ext_Z31_CYC1", "Z31 - CycleTime1"},
        {"External", "Testcase_Ext_Z31_CYC2", "Z31 - CycleTime2"},
        {"External", "Testcase_Ext_Z31_DL1", "Z31 - DataLoad1"},
        {"External", "Testcase_Ext_Z31_DL2", "Z31 - DataLoad2"},
        {"External", "Testcase_Ext_Z31_DL3", "Z31 - DataLoad3"},
        {"External", "Testcase_Ext_Z31_CT1", "Z31 - CrossTraffic1"},
        {"External", "Testcase_Ext_Z31_CT2", "Z31 - CrossTraffic2"},
        {"External", "Testcase_Ext_Z31_CT3", "Z31 - CrossTraffic3"},
        {"External", "Testcase_Ext_Z31_EXTC1", "Z31 - ExtensionCompatibility1"},
        {"External", "Testcase_Ext_Z31_EXTC2", "Z31 - ExtensionCompatibility2"},
        {"External", "Testcase_Ext_Z31_TMO1", "Z31 - Timeout1"},
        {"External", "Testcase_Ext_Z31_TMO2", "Z31 - Timeout2"},
        {"External", "Testcase_Ext_Z31_TMO3", "Z31 - Timeout3"},
};

// Looks up the description text of a test or group key. An absent key yields "<missing>", so a
// failed lookup shows up as a readable mismatch and never as a crash. This differs from "<not
// defined>", which is real catalogue text checked further down.
std::string Description(const std::string& key)
{
    // Only the description field of the found entry is used; other fields of the entry are reached
    // through GetTestTitle instead.
    const auto found = s_description.find(key);
    return found != s_description.end() ? found->second.description : std::string("<missing>");
}

// Builds the expected multi-line descriptions: lines are separated by a single "\n" with no
// trailing newline. An empty vector gives "", and an empty element gives a blank line, e.g. {"a",
// "", "b"} becomes "a\n\nb".
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    // The separator goes before every line but the first, so no leading or trailing newline is
    // produced.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i != 0 ? "\n" : "") + lines[i];
    return text;
}

} // namespace

// Checks the shape of the group tree: the set of group keys, which child groups each inner group
// lists, how many tests each leaf holds, and the total number of catalogue entries.
TEST(TestCatalogue, GroupKeysTreeAndSizes)
{
    // Collected in iteration order, so the comparison below also fixes the order in which
    // s_group_map yields its keys.
    std::vector<std::string> keys;
    for (const auto& group : s_group_map)
        keys.push_back(group.first);
    // The expected list is in byte-wise sorted order ("Advanced" before "All"), which is how an
    // ordered map iterates; a reordering of the keys would fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"Advanced", "All", "Basic", "Behaviour", "Bootup", "Error", "Extension",
                                              "External", "NMT", "OD", "Read", "Restore", "SDO", "Store", "Write"}));
    // Inner groups list child group keys, not tests, and in declared order rather than sorted
    // order, e.g. "Basic", "Advanced", "External" under All.
    const std::map<std::string, std::vector<std::string>> inner = {
        {TC_GRP_ALL, {"Basic", "Advanced", "External"}},
        {TC_GRP_BASIC, {"Bootup", "SDO", "NMT", "OD"}},
        {TC_GRP_ADVANCED, {"Error", "Extension"}},
        {TC_GRP_OD, {"Read", "Write", "Store", "Restore", "Behaviour"}},
    };
    // Compared as whole vectors, so both the children and their order must match.
    for (const auto& [key, members] : inner)
        EXPECT_EQ(s_group_map.find(key)->second, members) << key;
    // Test counts per leaf; they add up to 106, which is also the number of rows in kTitles.
    const std::map<std::string, std::size_t> leafSizes = {
        {"Bootup", 9}, {"SDO", 18},      {"NMT", 8},   {"Read", 1},       {"Write", 5},     {"Store", 10},
        {"Restore", 10}, {"Behaviour", 8}, {"Error", 17}, {"Extension", 3}, {"External", 17}};
    for (const auto& [key, size] : leafSizes)
        EXPECT_EQ(s_group_map.find(key)->second.size(), size) << key;
    // 121 is the 106 tests plus the 15 group keys, since groups have their own entries carrying a
    // title and description.
    EXPECT_EQ(s_description.size(), 121u);
    // The constant is spelled "BEHAVIOR" while its value, the group key, is spelled "Behaviour";
    // the group's title, checked below, uses "Behavior".
    EXPECT_STREQ(TC_GRP_BEHAVIOR, "Behaviour");
}

// Walks kTitles once to check group lookup, title and single membership for every test, then
// checks that each leaf lists exactly these tests in kTitles order and that every group member has
// a catalogue entry.
TEST(TestCatalogue, EveryTestInOneLeafGroupWithItsTitleInMemberOrder)
{
    // Rebuilt from kTitles in row order, so it holds only the leaf groups and their expected
    // member order.
    std::map<std::string, std::vector<std::string>> expectedMembers;
    for (const TitleRow& row : kTitles)
    {
        expectedMembers[row.group].push_back(row.id);
        // FindTestGroup must return the leaf group, never an inner group such as "Basic" or "OD".
        EXPECT_EQ(FindTestGroup(row.id), row.group) << row.id;
        EXPECT_EQ(GetTestTitle(row.id), row.title) << row.id;
        // Counts how often the test appears across all groups, inner ones included; inner groups
        // hold only group keys, so a count of 1 means one leaf and no duplicate within it.
        int leaves = 0;
        for (const auto& group : s_group_map)
            leaves += static_cast<int>(std::count(group.second.begin(), group.second.end(), row.id));
        EXPECT_EQ(leaves, 1) << row.id;
    }
    // Exact vector comparison: order within each leaf must follow kTitles, e.g. the SDO leaf lists
    // the ASnd variants T2_1 to T10_1 before the UDP ones.
    for (const auto& [group, members] : expectedMembers)
        EXPECT_EQ(s_group_map.find(group)->second, members) << group;
    // Every member of every group has a catalogue entry.
    for (const auto& group : s_group_map)
        for (const std::string& member : group.second)
            EXPECT_NE(s_description.find(member), s_description.end()) << member;
}

// Checks that each of the 15 group keys returns its display title and its description; "External"
// is expected to carry the literal text "<not defined>".
TEST(TestCatalogue, GroupTitlesAndDescriptions)
{
    // Anonymous table type used only for this loop.
    const struct
    {
        const char* key;
        const char* title;
        const char* description;
    } cases[] = {
        {"All", "All-Tests", "Contains all Quarvel tests."},
        {"Basic", "Basic-Tests",
         "Contains tests to test bootup-behavior, basic SDO-functionality and NMT-State commands."},
        {"Advanced", "Advanced-Tests", "Advanced testcases to test error-behavior at protocol level etc."},
        {"OD", "OD-Tests", "Contains tests to test correctness of the CN's object-dictionary."},
        {"Bootup", "Bootup-Tests", "Contains tests to test bootup-behavior."},
        {"SDO", "SDO-Tests", "Contains tests to test the SDO-Protocol."},
        {"NMT", "NMT-State Tests",
         "Contains tests to test correct behavior of NMTState-Commands like NMTStartNode, NMTStopNode etc."},
        {"Read", "Read-Tests",
         "Contains tests to test correctness of the CN's object-dictionary by reading and validating its entries."},
        {"Write", "Write-Tests",
         "Contains tests to test correctness of the CN's object-dictionary by writing/reading and validating its "
         "entries."},
        {"Store", "Store-Tests", "Contains tests to test correct function of the CN's store-capabilities."},
        {"Restore", "Restore-Tests", "Contains tests to test correct function of the CN's restore-capabilities."},
        {"Behaviour", "Behavior-Tests",
         "Contains tests to test behavior of the object-dictionary after resetting the CN by different "
         "NMTReset-Commands."},
        {"Error", "Error-Behavior",
         "Test the CN's behavior in error-conditions at protocol level, like Loss-of-SoC, delayed frames, malformed "
         "frames etc."},
        {"Extension", "Extension-Compatibility",
         "Test a CN's compatibility with extensions like PollResponse-Chaining, Multiple-ASnd etc."},
        {"External", "External-Tests", "<not defined>"},
    };
    for (const auto& c : cases)
    {
        // GetTestTitle resolves group keys as well as test keys.
        EXPECT_EQ(GetTestTitle(c.key), c.title) << c.key;
        // Description returns "<missing>" for an absent key, so an absent group entry fails here
        // with that text.
        EXPECT_EQ(Description(c.key), c.description) << c.key;
    }
}

// Checks a few one-line descriptions literally, then that every test in the Bootup, SDO, NMT, Read
// and Write groups has a non-empty single-line text, and that every Z31 description is built from
// its title.
TEST(TestCatalogue, GivenOneLineDescriptions)
{
    // Includes three UDP SDO tests whose stored description is the literal "<not defined>".
    const std::map<std::string, std::string> cases = {
        {"Testcase_3_2_1_T1",
         "This test will check the IdentResponse-Frame of the CN for conformance with the device-XDD and the POWERLINK "
         "Communication Profile (DS301 v.1.1.0)."},
        {"Testcase_3_2_6_T1",
         "This test verifies that the CN supports SDO-Server functions by reading the attribute "
         "GeneralFeatures/@SDOServer in the device-XDD."},
        {"Testcase_3_2_6_T10_1",
         "Verify that a CN aborts an SDO-Transfer specifying an undefined SDO-Command with the correct SDO "
         "abort-code."},
        {"Testcase_3_2_6_T8_2", "<not defined>"},
        {"Testcase_3_2_6_T9_2", "<not defined>"},
        {"Testcase_3_2_6_T10_2", "<not defined>"},
        {"Testcase_Ext_1", "This external test validates the device xdd file."},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(Description(id), text) << id;
    // The one-line descriptions of chapters 3.2.1 to 3.2.7 and the read and write tests.
    for (const TitleRow& row : kTitles)
    {
        const std::string group = row.group;
        // Only these leaf groups are covered; Store, Restore, Behaviour, Error, Extension and
        // External have multi-line or generated texts checked elsewhere.
        if (group == "Bootup" || group == "SDO" || group == "NMT" || group == "Read" || group == "Write")
        {
            // An absent entry would yield "<missing>", which passes both checks below; presence is
            // covered by the member loop of the previous test.
            const std::string text = Description(row.id);
            EXPECT_FALSE(text.empty()) << row.id;
            // No newline anywhere means the description is a single line.
            EXPECT_EQ(text.find('\n'), std::string::npos) << row.id;
        }
    }
    // Z31: "Contains the result of the external Z31 " + the title after "Z31 - " + " test."
    for (const TitleRow& row : kTitles)
    {
        const std::string title = row.title;
        // rfind with position 0 only matches at the start, so this is a prefix test for "Z31 - ".
        if (title.rfind("Z31 - ", 0) == 0)
        {
            // substr(6) drops the six characters of "Z31 - "; e.g. title "Z31 - DataLoad1" must
            // give "Contains the result of the external Z31 DataLoad1 test."
            EXPECT_EQ(Description(row.id), "Contains the result of the external Z31 " + title.substr(6) + " test.")
                << row.id;
        }
    }
}

// Rebuilds the multi-line descriptions of the store (T4, T5), restore (T6, T7) and OD-behaviour
// (T9, T10) tests from per-row parameters and compares them exactly.
TEST(TestCatalogue, StoreRestoreAndBehaviourPatterns)
{
    const struct
    {
        const char* variant;  // T4_1 ... (store) and T6_1 ... (restore) share a row
        // Suffix of the restore test paired with the store test, e.g. "6_1" with "4_1".
        const char* restoreVariant;
        // Which limit value step 1 writes to the OD: "highLimit" or "lowLimit".
        const char* limit;
        // What step 2 saves; "all parameters" goes with sub-index 0x1, "configuration parameters"
        // with 0x2.
        const char* saved;
        // Sub-index used both for the save object 0x1010 and the restore object 0x1011.
        const char* subIndex;
        // Full text of the reset step; it is step 3 of the store text and repeated as step 5 of
        // the restore text.
        const char* reset;
        // What the restore step names; for row 4_2/6_2 it is "all parameters" although only
        // configuration parameters were saved.
        const char* restored;
    } families[] = {
        {"4_1", "6_1", "highLimit", "all parameters", "0x1", "Power-cycle CN, validate OD", "all parameters"},
        {"4_2", "6_2", "lowLimit", "configuration parameters", "0x2", "Power-cycle CN, validate OD", "all parameters"},
        {"5_1", "7_1", "highLimit", "all parameters", "0x1", "Reset CN by SwReset, validate OD", "all parameters"},
        {"5_2", "7_2", "lowLimit", "all parameters", "0x1", "Reset CN by ResetNode, validate OD", "all parameters"},
        {"5_3", "7_3", "highLimit", "all parameters", "0x1", "Reset CN by ResetConfiguration, validate OD",
         "all parameters"},
        {"5_4", "7_4", "lowLimit", "all parameters", "0x1", "Reset CN by ResetCommunication, validate OD",
         "all parameters"},
        {"5_5", "7_5", "highLimit", "configuration parameters", "0x2", "Reset CN by SwReset, validate OD",
         "configuration parameters"},
        {"5_6", "7_6", "lowLimit", "configuration parameters", "0x2", "Reset CN by ResetNode, validate OD",
         "configuration parameters"},
        {"5_7", "7_7", "highLimit", "configuration parameters", "0x2", "Reset CN by ResetConfiguration, validate OD",
         "configuration parameters"},
        {"5_8", "7_8", "lowLimit", "configuration parameters", "0x2", "Reset CN by ResetCommunication, validate OD",
         "configuration parameters"},
    };
    for (const auto& f : families)
    {
        // For row 4_1 this gives "Test storage-capabilities of CN by:", a blank line, "1) Writing
        // CN's OD with highLimit of objects", "2) Saving all parameters by writing object
        // 0x1010/0x1", "3) Power-cycle CN, validate OD".
        const std::vector<std::string> store = {
            "Test storage-capabilities of CN by:", "",
            std::string("1) Writing CN's OD with ") + f.limit + " of objects",
            std::string("2) Saving ") + f.saved + " by writing object 0x1010/" + f.subIndex,
            std::string("3) ") + f.reset};
        // Key formed from the variant, e.g. "4_1" gives "Testcase_3_2_9_T4_1".
        EXPECT_EQ(Description(std::string("Testcase_3_2_9_T") + f.variant), Join(store)) << f.variant;
        // The restore text reuses steps 1 to 3 of the store text (store[2] to store[4], after the
        // heading and blank line), then adds the restore write to 0x1011 and repeats the reset as
        // step 5.
        const std::vector<std::string> restore = {
            "Test restore-capabilities of CN by:", "", store[2], store[3], store[4],
            std::string("4) Restore ") + f.restored + " by writing to object 0x1011/" + f.subIndex,
            std::string("5) ") + f.reset};
        EXPECT_EQ(Description(std::string("Testcase_3_2_9_T") + f.restoreVariant), Join(restore))
            << f.restoreVariant;
    }
    // Order matches the titles of T9_1 to T9_4: index n - 1 picks the reset, so n = 3 is
    // ResetCommunication and n = 4 ResetConfiguration.
    const char* resets[] = {"SwReset", "ResetNode", "ResetCommunication", "ResetConfiguration"};
    // Family 9 uses the plain reset commands, family 10 the "Ex" variants; both share one text
    // template.
    for (int family : {9, 10})
        for (int n = 1; n <= 4; ++n)
        {
            // e.g. family 10, n = 2 gives "Testcase_3_2_9_T10_2".
            const std::string id = "Testcase_3_2_9_T" + std::to_string(family) + "_" + std::to_string(n);
            // e.g. family 10, n = 3 gives "ResetCommunicationEx".
            const std::string reset = std::string(resets[n - 1]) + (family == 10 ? "Ex" : "");
            // Only the ResetConfiguration case (n = 4) expects objects to keep their highLimit;
            // the other three expect defaults.
            const std::string last = n == 4 ? "4) Validate whether objects are still set to their highLimit"
                                             : "4) Validate whether objects are reset to their default values";
            // The expected text is literal, numbering included, and ends with a blank line and the
            // note on how the reset is sent.
            EXPECT_EQ(Description(id),
                      Join({"Test OD-Behavior of CN by:", "", "1) Restoring default values on CN",
                            "2) Writing CN's OD with highLimit of objects", "2) Reset CN by " + reset, last, "",
                            "Reset is executed by sending NMT-Command to CN."}))
                << id;
        }
}

TEST(TestCatalogue, ErrorAndExtensionPlans)
{
    // Builds the expected frame-loss description from the frame name, the error-counter object,
    // the error code and a pattern number; error is used only by pattern 1.
    const auto plan = [](const char* frame, const char* object, const char* error, int n) -> std::string {
        // Copied into std::string so the "+" concatenations below build strings rather than
        // combining raw pointers.
        const std::string f = frame, o = object;
        switch (n)
        {
        // Threshold 15 with drop, pass, drop: the CN must leave CS_OPERATIONAL, and the cumulative
        // counter ends at 2. The counter sub-index is written "/0x1" for SoC and "/0x01"
        // otherwise, e.g. "0x1C0B/0x1" versus "0x1C0C/0x01".
        case 1:  // T1, T3, T5
            return Join({"Test error-behavior of CN when " + f + "-Frames are dropped:", "",
                         "1) A threshold-value of 15 is being written to " + o + "/0x03.",
                         "2) 1 " + f + "-Frame is dropped, 1 passes and another one is dropped.",
                         "3) CN must: Change NMT-State to CS_PRE_OPERATIONAL_1, issue error " + std::string(error) +
                             " via error-history (if implemented).",
                         "4) Threshold " + o + "/0x02 must be reset to 0. Cumulative counter " + o +
                             (f == "SoC" ? "/0x1" : "/0x01") + " must equal 2."});
        // Drops stay under threshold 15: the CN stays operational and the cumulative counter must
        // reach 4.
        case 2:  // T2, T4, T6
            return Join({"Test error-behavior of CN when " + f + "-Frames are dropped:", "",
                         "1) A threshold-value of 15 is being written to " + o + "/0x03.",
                         "2) " + f + "-Frames are dropped and passed such that the threshold will not be exceeded.",
                         "3) CN must: stay in CS_OPERATIONAL.", "4) Cumulative counter " + o + "/0x01 must equal 4."});
        // Any pattern other than 1 or 2 lands here; the table uses 7. Threshold 0 turns counting
        // off, so two drops raise no error and the counter equals 2.
        default:  // T7, T8, T9
            return Join({"Test error-behavior of CN when " + f +
                             "-Frames are dropped and threshold-counting is deactivated:",
                         "", "1) A threshold-value of 0 is being written to " + o + "/0x03.",
                         "2) 2 " + f + "-Frames are dropped.",
                         "3) CN must: stay in CS_OPERATIONAL, no error must be issued via error-history (if "
                         "implemented).",
                         "4) Cumulative counter " + o + "/0x01 must equal 2."});
        }
    };
    const struct
    {
        // Number appended to "Testcase_3_3_1_1_T".
        int test;
        const char* frame;
        // Error-counter object whose sub-indices 0x01 to 0x03 appear in the text, e.g. 0x1C0B for
        // SoC.
        const char* object;
        // Error code quoted in pattern 1 only.
        const char* error;
        // Selects the plan case: 1, 2, or 7 for the default case.
        int pattern;
    } lossTests[] = {
        {1, "SoC", "0x1C0B", "0x8245", 1}, {2, "SoC", "0x1C0B", "0x8245", 2}, {3, "SoA", "0x1C0C", "0x8244", 1},
        {4, "SoA", "0x1C0C", "0x8244", 2}, {5, "PReq", "0x1C0D", "0x8242", 1}, {6, "PReq", "0x1C0D", "0x8242", 2},
        {7, "SoC", "0x1C0B", "0x8245", 7}, {8, "SoA", "0x1C0C", "0x8244", 7}, {9, "PReq", "0x1C0D", "0x8242", 7},
    };
    // Each frame type appears once per pattern, so T1 to T9 cover SoC, SoA and PReq under all
    // three patterns.
    for (const auto& t : lossTests)
        EXPECT_EQ(Description("Testcase_3_3_1_1_T" + std::to_string(t.test)),
                  plan(t.frame, t.object, t.error, t.pattern))
            << t.test;

    // Rows for the ASnd addressing tests; test numbers 3 and 8 are absent, as in kTitles.
    const struct
    {
        int test;
        const char* mac;
        const char* node;
        // "processes" for T1, T2, T4 and T5, "discards" for T6, T7, T9 and T10; the rest of the
        // sentence is shared.
        const char* verb;
    } asndTests[] = {
        {1, "01:11:1E:00:00:04", "0x01", "processes"}, {2, "01:11:1E:00:00:04", "0xFF", "processes"},
        {4, "FF:FF:FF:FF:FF:FF", "0x01", "processes"}, {5, "FF:FF:FF:FF:FF:FF", "0xFF", "processes"},
        {6, "FF:FF:FF:FF:FF:FF", "0xEF", "discards"},  {7, "01:11:1E:00:00:04", "0xEF", "discards"},
        {9, "00:01:01:01:01:01", "0xEF", "discards"},  {10, "00:01:01:01:01:01", "0x01", "discards"},
    };
    // Single-line texts, so they are concatenated directly instead of going through Join.
    for (const auto& t : asndTests)
        EXPECT_EQ(Description("Testcase_3_3_1_4_T" + std::to_string(t.test)),
                  std::string("Test whether a CN ") + t.verb + " ASnd-Frames with destination MAC-Address " + t.mac +
                      " and destination nodeId " + t.node +
                      " by sending an NMTStopNode command with this addressing information and observing the CNs "
                      "reaction.")
            << t.test;

    // The three extension tests have fixed texts that differ in the unknown field and in how many
    // cycles are waited (10 or 20).
    EXPECT_EQ(Description("Testcase_3_3_1_3_T1"),
              Join({"Test whether CN supports unknown POWERLINK message types:", "",
                    "1) Send NMTStopNode command in ASnd-Frame with POWERLINK message type 0x7F.",
                    "2) Wait 10 POWERLINK-Cycles.", "3) CN must: stay in CS_OPERATIONAL."}));
    EXPECT_EQ(Description("Testcase_3_3_1_3_T2"),
              Join({"Test whether CN supports unknown SoA RequestedServiceIDs:", "",
                    "1) Send 10 SoA-Frames with RequestedServiceID 0x9F.", "2) Wait 20 POWERLINK-Cycles.",
                    "3) CN must: stay in CS_OPERATIONAL."}));
    EXPECT_EQ(Description("Testcase_3_3_1_3_T3"),
              Join({"Test whether CN supports unknown ASnd ServiceIDs:", "",
                    "1) Send NMTStopNode command in ASnd-Frame with ServiceID 0x9F.", "2) Wait 10 POWERLINK-Cycles.",
                    "3) CN must: stay in CS_OPERATIONAL."}));
}

// Checks that lookups of unknown keys return empty strings or end(), and that the sizes afterwards
// still match those in the first test, so no lookup inserts an entry.
TEST(TestCatalogue, UnknownKeysFindNothingAndAddNothing)
{
    // An unknown test key gives an empty group name rather than an error.
    EXPECT_EQ(FindTestGroup("Testcase_unknown"), "");
    EXPECT_EQ(GetTestTitle("Testcase_unknown"), "");
    EXPECT_EQ(s_description.find("x"), s_description.end());
    // Test keys are not keys of s_group_map; only the 15 group names are.
    EXPECT_EQ(s_group_map.find("Testcase_3_2_1_T1"), s_group_map.end());
    // Rechecked after the lookups above: still 15 groups and 121 entries, so FindTestGroup and
    // GetTestTitle did not add the unknown key.
    EXPECT_EQ(s_group_map.size(), 15u);
    EXPECT_EQ(s_description.size(), 121u);
    // The inner groups: each group key but "All" belongs to exactly one.
    for (const auto& group : s_group_map)
        if (group.first != TC_GRP_ALL)
        {
            // For a group key FindTestGroup returns its parent group, so every group except the
            // root "All" must resolve to a non-empty name.
            EXPECT_NE(FindTestGroup(group.first), "") << group.first;
        }
}
