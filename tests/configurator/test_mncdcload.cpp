// The CDC built from the shipped MN description and the simulated device,
// written entry by entry into the MN stack's own object dictionary the way its
// loader does: every entry must exist there with exactly the size of its type.
#include "cdcparser.h"
#include "device/Network.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"

#include <gtest/gtest.h>

namespace {

tPlkError AcceptEverything(tObdCbParam*, std::uint32_t)
{
    return kErrorOk;
}

} // namespace

TEST(MnCdcLoad, EveryEntryFitsTheMnsObjectDictionary)
{
    Quarvel::Network network;
    ASSERT_TRUE(network.SetMNDescription(std::string(QUARVEL_DATA_DIR) + "/00000000_POWERLINK_CiA302-4_MN.xdd"));
    ASSERT_TRUE(network.SetCNDescription(std::string(QUARVEL_SIMCN_DIR) + "/simcn.xdd"));
    network.SetNetworkCycleTime(20);
    std::string message;
    ASSERT_EQ(network.GenerateConciseDeviceConfiguration(message), 0) << message;
    const auto entries = ParseCdc(network.GetConciseDeviceConfiguration());
    ASSERT_TRUE(entries.has_value());

    tObdInitParam initParam{};
    ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
    ASSERT_EQ(obdu_init(&initParam, AcceptEverything), kErrorOk);
    for (const ParsedEntry& e : *entries) {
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
