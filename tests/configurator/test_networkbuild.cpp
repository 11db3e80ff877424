// The network build from the MN's and the device's XDD through the
// configurator core, and the XDD text conversions it uses.
#include "cdcparser.h"
#include "configurator/configuratorcore.h"
#include "device/logcapture.h"
#include "device/network.h"
#include "device/networkconversions.h"
#include "device/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace Quarvel;
namespace Cfg = Quarvel::Configurator;

namespace {

// Both descriptions are found through build-time directory macros; kSimXdd is also the base text
// that SimXddWith edits.
const std::string kMnXdd = std::string(QUARVEL_DATA_DIR) + "/00000000_POWERLINK_CiA302-4_MN.xdd";
const std::string kSimXdd = std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd";

// Reads the whole file through its stream buffer; it is used only to get the simulated device's
// XDD text for editing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The simulated device's XDD with `from` replaced by `to`, in a scratch file.
std::string SimXddWith(const std::string& name, const std::string& from, const std::string& to)
{
    // Only the first occurrence of `from` is replaced; when it is missing the test records a
    // failure and the unedited text is still written, so the caller goes on with a copy of the
    // original description.
    std::string text = ReadFile(kSimXdd);
    const auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    const std::string path = ScratchDir() + name;
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned and loaded.
    std::ofstream(path) << text;
    return path;
}

// Opening of the device's GeneralFeatures element, used as an anchor: text appended after it lands
// inside that element as extra attributes.
const std::string kSimFeatures = "<GeneralFeatures DLLFeatureMN=\"false\"";

// Each test gets a fresh Network loaded with the shipped MN description and the simulated device
// at a 20 ms cycle; the ConfiguratorCore queried in some tests is a process-wide instance and
// SetUp does not reset it.
class NetworkBuild : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(network.SetMNDescription(kMnXdd));
        ASSERT_TRUE(network.SetCNDescription(kSimXdd));
        network.SetNetworkCycleTime(20);
    }

    // Runs a build that must succeed, showing the build's message otherwise, and parses the
    // resulting CDC; a CDC that does not parse records a failure and gives an empty list.
    std::vector<ParsedEntry> BuildOk()
    {
        std::string message;
        const int code = network.GenerateConciseDeviceConfiguration(message);
        EXPECT_EQ(code, 0) << message;
        const auto entries = ParseCdc(network.GetConciseDeviceConfiguration());
        EXPECT_TRUE(entries.has_value());
        return entries.value_or(std::vector<ParsedEntry>());
    }

    Network network;
};

} // namespace

