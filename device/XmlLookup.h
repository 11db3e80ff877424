// Lookups into a property tree as both XDD readers use them: absent optional
// values become empty texts or 0, never errors. Numbers are read with the
// classic locale, whatever the program's global locale is.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace Quarvel {
namespace XmlLookup {

using Element = boost::property_tree::ptree;

// The text at a path, or "" when the path does not exist.
inline std::string Text(const Element& element, const char* path)
{
    const auto value = element.get_optional<std::string>(path);
    return value ? *value : std::string();
}

// The text read as one decimal number of type T with blanks allowed around it;
// 0 when the path does not exist or the text is anything else.
template <typename T>
T Decimal(const Element& element, const char* path)
{
    const auto value = element.get_optional<std::string>(path);
    if (!value)
        return 0;
    std::istringstream in(*value);
    in.imbue(std::locale::classic());
    long long number = 0;
    in >> std::ws;
    // A leading sign would make the stream wrap unsigned values; refuse it here.
    if (std::numeric_limits<T>::is_signed == false && in.peek() == '-')
        return 0;
    if (!(in >> number))
        return 0;
    in >> std::ws;
    if (!in.eof())
        return 0;
    if (number < static_cast<long long>(std::numeric_limits<T>::min())
        || number > static_cast<long long>(std::numeric_limits<T>::max()))
        return 0;
    return static_cast<T>(number);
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
