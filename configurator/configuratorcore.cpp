/*
 * Holds every network being configured in one process-wide instance and applies the configuration
 * API's calls to it. Each public method takes m_mutex once, then finds the network, node, object
 * or configuration through helpers that do not lock. It then checks its arguments and either
 * changes the model or fills its output parameters, reporting problems as a Result with a message.
 * ChangeNode bundles the lock, the node lookup and a change function for most per-node setters.
 * Limits and values are kept as text; they are evaluated only by CheckLimits and, when the whole
 * network is built, by BuildNetworkConfiguration.
 */
#include "configurator/configuratorcore.h"

#include "configurator/configurationbuild.h"
#include "configurator/valuecodec.h"

#include <utility>

namespace Quarvel {
namespace Configurator {

namespace {

// Shared error for every method that names an unknown network.
Result NoNetwork(const std::string& networkId)
{
    return Result(ErrorCode::NETWORK_DOES_NOT_EXIST, "Network \"" + networkId + "\" does not exist.");
}

std::string NodeText(std::uint8_t nodeId)
{
    return "Node " + std::to_string(nodeId);
}

// Empty texts mean "no limit"; others must be numbers, low not above high.
Result CheckLimits(const std::string& low, const std::string& high, std::uint8_t nodeId, const std::string& where)
{
    // Both limits are evaluated for this node ID, though callers store the texts, not the values.
    // Examples: "5"/"10" passes, "10"/"5" fails, ""/"5" passes with no low limit, and "abc"/""
    // fails.
    const auto lowValue = low.empty() ? std::nullopt : EvaluateNumber(low, nodeId);
    const auto highValue = high.empty() ? std::nullopt : EvaluateNumber(high, nodeId);
    if ((!low.empty() && !lowValue) || (!high.empty() && !highValue))
        return Result(ErrorCode::LIMITS_INVALID, where + ": limits \"" + low + "\"/\"" + high + "\" are no numbers.");
    if (lowValue && highValue && *lowValue > *highValue)
        return Result(ErrorCode::LIMITS_INVALID, where + ": low limit " + low + " above high limit " + high + ".");
    return Result();
}

// Fills only the CfgValue part; callers assign it into an object or sub-object whose other fields
// keep their defaults.
CfgValue MakeValue(ObjectType objectType, const std::string& name, PlkDataType dataType, AccessType accessType,
                   PDOMapping pdoMapping, const std::string& uniqueIdRef, const std::string& defaultValue,
                   const std::string& actualValue)
{
    CfgValue value;
    value.objectType = objectType;
    value.name = name;
    value.dataType = dataType;
    value.accessType = accessType;
    value.pdoMapping = pdoMapping;
    value.uniqueIdRef = uniqueIdRef;
    value.defaultValue = defaultValue;
    value.actualValue = actualValue;
    return value;
}

} // namespace

// One instance per process, created on first use; all callers share its networks and its mutex.
ConfiguratorCore& ConfiguratorCore::GetInstance()
{
    static ConfiguratorCore instance;
    return instance;
}

// Does not lock; every caller holds m_mutex.
CfgNetwork* ConfiguratorCore::FindNetwork(const std::string& networkId)
{
    const auto it = m_networks.find(networkId);
    return it == m_networks.end() ? nullptr : &it->second;
}

// Does not lock. On failure node is left unchanged, and the error tells whether the network or the
// node was missing.
Result ConfiguratorCore::FindNode(const std::string& networkId, std::uint8_t nodeId, CfgNode*& node)
{
    CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    const auto it = network->nodes.find(nodeId);
    if (it == network->nodes.end())
        return Result(ErrorCode::NODE_DOES_NOT_EXIST,
                      NodeText(nodeId) + " does not exist in network \"" + networkId + "\".");
    node = &it->second;
    return Result();
}

// Does not lock; callers hold m_mutex.
Result ConfiguratorCore::FindObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                    CfgObject*& object)
{
    CfgNode* node = nullptr;
    Result r = FindNode(networkId, nodeId, node);
    if (!r.IsSuccessful())
        return r;
    // An index above 0xFFFF counts as not found instead of being cut to 16 bits, where 0x11006
    // would have matched 0x1006.
    const auto it = objectId > 0xFFFF ? node->objects.end() : node->objects.find(static_cast<std::uint16_t>(objectId));
    if (it == node->objects.end())
        return Result(ErrorCode::OBJECT_DOES_NOT_EXIST,
                      NodeText(nodeId) + ": object " + Hex(objectId, 4) + " does not exist.");
    object = &it->second;
    return Result();
}

// Locks m_mutex, finds the node and runs change on it while still locked. change must therefore
// not call a locking method of this class, since std::mutex cannot be locked twice by one thread.
// Returns change's result, or the lookup error without calling change.
template <typename Change>
Result ConfiguratorCore::ChangeNode(const std::string& networkId, std::uint8_t nodeId, Change change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgNode* node = nullptr;
    Result r = FindNode(networkId, nodeId, node);
    return r.IsSuccessful() ? change(*node) : r;
}

// Only stores the text; none of the methods here read it again.
Result ConfiguratorCore::InitLoggingConfiguration(const std::string& configuration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loggingConfiguration = configuration;
    return Result();
}

// Drops every network with its nodes and configurations; the logging configuration stays.
Result ConfiguratorCore::ClearNetworks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_networks.clear();
    return Result();
}