// Access-type and PDO-mapping texts map to the core's enum numbers; the rows show that an
// all-lower-case or all-upper-case spelling is accepted, while mixed case such as "Ro" or "Tpdo"
// and the empty text fall back to 0.
TEST(NetworkConversions, XddTextsGiveTheCoresNumbers)
{
    const struct
    {
        const char* text;
        int access;
        int pdo;
    } rows[] = {
        {"rw", 1, 0},  {"RW", 1, 0},     {"rws", 2, 0},     {"wo", 3, 0},      {"WOS", 4, 0},   {"ro", 5, 0},
        {"RO", 5, 0},  {"const", 6, 0},  {"cond", 7, 0},    {"Ro", 0, 0},      {"", 0, 0},      {"no", 0, 1},
        {"NO", 0, 1},  {"default", 0, 2}, {"optional", 0, 3}, {"TPDO", 0, 4},    {"rpdo", 0, 5},  {"Tpdo", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(static_cast<int>(GetAccessType(r.text)), r.access);
        EXPECT_EQ(static_cast<int>(GetPDOMapping(r.text)), r.pdo);
    }
    // The dynamic-channel, module-address and sort texts must match their exact spelling, camel
    // case included; "readonly" and "subindex" give 0.
    EXPECT_EQ(static_cast<int>(GetDynChannelAccessType("readOnly")), 1);
    EXPECT_EQ(static_cast<int>(GetDynChannelAccessType("writeOnly")), 2);
    EXPECT_EQ(static_cast<int>(GetDynChannelAccessType("readWriteOutput")), 3);
    EXPECT_EQ(static_cast<int>(GetDynChannelAccessType("readonly")), 0);
    EXPECT_EQ(static_cast<int>(GetModuleAddress("manual")), 0);
    EXPECT_EQ(static_cast<int>(GetModuleAddress("position")), 2);
    EXPECT_EQ(static_cast<int>(GetSortMode("index")), 1);
    EXPECT_EQ(static_cast<int>(GetSortMode("subindex")), 0);
    EXPECT_EQ(static_cast<int>(GetSortNumber("continuous")), 1);
    EXPECT_EQ(static_cast<int>(GetSortNumber("address")), 0);
}

// GetDataType reads the text as hexadecimal with or without a 0x prefix, so "001B" is 27; the
// empty text gives 0 without any log line.
TEST(NetworkConversions, DataTypeTextsAreHexWithALogLineWhenUnreadable)
{
    LogCapture log;
    EXPECT_EQ(static_cast<int>(GetDataType("0007")), 7);
    EXPECT_EQ(static_cast<int>(GetDataType("0x0402")), 0x402);
    EXPECT_EQ(static_cast<int>(GetDataType("001B")), 0x1B);
    EXPECT_EQ(static_cast<int>(GetDataType("")), 0);
    const std::string quiet = log.Text();
    EXPECT_EQ(quiet.find("GetDataType"), std::string::npos) << quiet;

    // Text that stoi cannot read and values too large for it both give 0, each logged with the
    // exception kind and the offending text, in call order.
    LogCapture log2;
    EXPECT_EQ(static_cast<int>(GetDataType("zz")), 0);
    EXPECT_EQ(static_cast<int>(GetDataType("FFFFFFFFFFFF")), 0);
    EXPECT_TRUE(
        ContainsInOrder(log2.Text(), {"GetDataType() invalid_argument::stoi failed to parse \"zz\":stoi",
                                      "GetDataType() out_of_range::stoi failed to parse \"FFFFFFFFFFFF\":stoi"}));
}

// Each feature lookup knows only its own section's names: general numbers run 0 to 71, MN ones
// start at 72 and CN ones at 95.
TEST(NetworkConversions, FeatureNamesOnlyInTheirOwnSection)
{
    EXPECT_EQ(static_cast<int>(GetGeneralFeatureEnum("CFMConfigManager")), 0);
    EXPECT_EQ(static_cast<int>(GetGeneralFeatureEnum("NMTMinRedCycleTime")), 9);
    EXPECT_EQ(static_cast<int>(GetGeneralFeatureEnum("DLLMultiplePReqPRes")), 71);
    EXPECT_EQ(static_cast<int>(GetMNFeatureEnum("DLLErrMNMultipleMN")), 72);
    EXPECT_EQ(static_cast<int>(GetMNFeatureEnum("PDOTPDOChannels")), 90);
    EXPECT_EQ(static_cast<int>(GetMNFeatureEnum("NMTMNMaxAsynchronousSlots")), 94);
    EXPECT_EQ(static_cast<int>(GetCNFeatureEnum("DLLCNFeatureMultiplex")), 95);
    EXPECT_EQ(static_cast<int>(GetCNFeatureEnum("NMTCNMaxAInv")), 101);

    const struct
    {
        const char* name;
        int section; // 0 general, 1 MN, 2 CN
        const char* what;
    } refused[] = {
        {"PDOTPDOChannels", 0, "GetGeneralFeatureEnum PDOTPDOChannels"},
        {"NMTCNSoC2PReq", 1, "GetMNFeatureEnum NMTCNSoC2PReq"},
        {"SDOServer", 2, "GetCNFeatureEnum SDOServer"},
        {"sdoserver", 0, "GetGeneralFeatureEnum sdoserver"},
        {"", 2, "GetCNFeatureEnum "},
    };
    // A name from another section, a wrong case or the empty name throws std::invalid_argument
    // whose text is the function name followed by the name, the same text the build's warnings
    // show.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        try {
            if (r.section == 0)
                GetGeneralFeatureEnum(r.name);
            else if (r.section == 1)
                GetMNFeatureEnum(r.name);
            else
                GetCNFeatureEnum(r.name);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), r.what);
        }
    }
}

