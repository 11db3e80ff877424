// The configuration build: describes the MN (node 240) and the device under
// test (node 1) to the configurator core in a fixed order and lets the core
// build the MN's configuration. Only the operations the run cannot do without
// end the build; everything else is logged as a warning and skipped.
#include "device/network.h"

#include "configurator/configuratorcore.h"
#include "device/devicelog.h"
#include "device/networkconversions.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Quarvel {

namespace Cfg = Configurator;

namespace {


// Node 240 is the MN and node 1 the device; GenerateConciseDeviceConfiguration looks for both
// among the core's node IDs to decide what it creates or removes.
constexpr std::uint8_t kMnNodeId = 240;
constexpr std::uint8_t kCnNodeId = 1;
const char* const kMnNodeName = "Quarvel_MN";
const char* const kCnNodeName = "TestCN";
// The configuration that the build creates and activates when it is not the active one, and
// removes together with an existing node 1.
const char* const kConfigurationName = "custom";
const char* const kMappingSetting = "GENERATE_MN_MAPPING_FOR_NODES";
// Handed to the core's InitLoggingConfiguration at the start of every build.
const char* const kCoreLogging = "[Core]\nDisableLogging=true";

Cfg::ConfiguratorCore& Core()
{
    return Cfg::ConfiguratorCore::GetInstance();
}

// A failed result is logged as a warning; the build goes on.
Cfg::Result Warn(Cfg::Result result)
{
    // The result is returned unchanged so that callers can still store it; only its message is
    // logged, and its code is not looked at.
    if (!result.IsSuccessful())
        LogDebug::Log(CDC_WRN, "%s", result.GetErrorMessage().c_str());
    return result;
}

// Casts a raw bit mask to the core's NodeAssignment type without checking that it names one of its
// values.
Cfg::NodeAssignment Assign(std::uint32_t mask)
{
    return static_cast<Cfg::NodeAssignment>(mask);
}

// Objects and sub-objects of one node, in XDD order; objects that name a
// parameter are created as parameter objects, without limits.
void CreateObjects(const std::string& network, std::uint8_t nodeId, const std::vector<Object>& objects,
                   Cfg::Result& result)
{
    // Each object is created before its own sub-objects, and the objects go to the core in the
    // order of the vector.
    for (const Object& o : objects) {
        const auto pdo = GetPDOMapping(o.PDOmapping);
        const auto access = GetAccessType(o.accessType);
        const auto dataType = GetDataType(o.dataType);
        const auto objectType = static_cast<Cfg::ObjectType>(o.objectType);
        // A plain object gets its limits right after creation; `result` ends holding the last
        // SetObjectLimits result, because the parameter branch and every sub-object call leave it
        // alone.
        if (o.uniqueIDRef.empty()) {
            result = Warn(Core().CreateObject(network, nodeId, o.index, objectType, o.name, dataType, access, pdo,
                                              o.defaultValue, o.actualValue));
            result = Warn(Core().SetObjectLimits(network, nodeId, o.index, o.lowLimit, o.highLimit));
        } else {
            Warn(Core().CreateParameterObject(network, nodeId, o.index, objectType, o.name, dataType, access, pdo,
                                              o.uniqueIDRef, o.defaultValue, o.actualValue));
        }
        // Each sub-object chooses plain or parameter creation by its own uniqueIDRef, whatever
        // kind its object was created as.
        for (const _subObject& s : o.subObjects) {
            const auto subPdo = GetPDOMapping(s.PDOmapping);
            const auto subAccess = GetAccessType(s.accessType);
            const auto subType = GetDataType(s.dataType);
            const auto subObjectType = static_cast<Cfg::ObjectType>(s.objectType);
            if (s.uniqueIDRef.empty()) {
                Warn(Core().CreateSubObject(network, nodeId, o.index, s.subIndex, subObjectType, s.name, subType,
                                            subAccess, subPdo, s.defaultValue, s.actualValue));
                Warn(Core().SetSubObjectLimits(network, nodeId, o.index, s.subIndex, s.lowLimit, s.highLimit));
            } else {
                Warn(Core().CreateParameterSubObject(network, nodeId, o.index, s.subIndex, subObjectType, s.name,
                                                     subType, subAccess, subPdo, s.uniqueIDRef, s.defaultValue,
                                                     s.actualValue));
            }
        }
    }
}

// One feature section. A name outside the core's tables (vendors add their
// own attributes) is warned about and skipped rather than ending the build.
template <typename Lookup>
void SetFeatures(const std::string& network, std::uint8_t nodeId, const std::map<std::string, std::string>& features,
                 Lookup lookup, Cfg::Result& result)
{
    // std::map iterates in key order, so features reach the core sorted by attribute name rather
    // than in XDD order; `result` keeps the last SetFeatureValue result.
    for (const auto& feature : features) {
        try {
            const auto number = lookup(feature.first);
            result = Warn(Core().SetFeatureValue(network, nodeId, number, feature.second));
        } catch (const std::invalid_argument& e) {
            LogDebug::Log(CDC_WRN, "%s", e.what());
        }
    }
}

// The device says which cycle times it supports; a run outside them is the
// user's choice, so it is only pointed out.
void WarnIfCycleOutsideDeviceRange(const NodeDescription& cn, std::uint32_t cycleUs)
{
    const auto& features = cn.deviceDescription.networkManagement.generalFeatureValues;
    const auto min = features.find("NMTCycleTimeMin");
    const auto max = features.find("NMTCycleTimeMax");
    if (min == features.end() || max == features.end())
        return;
    // Base 0 takes "0x" as hexadecimal, a leading zero as octal and anything else as decimal, so
    // "400" and "0x190" both give 400.
    const unsigned long long low = std::strtoull(min->second.c_str(), nullptr, 0);
    const unsigned long long high = std::strtoull(max->second.c_str(), nullptr, 0);
    // Both bounds are inclusive: with 400..1000000, a cycle of 400 us passes and one of 399 us is
    // warned about.
    if (cycleUs < low || cycleUs > high)
        LogDebug::Log(CDC_WRN, "Cycle time %u us outside the device's NMTCycleTimeMin..NMTCycleTimeMax (%s..%s us)",
                      cycleUs, min->second.c_str(), max->second.c_str());
}

} // namespace

