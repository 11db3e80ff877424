/*
 * Checks each object's and sub-object's value texts by encoding them as the configurator would,
 * collecting one warning per value that fails. CheckObjectValues walks the objects in order,
 * naming each owner by index and sub-index, and hands every entry to CheckEntry. CheckEntry reads
 * the dataType text through DataTypeNumber, skips entries whose type is no number or has no or
 * zero size, and then encodes each non-empty value attribute. Nothing is changed.
 */
#include "device/xddvaluecheck.h"

#include "configurator/valuecodec.h"

#include <cstdint>
#include <optional>

namespace Quarvel {

namespace {

// Passed to EncodeValue as the node id, so a value using $NODEID is read for node 1.
constexpr std::uint8_t kDeviceNodeId = 1;

// The data type number of a dataType text ("0007"); none when it is no number.
std::optional<std::uint16_t> DataTypeNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Rejecting a value above 0xFFF before the shift keeps the result within 16 bits. For
        // "FFFF", value is 0xFFF after three digits and becomes 0xFFFF after the fourth. A fifth
        // digit would find 0xFFFF and fail.
        if (digit < 0 || value > 0xFFF)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

template <typename Entry>
void CheckEntry(const Entry& entry, const std::string& owner, std::vector<std::string>& warnings)
{
    const auto type = DataTypeNumber(entry.dataType);
    if (!type)
        return;
    // Strings and domains take any text; unknown types are the CDC build's concern.
    const auto size = Configurator::DataTypeSize(*type);
    if (!size || *size == 0)
        return;
    const std::pair<const char*, const std::string*> values[] = {
        {"defaultValue", &entry.defaultValue},
        {"actualValue", &entry.actualValue},
        {"lowLimit", &entry.lowLimit},
        {"highLimit", &entry.highLimit},
    };
    // Scratch output shared by all four encodings; only each call's result is read.
    std::vector<std::uint8_t> bytes;
    for (const auto& value : values) {
        if (value.second->empty())
            continue;
        const Configurator::Result result =
            Configurator::EncodeValue(*value.second, *type, kDeviceNodeId, bytes);
        if (!result.IsSuccessful())
            warnings.push_back(owner + ", attribute " + value.first + ": " + result.GetErrorMessage());
    }
}

} // namespace

std::vector<std::string> CheckObjectValues(const std::vector<Object>& objects)
{
    std::vector<std::string> warnings;
    for (const Object& object : objects) {
        const std::string owner = "Object " + Configurator::Hex(object.index, 4);
        CheckEntry(object, owner, warnings);
        for (const _subObject& sub : object.subObjects)
            CheckEntry(sub, owner + "/" + Configurator::Hex(sub.subIndex, 2), warnings);
    }
    return warnings;
}

} // namespace Quarvel