TEST_F(NetworkBuild, MnAndSimulatedDeviceGiveTheBootEntries)
{
    LogCapture log;
    const auto mn = BuildOk();
    // Both shipped descriptions go through without a single complaint.
    EXPECT_EQ(log.Text().find("[WRN]"), std::string::npos) << log.Text().substr(0, 2000);
    EXPECT_EQ(log.Text().find("[ERR]"), std::string::npos) << log.Text().substr(0, 2000);
    // 0x1006/0 = 20000 µs, byte for byte.
    const std::vector<std::uint8_t> cycle{0x06, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x4E, 0x00, 0x00};
    // The CDC holds each entry as a little-endian 16-bit index, 8-bit subindex, 32-bit length and
    // then the value, so 20000 (0x4E20) at 0x1006/0 appears as 06 10 00 04 00 00 00 20 4E 00 00.
    const auto& cdc = network.GetConciseDeviceConfiguration();
    EXPECT_NE(std::search(cdc.begin(), cdc.end(), cycle.begin(), cycle.end()), cdc.end());

    // Each row is index, subindex, size in bytes and expected number; the two 0x1F81 words
    // reappear below as the core's node assignments for nodes 1 and 240.
    ExpectEntriesPresent(mn, {{0x1006, 0, 4, 20000},
                              {0x1C09, 1, 4, 31},
                              {0x1F81, 1, 4, 0x80000003},
                              {0x1F81, 240, 4, 0x80000001},
                              {0x1F8A, 2, 4, 15000000},
                              {0x1F8B, 1, 2, 36},
                              {0x1F8D, 1, 2, 36},
                              {0x1F92, 1, 4, 4000000}});

    // The device's own configuration: it has no actual values, so the cycle
    // length and its loss-of-SoC tolerance.
    const ParsedEntry* domain = FindEntry(mn, 0x1F22, 1);
    ASSERT_NE(domain, nullptr);
    // The bytes of the 0x1F22/1 domain are themselves a CDC for node 1 and parse with the same
    // parser.
    const auto node = ParseCdc(domain->data);
    ASSERT_TRUE(node.has_value());
    ASSERT_EQ(node->size(), 2u);
    EXPECT_EQ((*node)[0].index, 0x1006);
    EXPECT_EQ((*node)[0].Number(), 20000u);
    EXPECT_EQ((*node)[1].index, 0x1C14);
    // 5000000 is 250 times the 20000 µs cycle; the rebuild at 100 ms in a later test expects
    // 25000000, the same ratio.
    EXPECT_EQ((*node)[1].Number(), 5000000u);

    const std::string& text = network.GetConfigurationText();
    EXPECT_NE(text.find("Cycle time: 20000 us"), std::string::npos) << text;
    EXPECT_NE(text.find("no MN mapping is generated"), std::string::npos) << text;
    // The configuration text lists each node's entries as tab-separated index, subindex, size and
    // value in hexadecimal.
    EXPECT_NE(text.find("Node 1 (0x1F22/0x01), 2 entries:\n0x1006\t0x00\t0x00000004\t0x00004E20\n"), std::string::npos)
        << text;

    std::uint32_t word = 0;
    // After the build, the process-wide core answers for "TestNetwork" with the same words the CDC
    // carries in 0x1F81.
    auto& core = Cfg::ConfiguratorCore::GetInstance();
    ASSERT_TRUE(core.GetNodeAssignment("TestNetwork", 240, word).IsSuccessful());
    EXPECT_EQ(word, 0x80000001u);
    ASSERT_TRUE(core.GetNodeAssignment("TestNetwork", 1, word).IsSuccessful());
    EXPECT_EQ(word, 0x80000003u);
}