Cfg::Result Network::GenerateMNNode()
{
    const DeviceDescription& mn = m_mnDescription.deviceDescription;
    // The creation result is not checked here; it goes into CreateObjects and SetFeatures, which
    // may replace it, and the node assignment steps below overwrite it.
    Cfg::Result f = Core().CreateNode(m_networkName, kMnNodeId, kMnNodeName, false);
    CreateObjects(m_networkName, kMnNodeId, mn.applicationLayer.objects, f);
    // Dynamic channels come after the objects and before the features, and each failure is only
    // warned about.
    for (const _dynamicChannel& c : mn.applicationLayer.dynamicChannels)
        Warn(Core().CreateDynamicChannel(m_networkName, kMnNodeId, GetDataType(c.dataType),
                                         GetDynChannelAccessType(c.accessType), c.startIndex, c.endIndex,
                                         c.maxNumber, c.addressOffset, c.objectType));
    const NetworkManagement& nm = mn.networkManagement;
    SetFeatures(m_networkName, kMnNodeId, nm.generalFeatureValues, GetGeneralFeatureEnum, f);
    SetFeatures(m_networkName, kMnNodeId, nm.mnFeatureValues, GetMNFeatureEnum, f);
    // One call per bit: 0x1000 is removed, then 0x1 and 0x80000000 are added.
    f = Warn(Core().RemoveNodeAssignment(m_networkName, kMnNodeId, Assign(0x1000)));
    f = Warn(Core().AddNodeAssignment(m_networkName, kMnNodeId, Assign(0x1)));
    // This result is returned without Warn, so a failure of this last call is the only MN failure
    // after creation that GenerateConciseDeviceConfiguration treats as fatal.
    f = Core().AddNodeAssignment(m_networkName, kMnNodeId, Assign(0x80000000));
    return f;
}

