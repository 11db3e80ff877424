/*
 * Converts index and sub-index texts to numbers and finds the matching object or sub-object by
 * linear search. The text overloads parse with ParseHexNumber, capped at the field's width, and
 * pass the result to the numeric overloads; a text that does not parse, or a number not present,
 * gives null.
 */
#include "device/xddlookup.h"

#include <algorithm>
#include <cctype>

namespace Quarvel {

std::optional<std::uint32_t> ParseHexNumber(const std::string& text, std::uint32_t max)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    // The prefix is skipped only when a hex digit follows, so "0x" alone reads the '0', stops at
    // 'x' and gives 0.
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')
        && pos + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos + 2])))
        pos += 2;
    std::uint64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        digits = true;
        // Checked after every digit, so value is at most max before the next multiply and the
        // 64-bit sum cannot overflow; "100" with max 0xFF fails at the third digit.
        if (value > max)
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

const Object* FindObject(const std::vector<Object>& objects, std::uint16_t index)
{
    const auto it = std::find_if(objects.begin(), objects.end(),
                                 [index](const Object& o) { return o.index == index; });
    return it == objects.end() ? nullptr : &*it;
}

const Object* FindObject(const std::vector<Object>& objects, const std::string& indexText)
{
    const auto index = ParseHexNumber(indexText, 0xFFFF);
    return index ? FindObject(objects, static_cast<std::uint16_t>(*index)) : nullptr;
}

const _subObject* FindSubObject(const Object& object, std::uint8_t subIndex)
{
    const auto it = std::find_if(object.subObjects.begin(), object.subObjects.end(),
                                 [subIndex](const _subObject& s) { return s.subIndex == subIndex; });
    return it == object.subObjects.end() ? nullptr : &*it;
}

const _subObject* FindSubObject(const Object& object, const std::string& subIndexText)
{
    const auto subIndex = ParseHexNumber(subIndexText, 0xFF);
    return subIndex ? FindSubObject(object, static_cast<std::uint8_t>(*subIndex)) : nullptr;
}

} // namespace Quarvel