// Checks only that the network exists; network is then built from the ID alone.
Result ConfiguratorCore::GetNetwork(const std::string& networkId, Network& network)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!FindNetwork(networkId))
        return NoNetwork(networkId);
    network = Network(networkId);
    return Result();
}

// Only the ID is set here. BuildNetworkConfiguration also needs a cycle time and node 240, which
// later calls supply.
Result ConfiguratorCore::CreateNetwork(const std::string& networkId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FindNetwork(networkId))
        return Result(ErrorCode::NETWORK_EXISTS, "Network \"" + networkId + "\" exists already.");
    m_networks[networkId].id = networkId;
    return Result();
}

// nodeIds is cleared first, so an empty network gives an empty list; for an unknown network the
// vector is left untouched.
Result ConfiguratorCore::GetAvailableNodeIds(const std::string& networkId, std::vector<std::uint8_t>& nodeIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    nodeIds.clear();
    for (const auto& node : network->nodes)
        nodeIds.push_back(node.first);
    return Result();
}

// Does not lock; CreateNode and CreateModularHeadNode hold m_mutex. Valid IDs are 1 to 239 for CNs
// and 240 for the MN, so 0 or 241 is rejected. An existing node is never replaced.
Result ConfiguratorCore::AddNode(const std::string& networkId, std::uint8_t nodeId, const std::string& nodeName,
                                 bool flag, bool modular)
{
    CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    if (nodeId == 0 || (nodeId > 239 && nodeId != kMnNodeId))
        return Result(ErrorCode::NODE_ID_INVALID, NodeText(nodeId) + ": no valid CN or MN node ID.");
    if (network->nodes.count(nodeId))
        return Result(ErrorCode::NODE_EXISTS, NodeText(nodeId) + " exists already.");
    CfgNode& node = network->nodes[nodeId];
    node.nodeId = nodeId;
    node.name = nodeName;
    node.createFlag = flag;
    node.modular = modular;
    // A plain CN starts disabled and is left out of the built configuration until EnableNode is
    // called; the MN and modular heads start enabled.
    node.enabled = modular || nodeId == kMnNodeId;
    return Result();
}

Result ConfiguratorCore::CreateNode(const std::string& networkId, std::uint8_t nodeId, const std::string& nodeName,
                                    bool createFlag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return AddNode(networkId, nodeId, nodeName, createFlag, false);
}

Result ConfiguratorCore::CreateModularHeadNode(const std::string& networkId, std::uint8_t nodeId,
                                               const std::string& nodeName)
{
    // Checked before AddNode, which would accept the MN's ID, so node 240 cannot become a modular
    // head.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nodeId == kMnNodeId)
        return Result(ErrorCode::NODE_ID_INVALID, "The MN cannot be a modular head node.");
    return AddNode(networkId, nodeId, nodeName, false, true);
}

Result ConfiguratorCore::EnableNode(const std::string& networkId, std::uint8_t nodeId, bool enable)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) {
        node.enabled = enable;
        return Result();
    });
}

// Erases inside ChangeNode so the lookup and the removal share one lock. FindNetwork cannot fail
// here because FindNode already succeeded, and the node reference is not used after the erase.
Result ConfiguratorCore::RemoveNode(const std::string& networkId, std::uint8_t nodeId)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode&) {
        FindNetwork(networkId)->nodes.erase(nodeId);
        return Result();
    });
}