TEST_F(NetworkBuild, ACycleTimeOutsideTheDevicesRangeIsPointedOutAndUsed)
{
    const struct
    {
        std::uint32_t ms;
        bool warned;
    } rows[] = {{1, false}, {100, false}, {101, true}, {1000, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ms);
        network.SetNetworkCycleTime(row.ms);
        LogCapture log;
        const auto mn = BuildOk();
        const std::string line = "Cycle time " + std::to_string(row.ms * 1000) +
                                 " us outside the device's NMTCycleTimeMin..NMTCycleTimeMax (1000..100000 us)";
        EXPECT_EQ(log.Text().find(line) != std::string::npos, row.warned) << log.Text();
        EXPECT_EQ(FindEntry(mn, 0x1006, 0)->Number(), row.ms * 1000u);
    }
}

// Rebuilding with unchanged settings must give a byte-identical CDC and text, so nothing from the
// first build carries over.
TEST_F(NetworkBuild, ASecondBuildStartsAfreshAndTakesTheNewCycleTime)
{
    BuildOk();
    const auto first = network.GetConciseDeviceConfiguration();
    const auto firstText = network.GetConfigurationText();
    BuildOk();
    EXPECT_EQ(network.GetConciseDeviceConfiguration(), first);
    EXPECT_EQ(network.GetConfigurationText(), firstText);

    // At 100 ms the cycle-dependent entries move with it: 0x1006/0 becomes 100000 µs, 0x1F8A/2
    // goes from 15000000 to 95000000 (one million more per added millisecond) and the device's
    // 0x1C14 goes from 5000000 to 25000000.
    network.SetNetworkCycleTime(100);
    const auto mn = BuildOk();
    EXPECT_EQ(FindEntry(mn, 0x1006, 0)->Number(), 100000u);
    EXPECT_EQ(FindEntry(mn, 0x1F8A, 2)->Number(), 95000000u);
    const auto node = ParseCdc(FindEntry(mn, 0x1F22, 1)->data);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(FindEntry(*node, 0x1C14, 0)->Number(), 25000000u);
}

TEST_F(NetworkBuild, UnknownFeatureNamesAreWarnedAboutAndTheBuildGoesOn)
{
    // PDOTPDOChannels is an MN feature and VendorOwnFeature is unknown, so the general-section
    // lookup refuses both; the build turns each refusal into a warning with the exception text and
    // still produces the device's domain.
    ASSERT_TRUE(network.SetCNDescription(SimXddWith("features.xdd", kSimFeatures,
                                                    kSimFeatures + " PDOTPDOChannels=\"1\" VendorOwnFeature=\"x\"")));
    LogCapture log;
    const auto mn = BuildOk();
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[WRN]", "GetGeneralFeatureEnum PDOTPDOChannels", "[WRN]",
                                             "GetGeneralFeatureEnum VendorOwnFeature"}));
    EXPECT_NE(FindEntry(mn, 0x1F22, 1), nullptr);
}

TEST_F(NetworkBuild, ADeviceWithoutCycleTimeFeaturesIsStillConfigured)
{
    // Only the OD test lists that name 0x1006 need them (and say so there).
    ASSERT_TRUE(network.SetCNDescription(
        SimXddWith("nocycle.xdd", " NMTCycleTimeMax=\"100000\" NMTCycleTimeMin=\"1000\"", "")));
    // Confirms the edit removed the attribute from the parsed general features before building;
    // the cycle time then comes from the network setting alone.
    ASSERT_EQ(
        network.GetCNDescription().deviceDescription.networkManagement.generalFeatureValues.count("NMTCycleTimeMin"),
        0u);
    const auto mn = BuildOk();
    EXPECT_EQ(FindEntry(mn, 0x1006, 0)->Number(), 20000u);
}

