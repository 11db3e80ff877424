// Finding objects and sub-objects of an object list by number.
//
// Callers name objects by text ("1F82", "0x1F82", "1f82"); XDDs write them in
// any of these forms too. Matching texts byte for byte would silently miss an
// object written differently and skip the checks built on it, so every
// look-up converts the text and compares the numbers the reader stored.
#pragma once

#include "device/xddmodel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quarvel {

// A hexadecimal text read the way the XDD reader reads indices (blanks, an
// optional "0x", reading stops at the first non-hex character); none when no
// digit can be read or the value exceeds `max`. Never throws.
std::optional<std::uint32_t> ParseHexNumber(const std::string& text, std::uint32_t max = 0xFFFFFFFF);

// First object with this index, or null.
const Object* FindObject(const std::vector<Object>& objects, std::uint16_t index);
const Object* FindObject(const std::vector<Object>& objects, const std::string& indexText);

// First sub-object of the object with this sub-index, or null.
const _subObject* FindSubObject(const Object& object, std::uint8_t subIndex);
const _subObject* FindSubObject(const Object& object, const std::string& subIndexText);

} // namespace Quarvel
