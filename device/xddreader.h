// Helpers of the XDD reader that other parts and the tests use directly.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Quarvel {

// The value of a hexadecimal text ("1F82", "0x1F82", "1F82h" all give 0x1F82)
// as T (uint8_t, uint16_t or uint32_t). Logs and throws std::invalid_argument
// when no digit can be read and std::out_of_range when the value does not fit.
template <typename T>
T log_error_stoi(const std::string& text);

class XMLHelper
{
public:
    using Element = boost::property_tree::ptree;

    // The element text of the first child `name` whose attribute `attrName`
    // equals `attrValue`; "" when none matches. A child with attributes but
    // without `attrName` fails the read (ptree_bad_path).
    static std::string GetValueOfSubNode(const Element& element, const std::string& name,
                                         const std::string& attrName, const std::string& attrValue);

    // The English label of child `name`, or "" when there is none.
    static std::string GetLabelDescription(const Element& element, const std::string& name);
};

} // namespace Quarvel
