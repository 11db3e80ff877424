// Object dictionary of the simulated node: see od.h.
#include "tests/simcn/od.h"

#include <algorithm>
#include <cctype>

namespace simcn {

namespace {

// One row per supported data type code. It gives the byte size (0 for variable length), the
// signedness, whether values are checked as numbers, and whether the default is taken as literal
// text.
struct TypeInfo {
    uint16_t code;
    size_t size;  // 0: variable
    bool isSigned;
    bool numeric;
    bool text;  // default written as text (strings)
};

// Data types the dictionary understands; sizes in bytes.
constexpr TypeInfo kTypes[] = {
    {0x0001, 1, false, true, false},  {0x0002, 1, true, true, false},   {0x0003, 2, true, true, false},
    {0x0004, 4, true, true, false},   {0x0005, 1, false, true, false},  {0x0006, 2, false, true, false},
    {0x0007, 4, false, true, false},  {0x0008, 4, false, false, false}, {0x0009, 0, false, false, true},
    {0x000A, 0, false, false, false}, {0x000B, 0, false, false, true},  {0x000F, 0, false, false, false},
    {0x0010, 3, true, true, false},   {0x0011, 8, false, false, false}, {0x0012, 5, true, true, false},
    {0x0013, 6, true, true, false},   {0x0014, 7, true, true, false},   {0x0015, 8, true, true, false},
    {0x0016, 3, false, true, false},  {0x0018, 5, false, true, false},  {0x0019, 6, false, true, false},
    {0x001A, 7, false, true, false},  {0x001B, 8, false, true, false},  {0x0401, 6, false, false, false},
    {0x0402, 4, false, true, false},  {0x0403, 8, false, false, false},
};

// Linear search of kTypes. An unlisted code gives nullptr, which buildEntry reports as an
// unsupported type.
const TypeInfo* typeInfo(uint16_t code) {
    for (const auto& t : kTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

struct AccessName {
    const char* text;
    OdAccess access;
};
// "rws" and "wos" map onto plain read-write and write-only. Any other text is rejected by
// buildEntry.
constexpr AccessName kAccessNames[] = {
    {"const", OdAccess::Const}, {"ro", OdAccess::ReadOnly},    {"rw", OdAccess::ReadWrite},
    {"wo", OdAccess::WriteOnly}, {"rws", OdAccess::ReadWrite}, {"wos", OdAccess::WriteOnly},
};

// Any "x" anywhere marks the text as hex. parseNumber then also requires it as a leading "0x" or
// "0X".
bool isHexText(const std::string& t) { return t.find_first_of("xX") != std::string::npos; }

std::string hexDigits(const std::string& t) {
    auto pos = t.find_first_of("xX");
    return pos == std::string::npos ? t : t.substr(pos + 1);
}

// A numeric text of a type of `size` bytes: hexadecimal ("0x...", the raw
// bits) when it holds an "x", else decimal. Signed values come back
// sign-extended to 64 bits.
bool parseNumber(const std::string& text, bool isSigned, size_t size, uint64_t& bits) {
    if (text.empty())
        return false;
    // mask keeps only the type's bits, for example 0xFF for size 1. A hex value with bits above
    // the mask is rejected.
    uint64_t mask = size >= 8 ? ~0ULL : (1ULL << (8 * size)) - 1;
    try {
        size_t used = 0;
        if (isHexText(text)) {
            std::string digits = hexDigits(text);
            if (text.rfind("0x", 0) != 0 && text.rfind("0X", 0) != 0)
                return false;
            if (digits.empty() || digits.size() > 16 || !std::isxdigit(static_cast<unsigned char>(digits[0])))
                return false;
            bits = std::stoull(digits, &used, 16);
            if (used != digits.size() || (bits & ~mask) != 0)
                return false;
            if (isSigned && size < 8) {
                uint64_t sign = 1ULL << (8 * size - 1);
                // Sign extension: for size 1, "0xFF" gives (0xFF ^ 0x80) - 0x80, which is -1 in 64
                // bits, while "0x7F" stays 127.
                bits = (bits ^ sign) - sign;
            }
            return true;
        }
        if (isSigned) {
            int64_t v = std::stoll(text, &used, 10);
            // The decimal signed range for size n is [-2^(8n-1), 2^(8n-1)), so size 1 allows
            // -128..127. For size 8 the range is left to stoll, whose out_of_range exception is
            // caught below.
            int64_t lim = size >= 8 ? 0 : 1LL << (8 * size - 1);
            if (size < 8 && (v < -lim || v >= lim))
                return false;
            bits = static_cast<uint64_t>(v);
        } else {
            // stoull would accept a leading minus and wrap it, so a sign or leading blank is
            // refused before the call.
            if (text[0] == '-' || !std::isdigit(static_cast<unsigned char>(text[0])))
                return false;
            bits = std::stoull(text, &used, 10);
            if ((bits & ~mask) != 0)
                return false;
        }
        // Characters left after the number, as in "12abc", make the text invalid.
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Little-endian: bits 0x1234 at size 2 give bytes 34 12. Bits beyond `size` bytes are dropped.
std::vector<uint8_t> numberBytes(uint64_t bits, size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    return out;
}

// The inverse of numberBytes. Only the first eight bytes count.
uint64_t bytesNumber(const std::vector<uint8_t>& v) {
    uint64_t n = 0;
    for (size_t i = 0; i < v.size() && i < 8; ++i)
        n |= static_cast<uint64_t>(v[i]) << (8 * i);
    return n;
}

// Masks the bits to `size` bytes, then extends the top bit, so 0x80 at size 1 gives -128.
int64_t signExtend(uint64_t bits, size_t size) {
    if (size >= 8)
        return static_cast<int64_t>(bits);
    uint64_t sign = 1ULL << (8 * size - 1);
    uint64_t mask = (1ULL << (8 * size)) - 1;
    bits &= mask;
    return static_cast<int64_t>((bits ^ sign) - sign);
}

std::string entryName(uint16_t index, uint8_t sub) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X/%02X", index, sub);
    return buf;
}

// Fills `e` from one described entry. It returns an error text that names the entry as "IIII/SS",
// or empty on success; `e` may be partly filled when an error is returned.
std::string buildEntry(const XddEntry& x, OdEntry& e) {
    std::string where = entryName(x.index, x.sub);
    e.index = x.index;
    e.sub = x.sub;
    e.name = x.name;
    unsigned long code = 0;
    try {
        size_t used = 0;
        // The data type text is hex without a prefix, so "0007" gives code 7. Trailing characters
        // fail in the same way as text that cannot be parsed.
        code = std::stoul(x.dataType, &used, 16);
        if (used != x.dataType.size())
            return where + ": bad data type \"" + x.dataType + "\"";
    } catch (const std::exception&) {
        return where + ": bad data type \"" + x.dataType + "\"";
    }
    const TypeInfo* t = typeInfo(static_cast<uint16_t>(code));
    if (t == nullptr)
        return where + ": unsupported data type \"" + x.dataType + "\"";
    e.dataType = t->code;
    e.fixedSize = t->size;
    e.isSigned = t->isSigned;
    e.numeric = t->numeric;
    auto acc = std::find_if(std::begin(kAccessNames), std::end(kAccessNames),
                            [&](const AccessName& a) { return x.accessType == a.text; });
    if (acc == std::end(kAccessNames))
        return where + ": unsupported access type \"" + x.accessType + "\"";
    e.access = acc->access;

    if (t->text) {
        // String types keep the default text's characters as their bytes, with no terminator.
        e.defaultValue.assign(x.defaultValue.begin(), x.defaultValue.end());
    } else if (t->size == 0 || !t->numeric) {
        // Octet strings, domains, MAC, real: the default is the bytes in order.
        std::string digits = hexDigits(x.defaultValue);
        if (digits.size() % 2 != 0)
            return where + ": odd number of hex digits in \"" + x.defaultValue + "\"";
        for (size_t i = 0; i < digits.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(digits[i])) ||
                !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
                return where + ": bad default \"" + x.defaultValue + "\"";
            e.defaultValue.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
        }
        // Fixed-size non-numeric types read the digits as one number, most significant byte first.
        // For an 8-byte type, "0x0102030405060708" becomes bytes 08 07 … 01, and an empty default
        // becomes `size` zero bytes through the resize.
        if (t->size != 0) {
            if (!x.defaultValue.empty() && e.defaultValue.size() != t->size)
                return where + ": default \"" + x.defaultValue + "\" does not fit the type";
            // Multi-byte values read as one number go on the wire little-endian.
            std::reverse(e.defaultValue.begin(), e.defaultValue.end());
            e.defaultValue.resize(t->size, 0);
        }
    } else {
        uint64_t bits = 0;
        if (!x.defaultValue.empty()) {
            if (!parseNumber(x.defaultValue, t->isSigned, t->size, bits))
                return where + ": bad default \"" + x.defaultValue + "\"";
        }
        e.defaultValue = numberBytes(bits, t->size);
        // Limits are kept only for numeric types, and each side is optional. Signed types store
        // them sign-extended; unsigned types store the raw bits.
        for (auto [text, isLow] : {std::pair{&x.lowLimit, true}, std::pair{&x.highLimit, false}}) {
            if (text->empty())
                continue;
            uint64_t lim = 0;
            if (!parseNumber(*text, t->isSigned, t->size, lim))
                return where + ": bad limit \"" + *text + "\"";
            if (t->isSigned)
                (isLow ? e.lowSigned : e.highSigned) = static_cast<int64_t>(lim);
            else
                (isLow ? e.lowUnsigned : e.highUnsigned) = lim;
        }
    }
    // The current value starts at the default, which restore() can bring back later.
    e.value = e.defaultValue;
    return "";
}

}  // namespace

// All-or-nothing: any bad entry, or a second description of the same index and sub-index, empties
// the dictionary and returns the error.
std::string ObjectDictionary::load(const std::vector<XddEntry>& entries) {
    entries_.clear();
    for (const auto& x : entries) {
        OdEntry e;
        std::string error = buildEntry(x, e);
        if (!error.empty()) {
            entries_.clear();
            return error;
        }
        if (!entries_.emplace(odKey(x.index, x.sub), std::move(e)).second) {
            entries_.clear();
            return entryName(x.index, x.sub) + ": described twice";
        }
    }
    return "";
}

std::string ObjectDictionary::loadFile(const std::string& xddPath) {
    std::vector<XddEntry> entries;
    std::string error = readXddObjects(xddPath, entries);
    return error.empty() ? load(entries) : error;
}

// Keys hold the index above the sub-index byte, as the shift by 8 shows. lower_bound at sub 0
// therefore finds the first entry of `index` if there is one, which tells a missing sub-index from
// a missing object.
OdEntry* ObjectDictionary::lookup(uint16_t index, uint8_t sub, uint32_t& abort) {
    auto it = entries_.find(odKey(index, sub));
    if (it != entries_.end()) {
        abort = abort_code::kNone;
        return &it->second;
    }
    auto any = entries_.lower_bound(odKey(index, 0));
    bool indexExists = any != entries_.end() && (any->first >> 8) == index;
    abort = indexExists ? abort_code::kSubIndexMissing : abort_code::kObjectMissing;
    return nullptr;
}

uint32_t ObjectDictionary::read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) {
    uint32_t abort = 0;
    OdEntry* e = lookup(index, sub, abort);
    if (e == nullptr)
        return abort;
    if (e->access == OdAccess::WriteOnly)
        return abort_code::kReadOfWriteOnly;
    out = e->value;
    return abort_code::kNone;
}

uint32_t ObjectDictionary::write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) {
    uint32_t abort = 0;
    OdEntry* e = lookup(index, sub, abort);
    if (e == nullptr)
        return abort;
    // Checks run in the order existence, access, size, limits, and the first failure decides the
    // abort code.
    if (e->access == OdAccess::Const || e->access == OdAccess::ReadOnly)
        return abort_code::kWriteOfReadOnly;
    // Fixed-size entries need the exact size, for example 4 bytes for a 4-byte type. Variable-size
    // entries accept up to kMaxVariableSize bytes, including zero.
    if (e->fixedSize != 0 && size != e->fixedSize)
        return abort_code::kLengthMismatch;
    if (e->fixedSize == 0 && size > kMaxVariableSize)
        return abort_code::kLengthTooHigh;
    std::vector<uint8_t> v(data, data + size);
    if (e->numeric) {
        uint64_t bits = bytesNumber(v);
        if (e->isSigned) {
            // Every numeric type in kTypes has a fixed size, so signExtend sees the real width
            // here.
            int64_t s = signExtend(bits, e->fixedSize);
            if (e->highSigned && s > *e->highSigned)
                return abort_code::kValueTooHigh;
            if (e->lowSigned && s < *e->lowSigned)
                return abort_code::kValueTooLow;
        } else {
            if (e->highUnsigned && bits > *e->highUnsigned)
                return abort_code::kValueTooHigh;
            if (e->lowUnsigned && bits < *e->lowUnsigned)
                return abort_code::kValueTooLow;
        }
    }
    e->value = std::move(v);
    return abort_code::kNone;
}

// Only writable numeric entries whose size matches can report a side. When the low and high limits
// are equal, a value on them counts as the low side.
int ObjectDictionary::limitSide(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) {
    uint32_t abort = 0;
    const OdEntry* e = lookup(index, sub, abort);
    if (e == nullptr || !e->numeric || size != e->fixedSize ||
        (e->access != OdAccess::ReadWrite && e->access != OdAccess::WriteOnly))
        return 0;
    uint64_t bits = bytesNumber(std::vector<uint8_t>(data, data + size));
    if (e->isSigned) {
        int64_t v = signExtend(bits, e->fixedSize);
        return e->lowSigned && v == *e->lowSigned ? -1 : e->highSigned && v == *e->highSigned ? 1 : 0;
    }
    return e->lowUnsigned && bits == *e->lowUnsigned ? -1 : e->highUnsigned && bits == *e->highUnsigned ? 1 : 0;
}

// Unlike read(), this ignores the access type, so the device itself can read write-only entries.
uint32_t ObjectDictionary::get(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) {
    uint32_t abort = 0;
    OdEntry* e = lookup(index, sub, abort);
    if (e != nullptr)
        out = e->value;
    return abort;
}

uint32_t ObjectDictionary::set(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) {
    uint32_t abort = 0;
    OdEntry* e = lookup(index, sub, abort);
    if (e == nullptr)
        return abort;
    // No limit or access check is made. A shorter value for a fixed-size entry is padded with zero
    // bytes, so 2 bytes into a 4-byte entry give those 2 bytes plus two zeros.
    if (size > (e->fixedSize != 0 ? e->fixedSize : kMaxVariableSize))
        return abort_code::kLengthTooHigh;
    e->value.assign(data, data + size);
    if (e->fixedSize != 0)
        e->value.resize(e->fixedSize, 0);
    return abort_code::kNone;
}

uint32_t ObjectDictionary::getDefault(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) {
    uint32_t abort = 0;
    OdEntry* e = lookup(index, sub, abort);
    if (e != nullptr)
        out = e->defaultValue;
    return abort;
}

// Iterates the ordered map, so the list ascends by index and then sub-index. rw and wo entries
// count as writable.
std::vector<ObjectKey> ObjectDictionary::entries() {
    std::vector<ObjectKey> out;
    for (const auto& [key, e] : entries_) {
        ObjectKey k;
        k.index = e.index;
        k.sub = e.sub;
        k.writable = e.access == OdAccess::ReadWrite || e.access == OdAccess::WriteOnly;
        out.push_back(k);
    }
    return out;
}

const OdEntry* ObjectDictionary::find(uint16_t index, uint8_t sub) const {
    auto it = entries_.find(odKey(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

// Returns 0 both for a missing entry and for a variable-size entry, so a 0 alone does not show
// that the entry exists.
uint64_t ObjectDictionary::number(uint16_t index, uint8_t sub) const {
    const OdEntry* e = find(index, sub);
    return e != nullptr && e->fixedSize != 0 ? bytesNumber(e->value) : 0;
}

// The raw value bytes as characters, or empty for a missing entry.
std::string ObjectDictionary::text(uint16_t index, uint8_t sub) const {
    const OdEntry* e = find(index, sub);
    return e == nullptr ? std::string() : std::string(e->value.begin(), e->value.end());
}

// Does nothing for a missing or variable-size entry. Otherwise the value is cut to the entry's
// size.
void ObjectDictionary::setNumber(uint16_t index, uint8_t sub, uint64_t value) {
    auto it = entries_.find(odKey(index, sub));
    if (it != entries_.end() && it->second.fixedSize != 0)
        it->second.value = numberBytes(value, it->second.fixedSize);
}

// Walks every entry whose index lies in [first, last] and skips keys listed in `keep`. Each other
// entry takes its stored value when `stored` has one, else its default.
void ObjectDictionary::restore(uint16_t first, uint16_t last, const OdValues* stored, const std::vector<uint32_t>& keep) {
    for (auto it = entries_.lower_bound(odKey(first, 0)); it != entries_.end() && it->second.index <= last; ++it) {
        if (std::find(keep.begin(), keep.end(), it->first) != keep.end())
            continue;
        const std::vector<uint8_t>* from = &it->second.defaultValue;
        if (stored != nullptr) {
            auto s = stored->find(it->first);
            if (s != stored->end())
                from = &s->second;
        }
        it->second.value = *from;
    }
}

// A snapshot of every current value under its key, in the form saveStore writes.
OdValues ObjectDictionary::values() const {
    OdValues out;
    for (const auto& [key, e] : entries_)
        out[key] = e.value;
    return out;
}

}  // namespace simcn