// Does not lock; CreateParameterObject holds m_mutex. A duplicate index is rejected, not replaced.
Result ConfiguratorCore::AddObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                   CfgObject object)
{
    CfgNode* node = nullptr;
    Result r = FindNode(networkId, nodeId, node);
    if (!r.IsSuccessful())
        return r;
    // Unlike in FindObject, where such an index counts as not found, an index above 0xFFFF is
    // reported here as out of range.
    if (objectId > 0xFFFF)
        return Result(ErrorCode::VALUE_OUT_OF_RANGE,
                      NodeText(nodeId) + ": object index " + Hex(objectId, 4) + " beyond 0xFFFF.");
    const auto index = static_cast<std::uint16_t>(objectId);
    if (node->objects.count(index))
        return Result(ErrorCode::OBJECT_EXISTS, NodeText(nodeId) + ": object " + Hex(index, 4) + " exists already.");
    node->objects.emplace(index, std::move(object));
    return Result();
}

// Same as CreateParameterObject with an empty uniqueIdRef.
Result ConfiguratorCore::CreateObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                      ObjectType objectType, const std::string& name, PlkDataType dataType,
                                      AccessType accessType, PDOMapping pdoMapping, const std::string& defaultValue,
                                      const std::string& actualValue)
{
    return CreateParameterObject(networkId, nodeId, objectId, objectType, name, dataType, accessType, pdoMapping,
                                 std::string(), defaultValue, actualValue);
}

Result ConfiguratorCore::CreateParameterObject(const std::string& networkId, std::uint8_t nodeId,
                                               std::uint32_t objectId, ObjectType objectType, const std::string& name,
                                               PlkDataType dataType, AccessType accessType, PDOMapping pdoMapping,
                                               const std::string& uniqueIdRef, const std::string& defaultValue,
                                               const std::string& actualValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgObject object;
    // Assigns only the CfgValue base; the new object has no sub-objects and no limits yet.
    static_cast<CfgValue&>(object) =
        MakeValue(objectType, name, dataType, accessType, pdoMapping, uniqueIdRef, defaultValue, actualValue);
    return AddObject(networkId, nodeId, objectId, std::move(object));
}

// On any failure the old limits stay. Once both checks pass, both texts replace the old ones, and
// an empty text means no limit.
Result ConfiguratorCore::SetObjectLimits(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                         const std::string& lowLimit, const std::string& highLimit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgObject* object = nullptr;
    Result r = FindObject(networkId, nodeId, objectId, object);
    if (!r.IsSuccessful())
        return r;
    r = CheckLimits(lowLimit, highLimit, nodeId, NodeText(nodeId) + " " + Hex(objectId, 4));
    if (!r.IsSuccessful())
        return r;
    object->lowLimit = lowLimit;
    object->highLimit = highLimit;
    return r;
}

// Does not lock; CreateParameterSubObject holds m_mutex. The object must exist first, so
// sub-objects can only be added after the object for their index has been created.
Result ConfiguratorCore::AddSubObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                      std::uint8_t subObjectId, CfgSubObject subObject)
{
    CfgObject* object = nullptr;
    Result r = FindObject(networkId, nodeId, objectId, object);
    if (!r.IsSuccessful())
        return r;
    if (object->subObjects.count(subObjectId))
        return Result(ErrorCode::SUBOBJECT_EXISTS, NodeText(nodeId) + ": sub-object " + Hex(objectId, 4) + "/" +
                                                       Hex(subObjectId, 2) + " exists already.");
    object->subObjects.emplace(subObjectId, std::move(subObject));
    return r;
}

// Same as CreateParameterSubObject with an empty uniqueIdRef.
Result ConfiguratorCore::CreateSubObject(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                         std::uint8_t subObjectId, ObjectType objectType, const std::string& name,
                                         PlkDataType dataType, AccessType accessType, PDOMapping pdoMapping,
                                         const std::string& defaultValue, const std::string& actualValue)
{
    return CreateParameterSubObject(networkId, nodeId, objectId, subObjectId, objectType, name, dataType, accessType,
                                    pdoMapping, std::string(), defaultValue, actualValue);
}

