// The Ethernet adapters a user may pick for the tester, as the platform's
// adapter list (a netlink dump) gives them.
//
// A failed listing is a result of its own with the reason, not an empty list:
// the Preferences dialog must be able to tell "no adapter" from "not allowed
// to look", or a user without the rights would see an empty choice and lose
// the interface already configured.
#pragma once

#include <string>
#include <vector>

namespace Quarvel
{

struct NetworkAdapter
{
    std::string name;        // what the stack opens and the settings store
    std::string description; // the administrator's alias, else the name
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
