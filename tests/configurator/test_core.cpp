// The configurator core's operations and the configuration it builds, read
// back with a parser of its own.
#include "cdcparser.h"
#include "configurator/configuratorcore.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quarvel::Configurator;

namespace {

const std::string kNet = "TestNetwork";

// Casts a raw mask, so tests can pass single bits or combinations such as 0x108.
NodeAssignment Assign(std::uint32_t mask)
{
    return static_cast<NodeAssignment>(mask);
}

// A fresh network with an MN and a CN (node 1) with a few objects.
class CoreTest : public testing::Test
{
protected:
    // The core is one shared instance, so each test first clears every network. It then creates an
    // MN at 240 and an enabled CN 1, with a cycle time of 20000.
    void SetUp() override
    {
        ASSERT_TRUE(core.ClearNetworks().IsSuccessful());
        ASSERT_TRUE(core.CreateNetwork(kNet).IsSuccessful());
        ASSERT_TRUE(core.CreateNode(kNet, 240, "Quarvel_MN", false).IsSuccessful());
        ASSERT_TRUE(core.CreateNode(kNet, 1, "TestCN", false).IsSuccessful());
        ASSERT_TRUE(core.EnableNode(kNet, 1, true).IsSuccessful());
        ASSERT_TRUE(core.SetCycleTime(kNet, 20000).IsSuccessful());
    }

    // Creates a VAR with default "0" and the given actual value; an empty actual value means the
    // object has none.
    void Var(std::uint8_t node, std::uint16_t index, PlkDataType type, AccessType access, const std::string& actual)
    {
        ASSERT_TRUE(
            core.CreateObject(kNet, node, index, ObjectType::VAR, "v", type, access, PDOMapping::NO, "0", actual)
                .IsSuccessful());
    }

    // Keeps the build's text for later checks. A CDC that does not parse yields no entries, so
    // later lookups fail instead of reading garbage.
    std::vector<ParsedEntry> Build()
    {
        std::string text;
        std::vector<std::uint8_t> cdc;
        const Result r = core.BuildConfiguration(kNet, text, cdc);
        EXPECT_TRUE(r.IsSuccessful()) << r.GetErrorMessage();
        lastText = text;
        const auto entries = ParseCdc(cdc);
        EXPECT_TRUE(entries.has_value());
        return entries.value_or(std::vector<ParsedEntry>());
    }

    // The CN's own configuration is the data of the MN's 0x1F22 entry whose sub-index is the
    // node's id.
    std::vector<ParsedEntry> NodeCdc(const std::vector<ParsedEntry>& mn, std::uint8_t node)
    {
        const ParsedEntry* domain = FindEntry(mn, 0x1F22, node);
        EXPECT_NE(domain, nullptr);
        if (!domain)
            return {};
        const auto entries = ParseCdc(domain->data);
        EXPECT_TRUE(entries.has_value());
        return entries.value_or(std::vector<ParsedEntry>());
    }

    ConfiguratorCore& core = ConfiguratorCore::GetInstance();
    std::string lastText;
};

} // namespace

