// The adapter list of the Preferences dialog on the test network: the port's
// address as the system has it, and a link that went down.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// The kernel tells a carrier's change to the port's flags a moment after the
// far end changed (its link watch runs apart, up to a second under load):
// lists the adapters until the port's link is `up`, at most 5 s.
Quarvel::AdapterListing ListUntilLink(const std::string& name, bool up)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        Quarvel::AdapterListing listing = Quarvel::ListNetworkAdapters();
        const Quarvel::NetworkAdapter* port = Find(listing, name);
        if (!listing.ok || port == nullptr || port->linkUp == up || std::chrono::steady_clock::now() > deadline)
            return listing;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(AdapterListingNet, FirstAddressAndLinkState)
{
    QUARVEL_REQUIRE_ROOT();
    testsupport::TestNet net("adr");
    ASSERT_TRUE(net.ok()) << net.error();

    Quarvel::AdapterListing listing = ListUntilLink(net.mnIf(), true);
    ASSERT_TRUE(listing.ok) << listing.error;
    const Quarvel::NetworkAdapter* port = Find(listing, net.mnIf());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->address, "") << "the test network has no addresses";
    EXPECT_TRUE(port->linkUp);

    ASSERT_EQ(testsupport::runCommand({"ip", "addr", "add", "192.168.100.240/24", "dev", net.mnIf()}), 0);
    ASSERT_EQ(testsupport::runCommand({"ip", "addr", "add", "192.168.100.241/24", "dev", net.mnIf()}), 0);
    // The far end down: no carrier on ours.
    ASSERT_EQ(testsupport::runCommand({"ip", "-n", net.name(), "link", "set", "dev", net.cnIf(), "down"}), 0);
    listing = ListUntilLink(net.mnIf(), false);
    port = Find(listing, net.mnIf());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->address, "192.168.100.240");
    EXPECT_FALSE(port->linkUp);
}

} // namespace
