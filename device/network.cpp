#include "device/network.h"

#include "device/xddlookup.h"

namespace Quarvel {

Network::Network() : m_networkName("TestNetwork") {}

bool Network::SetCNDescription(const std::string& fileName)
{
    return ReadDescription(m_cnDescription, fileName, &m_cnReadError);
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

const ProfileBodyDevice* Network::GetDeviceProfile() const
{
    return &m_cnDescription.deviceDescription.profileBodyDevice;
}

} // namespace Quarvel