Cfg::Result Network::GenerateCNNode()
{
    const DeviceDescription& cn = m_cnDescription.deviceDescription;
    // The device counts as modular when its application layer lists interfaces; then node 1
    // becomes a modular head node and gets the interfaces and ranges below.
    const bool modular = !cn.applicationLayer.interfaces.empty();
    Cfg::Result f;
    if (modular) {
        // In the modular path a failed creation is only warned about, and EnableNode is never
        // called.
        f = Warn(Core().CreateModularHeadNode(m_networkName, kCnNodeId, kCnNodeName));
    } else {
        // Creation or enabling of a plain node that fails ends the method at once with the core's
        // result, before any objects are sent.
        f = Core().CreateNode(m_networkName, kCnNodeId, kCnNodeName, false);
        if (!f.IsSuccessful()) {
            LogDebug::Log(CDC_ERR, "Failed to create CN Network node (%s)", f.GetErrorMessage().c_str());
            return f;
        }
        f = Core().EnableNode(m_networkName, kCnNodeId, true);
        if (!f.IsSuccessful()) {
            LogDebug::Log(CDC_ERR, "Failed to enable CN Network node (%s)", f.GetErrorMessage().c_str());
            return f;
        }
    }
    // As for the MN, the object limits and features may leave their results in `f`, but the
    // assignment loop below overwrites it.
    CreateObjects(m_networkName, kCnNodeId, cn.applicationLayer.objects, f);
    const NetworkManagement& nm = cn.networkManagement;
    SetFeatures(m_networkName, kCnNodeId, nm.generalFeatureValues, GetGeneralFeatureEnum, f);
    SetFeatures(m_networkName, kCnNodeId, nm.cnFeatureValues, GetCNFeatureEnum, f);

    // Isochronous CN, not mandatory, no software check or update.
    const struct
    {
        bool add;
        std::uint32_t mask;
    } assignment[] = {
        {true, 0x2},    {false, 0x8},   {false, 0x4},   {false, 0x10},  {false, 0x20}, {false, 0x40},
        {false, 0x100}, {true, 0x1},    {false, 0x400}, {false, 0x800}, {false, 0x200}, {true, 0x80000000},
    };
    // Twelve Add or Remove calls in table order, one bit each; `f` keeps only the result of the
    // last one, and later steps overwrite it again.
    for (const auto& step : assignment)
        f = step.add ? Core().AddNodeAssignment(m_networkName, kCnNodeId, Assign(step.mask))
                     : Core().RemoveNodeAssignment(m_networkName, kCnNodeId, Assign(step.mask));

    if (modular) {
        // Each device-profile interface is created first, then every application-layer interface
        // whose uniqueIDRef names it adds its ranges; an application interface that matches no
        // device interface adds nothing.
        for (const DeviceIF& deviceIf : cn.profileBodyDevice.deviceInterfaces) {
            // The flags are set unless the XDD says exactly "true".
            f = Warn(Core().CreateInterface(m_networkName, kCnNodeId, deviceIf.uniqueID, deviceIf.type,
                                            GetModuleAddress(deviceIf.moduleAddressing), deviceIf.maxModules,
                                            deviceIf.unusedSlots != "true", deviceIf.multipleModules != "true"));
            for (const _interface& appIf : cn.applicationLayer.interfaces) {
                if (appIf.uniqueIDRef != deviceIf.uniqueID)
                    continue;
                for (const _ifrange& r : appIf.ranges)
                    f = Warn(Core().CreateRange(m_networkName, kCnNodeId, deviceIf.uniqueID, r.name, r.baseIndex,
                                                r.maxIndex, r.maxSubIndex, r.sortStep, GetSortMode(r.sortMode),
                                                GetSortNumber(r.sortNumber), GetPDOMapping(r.PDOMapping)));
            }
        }
    }

    // The PRes timeout is a fixed value for node 1, while the asynchronous slot timeout below is
    // set on node 240.
    f = Warn(Core().SetPResTimeOut(m_networkName, kCnNodeId, 4000000));
    // Both timing values follow from m_cycleTime: for 10 the slot timeout is 10000000 − 5000000 =
    // 5000000 and the loss-of-SoC tolerance is 10000000 / 4 = 2500000; the method returns the
    // SetLossOfSocTolerance result.
    f = Warn(Core().SetAsyncSlotTimeout(m_networkName, kMnNodeId, m_cycleTime * 1000000u - 5000000u));
    f = Warn(Core().SetLossOfSocTolerance(m_networkName, kCnNodeId, m_cycleTime * 1000000u / 4));
    return f;
}

