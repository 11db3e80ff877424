// The configurator core: keeps the networks the network build describes to it
// object by object and feature by feature, and builds from them the MN's
// configuration (its concise device configuration and a text form).
//
// One process-wide instance (GetInstance). Every operation returns a Result
// and never throws for bad input; a failed operation changes nothing. A lock
// keeps the instance consistent should a second thread ever call it.
#pragma once

#include "configurator/configuratortypes.h"
#include "configurator/networkmodel.h"
#include "configurator/result.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Quarvel {
namespace Configurator {

class ConfiguratorCore
{
public:
    static ConfiguratorCore& GetInstance();

    ConfiguratorCore(const ConfiguratorCore&) = delete;
    ConfiguratorCore& operator=(const ConfiguratorCore&) = delete;

    // Accepted and kept; the core writes no log of its own.
    Result InitLoggingConfiguration(const std::string& configuration);

    Result ClearNetworks();
    Result GetNetwork(const std::string& networkId, Network& network);
    Result CreateNetwork(const std::string& networkId);
    Result GetAvailableNodeIds(const std::string& networkId, std::vector<std::uint8_t>& nodeIds);

    // Node 240 is the MN; every other ID from 1 to 239 a CN.
    Result CreateNode(const std::string& networkId, std::uint8_t nodeId, const std::string& nodeName,
                      bool createFlag);
    Result CreateModularHeadNode(const std::string& networkId, std::uint8_t nodeId, const std::string& nodeName);
    Result EnableNode(const std::string& networkId, std::uint8_t nodeId, bool enable);
    Result RemoveNode(const std::string& networkId, std::uint8_t nodeId);

    Result CreateObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                        ObjectType objectType, const std::string& name, PlkDataType dataType,
                        AccessType accessType, PDOMapping pdoMapping, const std::string& defaultValue,
                        const std::string& actualValue);
    Result CreateParameterObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                 ObjectType objectType, const std::string& name, PlkDataType dataType,
                                 AccessType accessType, PDOMapping pdoMapping, const std::string& uniqueIdRef,
                                 const std::string& defaultValue, const std::string& actualValue);
    Result SetObjectLimits(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                           const std::string& lowLimit, const std::string& highLimit);
    Result CreateSubObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                           std::uint8_t subObjectId, ObjectType objectType, const std::string& name,
                           PlkDataType dataType, AccessType accessType, PDOMapping pdoMapping,
                           const std::string& defaultValue, const std::string& actualValue);
    Result CreateParameterSubObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                    std::uint8_t subObjectId, ObjectType objectType, const std::string& name,
                                    PlkDataType dataType, AccessType accessType, PDOMapping pdoMapping,
                                    const std::string& uniqueIdRef, const std::string& defaultValue,
                                    const std::string& actualValue);
    Result SetSubObjectLimits(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                              std::uint8_t subObjectId, const std::string& lowLimit, const std::string& highLimit);

    Result CreateDynamicChannel(const std::string& networkId, std::uint8_t nodeId, PlkDataType dataType,
                                DynamicChannelAccessType accessType, std::uint32_t startIndex,
                                std::uint32_t endIndex, std::uint32_t maxNumber, std::uint32_t addressOffset,
                                std::uint8_t objectType);

    Result SetFeatureValue(const std::string& networkId, std::uint8_t nodeId, GeneralFeatureEnum feature,
                           const std::string& value);
    Result SetFeatureValue(const std::string& networkId, std::uint8_t nodeId, MNFeatureEnum feature,
                           const std::string& value);
    Result SetFeatureValue(const std::string& networkId, std::uint8_t nodeId, CNFeatureEnum feature,
                           const std::string& value);

    // The node's 0x1F81 word: OR on add, AND-NOT on remove.
    Result AddNodeAssignment(const std::string& networkId, std::uint8_t nodeId, const NodeAssignment& assignment);
    Result RemoveNodeAssignment(const std::string& networkId, std::uint8_t nodeId, const NodeAssignment& assignment);
    Result GetNodeAssignment(const std::string& networkId, std::uint8_t nodeId, std::uint32_t& assignment);

    Result CreateInterface(const std::string& networkId, std::uint8_t nodeId, const std::string& uniqueId,
                           const std::string& type, ModuleAddressing moduleAddressing, std::uint32_t maxModules,
                           bool unusedSlots, bool multipleModules);
    Result CreateRange(const std::string& networkId, std::uint8_t nodeId, const std::string& interfaceId,
                       const std::string& name, std::uint32_t baseIndex, std::uint32_t maxIndex,
                       std::uint32_t maxSubIndex, std::uint32_t sortStep, SortMode sortMode, SortNumber sortNumber,
                       PDOMapping pdoMapping);

    // µs; the MN's and every CN's 0x1006.
    Result SetCycleTime(const std::string& networkId, std::uint32_t cycleTime);
    // ns; the MN's 0x1F92 entry for that CN.
    Result SetPResTimeOut(const std::string& networkId, std::uint8_t nodeId, std::uint32_t presTimeout);
    // ns; the MN's 0x1F8A/2 (nodeId is the MN's).
    Result SetAsyncSlotTimeout(const std::string& networkId, std::uint8_t nodeId, std::uint32_t asyncSlotTimeout);
    // ns; the CN's own 0x1C14, configured when the CN has that object.
    Result SetLossOfSocTolerance(const std::string& networkId, std::uint8_t nodeId, std::uint32_t tolerance);

    Result GetActiveConfiguration(const std::string& networkId, std::string& configurationName);
    Result CreateConfiguration(const std::string& networkId, const std::string& configurationName);
    Result RemoveConfiguration(const std::string& networkId, const std::string& configurationName);
    Result CreateConfigurationSetting(const std::string& networkId, const std::string& configurationName,
                                      const std::string& settingName, const std::string& value);
    Result SetConfigurationSettingEnabled(const std::string& networkId, const std::string& configurationName,
                                          const std::string& settingName, bool enabled);
    Result SetActiveConfiguration(const std::string& networkId, const std::string& configurationName);

    // The MN's configuration text and concise device configuration (both
    // replaced) from what the network holds.
    Result BuildConfiguration(const std::string& networkId, std::string& configurationText,
                              std::vector<std::uint8_t>& cdc);

private:
    ConfiguratorCore() = default;

    CfgNetwork* FindNetwork(const std::string& networkId);
    Result FindNode(const std::string& networkId, std::uint8_t nodeId, CfgNode*& node);
    // Finds the node under the lock and applies the change to it.
    template <typename Change>
    Result ChangeNode(const std::string& networkId, std::uint8_t nodeId, Change change);
    Result FindObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId, CfgObject*& object);
    Result AddObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId, CfgObject object);
    Result AddSubObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                        std::uint8_t subObjectId, CfgSubObject subObject);
    Result SetFeature(const std::string& networkId, std::uint8_t nodeId, std::uint8_t feature, std::uint8_t first,
                      std::uint8_t end, const std::string& value);
    Result AddNode(const std::string& networkId, std::uint8_t nodeId, const std::string& nodeName, bool flag,
                   bool modular);
    Result FindConfiguration(const std::string& networkId, const std::string& name, CfgConfiguration*& configuration);

    std::mutex m_mutex;
    std::string m_loggingConfiguration;
    std::map<std::string, CfgNetwork> m_networks;
};

} // namespace Configurator
} // namespace Quarvel
