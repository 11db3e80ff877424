/*
 * Turns one CfgNetwork into the MN's concise device configuration and a readable report of the
 * same content. BuildNetworkConfiguration first collects the MN's own actual values, then adds the
 * entries it generates for each enabled CN, including that CN's own CDC. NodeConfiguration builds
 * that CN CDC and WriteCdc packs it into 0x1F22 at the CN's node ID. All MN entries pass through
 * one map keyed by index and sub-index, so a later write replaces an earlier one for the same
 * entry and the result comes out sorted. Values are encoded by EncodeValue, and its failures are
 * wrapped with the node and object they belong to.
 */
#include "configurator/configurationbuild.h"

#include "configurator/valuecodec.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace Quarvel {
namespace Configurator {

namespace {

// Appends the low `size` bytes of value, least significant first; higher bytes are dropped.
// Example: 0x1234 with size 2 gives 34 12, and with size 4 gives 34 12 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds an entry from a plain number rather than from an object's text; Number(0x1006, 0, 400, 4)
// holds 90 01 00 00.
CdcEntry Number(std::uint16_t index, std::uint8_t subIndex, std::uint64_t value, std::size_t size)
{
    CdcEntry entry{index, subIndex, {}};
    PutLe(entry.data, value, size);
    return entry;
}

// Only these four access types are written for a CN, so read-only and constant objects are left
// out even when they carry an actual value.
bool IsWritable(AccessType access)
{
    return access == AccessType::RW || access == AccessType::RWS || access == AccessType::WO
           || access == AccessType::WOS;
}

// The receive (0x16xx) and transmit (0x1Axx) PDO mapping ranges, which MappingEntries writes
// framed by disable and enable writes.
bool IsMappingObject(std::uint16_t index)
{
    return (index >= 0x1600 && index <= 0x16FF) || (index >= 0x1A00 && index <= 0x1AFF);
}

// On success the entry holds the encoded bytes and the codec's result passes through unchanged. On
// failure the message gets a "Node n: object iiii/ss: " prefix, and for an unsupported data type
// the codec's text is replaced by one naming the type and the actual value.
Result Encode(const CfgValue& value, std::uint8_t nodeId, std::uint16_t index, std::uint8_t subIndex,
              CdcEntry& entry)
{
    entry = CdcEntry{index, subIndex, {}};
    Result r = EncodeValue(value.actualValue, static_cast<std::uint16_t>(value.dataType), nodeId, entry.data);
    if (r.IsSuccessful())
        return r;
    std::string where = "Node " + std::to_string(nodeId) + ": object " + Hex(index, 4) + "/" + Hex(subIndex, 2) + ": ";
    if (r.GetErrorType() == ErrorCode::DATATYPE_NOT_SUPPORTED)
        return Result(r.GetErrorType(), where + "data type " + Hex(static_cast<std::uint16_t>(value.dataType), 4)
                                            + " not supported (actual value \"" + value.actualValue + "\").");
    return Result(r.GetErrorType(), where + r.GetErrorMessage());
}

// A mapping object's entries framed by "disabled" and "enabled" writes of
// sub-index 0, so that the device never holds a half-written mapping.
Result MappingEntries(const CfgObject& object, std::uint8_t nodeId, std::uint16_t index,
                      std::vector<CdcEntry>& out)
{
    // Encodes all mapped sub-indices before touching out, so a failing encode returns before any
    // of them is added.
    std::vector<CdcEntry> entries;
    for (const auto& sub : object.subObjects) {
        if (sub.first == 0 || sub.second.actualValue.empty() || !IsWritable(sub.second.accessType))
            continue;
        CdcEntry entry;
        Result r = Encode(sub.second, nodeId, index, sub.first, entry);
        if (!r.IsSuccessful())
            return r;
        entries.push_back(std::move(entry));
    }
    const auto count = object.subObjects.find(0);
    // countSet means sub-index 0 has an actual value; it is then written without the access check
    // applied to the other sub-indices.
    const bool countSet = count != object.subObjects.end() && !count->second.actualValue.empty();
    // A mapping object with nothing to write adds no entries, not even the disable and enable
    // pair.
    if (entries.empty() && !countSet)
        return Result();
    // Width of the sub-index 0 writes: the size of its data type, at least 1, and 1 when sub-index
    // 0 is absent or its size is unknown.
    const std::size_t countSize =
        count == object.subObjects.end()
            ? 1
            : std::max<std::size_t>(1, DataTypeSize(static_cast<std::uint16_t>(count->second.dataType)).value_or(1));
    // Example: sub-indices 1 and 2 set, sub-index 0 without an actual value, one byte wide. out
    // gets iiii/00 = 0, then iiii/01 and iiii/02, then iiii/00 = 2.
    out.push_back(Number(index, 0, 0, countSize));
    out.insert(out.end(), entries.begin(), entries.end());
    // An actual count is written as given, even when it differs from the number of entries written
    // here.
    if (countSet) {
        CdcEntry entry;
        Result r = Encode(count->second, nodeId, index, 0, entry);
        if (!r.IsSuccessful())
            return r;
        out.push_back(std::move(entry));
    } else {
        out.push_back(Number(index, 0, entries.size(), countSize));
    }
    return Result();
}

// The CN's writable objects with an actual value, then what the network sets
// on every CN (cycle length, loss-of-SoC tolerance), all in index order.
Result NodeConfiguration(const CfgNetwork& network, const CfgNode& node, std::vector<CdcEntry>& out)
{
    // Grouping by index makes the entries come out in ascending index order, whatever order
    // node.objects yields. It also lets the network-wide values below replace a whole index.
    std::map<std::uint16_t, std::vector<CdcEntry>> byIndex;
    for (const auto& item : node.objects) {
        const std::uint16_t index = item.first;
        const CfgObject& object = item.second;
        // The group is created even when the object adds nothing; an empty group contributes no
        // entries.
        std::vector<CdcEntry>& group = byIndex[index];
        if (IsMappingObject(index)) {
            Result r = MappingEntries(object, node.nodeId, index, group);
            if (!r.IsSuccessful())
                return r;
            continue;
        }
        // An object without sub-objects is written as its own sub-index 0.
        if (object.subObjects.empty()) {
            if (object.actualValue.empty() || !IsWritable(object.accessType))
                continue;
            CdcEntry entry;
            Result r = Encode(object, node.nodeId, index, 0, entry);
            if (!r.IsSuccessful())
                return r;
            group.push_back(std::move(entry));
            continue;
        }
        for (const auto& sub : object.subObjects) {
            if (sub.second.actualValue.empty() || !IsWritable(sub.second.accessType))
                continue;
            CdcEntry entry;
            Result r = Encode(sub.second, node.nodeId, index, sub.first, entry);
            if (!r.IsSuccessful())
                return r;
            group.push_back(std::move(entry));
        }
    }
    // Replaces any 0x1006 the CN's objects produced with the network's cycle time; the caller has
    // already checked that the cycle time is set.
    byIndex[0x1006] = {Number(0x1006, 0, *network.cycleTime, 4)};
    // The tolerance is written only to a CN whose description has 0x1C14.
    if (node.lossOfSocTolerance && node.objects.count(0x1C14))
        byIndex[0x1C14] = {Number(0x1C14, 0, *node.lossOfSocTolerance, 4)};
    for (auto& group : byIndex)
        for (CdcEntry& entry : group.second)
            out.push_back(std::move(entry));
    return Result();
}

// The CN's 0x1F98 payload limit (actual value, else default) as the MN's
// per-node limit; the usual minimum when the CN gives none.
std::uint32_t PayloadLimit(const CfgNode& node, std::uint8_t subIndex)
{
    // Example: an actual value of 2000 gives 1490. A negative or unparsable value, or a missing
    // 0x1F98 or sub-index, leaves 36.
    std::uint32_t limit = kDefaultPayloadLimit;
    const auto object = node.objects.find(0x1F98);
    if (object != node.objects.end()) {
        const auto sub = object->second.subObjects.find(subIndex);
        if (sub != object->second.subObjects.end()) {
            const std::string& text =
                sub->second.actualValue.empty() ? sub->second.defaultValue : sub->second.actualValue;
            // The actual value wins; without one the default value is evaluated instead, for this
            // node ID.
            const auto value = EvaluateNumber(text, node.nodeId);
            if (value && *value >= 0)
                limit = static_cast<std::uint32_t>(std::min<__int128>(*value, kMaxPayloadLimit));
        }
    }
    return limit;
}

// One tab-separated line: index, sub-index, data size in eight hex digits, then the data.
std::string EntryLine(const CdcEntry& entry)
{
    std::string line = Hex(entry.index, 4) + "\t" + Hex(entry.subIndex, 2) + "\t" + Hex(entry.data.size(), 8) + "\t";
    // Data of up to eight bytes is read back as a little-endian number and shown two hex digits
    // per byte. So bytes 90 01 00 00 show as the number 0x190, eight digits wide.
    if (entry.data.size() <= 8) {
        std::uint64_t value = 0;
        for (std::size_t i = entry.data.size(); i-- > 0;)
            value = (value << 8) | entry.data[i];
        return line + Hex(value, static_cast<int>(entry.data.size() * 2));
    }
    // Longer data is printed byte by byte in stored order.
    for (std::uint8_t b : entry.data) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
    }
    return line;
}

} // namespace

