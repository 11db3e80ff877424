// The Ethernet adapters a user may pick for the tester, as the platform's
// adapter list (a netlink dump) gives them.
//
// Each adapter comes with its first address and its link state, so that the
// office network's port can be told from the test port.
//
// A failed listing is a result of its own with the reason, not an empty list:
// the Preferences dialog must be able to tell "no adapter" from "not allowed
// to look", or a user without the rights would see an empty choice and lose
// the interface already configured.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quarvel
{

struct NetworkAdapter
{
    NetworkAdapter() = default;
    NetworkAdapter(std::string adapterName, std::string adapterDescription, std::string firstAddress = std::string(),
                   bool up = true)
        : name(std::move(adapterName)), description(std::move(adapterDescription)),
          address(std::move(firstAddress)), linkUp(up)
    {
    }

    std::string name;        // what the stack opens and the settings store
    std::string description; // the administrator's alias, else the name
    std::string address;     // its first IPv4 or IPv6 address as text; empty when it has none
    bool linkUp = true;      // up and with carrier: frames can pass
};

struct AdapterListing
{
    bool ok = false;
    bool notPermitted = false; // the listing failed for lack of rights
    std::string error;         // why it failed; empty when ok
    std::vector<NetworkAdapter> adapters;
};

AdapterListing ListNetworkAdapters();

} // namespace Quarvel
