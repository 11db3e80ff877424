/*
 * Converts the attribute texts of an XDD into the configurator core's enumerations. Access types,
 * PDO mappings and dynamic-channel access go through small name tables, and module addressing and
 * the two sort settings are either/or choices. Data types are parsed as hexadecimal numbers, and
 * feature names are searched in one slice of the core's feature string table. An unknown text
 * gives UNDEFINED or the other choice; only an unknown feature name throws.
 */
#include "device/networkconversions.h"

#include "device/devicelog.h"

#include <cctype>
#include <stdexcept>

namespace Quarvel {

namespace Cfg = Configurator;

namespace {


// One row of a name table: the text as written in the XDD and the enumeration value it maps to.
template <typename T>
struct Name
{
    const char* text;
    T value;
};

// Exact match of `text` or of its all-upper form; `fallback` otherwise.
template <typename T, std::size_t N>
T LookUp(const Name<T> (&table)[N], const std::string& text, T fallback, bool upperToo)
{
    // Rows are tried in table order and the first match wins. With upperToo, "RW" matches the row
    // "rw", but "Rw" matches no row.
    for (const Name<T>& n : table) {
        if (text == n.text)
            return n.value;
        if (!upperToo)
            continue;
        // The upper-case form is built again for every row on every call; the tables hold only a
        // handful of rows.
        std::string upper = n.text;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (text == upper)
            return n.value;
    }
    return fallback;
}

const Name<Cfg::AccessType> kAccessTypes[] = {
    {"rw", Cfg::AccessType::RW},   {"rws", Cfg::AccessType::RWS},     {"wo", Cfg::AccessType::WO},
    {"wos", Cfg::AccessType::WOS}, {"ro", Cfg::AccessType::RO},       {"const", Cfg::AccessType::CONST},
    {"cond", Cfg::AccessType::COND},
};

const Name<Cfg::PDOMapping> kPdoMappings[] = {
    {"no", Cfg::PDOMapping::NO},     {"default", Cfg::PDOMapping::DEFAULT}, {"optional", Cfg::PDOMapping::OPTIONAL},
    {"tpdo", Cfg::PDOMapping::TPDO}, {"rpdo", Cfg::PDOMapping::RPDO},
};

// Channel access names are mixed case and are looked up without the upper-case form, so only these
// exact texts match.
const Name<Cfg::DynamicChannelAccessType> kChannelAccess[] = {
    {"readOnly", Cfg::DynamicChannelAccessType::readOnly},
    {"writeOnly", Cfg::DynamicChannelAccessType::writeOnly},
    {"readWriteOutput", Cfg::DynamicChannelAccessType::readWriteOutput},
};

std::uint8_t FeatureNumber(const char* function, const std::string& name, std::uint8_t first, std::uint8_t end)
{
    // The range is half-open, [first, end); the index found is the feature's number in
    // PlkFeatureStrings, so a name from another section throws even when the table holds it.
    for (std::uint8_t i = first; i < end; ++i)
        if (name == Cfg::PlkFeatureStrings[i])
            return i;
    throw std::invalid_argument(std::string(function) + " " + name);
}

} // namespace

Cfg::PlkDataType GetDataType(const std::string& dataType)
{
    if (dataType.empty())
        return Cfg::PlkDataType::UNDEFINED;
    try {
        // stoi with base 16 also accepts a "0x" prefix and stops at the first character that is
        // not a hex digit, so "0007" and "0x7" both give 7. The cast to 16 bits keeps the low
        // bits, so "10007" also gives 7.
        return static_cast<Cfg::PlkDataType>(static_cast<std::uint16_t>(std::stoi(dataType, nullptr, 16)));
    } catch (const std::invalid_argument& e) {
        LogDebug::Log(CDC_ERR, "GetDataType() invalid_argument::stoi failed to parse \"%s\":%s", dataType.c_str(),
                      e.what());
    } catch (const std::out_of_range& e) {
        LogDebug::Log(CDC_ERR, "GetDataType() out_of_range::stoi failed to parse \"%s\":%s", dataType.c_str(),
                      e.what());
    }
    return Cfg::PlkDataType::UNDEFINED;
}

Cfg::AccessType GetAccessType(const std::string& accessType)
{
    return LookUp(kAccessTypes, accessType, Cfg::AccessType::UNDEFINED, true);
}

Cfg::PDOMapping GetPDOMapping(const std::string& pdoMapping)
{
    return LookUp(kPdoMappings, pdoMapping, Cfg::PDOMapping::UNDEFINED, true);
}

Cfg::DynamicChannelAccessType GetDynChannelAccessType(const std::string& accessType)
{
    return LookUp(kChannelAccess, accessType, Cfg::DynamicChannelAccessType::UNDEFINED, false);
}

Cfg::ModuleAddressing GetModuleAddress(const std::string& moduleAddressing)
{
    // Any text other than exactly "manual", the empty text included, selects NEXT; the two sort
    // conversions below work the same way.
    return moduleAddressing == "manual" ? Cfg::ModuleAddressing::MANUAL : Cfg::ModuleAddressing::NEXT;
}

Cfg::SortMode GetSortMode(const std::string& sortMode)
{
    return sortMode == "index" ? Cfg::SortMode::INDEX : Cfg::SortMode::SUBINDEX;
}

Cfg::SortNumber GetSortNumber(const std::string& sortNumber)
{
    return sortNumber == "continuous" ? Cfg::SortNumber::CONTINUOUS : Cfg::SortNumber::ADDRESS;
}

Cfg::GeneralFeatureEnum GetGeneralFeatureEnum(const std::string& name)
{
    return static_cast<Cfg::GeneralFeatureEnum>(
        FeatureNumber("GetGeneralFeatureEnum", name, Cfg::kGeneralFeatureFirst, Cfg::kMNFeatureFirst));
}

Cfg::MNFeatureEnum GetMNFeatureEnum(const std::string& name)
{
    return static_cast<Cfg::MNFeatureEnum>(
        FeatureNumber("GetMNFeatureEnum", name, Cfg::kMNFeatureFirst, Cfg::kCNFeatureFirst));
}

Cfg::CNFeatureEnum GetCNFeatureEnum(const std::string& name)
{
    return static_cast<Cfg::CNFeatureEnum>(
        FeatureNumber("GetCNFeatureEnum", name, Cfg::kCNFeatureFirst, Cfg::kFeatureCount));
}

} // namespace Quarvel
