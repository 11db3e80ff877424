/*
 * Holds the CN and MN node descriptions of the test network and answers dictionary and vendor
 * queries from the CN description only.
 */
#include "device/network.h"

#include "device/xddlookup.h"

#include <utility>

namespace Quarvel {

Network::Network() : m_networkName("TestNetwork") {}

// Reads into a temporary so a failed read keeps the current CN description; m_cnReadError is
// passed to the reader for its error text.
bool Network::SetCNDescription(const std::string& fileName)
{
    NodeDescription read;
    if (!ReadDescription(read, fileName, &m_cnReadError))
        return false;
    SetCNDescription(std::move(read));
    return true;
}

void Network::SetCNDescription(NodeDescription description)
{
    m_cnDescription = std::move(description);
    // A successful set clears the error of an earlier failed read.
    m_cnReadError.clear();
}

bool Network::SetMNDescription(const std::string& fileName)
{
    return ReadDescription(m_mnDescription, fileName);
}

const std::vector<Object>& Network::GetDictionaryObjects() const
{
    return m_cnDescription.deviceDescription.applicationLayer.objects;
}

const Object* Network::GetDictionaryObject(const std::string& indexText) const
{
    return FindObject(GetDictionaryObjects(), indexText);
}

std::string Network::GetNodeVendorID() const
{
    return m_cnDescription.deviceDescription.profileBodyDevice.vendorID;
}

// Points into the stored CN description, so later SetCNDescription calls change what it shows.
const ProfileBodyDevice* Network::GetDeviceProfile() const
{
    return &m_cnDescription.deviceDescription.profileBodyDevice;
}

} // namespace Quarvel