Result ConfiguratorCore::CreateParameterSubObject(const std::string& networkId, std::uint8_t nodeId,
                                                  std::uint32_t objectId, std::uint8_t subObjectId,
                                                  ObjectType objectType, const std::string& name,
                                                  PlkDataType dataType, AccessType accessType, PDOMapping pdoMapping,
                                                  const std::string& uniqueIdRef, const std::string& defaultValue,
                                                  const std::string& actualValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgSubObject sub;
    static_cast<CfgValue&>(sub) =
        MakeValue(objectType, name, dataType, accessType, pdoMapping, uniqueIdRef, defaultValue, actualValue);
    return AddSubObject(networkId, nodeId, objectId, subObjectId, std::move(sub));
}

Result ConfiguratorCore::SetSubObjectLimits(const std::string& networkId, std::uint8_t nodeId, std::uint32_t objectId,
                                            std::uint8_t subObjectId, const std::string& lowLimit,
                                            const std::string& highLimit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgObject* object = nullptr;
    Result r = FindObject(networkId, nodeId, objectId, object);
    if (!r.IsSuccessful())
        return r;
    // The object and sub-object are looked up before the limits are checked, so a missing
    // sub-object is reported even when the limits are also invalid.
    const std::string where = NodeText(nodeId) + " " + Hex(objectId, 4) + "/" + Hex(subObjectId, 2);
    const auto it = object->subObjects.find(subObjectId);
    if (it == object->subObjects.end())
        return Result(ErrorCode::SUBOBJECT_DOES_NOT_EXIST, where + " does not exist.");
    r = CheckLimits(lowLimit, highLimit, nodeId, where);
    if (!r.IsSuccessful())
        return r;
    it->second.lowLimit = lowLimit;
    it->second.highLimit = highLimit;
    return r;
}

Result ConfiguratorCore::CreateDynamicChannel(const std::string& networkId, std::uint8_t nodeId,
                                              PlkDataType dataType, DynamicChannelAccessType accessType,
                                              std::uint32_t startIndex, std::uint32_t endIndex,
                                              std::uint32_t maxNumber, std::uint32_t addressOffset,
                                              std::uint8_t objectType)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        // A channel is accepted when startIndex ≤ endIndex ≤ 0xFFFF, and it is appended to the
        // node's list in call order.
        if (startIndex > endIndex || endIndex > 0xFFFF)
            return Result(ErrorCode::RANGE_INVALID, NodeText(nodeId) + ": dynamic channel " + Hex(startIndex, 4) + "-" +
                                                        Hex(endIndex, 4) + " not valid.");
        node.dynamicChannels.push_back(
            {dataType, accessType, startIndex, endIndex, maxNumber, addressOffset, objectType});
        return Result();
    });
}

Result ConfiguratorCore::SetFeature(const std::string& networkId, std::uint8_t nodeId, std::uint8_t feature,
                                    std::uint8_t first, std::uint8_t end, const std::string& value)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        // feature must lie in [first, end), its section's range; setting the same feature again
        // overwrites the earlier value.
        if (feature < first || feature >= end)
            return Result(ErrorCode::VALUE_INVALID,
                          NodeText(nodeId) + ": feature number " + std::to_string(feature) + " not in its section.");
        node.features[feature] = value;
        return Result();
    });
}

// General features run from kGeneralFeatureFirst up to, but not including, kMNFeatureFirst.
Result ConfiguratorCore::SetFeatureValue(const std::string& networkId, std::uint8_t nodeId,
                                         GeneralFeatureEnum feature, const std::string& value)
{
    return SetFeature(networkId, nodeId, static_cast<std::uint8_t>(feature), kGeneralFeatureFirst, kMNFeatureFirst,
                      value);
}

// MN features run from kMNFeatureFirst up to, but not including, kCNFeatureFirst.
Result ConfiguratorCore::SetFeatureValue(const std::string& networkId, std::uint8_t nodeId, MNFeatureEnum feature,
                                         const std::string& value)
{
    return SetFeature(networkId, nodeId, static_cast<std::uint8_t>(feature), kMNFeatureFirst, kCNFeatureFirst, value);
}

// CN features run from kCNFeatureFirst up to, but not including, kFeatureCount.
Result ConfiguratorCore::SetFeatureValue(const std::string& networkId, std::uint8_t nodeId, CNFeatureEnum feature,
                                         const std::string& value)
{
    return SetFeature(networkId, nodeId, static_cast<std::uint8_t>(feature), kCNFeatureFirst, kFeatureCount, value);
}

// Sets the assignment's bits in the node's mask and keeps those already set;
// BuildNetworkConfiguration writes the mask to 0x1F81.
Result ConfiguratorCore::AddNodeAssignment(const std::string& networkId, std::uint8_t nodeId,
                                           const NodeAssignment& assignment)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) {
        node.assignment |= static_cast<std::uint32_t>(assignment);
        return Result();
    });
}

