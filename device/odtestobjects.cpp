/*
 * Builds one OD test list from an XML file of SDO transfer test arguments. Each element becomes
 * one entry, or a range element becomes one entry per index and sub-index. GenerateList reads the
 * file, then completes every entry with the data type, access, default and limits of the reference
 * ObjectDictionary. UpdateTestObjects, which does nothing until a GenerateList call has succeeded,
 * resets each entry to those reference values and lays over them the values of the device's own
 * XDD. The entries are heap objects owned through raw pointers and freed by Clear.
 */
#include "device/odtestobjects.h"

#include "device/devicelog.h"
#include "device/network.h"
#include "device/objectdictionary.h"
#include "device/xddlookup.h"

#include <boost/filesystem/path.hpp>
#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <cstdlib>
#include <ios>
#include <limits>
#include <optional>

namespace Quarvel {

namespace {

using Element = boost::property_tree::ptree;

// The number read and where reading stopped; GetRange uses `end` to require that the first number
// runs right up to the dash.
struct HexRead
{
    long long value = 0;
    std::size_t end = 0; // position after the number
};

// A hexadecimal number from the start of `text` (blanks, a sign and "0x"
// allowed); none without a digit or beyond 32 bits.
std::optional<HexRead> ReadHex(const std::string& text, std::size_t pos = 0)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // "0x" is skipped only when a hex digit follows, so "0x" alone reads as 0 and ends at the 'x'.
    if (pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')
        && std::isxdigit(static_cast<unsigned char>(text[pos + 2])))
        pos += 2;
    HexRead read;
    bool digits = false;
    for (; pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        const int c = std::toupper(static_cast<unsigned char>(text[pos]));
        read.value = read.value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        digits = true;
        // Checked after each digit, so nine significant hex digits are refused before the value
        // can grow far; the largest accepted value is 0xFFFFFFFF.
        if (read.value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    if (negative)
        read.value = -read.value;
    read.end = pos;
    return read;
}

// Unsigned number with automatic base ("0x" hex, leading "0" octal, else
// decimal); 0 without digits. Never throws.
std::uint64_t ReadAuto(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 0);
}

// Upper limit used when the reference gives none; a data type not in this switch gives 0.
std::uint64_t TypeMaximum(std::uint32_t dataType)
{
    switch (dataType) {
    case 0x0001: return 1;
    case 0x0005: return 0xFF;
    case 0x0006: return 0xFFFF;
    case 0x0007: return 0xFFFFFFFF;
    case 0x001B: return std::numeric_limits<std::uint64_t>::max();
    default: return 0;
    }
}

template <typename Source>
void CompleteFrom(FailedOdEntry& e, const Source& s)
{
    // ParseHexNumber yields nothing for an unreadable type, and the entry then gets data type 0.
    const auto dataType = ParseHexNumber(s.dataType);
    e.dataType = dataType ? *dataType : 0;
    e.specAccessType = s.accessType;
    e.specDefaultValue = s.defaultValue;
    // Limits read with automatic base: "0x10" gives 16 and "010" gives 8. A missing high limit of
    // type 0x0005 becomes 0xFF, and a missing low limit becomes 0.
    e.specHighLimit = s.highLimit.empty() ? TypeMaximum(e.dataType) : ReadAuto(s.highLimit);
    e.specLowLimit = s.lowLimit.empty() ? 0 : ReadAuto(s.lowLimit);
    e.existsInSpecXdd = true;
}

template <typename Source>
void OverrideFrom(FailedOdEntry& e, const Source& s)
{
    // Only texts the device's XDD actually gives replace the reference values set at the start of
    // UpdateTestObjects; empty texts leave them in place.
    if (!s.defaultValue.empty())
        e.defaultValue = s.defaultValue;
    if (!s.accessType.empty())
        e.odAccessType = s.accessType;
    if (!s.highLimit.empty())
        e.highLimit = ReadAuto(s.highLimit);
    if (!s.lowLimit.empty())
        e.lowLimit = ReadAuto(s.lowLimit);
}

// The flag and the value to write, common to all four element kinds.
FailedOdEntry Template(const Element& attributes)
{
    FailedOdEntry entry;
    // The comparison flag is true only when the attribute is missing or empty; any text, "false"
    // included, turns it off.
    entry.cmpDefValueToActValue = attributes.get("cmpDefValueToActValue", "").empty();
    entry.valueToWrite = attributes.get("valueToWrite", "");
    return entry;
}

} // namespace

// The entries are owned by the list and are deleted here.
ODTestObjects::~ODTestObjects()
{
    Clear();
    valid = false;
}

void ODTestObjects::Clear()
{
    for (FailedOdEntry* e : entries)
        delete e;
    entries.clear();
}

bool ODTestObjects::GetRange(const std::string& text, int& first, int& last)
{
    // The dash must come after the first number; a text such as "-5-3" is refused, because its
    // first dash is at position 0 and the first number does not end there.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos)
        return false;
    // Both ends must be ints: the expansion loops count with them.
    auto fits = [](long long v) {
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
    };
    // For "0x1F-0x20" the first read gives 31 and ends at 4, the position of the dash; the second
    // read starts after the dash and gives 32.
    const auto a = ReadHex(text);
    if (!a || a->end != dash || !fits(a->value))
        return false;
    first = static_cast<int>(a->value);
    const auto b = ReadHex(text, dash + 1);
    if (!b || !fits(b->value))
        return false;
    last = static_cast<int>(b->value);
    return true;
}

bool ODTestObjects::GetIndex(const std::string& text, std::uint16_t& index)
{
    const auto read = ReadHex(text);
    if (!read)
        return false;
    // Only the low 16 bits are kept, so "12345" gives 0x2345; text after the number is ignored.
    index = static_cast<std::uint16_t>(read->value);
    return true;
}

bool ODTestObjects::GetSubIndex(const std::string& text, std::uint8_t& subIndex)
{
    const auto read = ReadHex(text);
    if (!read)
        return false;
    // Only the low 8 bits are kept, so "1FF" gives 0xFF.
    subIndex = static_cast<std::uint8_t>(read->value);
    return true;
}

void ODTestObjects::CopySubObjects(const FailedOdEntry& entry, int first, int last)
{
    CopyObjectsWithSubjects(entry, entry.index, entry.index, first, last);
}

void ODTestObjects::CopyObjectsWithSubjects(const FailedOdEntry& entry, int indexFirst, int indexLast, int subFirst,
                                            int subLast)
{
    // Creates (indexLast − indexFirst + 1) × (subLast − subFirst + 1) entries: indexRange
    // "1600-1601" with subIndexRange "1-3" gives six. When first is greater than last, none are
    // created.
    for (int i = indexFirst; i <= indexLast; ++i) {
        for (int s = subFirst; s <= subLast; ++s) {
            auto* e = new FailedOdEntry();
            e->index = static_cast<std::uint16_t>(i);
            e->subIndex = static_cast<std::uint8_t>(s);
            e->isSubObject = entry.isSubObject;
            // Only the flags and the value to write are copied; the reference and device fields
            // are filled later by CompleteFromReference and UpdateTestObjects.
            e->cmpDefValueToActValue = entry.cmpDefValueToActValue;
            e->valueToWrite = entry.valueToWrite;
            entries.push_back(e);
        }
    }
}

bool ODTestObjects::ReadChildren(const std::string& path)
{
    namespace io = boost::iostreams;
    io::file_descriptor_source source{boost::filesystem::path(path)};
    io::stream<io::file_descriptor_source> stream(source);
    Element document;
    boost::property_tree::read_xml(stream, document, 0);

    const Element empty;
    // get_child throws when the root element is missing; GenerateList catches that.
    for (const auto& child : document.get_child("SdoTransferTestArgs")) {
        const std::string& kind = child.first;
        // An element without attributes reads from an empty element, so every attribute then comes
        // out as "".
        const Element& attributes = child.second.get_child("<xmlattr>", empty);
        if (kind == "XddObject" || kind == "XddSubObject") {
            // The entry is pushed before its index is parsed, so a failure leaves a partial list,
            // which GenerateList then clears.
            entries.push_back(new FailedOdEntry(Template(attributes)));
            FailedOdEntry& e = *entries.back();
            const std::string index = attributes.get("index", "");
            if (!GetIndex(index, e.index)) {
                LogDebug::Log(OD_MSG, "Could not parse index string '%s'", index.c_str());
                return false;
            }
            if (kind == "XddSubObject") {
                e.isSubObject = true;
                const std::string subIndex = attributes.get("subIndex", "");
                if (!GetSubIndex(subIndex, e.subIndex)) {
                    LogDebug::Log(OD_MSG, "Could not parse subIndex string '%s'", subIndex.c_str());
                    return false;
                }
            }
            continue;
        }
        // Elements of any other kind are skipped without a message.
        if (kind != "XddSubObjectRange" && kind != "XddObjectSubObjectRange")
            continue;
        FailedOdEntry entry = Template(attributes);
        entry.isSubObject = true;
        int indexFirst = 0;
        int indexLast = 0;
        if (kind == "XddSubObjectRange") {
            const std::string index = attributes.get("index", "");
            if (!GetIndex(index, entry.index)) {
                LogDebug::Log(OD_MSG, "Could not parse index string '%s'", index.c_str());
                return false;
            }
            // A single index acts as a range of one index, so both range kinds share the sub-index
            // handling below.
            indexFirst = indexLast = entry.index;
        } else {
            const std::string range = attributes.get("indexRange", "");
            // Indices beyond 16 bits would only repeat others, and a huge
            // range would exhaust memory: refuse it like an unreadable one.
            if (!GetRange(range, indexFirst, indexLast) || indexFirst < 0 || indexLast > 0xFFFF) {
                LogDebug::Log(OD_MSG, "Could not parse indexRange string '%s'", range.c_str());
                return false;
            }
        }
        int subFirst = 0;
        int subLast = 0;
        const std::string subRange = attributes.get("subIndexRange", "");
        // Sub-indices must lie within 0..0xFF, as the cast to 8 bits in CopyObjectsWithSubjects
        // needs.
        if (!GetRange(subRange, subFirst, subLast) || subFirst < 0 || subLast > 0xFF) {
            LogDebug::Log(OD_MSG, "Could not parse subIndexRange string '%s'", subRange.c_str());
            return false;
        }
        if (kind == "XddSubObjectRange") {
            LogDebug::Log(OD_DUMP, "try to create '%X' with %d subobjects", entry.index, subLast - subFirst + 1);
            CopySubObjects(entry, subFirst, subLast);
        } else {
            CopyObjectsWithSubjects(entry, indexFirst, indexLast, subFirst, subLast);
        }
    }
    return true;
}

bool ODTestObjects::GenerateList(const std::string& path)
{
    // Both flags are cleared and the old entries freed before reading, so a failed attempt never
    // leaves an old list marked usable.
    valid = false;
    m_loaded = false;
    Clear();
    LogDebug::Log(OD_MSG, "Try to read %s", path.c_str());
    bool read = false;
    try {
        read = ReadChildren(path);
    } catch (const boost::property_tree::xml_parser_error& e) {
        LogDebug::Log(OD_ERR, "Could not parse %s (%s)", path.c_str(), e.message().c_str());
    } catch (const std::ios_base::failure& e) {
        LogDebug::Log(OD_ERR, "%s (%s))", e.what(), path.c_str());
    } catch (const std::exception& e) {
        // Well-formed XML without the root element, or out of memory.
        LogDebug::Log(OD_ERR, "Could not parse %s (%s)", path.c_str(), e.what());
    }
    // The reference dictionary is loaded here if no earlier call loaded it; a list read without a
    // valid reference is refused and cleared.
    ObjectDictionary::gi();
    if (!read || !ObjectDictionary::IsValid()) {
        // Nothing of a failed read stays in front of the next file's entries.
        Clear();
        return false;
    }
    // Done only after a successful read, so every entry has its reference fields before m_loaded
    // allows UpdateTestObjects.
    CompleteFromReference();
    m_loaded = true;
    valid = true;
    return true;
}

bool ODTestObjects::PostProcessTestObjects()
{
    // Completes the entries again from the reference without reading the file, and is refused like
    // GenerateList when the reference is not valid.
    ObjectDictionary::gi();
    if (!ObjectDictionary::IsValid())
        return false;
    CompleteFromReference();
    return true;
}

void ODTestObjects::CompleteFromReference()
{
    for (FailedOdEntry* e : entries) {
        // Sub-object entries are looked up by index and sub-index, object entries by index alone;
        // entries the reference does not know are marked and keep their other fields.
        if (e->isSubObject) {
            if (const _subObject* s = ObjectDictionary::GetSubObject(e->index, e->subIndex))
                CompleteFrom(*e, *s);
            else
                e->existsInSpecXdd = false;
        } else {
            if (const Object* o = ObjectDictionary::GetObjectByIndex(e->index))
                CompleteFrom(*e, *o);
            else
                e->existsInSpecXdd = false;
        }
    }
}

void ODTestObjects::UpdateTestObjects(const std::vector<Object>& deviceObjects, const Network& network)
{
    // UpdateTestObjects does nothing unless the last GenerateList call succeeded.
    if (!m_loaded)
        return;
    // Decided for this device only: a device without the cycle-time features
    // makes the list unusable now, not for the rest of the program run.
    valid = true;
    const auto& features = network.GetCNDescription().deviceDescription.networkManagement.generalFeatureValues;
    std::string rxPayload; // 0x1F98/2 default
    std::string txPayload; // 0x1F98/1 default
    for (FailedOdEntry* entry : entries) {
        FailedOdEntry& e = *entry;
        // Each entry starts again from the reference values, so overrides from an earlier device
        // or an earlier call are not carried over.
        e.highLimit = e.specHighLimit;
        e.lowLimit = e.specLowLimit;
        e.odAccessType = e.specAccessType;
        e.defaultValue = e.specDefaultValue;
        // Limits of 0x1006 come from the device's cycle-time features, read with automatic base
        // ("0x190" gives 400). A missing feature returns at once, and the entries after this one
        // keep their previous values.
        if (e.index == 0x1006) {
            const auto min = features.find("NMTCycleTimeMin");
            if (min == features.end()) {
                LogDebug::Log(TCX_ERR, "NMTCycleTimeMin not defined");
                valid = false;
                return;
            }
            e.lowLimit = static_cast<std::uint32_t>(ReadAuto(min->second));
            const auto max = features.find("NMTCycleTimeMax");
            if (max == features.end()) {
                LogDebug::Log(TCX_ERR, "NMTCycleTimeMax not defined");
                valid = false;
                return;
            }
            e.highLimit = static_cast<std::uint32_t>(ReadAuto(max->second));
        }
        // The payload limits use the 0x1F98 sub-index 2 and 1 defaults only when those entries
        // come earlier in the list: a default "0x5C8" on sub-index 2 gives sub-index 4 a high
        // limit of 1480.
        if (e.index == 0x1F98 && e.subIndex == 4 && !rxPayload.empty())
            e.highLimit = static_cast<std::uint32_t>(ReadAuto(rxPayload));
        if (e.index == 0x1F98 && e.subIndex == 5 && !txPayload.empty())
            e.highLimit = static_cast<std::uint32_t>(ReadAuto(txPayload));

        // indexExistsInDeviceXdd records only the object, while existsInDeviceXdd needs the object
        // for an object entry and the sub-object for a sub-object entry.
        const Object* object = FindObject(deviceObjects, e.index);
        e.existsInDeviceXdd = false;
        e.indexExistsInDeviceXdd = object != nullptr;
        if (!object)
            continue;
        if (!e.isSubObject) {
            e.existsInDeviceXdd = true;
            OverrideFrom(e, *object);
        }
        // Object entries are looked up here as well, so a device sub-object with the entry's
        // subIndex overrides the object's texts again.
        const _subObject* sub = FindSubObject(*object, e.subIndex);
        if (!sub)
            continue;
        e.existsInDeviceXdd = true;
        OverrideFrom(e, *sub);
        // The defaults are remembered only after this entry's own override, and the entries that
        // follow read them.
        if (e.index == 0x1F98 && e.subIndex == 2 && !sub->defaultValue.empty())
            rxPayload = sub->defaultValue;
        if (e.index == 0x1F98 && e.subIndex == 1 && !sub->defaultValue.empty())
            txPayload = sub->defaultValue;
    }
}

} // namespace Quarvel
