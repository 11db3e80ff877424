// Adapter listing. The platform fills a caller-sized array and says how many
// adapters there were, so the list is asked again with room for all of them
// when it grew between the two calls.
#include "gui/networkadapters.h"

#include <cerrno>
#include <cstring>

#include "stack/os/edrvadapters.h"

namespace Quarvel
{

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
        listing.ok = true;
        return listing;
    }
    listing.error = "the adapter list kept changing";
    return listing;
}

} // namespace Quarvel