// Clears only the assignment's bits and leaves the rest of the mask.
Result ConfiguratorCore::RemoveNodeAssignment(const std::string& networkId, std::uint8_t nodeId,
                                              const NodeAssignment& assignment)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) {
        node.assignment &= ~static_cast<std::uint32_t>(assignment);
        return Result();
    });
}

// Only reads, but goes through ChangeNode for its lock and its node lookup.
Result ConfiguratorCore::GetNodeAssignment(const std::string& networkId, std::uint8_t nodeId,
                                           std::uint32_t& assignment)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) {
        assignment = node.assignment;
        return Result();
    });
}

// Interface IDs are unique per node, and a new interface starts with no ranges.
Result ConfiguratorCore::CreateInterface(const std::string& networkId, std::uint8_t nodeId, const std::string& uniqueId,
                                         const std::string& type, ModuleAddressing moduleAddressing,
                                         std::uint32_t maxModules, bool unusedSlots, bool multipleModules)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        for (const CfgInterface& i : node.interfaces)
            if (i.uniqueId == uniqueId)
                return Result(ErrorCode::INTERFACE_EXISTS,
                              NodeText(nodeId) + ": interface \"" + uniqueId + "\" exists already.");
        node.interfaces.push_back({uniqueId, type, moduleAddressing, maxModules, unusedSlots, multipleModules, {}});
        return Result();
    });
}

Result ConfiguratorCore::CreateRange(const std::string& networkId, std::uint8_t nodeId, const std::string& interfaceId,
                                     const std::string& name, std::uint32_t baseIndex, std::uint32_t maxIndex,
                                     std::uint32_t maxSubIndex, std::uint32_t sortStep, SortMode sortMode,
                                     SortNumber sortNumber, PDOMapping pdoMapping)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        for (CfgInterface& i : node.interfaces) {
            if (i.uniqueId != interfaceId)
                continue;
            // A range is accepted when baseIndex ≤ maxIndex ≤ 0xFFFF and maxSubIndex ≤ 0xFF;
            // otherwise nothing is added.
            if (baseIndex > maxIndex || maxIndex > 0xFFFF || maxSubIndex > 0xFF)
                return Result(ErrorCode::RANGE_INVALID, NodeText(nodeId) + ": range \"" + name + "\" not valid.");
            i.ranges.push_back({name, baseIndex, maxIndex, maxSubIndex, sortStep, sortMode, sortNumber, pdoMapping});
            return Result();
        }
        return Result(ErrorCode::INTERFACE_DOES_NOT_EXIST,
                      NodeText(nodeId) + ": interface \"" + interfaceId + "\" does not exist.");
    });
}

// Stored as given. The build writes it to 0x1006 of the MN and of every enabled CN, and prints it
// in microseconds.
Result ConfiguratorCore::SetCycleTime(const std::string& networkId, std::uint32_t cycleTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    // Zero is rejected; there is no upper bound here.
    if (cycleTime == 0)
        return Result(ErrorCode::VALUE_OUT_OF_RANGE, "Cycle time 0 not valid.");
    network->cycleTime = cycleTime;
    return Result();
}

// Kept per CN; the build writes it into the MN's 0x1F92 at that CN's sub-index.
Result ConfiguratorCore::SetPResTimeOut(const std::string& networkId, std::uint8_t nodeId, std::uint32_t presTimeout)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        if (nodeId == kMnNodeId)
            return Result(ErrorCode::NODE_ID_INVALID, "A PRes time-out is set per CN, not for the MN.");
        node.presTimeout = presTimeout;
        return Result();
    });
}

// Accepted for any node, but the build uses only the MN's value, written to 0x1F8A/02.
Result ConfiguratorCore::SetAsyncSlotTimeout(const std::string& networkId, std::uint8_t nodeId,
                                             std::uint32_t asyncSlotTimeout)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) -> Result {
        // The MN's object allows no less.
        if (asyncSlotTimeout < 250)
            return Result(ErrorCode::VALUE_OUT_OF_RANGE,
                          "Asynchronous slot time-out " + std::to_string(asyncSlotTimeout) + " ns below 250 ns.");
        node.asyncSlotTimeout = asyncSlotTimeout;
        return Result();
    });
}

