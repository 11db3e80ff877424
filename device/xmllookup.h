// Lookups into a property tree as both XDD readers use them: absent optional
// values become empty texts or 0, never errors. Numbers are read without any
// locale, whatever the program's global locale is.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace Quarvel {
namespace XmlLookup {

using Element = boost::property_tree::ptree;

// The element at a dot-separated path (first match on each level), or null.
// Walked by hand: building a ptree path for each of the many attribute
// look-ups of a large XDD costs more than the look-up itself.
inline const Element* Find(const Element& element, const char* path)
{
    const Element* current = &element;
    for (const char* part = path;;) {
        const char* dot = std::strchr(part, '.');
        const std::string key = dot ? std::string(part, dot) : std::string(part);
        const auto it = current->find(key);
        if (it == current->not_found())
            return nullptr;
        current = &it->second;
        if (!dot)
            return current;
        part = dot + 1;
    }
}

// The text at a path, or "" when the path does not exist.
inline std::string Text(const Element& element, const char* path)
{
    const Element* found = Find(element, path);
    return found ? found->data() : std::string();
}

// The text read as one decimal number of type T with blanks allowed around it;
// 0 when the path does not exist or the text is anything else.
template <typename T>
T Decimal(const Element& element, const char* path)
{
    const Element* found = Find(element, path);
    if (!found)
        return 0;
    const std::string& text = found->data();
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && blank(*begin))
        ++begin;
    while (end > begin && blank(end[-1]))
        --end;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || *begin < '0' || *begin > '9')
        return 0;
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(begin, end, magnitude);
    if (result.ec != std::errc() || result.ptr != end)
        return 0;
    if (negative) {
        // Unsigned fields take no sign at all, as a stream would wrap them.
        if (!std::numeric_limits<T>::is_signed
            || magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1)
            return 0;
        return static_cast<T>(-static_cast<long long>(magnitude));
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        return 0;
    return static_cast<T>(magnitude);
}

// The ten attribute texts every object and sub-object carries, in reading order.
template <typename Record>
void ObjectTexts(const Element& element, Record& record)
{
    record.dataType = Text(element, "<xmlattr>.dataType");
    record.lowLimit = Text(element, "<xmlattr>.lowLimit");
    record.highLimit = Text(element, "<xmlattr>.highLimit");
    record.accessType = Text(element, "<xmlattr>.accessType");
    record.defaultValue = Text(element, "<xmlattr>.defaultValue");
    record.actualValue = Text(element, "<xmlattr>.actualValue");
    record.denotation = Text(element, "<xmlattr>.denotation");
    record.PDOmapping = Text(element, "<xmlattr>.PDOmapping");
    record.objFlags = Text(element, "<xmlattr>.objFlags");
    record.uniqueIDRef = Text(element, "<xmlattr>.uniqueIDRef");
}

} // namespace XmlLookup
} // namespace Quarvel
