// What the configurator core keeps of a network between the build's calls:
// nodes with their objects, features and timing, and the configurations with
// their settings. Plain records; the core checks every change.
#pragma once

#include "configurator/configuratortypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Quarvel {
namespace Configurator {

// Object as the network's Configurator::GetNetwork hands it out; the build
// does not read it.
class Network
{
public:
    Network() = default;
    explicit Network(std::string id) : m_networkId(std::move(id)) {}
    const std::string& GetNetworkId() const { return m_networkId; }

private:
    std::string m_networkId;
};

struct CfgValue
{
    ObjectType objectType = ObjectType::UNDEFINED;
    std::string name;
    PlkDataType dataType = PlkDataType::UNDEFINED;
    AccessType accessType = AccessType::UNDEFINED;
    PDOMapping pdoMapping = PDOMapping::UNDEFINED;
    std::string uniqueIdRef;
    std::string defaultValue;
    std::string actualValue;
    std::string lowLimit;
    std::string highLimit;
};

struct CfgSubObject : CfgValue
{
};

struct CfgObject : CfgValue
{
    std::map<std::uint8_t, CfgSubObject> subObjects;
};

struct CfgDynamicChannel
{
    PlkDataType dataType = PlkDataType::UNDEFINED;
    DynamicChannelAccessType accessType = DynamicChannelAccessType::UNDEFINED;
    std::uint32_t startIndex = 0;
    std::uint32_t endIndex = 0;
    std::uint32_t maxNumber = 0;
    std::uint32_t addressOffset = 0;
    std::uint8_t objectType = 0;
};

struct CfgRange
{
    std::string name;
    std::uint32_t baseIndex = 0;
    std::uint32_t maxIndex = 0;
    std::uint32_t maxSubIndex = 0;
    std::uint32_t sortStep = 0;
    SortMode sortMode = SortMode::SUBINDEX;
    SortNumber sortNumber = SortNumber::ADDRESS;
    PDOMapping pdoMapping = PDOMapping::UNDEFINED;
};

struct CfgInterface
{
    std::string uniqueId;
    std::string type;
    ModuleAddressing moduleAddressing = ModuleAddressing::MANUAL;
    std::uint32_t maxModules = 0;
    bool unusedSlots = false;
    bool multipleModules = false;
    std::vector<CfgRange> ranges;
};

struct CfgNode
{
    std::uint8_t nodeId = 0;
    std::string name;
    bool createFlag = false; // the last argument of CreateNode, kept as given
    bool enabled = false;
    bool modular = false;
    std::map<std::uint16_t, CfgObject> objects;
    std::vector<CfgDynamicChannel> dynamicChannels;
    std::map<std::uint8_t, std::string> features; // by PlkFeatureStrings position
    std::uint32_t assignment = 0;
    std::vector<CfgInterface> interfaces;
    std::optional<std::uint32_t> presTimeout;        // ns, for the MN's 0x1F92
    std::optional<std::uint32_t> asyncSlotTimeout;   // ns, MN's 0x1F8A/2
    std::optional<std::uint32_t> lossOfSocTolerance; // ns, CN's 0x1C14
};

struct CfgSetting
{
    std::string value;
    bool enabled = false;
};

struct CfgConfiguration
{
    std::map<std::string, CfgSetting> settings;
};

struct CfgNetwork
{
    std::string id;
    std::map<std::uint8_t, CfgNode> nodes;
    std::optional<std::uint32_t> cycleTime; // µs
    std::map<std::string, CfgConfiguration> configurations;
    std::string activeConfiguration = "all";
};

} // namespace Configurator
} // namespace Quarvel