TEST_F(CoreTest, NodeAssignmentWordsFollowAddAndRemoveInOrder)
{
    // The build's sequences for the MN and the isochronous CN.
    core.RemoveNodeAssignment(kNet, 240, Assign(0x1000));
    // MN: removing 0x1000, which was never set, changes nothing; adding 0x1 and 0x80000000 then
    // gives 0x80000001.
    core.AddNodeAssignment(kNet, 240, Assign(0x1));
    core.AddNodeAssignment(kNet, 240, Assign(0x80000000));
    const struct
    {
        bool add;
        std::uint32_t mask;
    } cn[] = {{true, 0x2},    {false, 0x8},   {false, 0x4},   {false, 0x10},  {false, 0x20}, {false, 0x40},
              {false, 0x100}, {true, 0x1},    {false, 0x400}, {false, 0x800}, {false, 0x200}, {true, 0x80000000}};
    // CN: only the adds count, because each removed bit was never set: 0x2 | 0x1 | 0x80000000 =
    // 0x80000003.
    for (const auto& step : cn)
        step.add ? core.AddNodeAssignment(kNet, 1, Assign(step.mask))
                 : core.RemoveNodeAssignment(kNet, 1, Assign(step.mask));
    std::uint32_t word = 0;
    ASSERT_TRUE(core.GetNodeAssignment(kNet, 240, word).IsSuccessful());
    EXPECT_EQ(word, 0x80000001u);
    ASSERT_TRUE(core.GetNodeAssignment(kNet, 1, word).IsSuccessful());
    EXPECT_EQ(word, 0x80000003u);
    // Removing a bit that was set clears only that bit.
    core.AddNodeAssignment(kNet, 1, Assign(0x108));
    core.RemoveNodeAssignment(kNet, 1, Assign(0x100));
    core.GetNodeAssignment(kNet, 1, word);
    EXPECT_EQ(word, 0x8000000Bu);

    // The build writes each node's word to the MN's 0x1F81, with the node id as sub-index.
    const auto entries = Build();
    ASSERT_NE(FindEntry(entries, 0x1F81, 1), nullptr);
    EXPECT_EQ(FindEntry(entries, 0x1F81, 1)->Number(), 0x8000000Bu);
    EXPECT_EQ(FindEntry(entries, 0x1F81, 240)->Number(), 0x80000001u);
}

TEST_F(CoreTest, OperationsOnMissingOrDuplicateThingsFailAndChangeNothing)
{
    Var(1, 0x2000, PlkDataType::UNSIGNED8, AccessType::RW, "5");
    // The operations run inside the array's initializer, one after another in row order. Each one
    // runs against the state that SetUp and the object above created.
    const struct
    {
        Result result;
        ErrorCode code;
    } cases[] = {
        {core.CreateNetwork(kNet), ErrorCode::NETWORK_EXISTS},
        {core.CreateNode("Other", 1, "x", false), ErrorCode::NETWORK_DOES_NOT_EXIST},
        {core.CreateNode(kNet, 1, "again", false), ErrorCode::NODE_EXISTS},
        {core.CreateNode(kNet, 0, "zero", false), ErrorCode::NODE_ID_INVALID},
        {core.CreateNode(kNet, 255, "broadcast", false), ErrorCode::NODE_ID_INVALID},
        {core.EnableNode(kNet, 7, true), ErrorCode::NODE_DOES_NOT_EXIST},
        {core.CreateObject(kNet, 1, 0x2000, ObjectType::VAR, "dup", PlkDataType::UNSIGNED8, AccessType::RW,
                           PDOMapping::NO, "", ""),
         ErrorCode::OBJECT_EXISTS},
        {core.CreateObject(kNet, 1, 0x10000, ObjectType::VAR, "big", PlkDataType::UNSIGNED8, AccessType::RW,
                           PDOMapping::NO, "", ""),
         ErrorCode::VALUE_OUT_OF_RANGE},
        {core.CreateSubObject(kNet, 1, 0x3000, 1, ObjectType::VAR, "orphan", PlkDataType::UNSIGNED8, AccessType::RW,
                              PDOMapping::NO, "", ""),
         ErrorCode::OBJECT_DOES_NOT_EXIST},
        {core.SetSubObjectLimits(kNet, 1, 0x2000, 1, "", ""), ErrorCode::SUBOBJECT_DOES_NOT_EXIST},
        {core.SetObjectLimits(kNet, 1, 0x2000, "10", "5"), ErrorCode::LIMITS_INVALID},
        {core.SetObjectLimits(kNet, 1, 0x2000, "abc", ""), ErrorCode::LIMITS_INVALID},
        {core.SetFeatureValue(kNet, 1, static_cast<GeneralFeatureEnum>(90), "1"), ErrorCode::VALUE_INVALID},
        {core.SetFeatureValue(kNet, 1, static_cast<CNFeatureEnum>(9), "1"), ErrorCode::VALUE_INVALID},
        {core.SetAsyncSlotTimeout(kNet, 240, 100), ErrorCode::VALUE_OUT_OF_RANGE},
        {core.SetPResTimeOut(kNet, 240, 4000000), ErrorCode::NODE_ID_INVALID},
        {core.CreateRange(kNet, 1, "none", "r", 0x2000, 0x20FF, 0xFF, 1, SortMode::INDEX, SortNumber::CONTINUOUS,
                          PDOMapping::NO),
         ErrorCode::INTERFACE_DOES_NOT_EXIST},
        {core.SetActiveConfiguration(kNet, "custom"), ErrorCode::CONFIGURATION_DOES_NOT_EXIST},
        {core.RemoveConfiguration(kNet, "custom"), ErrorCode::CONFIGURATION_DOES_NOT_EXIST},
        {core.CreateConfigurationSetting(kNet, "custom", "S", "1"), ErrorCode::CONFIGURATION_DOES_NOT_EXIST},
        {core.RemoveNode(kNet, 9), ErrorCode::NODE_DOES_NOT_EXIST},
    };
    int row = 0;
    for (const auto& c : cases) {
        // The row number identifies which case failed.
        SCOPED_TRACE(row++);
        EXPECT_FALSE(c.result.IsSuccessful());
        EXPECT_EQ(c.result.GetErrorType(), c.code) << c.result.GetErrorMessage();
        EXPECT_FALSE(c.result.GetErrorMessage().empty());
    }
    // The failed operations left the object as it was.
    const auto node = NodeCdc(Build(), 1);
    ASSERT_NE(FindEntry(node, 0x2000, 0), nullptr);
    EXPECT_EQ(FindEntry(node, 0x2000, 0)->data, std::vector<std::uint8_t>{5});
}