TEST_F(NetworkBuild, UnsupportedTypesFailOnlyWhereAValueMustBeWritten)
{
    // Object 0x2100 with data type 0x0017, which the value codec refuses, is inserted in front of
    // object 0x2000, once with a default value and once with an actual value.
    const std::string anchor = "<Object index=\"2000\"";
    // No actual value: nothing to encode, the build succeeds.
    ASSERT_TRUE(network.SetCNDescription(SimXddWith(
        "type_default.xdd", anchor,
        "<Object index=\"2100\" name=\"Odd\" objectType=\"7\" dataType=\"0017\" accessType=\"rw\" defaultValue=\"1\"/>"
            + anchor)));
    // With only a default value the object gives no CDC entry, so its type is never encoded.
    BuildOk();

    ASSERT_TRUE(network.SetCNDescription(SimXddWith(
        "type_actual.xdd", anchor,
        "<Object index=\"2100\" name=\"Odd\" objectType=\"7\" dataType=\"0017\" accessType=\"rw\" actualValue=\"1\"/>"
            + anchor)));
    LogCapture log;
    std::string message;
    // 95 is the code of an unsupported data type, as the value codec tests show; the message names
    // the object as 0x2100/0x00 and is logged after an [ERR] tag.
    EXPECT_EQ(network.GenerateConciseDeviceConfiguration(message), 95);
    EXPECT_NE(message.find("0x2100/0x00"), std::string::npos) << message;
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[ERR]", message}));
}

TEST_F(NetworkBuild, ActualValuesOfTheDeviceReachItsConfiguration)
{
    // Adds an actual value of $NODEID+0x10 to the 16-bit parameter; for node 1 it becomes 0x11,
    // expected little-endian in two bytes at 0x2001/2.
    ASSERT_TRUE(network.SetCNDescription(SimXddWith(
        "actual.xdd", "name=\"Param_U16\" objectType=\"7\" dataType=\"0006\" accessType=\"rw\" defaultValue=\"0x2222\"",
        "name=\"Param_U16\" objectType=\"7\" dataType=\"0006\" accessType=\"rw\" defaultValue=\"0x2222\" "
        "actualValue=\"$NODEID+0x10\"")));
    const auto mn = BuildOk();
    const auto node = ParseCdc(FindEntry(mn, 0x1F22, 1)->data);
    ASSERT_TRUE(node.has_value());
    const ParsedEntry* e = FindEntry(*node, 0x2001, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data, (std::vector<std::uint8_t>{0x11, 0x00}));
}

TEST_F(NetworkBuild, AModularDeviceBecomesAHeadNodeWithItsInterfacesAndRanges)
{
    // Two module interfaces; the second range of IF_A has no maxIndex and is
    // refused by the core with a warning, the rest goes on.
    ASSERT_TRUE(network.SetCNDescription(std::string(QUARVEL_DEVICE_FIXTURES) + "/base.xdd"));
    LogCapture log;
    const auto mn = BuildOk();
    // The invalid range only causes a warning, so the text lists IF_A with its one remaining
    // range.
    EXPECT_TRUE(ContainsInOrder(log.Text(), {"[WRN]", "range \"Outputs\" not valid"}));
    const std::string& text = network.GetConfigurationText();
    EXPECT_NE(text.find("1 \"TestCN\" CN (modular head), assignment 0x80000003\n"
                        "    interface \"IF_A\" (Bus), 1 ranges\n"
                        "    interface \"IF_B\" (), 0 ranges\n"),
              std::string::npos)
        << text;
    // Its actual cycle length is replaced by the network's.
    const auto node = ParseCdc(FindEntry(mn, 0x1F22, 1)->data);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(FindEntry(*node, 0x1006, 0)->Number(), 20000u);
}

TEST_F(NetworkBuild, BadDescriptionsAreRefusedBeforeTheBuild)
{
    // Missing files are refused when loaded, so no build ever runs on them.
    EXPECT_FALSE(network.SetMNDescription(ScratchDir() + "no_such_mn.xdd"));
    EXPECT_FALSE(network.SetCNDescription(ScratchDir() + "no_such_cn.xdd"));
}