std::uint8_t Network::GenerateConciseDeviceConfiguration(std::string& message)
{
    Cfg::Result r;
    // Turns a failed result into an early return: its message goes to `message` and the error log,
    // and the caller returns the result's own code.
    auto fatal = [&message](const Cfg::Result& result) {
        if (result.IsSuccessful())
            return false;
        message = result.GetErrorMessage();
        LogDebug::Log(CDC_ERR, "%s", message.c_str());
        return true;
    };

    Core().InitLoggingConfiguration(kCoreLogging);
    r = Core().ClearNetworks();
    if (fatal(r))
        return r.GetErrorCode();
    Cfg::Network coreNetwork;
    // The network is looked up after ClearNetworks and is created only when that lookup fails; a
    // failed creation ends the build.
    r = Core().GetNetwork(m_networkName, coreNetwork);
    if (!r.IsSuccessful()) {
        r = Core().CreateNetwork(m_networkName);
        if (fatal(r))
            return r.GetErrorCode();
    }
    std::vector<std::uint8_t> ids;
    // The node IDs reported for the network decide the work: node 240 is generated only when it is
    // missing, and node 1 is always regenerated, after an existing one is removed.
    r = Core().GetAvailableNodeIds(m_networkName, ids);
    if (fatal(r))
        return r.GetErrorCode();
    if (std::find(ids.begin(), ids.end(), kMnNodeId) == ids.end()) {
        r = GenerateMNNode();
        if (fatal(r))
            return r.GetErrorCode();
    }
    if (std::find(ids.begin(), ids.end(), kCnNodeId) != ids.end()) {
        // A failed configuration removal is only warned about; its result is replaced by
        // RemoveNode's, and that one is fatal.
        r = Warn(Core().RemoveConfiguration(m_networkName, kConfigurationName));
        r = Core().RemoveNode(m_networkName, kCnNodeId);
        if (fatal(r))
            return r.GetErrorCode();
    }
    r = GenerateCNNode();
    if (fatal(r))
        return r.GetErrorCode();
    // The core gets the cycle time in microseconds, so 10 ms becomes 10000; a failure here and a
    // value outside the device's range are only warned about.
    r = Warn(Core().SetCycleTime(m_networkName, m_cycleTime * 1000u));
    WarnIfCycleOutsideDeviceRange(m_cnDescription, m_cycleTime * 1000u);
    std::string active;
    r = Warn(Core().GetActiveConfiguration(m_networkName, active));
    // The configuration and its mapping setting are created only when "custom" is not the active
    // configuration, and each step is only warned about.
    if (active != kConfigurationName) {
        r = Warn(Core().CreateConfiguration(m_networkName, kConfigurationName));
        r = Warn(Core().CreateConfigurationSetting(m_networkName, kConfigurationName, kMappingSetting, "1"));
        r = Warn(Core().SetConfigurationSettingEnabled(m_networkName, kConfigurationName, kMappingSetting, true));
        r = Warn(Core().SetActiveConfiguration(m_networkName, kConfigurationName));
    }
    // m_cdc is emptied before the build, while m_configurationText is passed to the core as it is.
    m_cdc.clear();
    r = Core().BuildConfiguration(m_networkName, m_configurationText, m_cdc);
    // The build's message is stored in `message` even when the build succeeds.
    message = r.GetErrorMessage();
    if (!r.IsSuccessful())
        LogDebug::Log(CDC_ERR, "%s", message.c_str());
    return r.GetErrorCode();
}

} // namespace Quarvel