TEST_F(CoreTest, NetworksAndConfigurationsKeepTheirState)
{
    Network network;
    EXPECT_TRUE(core.GetNetwork(kNet, network).IsSuccessful());
    EXPECT_EQ(network.GetNetworkId(), kNet);
    EXPECT_FALSE(core.GetNetwork("Other", network).IsSuccessful());

    // Ids come back sorted ascending, so CN 1 comes before the MN's 240.
    std::vector<std::uint8_t> ids;
    ASSERT_TRUE(core.GetAvailableNodeIds(kNet, ids).IsSuccessful());
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{1, 240}));

    std::string active;
    core.GetActiveConfiguration(kNet, active);
    EXPECT_NE(active, "custom");
    ASSERT_TRUE(core.CreateConfiguration(kNet, "custom").IsSuccessful());
    // The setting is created, enabled and made active; the build's text then names the setting and
    // its value.
    ASSERT_TRUE(core.CreateConfigurationSetting(kNet, "custom", "GENERATE_MN_MAPPING_FOR_NODES", "1").IsSuccessful());
    ASSERT_TRUE(
        core.SetConfigurationSettingEnabled(kNet, "custom", "GENERATE_MN_MAPPING_FOR_NODES", true).IsSuccessful());
    ASSERT_TRUE(core.SetActiveConfiguration(kNet, "custom").IsSuccessful());
    core.GetActiveConfiguration(kNet, active);
    EXPECT_EQ(active, "custom");
    Build();
    EXPECT_NE(lastText.find("GENERATE_MN_MAPPING_FOR_NODES = 1 (enabled): recorded only, no MN mapping is generated"),
              std::string::npos)
        << lastText;

    // Removing the active configuration makes a different one active.
    ASSERT_TRUE(core.RemoveConfiguration(kNet, "custom").IsSuccessful());
    core.GetActiveConfiguration(kNet, active);
    EXPECT_NE(active, "custom");
    ASSERT_TRUE(core.RemoveNode(kNet, 1).IsSuccessful());
    core.GetAvailableNodeIds(kNet, ids);
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{240}));
    // After ClearNetworks the network itself is gone, so lookups on it fail.
    ASSERT_TRUE(core.ClearNetworks().IsSuccessful());
    EXPECT_FALSE(core.GetAvailableNodeIds(kNet, ids).IsSuccessful());
}

