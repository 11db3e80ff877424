// The CDC built from the shipped MN description and the simulated device,
// written entry by entry into the MN stack's own object dictionary the way its
// loader does, and the device's own part into the simulated device the way the
// configuration manager downloads it: every entry must be accepted.
#include "cdcparser.h"
#include "device/network.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"
#include "tests/simcn/od.h"

#include <gtest/gtest.h>

namespace {

tPlkError AcceptEverything(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}

const std::string kSimXdd = std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd";

std::vector<ParsedEntry> BuildCdc()
{
    Quarvel::Network network;
    EXPECT_TRUE(network.SetMNDescription(std::string(QUARVEL_DATA_DIR) + "/00000000_POWERLINK_CiA302-4_MN.xdd"));
    EXPECT_TRUE(network.SetCNDescription(kSimXdd));
    network.SetNetworkCycleTime(20);
    std::string message;
    EXPECT_EQ(network.GenerateConciseDeviceConfiguration(message), 0) << message;
    const auto entries = ParseCdc(network.GetConciseDeviceConfiguration());
    EXPECT_TRUE(entries.has_value());
    return entries.value_or(std::vector<ParsedEntry>());
}

} // namespace

TEST(MnCdcLoad, EveryEntryFitsTheMnsObjectDictionary)
{
    const auto entries = BuildCdc();
    ASSERT_FALSE(entries.empty());

    tObdInitParam initParam{};
    ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
    ASSERT_EQ(obdu_init(&initParam, AcceptEverything), kErrorOk);
    for (const ParsedEntry& e : entries) {
        SCOPED_TRACE(testing::Message() << std::hex << e.index << "/" << int(e.subIndex));
        if (e.index == 0x1F22) {
            // A domain the configuration manager links its own memory to.
            EXPECT_EQ(e.subIndex, 1);
            continue;
        }
        ASSERT_NE(obdu_getObjectDataPtr(e.index, e.subIndex), nullptr) << "not in the MN's dictionary";
        EXPECT_EQ(obdu_getDataSize(e.index, e.subIndex), e.data.size());
        EXPECT_EQ(obdu_writeEntryFromLe(e.index, e.subIndex, e.data.data(), static_cast<tObdSize>(e.data.size())),
                  kErrorOk);
        std::vector<std::uint8_t> back(e.data.size());
        tObdSize size = static_cast<tObdSize>(back.size());
        ASSERT_EQ(obdu_readEntryToLe(e.index, e.subIndex, back.data(), &size), kErrorOk);
        EXPECT_EQ(back, e.data);
    }
    obdu_exit();
}

TEST(MnCdcLoad, TheDevicesConfigurationIsAcceptedByTheSimulatedDevice)
{
    const auto entries = BuildCdc();
    const ParsedEntry* domain = FindEntry(entries, 0x1F22, 1);
    ASSERT_NE(domain, nullptr);
    const auto node = ParseCdc(domain->data);
    ASSERT_TRUE(node.has_value());
    ASSERT_FALSE(node->empty());
    simcn::ObjectDictionary od;
    ASSERT_EQ(od.loadFile(kSimXdd), "");
    for (const ParsedEntry& e : *node) {
        SCOPED_TRACE(testing::Message() << std::hex << e.index << "/" << int(e.subIndex));
        EXPECT_EQ(od.write(e.index, e.subIndex, e.data.data(), e.data.size()), 0u);
        std::vector<std::uint8_t> back;
        ASSERT_EQ(od.read(e.index, e.subIndex, back), 0u);
        EXPECT_EQ(back, e.data);
    }
}
