// The one test network: the device under test (node 1) and the MN (node 240)
// as their XDDs describe them, and the timing values of the run.
//
// The configuration build hands both descriptions to the configurator core,
// object by object and feature by feature, and keeps what the core builds:
// the MN's concise device configuration (for the stack) and its text form
// (for "mnodb.txt").
#pragma once

#include "configurator/result.h"
#include "device/xddmodel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quarvel {

class Network
{
public:
    Network();

    // Read the device's (CN) or the MN's XDD. False when the file cannot be
    // read; never throws, whatever goes wrong inside the reader. A device
    // description that cannot be read leaves the one read before.
    bool SetCNDescription(const std::string& fileName);
    bool SetMNDescription(const std::string& fileName);
    // Takes a device description read aside (ReadDescription).
    void SetCNDescription(NodeDescription description);
    // Why the last SetCNDescription failed, in one line; empty after a success.
    const std::string& GetCNReadError() const { return m_cnReadError; }

    void SetNetworkCycleTime(std::uint32_t milliseconds) { m_cycleTime = milliseconds; }
    std::uint32_t GetNetworkCycleTime() const { return m_cycleTime; }
    void SetDevicePowerDownUpTime(std::uint32_t time) { m_powerDownUpTime = time; }
    std::uint32_t GetDevicePowerDownUpTime() const { return m_powerDownUpTime; }

    // The device's objects in XDD order.
    const std::vector<Object>& GetDictionaryObjects() const;
    // The device's first object with this index; "1F82", "0x1F82" and "1f82"
    // all name 0x1F82. Null when there is none or the text is no index.
    const Object* GetDictionaryObject(const std::string& indexText) const;
    std::string GetNodeVendorID() const;
    const ProfileBodyDevice* GetDeviceProfile() const;

    // Creates node 240 or node 1 in the configurator core from the MN's or
    // the device's description. Failures of single objects, features and
    // timing values are logged as warnings and the build goes on.
    Configurator::Result GenerateMNNode();
    Configurator::Result GenerateCNNode();
    // Rebuilds the whole network in the core and builds its configuration.
    // Returns the core's code (0 = success); `message` always receives the
    // message of the result that decided the outcome.
    std::uint8_t GenerateConciseDeviceConfiguration(std::string& message);

    const std::string& GetConfigurationText() const { return m_configurationText; }
    const std::vector<std::uint8_t>& GetConciseDeviceConfiguration() const { return m_cdc; }

    const NodeDescription& GetCNDescription() const { return m_cnDescription; }
    const NodeDescription& GetMNDescription() const { return m_mnDescription; }
    const std::string& GetNetworkName() const { return m_networkName; }

private:
    NodeDescription m_cnDescription;
    std::string m_cnReadError;
    NodeDescription m_mnDescription;
    std::string m_networkName;
    std::uint32_t m_cycleTime = 0;
    std::uint32_t m_powerDownUpTime = 0;
    std::string m_configurationText;
    std::vector<std::uint8_t> m_cdc;
};

} // namespace Quarvel