// No range check here; the build writes the tolerance only for an enabled CN whose objects include
// 0x1C14.
Result ConfiguratorCore::SetLossOfSocTolerance(const std::string& networkId, std::uint8_t nodeId,
                                               std::uint32_t tolerance)
{
    return ChangeNode(networkId, nodeId, [&](CfgNode& node) {
        node.lossOfSocTolerance = tolerance;
        return Result();
    });
}

// Does not lock; callers hold m_mutex.
Result ConfiguratorCore::FindConfiguration(const std::string& networkId, const std::string& name,
                                           CfgConfiguration*& configuration)
{
    CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    const auto it = network->configurations.find(name);
    if (it == network->configurations.end())
        return Result(ErrorCode::CONFIGURATION_DOES_NOT_EXIST, "Configuration \"" + name + "\" does not exist.");
    configuration = &it->second;
    return Result();
}

// The name may be "all", set by RemoveConfiguration, which need not name any existing
// configuration.
Result ConfiguratorCore::GetActiveConfiguration(const std::string& networkId, std::string& configurationName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    configurationName = network->activeConfiguration;
    return Result();
}

Result ConfiguratorCore::CreateConfiguration(const std::string& networkId, const std::string& configurationName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    // emplace leaves an existing configuration untouched, and that case is reported as an error.
    if (!network->configurations.emplace(configurationName, CfgConfiguration()).second)
        return Result(ErrorCode::CONFIGURATION_EXISTS, "Configuration \"" + configurationName + "\" exists already.");
    return Result();
}

Result ConfiguratorCore::RemoveConfiguration(const std::string& networkId, const std::string& configurationName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgConfiguration* configuration = nullptr;
    Result r = FindConfiguration(networkId, configurationName, configuration);
    if (!r.IsSuccessful())
        return r;
    CfgNetwork* network = FindNetwork(networkId);
    network->configurations.erase(configurationName);
    // Removing the active configuration sets the active name to "all", whether or not a
    // configuration of that name exists.
    if (network->activeConfiguration == configurationName)
        network->activeConfiguration = "all";
    return r;
}

Result ConfiguratorCore::CreateConfigurationSetting(const std::string& networkId, const std::string& configurationName,
                                                    const std::string& settingName, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgConfiguration* configuration = nullptr;
    Result r = FindConfiguration(networkId, configurationName, configuration);
    if (!r.IsSuccessful())
        return r;
    // A new setting starts disabled; BuildNetworkConfiguration reports each setting with its
    // enabled state.
    if (!configuration->settings.emplace(settingName, CfgSetting{value, false}).second)
        return Result(ErrorCode::CONFIGURATION_SETTING_EXISTS, "Setting \"" + settingName + "\" exists already.");
    return r;
}

Result ConfiguratorCore::SetConfigurationSettingEnabled(const std::string& networkId,
                                                        const std::string& configurationName,
                                                        const std::string& settingName, bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgConfiguration* configuration = nullptr;
    Result r = FindConfiguration(networkId, configurationName, configuration);
    if (!r.IsSuccessful())
        return r;
    const auto it = configuration->settings.find(settingName);
    if (it == configuration->settings.end())
        return Result(ErrorCode::CONFIGURATION_SETTING_DOES_NOT_EXIST,
                      "Setting \"" + settingName + "\" does not exist.");
    // Only the enabled flag changes; the value stays.
    it->second.enabled = enabled;
    return r;
}

// Only an existing configuration can become active; on failure the active name stays as it was.
Result ConfiguratorCore::SetActiveConfiguration(const std::string& networkId, const std::string& configurationName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CfgConfiguration* configuration = nullptr;
    Result r = FindConfiguration(networkId, configurationName, configuration);
    if (r.IsSuccessful())
        FindNetwork(networkId)->activeConfiguration = configurationName;
    return r;
}

Result ConfiguratorCore::BuildConfiguration(const std::string& networkId, std::string& configurationText,
                                            std::vector<std::uint8_t>& cdc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both outputs are cleared first; since BuildNetworkConfiguration assigns them only on
    // success, a failed build leaves them empty. The lock is held for the whole build, so no other
    // call can change the network meanwhile.
    configurationText.clear();
    cdc.clear();
    const CfgNetwork* network = FindNetwork(networkId);
    if (!network)
        return NoNetwork(networkId);
    return BuildNetworkConfiguration(*network, configurationText, cdc);
}

} // namespace Configurator
} // namespace Quarvel