TEST_F(CoreTest, BuildWritesTheMnEntriesTheBootNeeds)
{
    // These settings come back in the MN entries below: the assignment in 0x1F81/1, the PRes
    // time-out in 0x1F92/1 and the async slot time-out in 0x1F8A/2. The 100 in 0x1F8B/1 matches
    // the actual value of 0x1F98/4.
    core.AddNodeAssignment(kNet, 1, Assign(0x80000003));
    core.SetPResTimeOut(kNet, 1, 4000000);
    core.SetAsyncSlotTimeout(kNet, 240, 15000000);
    core.SetLossOfSocTolerance(kNet, 1, 5000000);
    ASSERT_TRUE(core.CreateObject(kNet, 1, 0x1F98, ObjectType::RECORD, "timing", PlkDataType::UNDEFINED,
                                  AccessType::UNDEFINED, PDOMapping::UNDEFINED, "", "").IsSuccessful());
    core.CreateSubObject(kNet, 1, 0x1F98, 4, ObjectType::VAR, "preq", PlkDataType::UNSIGNED16, AccessType::RW,
                         PDOMapping::NO, "36", "100");
    core.CreateSubObject(kNet, 1, 0x1F98, 5, ObjectType::VAR, "pres", PlkDataType::UNSIGNED16, AccessType::RW,
                         PDOMapping::NO, "5000", "");

    const auto mn = Build();
    ExpectEntriesPresent(mn, {{0x1006, 0, 4, 20000},
                              {0x1C09, 1, 4, 31},
                              {0x1F81, 1, 4, 0x80000003},
                              {0x1F8A, 2, 4, 15000000},
                              {0x1F8B, 1, 2, 100},
                              {0x1F8D, 1, 2, 1490},
                              {0x1F92, 1, 4, 4000000}});
    // Ascending order: the MN loads them one by one.
    for (std::size_t i = 1; i < mn.size(); ++i)
        EXPECT_LT(std::make_pair(mn[i - 1].index, mn[i - 1].subIndex), std::make_pair(mn[i].index, mn[i].subIndex));

    // The CN's own: the cycle length always; no 0x1C14 since this CN has none.
    const auto node = NodeCdc(mn, 1);
    // Only 0x1F98/4 has an actual value; 0x1F98/5 has only a default, so it is left out.
    ASSERT_EQ(node.size(), 2u);
    EXPECT_EQ(node[0].index, 0x1006);
    EXPECT_EQ(node[0].Number(), 20000u);
    EXPECT_EQ(node[1].index, 0x1F98);
    EXPECT_EQ(node[1].subIndex, 4);
    EXPECT_EQ(node[1].data, (std::vector<std::uint8_t>{100, 0}));
    // The text lists each entry as tab-separated index, sub-index, size and value, and 0x4E20 is
    // 20000.
    EXPECT_NE(lastText.find("0x1006\t0x00\t0x00000004\t0x00004E20"), std::string::npos) << lastText;
}

