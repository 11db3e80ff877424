// Turns an XDD value text into the bytes an object-dictionary write expects:
// little-endian numbers in the width of the DS301 data type, strings and
// domains as raw bytes.
//
// Numeric texts are decimal or "0x" hexadecimal and may be sums and
// differences with the node ID, as XDDs write node-dependent defaults:
// "$NODEID+0x180", "0x200+$NODEID", "$NODEID". Signed types also take the bit
// pattern of a negative value ("0xFF" for INTEGER8 -1).
#pragma once

#include "configurator/configuratortypes.h"
#include "configurator/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quarvel {
namespace Configurator {

// Bytes a value of the type takes; 0 for strings and domains (any length);
// none for a type the codec does not know.
std::optional<std::size_t> DataTypeSize(std::uint16_t dataType);

// Short DS301 name of the type ("UNSIGNED32"), "0x…" for an unknown number.
std::string DataTypeName(std::uint16_t dataType);

// "0x" and `value` in upper-case hex, at least `digits` digits wide.
std::string Hex(std::uint64_t value, int digits);

// A number expression as described above; none when the text is not one.
std::optional<__int128> EvaluateNumber(const std::string& text, std::uint8_t nodeId);

// Encodes `text` as a value of `dataType` into `out` (replaced). Failures:
// DATATYPE_NOT_SUPPORTED for an unknown type, VALUE_INVALID for a text that is
// no value of the type, VALUE_OUT_OF_RANGE for a number that does not fit.
// The message says what was wrong with the text; callers add where it was.
Result EncodeValue(const std::string& text, std::uint16_t dataType, std::uint8_t nodeId,
                   std::vector<std::uint8_t>& out);

} // namespace Configurator
} // namespace Quarvel
