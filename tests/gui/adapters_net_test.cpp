// The adapter list of the Preferences dialog on the test network: the port's
// address as the system has it, and a link that went down.
#include <gtest/gtest.h>

#include "gui/networkadapters.h"
#include "support/nettest.h"

namespace
{

const Quarvel::NetworkAdapter* Find(const Quarvel::AdapterListing& listing, const std::string& name)
{
    for (const Quarvel::NetworkAdapter& adapter : listing.adapters)
        if (adapter.name == name)
            return &adapter;
    return nullptr;
}

TEST(AdapterListingNet, FirstAddressAndLinkState)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("adr");
    ASSERT_TRUE(net.ok()) << net.error();

    Quarvel::AdapterListing listing = Quarvel::ListNetworkAdapters();
    ASSERT_TRUE(listing.ok) << listing.error;
    const Quarvel::NetworkAdapter* port = Find(listing, net.mnIf());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->address, "") << "the test network has no addresses";
    EXPECT_TRUE(port->linkUp);

    ASSERT_EQ(testsupport::runCommand({"ip", "addr", "add", "192.168.100.240/24", "dev", net.mnIf()}), 0);
    ASSERT_EQ(testsupport::runCommand({"ip", "addr", "add", "192.168.100.241/24", "dev", net.mnIf()}), 0);
    // The far end down: no carrier on ours.
    ASSERT_EQ(testsupport::runCommand({"ip", "-n", net.name(), "link", "set", "dev", net.cnIf(), "down"}), 0);
    listing = Quarvel::ListNetworkAdapters();
    port = Find(listing, net.mnIf());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->address, "192.168.100.240");
    EXPECT_FALSE(port->linkUp);
}

} // namespace
