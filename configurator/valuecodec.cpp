/*
 * Encodes XDD value texts into object-dictionary bytes, driven by a table that gives each known
 * DS301 type number its name, a kind and a byte width. EncodeValue looks the type up, trims the
 * text and hands it by kind to a helper. Integers, booleans, hex-written reals and non-dotted IP
 * addresses all go through EvaluateNumber, which resolves sums of decimal, hex and $NODEID terms
 * into one wide integer. Numbers are written least significant byte first in the type's width, and
 * strings and domains pass through as raw bytes. The helpers write to `out` only on success, so
 * every failure leaves it empty after EncodeValue's clear.
 */
#include "configurator/valuecodec.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Quarvel {
namespace Configurator {

namespace {

// Selects how a type's text is parsed; Time values are encoded as plain unsigned numbers of their
// width.
enum class Kind { Boolean, Signed, Unsigned, Real, Text, Octets, Mac, Ip, Time };

struct TypeInfo
{
    std::uint16_t type;
    const char* name;
    Kind kind;
    std::size_t size; // 0: any length
};

// Looked up by linear search on `type`; size drives both the range check and the number of bytes
// written, e.g. UNSIGNED24 accepts up to 16777215 and writes 3 bytes. Numbers absent here, such as
// 0x000E or 0x0017, are rejected as not supported.
const TypeInfo kTypes[] = {
    {0x0001, "BOOLEAN", Kind::Boolean, 1},
    {0x0002, "INTEGER8", Kind::Signed, 1},
    {0x0003, "INTEGER16", Kind::Signed, 2},
    {0x0004, "INTEGER32", Kind::Signed, 4},
    {0x0005, "UNSIGNED8", Kind::Unsigned, 1},
    {0x0006, "UNSIGNED16", Kind::Unsigned, 2},
    {0x0007, "UNSIGNED32", Kind::Unsigned, 4},
    {0x0008, "REAL32", Kind::Real, 4},
    {0x0009, "VISIBLE_STRING", Kind::Text, 0},
    {0x000A, "OCTET_STRING", Kind::Octets, 0},
    {0x000B, "UNICODE_STRING", Kind::Text, 0},
    {0x000C, "TIME_OF_DAY", Kind::Time, 6},
    {0x000D, "TIME_DIFF", Kind::Time, 6},
    {0x000F, "DOMAIN", Kind::Octets, 0},
    {0x0010, "INTEGER24", Kind::Signed, 3},
    {0x0011, "REAL64", Kind::Real, 8},
    {0x0012, "INTEGER40", Kind::Signed, 5},
    {0x0013, "INTEGER48", Kind::Signed, 6},
    {0x0014, "INTEGER56", Kind::Signed, 7},
    {0x0015, "INTEGER64", Kind::Signed, 8},
    {0x0016, "UNSIGNED24", Kind::Unsigned, 3},
    {0x0018, "UNSIGNED40", Kind::Unsigned, 5},
    {0x0019, "UNSIGNED48", Kind::Unsigned, 6},
    {0x001A, "UNSIGNED56", Kind::Unsigned, 7},
    {0x001B, "UNSIGNED64", Kind::Unsigned, 8},
    {0x0401, "MAC_ADDRESS", Kind::Mac, 6},
    {0x0402, "IP_ADDRESS", Kind::Ip, 4},
    {0x0403, "NETTIME", Kind::Unsigned, 8},
};

// Null for a type number the table does not list; every public function below checks for it.
const TypeInfo* FindType(std::uint16_t type)
{
    const auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                                 [type](const TypeInfo& t) { return t.type == type; });
    return it == std::end(kTypes) ? nullptr : &*it;
}

// Strips spaces, tabs, CR and LF at both ends; an all-blank text becomes empty.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Requires at least one character after the prefix, so a bare "0x" is not taken as hex.
bool StartsWithHexPrefix(const std::string& text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Value 0-15 of a hex digit in either case, -1 for anything else, which callers use to stop or
// reject.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Hex digits to bytes in written order; an odd count gets a leading 0.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& digits)
{
    // None for no digits or any non-hex character; e.g. "ABC" is padded to "0ABC" and gives 0x0A
    // 0xBC.
    if (digits.empty())
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    const std::string padded = digits.size() % 2 ? "0" + digits : digits;
    for (std::size_t i = 0; i < padded.size(); i += 2) {
        const int hi = HexDigit(padded[i]);
        const int lo = HexDigit(padded[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

// Writes the low `size` bytes, least significant first: 0x1234 with size 2 gives 0x34 0x12. Higher
// bytes are dropped, so callers range-check first; a negative value cast to unsigned gives its
// two's-complement bytes.
void PutLittleEndian(unsigned __int128 value, std::size_t size, std::vector<std::uint8_t>& out)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// VALUE_INVALID with the text and the type name, e.g. "value "abc" is no UNSIGNED8".
Result Invalid(const std::string& text, const TypeInfo& type)
{
    return Result(ErrorCode::VALUE_INVALID, "value \"" + text + "\" is no " + type.name);
}

// Accepts any value from the signed minimum up to the unsigned maximum of the width, so signed
// types take both -1 and the bit pattern 0xFF, while unsigned types start at 0. The 128-bit bounds
// stay exact even for 64-bit types.
Result EncodeInteger(const std::string& text, const TypeInfo& type, std::uint8_t nodeId,
                     std::vector<std::uint8_t>& out)
{
    const auto value = EvaluateNumber(text, nodeId);
    if (!value)
        return Invalid(text, type);
    const unsigned bits = static_cast<unsigned>(type.size * 8);
    // For UNSIGNED8 the bounds are 0..255; for INTEGER16 -32768..65535, so "-1" and "0xFFFF" both
    // encode as 0xFF 0xFF.
    const __int128 unsignedMax = (static_cast<__int128>(1) << bits) - 1;
    const __int128 signedMin = -(static_cast<__int128>(1) << (bits - 1));
    const __int128 low = type.kind == Kind::Signed ? signedMin : 0;
    // With node 1, "$NODEID+0x180" is 385: as UNSIGNED16 it writes 0x81 0x01, as UNSIGNED8 it
    // fails with VALUE_OUT_OF_RANGE.
    if (*value < low || *value > unsignedMax)
        return Result(ErrorCode::VALUE_OUT_OF_RANGE, "value \"" + text + "\" does not fit " + type.name);
    PutLittleEndian(static_cast<unsigned __int128>(*value), type.size, out);
    return Result();
}

// REAL32 and REAL64: a "0x" text is the raw IEEE bit pattern, anything else a number parsed by
// std::from_chars whose bits are then written little-endian.
Result EncodeReal(const std::string& text, const TypeInfo& type, std::vector<std::uint8_t>& out)
{
    if (StartsWithHexPrefix(text)) {
        // A bit pattern, as some XDDs give REAL defaults.
        const auto bits = EvaluateNumber(text, 0);
        // The pattern must fit the width, for REAL32 0 to 0xFFFFFFFF; the node ID is 0 here, so
        // $NODEID terms count as 0.
        if (!bits || *bits < 0 || *bits > (static_cast<__int128>(1) << (type.size * 8)) - 1)
            return Invalid(text, type);
        PutLittleEndian(static_cast<unsigned __int128>(*bits), type.size, out);
        return Result();
    }
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars rejects a leading '+', so it is skipped here; a '-' is left for the parser.
    if (first != last && *first == '+')
        ++first;
    if (type.size == 4) {
        float f = 0;
        const auto r = std::from_chars(first, last, f);
        // The whole text must be consumed, so "1.5x" fails. "1.0" as REAL32 has the bits
        // 0x3F800000 and is written 0x00 0x00 0x80 0x3F.
        if (r.ec != std::errc() || r.ptr != last)
            return Invalid(text, type);
        std::uint32_t raw = 0;
        std::memcpy(&raw, &f, sizeof raw);
        PutLittleEndian(raw, 4, out);
    } else {
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last)
            return Invalid(text, type);
        std::uint64_t raw = 0;
        std::memcpy(&raw, &d, sizeof raw);
        PutLittleEndian(raw, 8, out);
    }
    return Result();
}

// Six bytes from either "0x" with twelve hex digits or six digit pairs separated by ':' or '-'.
Result EncodeMac(const std::string& text, const TypeInfo& type, std::vector<std::uint8_t>& out)
{
    std::string digits;
    if (StartsWithHexPrefix(text)) {
        digits = text.substr(2);
    } else {
        // "00:11:22:33:44:55" or with '-' between the bytes.
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Every third character (positions 2, 5, 8, ...) must be a separator and the others
            // are collected as digits, so mixed separators such as "00:11-22" pass.
            if (i % 3 == 2) {
                if (text[i] != ':' && text[i] != '-')
                    return Invalid(text, type);
                continue;
            }
            digits += text[i];
        }
    }
    const auto bytes = HexBytes(digits);
    // Exactly twelve digits are required, so a short or long text fails even when its digits are
    // valid; the bytes keep written order, unlike numbers.
    if (!bytes || digits.size() != 12)
        return Invalid(text, type);
    out = *bytes;
    return Result();
}

// Without exactly three dots the text is read as an UNSIGNED32 number expression, so "0xC0A80001"
// or node-dependent sums are accepted.
Result EncodeIp(const std::string& text, const TypeInfo& type, std::uint8_t nodeId, std::vector<std::uint8_t>& out)
{
    if (std::count(text.begin(), text.end(), '.') != 3)
        return EncodeInteger(text, {type.type, type.name, Kind::Unsigned, 4}, nodeId, out);
    // Dotted form: the address as the number the object holds, little-endian
    // like the other 32-bit values.
    std::uint32_t address = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int part = 0; part < 4; ++part) {
        unsigned octet = 0;
        const auto r = std::from_chars(p, end, octet);
        if (r.ec != std::errc() || r.ptr == p || octet > 255)
            return Invalid(text, type);
        address = (address << 8) | octet;
        p = r.ptr;
        if (part < 3) {
            if (p == end || *p != '.')
                return Invalid(text, type);
            ++p;
        }
    }
    if (p != end)
        return Invalid(text, type);
    PutLittleEndian(address, 4, out);
    return Result();
}

} // namespace

std::optional<std::size_t> DataTypeSize(std::uint16_t dataType)
{
    const TypeInfo* type = FindType(dataType);
    if (!type)
        return std::nullopt;
    return type->size;
}

// E.g. Hex(0x1A, 4) gives "0x001A"; a value wider than `digits` keeps all its digits.
std::string Hex(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Unknown numbers come back as four-digit hex, e.g. 0x0017 gives "0x0017".
std::string DataTypeName(std::uint16_t dataType)
{
    if (const TypeInfo* type = FindType(dataType))
        return type->name;
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", dataType);
    return text;
}

// An optional sign and a term, then any number of signed terms, with blanks allowed around signs
// and terms; a term is $NODEID, "0x" hex or decimal digits. A sign without a term, or a bare "0x",
// makes the text invalid.
std::optional<__int128> EvaluateNumber(const std::string& text, std::uint8_t nodeId)
{
    const std::string expr = Trim(text);
    if (expr.empty())
        return std::nullopt;
    // Each term and each partial sum must stay within ±2^80, which keeps every multiply and add
    // well inside __int128 and rejects overlong numbers instead of letting them wrap.
    const __int128 limit = static_cast<__int128>(1) << 80;
    __int128 total = 0;
    std::size_t pos = 0;
    bool first = true;
    while (pos < expr.size()) {
        int sign = 1;
        while (pos < expr.size() && std::isspace(static_cast<unsigned char>(expr[pos])))
            ++pos;
        if (pos < expr.size() && (expr[pos] == '+' || expr[pos] == '-')) {
            sign = expr[pos] == '-' ? -1 : 1;
            ++pos;
        } else if (!first) {
            return std::nullopt;
        }
        while (pos < expr.size() && std::isspace(static_cast<unsigned char>(expr[pos])))
            ++pos;
        __int128 term = 0;
        static const char kNodeId[] = "$NODEID";
        // "$NODEID" is matched case-sensitively and stands for the nodeId argument.
        if (expr.compare(pos, sizeof kNodeId - 1, kNodeId) == 0) {
            term = nodeId;
            pos += sizeof kNodeId - 1;
        } else {
            int base = 10;
            if (pos + 1 < expr.size() && expr[pos] == '0' && (expr[pos + 1] == 'x' || expr[pos + 1] == 'X')) {
                base = 16;
                pos += 2;
            }
            bool digits = false;
            for (; pos < expr.size(); ++pos) {
                const int d = base == 16 ? HexDigit(expr[pos])
                                         : (std::isdigit(static_cast<unsigned char>(expr[pos])) ? expr[pos] - '0' : -1);
                if (d < 0)
                    break;
                term = term * base + d;
                digits = true;
                if (term > limit)
                    return std::nullopt;
            }
            if (!digits)
                return std::nullopt;
        }
        // Example with node 3: "0x200 + $NODEID - 1" gives 512, then 515, then 514.
        total += sign * term;
        if (total > limit || total < -limit)
            return std::nullopt;
        while (pos < expr.size() && std::isspace(static_cast<unsigned char>(expr[pos])))
            ++pos;
        first = false;
    }
    return total;
}

// Unknown types fail before any parsing; the text is trimmed for everything except strings and the
// raw-byte fallback of octets, which keep the text as given.
Result EncodeValue(const std::string& text, std::uint16_t dataType, std::uint8_t nodeId,
                   std::vector<std::uint8_t>& out)
{
    out.clear();
    const TypeInfo* type = FindType(dataType);
    if (!type)
        return Result(ErrorCode::DATATYPE_NOT_SUPPORTED, "data type " + DataTypeName(dataType) + " not supported");
    const std::string value = Trim(text);
    switch (type->kind) {
    // "true" or "false" in any case, otherwise a number expression that must come to exactly 0 or
    // 1, such as "0x1".
    case Kind::Boolean: {
        std::string lower = value;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "true" || lower == "false") {
            out.push_back(lower == "true" ? 1 : 0);
            return Result();
        }
        const auto number = EvaluateNumber(value, nodeId);
        if (!number || (*number != 0 && *number != 1))
            return Invalid(text, *type);
        out.push_back(static_cast<std::uint8_t>(*number));
        return Result();
    }
    case Kind::Signed:
    case Kind::Unsigned:
    // Time values are range-checked and written as unsigned 6-byte numbers; only the Signed kind
    // keeps a negative lower bound.
    case Kind::Time:
        return EncodeInteger(value, {type->type, type->name, type->kind == Kind::Signed ? Kind::Signed : Kind::Unsigned,
                                     type->size},
                             nodeId, out);
    case Kind::Real:
        return EncodeReal(value, *type, out);
    case Kind::Text:
        // Strings keep their blanks: the text is the value.
        out.assign(text.begin(), text.end());
        return Result();
    case Kind::Octets:
        // "0x0102" becomes the bytes 0x01 0x02; a text that is not valid hex after the prefix,
        // like "0xZZ", falls through and is stored as its characters.
        if (StartsWithHexPrefix(value)) {
            if (const auto bytes = HexBytes(value.substr(2))) {
                out = *bytes;
                return Result();
            }
        }
        out.assign(text.begin(), text.end());
        return Result();
    case Kind::Mac:
        return EncodeMac(value, *type, out);
    case Kind::Ip:
        return EncodeIp(value, *type, nodeId, out);
    }
    return Invalid(text, *type);
}

} // namespace Configurator
} // namespace Quarvel