TEST_F(CoreTest, NodeConfigurationHoldsWritableActualValuesInOrderWithMappingsFramed)
{
    core.SetLossOfSocTolerance(kNet, 1, 5000000);
    Var(1, 0x1C14, PlkDataType::UNSIGNED32, AccessType::RW, "");
    Var(1, 0x2001, PlkDataType::INTEGER16, AccessType::RWS, "-2");
    Var(1, 0x2002, PlkDataType::UNSIGNED8, AccessType::RO, "7");      // not writable: left out
    Var(1, 0x2003, PlkDataType::UNSIGNED8, AccessType::WO, "");       // no actual value: left out
    Var(1, 0x2004, PlkDataType::UNSIGNED32, AccessType::WOS, "$NODEID+0x100");
    Var(1, 0x1006, PlkDataType::UNSIGNED32, AccessType::RW, "1000"); // the network's cycle wins
    core.CreateObject(kNet, 1, 0x1A00, ObjectType::ARRAY, "map", PlkDataType::UNDEFINED, AccessType::UNDEFINED,
                      PDOMapping::NO, "", "");
    core.CreateSubObject(kNet, 1, 0x1A00, 0, ObjectType::VAR, "n", PlkDataType::UNSIGNED8, AccessType::RW,
                         PDOMapping::NO, "0", "");
    core.CreateSubObject(kNet, 1, 0x1A00, 1, ObjectType::VAR, "e1", PlkDataType::UNSIGNED64, AccessType::RW,
                         PDOMapping::NO, "0", "0x0008000000016000");
    core.CreateSubObject(kNet, 1, 0x1A00, 2, ObjectType::VAR, "e2", PlkDataType::UNSIGNED64, AccessType::RW,
                         PDOMapping::NO, "0", "0x0008000800016200");

    const auto node = NodeCdc(Build(), 1);
    // Entries are in ascending index order, except that the mapping object is framed: its count,
    // sub-index 0, is written as 0 first, then the mapping entries, then the count again as 2.
    // 0x1C14 takes the loss-of-SoC tolerance even though its own actual value is empty. -2 as
    // INTEGER16 is 0xFFFE, and $NODEID+0x100 for node 1 is 0x101.
    const EntryRow expected[] = {
        {0x1006, 0, 4, 20000},
        {0x1A00, 0, 1, 0},
        {0x1A00, 1, 8, 0x0008000000016000},
        {0x1A00, 2, 8, 0x0008000800016200},
        {0x1A00, 0, 1, 2},
        {0x1C14, 0, 4, 5000000},
        {0x2001, 0, 2, 0xFFFE},
        {0x2004, 0, 4, 0x101},
    };
    ASSERT_EQ(node.size(), std::size(expected));
    for (std::size_t i = 0; i < node.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectEntry(node[i], expected[i]);
    }
}

TEST_F(CoreTest, AnActualValueOfAnUnknownTypeFailsTheBuildWithCode95)
{
    Var(1, 0x2000, PlkDataType::UNDEFINED, AccessType::RW, "5");
    std::string text;
    // The buffer starts non-empty to show that a failed build clears it.
    std::vector<std::uint8_t> cdc{1, 2, 3};
    const Result r = core.BuildConfiguration(kNet, text, cdc);
    EXPECT_EQ(r.GetErrorCode(), 95);
    // The message names the object as index/sub-index.
    EXPECT_NE(r.GetErrorMessage().find("0x2000/0x00"), std::string::npos) << r.GetErrorMessage();
    EXPECT_NE(r.GetErrorMessage().find("not supported"), std::string::npos);
    EXPECT_TRUE(cdc.empty());

    // A bad value of a known type is refused with its own code.
    core.RemoveNode(kNet, 1);
    // Recreating the node drops the object of undefined type, so the next build reaches the new
    // value; 300 does not fit in UNSIGNED8.
    core.CreateNode(kNet, 1, "TestCN", false);
    core.EnableNode(kNet, 1, true);
    Var(1, 0x2000, PlkDataType::UNSIGNED8, AccessType::RW, "300");
    EXPECT_EQ(core.BuildConfiguration(kNet, text, cdc).GetErrorType(), ErrorCode::VALUE_OUT_OF_RANGE);
}

TEST_F(CoreTest, BuildNeedsACycleTimeAndAnMn)
{
    std::string text;
    std::vector<std::uint8_t> cdc;
    // Three builds in turn: a network with an MN but no cycle time, then one with the cycle time
    // but no MN, then a network that does not exist.
    core.ClearNetworks();
    core.CreateNetwork(kNet);
    core.CreateNode(kNet, 240, "Quarvel_MN", false);
    EXPECT_EQ(core.BuildConfiguration(kNet, text, cdc).GetErrorType(), ErrorCode::CYCLE_TIME_NOT_SET);
    core.RemoveNode(kNet, 240);
    core.SetCycleTime(kNet, 20000);
    EXPECT_EQ(core.BuildConfiguration(kNet, text, cdc).GetErrorType(), ErrorCode::NODE_DOES_NOT_EXIST);
    EXPECT_EQ(core.BuildConfiguration("Other", text, cdc).GetErrorType(), ErrorCode::NETWORK_DOES_NOT_EXIST);
}
