// Adapter list and MAC lookup, in a private network namespace of known adapters.

#include <gtest/gtest.h>

#include <sched.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "stack/os/edrvadapters.h"
#include "support/nettest.h"

namespace {

const std::map<std::string, std::string> kAdapters = {
    {"qa0", "02:00:00:00:0a:00"},
    {"xqa0", "02:00:00:00:0a:01"},
    {"qb0", "02:00:00:00:0b:00"},
    {"qb01", "02:00:00:00:0b:01"},
};

std::string macText(const std::uint8_t* pMac)
{
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", pMac[0], pMac[1], pMac[2], pMac[3], pMac[4],
                  pMac[5]);
    return text;
}

// Runs body on a thread of its own in a fresh network namespace holding the
// four adapters above (two veth pairs; the loopback is no Ethernet adapter).
void inAdapterNamespace(const std::function<void()>& body)
{
    std::thread worker([&] {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        ASSERT_EQ(testsupport::runCommand({"ip", "link", "add", "qa0", "type", "veth", "peer", "name", "xqa0"}), 0);
        ASSERT_EQ(testsupport::runCommand({"ip", "link", "add", "qb0", "type", "veth", "peer", "name", "qb01"}), 0);
        for (const auto& [name, mac] : kAdapters)
            ASSERT_EQ(testsupport::runCommand({"ip", "link", "set", "dev", name, "address", mac}), 0);
        ASSERT_EQ(testsupport::runCommand({"ip", "link", "set", "dev", "qb0", "alias", "Device port"}), 0);
        body();
    });
    worker.join();
}

TEST(EdrvAdapters, ListCountsEveryAdapterAndFillsWhatFits)
{
    QUARVEL_REQUIRE_ROOT();
    inAdapterNamespace([] {
        tNetIfId records[8] = {};
        std::size_t count = 2;
        ASSERT_EQ(target_enumerateNetworkInterfaces(records, &count), kErrorOk);
        EXPECT_EQ(count, 4u) << "the count may exceed the records given";
        EXPECT_NE(records[1].aDeviceName[0], '\0');
        EXPECT_EQ(records[2].aDeviceName[0], '\0') << "nothing beyond the capacity";

        count = 8;
        ASSERT_EQ(target_enumerateNetworkInterfaces(records, &count), kErrorOk);
        ASSERT_EQ(count, 4u);
        std::map<std::string, std::string> seen;
        for (std::size_t i = 0; i < count; ++i)
        {
            seen[records[i].aDeviceName] = macText(records[i].aMacAddress);
            std::string friendly(records[i].aDeviceDescription,
                                 strnlen(records[i].aDeviceDescription, sizeof(records[i].aDeviceDescription)));
            EXPECT_EQ(friendly, std::string(records[i].aDeviceName) == "qb0" ? "Device port" : records[i].aDeviceName);
        }
        EXPECT_EQ(seen, kAdapters);
    });
}

// A substring match took "qa0"'s address for "xqa0": the tester then sent
// with a foreign source address and took its own frames for a device's.
TEST(EdrvAdapters, MacAddressOfExactlyTheNamedAdapter)
{
    QUARVEL_REQUIRE_ROOT();
    inAdapterNamespace([] {
        for (const auto& [name, mac] : kAdapters)
        {
            std::uint8_t found[6] = {};
            ASSERT_TRUE(edrv_findMacAddr(name.c_str(), found)) << name;
            EXPECT_EQ(macText(found), mac) << name;
        }
        const char* unknown[] = {"qa", "qb", "a0", "lo"};
        for (const char* name : unknown)
        {
            std::uint8_t found[6] = {};
            EXPECT_FALSE(edrv_findMacAddr(name, found)) << name;
        }
    });
}

}  // namespace