// The count and each data size take 4 bytes, the index 2 and the sub-index 1. Example: one entry
// with 4 bytes of data gives 4 + 2 + 1 + 4 + 4 = 15 bytes.
std::vector<std::uint8_t> WriteCdc(const std::vector<CdcEntry>& entries)
{
    std::vector<std::uint8_t> out;
    PutLe(out, entries.size(), 4);
    for (const CdcEntry& entry : entries) {
        PutLe(out, entry.index, 2);
        out.push_back(entry.subIndex);
        PutLe(out, entry.data.size(), 4);
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

// text and cdc are assigned only at the very end, so on any failure they keep what the caller
// passed in.
Result BuildNetworkConfiguration(const CfgNetwork& network, std::string& text, std::vector<std::uint8_t>& cdc)
{
    // Checked first because NodeConfiguration and the 0x1006 entry below dereference the cycle
    // time.
    if (!network.cycleTime)
        return Result(ErrorCode::CYCLE_TIME_NOT_SET, "Network \"" + network.id + "\": cycle time not set.");
    const auto mnIt = network.nodes.find(kMnNodeId);
    if (mnIt == network.nodes.end())
        return Result(ErrorCode::NODE_DOES_NOT_EXIST, "Network \"" + network.id + "\" has no MN (node 240).");
    const CfgNode& mn = mnIt->second;

    std::ostringstream out;
    out << "Network \"" << network.id << "\"\n";
    out << "Cycle time: " << *network.cycleTime << " us\n";
    out << "Active configuration: " << network.activeConfiguration << "\n";
    // Settings are reported only. An active name without a matching configuration prints no
    // settings.
    const auto active = network.configurations.find(network.activeConfiguration);
    if (active != network.configurations.end()) {
        for (const auto& setting : active->second.settings) {
            out << "Setting " << setting.first << " = " << setting.second.value
                << (setting.second.enabled ? " (enabled)" : " (disabled)");
            if (setting.first == "GENERATE_MN_MAPPING_FOR_NODES")
                out << ": recorded only, no MN mapping is generated";
            out << "\n";
        }
    }

    // Generated entries replace the MN's own actual values of the same entry.
    std::map<std::pair<std::uint16_t, std::uint8_t>, CdcEntry> mnEntries;
    // A later put replaces an earlier one with the same index and sub-index, so generated entries
    // win over the MN's own objects; the map also sorts the MN's CDC.
    auto put = [&mnEntries](CdcEntry entry) {
        const auto key = std::make_pair(entry.index, entry.subIndex);
        mnEntries[key] = std::move(entry);
    };
    // Unlike a CN's objects, the MN's are taken with any access type, and its mapping objects get
    // no disable and enable framing.
    for (const auto& item : mn.objects) {
        const CfgObject& object = item.second;
        std::vector<std::pair<std::uint8_t, const CfgValue*>> values;
        if (object.subObjects.empty())
            values.emplace_back(0, &object);
        for (const auto& sub : object.subObjects)
            values.emplace_back(sub.first, &sub.second);
        for (const auto& v : values) {
            if (v.second->actualValue.empty())
                continue;
            CdcEntry entry;
            Result r = Encode(*v.second, kMnNodeId, item.first, v.first, entry);
            if (!r.IsSuccessful())
                return r;
            put(std::move(entry));
        }
    }
    put(Number(0x1006, 0, *network.cycleTime, 4));
    if (mn.asyncSlotTimeout)
        put(Number(0x1F8A, 2, *mn.asyncSlotTimeout, 4));
    // The MN's own assignment goes into 0x1F81 with the MN's node ID as sub-index.
    put(Number(0x1F81, kMnNodeId, mn.assignment, 4));

    std::ostringstream nodeText;
    out << "Nodes:\n";
    for (const auto& item : network.nodes) {
        const CfgNode& node = item.second;
        out << "  " << static_cast<int>(node.nodeId) << " \"" << node.name << "\" "
            << (node.nodeId == kMnNodeId ? "MN" : node.modular ? "CN (modular head)" : "CN")
            << (node.enabled ? "" : " disabled") << ", assignment " << Hex(node.assignment, 8) << "\n";
        for (const CfgInterface& i : node.interfaces)
            out << "    interface \"" << i.uniqueId << "\" (" << i.type << "), " << i.ranges.size() << " ranges\n";
        // The MN and disabled CNs are listed in the text but get no per-node entries and no
        // 0x1F22.
        if (node.nodeId == kMnNodeId || !node.enabled)
            continue;
        std::vector<CdcEntry> nodeEntries;
        Result r = NodeConfiguration(network, node, nodeEntries);
        if (!r.IsSuccessful())
            return r;
        const std::uint8_t id = node.nodeId;
        // Each CN's entries use its node ID as sub-index, so node 5 gets 0x1C09/05, 0x1F81/05 and
        // so on.
        put(Number(0x1C09, id, kLossOfPResThreshold, 4));
        put(Number(0x1F81, id, node.assignment, 4));
        put(Number(0x1F8B, id, PayloadLimit(node, 4), 2));
        put(Number(0x1F8D, id, PayloadLimit(node, 5), 2));
        if (node.presTimeout)
            put(Number(0x1F92, id, *node.presTimeout, 4));
        // The CN's whole CDC is the data of this one entry, packed in the same layout as the MN's.
        put(CdcEntry{0x1F22, id, WriteCdc(nodeEntries)});

        nodeText << "Node " << static_cast<int>(id) << " (0x1F22/" << Hex(id, 2) << "), " << nodeEntries.size()
                 << " entries:\n";
        for (const CdcEntry& entry : nodeEntries)
            nodeText << EntryLine(entry) << "\n";
    }

    // Already ordered by index and then sub-index, taken from the map.
    std::vector<CdcEntry> entries;
    for (auto& item : mnEntries)
        entries.push_back(std::move(item.second));
    out << "MN (node 240), " << entries.size() << " entries:\n";
    for (const CdcEntry& entry : entries) {
        // 0x1F22 entries are summarised by size here; their contents follow in the per-node
        // sections.
        if (entry.index == 0x1F22)
            out << Hex(entry.index, 4) << "\t" << Hex(entry.subIndex, 2) << "\t" << Hex(entry.data.size(), 8)
                << "\t(configuration of node " << static_cast<int>(entry.subIndex) << ", below)\n";
        else
            out << EntryLine(entry) << "\n";
    }
    out << nodeText.str();
    text = out.str();
    cdc = WriteCdc(entries);
    return Result();
}

} // namespace Configurator
} // namespace Quarvel
