// Adapter listing. The platform fills a caller-sized array and says how many
// adapters there were, so the list is asked again with room for all of them
// when it grew between the two calls.
#include "gui/networkadapters.h"

#include <cerrno>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <QHostAddress>

#include "stack/os/edrvadapters.h"

namespace Quarvel
{

namespace
{

// Address and link state from the system's address list, which gives each
// interface's link entry first and then its addresses, IPv4 before IPv6.
// A list that cannot be read leaves the adapters as they are.
void AddAddresses(std::vector<NetworkAdapter>& adapters)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (NetworkAdapter& adapter : adapters)
    {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        {
            if (entry->ifa_name == nullptr || adapter.name != entry->ifa_name)
                continue;
            adapter.linkUp = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
            const sockaddr* address = entry->ifa_addr;
            if (adapter.address.empty() && address != nullptr
                && (address->sa_family == AF_INET || address->sa_family == AF_INET6))
            {
                QHostAddress host(address);
                host.setScopeId(QString()); // the entry names the interface already
                adapter.address = host.toString().toStdString();
            }
        }
    }
    freeifaddrs(list);
}

} // namespace

AdapterListing ListNetworkAdapters()
{
    AdapterListing listing;
    std::vector<tNetIfId> records(16);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::size_t count = records.size();
        errno = 0;
        if (target_enumerateNetworkInterfaces(records.data(), &count) != kErrorOk)
        {
            const int error = errno;
            listing.notPermitted = error == EPERM || error == EACCES;
            listing.error = error != 0 ? std::strerror(error) : "the adapter list could not be read";
            return listing;
        }
        if (count > records.size())
        {
            records.resize(count);
            continue;
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            const tNetIfId& record = records[i];
            NetworkAdapter adapter;
            adapter.name.assign(record.aDeviceName, strnlen(record.aDeviceName, sizeof(record.aDeviceName)));
            // Not terminated when full.
            adapter.description.assign(record.aDeviceDescription,
                                       strnlen(record.aDeviceDescription, sizeof(record.aDeviceDescription)));
            listing.adapters.push_back(std::move(adapter));
        }
        AddAddresses(listing.adapters);
        listing.ok = true;
        return listing;
    }
    listing.error = "the adapter list kept changing";
    return listing;
}

} // namespace Quarvel
